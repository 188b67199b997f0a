// Static lighting: the lights that reach an object evaluated once per mesh vertex into colours
// that the meshes then draw with, hardware lighting off.
#include "ts/tsShapeInstance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void TSShapeInstance::setupStaticLighting(const TSLitObject& obj, bool noLights) {
    smRenderData.lightingOn = true;
    if (staticLightingState == 2)
        return;
    if (staticLightingState == 1) {
        staticLightingState = 2;
        return;
    }
    std::vector<const void*> lights;
    if (!noLights && smLighting.lightsForObject) {
        smLighting.lightsForObject(obj.object, lights);
        if (lights.size() > 8)
            lights.resize(8);
    }
    smNoRenderTranslucent = false;
    smNoRenderNonTranslucent = false;
    setStatics(0, 0.0f, &obj.scale);
    for (MeshObjectInstance& mo : meshObjects) {
        const MatrixF* node = mo.getTransform();
        for (TSMeshInstance& mi : mo.meshInstances) {
            if (!mi.mesh)
                continue;
            if (!mi.vertexColors)
                mi.vertexColors = new TSMeshLightInstance;
            buildMeshLightInstance(mi, node, lights, obj.transform, obj.scale, obj.worldBox);
        }
    }
    clearStatics();
    staticLightingState = noLights ? 3 : 2;
}

void TSShapeInstance::resetStaticLighting() {
    if (smLighting.resetLights)
        smLighting.resetLights();
    if (staticLightingState == 2)
        staticLightingState = 1;
}

void TSShapeInstance::buildMeshLightInstance(TSMeshInstance& mi, const MatrixF* nodeTransform,
                                             const std::vector<const void*>& lights, const MatrixF& objTransform,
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
            m.identity();
            m.setPosition(t);
        }
    }
    mesh.saveMergeNormals();
    for (const void* light : lights) {
        const char* name = smLighting.modelName ? smLighting.modelName(light) : nullptr;
        TSLightingModel* model = smLighting.defaultModel;
        if (name && *name)
            for (TSLightingModel* lm : smLighting.models)
                if (lm && std::strcmp(lm->name, name) == 0)
                    model = lm;
        if (!model)
            continue;
        model->setState(light);
        if (!model->canIlluminate(objBox)) {
            model->resetState();
            continue;
        }
        for (U32 v = 0; v < n; ++v) {
            const TSVert& vert = mesh.vertices[v];
            Point3F p(vert.position.x * objScale.x, vert.position.y * objScale.y, vert.position.z * objScale.z), wp,
                wn;
            m.mulP(p, &wp);
            m.mulV(vert.normal, &wn);
            ColorF c(0, 0, 0, 0);
            model->lightVertex(wp, wn, c);
            sum[v].red += c.red, sum[v].green += c.green, sum[v].blue += c.blue;
        }
    }
    for (U32 v = 0; v < n; ++v) {
        auto byte = [](F32 x) { return U8(std::clamp(x, 0.0f, 1.0f) * 255.0f); };
        (*mi.vertexColors)[v] = {byte(sum[v].red), byte(sum[v].green), byte(sum[v].blue), 255};
    }
    mesh.restoreMergeNormals();
}
