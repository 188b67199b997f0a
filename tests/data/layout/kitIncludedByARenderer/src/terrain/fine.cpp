// Fine: the manager lives below.
#include "light/lightManager.h"
