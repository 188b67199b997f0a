// The mixer's master volume and the return volumes of its three auxiliary buses (0 to 0x8000,
// 0x8000 is unity). The host keeps them as state and records every master volume set (tests).
#pragma once

#include "platform/types.h"

#include <vector>

U16 AXGetMasterVolume();
void AXSetMasterVolume(U16 volume);
U16 AXGetAuxAReturnVolume();
U16 AXGetAuxBReturnVolume();
U16 AXGetAuxCReturnVolume();
void AXSetAuxAReturnVolume(U16 volume);
void AXSetAuxBReturnVolume(U16 volume);
void AXSetAuxCReturnVolume(U16 volume);

// Every master volume set since the last clear.
const std::vector<U16>& AXHostMasterVolumeLog();
void AXHostClearVolumeLog();
