/*
 * Puts the chess set's shape instances into a scene graph as scene objects. World registers the
 * board and pieces with the client container and the graph; for a visible object prepRenderImage()
 * queues an image that names it, and renderObject() draws the instance and counts the draw.
 */
#include "chessSceneGraph.h"

#include "gfx/dgl.h"
#include "gfx/zuvEd.h"

namespace chessScene {

U32 ShapeObject::rendered = 0;

ShapeObject::ShapeObject(TSShapeInstance* inst, const Point3F& at, S32 d) : instance(inst), detail(d) {
    mTypeMask = 1u << 13; // the static-shape bit the scripts name
    mObjBox = inst->getShape()->bounds;
    MatrixF m(true);
    m.setPosition(at);
    setTransform(m);
    setRenderTransform(m);
}

bool ShapeObject::prepRenderImage(SceneState* state, U32 key, U32, bool) {
    // An object reached again under the same state and key stops here, so it queues one image, not
    // two.
    if (isLastState(state, key))
        return false;
    setLastState(state, key);
    if (!state->isObjectRendered(this))
        return false;
    auto* image = new SceneRenderImage;
    image->object = this;
    state->insertRenderImage(image);
    return false;
}

void ShapeObject::renderObject(SceneState* state, SceneRenderImage*) {
    ++rendered;
    state->setupObjectProjection(this);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    // The object's transform is multiplied onto the camera matrix already loaded, so the push and
    // pop must stay paired for the next object.
    dglMultMatrix(&getRenderTransform());
    // No environment map is set for these shapes.
    instance->setEnvironmentMapOn(false, 0.0f);
    if (detail == -2)
        instance->selectCurrentDetail();
    else
        instance->setCurrentDetail(detail, 1.0f);
    instance->animate();
    // Fog depends on distance and height difference: a camera at (0, -3, 4) and an object at the
    // origin give 5 and -4.
    const Point3F camToObj = getRenderTransform().getPosition() - state->getCameraPosition();
    instance->setupFog(state->getHazeAndFog(camToObj.len(), camToObj.z), state->getFogColor());
    instance->render();
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();
}

World::World(Set& set, S32 detail, F32 farPlane) {
    graph.setVisibleDistance(farPlane);
    graph.setFogDistance(farPlane);
    graph.addObjectToScene(&root);
    // The objects hold plain pointers into the set, so it must outlive this World.
    objects.push_back(std::make_unique<ShapeObject>(set.board.get(), Point3F(0, 0, 0), detail));
    for (size_t i = 0; i < set.pieces.size(); ++i)
        objects.push_back(std::make_unique<ShapeObject>(set.pieces[i].get(), set.places[i], detail));
    for (auto& o : objects) {
        gClientContainer.addObject(o.get());
        graph.addObjectToScene(o.get());
    }
}

World::~World() {
    // Objects are taken out while still alive, since members are destroyed after this body.
    for (auto& o : objects) {
        graph.removeObjectFromScene(o.get());
        gClientContainer.removeObject(o.get());
    }
    graph.removeObjectFromScene(&root);
}

} // namespace chessScene
