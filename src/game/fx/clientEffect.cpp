/*
 * Puts client-side effects into the client's world and takes them out again, and hands their
 * drawing and emitters over to the scene and to the emitters themselves.
 */
#include "game/fx/clientEffect.h"

#include "game/fx/particleEmitter.h"
#include "game/gameBase.h"
#include "game/processList.h"
#include "net/netConnection.h"
#include "scene/container.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"

namespace ClientEffect {

void join(GameBase* effect) {
    gClientContainer.addObject(effect);
    if (gClientSceneGraph)
        gClientSceneGraph->addObjectToScene(effect);
    // Unlinking first takes the effect off whatever process list it is on, so the link puts it at
    // the end of the client's.
    ProcessList::unlink(effect);
    gClientProcessList.link(effect);
    if (NetConnection* con = NetConnection::getConnectionToServer())
        con->addObject(effect);
}

void leave(SceneObject* effect) {
    if (SceneGraph* graph = effect->getSceneManager())
        graph->removeObjectFromScene(effect);
    if (Container* container = effect->getContainer())
        container->removeObject(effect);
}

void releaseEmitters(SimObjectPtr<ParticleEmitter>* emitters, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // The pointer may have become null if the emitter was deleted earlier.
        if (emitters[i])
            emitters[i]->deleteWhenEmpty();
        emitters[i] = nullptr;
    }
}

void insertPointImage(SceneObject* effect, SceneState* state, S32 sortKey) {
    auto* image = new SceneRenderImage;
    image->object = effect;
    image->isTranslucent = true;
    image->sortType = SceneRenderImage::SortPoint;
    // A shared key lets images of one datablock sort next to each other.
    image->textureSortKey = U32(sortKey);
    state->setImageRefPoint(effect, image);
    state->insertRenderImage(image);
}

} // namespace ClientEffect
