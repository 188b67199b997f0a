#include "terrain/terrData.h"

#include "light/lightManager.h"
#include "lighting/shadow.h"
