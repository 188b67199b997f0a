// Players made and steered by tests of any layer: a registered player of a datablock at a point,
// and the moves that walk forward and jump.
#pragma once

#include "game/moveManager.h"
#include "game/player/player.h"

namespace playertest {

// A registered server player of `data` at `pos`; null, with nothing left behind, when refused.
inline Player* addPlayer(PlayerData* data, const Point3F& pos) {
    auto* player = new Player;
    player->setDataBlock(data);
    MatrixF at(true);
    at.setColumn(3, pos);
    player->setTransform(at);
    if (!player->registerObject()) {
        delete player;
        return nullptr;
    }
    return player;
}

inline Move forwardMove(F32 y = 1.0f, F32 x = 0.0f) {
    Move m = NullMove;
    m.y = y;
    m.x = x;
    return m;
}

inline Move jumpMove() {
    Move m = NullMove;
    m.trigger[2] = true;
    return m;
}

} // namespace playertest
