#include "gfx/GDBase.h"

U32 __writeSize = 0;
