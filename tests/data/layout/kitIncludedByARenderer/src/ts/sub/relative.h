#pragma once

#  include "../../lighting/sceneLighting.h"
