// The placed brush map: life cycle, replication, drawing, convexes and ray casts.
#include "interior/interiorMap.h"

#include "collision/abstractPolyList.h"
#include "collision/convexBrush.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "math/mRandom.h"
#include "net/netConnection.h"
#include "platform/disc/platformFile.h"
#include "platform/platformString.h"
#include "scene/objectTypes.h"
#include "scene/sceneState.h"
#include "sim/consoleTypes.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

IMPLEMENT_NET_CLASS_RECORD(InteriorMap, 1, AbstractClassRep::NetTypeObject, 0);

namespace {

// Random colours repeat from frame to frame: each drawing starts the map's own generator again,
// so the scripts' generator is left alone.
constexpr S32 ColourSeed = 1978;

void randomColour(MRandomLCG& random) {
    const F32 r = random.randF();
    const F32 g = random.randF();
    const F32 b = random.randF();
    zuvedColor4f(r, g, b, 1);
}

} // namespace

void InteriorMap::registerClasses() {
    // Repeated calls do nothing, so the class record is registered once.
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&InteriorMap::dynClassRep);
}

InteriorMap::InteriorMap() {
    mTypeMask = StaticObjectType | InteriorMapObjectType | StaticRenderedObjectType;
    mNetFlags |= Ghostable;
    mObjBox = Box3F(Point3F(0, 0, 0), Point3F(0, 0, 0));
    // The head of the list that owns every brush convex made by buildConvex; the object box stays
    // empty until onAdd measures the brushes.
    mConvexList = new Convex;
}

InteriorMap::~InteriorMap() {
    delete[] mTextures;
    mTextures = nullptr;
    delete mWhiteTexture;
    mWhiteTexture = nullptr;
    delete mConvexList;
    mConvexList = nullptr;
    mInteriorRes.unlock();
}

void InteriorMap::initPersistFields() {
    Parent::initPersistFields();
    addField("File", TypeFilename, FIELD_OFFSET(mFileName, InteriorMap));
}

// ---- life cycle ----

bool InteriorMap::setPath(const char* file) {
    // A null name becomes the empty string, so onAdd can test the first character without a null
    // check.
    mFileName = StringTable->insert(file ? file : "");
    const char* slash = dStrrchr(mFileName, '/');
    if (!slash)
        slash = dStrrchr(mFileName, '\\');
    // The slash is kept: "maps/town/a.map" gives "maps/town/", and loadTextures can put a texture
    // name straight after it.
    if (slash)
        mFilePath = StringTable->insert(std::string(mFileName, size_t(slash - mFileName + 1)).c_str(), true);
    else
        mFilePath = Platform::getWorkingDirectory();
    // Set once: a later call with a file in another directory changes mFilePath but leaves the
    // texture directory as it was.
    if (!mTexPath)
        mTexPath = mFilePath;
    return true;
}

// The steps depend on each other: the path names the resource, the resource supplies brushes and
// texture names, the loaded textures supply the sizes for the texture generators, and the bounds
// must be known before the object enters the scene. A file that cannot be loaded stops it before
// any of the later steps.
bool InteriorMap::onAdd() {
    if (!Parent::onAdd())
        return false;
    setPath(mFileName);

    Resource<InteriorMapResource> loaded;
    if (ResourceManager && mFileName[0])
        loaded = ResourceManager->load(mFileName);
    mInteriorRes.unlock();
    mInteriorRes = loaded;
    // Any file the resource manager reads may be named: only a brush map will do.
    if (!mInteriorRes || !dynamic_cast<InteriorMapResource*>(mInteriorRes.getEntry()->getInstance())) {
        mInteriorRes.unlock();
        Con::errorf("Unable to load interior: %s", mFileName);
        NetConnection::setLastError("Unable to load interior: %s", mFileName);
        return false;
    }

    // The brushes belong to the shared resource: they are scaled once, by whichever object loads
    // the map first.
    InteriorMapResource* map = mInteriorRes.getObject();
    if (map->mBrushScale != 1.0f && !map->mBrushesScaled) {
        for (ConvexBrush* brush : map->mBrushes)
            brush->setScale(map->mBrushScale);
        map->mBrushesScaled = true;
    }

    loadTextures();
    // The generators belong to the shared resource and are changed in place, so the mark lives
    // there too: a second object placing the same map must not divide them again. This has to
    // follow loadTextures, which supplies the sizes.
    map->mTexGensCalced = calcTexgenDiv();

    // The box starts inside out, so the first corner replaces both ends.
    mObjBox.min.set(1e10f, 1e10f, 1e10f);
    mObjBox.max.set(-1e10f, -1e10f, -1e10f);
    for (const ConvexBrush* brush : map->mBrushes) {
        if (brush->status != ConvexBrush::Processed)
            continue;
        Point3F lo, hi;
        // A turned brush can swap its corners: half a turn about z takes (1,1,0) to (-1,-1,0).
        // Each transformed corner is therefore offered to both the minimum and the maximum.
        brush->transform.mulP(brush->bounds.min, &lo);
        brush->transform.mulP(brush->bounds.max, &hi);
        lo.convolveInverse(brush->scale);
        hi.convolveInverse(brush->scale);
        mObjBox.min.setMin(lo);
        mObjBox.max.setMax(lo);
        mObjBox.min.setMin(hi);
        mObjBox.max.setMax(hi);
    }

    // The object may be added again after a removal, so the handle of the earlier time is released
    // first.
    delete mWhiteTexture;
    mWhiteTexture = new TextureHandle("common/lighting/whiteAlpha255", HeldTexture, false);

    // The world box is worked out from mObjBox, so this waits until the brushes have been
    // measured.
    resetWorldBox();
    setRenderTransform(mObjToWorld);
    addToScene();
    return true;
}

void InteriorMap::onRemove() {
    // The brush convexes hold plain pointers to this object, so they are dropped before it leaves
    // the scene.
    mConvexList->nukeList();
    removeFromScene();
    Parent::onRemove();
}

void InteriorMap::inspectPostApply() {
    Parent::inspectPostApply();
    // The placement block also carries the scale and the file name, so this one bit resends all of
    // them.
    setMaskBits(PlacementMask);
}

bool InteriorMap::loadTextures() {
    // The handles outlive onRemove, so adding the object again reuses them. A map without textures
    // still gets a non-null array of length zero and counts as loaded.
    if (mTextures)
        return true;
    const InteriorMapResource* map = mInteriorRes.getObject();
    mTextureCount = map->mTextures.size();
    mTextures = new TextureHandle[mTextureCount];
    std::vector<char> path(8192);
    for (U32 i = 0; i < mTextureCount; i++) {
        std::snprintf(path.data(), path.size(), "%s%s", mTexPath, map->mTextures[i]);
        mTextures[i] = TextureHandle(path.data(), HeldTexture, false);
    }
    return true;
}

// Turns the generators from texels into texture repeats, in place on the shared resource. With a
// texture 128 wide, an axis of (1,0,0) with shift 64 becomes (0.0078125,0,0) with shift 0.5. The
// mark tested first keeps this from happening twice.
bool InteriorMap::calcTexgenDiv() {
    InteriorMapResource* map = mInteriorRes.getObject();
    if (map->mTexGensCalced)
        return true;
    if (map->mBrushFormat != InteriorMapResource::Valve220 && map->mBrushFormat != InteriorMapResource::Quake)
        return false;
    for (U32 i = 0; i < mTextureCount; i++) {
        F32 width = F32(mTextures[i].getWidth());
        F32 height = F32(mTextures[i].getHeight());
        // A texture without a size counts as 16 by 16, which also avoids a division by zero.
        if (width == 0) {
            width = 16;
            height = 16;
        }
        for (ConvexBrush* brush : map->mBrushes)
            for (U32 f = 0; f < brush->faces.polyList.size() && f < brush->texInfos.size(); f++) {
                // A face has one material, so over the whole outer loop it is divided at most
                // once. Faces whose material is not a loaded texture's index keep their
                // generators.
                if (brush->faces.polyList[f].material != i)
                    continue;
                ConvexBrush::TexInfo& tex = brush->texInfos[f];
                tex.texDiv[0] = width;
                tex.texDiv[1] = height;
                tex.texGens[0].x /= width;
                tex.texGens[0].y /= width;
                tex.texGens[0].z /= width;
                tex.texGens[0].d /= width;
                tex.texGens[1].x /= height;
                tex.texGens[1].y /= height;
                tex.texGens[1].z /= height;
                tex.texGens[1].d /= height;
            }
    }
    // Vertices are in object units, which are map units divided by the geometry scale, so the axes
    // are multiplied to make up for it. At scale 32 the 0.0078125 from above becomes 0.25: one
    // object unit covers 32 texels of 128. The shift d is not multiplied by a position and stays.
    for (ConvexBrush* brush : map->mBrushes)
        for (ConvexBrush::TexInfo& tex : brush->texInfos)
            for (PlaneF& gen : tex.texGens) {
                gen.x *= map->mBrushScale;
                gen.y *= map->mBrushScale;
                gen.z *= map->mBrushScale;
            }
    return true;
}

// ---- replication ----

U32 InteriorMap::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    // The parent's part goes first because unpackUpdate reads it first. The fields below must keep
    // the same order and types on both sides, as nothing in the stream names them.
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    if (stream->writeFlag(mask & PlacementMask)) {
        stream->writeAffineTransform(mObjToWorld);
        stream->write(mObjScale.x);
        stream->write(mObjScale.y);
        stream->write(mObjScale.z);
        stream->writeString(mFileName ? mFileName : "");
    }
    if (stream->writeFlag(mask & RenderModeMask))
        stream->write(mRenderMode);
    return retMask;
}

void InteriorMap::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    if (stream->readFlag()) {
        MatrixF mat;
        stream->readAffineTransform(&mat);
        setTransform(mat);
        Point3F scale;
        stream->read(&scale.x);
        stream->read(&scale.y);
        stream->read(&scale.z);
        setScale(scale);
        // The world box depends on both the transform and the scale, so it is rebuilt after the
        // two are set.
        resetWorldBox();
        setRenderTransform(mObjToWorld);
        // The name is only stored here; loading the map is left to onAdd.
        mFileName = stream->readSTString(true);
    }
    if (stream->readFlag())
        stream->read(&mRenderMode);
}

// ---- drawing ----

bool InteriorMap::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    return prepOwnRenderImage(state, stateKey, false, SceneRenderImage::SortNormal);
}

void InteriorMap::renderObject(SceneState* state, SceneRenderImage*) {
    // Modes 5 and 6 choose random colours in render(), and 7 and 8 draw nothing, so these four
    // leave the material alone.
    if (mRenderMode < 5 || mRenderMode > 8) {
        const F32 white[4] = {1, 1, 1, 1};
        zuvedMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
    }
    zuvedMatrixMode(GL_PROJECTION);
    // The projection and the viewport are saved around setupBaseProjection and put back at the
    // end, so the next object drawn finds them unchanged.
    zuvedPushMatrix();
    RectI viewport;
    dglGetViewport(&viewport);
    state->setupBaseProjection();
    zuvedPushMatrix();
    // The scale is multiplied in after the transform, so it reaches the vertices first: they are
    // scaled in object space and then placed. The inner push and pop pair up only while render()
    // leaves the matrix mode as it found it.
    dglMultMatrix(&mObjToWorld);
    zuvedScalef(mObjScale.x, mObjScale.y, mObjScale.z);
    if (mRenderMode != 4 && mRenderMode != 7 && mRenderMode != 8)
        render();
    zuvedPopMatrix();
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    dglSetViewport(viewport);
}

bool InteriorMap::isDrawnBrush(const ConvexBrush* brush) const {
    // buildConvex asks this as well, so a portal or trigger brush is neither drawn nor given a
    // convex.
    return brush->type != InteriorMapResource::Portal && brush->type != InteriorMapResource::Trigger &&
           brush->status != ConvexBrush::Deleted;
}

bool InteriorMap::render() {
    MRandomLCG random(ColourSeed);
    const U32 mode = mRenderMode;
    const U32 white = mWhiteTexture ? mWhiteTexture->getGLName() : 0;
    // Modes 0, 2 and 10 bind each face's own texture; mode 9 keeps white on the first unit and
    // shows the light maps alone. The other modes that reach this point set up no textures.
    const bool textured = mode == 0 || mode == 2 || mode == 10;
    const bool lightMapped = mode == 9 || mode == 10;
    if (mode == 0 || mode == 2) {
        zuvedActiveTextureARB(GL_TEXTURE0_ARB);
        zuvedEnable(GL_TEXTURE_2D);
        zuvedBindTexture(GL_TEXTURE_2D, white);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    } else if (lightMapped) {
        zuvedActiveTextureARB(GL_TEXTURE0_ARB);
        zuvedEnable(GL_TEXTURE_2D);
        zuvedBindTexture(GL_TEXTURE_2D, white);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        zuvedActiveTextureARB(GLenum(GL_TEXTURE0_ARB + 1));
        zuvedEnable(GL_TEXTURE_2D);
        zuvedBindTexture(GL_TEXTURE_2D, white);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode == 9 ? GL_REPLACE : GL_MODULATE);
        // Unit 0 is made active again because the binds in the face loop below are meant for it.
        zuvedActiveTextureARB(GL_TEXTURE0_ARB);
    }

    const InteriorMapResource* map = mInteriorRes.getObject();
    // Faces with material -2 are skipped before the comparison, so this start value matches none
    // of the others and the first textured face always binds.
    S32 bound = -2;
    for (U32 b = 0; map && b < map->mBrushes.size(); b++) {
        ConvexBrush* brush = map->mBrushes[b];
        if (!isDrawnBrush(brush))
            continue;
        if (mode == 5)
            randomColour(random);
        zuvedPushMatrix();
        dglMultMatrix(&brush->transform);
        for (U32 f = 0; f < brush->faces.polyList.size(); f++) {
            const S32 texture = S32(brush->faces.polyList[f].material);
            if (texture == -2)
                continue;
            if (textured && texture != bound) {
                // Materials outside the table and textures without a width are drawn white.
                // Recording -1 then makes the next face with a real texture bind again.
                if (texture >= 0 && U32(texture) < mTextureCount && mTextures[texture].getWidth() != 0) {
                    zuvedBindTexture(GL_TEXTURE_2D, mTextures[texture].getGLName());
                    bound = texture;
                } else {
                    zuvedBindTexture(GL_TEXTURE_2D, white);
                    bound = -1;
                }
            }
            if (mode == 6)
                randomColour(random);
            brush->renderFace(f, lightMapped);
        }
        zuvedPopMatrix();
    }

    // Unit 1 is reset first so that unit 0 is the active one on return. Both are switched off, as
    // later drawing would otherwise inherit them.
    if (mode == 0 || mode == 2 || lightMapped) {
        zuvedActiveTextureARB(GLenum(GL_TEXTURE0_ARB + 1));
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        zuvedDisable(GL_TEXTURE_2D);
        zuvedActiveTextureARB(GL_TEXTURE0_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        zuvedDisable(GL_TEXTURE_2D);
    }
    return true;
}

// ---- collision ----

void InteriorMap::buildConvex(const Box3F& box, Convex* convex) {
    if (!mInteriorRes.getObject())
        return;
    // The brushes are compared in unscaled object space, so the world box is taken through the
    // inverse transform and then divided by the object's scale. With no rotation or offset, a box
    // from 10 to 20 at scale 2 is tested as 5 to 10.
    Box3F osBox = box;
    mWorldToObj.mul(osBox);
    osBox.min.convolveInverse(mObjScale);
    osBox.max.convolveInverse(mObjScale);
    // Convexes that no working list uses any more are freed before new ones are added.
    mConvexList->collectGarbage();

    const InteriorMapResource* map = mInteriorRes.getObject();
    CollisionWorkingList& wl = convex->getWorkingList();
    for (U32 i = 0; i < map->mBrushes.size(); i++) {
        const ConvexBrush* brush = map->mBrushes[i];
        if (!isDrawnBrush(brush) || !brush->bounds.isOverlapped(osBox))
            continue;
        bool present = false;
        // The working list is a ring that ends at its own head. A brush already in it from an
        // earlier call is not added again, or its polygons would be collected twice. Type and
        // owner are tested before the cast, since the list may hold convexes of other objects.
        for (CollisionWorkingList* itr = wl.wLink.next; itr != &wl && !present; itr = itr->wLink.next) {
            if (itr->convex->getType() != BrushInteriorConvexType || itr->convex->getObject() != this)
                continue;
            present = static_cast<InteriorMapConvex*>(itr->convex)->brushIndex == i;
        }
        if (present)
            continue;
        auto* cp = new InteriorMapConvex;
        // Registering hands the convex to mConvexList, which frees it through collectGarbage or
        // nukeList.
        mConvexList->registerObject(cp);
        convex->addToWorkingList(cp);
        cp->object = this;
        cp->interiorMap = this;
        cp->brushIndex = i;
        cp->box = brush->bounds;
    }
}

bool InteriorMap::castRay(const Point3F& start, const Point3F& end, RayInfo* info) {
    if (!mInteriorRes.getObject())
        return false;
    const InteriorMapResource* map = mInteriorRes.getObject();
    // Starting at 1 means a hit counts only when it lies before the end of the ray. The nearest
    // brush wins: hits at 0.6 and 0.25 leave 0.25, which on a ray from x 0 to x 8 gives the point
    // x 2. On equal distances the earlier brush stays.
    F32 bestT = 1.0f;
    Point3F bestNormal(0, 0, 1);
    for (ConvexBrush* brush : map->mBrushes) {
        if (brush->status == ConvexBrush::Deleted)
            continue;
        RayInfo local;
        if (brush->castRay(start, end, &local) && local.t < bestT) {
            bestT = local.t;
            bestNormal = local.normal;
        }
    }
    if (bestT >= 0.0f && bestT < 1.0f) {
        info->t = bestT;
        info->normal = bestNormal;
        info->point = start + (end - start) * bestT;
        info->face = -1;
        info->object = this;
        return true;
    }
    return false;
}

// ---- editing queries ----

void InteriorMap::removeBrush(S32 index) {
    if (!mInteriorRes.getObject())
        return;
    InteriorMapResource* map = mInteriorRes.getObject();
    if (index < 0 || U32(index) >= map->mBrushes.size())
        return;
    // The brush is deleted from the shared resource, so every object placing this map loses it. An
    // index from getBrushIndex should be asked for again after a removal.
    delete map->mBrushes[U32(index)];
    map->mBrushes.erase(U32(index));
}

S32 InteriorMap::getBrushIndex(U32 id) const {
    if (!mInteriorRes.getObject())
        return -1;
    const InteriorMapResource* map = mInteriorRes.getObject();
    // Ids are given out when the map is read and stay with their brush, while indexes change when
    // brushes are removed.
    for (U32 i = 0; i < map->mBrushes.size(); i++)
        if (U32(map->mBrushes[i]->id) == id)
            return S32(i);
    return -1;
}

S32 InteriorMap::getTextureCount() const {
    return mInteriorRes.getObject() ? S32(mInteriorRes.getObject()->mTextures.size()) : 0;
}

const char* InteriorMap::getTextureName(S32 index) const {
    if (!mInteriorRes.getObject() || index < 0 || index >= getTextureCount())
        return "";
    return mInteriorRes.getObject()->mTextures[U32(index)];
}

Point2I InteriorMap::getTextureSize(S32 index) const {
    // Sizes come from this object's loaded handles, while names and their count come from the
    // resource. Names can thus be had before the textures are loaded; sizes are then (0,0).
    if (!mTextures || index < 0 || U32(index) >= mTextureCount || !mTextures[index])
        return Point2I(0, 0);
    return Point2I(S32(mTextures[index].getWidth()), S32(mTextures[index].getHeight()));
}

// ---- the brush convex ----

Box3F InteriorMapConvex::getBoundingBox() const {
    return getBoundingBox(getTransform(), getScale());
}

Box3F InteriorMapConvex::getBoundingBox(const MatrixF& mat, const Point3F& scale) const {
    // The box is scaled on its own axes first, then turned and enclosed again in an upright box: a
    // 1 by 2 box turned a quarter about z comes out 2 by 1.
    Box3F b(box.min.x * scale.x, box.min.y * scale.y, box.min.z * scale.z, box.max.x * scale.x, box.max.y * scale.y,
            box.max.z * scale.z);
    mat.mul(b);
    return b;
}

Point3F InteriorMapConvex::support(const Point3F&) const {
    return Point3F(0, 0, 0);
}

void InteriorMapConvex::getFeatures(const MatrixF&, const Point3F&, ConvexFeature*) {}

void InteriorMapConvex::getPolyList(AbstractPolyList* list) {
    list->setTransform(&getTransform(), getScale());
    list->setObject(object);
    if (!interiorMap || !interiorMap->getResource().getObject())
        return;
    const InteriorMapResource* map = interiorMap->getResource().getObject();
    // Brushes can be removed after the convex was made, so an index past the end adds nothing.
    if (brushIndex < map->mBrushes.size())
        map->mBrushes[brushIndex]->getPolyList(list);
}

void InteriorMapConvex::addEdge(U32 a, U32 b, U32 base, ConvexFeature* feature) {
    // The smaller vertex goes first so that both directions of an edge compare equal: (3,1) and
    // (1,3) over base 10 both become 11 and 13.
    const U32 lo = base + std::min(a, b);
    const U32 hi = base + std::max(a, b);
    for (U32 k = base; k < feature->edgeList.size(); k++) {
        const ConvexFeature::Edge& e = feature->edgeList[k];
        if (e.vertex[0] == S32(lo) && e.vertex[1] == S32(hi))
            return;
    }
    feature->edgeList.increment();
    feature->edgeList.last().vertex[0] = S32(lo);
    feature->edgeList.last().vertex[1] = S32(hi);
}
