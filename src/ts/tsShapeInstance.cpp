/*
 * Keeps what one instance of a shape needs to be drawn: node transforms, mesh and decal objects, a
 * material list, a fog texture and the chosen detail level. Building fills these from the shared
 * shape. A level is then picked from the size or the error on screen, and render draws it,
 * blending with the next level near a switch. Drawing a level with objects runs setStatics,
 * loadRenderState, the objects' own render and clearStatics in that order. smRenderData and
 * smCurrentRenderState are shared by all instances, so one must finish drawing before another
 * starts.
 */
#include "ts/tsShapeInstance.h"

#include "console/console.h"
#include "console/loadBoundary.h"
#include "gfx/dgl.h"
#include "gfx/glState.h"
#include "platform/platformMemory.h"
#include "sim/consoleTypes.h"
#include "ts/frustrumCuller.h"
#include "ts/tsGL.h"
#include "ts/tsLastDetail.h"
#include "ts/tsMaterialList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

std::vector<std::string>* tsgl::gTrace = nullptr;

// Multiplies the projected size in pixels: at 2.0 a shape that covers 50 pixels is treated as
// covering 100 and gets a finer level.
F32 TSShapeInstance::smDetailAdjust = 1.0f;
// Error accepted on screen, in pixels. It is divided by the pixels per unit to get a tolerance in
// shape units: 5 pixels at 20 pixels per unit allow 0.25 units.
F32 TSShapeInstance::smScreenError = 5.0f;
// Number of the finest levels to leave out. setCurrentDetail applies it, limited to the smallest
// visible level.
S32 TSShapeInstance::smNumSkipRenderDetails = 0;
S32 TSShapeInstance::smMaxSnapshotScale = 2;
bool TSShapeInstance::smNoRenderTranslucent = false;
bool TSShapeInstance::smNoRenderNonTranslucent = false;
// Settings of the draw in progress. setStatics and loadRenderState fill it, and the mesh and decal
// objects read it.
TSShapeInstance::RenderData TSShapeInstance::smRenderData;
// Points into the nodeTransforms of the instance being drawn, from setStatics until clearStatics;
// null otherwise.
MatrixF* TSShapeInstance::ObjectInstance::smTransforms = nullptr;
TSLightingHooks TSShapeInstance::smLighting;

// ---- construction ----

TSShapeInstance::TSShapeInstance(const Resource<TSShape>& res, bool loadMaterials, const SceneObject* object)
    : shapeResource(res) {
    buildOrGiveBack(res.getObject(), loadMaterials, object);
}

// Takes no reference to the shape: the caller must keep it alive longer than the instance. The
// other constructor holds it through shapeResource.
TSShapeInstance::TSShapeInstance(TSShape* s, bool loadMaterials, const SceneObject* object) {
    buildOrGiveBack(s, loadMaterials, object);
}

// A failure inside a load scope leaves the constructor: what the members do not own is given back
// here, as the destructor would, without allocating.
void TSShapeInstance::buildOrGiveBack(TSShape* s, bool loadMaterials, const SceneObject* object) {
    // C++ does not run the destructor of an object whose constructor throws, so the raw pointers
    // and the GL texture have to be released here before the exception goes on.
    try {
        buildInstanceData(s, loadMaterials, object);
    } catch (...) {
        for (TSThread* t : threads)
            delete t;
        threads.clear();
        groundThread = nullptr;
        // A list that is not owned may be the shape's own, which other instances use, so it is let
        // go without being deleted.
        if (ownsMaterialList)
            delete materialList;
        materialList = nullptr;
        ownsMaterialList = false;
        if (fogTexture && zuvedIsStarted())
            TSGL(zuvedDeleteTextures, 1, static_cast<const GLuint*>(&fogTexture));
        fogTexture = 0;
        throw;
    }
}

// Returns null for an empty resource, for a shape too large for memory and when construction
// fails. The pointer is assigned after the constructor has returned, so a throw leaves it null.
TSShapeInstance* TSShapeInstance::create(const Resource<TSShape>& res, bool loadMaterials, const SceneObject* object) {
    if (!res)
        return nullptr;
    const std::string file = res->fileName();
    TSShapeInstance* instance = nullptr;
    if (!fitsInMemory(*res))
        return nullptr;
    Con::loadOrRefuse(file.c_str(), [&] { instance = new TSShapeInstance(res, loadMaterials, object); });
    return instance;
}

// Negative counts add nothing: objects with 3, -1 and 2 meshes give 5. buildInstanceData treats
// them the same way.
U64 TSShapeInstance::meshInstanceCount(const TSShape& shape) {
    U64 n = 0;
    for (const TSShape::Object& o : shape.objects)
        n += U64(std::max(o.meshCount, 0));
    return n;
}

// Covers the arrays whose length comes from the shape. Counts are widened to 64 bits before they
// are multiplied, so a huge count from a file cannot wrap to a small cost.
U64 TSShapeInstance::memoryCost(const TSShape& shape) {
    return meshInstanceCount(shape) * sizeof(TSMeshInstance) + U64(shape.objects.size()) * sizeof(MeshObjectInstance) +
           U64(shape.decals.size()) * sizeof(DecalObjectInstance) + U64(shape.nodes.size()) * sizeof(MatrixF) +
           U64(shape.iflMaterials.size()) * sizeof(IflMaterialInstance);
}

// Asked before anything is allocated, so that a shape too large is turned down with a message and
// not halfway through building.
bool TSShapeInstance::fitsInMemory(const TSShape& shape) {
    if (Memory::fits(memoryCost(shape)))
        return true;
    Con::errorf("%s: not enough memory for %llu mesh instances", shape.fileName().c_str(),
                static_cast<unsigned long long>(meshInstanceCount(shape)));
    return false;
}

// The variables are registered with the addresses of the statics, so a script that sets one
// changes the value the detail and draw code reads.
void TSShapeInstance::init() {
    smRenderData.fogAlphaFromTexture = true;
    smRenderData.decalsOn = true;
    smRenderData.vertexAlpha.init();
    Con::addVariable("$pref::TS::detailAdjust", TypeF32, &smDetailAdjust);
    Con::addVariable("$pref::TS::skipLoadDLs", TypeS32, &TSShape::smNumSkipLoadDetails);
    Con::addVariable("$pref::TS::skipRenderDLs", TypeS32, &smNumSkipRenderDetails);
    Con::addVariable("$pref::TS::screenError", TypeF32, &smScreenError);
    Con::addVariable("$pref::TS::UseTriangles", TypeBool, &TSMesh::smUseTriangles);
    FrustrumCuller::registerVariables();
}

// The bitmap is 8 * 8 pixels of 4 bytes, 256 in all, and starts transparent. It is filled even
// without GL because setupFog writes into it whether or not there is a texture.
void TSShapeInstance::createFogTexture() {
    fogBitmap.assign(8 * 8 * 4, 0);
    if (!zuvedIsStarted())
        return;
    TSGL(zuvedGenTextures, 1, &fogTexture);
    TSGL(zuvedBindTexture, GLenum(GL_TEXTURE_2D), fogTexture);
    TSGL(zuvedTexImage2D, GLenum(GL_TEXTURE_2D), 0, GLint(GL_RGBA), 8, 8, 0, GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
         static_cast<const void*>(fogBitmap.data()));
    TSGL(zuvedBindTexture, GLenum(GL_TEXTURE_2D), 0u);
}

void TSShapeInstance::buildInstanceData(TSShape* s, bool loadMaterials, const SceneObject* object) {
    shape = s;
    // Must be false before setMaterialList runs below: calculateRenderStates would otherwise look
    // into mesh objects that do not exist yet.
    renderStatesReady = false;
    debrisRefCount = 0;
    envMapOn = false;
    envMapAlpha = 0.0f;
    envMapOneUnit = true;
    staticLightingState = 0;
    // Last level that may show environment maps. With a smallest visible detail of 5 the division
    // gives 2, so levels 0 to 2 qualify.
    maxEnvMapDetail = TSShape::smReadVersion >= 23 ? shape->smallestVisibleDetail / 2 : 1;
    currentDetail = 0;
    currentIntraDetail = 1.0f;
    triggerStates = 0;
    alphaAlways = false;
    alphaAlwaysValue = 1.0f;
    balloonOn = false;
    balloonValue = 1.0f;
    useOverrideTexture = false;
    scaleAnimated = false;
    createFogTexture();

    if (loadMaterials)
        setMaterialList(shape->materialList);

    nodeTransforms.assign(shape->nodes.size(), MatrixF(true));
    // Sized once, here. The decal objects below keep pointers to elements, so resizing this vector
    // later would leave them dangling.
    meshObjects.resize(shape->objects.size());
    for (U32 i = 0; i < shape->objects.size(); ++i) {
        const TSShape::Object& o = shape->objects[i];
        MeshObjectInstance& mo = meshObjects[i];
        mo.nodeIndex = o.node;
        // Points into the shape's own object array, which must not be reallocated while the
        // instance exists.
        mo.object = &o;
        mo.meshInstances.clear();
        mo.meshInstances.reserve(U32(std::max(o.meshCount, 0)));
        // Instance k stands for shape slot firstMesh + k: with firstMesh 4 and meshCount 3 these
        // are slots 4, 5 and 6. A slot may hold null, and drawing then skips it.
        for (S32 k = 0; k < o.meshCount; ++k)
            mo.meshInstances.emplace_back(shape->meshes[U32(o.firstMesh + k)]);
    }
    decalObjects.resize(shape->decals.size());
    for (U32 i = 0; i < shape->decals.size(); ++i) {
        const TSShape::Decal& d = shape->decals[i];
        DecalObjectInstance& dob = decalObjects[i];
        dob.decal = &d;
        // A target index out of range gives a null target and node -1. The decal object stays in
        // the list, so indexes still match the shape, but its render returns at once.
        dob.targetObject = d.object >= 0 && d.object < S32(meshObjects.size()) ? &meshObjects[U32(d.object)] : nullptr;
        dob.nodeIndex = dob.targetObject ? dob.targetObject->nodeIndex : -1;
        // The sum is made in 64 bits so that it cannot overflow: firstMesh 10 with meshCount 3
        // needs at least 13 slots. When the slots do not fit, the null pointer makes getDecalMesh
        // return null.
        const bool slotsFit =
            d.meshCount > 0 && d.firstMesh >= 0 && U64(d.firstMesh) + U64(d.meshCount) <= shape->meshes.size();
        dob.decalMeshes = slotsFit ? &shape->meshes[U32(d.firstMesh)] : nullptr;
        dob.frame = i < shape->decalStates.size() ? shape->decalStates[i].frame : 0;
        // Each decal mesh lies on the target's mesh of the same object detail; one with nothing
        // to lie on is dropped from the shape.
        for (S32 k = 0; dob.decalMeshes && k < d.meshCount; ++k) {
            // A reference to the slot in the shared shape, so clearing it is seen by instances
            // built later, which skip the empty slot.
            TSMesh*& slot = shape->meshes[U32(d.firstMesh + k)];
            if (!slot || slot->getMeshType() != TSMesh::DecalMeshType)
                continue;
            TSMesh* target = dob.targetObject ? dob.targetObject->getMesh(k) : nullptr;
            static_cast<TSDecalMesh*>(slot)->targetMesh = target;
            if (!target) {
                // A mesh may fill several slots; none of them may keep it.
                TSMesh* dropped = slot;
                for (TSMesh*& other : shape->meshes)
                    if (other == dropped)
                        other = nullptr;
                delete dropped;
            }
        }
    }
    if (loadMaterials) {
        iflMaterialInstances.resize(shape->iflMaterials.size());
        // Frame -1 means no frame chosen yet; render leaves such a material unmapped.
        for (U32 i = 0; i < shape->iflMaterials.size(); ++i)
            iflMaterialInstances[i] = {&shape->iflMaterials[i], -1};
    }

    // With -1 no level passes the test dl <= maxDetailMapDetail. The loop runs upward, so the
    // value ends as the highest level that uses a detail-mapped material.
    maxDetailMapDetail = -1;
    if (loadMaterials && materialList) {
        for (U32 dl = 0; dl < shape->details.size(); ++dl) {
            const TSShape::Detail& det = shape->details[dl];
            if (det.subtree < 0)
                continue;
            const S32 first = shape->subtreeFirstObject[U32(det.subtree)];
            const S32 end = first + shape->subtreeNumObjects[U32(det.subtree)];
            for (S32 o = first; o < end; ++o) {
                TSMesh* mesh = meshObjects[U32(o)].getMesh(det.objectDetail);
                if (!mesh)
                    continue;
                for (const TSDrawPrimitive& p : mesh->primitives) {
                    if (p.materialAndType & TSDrawPrimitive::NoMaterial)
                        continue;
                    const U32 m = p.materialAndType & TSDrawPrimitive::MaterialMask;
                    // Material indexes come from the mesh data and may lie beyond the list; those
                    // are passed over.
                    if (m >= materialList->getMaterialCount())
                        continue;
                    if (materialList->getDetailMap(m) >= 0) {
                        // The bits go on the shared mesh, so other instances of the shape see them
                        // too.
                        mesh->typeAndFlags |= 0x40000000;
                        maxDetailMapDetail = S32(dl);
                    }
                    if (materialList->getLightMap(m) >= 0)
                        mesh->typeAndFlags |= 0x08000000;
                }
            }
        }
    }

    dirtyFlags.assign(shape->subtreeFirstNode.size(), 0);
    groundThread = nullptr;
    currentDetail = 0;
    animateSubtrees(true);

    // Collision details whose objects are not named for collision are reported.
    for (S32 n = 1; n <= 16; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "Collision-%d", n);
        const S32 dl = shape->findDetail(name);
        if (dl < 0)
            continue;
        const TSShape::Detail& det = shape->details[U32(dl)];
        if (det.subtree < 0)
            continue;
        const S32 first = shape->subtreeFirstObject[U32(det.subtree)];
        const S32 end = first + shape->subtreeNumObjects[U32(det.subtree)];
        for (S32 o = first; o < end; ++o) {
            const TSShape::Object& obj = shape->objects[U32(o)];
            // An object with 2 meshes has slots 0 and 1, so at object detail 2 it adds nothing to
            // this level and its name does not matter.
            if (obj.meshCount <= det.objectDetail)
                continue;
            const char* on = shape->getName(obj.nameIndex);
            on = on ? on : "";
            // strncasecmp gives 0 for a match, so the report is made when both prefixes differ.
            // Case is ignored: "col_box" passes, "box" is reported. The build goes on either way.
            if (strncasecmp(on, "Col", 3) && strncasecmp(on, "LOSCol", 6))
                Con::errorf("%s.dts - Collision mesh names should start with Col or LOSCol, encountered '%s' in detail "
                            "level %d",
                            shape->getPath(), on, dl);
        }
    }

    // From here calculateRenderStates does its work; mesh objects, materials and the detail map
    // limit are all in place.
    renderStatesReady = true;
    if (loadMaterials) {
        // Null entries force a fresh calculation, because calculateRenderState keeps an entry made
        // for the same material list.
        renderStates.assign(shape->details.size(), nullptr);
        calculateRenderStates();
    }
    // Billboards are photographed once the render states exist, so the pictures are textured.
    if (loadMaterials && zuvedIsStarted()) {
        shape->setupBillboardDetails(this);
        resetRenderState();
        currentDetail = 0;
        currentIntraDetail = 1.0f;
    }

    // Record detail 0's display lists now so that the first visible frame does not pay for it.
    if (loadMaterials && materialList && materialList->getMaterialCount() && zuvedIsStarted()) {
        resetRenderState();
        clearOverrideTexture();
        // These two values are not undone afterwards, so an instance warmed up here starts with
        // environment mapping on at full strength.
        envMapOn = true;
        envMapAlpha = 1.0f;
        TSMesh::overrideFadeVal = 1.0f;
        alphaAlways = false;
        alphaAlwaysValue = 1.0f;
        setupFog(0.0f, ColorF(1, 1, 1, 1));
        animate();
        // The lighting switch is shared by all instances, so it is saved here and put back after
        // the lists are recorded.
        const bool lighting = smRenderData.lightingOn;
        if (object)
            setupStaticLighting(object, true);
        else
            smRenderData.lightingOn = true;
        const Point3F unit(1, 1, 1);
        setStatics(0, 0.0f, &unit);
        if (!shape->details.empty() && shape->details[0].subtree >= 0) {
            loadRenderState(0, 0.0f);
            S32 first, end;
            drawableRange(shape->details[0].subtree, first, end);
            // The last argument asks for lists only, so no node transform is pushed on the matrix
            // stack.
            for (S32 o = first; o < end; ++o)
                meshObjects[U32(o)].render(*this, shape->details[0].objectDetail, materialList, true);
            resetRenderState();
        }
        if (object)
            resetStaticLighting();
        smRenderData.lightingOn = lighting;
        clearStatics();
    }
}

// Mesh objects go first, which leaves setMaterialList no mesh instances to detach. The thread loop
// relies on destroyThread taking the thread out of the vector. Passing null to setMaterialList
// frees an owned list and leaves a shared one alone.
TSShapeInstance::~TSShapeInstance() {
    meshObjects.clear();
    while (!threads.empty())
        destroyThread(threads.back());
    setMaterialList(nullptr);
    if (fogTexture && zuvedIsStarted())
        TSGL(zuvedDeleteTextures, 1, static_cast<const GLuint*>(&fogTexture));
}

// ---- materials ----

void TSShapeInstance::setMaterialList(TSMaterialList* ml) {
    // Detaching comes before the delete below. MeshObjectInstance::render compares list pointers
    // to find stale display lists, and a new list could be allocated at the address of the old one
    // and look unchanged.
    for (MeshObjectInstance& mo : meshObjects)
        for (TSMeshInstance& mi : mo.meshInstances)
            if (mi.materialList == materialList)
                mi.materialList = nullptr;
    if (ownsMaterialList)
        delete materialList;
    materialList = ml;
    ownsMaterialList = false;
    // Display lists kept on the shared mesh fit the shape's own materials, so
    // MeshObjectInstance::render uses this flag to decide whether they may be used.
    materialListIsShapes = ml && ml == shape->materialList;
    if (ml) {
        if (ml == shape->materialList)
            shape->readIflMaterials(shapeResource.getEntry() ? shape->getPath() : nullptr);
        ml->load(4, shapeResource.getEntry() ? shape->getPath() : nullptr, true);
        // One texture unit is enough while each material that can be environment mapped is its own
        // reflection map, meaning entry i holds i. The first one that names another map switches
        // the instance to three units.
        for (U32 i = 0; i < ml->getMaterialCount(); ++i) {
            const U32 f = ml->getFlags(i);
            if (f & (TSMaterialList::AuxiliaryMap | TSMaterialList::NeverEnvMap))
                continue;
            if (ml->getReflectionMap(i) == S32(i))
                continue;
            envMapOneUnit = false;
            break;
        }
    }
    calculateRenderStates();
}

// Gives the instance a private copy of its materials, so that changing textures does not affect
// other instances. A second call does nothing.
void TSShapeInstance::cloneMaterialList() {
    if (ownsMaterialList)
        return;
    TSMaterialList* old = materialList;
    materialList = new TSMaterialList(old);
    ownsMaterialList = true;
    // The copy holds the same materials, so display lists already recorded stay valid; moving the
    // pointer along avoids a needless rebuild at the next draw.
    for (MeshObjectInstance& mo : meshObjects)
        for (TSMeshInstance& mi : mo.meshInstances)
            if (mi.materialList == old)
                mi.materialList = materialList;
    calculateRenderStates();
}

// Joins path and name and swaps the first "oldRoot." in the name for "newRoot.": path
// "data/shapes", name "base.soldier" and roots "base" and "red" give "data/shapes/red.soldier" and
// true. Without a match, or with a null oldRoot, the name is copied unchanged and the result is
// false. Output longer than the buffer is cut.
bool TSShapeInstance::makeSkinPath(char* buffer, U32 size, const char* resourcePath, const char* oldName,
                                   const char* oldRoot, const char* newRoot) {
    std::string out = resourcePath && *resourcePath ? std::string(resourcePath) + "/" : std::string();
    const char* rest = oldName;
    bool replaced = false;
    if (oldRoot) {
        const std::string prefix = std::string(oldRoot) + ".";
        if (const char* at = std::strstr(oldName, prefix.c_str())) {
            out.append(oldName, size_t(at - oldName));
            out += newRoot ? newRoot : "";
            out += ".";
            rest = at + prefix.size();
            replaced = true;
        }
    }
    out += rest;
    std::snprintf(buffer, size, "%s", out.c_str());
    return replaced;
}

void TSShapeInstance::reSkin(const char* newRoot) {
    // Clearing the pointers makes the next draw rebuild its display lists with the new textures.
    // It has to happen before cloneMaterialList, which would otherwise move them to the new list
    // and make them look current.
    for (MeshObjectInstance& mo : meshObjects)
        for (TSMeshInstance& mi : mo.meshInstances)
            if (mi.materialList == materialList)
                mi.materialList = nullptr;
    // A null name goes back to the "base" skin.
    const char* root = newRoot ? newRoot : "base";
    // Skin names come from other machines: anything but a plain name keeps the current skin.
    if (!*root || std::strspn(root, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") !=
                      std::strlen(root)) {
        Con::errorf("TSShapeInstance::reSkin: refused skin name '%s'", root);
        return;
    }
    // Textures are set on a private list; on the shape's own list they would change the other
    // instances as well.
    if (!ownsMaterialList)
        cloneMaterialList();
    const char* path = shapeResource.getEntry() ? shape->getPath() : nullptr;
    const auto& hooks = TSMaterialList::smTextureHooks;
    for (U32 i = 0; i < materialList->getMaterialCount(); ++i) {
        const char* name = materialList->getMaterialName(i);
        if (!name || !hooks.load)
            continue;
        char full[256];
        // A name without "base." is not part of a skin. Its plain file is loaded again, and the
        // texture is replaced when that succeeds.
        if (!makeSkinPath(full, sizeof full, path, name, "base", root)) {
            if (const U32 t = hooks.load(full, 4, false))
                materialList->setTexture(i, t);
            continue;
        }
        // The textures may now differ from the shape's, so lists stored on the shared mesh must no
        // longer be used.
        materialListIsShapes = false;
        U32 t = hooks.load(full, 4, false);
        // A skin may lack a file for this material; the original name is tried next. If that fails
        // too, the current texture stays.
        if (!t) {
            makeSkinPath(full, sizeof full, path, name, nullptr, nullptr);
            t = hooks.load(full, 4, false);
        }
        if (t)
            materialList->setTexture(i, t);
    }
    calculateRenderStates();
}

// ---- render states ----

TSShapeRenderState* TSShapeInstance::smRenderStateTable[1013] = {};
// Links the stored states through nextInList, beside the hash buckets that serve the lookup.
TSShapeRenderState* TSShapeInstance::smRenderStateList = nullptr;
// State last loaded into GL. Null means none, which tells loadRenderState to enable the vertex
// arrays and resetRenderState that there is nothing to undo.
TSShapeRenderState* TSShapeInstance::smCurrentRenderState = nullptr;
bool TSShapeInstance::smLightingStatus = true;
// Switch of the GL layer: multitexturing off.
extern bool gOpenGLDisableARBMT;
// Switch of the GL layer: compiled vertex arrays off.
bool gOpenGLDisableCVA = false;

// Returns the stored state equal to the given one, or stores a copy, so equal states share one
// address. loadRenderState and getRenderSortKey depend on this when they compare pointers. A hash
// key of 2030 lands in bucket 2030 % 1013 = 4.
TSShapeRenderState* TSShapeInstance::hashRenderState(TSShapeRenderState& state) {
    state.generateHash();
    TSShapeRenderState*& bucket = smRenderStateTable[state.hashKey % 1013u];
    for (TSShapeRenderState* s = bucket; s; s = s->nextInBucket)
        if (s->equal(state))
            return s;
    TSShapeRenderState* s = new TSShapeRenderState(state);
    s->nextInList = smRenderStateList;
    smRenderStateList = s;
    s->nextInBucket = bucket;
    bucket = s;
    return s;
}

// Needs a material list; calculateRenderStates makes sure of that. An entry made for the same list
// is returned as it is.
TSShapeRenderState* TSShapeInstance::calculateRenderState(S32 dl) {
    TSShapeRenderState*& entry = renderStates[U32(dl)];
    if (entry && entry->materialList == materialList)
        return entry;
    TSShapeRenderState st;
    const TSShape::Detail& det = shape->details[U32(dl)];
    const U32 count = materialList->getMaterialCount();
    std::vector<bool> used(count, false);
    if (det.subtree >= 0) {
        const S32 first = shape->subtreeFirstObject[U32(det.subtree)];
        const S32 end = first + shape->subtreeNumObjects[U32(det.subtree)];
        // Looks at the meshes of all object details in the subtree, not just this level's, so
        // levels on the same subtree get the same set of materials.
        for (S32 o = first; o < end; ++o)
            for (const TSMeshInstance& mi : meshObjects[U32(o)].meshInstances)
                if (mi.mesh)
                    for (U32 m = 0; m < count; ++m)
                        if (mi.mesh->hasMaterial(S32(m)))
                            used[m] = true;
    }
    st.materialList = materialList;
    st.sameMaterialFlags = true;
    U32 flags = 0xFFFFFFFF;
    S32 firstMat = -1;
    bool havePrev = false;
    for (U32 m = 0; m < count; ++m) {
        if (!used[m])
            continue;
        const U32 f = materialList->getFlags(m);
        // Comparing with the previous used material is enough to find a difference anywhere: flags
        // 3, 3, 7 clear the mark at the third, and nothing sets it again.
        if (havePrev && f != flags)
            st.sameMaterialFlags = false;
        flags = f;
        havePrev = true;
        if (firstMat < 0)
            firstMat = S32(m);
    }
    // With equal flags the material state can be set once for the whole level. A level that uses
    // no material also comes here and stores -1, which loadRenderState checks for.
    if (st.sameMaterialFlags) {
        st.materialFlags = flags;
        detailFirstMaterial[U32(dl)] = firstMat;
    } else {
        st.materialFlags = 0;
        detailFirstMaterial[U32(dl)] = 0;
    }
    st.envMapped = dl <= maxEnvMapDetail && materialList->hasEnvironmentMaps();
    st.detailMapped = dl <= maxDetailMapDetail;
    entry = hashRenderState(st);
    return entry;
}

void TSShapeInstance::calculateRenderStates() {
    if (!renderStatesReady)
        return;
    detailFirstMaterial.resize(shape->details.size());
    renderStates.resize(shape->details.size());
    // Without materials the states are null, and loadRenderState then returns without touching GL.
    if (!materialList || !materialList->getMaterialCount()) {
        std::fill(renderStates.begin(), renderStates.end(), nullptr);
        return;
    }
    for (U32 dl = 0; dl < shape->details.size(); ++dl)
        calculateRenderState(S32(dl));
}

// Uses the address of the shared state as the key, so instances with equal GL settings sort next
// to each other. 0 means the draw may need two different states.
uintptr_t TSShapeInstance::getRenderSortKey() const {
    const S32 cd = currentDetail;
    if (cd < 0 || cd >= S32(renderStates.size()))
        return 0;
    TSShapeRenderState* st = renderStates[U32(cd)];
    // When the next level has the same state, blending between the two needs no state change and
    // the key holds.
    if (cd + 1 < S32(renderStates.size()) && renderStates[U32(cd + 1)] == st)
        return uintptr_t(st);
    // Above this sum render draws one level alone. With alphaIn 0.2 and alphaOut 0.1, any position
    // over 0.3 gets a key.
    if (currentIntraDetail > shape->alphaIn[U32(cd)] + shape->alphaOut[U32(cd)])
        return uintptr_t(st);
    return 0;
}

namespace {

using tsgl::combineAlpha;
using tsgl::combineRGB;
using tsgl::env;

void selectUnit(S32 unit) {
    TSGL(zuvedActiveTextureARB, GLenum(GL_TEXTURE0_ARB + unit));
}

void enableTex2D() {
    TSGL(zuvedEnable, GLenum(GL_TEXTURE_2D));
}

// The constant belongs to the texture unit selected at the time, so selectUnit has to come first.
void constColor(F32 r, F32 g, F32 b, F32 a) {
    const F32 c[4] = {r, g, b, a};
    TSGL(zuvedTexEnvfv, GLenum(GL_TEXTURE_ENV), GLenum(GL_TEXTURE_ENV_COLOR), static_cast<const F32*>(c));
}

// Sets up the selected unit to blend in a sphere-mapped reflection by the alpha of the unit
// before: colour = map * alpha + previous * (1 - alpha). An alpha of 0.25 gives one quarter
// reflection. Alpha itself passes through.
void sphereMapUnit() {
    enableTex2D();
    TSGL(zuvedTexGeni, GLenum(GL_S), GLenum(GL_TEXTURE_GEN_MODE), GLint(GL_SPHERE_MAP));
    TSGL(zuvedTexGeni, GLenum(GL_T), GLenum(GL_TEXTURE_GEN_MODE), GLint(GL_SPHERE_MAP));
    TSGL(zuvedEnable, GLenum(GL_TEXTURE_GEN_S));
    TSGL(zuvedEnable, GLenum(GL_TEXTURE_GEN_T));
    env(GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    combineRGB(GL_INTERPOLATE_ARB,
               {{GL_TEXTURE, GL_SRC_COLOR}, {GL_PREVIOUS_ARB, GL_SRC_COLOR}, {GL_PREVIOUS_ARB, GL_SRC_ALPHA}});
    combineAlpha(GL_REPLACE, {{GL_PREVIOUS_ARB, GL_SRC_ALPHA}});
}

void setupDetailMode(const TSShapeInstance::RenderData& r) {
    const S32 u = r.detailMapUnit;
    if (r.detailMapMode == TSShapeInstance::DetailMapOneUnit) {
        selectUnit(u);
        TSGL(zuvedClientActiveTextureARB, GLenum(GL_TEXTURE0_ARB + u));
        TSGL(zuvedEnableClientState, GLenum(GL_TEXTURE_COORD_ARRAY));
        enableTex2D();
        env(GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
        combineRGB(GL_MODULATE, {{GL_PREVIOUS_ARB, GL_SRC_COLOR}, {GL_TEXTURE, GL_SRC_COLOR}});
        combineAlpha(GL_REPLACE, {{GL_PREVIOUS_ARB, GL_SRC_ALPHA}});
        // Doubling the product makes mid grey neutral: a detail value of 0.5 gives 0.5 * 2 = 1 and
        // leaves the colour as it was, while brighter or darker values lighten or darken it.
        TSGL(zuvedTexEnvf, GLenum(GL_TEXTURE_ENV), GLenum(GL_RGB_SCALE_ARB), 2.0f);
    } else if (r.detailMapMode == TSShapeInstance::DetailMapFaded) {
        // The unit computes texture * (1 - h) + (1 - texture) * h, which pulls the detail map
        // towards mid grey. At fade 0.5, h is 0.25 and texture values 0, 0.5 and 1 become 0.25,
        // 0.5 and 0.75. At fade 0 the result is 0.5 throughout, which the doubling in the next
        // unit turns into no effect.
        const F32 h = 0.5f * (1.0f - r.detailMapFade);
        selectUnit(u);
        TSGL(zuvedClientActiveTextureARB, GLenum(GL_TEXTURE0_ARB + u));
        TSGL(zuvedEnableClientState, GLenum(GL_TEXTURE_COORD_ARRAY));
        enableTex2D();
        constColor(h, h, h, 1.0f - h);
        env(GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
        combineRGB(GL_INTERPOLATE_ARB,
                   {{GL_CONSTANT_ARB, GL_SRC_ALPHA}, {GL_CONSTANT_ARB, GL_SRC_COLOR}, {GL_TEXTURE, GL_SRC_COLOR}});
        combineAlpha(GL_REPLACE, {{GL_CONSTANT_ARB, GL_SRC_ALPHA}});
        selectUnit(u + 1);
        enableTex2D();
        env(GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
        combineRGB(GL_MODULATE, {{GL_PREVIOUS_ARB, GL_SRC_COLOR}, {GL_TEXTURE, GL_SRC_COLOR}});
        combineAlpha(GL_REPLACE, {{GL_TEXTURE, GL_SRC_ALPHA}});
        TSGL(zuvedTexEnvf, GLenum(GL_TEXTURE_ENV), GLenum(GL_RGB_SCALE_ARB), 2.0f);
        selectUnit(u + 2);
        env(GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
        combineRGB(GL_MODULATE, {{GL_PREVIOUS_ARB, GL_SRC_COLOR}, {GL_PRIMARY_COLOR_ARB, GL_SRC_COLOR}});
        combineAlpha(GL_MODULATE, {{GL_PREVIOUS_ARB, GL_SRC_ALPHA}, {GL_PRIMARY_COLOR_ARB, GL_SRC_ALPHA}});
    }
    TSGL(zuvedClientActiveTextureARB, GLenum(GL_TEXTURE0_ARB + r.baseUnit));
    selectUnit(r.baseUnit);
}

void setupEnvMode(const TSShapeInstance::RenderData& r) {
    const S32 u = r.envMapUnit;
    if (r.envMapMode == TSShapeInstance::EnvMapOneUnit) {
        selectUnit(u);
        sphereMapUnit();
    } else if (r.envMapMode == TSShapeInstance::EnvMapThreeUnits) {
        selectUnit(u);
        // A unit with texturing disabled passes its input on unchanged, so it is enabled here
        // although the combiner does not read the texture.
        enableTex2D();
        env(GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
        combineRGB(GL_REPLACE, {{GL_PREVIOUS_ARB, GL_SRC_COLOR}});
        combineAlpha(GL_MODULATE, {{GL_PREVIOUS_ARB, GL_SRC_ALPHA}, {GL_PRIMARY_COLOR_ARB, GL_SRC_ALPHA}});
        selectUnit(u + 1);
        sphereMapUnit();
        selectUnit(u + 2);
        enableTex2D();
        env(GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
        combineRGB(GL_REPLACE, {{GL_PREVIOUS_ARB, GL_SRC_COLOR}});
        constColor(1, 1, 1, 1);
        // With a constant of 1 this gives previous + texture * (1 - previous), which raises alpha
        // where the surface reflects: 0.5 and 0.5 make 0.75.
        combineAlpha(GL_INTERPOLATE_ARB,
                     {{GL_CONSTANT_ARB, GL_SRC_ALPHA}, {GL_TEXTURE, GL_SRC_ALPHA}, {GL_PREVIOUS_ARB, GL_SRC_ALPHA}});
    }
    selectUnit(r.baseUnit);
}

// Blends towards the colour of the fog texture, which setupFog fills evenly: colour = fog * amount
// + previous * (1 - amount). The amount comes from the texture's alpha or from the constant set
// here. The surface's own alpha is passed on, so fog does not change translucency.
void setupFogMode(const TSShapeInstance::RenderData& r) {
    if (r.fogMode == TSShapeInstance::FogOneUnit) {
        selectUnit(r.fogUnit);
        enableTex2D();
        constColor(r.fogColor.red, r.fogColor.green, r.fogColor.blue, r.fogColor.alpha);
        env(GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
        combineRGB(GL_INTERPOLATE_ARB, {{GL_TEXTURE, GL_SRC_COLOR},
                                        {GL_PREVIOUS_ARB, GL_SRC_COLOR},
                                        {r.fogAlphaFromTexture ? GLint(GL_TEXTURE) : GLint(GL_CONSTANT_ARB),
                                         GL_SRC_ALPHA}});
        combineAlpha(GL_REPLACE, {{GL_PREVIOUS_ARB, GL_SRC_ALPHA}});
    }
    selectUnit(r.baseUnit);
}

} // namespace

// Leaves the given unit selected for both server and client calls, so the caller has to select its
// own unit afterwards. The scale goes back to 1 because the detail modes set it to 2.
void TSShapeInstance::resetTextureUnit(U32 unit) {
    TSGL(zuvedActiveTextureARB, GLenum(GL_TEXTURE0_ARB + unit));
    TSGL(zuvedClientActiveTextureARB, GLenum(GL_TEXTURE0_ARB + unit));
    TSGL(zuvedDisable, GLenum(GL_TEXTURE_2D));
    TSGL(zuvedDisable, GLenum(GL_TEXTURE_GEN_S));
    TSGL(zuvedDisable, GLenum(GL_TEXTURE_GEN_T));
    env(GL_TEXTURE_ENV_MODE, GL_REPLACE);
    TSGL(zuvedTexEnvf, GLenum(GL_TEXTURE_ENV), GLenum(GL_RGB_SCALE_ARB), 1.0f);
    TSGL(zuvedDisableClientState, GLenum(GL_TEXTURE_COORD_ARRAY));
}

// Acts on the unit selected at the time, since each unit has its own texture matrix; callers reset
// the detail unit just before. It leaves the matrix mode at modelview, where node transforms are
// pushed.
static void identityTextureMatrix() {
    TSGL(zuvedMatrixMode, GLenum(GL_TEXTURE));
    TSGL(zuvedLoadIdentity);
    TSGL(zuvedMatrixMode, GLenum(GL_MODELVIEW));
}

// Works out which texture units the level needs, clears modes left from the last state, sets up
// those that changed and then applies the material. Does nothing for a level without a state.
void TSShapeInstance::loadRenderState(S32 dl, F32 intraDL) {
    if (dl < 0 || dl >= S32(renderStates.size()))
        return;
    TSShapeRenderState* state = renderStates[U32(dl)];
    if (!state)
        return;
    RenderData& r = smRenderData;
    TSShapeRenderState* prev = smCurrentRenderState;
    // The old modes are needed further down to decide what to clear and what to set up, and
    // smRenderData is overwritten before that.
    const S32 prevEnv = r.envMapMode, prevDetail = r.detailMapMode, prevDetailUnit = r.detailMapUnit,
              prevEnvUnit = r.envMapUnit, prevFog = r.fogMode, prevFogUnit = r.fogUnit;
    smCurrentRenderState = state;

    // Number of texture units that may be used, at least 1; without multitexturing the detail map
    // tests below fail and detail maps are left out.
    const U32 units =
        gGLState.suppARBMultitexture && !gOpenGLDisableARBMT ? std::max<U32>(gGLState.maxARBMultitexture, 1) : 1;
    // Detail maps are at full strength on levels before the last mapped one. On that last one they
    // fade over the lower half of the level: position 0.3 gives 0.6.
    r.detailMapFade = dl < maxDetailMapDetail || intraDL > 0.5f ? 1.0f : 2.0f * intraDL;
    // Same ramp for environment maps, scaled by the instance's own strength: 0.8 at position 0.25
    // past the last mapped level gives 0.4.
    r.envMapStrength = envMapAlpha * (dl <= maxEnvMapDetail || intraDL > 0.5f ? 1.0f : 2.0f * intraDL);
    r.fogUnit = 1;
    r.baseUnit = 0;
    r.fogMode = FogOneUnit;
    S32 nextUnit = 2;
    r.detailMapMode = DetailMapNone;
    // At full strength the detail map follows base (0) and fog (1) on unit 2, which takes three
    // units. The faded form has to adjust the detail map before the base texture, so detail moves
    // to 0, base to 1 and fog to 2, and four units are required.
    if (state->detailMapped) {
        if (r.detailMapFade > 0.99f && units >= 3) {
            r.detailMapMode = DetailMapOneUnit;
            r.detailMapUnit = 2;
            nextUnit = 3;
        } else if (r.detailMapFade <= 0.9f && units >= 4) {
            r.detailMapMode = DetailMapFaded;
            r.detailMapUnit = 0;
            r.baseUnit = 1;
            r.fogUnit = 2;
            nextUnit = 4;
        }
    }
    if (state->envMapped && envMapOn) {
        r.envMapMode = envMapOneUnit ? EnvMapOneUnit : EnvMapThreeUnits;
        r.envMapUnit = nextUnit;
    } else {
        r.envMapMode = EnvMapNone;
    }
    r.vertexAlpha.visFactor = 1.0f;
    r.vertexAlpha.fogFactor = 1.0f;
    r.vertexAlpha.envMapFactor = r.envMapMode != EnvMapNone ? r.envMapStrength : 1.0f;
    r.vertexAlpha.forcedFactor = r.forcedAlpha;
    r.vertexAlpha.product = 1.0f;

    if (r.envMapMode == EnvMapOneUnit) {
        selectUnit(r.envMapUnit);
        TSGL(zuvedBindTexture, GLenum(GL_TEXTURE_2D), envMapTexture);
    } else if (r.envMapMode == EnvMapThreeUnits) {
        selectUnit(r.envMapUnit + 1);
        TSGL(zuvedBindTexture, GLenum(GL_TEXTURE_2D), envMapTexture);
    }
    if (r.fogMode != FogNone) {
        selectUnit(r.fogUnit);
        TSGL(zuvedBindTexture, GLenum(GL_TEXTURE_2D), fogTexture);
    }
    selectUnit(0);

    if (r.detailMapMode != prevDetail && prevDetail != DetailMapNone) {
        resetTextureUnit(U32(prevDetailUnit));
        identityTextureMatrix();
        if (prevDetail == DetailMapFaded) {
            resetTextureUnit(U32(prevDetailUnit + 1));
            resetTextureUnit(U32(prevDetailUnit + 2));
        }
    }
    if (r.envMapMode != prevEnv && prevEnv != EnvMapNone) {
        resetTextureUnit(U32(prevEnvUnit));
        if (prevEnv == EnvMapThreeUnits) {
            resetTextureUnit(U32(prevEnvUnit + 1));
            resetTextureUnit(U32(prevEnvUnit + 2));
        }
    }
    if (r.fogMode != prevFog && prevFog != FogNone)
        resetTextureUnit(U32(prevFogUnit));

    selectUnit(r.baseUnit);
    TSGL(zuvedClientActiveTextureARB, GLenum(GL_TEXTURE0_ARB + r.baseUnit));
    // Following a reset the arrays and face culling are off; they are turned on once and stay so
    // until resetRenderState.
    if (!prev) {
        TSGL(zuvedEnableClientState, GLenum(GL_VERTEX_ARRAY));
        TSGL(zuvedEnableClientState, GLenum(GL_NORMAL_ARRAY));
        TSGL(zuvedEnableClientState, GLenum(GL_TEXTURE_COORD_ARRAY));
        TSGL(zuvedEnable, GLenum(GL_CULL_FACE));
        TSGL(zuvedFrontFace, GLenum(GL_CW));
        if (smLighting.setupExposure)
            smLighting.setupExposure();
    }
    if (r.detailMapMode != prevDetail)
        setupDetailMode(r);
    if (r.envMapMode != prevEnv)
        setupEnvMode(r);
    if (r.fogMode != prevFog)
        setupFogMode(r);

    if (state->sameMaterialFlags) {
        const S32 first = detailFirstMaterial[U32(dl)];
        // A level using no material applies none.
        if (first >= 0) {
            // With the same state as before, the material setup still stands. Lighting and vertex
            // colour are refreshed alone, because the lighting switch can differ from one instance
            // to the next.
            if (state != prev) {
                TSMesh::setMaterialFlags(first, materialList);
            } else {
                const U32 flags = materialList->getFlags(U32(first) & TSDrawPrimitive::MaterialMask);
                if (r.lightingOn && !(flags & 0x20))
                    TSMesh::enableLighting();
                else
                    TSMesh::disableLighting();
                TSMesh::setVertexColor((flags & 0x20) != 0);
            }
        }
    }
}

// Undoes what loadRenderState set up, using the modes and units recorded in smRenderData, so those
// must not be changed in between. A call with no state loaded returns at once.
void TSShapeInstance::resetRenderState() {
    if (!smCurrentRenderState)
        return;
    RenderData& r = smRenderData;
    if (r.detailMapMode != DetailMapNone) {
        resetTextureUnit(U32(r.detailMapUnit));
        identityTextureMatrix();
        if (r.detailMapMode == DetailMapFaded) {
            resetTextureUnit(U32(r.detailMapUnit + 1));
            resetTextureUnit(U32(r.detailMapUnit + 2));
        }
    }
    if (r.envMapMode != EnvMapNone) {
        resetTextureUnit(U32(r.envMapUnit));
        if (r.envMapMode == EnvMapThreeUnits) {
            resetTextureUnit(U32(r.envMapUnit + 1));
            resetTextureUnit(U32(r.envMapUnit + 2));
        }
    }
    if (r.fogMode != FogNone)
        resetTextureUnit(U32(r.fogUnit));
    resetTextureUnit(U32(r.baseUnit));
    TSGL(zuvedDisableClientState, GLenum(GL_VERTEX_ARRAY));
    TSGL(zuvedDisableClientState, GLenum(GL_COLOR_ARRAY));
    TSGL(zuvedDisableClientState, GLenum(GL_NORMAL_ARRAY));
    TSGL(zuvedDisable, GLenum(GL_BLEND));
    TSGL(zuvedDisable, GLenum(GL_ALPHA_TEST));
    TSGL(zuvedDisable, GLenum(GL_CULL_FACE));
    TSGL(zuvedDisable, GLenum(GL_LIGHTING));
    TSGL(zuvedDepthMask, GLboolean(GL_TRUE));
    const F32 zero[4] = {0, 0, 0, 0}, one[4] = {1, 1, 1, 1};
    TSGL(zuvedMaterialfv, GLenum(GL_FRONT_AND_BACK), GLenum(GL_AMBIENT), static_cast<const F32*>(zero));
    TSGL(zuvedMaterialfv, GLenum(GL_FRONT_AND_BACK), GLenum(GL_DIFFUSE), static_cast<const F32*>(one));
    TSGL(zuvedColor4fv, static_cast<const F32*>(zero));
    // With the modes back at none, the next loadRenderState sees a difference for whatever it
    // needs and sets it up again.
    r.detailMapMode = DetailMapNone;
    r.envMapMode = EnvMapNone;
    r.fogMode = FogNone;
    r.detailMapUnit = r.envMapUnit = r.fogUnit = r.baseUnit = 0;
    r.lightingOn = smLightingStatus;
    r.vertexColorsOn = smLightingStatus;
    smCurrentRenderState = nullptr;
    TSGL(zuvedActiveTextureARB, GLenum(GL_TEXTURE0_ARB));
    TSGL(zuvedClientActiveTextureARB, GLenum(GL_TEXTURE0_ARB));
}

// ---- detail selection ----

void TSShapeInstance::setCurrentDetail(S32 dl, F32 intraDL) {
    currentDetail = dl;
    currentIntraDetail = std::clamp(intraDL, 0.0f, 1.0f);
    // Skipping is limited so that a visible level remains: a skip of 5 with smallest visible level
    // 3 gives 3. A negative level means nothing is drawn and is left alone.
    const S32 limit = std::min(smNumSkipRenderDetails, shape->smallestVisibleDetail);
    if (dl >= 0 && dl < limit) {
        currentDetail = limit;
        currentIntraDetail = 1.0f;
    }
}

// Picks a level from the size in pixels; level sizes fall as the index grows. With sizes 200, 100
// and 50, a size of 120 gives level 1 at position (120 - 100) / (200 - 100) = 0.2. Returns -1 when
// the shape is too small to show or has no levels.
S32 TSShapeInstance::selectCurrentDetail(F32 size) {
    const auto& det = shape->details;
    if (size <= shape->smallestVisibleSize || det.empty()) {
        currentDetail = -1;
        currentIntraDetail = 0.0f;
        return -1;
    }
    const S32 n = S32(det.size());
    // The current level is tried first, which saves the search while the size stays within its
    // range.
    S32 cd = currentDetail;
    bool keep = false;
    if (cd == 0 && size > det[0].size)
        keep = true;
    else if (cd > 0 && cd < n && det[U32(cd)].size < size && size <= det[U32(cd - 1)].size)
        keep = true;
    if (!keep) {
        cd = 0;
        for (S32 i = 0; i < n; ++i) {
            cd = i;
            if (size > det[U32(i)].size)
                break;
            // Stops before a level with a negative size, so such levels are not chosen by size.
            if (i + 1 >= n || det[U32(i + 1)].size < 0.0f)
                break;
        }
    }
    const F32 s = det[U32(cd)].size;
    // Level 0 has no finer neighbour, so twice its own size serves as the upper end: with size
    // 200, 300 pixels lie at (300 - 200) / 200 = 0.5. Levels of almost equal size get 1, which
    // avoids dividing by zero.
    const F32 p = cd == 0 ? 2.0f * s : det[U32(cd - 1)].size;
    F32 intra = p - s > 0.01f ? (size - s) / (p - s) : 1.0f;
    setCurrentDetail(cd, intra);
    return currentDetail;
}

static F32 cameraDistance(const TSShape* shape, bool ignoreScale) {
    MatrixF mv;
    dglGetModelview(&mv);
    Point3F p;
    mv.mulP(shape->center, &p);
    F32 d2 = p.x * p.x + p.y * p.y + p.z * p.z;
    // Divides by the largest squared row length, which removes the scale of the modelview matrix.
    // At distance 10 with scale 2 this is 100 / 4 = 25, so 5: a shape drawn twice as large counts
    // as half as far.
    if (!ignoreScale) {
        F32 largest = 0.0f;
        for (U32 r = 0; r < 3; ++r) {
            Point3F row;
            mv.getRow(S32(r), &row);
            largest = std::max(largest, row.x * row.x + row.y * row.y + row.z * row.z);
        }
        if (largest > 0.0f)
            d2 /= largest;
    }
    return std::sqrt(d2);
}

// A negative maxError on level 0 selects the older choice by size.
static bool useErrorScheme(const TSShape* shape) {
    return shape->smallestVisibleDetail >= 0 && !shape->details.empty() && shape->details[0].maxError >= 0.0f;
}

S32 TSShapeInstance::selectCurrentDetail(bool ignoreScale) {
    if (useErrorScheme(shape))
        return selectCurrentDetailEx(ignoreScale);
    const F32 dist = cameraDistance(shape, ignoreScale);
    return selectCurrentDetail(dglProjectRadius(dist, shape->radius) * dglGetPixelScale() * smDetailAdjust);
}

// Turns the accepted error in pixels into shape units. When nothing projects to a positive size
// the tolerance becomes 1e30, which in practice accepts the coarsest visible level.
S32 TSShapeInstance::selectCurrentDetailEx(bool ignoreScale) {
    const F32 dist = cameraDistance(shape, ignoreScale);
    const F32 ppu = dglProjectRadius(dist, 1.0f) * dglGetPixelScale();
    return selectCurrentDetailEx(ppu > 0.0f ? smScreenError / ppu : 1e30f);
}

// Goes from the smallest visible level towards finer ones and takes the first whose weighted error
// is below the tolerance. The position within the level tells how near the tolerance is to the
// previous, coarser error.
S32 TSShapeInstance::selectCurrentDetailEx(F32 tolerance) {
    const S32 sv = shape->smallestVisibleDetail;
    if (sv < 0 || sv >= S32(shape->details.size())) {
        currentDetail = sv < 0 ? sv : -1;
        currentIntraDetail = 0.0f;
        return currentDetail;
    }
    F32 prevErr = 200.0f * shape->details[U32(sv)].averageError;
    if (prevErr < tolerance) {
        currentDetail = sv;
        currentIntraDetail = 0.0f;
        return sv;
    }
    for (S32 i = sv; i >= 0; --i) {
        const F32 err = 10.0f * shape->details[U32(i)].averageError;
        if (err < tolerance) {
            currentDetail = i;
            // Here err < tolerance <= prevErr, so the divisor is positive. With errors 1.0 and 0.2
            // and tolerance 0.5 this is 1 - 0.3 / 0.8 = 0.625.
            currentIntraDetail = std::clamp(1.0f - (tolerance - err) / (prevErr - err), 0.0f, 1.0f);
            return i;
        }
        prevErr = err;
    }
    // Nothing fits: level 1 where it exists, else the most detailed level.
    currentDetail = shape->details.size() > 1 ? 1 : 0;
    currentIntraDetail = 1.0f;
    return currentDetail;
}

// The length of the offset times the scale is used as the distance; the modelview matrix is not
// consulted.
S32 TSShapeInstance::selectCurrentDetail(const Point3F& offset, F32 scale) {
    const F32 d = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z) * scale;
    return selectCurrentDetail2(d);
}

S32 TSShapeInstance::selectCurrentDetail2(F32 dist) {
    if (useErrorScheme(shape))
        return selectCurrentDetail2Ex(dist);
    F32 size = dglProjectRadius(dist, shape->radius) * dglGetPixelScale() * smDetailAdjust;
    // Raises a size that is too small to just above the limit, so a distant shape keeps its
    // coarsest level instead of vanishing as in the plain size form.
    if (size <= shape->smallestVisibleSize)
        size = shape->smallestVisibleSize + 0.01f;
    return selectCurrentDetail(size);
}

S32 TSShapeInstance::selectCurrentDetail2Ex(F32 dist) {
    const F32 ppu = dglProjectRadius(dist, 1.0f) * dglGetPixelScale();
    return selectCurrentDetailEx(ppu > 0.0f ? smScreenError / ppu : 1e30f);
}

// In a subtree the solid objects come first and the translucent ones follow. With first object 0,
// 5 objects and first translucent 3, objects 3 and 4 are translucent; a first translucent of 5
// would mean none. The answer is for level 0.
bool TSShapeInstance::hasTranslucency() const {
    if (shape->details.empty() || shape->details[0].subtree < 0)
        return false;
    const U32 s = U32(shape->details[0].subtree);
    return shape->subtreeFirstTranslucentObject[s] != shape->subtreeFirstObject[s] + shape->subtreeNumObjects[s];
}

bool TSShapeInstance::hasSolid() const {
    if (shape->details.empty() || shape->details[0].subtree < 0)
        return false;
    const U32 s = U32(shape->details[0].subtree);
    return shape->subtreeFirstTranslucentObject[s] != shape->subtreeFirstObject[s];
}

// ---- drawing ----

void TSShapeInstance::drawableRange(S32 s, S32& first, S32& end) const {
    // Cuts the range at the border between solid and translucent objects. For objects 0 to 4 with
    // the border at 3, hiding translucent ones leaves 0 to 2, hiding solid ones leaves 3 and 4,
    // and hiding both leaves an empty range.
    first = smNoRenderNonTranslucent ? shape->subtreeFirstTranslucentObject[U32(s)] : shape->subtreeFirstObject[U32(s)];
    end = smNoRenderTranslucent ? shape->subtreeFirstTranslucentObject[U32(s)]
                                : shape->subtreeFirstObject[U32(s)] + shape->subtreeNumObjects[U32(s)];
}

template <class Fn> void TSShapeInstance::forEachMeshOfLevel(S32 dl, Fn fn, bool backwards) {
    if (dl < 0 || dl >= S32(shape->details.size()))
        return;
    const TSShape::Detail& det = shape->details[U32(dl)];
    if (det.subtree < 0)
        return;
    S32 first, end;
    drawableRange(det.subtree, first, end);
    // The backward index mirrors the range: for 3 to 5 the order is 5, 4, 3. Objects without a
    // mesh at this detail are passed over.
    for (S32 k = first; k < end; ++k)
        if (TSMesh* m = meshObjects[U32(backwards ? end - 1 - (k - first) : k)].getMesh(det.objectDetail))
            fn(m);
}

namespace {

// Puts t on the modelview stack in place of the node transform pushed before, when it differs.
void useNodeTransform(const MatrixF* t) {
    TSShapeInstance::RenderData& r = TSShapeInstance::smRenderData;
    // Transforms are compared by address, so neighbouring objects on one node share a single push.
    // At most one matrix is pushed at a time, and the caller pops the last one after its loop.
    if (t == r.currentTransform)
        return;
    if (r.currentTransform)
        TSGL(zuvedPopMatrix);
    if (t) {
        TSGL(zuvedPushMatrix);
        TSGL(dglMultMatrix, t);
    }
    r.currentTransform = t;
}

} // namespace

// Copies the instance's settings into the shared statics that the objects read while drawing. Must
// be paired with clearStatics, which finds the level to restore in detailLevel.
void TSShapeInstance::setStatics(S32 dl, F32 intraDL, const Point3F* objectScale) {
    RenderData& r = smRenderData;
    ObjectInstance::smTransforms = nodeTransforms.empty() ? nullptr : nodeTransforms.data();
    r.objectScale = objectScale;
    r.detailLevel = dl;
    r.intraDetail = intraDL;
    r.forcedAlphaOn = alphaAlways;
    r.forcedAlpha = alphaAlways ? alphaAlwaysValue : 1.0f;
    r.balloonOn = balloonOn;
    r.balloonScale = balloonOn ? balloonValue : 1.0f;
    r.vertexColorsOn = staticLightingState == 2 || staticLightingState == 3;
    r.useOverrideTexture = useOverrideTexture;
    r.overrideTexture = overrideTexture;
    r.fogTexture = fogTexture;
    // The buffers are shared by all shapes and only grow, and they must be large enough before
    // saveMergeVerts runs below.
    const U32 merge = U32(std::max(shape->mergeBufferSize, 0));
    if (TSMesh::smSaveVerts.size() < merge)
        TSMesh::smSaveVerts.resize(merge);
    if (TSMesh::smSaveTVerts.size() < merge)
        TSMesh::smSaveTVerts.resize(merge);
    forEachMeshOfLevel(dl, [](TSMesh* m) { m->saveMergeVerts(); });
}

void TSShapeInstance::clearStatics() {
    ObjectInstance::smTransforms = nullptr;
    smRenderData.overrideTexture = 0;
    // Last saved, first restored: meshes sharing their arrays get back what they had.
    auto restore = [](TSMesh* m) { m->restoreMergeVerts(); };
    // Walks the same range as setStatics did, so the switches that hide solid or translucent
    // objects must not change between the two calls.
    forEachMeshOfLevel(smRenderData.detailLevel, restore, true);
}

// The texture is filled and uploaded again only when colour or amount differ from the last call. A
// component of 0.5 becomes 127, since 127.5 is cut down.
void TSShapeInstance::setupFog(F32 fogAmount, const ColorF& color) {
    const F32 c[4] = {color.red, color.green, color.blue, fogAmount};
    if (std::memcmp(c, fogColor, sizeof c) != 0) {
        const U8 px[4] = {U8(S32(255.0f * c[0])), U8(S32(255.0f * c[1])), U8(S32(255.0f * c[2])),
                          U8(S32(255.0f * c[3]))};
        for (U32 i = 0; i < 64; ++i)
            std::memcpy(&fogBitmap[i * 4], px, 4);
        if (fogTexture) {
            TSGL(zuvedBindTexture, GLenum(GL_TEXTURE_2D), fogTexture);
            TSGL(zuvedTexImage2D, GLenum(GL_TEXTURE_2D), 0, GLint(GL_RGBA), 8, 8, 0, GLenum(GL_RGBA),
                 GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(fogBitmap.data()));
        }
    }
    std::memcpy(fogColor, c, sizeof c);
    smRenderData.fogColor.set(c[0], c[1], c[2], c[3]);
}

// Draws the chosen level and, near a switch, the next coarser one with it. With alphaIn 0.4 and
// alphaOut 0.2, position 0.5 draws the next level at (0.6 - 0.5) / 0.4 = 0.25 and this one in
// full; position 0.05 draws the next in full and this one at 0.05 / 0.2 = 0.25.
void TSShapeInstance::render(const Point3F* objectScale) {
    if (currentDetail < 0 || currentDetail >= S32(shape->details.size()))
        return;
    resetRenderState();
    const S32 dl = currentDetail;
    const F32 t = currentIntraDetail;
    const F32 in = shape->alphaIn[U32(dl)], out = shape->alphaOut[U32(dl)];
    const F32 a = alphaAlways ? alphaAlwaysValue : 1.0f;
    // A next level of size 0 or less does not take part in blending.
    const bool next = dl + 1 < S32(shape->details.size()) && shape->details[U32(dl + 1)].size > 0.0f;
    if (t > in + out) {
        render(dl, t, objectScale);
    } else if (t > out) {
        if (next && in > 0.0f) {
            setAlphaAlways(a * (in + out - t) / in);
            render(dl + 1, 0.0f, objectScale);
        }
        setAlphaAlways(a);
        render(dl, t, objectScale);
    } else {
        if (next)
            render(dl + 1, 0.0f, objectScale);
        setAlphaAlways(out > 0.0f ? a * t / out : a);
        render(dl, t, objectScale);
        // Puts the instance's normal alpha back after the faded draw.
        setAlphaAlways(a);
    }
}

void TSShapeInstance::render(S32 dl, F32 intraDL, const Point3F* objectScale) {
    if (dl < 0 || dl >= S32(shape->details.size()))
        return;
    const TSShape::Detail& det = shape->details[U32(dl)];
    const S32 s = det.subtree, od = det.objectDetail;
    setStatics(dl, intraDL, objectScale);
    // A level without a subtree is drawn as a billboard. It counts as translucent, so the switch
    // that hides translucent objects hides it too.
    if (s < 0) {
        if (!smNoRenderTranslucent && U32(dl) < shape->billboardDetails.size() && shape->billboardDetails[U32(dl)])
            shape->billboardDetails[U32(dl)]->render(this, alphaAlways ? alphaAlwaysValue : 1.0f, true);
        clearStatics();
        return;
    }
    // Points each animated material at its current image: first frame 8 and frame 2 give entry 10.
    // The list may be shared with other instances that show other frames, so this is repeated for
    // every draw.
    if (materialList)
        for (const IflMaterialInstance& ifl : iflMaterialInstances)
            if (ifl.frame >= 0)
                materialList->remap(U32(ifl.iflMaterial->materialSlot), U32(ifl.iflMaterial->firstFrame + ifl.frame));
    smRenderData.currentTransform = nullptr;
    S32 first, end;
    drawableRange(s, first, end);
    if (first < end)
        loadRenderState(dl, intraDL);
    for (S32 o = first; o < end; ++o)
        meshObjects[U32(o)].render(*this, od, materialList, false);
    // The last object's transform is still on the stack; it must come off before anything else is
    // drawn.
    if (smRenderData.currentTransform) {
        TSGL(zuvedPopMatrix);
        smRenderData.currentTransform = nullptr;
    }
    if (smLighting.resetExposure)
        smLighting.resetExposure();
    const U32 sub = U32(s);
    // A shape may have no decal tables, or shorter ones; the subtree then counts as having no
    // decals.
    const S32 firstDecal = sub < shape->subtreeFirstDecal.size() ? shape->subtreeFirstDecal[sub] : 0;
    const S32 numDecals = sub < shape->subtreeNumDecals.size() ? shape->subtreeNumDecals[sub] : 0;
    // Decals come after the meshes they lie on and are skipped along with translucent objects.
    if (numDecals > 0 && smRenderData.decalsOn && !smNoRenderTranslucent) {
        TSDecalMesh::initDecalMaterials();
        smRenderData.currentTransform = nullptr;
        for (S32 d = std::max(firstDecal, 0); d < firstDecal + numDecals && d < S32(decalObjects.size()); ++d)
            decalObjects[U32(d)].render(*this, od, materialList, false);
        if (smRenderData.currentTransform) {
            TSGL(zuvedPopMatrix);
            smRenderData.currentTransform = nullptr;
        }
        TSDecalMesh::resetDecalMaterials();
    }
    if (smLighting.resetExposure)
        smLighting.resetExposure();
    clearStatics();
}

TSDecalMesh* TSShapeInstance::DecalObjectInstance::getDecalMesh(S32 od) const {
    if (!decalMeshes || !decal || od < 0 || od >= decal->meshCount)
        return nullptr;
    TSMesh* mesh = decalMeshes[od];
    // The slot is a plain mesh pointer, so the type is checked before the cast; other mesh types
    // give null.
    return mesh && mesh->getMeshType() == TSMesh::DecalMeshType ? static_cast<TSDecalMesh*>(mesh) : nullptr;
}

// As a mesh object draws: the node transform pushed when it changes, the balloon scale, then the
// decal mesh's own draw.
void TSShapeInstance::DecalObjectInstance::render(const TSShapeInstance&, S32 od, TSMaterialList* ml,
                                                  bool buildListsOnly) {
    TSDecalMesh* mesh = getDecalMesh(od);
    // A decal needs a visible target, and a negative frame means it is not shown at present.
    if (!targetObject || targetObject->visibility <= 0.01f || !mesh || frame < 0)
        return;
    RenderData& r = smRenderData;
    if (!buildListsOnly)
        useNodeTransform(getTransform());
    if (r.balloonOn) {
        TSGL(zuvedPushMatrix);
        TSGL(zuvedScalef, r.balloonScale, r.balloonScale, r.balloonScale);
    }
    // The target's frame is passed along because the decal lies on the target's geometry.
    mesh->renderDecal(targetObject->frame, frame, ml);
    if (r.balloonOn)
        TSGL(zuvedPopMatrix);
}

void TSShapeInstance::MeshObjectInstance::render(const TSShapeInstance& inst, S32 od, TSMaterialList* ml,
                                                 bool buildListsOnly) {
    if (visibility <= 0.01f || od < 0 || od >= S32(meshInstances.size()) || !meshInstances[U32(od)].mesh)
        return;
    RenderData& r = smRenderData;
    if (!buildListsOnly)
        useNodeTransform(getTransform());
    TSMeshInstance& mi = meshInstances[U32(od)];
    // Display lists are recorded for one combination of material list, frame, material frame and
    // vertex colour setting. A change in any of them drops the lists and works out the flags below
    // afresh.
    if (mi.materialList != ml || mi.frame != frame || mi.matFrame != matFrame ||
        mi.listsColorArray != r.vertexColorsOn) {
        mi.displayLists.reset(ml ? ml->getMaterialCount() : 0);
        mi.materialList = ml;
        mi.frame = frame;
        mi.matFrame = matFrame;
        mi.listsColorArray = r.vertexColorsOn;
        // Lists on the shared mesh can serve when the instance uses the shape's own materials in
        // frame 0; otherwise the instance needs lists of its own.
        mi.useMeshLists = inst.materialListIsShapes && frame == 0 && matFrame == 0;
        mi.perMaterialState = false;
        S32 firstUsed = -1;
        U32 firstFlags = 0;
        const U32 count = ml ? ml->getMaterialCount() : 0;
        // Finds out whether the used materials agree in their flags. If materials 0 and 2 are used
        // with equal flags, singleMaterial becomes 0 and one setup is enough; with different flags
        // each material sets its own state. A mesh using none gets -1.
        for (U32 m = 0; m < count; ++m) {
            if (!mi.mesh->hasMaterial(S32(m)))
                continue;
            if (firstUsed < 0) {
                firstUsed = S32(m);
                firstFlags = ml->getFlags(m);
            } else if (ml->getFlags(m) != firstFlags) {
                mi.perMaterialState = true;
                break;
            }
        }
        if (!mi.perMaterialState)
            mi.singleMaterial = firstUsed;
    }
    if (visibility > 0.99f) {
        if (r.balloonOn) {
            TSGL(zuvedPushMatrix);
            TSGL(zuvedScalef, r.balloonScale, r.balloonScale, r.balloonScale);
        }
        mi.mesh->render(mi, frame, matFrame, buildListsOnly);
        if (r.balloonOn)
            TSGL(zuvedPopMatrix);
    } else {
        // The fade is static state of TSMesh, so it has to be cleared right after this mesh or the
        // following ones would fade too.
        TSMesh::setFade(visibility);
        mi.mesh->render(mi, frame, matFrame, buildListsOnly);
        TSMesh::clearFade();
    }
}
