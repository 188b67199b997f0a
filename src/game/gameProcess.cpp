#include "game/gameProcess.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "game/gameBase.h"
#include "game/processList.h"

namespace {
GameProcessHooks gProcessHooks;
} // namespace

void setGameProcessHooks(const GameProcessHooks& hooks) {
    gProcessHooks = hooks;
}

GameProcessHooks& gameProcessHooks() {
    return gProcessHooks;
}

void GameInit() {}

bool serverProcess(U32 timeDelta) {
    return gServerProcessList.advanceServerTime(timeDelta);
}

bool clientProcess(U32 timeDelta) {
    return gClientProcessList.advanceClientTime(timeDelta);
}

void resetGameProcess() {
    gServerProcessList.resetTime();
    gClientProcessList.resetTime();
}
