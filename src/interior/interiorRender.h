// The module state shared by the interior's drawing passes: the fog texture's unit, the camera in
// object space, the environment-mapped surfaces of the current draw and the active surfaces the
// debug views walk. Valid from the set-up of one instance's draw until the next instance's.
#pragma once

#include "core/tVector.h"
#include "math/mPoint.h"
#include "platform/types.h"

class Interior;
class TextureHandle;

extern U32 sFogTextureUnit;
extern Point3F lkOSCamPosition;
extern U16* lkEnvironPolyList;
extern U32 lkEnvironPolyListSize;
extern U16* lkActivePolyList;
extern U32 lkActivePolyListSize;

namespace InteriorRender {
// Fills the environment list with the surfaces whose material has a loaded environment map.
void setEnvironmentSurfaces(const Interior& interior);
// Points the active list at the given surfaces (the caller keeps them alive while drawing).
void setActiveSurfaces(const U16* surfaces, U32 count);
// The GL name a handle binds: its small version's while small textures are on; 0 for none.
U32 glNameOf(const TextureHandle* handle);
} // namespace InteriorRender
