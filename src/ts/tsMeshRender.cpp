// Drawing one mesh through the GL emulation: client arrays, per-material state, and one display
// list per material recorded on first use. A list holds only draws: the arrays are set before
// every call, so one list serves every instance and skin that uses the same material indices.
#include "gfx/dgl.h"
#include "gfx/glState.h"
#include "platform/loadScope.h"
#include "sdk/gx/GXHost.h"
#include "ts/tsGL.h"
#include "ts/tsMaterialList.h"
#include "ts/tsShapeInstance.h"

#include <cmath>

// Draws one frame of a mesh by pointing the client arrays at its vertices, then setting state and
// texture for the materials it uses and calling their display lists. The shared RenderData names
// the texture units and modes in use and carries the alpha factors, which setMaterialFlags updates
// before setVertexColor turns them into a colour. Detail merging changes vertex data in place, so
// a save has to come before the draw and its restore after it. Sorted meshes use no lists: they
// walk linked clusters in an order chosen by the camera position and draw directly.
std::vector<Point3F> TSMesh::smSaveVerts;
// saveMergeNormals sizes this one itself, whereas saveMergeVerts merges nothing when the other two
// are too short for the mesh's slot.
std::vector<Point3F> TSMesh::smSaveNorms;
std::vector<Point2F> TSMesh::smSaveTVerts;

namespace {

typedef TSShapeInstance::RenderData RenderData;

RenderData& rd() {
    return TSShapeInstance::smRenderData;
}

// Functions that switch units go back to r.baseUnit before they finish, because later binds and
// parameters act on whichever unit is active.
void selectUnit(S32 unit) {
    TSGL(zuvedActiveTextureARB, GLenum(GL_TEXTURE0_ARB + unit));
}

void setColor4(const F32* c) {
    TSGL(zuvedColor4fv, c);
}

// With GL lighting on, a vertex's alpha normally comes from the diffuse material and not from the
// current colour, so callers write the alpha to both.
void setMaterialColor(F32 a) {
    const F32 c[4] = {1, 1, 1, a};
    TSGL(zuvedMaterialfv, GLenum(GL_FRONT_AND_BACK), GLenum(GL_AMBIENT_AND_DIFFUSE), c);
}

// The object scale of the draw, applied after a billboard orientation.
void applyObjectScale() {
    // The billboard functions overwrite matrix columns that held the scale, so it has to be
    // multiplied in again.
    if (const Point3F* s = rd().objectScale)
        TSGL(zuvedScalef, s->x, s->y, s->z);
}

void recordList(const TSMesh& mesh, U32 m, TSDisplayListHeader& header) {
    // A name of 0 means that no list could be made; the entry stays 0 and the next drawMaterial
    // tries again.
    const U32 name = TSGL(zuvedGenLists, 1);
    if (!name)
        return;
    // A shape's lists are recorded while it loads, where a refusal throws.
    ZuvedListGuard guard(name);
    TSGL(zuvedNewList, name, GLenum(GL_COMPILE));
    for (const TSDrawPrimitive& p : mesh.primitives) {
        if ((p.materialAndType & TSDrawPrimitive::MaterialMask) != m ||
            (p.materialAndType & TSDrawPrimitive::NoMaterial))
            continue;
        // The top two bits hold the type: 0, 1 and 2 give GL_TRIANGLES, GL_TRIANGLE_STRIP and
        // GL_TRIANGLE_FAN, which are consecutive GL values. The shift drops the Indexed bit.
        const GLenum mode = GL_TRIANGLES + (p.materialAndType >> 30);
        TSGL(zuvedDrawElements, mode, GLsizei(p.indexCount), GLenum(GL_UNSIGNED_SHORT),
             static_cast<const void*>(&mesh.indices[p.firstIndex]));
    }
    TSGL(zuvedEndList);
    guard.keep();
    // The name is entered last, so if a call above throws, the header does not hold an unfinished
    // list.
    header.lists[m + 1] = name;
}

// Positions and normals from record firstVert (one 32-byte stride for both), set-1 texture
// coordinates (also on the detail unit), and the instance's vertex colours when in use.
void setClientArrays(TSVert* verts, S32 firstVert, const ToolVector<Point2F>& uvs, S32 firstUV,
                     const TSMeshInstance& inst, S32 count) {
    const RenderData& r = rd();
    TSGL(zuvedVertexPointer, 3, GLenum(GL_FLOAT), 32, static_cast<const void*>(&verts[firstVert].position));
    TSGL(zuvedNormalPointer, GLenum(GL_FLOAT), 32, static_cast<const void*>(&verts[firstVert].normal));
    // A mesh without texture coordinates passes null, as there is no element to take the address
    // of.
    const void* tex = uvs.size() ? static_cast<const void*>(&uvs[U32(firstUV)]) : nullptr;
    TSGL(zuvedTexCoordPointer, 2, GLenum(GL_FLOAT), 0, tex);
    // The texture coordinate pointer belongs to the client-active unit, which is separate from the
    // one selectUnit sets, so it is switched here and then switched back.
    if (r.detailMapMode == TSShapeInstance::DetailMapOneUnit || r.detailMapMode == TSShapeInstance::DetailMapFaded) {
        TSGL(zuvedClientActiveTextureARB, GLenum(GL_TEXTURE0_ARB + r.detailMapUnit));
        TSGL(zuvedTexCoordPointer, 2, GLenum(GL_FLOAT), 0, tex);
        TSGL(zuvedClientActiveTextureARB, GLenum(GL_TEXTURE0_ARB + r.baseUnit));
    }
    // Colours are indexed like the vertices, so the array has to reach the end of the drawn frame:
    // frame 2 of a 100-vertex mesh needs 300 colours.
    if (r.vertexColorsOn && inst.vertexColors && S32(inst.vertexColors->size()) >= firstVert + count)
        TSGL(zuvedColorPointer, 4, GLenum(GL_UNSIGNED_BYTE), 0,
             static_cast<const void*>(&(*inst.vertexColors)[U32(firstVert)]));
}

// A header without an entry for m draws nothing, so reset must have sized it first. With
// buildListsOnly the list is recorded but not called.
void drawMaterial(const TSMesh& mesh, U32 m, TSDisplayListHeader& header, bool buildListsOnly) {
    if (m + 1 >= header.lists.size())
        return;
    if (!header.lists[m + 1])
        recordList(mesh, m, header);
    if (!buildListsOnly && header.lists[m + 1])
        TSGL(zuvedCallList, header.lists[m + 1]);
}

} // namespace

// The header has no destructor, so its owner has to call this. The names are forgotten even when
// GL is not started and there is nothing to delete.
void TSDisplayListHeader::release() {
    if (zuvedIsStarted()) {
        for (U32 l : lists)
            if (l)
                TSGL(zuvedDeleteLists, l, 1);
        if (extraList)
            TSGL(zuvedDeleteLists, extraList, 1);
    }
    extraList = 0;
    lists.clear();
}

void TSDisplayListHeader::reset(U32 materialCount) {
    release();
    // One entry more than there are materials, since material m uses entry m + 1: 3 materials need
    // 4 entries.
    lists.assign(materialCount + 1, 0);
}

TSMeshInstance::TSMeshInstance(TSMeshInstance&& o) noexcept
    : mesh(o.mesh), vertexColors(o.vertexColors), displayLists(std::move(o.displayLists)), materialList(o.materialList),
      frame(o.frame), matFrame(o.matFrame), skinVerts(std::move(o.skinVerts)), skinVertCount(o.skinVertCount),
      skinHalf(o.skinHalf), singleMaterial(o.singleMaterial), perMaterialState(o.perMaterialState),
      useMeshLists(o.useMeshLists), listsColorArray(o.listsColorArray) {
    // The source's destructor still runs, so it must not keep the colours or the list names;
    // otherwise both would be freed twice.
    o.vertexColors = nullptr;
    o.displayLists.lists.clear();
    o.displayLists.extraList = 0;
}

namespace {

// The graphics processor reads client arrays by address when it runs the queue, so a shape's
// shared vertex data may change, and an instance's lit colours go, only once every draw queued so
// far has read them.
void finishQueuedDraws() {
    if (zuvedIsStarted())
        gxHostDrain();
}

} // namespace

TSMeshInstance::~TSMeshInstance() {
    displayLists.release();
    if (vertexColors) {
        finishQueuedDraws();
        delete vertexColors;
    }
}

void TSMesh::render(TSMeshInstance& inst, S32 frame, S32 matFrame, bool buildListsOnly) {
    if (frameVertexCount < 1)
        return;
    RenderData& r = rd();
    // Both offsets count whole frames of frameVertexCount records; with 100 vertices, frame 2
    // starts at 200 and needs 300 records.
    const S32 firstVert = frame * frameVertexCount;
    const S32 firstUV = matFrame * frameVertexCount;
    ToolVector<Point2F> uvs;
    getUVs(1, uvs);
    TSVert* verts = drawVerts();
    const U32 available = renderVerts ? renderVertCount : vertices.size();
    if (U32(firstVert + frameVertexCount) > available || (uvs.size() && firstUV + frameVertexCount > S32(uvs.size())))
        return;

    // Recording lists needs neither the billboard matrix nor the merged normals, so both are left
    // alone when nothing is drawn.
    if (!buildListsOnly) {
        if (getFlags(Billboard)) {
            if (getFlags(BillboardZAxis))
                forceFaceCameraZAxis();
            else
                forceFaceCamera();
        }
        saveMergeNormals();
    }

    TSMaterialList* list = inst.materialList;
    TSDisplayListHeader* header = &inst.displayLists;
    // The shared lists serve only an instance whose colour array setting matches the one they were
    // recorded with; other instances use their own header.
    if (inst.useMeshLists && inst.listsColorArray == displayLists.colorArrayRecorded) {
        // The mesh's lists are the shape's and outlive the instance: one made inside a load leaves
        // them to its first draw, so a refused load keeps none of them.
        if (buildListsOnly && Memory::inLoadScope())
            return;
        header = &displayLists;
        if (displayLists.lists.empty())
            displayLists.reset(list ? list->getMaterialCount() : 0);
    }

    setClientArrays(verts, firstVert, uvs, firstUV, inst, frameVertexCount);
    header->colorArrayRecorded = r.vertexColorsOn;

    const U32 count = list ? list->getMaterialCount() : 0;
    // Materials with differing flags get the full state one by one. Otherwise the flags are set
    // once from singleMaterial, or not at all when the current render state says they are already
    // the same, and just the textures change inside the loop.
    if (inst.perMaterialState) {
        for (U32 m = 0; m < count; ++m) {
            if (!hasMaterial(S32(m)))
                continue;
            setMaterialFlags(S32(m), list);
            setMaterialTexture(S32(m), list);
            drawMaterial(*this, m, *header, buildListsOnly);
        }
    } else {
        // A mesh using no material applies none.
        const TSShapeRenderState* cur = TSShapeInstance::smCurrentRenderState;
        if (!(cur && cur->sameMaterialFlags) && inst.singleMaterial >= 0)
            setMaterialFlags(inst.singleMaterial, list);
        for (U32 m = 0; m < count; ++m) {
            if (!hasMaterial(S32(m)))
                continue;
            setMaterialTexture(S32(m), list);
            drawMaterial(*this, m, *header, buildListsOnly);
        }
    }

    // The mesh's own normals go back once the queued draw has read them; those merged in a
    // skinned instance's output stay, as the next draw skins it afresh.
    if (mergedNormals && mergedNormals == vertices.address())
        restoreMergeNormals();
    // This also covers the skinned case, where no restore ran and the pointer would go on naming
    // one instance's output.
    mergedNormals = nullptr;
}

// The word may be a plain material index or a primitive's materialAndType, so the type bits are
// masked off before the list is read.
void TSMesh::setMaterialTexture(S32 word, TSMaterialList* list) {
    if ((U32(word) & TSDrawPrimitive::NoMaterial) || !list) {
        TSGL(zuvedBindTexture, GLenum(GL_TEXTURE_2D), 0u);
        return;
    }
    RenderData& r = rd();
    const U32 m = U32(word) & TSDrawPrimitive::MaterialMask;
    const U32 flags = list->getFlags(m);
    const bool translucent = (flags & TSMaterialList::Translucent) != 0;
    // The override texture replaces opaque materials' textures only; translucent ones keep their
    // own.
    const U32 base =
        r.useOverrideTexture && !translucent ? r.overrideTexture : TSMaterialList::glTexture(list->getTexture(m));
    TSGL(zuvedBindTexture, GLenum(GL_TEXTURE_2D), base);
    // Wrap modes are stored in the texture object, so they have to be set after the bind.
    TSGL(zuvedTexParameteri, GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_WRAP_S),
         GLint(flags & TSMaterialList::S_Wrap ? GL_REPEAT : GL_CLAMP));
    TSGL(zuvedTexParameteri, GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_WRAP_T),
         GLint(flags & TSMaterialList::T_Wrap ? GL_REPEAT : GL_CLAMP));
    // In this mode the base texture is needed a second time, on the third environment unit, while
    // the reflection map goes on the first.
    if (r.envMapMode == TSShapeInstance::EnvMapThreeUnits) {
        selectUnit(r.envMapUnit + 2);
        TSGL(zuvedBindTexture, GLenum(GL_TEXTURE_2D), base);
        // The map arrays may be shorter than the material list, and -1 stands for no map. A map is
        // itself an entry of this list, so its texture is found by that index.
        const S32 refl = m < list->mReflectionMaps.size() ? list->getReflectionMap(m) : -1;
        if (refl >= 0) {
            selectUnit(r.envMapUnit);
            TSGL(zuvedBindTexture, GLenum(GL_TEXTURE_2D), TSMaterialList::glTexture(list->getTexture(U32(refl))));
        }
        selectUnit(r.baseUnit);
    }
    if (r.detailMapMode == TSShapeInstance::DetailMapOneUnit || r.detailMapMode == TSShapeInstance::DetailMapFaded) {
        const S32 det = m < list->mDetailMaps.size() ? list->getDetailMap(m) : -1;
        if (det >= 0) {
            selectUnit(r.detailMapUnit);
            TSGL(zuvedBindTexture, GLenum(GL_TEXTURE_2D), TSMaterialList::glTexture(list->getTexture(U32(det))));
        }
        selectUnit(r.baseUnit);
    }
}

void TSMesh::setMaterialFlags(S32 word, TSMaterialList* list) {
    if (!list)
        return;
    RenderData& r = rd();
    const U32 m = U32(word) & TSDrawPrimitive::MaterialMask;
    const U32 flags = list->getFlags(m);
    bool alphaTest = (flags & TSMaterialList::NoBlending) != 0;
    bool translucent = (flags & TSMaterialList::Translucent) != 0;
    const bool fade = overrideFadeVal < 1.0f;
    // A fade sets a constant alpha below. At 0.4 it would fail the 0.5 alpha test everywhere and
    // the surface would vanish at once, so a fading cut-out is blended instead.
    if (fade && alphaTest) {
        alphaTest = false;
        translucent = true;
    }
    TSGL(zuvedEnable, GLenum(GL_TEXTURE_2D));
    // A material that is never environment mapped gets the neutral factor 1. Others scale the
    // strength by their own amount: strength 0.5 and amount 0.5 give 0.25.
    if (r.envMapMode != TSShapeInstance::EnvMapNone) {
        selectUnit(r.envMapUnit);
        if (flags & TSMaterialList::NeverEnvMap) {
            TSGL(zuvedDisable, GLenum(GL_TEXTURE_2D));
            r.vertexAlpha.envMapFactor = 1.0f;
        } else {
            TSGL(zuvedEnable, GLenum(GL_TEXTURE_2D));
            const F32 amount = m < list->mReflectionAmounts.size() ? list->getReflectionAmount(m) : 1.0f;
            r.vertexAlpha.envMapFactor = r.envMapStrength * amount;
        }
        selectUnit(r.baseUnit);
    }
    if (alphaTest) {
        TSGL(zuvedDepthMask, GLboolean(GL_TRUE));
        TSGL(zuvedEnable, GLenum(GL_ALPHA_TEST));
        TSGL(zuvedAlphaFunc, GLenum(GL_GREATER), 0.5f);
    } else if (translucent) {
        // Depth writes are off so that a blended surface does not hide what is drawn behind it
        // later.
        TSGL(zuvedDepthMask, GLboolean(GL_FALSE));
        TSGL(zuvedDisable, GLenum(GL_ALPHA_TEST));
    } else {
        TSGL(zuvedDepthMask, GLboolean(GL_TRUE));
        TSGL(zuvedDisable, GLenum(GL_ALPHA_TEST));
    }
    // Blended and alpha-tested materials lose the fog's share of alpha, so a fog alpha of 0.3
    // leaves 0.7; opaque ones keep 1.
    if (r.fogMode != TSShapeInstance::FogNone)
        r.vertexAlpha.fogFactor = alphaTest || translucent ? 1.0f - r.fogColor.alpha : 1.0f;
    // An opaque material has to blend as well while it fades.
    if (translucent || fade)
        TSGL(zuvedEnable, GLenum(GL_BLEND));
    else
        TSGL(zuvedDisable, GLenum(GL_BLEND));
    // The subtractive function ignores source alpha and could not show a fade, so it is used only
    // at a fade of exactly 1. Translucent materials add while fading, including cut-outs changed
    // above; opaque ones use ordinary alpha blending.
    if ((flags & TSMaterialList::Additive) || (fade && translucent))
        TSGL(zuvedBlendFunc, GLenum(GL_SRC_ALPHA), GLenum(GL_ONE));
    else if ((flags & TSMaterialList::Subtractive) && overrideFadeVal == 1.0f)
        TSGL(zuvedBlendFunc, GLenum(GL_ZERO), GLenum(GL_ONE_MINUS_SRC_COLOR));
    else
        TSGL(zuvedBlendFunc, GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA));
    const bool selfIllum = (flags & 0x20) != 0;
    if (r.detailMapMode == TSShapeInstance::DetailMapFaded) {
        selectUnit(r.baseUnit + 1);
        if (selfIllum) {
            TSGL(zuvedTexEnvi, GLenum(GL_TEXTURE_ENV), GLenum(GL_TEXTURE_ENV_MODE), GLint(GL_MODULATE));
        } else {
            // Multiplies the previous unit's result by the vertex colour instead of by this unit's
            // texture, which plain GL_MODULATE would use.
            tsgl::env(GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
            tsgl::combineRGB(GL_MODULATE, {{GL_PREVIOUS_ARB, GL_SRC_COLOR}, {GL_PRIMARY_COLOR_ARB, GL_SRC_COLOR}});
            tsgl::combineAlpha(GL_MODULATE, {{GL_PREVIOUS_ARB, GL_SRC_ALPHA}, {GL_PRIMARY_COLOR_ARB, GL_SRC_ALPHA}});
        }
        selectUnit(r.baseUnit);
    }
    if (r.lightingOn && !selfIllum)
        enableLighting();
    else
        disableLighting();
    if ((r.detailMapMode == TSShapeInstance::DetailMapOneUnit || r.detailMapMode == TSShapeInstance::DetailMapFaded) &&
        !(r.useOverrideTexture && translucent)) {
        selectUnit(r.detailMapUnit);
        TSGL(zuvedMatrixMode, GLenum(GL_TEXTURE));
        // Starting from identity stops the scales of successive materials from multiplying up.
        TSGL(zuvedLoadIdentity);
        const F32 s = m < list->mDetailScales.size() ? list->getDetailMapScale(m) : 1.0f;
        TSGL(zuvedScalef, s, s, s);
        // The billboard functions load a matrix without choosing a mode, so the modelview mode has
        // to be put back here.
        TSGL(zuvedMatrixMode, GLenum(GL_MODELVIEW));
        selectUnit(r.baseUnit);
    }
    if (fade) {
        if (r.envMapMode == TSShapeInstance::EnvMapOneUnit) {
            selectUnit(r.envMapUnit);
            TSGL(zuvedDisable, GLenum(GL_TEXTURE_2D));
        }
        // The fade travels as the environment's constant colour: red, green and blue are copied
        // from the current colour, and the alpha stage outputs the constant, replacing the
        // texture's alpha.
        F32 c[4];
        TSGL(zuvedGetFloatv, GLenum(GL_CURRENT_COLOR), c);
        c[3] = overrideFadeVal;
        selectUnit(r.baseUnit);
        TSGL(zuvedTexEnvfv, GLenum(GL_TEXTURE_ENV), GLenum(GL_TEXTURE_ENV_COLOR), static_cast<const F32*>(c));
        tsgl::env(GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
        tsgl::combineAlpha(GL_REPLACE, {{GL_CONSTANT_ARB, GL_SRC_ALPHA}});
    } else {
        selectUnit(r.baseUnit);
        if (TSShapeInstance::smLighting.setupExposure)
            TSShapeInstance::smLighting.setupExposure();
    }
    // This comes last because the environment and fog factors set above feed the alpha it
    // computes.
    setVertexColor(selfIllum);
}

void TSMesh::setVertexColor(bool selfIlluminated) {
    RenderData& r = rd();
    r.vertexAlpha.set();
    const F32 a = r.vertexAlpha.product;
    setMaterialColor(a);
    const TSLightingHooks& lk = TSShapeInstance::smLighting;
    ColorF c(1, 1, 1, 1);
    // The hook's colour counts only if the hook is set and returns true; its alpha is dropped for
    // the computed product.
    if (selfIlluminated && lk.selfIlluminationColor && lk.selfIlluminationColor(&c)) {
        const F32 v[4] = {c.red, c.green, c.blue, a};
        setColor4(v);
    } else {
        const F32 g = r.lightingOn ? 1.0f : 0.5f;
        const F32 v[4] = {g, g, g, a};
        setColor4(v);
    }
}

// Baked colours replace GL lighting, which would otherwise compute its own result from the
// material, so the colour array and lighting are not on together.
void TSMesh::enableLighting() {
    RenderData& r = rd();
    if (r.vertexColorsOn) {
        TSGL(zuvedDisable, GLenum(GL_LIGHTING));
        TSGL(zuvedEnableClientState, GLenum(GL_COLOR_ARRAY));
    } else {
        TSGL(zuvedEnable, GLenum(GL_LIGHTING));
        TSGL(zuvedDisableClientState, GLenum(GL_COLOR_ARRAY));
    }
}

void TSMesh::disableLighting() {
    TSGL(zuvedDisable, GLenum(GL_LIGHTING));
    TSGL(zuvedDisableClientState, GLenum(GL_COLOR_ARRAY));
}

// This fades through the vertex alpha, apart from overrideFadeVal, which acts in setMaterialFlags.
// The fading flag is set even for a value of 1, so clearFade has to reset it afterwards.
void TSMesh::setFade(F32 v) {
    RenderData& r = rd();
    r.vertexAlpha.visFactor = v;
    if (r.vertexAlpha.set()) {
        const F32 c[4] = {1, 1, 1, r.vertexAlpha.product};
        setColor4(c);
        setMaterialColor(c[3]);
    }
    r.fading = true;
}

void TSMesh::clearFade() {
    setFade(1.0f);
    rd().fading = false;
}

// ---- billboards ----

void forceFaceCamera() {
    MatrixF m;
    TSGL(zuvedGetFloatv, GLenum(GL_MODELVIEW_MATRIX), static_cast<F32*>(m));
    // GL order: elements 12..15 hold the translation column.
    for (U32 i = 0; i < 12; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    // Elements 0, 5 and 10 are now 1 and the rest of the first twelve 0, so the object's axes line
    // up with the eye's and just its translation remains.
    TSGL(zuvedLoadMatrixf, static_cast<const F32*>(m));
    applyObjectScale();
}

void forceFaceCameraZAxis() {
    MatrixF m;
    TSGL(zuvedGetFloatv, GLenum(GL_MODELVIEW_MATRIX), static_cast<F32*>(m));
    // Column-major: column c is elements 4c .. 4c + 3.
    const Point3F z(m[8], m[9], m[10]);
    Point3F x(0.0f, m[10], -m[9]);
    const F32 len = std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
    // A length of 0 means the object's Z lies along the eye's X, which leaves no perpendicular to
    // normalise.
    if (len > 0.0f)
        x *= 1.0f / len;
    // x is perpendicular to both z and the eye's X, and y completes the set. For z = (0, 1, 0), x
    // is (0, 0, -1) and y is (1, 0, 0): the object's X points right and its Y away from the
    // viewer.
    const Point3F y(x.y * z.z - x.z * z.y, x.z * z.x - x.x * z.z, x.x * z.y - x.y * z.x);
    m[0] = y.x, m[1] = y.y, m[2] = y.z;
    m[4] = x.x, m[5] = x.y, m[6] = x.z;
    TSGL(zuvedLoadMatrixf, static_cast<const F32*>(m));
    applyObjectScale();
}

// ---- detail merging ----

namespace {

// A factor of 1 gives v and 0 gives p; for v = 4, p = 8 and f = 0.25 the result is 1 + 6 = 7.
Point3F blend(const Point3F& v, const Point3F& p, F32 f) {
    return v * f + p * (1.0f - f);
}

Point2F blend(const Point2F& v, const Point2F& p, F32 f) {
    return Point2F(v.x * f + p.x * (1.0f - f), v.y * f + p.y * (1.0f - f));
}

// Moves the values of vertices first .. first + M - 1 (reached through at) towards those of their
// merge targets at intra-detail f; saved receives the M values as they were, which is what a
// target that is merged itself gives.
template <class T, class At>
void morph(const ToolVector<U16>& targets, S32 first, S32 frameVertexCount, F32 f, T* saved, At at) {
    const S32 M = S32(targets.size());
    for (S32 j = 0; j < M; ++j)
        saved[j] = at(first + j);
    for (S32 j = 0; j < M; ++j) {
        const S32 t = targets[U32(j)];
        if (t >= frameVertexCount)
            continue;
        // Saving before blending makes the result independent of order. With 10 vertices and 3
        // merged, first is 7, and a target of 8 reads saved[1], not the vertex that may have moved
        // already.
        const T p = t < first ? at(t) : saved[t - first];
        T& v = at(first + j);
        v = blend(v, p, f);
    }
}

// At the top of the level (and for an intra-detail that is not a number) nothing moves.
bool merging(F32 f) {
    return f < 1.0f;
}

} // namespace

// Works on the records of frame 0, whose last M vertices are the merged ones. The old values stay
// at mergeSlot until restoreMergeVerts runs, so meshes merged at the same time need slots that do
// not overlap.
void TSMesh::saveMergeVerts() {
    mergedVerts = false;
    const S32 M = S32(mergeTargets.size());
    const S32 first = frameVertexCount - M;
    const F32 f = TSShapeInstance::smRenderData.intraDetail;
    if (!M || !merging(f) || first < 0 || mergeSlot + M > S32(smSaveVerts.size()) ||
        mergeSlot + M > S32(smSaveTVerts.size()))
        return;
    ToolVector<Point2F> uvs;
    getUVs(1, uvs);
    const bool tv = uvs.size() >= U32(first + M);
    // A skinned mesh draws its instance's output and merges positions there as it skins.
    const bool positions = getMeshType() != SkinMeshType && vertices.size() >= U32(first + M);
    if (!positions && !tv)
        return;
    finishQueuedDraws();
    if (positions)
        morph(mergeTargets, first, frameVertexCount, f, &smSaveVerts[U32(mergeSlot)],
              [this](S32 i) -> Point3F& { return vertices[U32(i)].position; });
    if (tv)
        morph(mergeTargets, first, frameVertexCount, f, &smSaveTVerts[U32(mergeSlot)],
              [&uvs](S32 i) -> Point2F& { return uvs[U32(i)]; });
    mergedVerts = true;
}

void TSMesh::restoreMergeVerts() {
    if (!mergedVerts)
        return;
    mergedVerts = false;
    const S32 M = S32(mergeTargets.size());
    const S32 first = frameVertexCount - M;
    ToolVector<Point2F> uvs;
    getUVs(1, uvs);
    // The same tests as in saveMergeVerts decide what goes back, so the vertices, texture
    // coordinates and merge targets must not change in between.
    const bool tv = uvs.size() >= U32(first + M);
    const bool positions = getMeshType() != SkinMeshType && vertices.size() >= U32(first + M);
    finishQueuedDraws();
    for (S32 j = 0; j < M; ++j) {
        if (positions)
            vertices[U32(first + j)].position = smSaveVerts[U32(mergeSlot + j)];
        if (tv)
            uvs[U32(first + j)] = smSaveTVerts[U32(mergeSlot + j)];
    }
}

// Needs renderVerts to hold the skinned output. The save area is mere scratch space here, since
// restoreMergeVerts does not put positions back for a skinned mesh.
void TSSkinMesh::mergeSkinnedVerts() {
    const S32 M = S32(mergeTargets.size());
    const S32 first = frameVertexCount - M;
    const F32 f = TSShapeInstance::smRenderData.intraDetail;
    if (!M || !merging(f) || !renderVerts || first < 0 || U32(first + M) > renderVertCount ||
        mergeSlot + M > S32(smSaveVerts.size()))
        return;
    TSVert* verts = renderVerts;
    morph(mergeTargets, first, frameVertexCount, f, &smSaveVerts[U32(mergeSlot)],
          [verts](S32 i) -> Point3F& { return verts[i].position; });
}

void TSMesh::saveMergeNormals() {
    mergedNormals = nullptr;
    const S32 M = S32(mergeTargets.size());
    const S32 first = frameVertexCount - M;
    const F32 f = TSShapeInstance::smRenderData.intraDetail;
    TSVert* verts = drawVerts();
    const U32 count = renderVerts ? renderVertCount : vertices.size();
    if (!M || !merging(f) || !verts || first < 0 || U32(first + M) > count)
        return;
    // Unlike the positions, normals are saved from index 0 for one mesh at a time, because render
    // finishes with them before it returns.
    smSaveNorms.resize(U32(M));
    // A skinned instance's output is its own; the mesh's records are read by its queued draws.
    if (!renderVerts)
        finishQueuedDraws();
    morph(mergeTargets, first, frameVertexCount, f, smSaveNorms.data(),
          [verts](S32 i) -> Point3F& { return verts[i].normal; });
    mergedNormals = verts;
}

// The float normals are the ones drawn and lit whatever the encoded-normals flag says (encoded
// normals are passed over when a shape loads), so they are put back with the flag too.
void TSMesh::restoreMergeNormals() {
    TSVert* verts = mergedNormals;
    mergedNormals = nullptr;
    if (!verts)
        return;
    const S32 M = S32(mergeTargets.size());
    const S32 first = frameVertexCount - M;
    finishQueuedDraws();
    for (S32 j = 0; j < M && j < S32(smSaveNorms.size()); ++j)
        verts[first + j].normal = smSaveNorms[U32(j)];
}

// ---- sorted meshes ----

// Frames of a sorted mesh may differ in length, so its indices are held against the span of the
// frame being drawn; a primitive reaching past it is left out.
bool TSSortedMesh::indicesWithin(const TSDrawPrimitive& prim, S32 span) const {
    for (U32 i = 0; i < prim.indexCount; ++i)
        if (S32(U16(indices[U32(prim.firstIndex) + i])) >= span)
            return false;
    return true;
}

void TSSortedMesh::render(TSMeshInstance& inst, S32 frame, S32 matFrame, bool buildListsOnly) {
    if (buildListsOnly || frame < 0 || U32(frame) >= frameFirstVertex.size() ||
        U32(frame) >= frameFirstCluster.size() || U32(frame) >= frameVertexSpan.size())
        return;
    if (getFlags(Billboard)) {
        if (getFlags(BillboardZAxis))
            forceFaceCameraZAxis();
        else
            forceFaceCamera();
    }
    MatrixF mv;
    // Read after any billboard turn, so that the inverse gives the camera position in the space
    // the cluster planes are tested in.
    dglGetModelview(&mv);
    mv.inverse();
    const Point3F cam = mv.getPosition();
    const S32 firstVert = frameFirstVertex[U32(frame)];
    // A matFrame of 0 falls back to the vertex frame's number, so the coordinates then follow the
    // animation frame.
    const S32 uvFrame = matFrame ? matFrame : frame;
    ToolVector<Point2F> uvs;
    getUVs(1, uvs);
    const S32 firstUV = U32(uvFrame) < matFrameFirstUV.size() ? matFrameFirstUV[U32(uvFrame)] : 0;
    const S32 span = frameVertexSpan[U32(frame)];
    if (firstVert < 0 || span < 0 || U32(firstVert + span) > vertices.size() || firstUV < 0 ||
        (uvs.size() && U32(firstUV + span) > uvs.size()))
        return;
    TSVert* verts = drawVerts();
    setClientArrays(verts, firstVert, uvs, firstUV, inst, span);
    extern bool gOpenGLDisableCVA;
    // The lock covers elements 0 to span - 1 of the arrays just set, so the pointers must stay as
    // they are until the unlock.
    const bool lock = gGLState.suppLockedArrays && !gOpenGLDisableCVA;
    if (lock)
        TSGL(zuvedLockArraysEXT, 0, GLsizei(span));
    if (writeDepth)
        TSGL(zuvedDepthMask, GLboolean(GL_TRUE));
    U32 last = TSDrawPrimitive::NoMaterial;
    S32 c = frameFirstCluster[U32(frame)];
    // The walk visits at most every cluster once, whatever the links say.
    for (U32 steps = 0; c >= 0 && U32(c) < clusters.size() && steps < clusters.size(); ++steps) {
        const Cluster& cl = clusters[U32(c)];
        for (S32 p = std::max(cl.firstPrimitive, 0); p < cl.endPrimitive && U32(p) < primitives.size(); ++p) {
            const TSDrawPrimitive& prim = primitives[U32(p)];
            // The mask drops the type and Indexed bits, so a strip and a triangle list of the same
            // material share one state change.
            if ((prim.materialAndType & 0x1FFFFFFF) != (last & 0x1FFFFFFF)) {
                setMaterialTexture(S32(prim.materialAndType), inst.materialList);
                setMaterialFlags(S32(prim.materialAndType), inst.materialList);
                // setMaterialFlags turns depth writes off for translucent materials, so they are
                // turned on again here.
                if (writeDepth)
                    TSGL(zuvedDepthMask, GLboolean(GL_TRUE));
                last = prim.materialAndType;
            }
            if (U32(prim.firstIndex) + prim.indexCount > indices.size() || !indicesWithin(prim, span))
                continue;
            TSGL(zuvedDrawElements, GLenum(GL_TRIANGLES + (prim.materialAndType >> 30)), GLsizei(prim.indexCount),
                 GLenum(GL_UNSIGNED_SHORT), static_cast<const void*>(&indices[prim.firstIndex]));
        }
        // Equal links need no plane test. Otherwise the camera's side decides: normal (0, 0, 1),
        // constant 2 and a camera at z = 5 take the front link. A negative link ends the walk.
        if (cl.frontCluster == cl.backCluster)
            c = cl.frontCluster;
        else
            c = mDot(cl.normal, cam) > cl.constant ? cl.frontCluster : cl.backCluster;
    }
    if (lock)
        TSGL(zuvedUnlockArraysEXT);
    // Depth writes are left off whatever writeDepth says; the next setMaterialFlags with a list
    // sets them for its own material.
    TSGL(zuvedDepthMask, GLboolean(GL_FALSE));
}
