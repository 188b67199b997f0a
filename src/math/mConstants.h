// Numeric constants of the math library.
#pragma once

#include "platform/types.h"

#define M_PI_F 3.14159265358979323846f
#define M_HALFPI_F 1.57079632679489661923f
#define M_2PI_F 6.2831854820251465f
#define M_PI_D 3.14159265358979323846
#define M_2PI_D 6.28318530717958647692

#define POINT_EPSILON 0.0001f
