// Shadow masks of meshes and shape instances, and the decal meshes' state reset.
#include "core/bitRender.h"
#include "ts/tsGL.h"
#include "ts/tsMaterialList.h"
#include "ts/tsShapeInstance.h"

#include <algorithm>
#include <vector>

namespace {

// Shadow-space positions of the mesh being rasterised.
std::vector<Point2I> gShadowVerts;

S32 toMask(F32 v, S32 dim) {
    return std::clamp(truncToS32(v), 0, dim - 1);
}

// Every primitive lies inside the index list and names a vertex of the frame, so the rasteriser
// reads nothing outside the arrays.
bool primitivesFit(const TSMesh& mesh) {
    for (const TSDrawPrimitive& p : mesh.primitives) {
        // A primitive with firstIndex 10 and indexCount 6 needs at least 16 indices in the list.
        if (U32(p.firstIndex) + p.indexCount > mesh.indices.size())
            return false;
        for (U32 i = 0; i < p.indexCount; ++i)
            if (U16(mesh.indices[U32(p.firstIndex) + i]) >= U32(mesh.frameVertexCount))
                return false;
    }
    return true;
}

} // namespace

// The first primitive decides for the whole mesh: a translucent material there means no shadow,
// and its type picks the strip or triangle rasteriser for all records. A dim that is not a
// positive multiple of 32, such as 48, draws nothing.
void TSMesh::renderShadow(TSMeshInstance&, S32 frame, const MatrixF& toShadow, S32 dim, U32* bits, TSMaterialList* ml) {
    if (frameVertexCount < 1 || primitives.empty() || !bits || dim <= 0 || dim % 32 || frame < 0)
        return;
    const TSDrawPrimitive& first = primitives[0];
    if (!(first.materialAndType & TSDrawPrimitive::NoMaterial) && ml &&
        (ml->getFlags(first.materialAndType & TSDrawPrimitive::MaterialMask) & TSMaterialList::Translucent))
        return;
    const U32 type = first.materialAndType & TSDrawPrimitive::TypeMask;
    if (type != TSDrawPrimitive::Strip && type != TSDrawPrimitive::Triangles)
        return;
    // The 64-bit product cannot wrap before the range check. Frame 2 of 100 vertices starts at 200
    // and needs 300 available.
    const U64 firstVert = U64(frame) * U64(frameVertexCount);
    const U32 available = renderVerts ? renderVertCount : vertices.size();
    if (firstVert + U64(frameVertexCount) > available || !primitivesFit(*this))
        return;

    const F32* m = toShadow;
    const TSVert* verts = drawVerts() + firstVert;
    // The buffer is shared by all meshes and overwritten on each call, so its contents are good
    // only until the next mesh.
    gShadowVerts.resize(U32(frameVertexCount));
    for (S32 i = 0; i < frameVertexCount; ++i) {
        const Point3F& p = verts[i].position;
        // Matrix rows 0 and 2 give the mask's x and y. Row 1, the depth along the projection, is
        // not needed for a flat mask.
        gShadowVerts[U32(i)].x = toMask((m[0] * p.x + m[1] * p.y + m[2] * p.z) + m[3], dim);
        gShadowVerts[U32(i)].y = toMask((m[8] * p.x + m[9] * p.y + m[10] * p.z) + m[11], dim);
    }
    const U8* records = reinterpret_cast<const U8*>(primitives.address());
    const U16* list = reinterpret_cast<const U16*>(indices.address());
    if (type == TSDrawPrimitive::Strip)
        BitRender::render_strips(records, S32(primitives.size()), sizeof(TSDrawPrimitive), list, gShadowVerts.data(),
                                 dim, bits);
    else
        BitRender::render_tris(records, S32(primitives.size()), sizeof(TSDrawPrimitive), list, gShadowVerts.data(), dim,
                               bits);
}

void TSSkinMesh::renderShadow(TSMeshInstance& inst, S32 frame, const MatrixF& toShadow, S32 dim, U32* bits,
                              TSMaterialList* ml) {
    if (badSkin)
        return;
    // Skinning must come first, since the base method reads renderVerts when it is set. Both
    // fields are reset afterwards so that later calls do not pick up this instance's pose.
    updateSkin(inst);
    TSMesh::renderShadow(inst, frame, toShadow, dim, bits, ml);
    renderVerts = nullptr;
    renderVertCount = 0;
}

void TSShapeInstance::renderShadow(S32 dl, const MatrixF& toShadow, S32 dim, U32* bits) {
    if (dl < 0 || dl >= S32(shape->details.size()))
        return;
    const TSShape::Detail& det = shape->details[U32(dl)];
    // A detail with a negative subtree has no object range to index, so it casts nothing here.
    if (det.subtree < 0)
        return;
    // Set only after the early returns, so every path that sets the statics also reaches
    // clearStatics.
    setStatics(dl, 0.0f, nullptr);
    smRenderData.currentTransform = nullptr;
    const S32 first = shape->subtreeFirstObject[U32(det.subtree)];
    const S32 end = first + shape->subtreeNumObjects[U32(det.subtree)];
    for (S32 o = first; o < end; ++o) {
        MeshObjectInstance& mo = meshObjects[U32(o)];
        TSMesh* mesh = mo.getMesh(det.objectDetail);
        if (!mesh || mo.visibility <= 0.01f)
            continue;
        const MatrixF* node = mo.getTransform();
        // The node transform applies first, then toShadow. An object without a node transform is
        // already in shape space.
        const MatrixF m = node ? toShadow * *node : toShadow;
        mesh->renderShadow(mo.meshInstances[U32(det.objectDetail)], mo.frame, m, dim, bits, materialList);
    }
    clearStatics();
}

// An array left enabled would make later draws read through its old pointer, and a depth mask left
// off would also stop depth buffer clears.
void TSDecalMesh::resetDecalMaterials() {
    TSGL(zuvedDisableClientState, GLenum(GL_VERTEX_ARRAY));
    TSGL(zuvedDisableClientState, GLenum(GL_NORMAL_ARRAY));
    TSGL(zuvedDisableClientState, GLenum(GL_TEXTURE_COORD_ARRAY));
    TSGL(zuvedDisable, GLenum(GL_POLYGON_OFFSET_FILL));
    TSGL(zuvedDisable, GLenum(GL_TEXTURE_2D));
    TSGL(zuvedDisable, GLenum(GL_BLEND));
    TSGL(zuvedDisable, GLenum(GL_CULL_FACE));
    TSGL(zuvedDepthMask, GLboolean(GL_TRUE));
}
