// Static lighting: the lights that reach an object evaluated once per mesh vertex into colours
// that the meshes then draw with, hardware lighting off.
#include "ts/tsShapeInstance.h"

#include "scene/lightInfo.h"
#include "scene/lkLightingModel.h"
#include "scene/sceneEnvironment.h"
#include "scene/sceneGraph.h"
#include "scene/sceneObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The client scene graph's light manager, or null before there is one.
SceneLightManager* clientLightManager() {
    return gClientSceneGraph ? gClientSceneGraph->getLightManager() : nullptr;
}

} // namespace

// Brings the vertex colours up to date, depending on staticLightingState. State 2 means they are
// in use and current. State 1, left by resetStaticLighting(), means they were built earlier and
// are taken up again without relighting. Other values lead to a full build.
void TSShapeInstance::setupStaticLighting(const SceneObject* obj, bool noLights) {
    smRenderData.lightingOn = true;
    if (staticLightingState == 2)
        return;
    if (staticLightingState == 1) {
        staticLightingState = 2;
        return;
    }
    LightInfoList lights;
    SceneLightManager* lm = clientLightManager();
    if (!noLights && obj && lm) {
        lm->lkGetLightsForObj(const_cast<SceneObject*>(obj));
        lm->lkGetBestLights(lights);
        // At most eight lights are evaluated per vertex; the tail of the list is cut.
        if (lights.size() > 8)
            lights.setSize(8);
    }
    // Without an object the instance is lit in place: identity transform, unit scale, its own box.
    const MatrixF transform = obj ? obj->getTransform() : MatrixF(true);
    const Point3F scale = obj ? obj->getScale() : Point3F(1, 1, 1);
    const Box3F box = obj ? obj->getWorldBox() : shape->bounds;
    smNoRenderTranslucent = false;
    smNoRenderNonTranslucent = false;
    // setStatics is given the address of the local scale, so clearStatics has to run before this
    // function returns.
    setStatics(0, 0.0f, &scale);
    for (MeshObjectInstance& mo : meshObjects) {
        const MatrixF* node = mo.getTransform();
        for (TSMeshInstance& mi : mo.meshInstances) {
            if (!mi.mesh)
                continue;
            // The colour array is allocated once per mesh instance and refilled on later builds.
            if (!mi.vertexColors)
                mi.vertexColors = new TSMeshLightInstance;
            buildMeshLightInstance(mi, node, lights, transform, scale, box);
        }
    }
    clearStatics();
    // State 3 marks a build without lights. It is neither 1 nor 2, so the next setup builds again.
    staticLightingState = noLights ? 3 : 2;
}

void TSShapeInstance::resetStaticLighting() {
    if (SceneLightManager* lm = clientLightManager())
        lm->lkResetLights();
    // The colours themselves are kept. State 3 is left alone and still leads to a rebuild.
    if (staticLightingState == 2)
        staticLightingState = 1;
}

// Sums the light of the given lights at each vertex in floating point, then converts to bytes.
// With no lights the mesh ends up black with full alpha.
void TSShapeInstance::buildMeshLightInstance(TSMeshInstance& mi, const MatrixF* nodeTransform,
                                             const LightInfoList& lights, const MatrixF& objTransform,
                                             const Point3F& objScale, const Box3F& objBox) {
    TSMesh& mesh = *mi.mesh;
    const U32 n = mesh.vertices.size();
    mi.vertexColors->assign(n, TSVertexColor{0, 0, 0, 255});
    std::vector<ColorF> sum(n, ColorF(0, 0, 0, 0));
    MatrixF m = nodeTransform ? objTransform * *nodeTransform : objTransform;
    if (mesh.getFlags(TSMesh::Billboard)) {
        // Billboards are lit facing a fixed direction.
        if (mesh.getFlags(TSMesh::BillboardZAxis)) {
            const Point3F z = m.getColumn3F(2);
            Point3F x, y;
            // x is perpendicular to both the world y axis and z: z = (0, 0, 1) gives x = (1, 0, 0)
            // and y = (0, 1, 0). When z is almost parallel to the y axis that x shrinks towards
            // zero and cannot be normalized, so the other branch builds y from the world x axis
            // instead.
            if (std::fabs(z.y) < 0.99f) {
                x.set(z.z, 0, -z.x);
                x.normalize();
                mCross(z, x, &y);
            } else {
                y.set(0, z.z, -z.y);
                y.normalize();
                mCross(y, z, &x);
            }
            m.setColumn(0, x);
            m.setColumn(1, y);
            m.setColumn(2, z);
        } else {
            const Point3F t = m.getPosition();
            // The rotation is dropped and the position kept, so the billboard is lit along the
            // world axes.
            m.identity();
            m.setPosition(t);
        }
    }
    // Paired with restoreMergeNormals() at the end. An early return added in between would skip
    // the restore.
    mesh.saveMergeNormals();
    SceneLightManager* lm = clientLightManager();
    for (U32 l = 0; l < lights.size(); ++l) {
        LightInfo* light = lights[l];
        // An empty or unknown model name means the default model.
        lkLightingModel* model = lm ? lm->lkGetLightingModel(light->mLightingModelName) : nullptr;
        if (!model)
            continue;
        model->lkSetState(light);
        // The test covers the object's whole box, so a light that cannot reach it costs no vertex
        // work. The model's state was already set and must be reset on this path too.
        if (!model->lkCanIlluminate(objBox)) {
            model->lkResetState();
            continue;
        }
        for (U32 v = 0; v < n; ++v) {
            const TSVert& vert = mesh.vertices[v];
            Point3F p(vert.position.x * objScale.x, vert.position.y * objScale.y, vert.position.z * objScale.z), wp,
                wn;
            m.mulP(p, &wp);
            m.mulV(vert.normal, &wn);
            ColorF c(0, 0, 0, 0);
            model->lkLightingVertex(wp, wn, c);
            sum[v].red += c.red, sum[v].green += c.green, sum[v].blue += c.blue;
        }
        model->lkResetState();
    }
    for (U32 v = 0; v < n; ++v) {
        // Clamping comes after the sum, so bright totals saturate instead of wrapping: 0.75 + 0.5
        // becomes 1 and then 255. The conversion truncates, so 0.5 gives 127.
        auto byte = [](F32 x) { return U8(std::clamp(x, 0.0f, 1.0f) * 255.0f); };
        (*mi.vertexColors)[v] = {byte(sum[v].red), byte(sum[v].green), byte(sum[v].blue), 255};
    }
    mesh.restoreMergeNormals();
}
