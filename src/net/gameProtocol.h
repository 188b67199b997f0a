// What identifies this game on the wire: the game string a connect request starts with and the
// protocol versions that connect requests, connect acceptances and server-query replies carry.
#pragma once

#include "platform/types.h"

struct GameProtocol {
    static constexpr const char* GameString = "Malvex Game Engine Demo";
    static constexpr U32 CurrentProtocolVersion = 12;
    static constexpr U32 MinRequiredProtocolVersion = 12;
};
