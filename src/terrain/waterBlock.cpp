/*
 * Puts a rectangular body of liquid into the scene and keeps its simulated surface, mFluid, in
 * step with the block's position, scale and settings. Changes to placement go through
 * UpdateFluidRegion, which works out the surface height and shifts x and y by half the terrain's
 * width into the fluid's frame. The terrain is looked up when the block enters a scene and again
 * before drawing until it is found; on a client that also fills the two depth textures. The server
 * writes its whole state in packUpdate, and unpackUpdate must read it back in the same order.
 * Drawing reports a submerged camera through class-wide state, and the submerge textures are
 * shared between blocks in the same way.
 */
#include "terrain/waterBlock.h"

#include "audio/audioDataBlock.h"
#include "collision/collision.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "core/stringTable.h"
#include "game/mission/ambientAudioManager.h"
#include "game/view/gameTSCtrl.h"
#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/zuvEd.h"
#include "math/mMathFn.h"
#include "scene/container.h"
#include "scene/lkUtil.h"
#include "scene/objectTypes.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"
#include "terrain/terrData.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_NET_CLASS_RECORD(WaterBlock, 1, AbstractClassRep::NetTypeObject, 0);

// renderObject raises this and never lowers it, so it stays true over later frames until something
// else clears it.
bool WaterBlock::mCameraSubmerged = false;
U32 WaterBlock::mSubmergedType = 0;
TextureHandle WaterBlock::mSubmergeTexture[2];
// Blocks that have claimed the submerge textures, the latest claim last. The pointers are plain,
// so onRemove has to take a block out before it goes away.
std::vector<WaterBlock*> WaterBlock::sSubmergeSetters;

namespace {

// gLiquidTypeTable is built with NumLiquidTypes as its count, so a liquid type added to the enum
// needs a row here too.
const EnumTable::Enums kLiquidTypeEnums[] = {
    {WaterBlock::eWater, "Water"},
    {WaterBlock::eOceanWater, "OceanWater"},
    {WaterBlock::eRiverWater, "RiverWater"},
    {WaterBlock::eStagnantWater, "StagnantWater"},
    {WaterBlock::eLava, "Lava"},
    {WaterBlock::eHotLava, "HotLava"},
    {WaterBlock::eCrustyLava, "CrustyLava"},
    {WaterBlock::eQuicksand, "Quicksand"},
};

// The scene state being drawn, for the fluid's fog.
SceneState* pSceneState = nullptr;

// The fluid calls this back for its haze. pSceneState is set only while mFluid.Render runs, and
// outside that time the answer is 0.
F32 FogFunction(F32 distance, F32 heightDifference) {
    return pSceneState ? pSceneState->getHazeAndFog(distance, heightDifference) : 0;
}

// Texels per side of a depth map, whatever the size of the block: one 2048 units wide gets a texel
// every 4 units.
constexpr U32 DepthMapSize = 512;
// Audio environments travel as datablock ids less 3 in 10 bits.
constexpr U32 DataBlockIdBits = 10;
// With 10 bits the ids that can travel run from 3 to 1026, sent as 0 to 1023.
constexpr U32 FirstDataBlockId = 3;

const char* nameOrEmpty(StringTableEntry name) {
    return name ? name : "";
}

// The sound environment of the first water the listener is under, for the ambient sound.
AudioEnvironment* waterEnvironmentAt(const Point3F& listener) {
    if (!gClientSceneGraph)
        return nullptr;
    SimpleQueryList waters;
    gClientSceneGraph->getWaterObjectList(waters);
    // The first water that holds the point decides, even if it has no environment of its own; the
    // waters after it are not asked.
    for (SceneObject* object : waters.list)
        if (auto* water = dynamic_cast<WaterBlock*>(object); water && water->isPointSubmerged(listener, true))
            return water->getAudioEnvironment();
    return nullptr;
}

} // namespace

EnumTable gLiquidTypeTable(WaterBlock::NumLiquidTypes, kLiquidTypeEnums);

WaterBlock::WaterBlock() {
    mNetFlags |= Ghostable | ScopeAlways;
    mTypeMask = WaterObjectType;
    // The box is a unit cube, so the object's scale is its size in world units and the surface
    // lies at z = 1 in object space. castRay and prepRenderImage both build on that.
    mObjBox.min.set(0, 0, 0);
    mObjBox.max.set(1, 1, 1);
    mFluid.SetFogFn(FogFunction);
}

WaterBlock::~WaterBlock() = default;

void WaterBlock::registerClass() {
    AbstractClassRep::registerClassRep(&WaterBlock::dynClassRep);
    // The ambient sound reaches the water through this function pointer, so it needs no knowledge
    // of the class.
    AmbientAudioManager::smWaterEnvironment = waterEnvironmentAt;
}

void WaterBlock::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Debugging");
    addField("UseDepthMask", TypeBool, FIELD_OFFSET(mUseDepthMask, WaterBlock));
    endGroup("Debugging");
    addGroup("Media");
    addField("surfaceTexture", TypeFilename, FIELD_OFFSET(mSurfaceName, WaterBlock));
    addField("ShoreTexture", TypeFilename, FIELD_OFFSET(mShoreName, WaterBlock));
    addField("envMapOverTexture", TypeFilename, FIELD_OFFSET(mEnvMapOverName, WaterBlock));
    addField("envMapUnderTexture", TypeFilename, FIELD_OFFSET(mEnvMapUnderName, WaterBlock));
    // The 2 makes this an array field: both submerge texture names are set through it by index.
    addField("submergeTexture", TypeFilename, FIELD_OFFSET(mSubmergeName, WaterBlock), 2, nullptr);
    addField("specularMaskTex", TypeFilename, FIELD_OFFSET(mSpecMaskName, WaterBlock));
    endGroup("Media");
    addGroup("Fluid");
    addField("liquidType", TypeEnum, FIELD_OFFSET(mLiquidType, WaterBlock), 1, &gLiquidTypeTable);
    addField("density", TypeF32, FIELD_OFFSET(mDensity, WaterBlock));
    addField("viscosity", TypeF32, FIELD_OFFSET(mViscosity, WaterBlock));
    endGroup("Fluid");
    addGroup("Surface");
    addField("waveMagnitude", TypeF32, FIELD_OFFSET(mWaveMagnitude, WaterBlock));
    addField("surfaceOpacity", TypeF32, FIELD_OFFSET(mSurfaceOpacity, WaterBlock));
    addField("envMapIntensity", TypeF32, FIELD_OFFSET(mEnvMapIntensity, WaterBlock));
    addField("TessSurface", TypeF32, FIELD_OFFSET(mTessSurface, WaterBlock));
    addField("TessShore", TypeF32, FIELD_OFFSET(mTessShore, WaterBlock));
    addField("SurfaceParallax", TypeF32, FIELD_OFFSET(mSurfaceParallax, WaterBlock));
    endGroup("Surface");
    addGroup("Movement");
    addField("FlowAngle", TypeF32, FIELD_OFFSET(mFlowAngle, WaterBlock));
    addField("FlowRate", TypeF32, FIELD_OFFSET(mFlowRate, WaterBlock));
    addField("DistortGridScale", TypeF32, FIELD_OFFSET(mDistortGridScale, WaterBlock));
    addField("DistortMag", TypeF32, FIELD_OFFSET(mDistortMag, WaterBlock));
    addField("DistortTime", TypeF32, FIELD_OFFSET(mDistortTime, WaterBlock));
    endGroup("Movement");
    addGroup("Depth Fx");
    addField("ShoreDepth", TypeF32, FIELD_OFFSET(mShoreDepth, WaterBlock));
    addField("DepthGradient", TypeF32, FIELD_OFFSET(mDepthGradient, WaterBlock));
    addField("MinAlpha", TypeF32, FIELD_OFFSET(mMinAlpha, WaterBlock));
    addField("MaxAlpha", TypeF32, FIELD_OFFSET(mMaxAlpha, WaterBlock));
    endGroup("Depth Fx");
    addGroup("Misc");
    addField("tile", TypeBool, FIELD_OFFSET(mTile, WaterBlock));
    addField("audioEnvironment", TypeAudioEnvironmentPtr, FIELD_OFFSET(mAudioEnvironment, WaterBlock));
    addField("removeWetEdges", TypeBool, FIELD_OFFSET(mRemoveWetEdges, WaterBlock));
    addField("specularColor", TypeColorF, FIELD_OFFSET(mSpecularColor, WaterBlock));
    addField("specularPower", TypeF32, FIELD_OFFSET(mSpecularPower, WaterBlock));
    endGroup("Misc");
}

// ---- placing ----

void WaterBlock::UpdateFluidRegion() {
    // A deleted terrain's heights are gone with it.
    if (!mTerrain && mFluid.m_pHeights)
        mFluid.m_pHeights = nullptr;
    const Point3F position = getPosition();
    const Point3F& scale = getScale();
    // The scale's z is the depth of the block, so a block at z 50 with scale z 10 has its surface
    // at 60.
    mSurfaceHeight = position.z + scale.z;
    // The fluid's frame is the world's shifted by half the terrain's width. With squares of 8
    // units that half is 1024, and world x -1024 becomes 0.
    F32 x0 = position.x + F32(mTerrainHalfWidth), y0 = position.y + F32(mTerrainHalfWidth);
    F32 width = scale.x, height = scale.y;
    F32 opacity = mSurfaceOpacity, env = mEnvMapIntensity;
    mFluid.SetInfo(x0, y0, width, height, mSurfaceHeight, mWaveMagnitude, opacity, env, mRemoveWetEdges ? 1 : 0,
                   mUseDepthMask, mTessSurface, mTessShore, mSurfaceParallax, mFlowAngle, mFlowRate, mDistortGridScale,
                   mDistortMag, mDistortTime, mSpecularColor, mSpecularPower, mTile, 2 * mTerrainHalfWidth,
                   mTerrainSquareSize);
    // A pure translation onto the grid: any rotation is dropped, the scale stays.
    MatrixF placed(true);
    placed.setPosition(Point3F(x0 - F32(mTerrainHalfWidth), y0 - F32(mTerrainHalfWidth), position.z));
    // The parent's version is called on purpose: this class's own setTransform calls
    // UpdateFluidRegion, and the two would recurse without end.
    Parent::setTransform(placed);
    // Only the server's object marks itself for sending; a client gets here through unpackUpdate
    // as well.
    if (isServerObject())
        setMaskBits(UpdateMask);
    // Tells onAdd that setTransform or setScale has already placed the block, so it need not do so
    // again.
    mRegionPlaced = true;
}

// Callback for findObjects, run per object found, with the water block passed as the key. If
// several terrains are found, the last one stays.
void WaterBlock::SnagTerrain(SceneObject* obj, void* key) {
    auto* water = static_cast<WaterBlock*>(key);
    if (auto* terrain = dynamic_cast<TerrainBlock*>(obj)) {
        water->mTerrain = terrain;
        // A terrain block is 256 squares wide, so half of it is 128 squares: 1024 units for
        // squares of 8. The cast drops any fraction.
        water->mTerrainHalfWidth = U32(128.0f * terrain->getSquareSize());
        water->mTerrainSquareSize = U32(terrain->getSquareSize());
        // The half width has just changed, so the fluid's origin has to be worked out again before
        // anything uses it.
        water->UpdateFluidRegion();
    } else {
        // The same numbers that a terrain with squares of 8 units would give.
        water->mTerrainHalfWidth = 1024;
        water->mTerrainSquareSize = 8;
    }
}

void WaterBlock::findTerrain() {
    // A terrain once held ends the search here, which makes the call from prepRenderImage cheap on
    // every later frame. When that terrain is deleted, the guarded pointer becomes null and the
    // search starts again.
    if (mTerrain.get() || !getContainer())
        return;
    getContainer()->findObjects(getWorldBox(), TerrainObjectType, SnagTerrain, this);
    if (!mTerrain)
        return;
    // The fluid keeps a pointer into the terrain's own heights, which is why UpdateFluidRegion
    // clears it when the terrain is gone.
    mFluid.SetTerrainData(mTerrain->getHeightAddress(0, 0));
    if (isClientObject())
        CalculateDepthMaps();
}

void WaterBlock::CalculateDepthMaps() {
    GenerateDepthTextures(mDepthBitmap, mDepthHandle, false);
    GenerateDepthTextures(mShoreDepthBitmap, mShoreDepthHandle, true);
}

// Turns a water depth into a texel's alpha. Take minAlpha 0.2, maxAlpha 0.8, shoreDepth 10 and
// gradient 1: dry land gives 0.2, and depth 5 gives 0.2 + 0.6 * 0.5 = 0.5, stored as 127. From
// depth 10 on, the plain map stays at 0.8, while the shore map fades away.
U8 WaterBlock::depthAlpha(F32 depth, bool shore, F32 minAlpha, F32 maxAlpha, F32 shoreDepth, F32 gradient) {
    // A gradient above 1 makes the alpha rise faster near the shore: with 2 the power is 0.5, and
    // a quarter of shoreDepth already gives half of the range. Zero would divide by zero and
    // counts as 1.
    const F32 power = gradient != 0 ? 1.0f / gradient : 1.0f;
    F32 a;
    if (depth <= 0) {
        a = minAlpha;
    } else if (depth < shoreDepth) {
        a = minAlpha + (maxAlpha - minAlpha) * std::pow(std::clamp(depth / shoreDepth, 0.0f, 1.0f), power);
    } else if (shore) {
        // The shore map's fade ends at twice shoreDepth, where k is 1 and the alpha 0. With the
        // numbers above, depth 15 gives k = 0.5 and 0.8 - 0.5 = 0.3, stored as 76.
        const F32 k = std::pow(std::clamp((depth - shoreDepth) / shoreDepth, 0.0f, 1.0f), power);
        a = maxAlpha - (minAlpha + (maxAlpha - minAlpha) * k);
    } else {
        a = maxAlpha;
    }
    const F32 value = 255.0f * a;
    // Only a NaN differs from itself. It becomes 0 here, because clamp would let it through and
    // converting it to an integer is undefined.
    return U8(std::clamp(value == value ? value : 0.0f, 0.0f, 255.0f));
}

void WaterBlock::GenerateDepthTextures(GBitmap* bitmap, TextureHandle& handle, bool shore) {
    // The server has no depth maps, and without a terrain there is no depth to measure; the bitmap
    // then keeps what it held.
    if (!bitmap || !mTerrain || !isClientObject())
        return;
    const Point3F position = getPosition();
    const Point3F& scale = getScale();
    // Samples sit at the low edge of their texels, so the last one falls a step short of the
    // block's far side.
    const F32 stepX = scale.x / F32(DepthMapSize), stepY = scale.y / F32(DepthMapSize);
    F32 y = position.y + F32(mTerrainHalfWidth);
    for (U32 r = 0; r < DepthMapSize; r++, y += stepY) {
        F32 x = position.x + F32(mTerrainHalfWidth);
        for (U32 c = 0; c < DepthMapSize; c++, x += stepX) {
            U8* p = bitmap->getAddress(S32(c), S32(r));
            // The colour is plain white; the depth is carried by the alpha alone. Where the
            // terrain gives no height, the alpha is 0.
            p[0] = p[1] = p[2] = 255;
            F32 height = 0;
            p[3] = mTerrain->getHeight(Point2F(x, y), &height)
                       ? depthAlpha(mSurfaceHeight - height, shore, mMinAlpha, mMaxAlpha, mShoreDepth, mDepthGradient)
                       : 0;
        }
    }
    // The texture was made from this bitmap, so the new texels show only after a refresh.
    handle.refresh();
}

// ---- lifetime ----

void WaterBlock::loadTextures() {
    auto load = [](StringTableEntry name) {
        // An unset or empty name gives an empty handle and no load is tried.
        return name && name[0] ? TextureHandle(name, HeldTexture) : TextureHandle();
    };
    mSurfaceHandle = load(mSurfaceName);
    mSpecMaskHandle = load(mSpecMaskName);
    mEnvOverHandle = load(mEnvMapOverName);
    mEnvUnderHandle = load(mEnvMapUnderName);
    mShoreHandle = load(mShoreName);
    // The depth handles are passed along with the named textures, so onAdd has to make them before
    // it calls this.
    mFluid.SetTextures(mSurfaceHandle, mEnvOverHandle, mEnvUnderHandle, mShoreHandle, mDepthHandle, mShoreDepthHandle,
                       mSpecMaskHandle);
}

bool WaterBlock::onAdd() {
    if (!Parent::onAdd())
        return false;
    if (isClientObject()) {
        bool named = false;
        for (U32 i = 0; i < 2; i++) {
            if (!mSubmergeName[i] || !mSubmergeName[i][0])
                continue;
            named = true;
            mSubmergeHandles[i] = TextureHandle(mSubmergeName[i], HeldTexture);
            // A texture that fails to load keeps the block out only where no server object stands
            // beside it in the same process; with one, the block is added without that texture.
            if (!mSubmergeHandles[i] && !getServerObject()) {
                Con::errorf("WaterBlock: the submerge texture %s could not be loaded.", mSubmergeName[i]);
                return false;
            }
        }
        // The bitmaps must exist before addToScene: entering the scene runs findTerrain, which
        // fills them once, when it finds the terrain.
        mDepthBitmap = new GBitmap(DepthMapSize, DepthMapSize, false, GBitmap::RGBA);
        mShoreDepthBitmap = new GBitmap(DepthMapSize, DepthMapSize, false, GBitmap::RGBA);
        // The bitmaps are kept after the upload, because GenerateDepthTextures writes into them
        // again later.
        mDepthHandle = TextureHandle(TextureManager::registerTexture(nullptr, mDepthBitmap, KeepBitmapTexture, false));
        mShoreDepthHandle =
            TextureHandle(TextureManager::registerTexture(nullptr, mShoreDepthBitmap, KeepBitmapTexture, false));
        if (!mDepthHandle || !mShoreDepthHandle) {
            Con::errorf("WaterBlock: the depth textures could not be made.");
            return false;
        }
        loadTextures();
        if (named)
            claimSubmergeTextures(true);
    }
    // findTerrain searches within the world box, so the box has to be right before the block
    // enters the scene.
    resetWorldBox();
    addToScene();
    if (isServerObject() && !mRegionPlaced)
        UpdateFluidRegion();
    return true;
}

void WaterBlock::onRemove() {
    // The class-wide submerge textures go with the water block that set them, back to those of
    // the blocks still standing.
    claimSubmergeTextures(false);
    removeFromScene();
    Parent::onRemove();
}

// Adds or withdraws this block's claim, then picks each slot anew from the latest claimant that
// names a texture for it. If A names both slots and B later only slot 0, slot 0 comes from B and
// slot 1 from A; when B leaves, both are A's.
void WaterBlock::claimSubmergeTextures(bool claim) {
    const bool wasSetter = std::find(sSubmergeSetters.begin(), sSubmergeSetters.end(), this) != sSubmergeSetters.end();
    // A block that never claimed has nothing to give back. This covers server objects, whose
    // onRemove calls this too.
    if (!wasSetter && !claim)
        return;
    // Erasing first keeps a block in the list once, and a repeated claim moves it to the end,
    // where it takes precedence.
    std::erase(sSubmergeSetters, this);
    if (claim)
        sSubmergeSetters.push_back(this);
    for (U32 i = 0; i < 2; i++) {
        mSubmergeTexture[i] = TextureHandle();
        for (auto it = sSubmergeSetters.rbegin(); it != sSubmergeSetters.rend(); ++it)
            if ((*it)->mSubmergeName[i] && (*it)->mSubmergeName[i][0]) {
                mSubmergeTexture[i] = (*it)->mSubmergeHandles[i];
                break;
            }
    }
}

bool WaterBlock::onSceneAdd(SceneGraph* graph) {
    if (!Parent::onSceneAdd(graph))
        return false;
    findTerrain();
    return true;
}

void WaterBlock::inspectPostApply() {
    Parent::inspectPostApply();
    // packUpdate sends this flag and then clears it; a client that reads it as set recalculates
    // its depth maps.
    mEditorApplied = true;
    resetWorldBox();
    setMaskBits(UpdateMask);
}

void WaterBlock::setTransform(const MatrixF& mat) {
    // The matrix is stored first because UpdateFluidRegion reads the position back from it, then
    // replaces it with a pure translation.
    mObjToWorld = mat;
    mWorldToObj = mat;
    mWorldToObj.affineInverse();
    UpdateFluidRegion();
}

void WaterBlock::setScale(const Point3F& scale) {
    mObjScale = scale;
    UpdateFluidRegion();
}

void WaterBlock::toggleWireFrame() {
    mFluid.m_DrawWire = !mFluid.m_DrawWire;
    Con::printf(mFluid.m_DrawWire ? "WaterBlock wire frame ENABLED" : "WaterBlock wire frame DISABLED");
}

// ---- queries ----

bool WaterBlock::isPointSubmerged(const Point3F& p, bool worldSpace) const {
    // A point exactly at surface height counts as submerged. There is no lower bound: the block's
    // bottom is not tested.
    if (p.z > mSurfaceHeight)
        return false;
    F32 x = p.x, y = p.y;
    // Without worldSpace, x and y are taken to be in the fluid's frame already.
    if (worldSpace) {
        x += F32(mTerrainHalfWidth);
        y += F32(mTerrainHalfWidth);
    }
    return mFluid.IsFluidAtXY(x, y);
}

bool WaterBlock::isPointSubmergedSimple(const Point3F& p, bool worldSpace) const {
    return isPointSubmerged(p, worldSpace);
}

// Takes the ray in object space, where the surface is the plane z = 1, and can hit it from above
// or below. The hit point is returned in object space too, and the normal points up in both cases.
bool WaterBlock::castRay(const Point3F& start, const Point3F& end, RayInfo* info) {
    // Rays with both ends on one side miss. The last test also rejects a ray lying in the surface,
    // which would divide by zero below.
    if ((start.z > 1 && end.z > 1) || (start.z < 1 && end.z < 1) || start.z == end.z)
        return false;
    // From z 2 to z 0 this gives (2 - 1) / (2 - 0) = 0.5, and the same from 0 up to 2.
    const F32 t = (start.z - 1) / (start.z - end.z);
    const F32 hx = start.x + t * (end.x - start.x);
    const F32 hy = start.y + t * (end.y - start.y);
    const Point3F position = getPosition();
    const Point3F& scale = getScale();
    // Scale and position are enough to reach the world, as UpdateFluidRegion removes any rotation.
    // With position -1024, scale 2048 and half width 1024, hx 0.25 becomes 512 in the fluid's
    // frame.
    if (!mFluid.IsFluidAtXY(position.x + hx * scale.x + F32(mTerrainHalfWidth),
                            position.y + hy * scale.y + F32(mTerrainHalfWidth)))
        return false;
    info->t = t;
    info->point.set(hx, hy, 1);
    info->normal.set(0, 0, 1);
    info->object = this;
    info->material = 0;
    return true;
}

// ---- drawing ----

bool WaterBlock::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    findTerrain();
    // The block can be offered more than once for the same state, and a second image would draw
    // the translucent surface twice.
    if (isLastState(state, stateKey))
        return false;
    setLastState(state, stateKey);
    if (!state->isObjectRendered(this))
        return false;
    auto* image = new SceneRenderImage;
    image->object = this;
    image->isTranslucent = true;
    image->sortType = SceneRenderImage::SortPlane;
    // The plane z - mSurfaceHeight = 0, facing up, for sorting against other translucent images.
    image->plane.set(0, 0, 1, -mSurfaceHeight);
    const Point3F corners[4] = {Point3F(mObjBox.min.x, mObjBox.min.y, 1), Point3F(mObjBox.min.x, mObjBox.max.y, 1),
                                Point3F(mObjBox.max.x, mObjBox.max.y, 1), Point3F(mObjBox.max.x, mObjBox.min.y, 1)};
    for (S32 i = 0; i < 4; i++) {
        // The object's transform holds no scale, so the unit corners are scaled by hand before it
        // is applied.
        Point3F corner(corners[i].x * getScale().x, corners[i].y * getScale().y, corners[i].z * getScale().z);
        getTransform().mulP(corner, &image->poly[i]);
    }
    Point3F cross;
    mCross(image->poly[2] - image->poly[0], image->poly[3] - image->poly[1], &cross);
    // Half the cross product of the diagonals is the area of the quad: for 100 by 50 its length is
    // 10000, so the area is 5000.
    image->polyArea = cross.len() * 0.5f;
    state->insertRenderImage(image);
    return false;
}

void WaterBlock::renderObject(SceneState* state, SceneRenderImage*) {
    RectI viewport;
    dglGetViewport(&viewport);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    state->setupObjectProjection(this);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    // The fluid draws in its own shifted frame; this moves the result back to its place in the
    // world, while the eye position below is shifted the other way.
    zuvedTranslatef(-F32(mTerrainHalfWidth), -F32(mTerrainHalfWidth), 0);

    const Point3F eye = state->getCameraPosition();
    mFluid.SetEyePosition(eye.x + F32(mTerrainHalfWidth), eye.y + F32(mTerrainHalfWidth), eye.z);

    // The view planes in the fluid's frame.
    MatrixF eyeToFluid(true);
    // Read after the translation, so that the inverse leads from eye space to the fluid's frame.
    // Read earlier, it would put the planes off by half the terrain's width.
    dglGetModelview(&eyeToFluid);
    eyeToFluid.inverse();
    Point3F camera;
    // The translation column of the inverse is the camera's position in the fluid's frame.
    eyeToFluid.getColumn(3, &camera);
    F64 frustum[6];
    dglGetFrustum(&frustum[0], &frustum[1], &frustum[2], &frustum[3], &frustum[4], &frustum[5]);
    lkUtil::lkComputeOSFrustumPlanes(frustum, eyeToFluid, camera, mClipPlanes[1], mClipPlanes[2], mClipPlanes[3],
                                     mClipPlanes[4], mClipPlanes[5]);
    // The call above fills planes 1 to 5. Plane 0, the near one, is made here: y = frustum[4] in
    // eye space, where y points forward.
    mTransformPlane(eyeToFluid, Point3F(1, 1, 1), PlaneF(0, 1, 0, -F32(frustum[4])), &mClipPlanes[0]);
    F32 planes[24];
    for (S32 i = 0; i < 6; i++) {
        planes[i * 4 + 0] = mClipPlanes[i].x;
        planes[i * 4 + 1] = mClipPlanes[i].y;
        planes[i * 4 + 2] = mClipPlanes[i].z;
        planes[i * 4 + 3] = mClipPlanes[i].d;
    }
    mFluid.SetFrustrumPlanes(planes);

    // FogFunction has no parameter for the state, so it is left here for the length of the Render
    // call and cleared after it, before the pointer can go stale.
    pSceneState = state;
    const ColorF& fog = state->getFogColor();
    mFluid.SetFogParameters(fog.red, fog.green, fog.blue, state->getVisibleDistance());

    bool submerged = false;
    // The fluid reports through this reference whether the camera is under its surface.
    mFluid.Render(submerged);
    pSceneState = nullptr;

    // Each matrix stack pushed above is popped in its own mode, and modelview is left as the
    // current mode.
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    dglSetViewport(viewport);

    if (submerged) {
        mCameraSubmerged = true;
        mSubmergedType = U32(mLiquidType);
        // The game view's full-screen filters read the same state from their own layer.
        gameViewLiquid().cameraSubmerged = true;
        gameViewLiquid().submergedType = U32(mLiquidType);
    }
}

// ---- replication ----

U32 WaterBlock::packUpdate(NetConnection* connection, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(connection, mask, stream);
    stream->writeFlag(mTile);
    stream->writeAffineTransform(mObjToWorld);
    stream->write(mObjScale.x);
    stream->write(mObjScale.y);
    stream->write(mObjScale.z);
    for (StringTableEntry name : {mSurfaceName, mSpecMaskName, mEnvMapOverName, mEnvMapUnderName, mShoreName,
                                  mSubmergeName[0], mSubmergeName[1]})
        stream->writeString(nameOrEmpty(name), 255);
    stream->write(U32(mLiquidType));
    stream->write(mDensity);
    stream->write(mViscosity);
    stream->write(mWaveMagnitude);
    stream->write(mSurfaceOpacity);
    stream->write(mEnvMapIntensity);
    stream->write(U8(mRemoveWetEdges ? 1 : 0));
    // An id that does not fit the wire's 10 bits is left out rather than sent as another one.
    U32 audioId = mAudioEnvironment ? mAudioEnvironment->getId() : 0;
    if (mAudioEnvironment && (audioId < FirstDataBlockId || audioId - FirstDataBlockId >= (1u << DataBlockIdBits))) {
        Con::errorf("WaterBlock: the audio environment's datablock id %u does not fit an update.", audioId);
        audioId = 0;
    }
    // The flag stands for "has an environment"; id 0 sends the flag alone, with no id bits after
    // it.
    if (stream->writeFlag(audioId != 0))
        stream->writeInt(S32(audioId - FirstDataBlockId), DataBlockIdBits);
    stream->write(U8(mUseDepthMask ? 1 : 0));
    for (F32 value : {mShoreDepth, mMinAlpha, mMaxAlpha, mDepthGradient, mTessSurface, mTessShore, mSurfaceParallax,
                      mFlowAngle, mFlowRate, mDistortGridScale, mDistortMag, mDistortTime})
        stream->write(value);
    stream->write(mSpecularColor);
    stream->write(mSpecularPower);
    stream->writeFlag(mEditorApplied);
    mEditorApplied = false;
    return retMask;
}

void WaterBlock::unpackUpdate(NetConnection* connection, BitStream* stream) {
    Parent::unpackUpdate(connection, stream);
    mTile = stream->readFlag();
    // The matrices are set directly rather than through setTransform, which would place the fluid
    // before the scale and the other settings have been read.
    stream->readAffineTransform(&mObjToWorld);
    mWorldToObj = mObjToWorld;
    mWorldToObj.affineInverse();
    stream->read(&mObjScale.x);
    stream->read(&mObjScale.y);
    stream->read(&mObjScale.z);
    StringTableEntry* names[7] = {&mSurfaceName, &mSpecMaskName,    &mEnvMapOverName, &mEnvMapUnderName,
                                  &mShoreName,   &mSubmergeName[0], &mSubmergeName[1]};
    for (StringTableEntry* name : names)
        *name = stream->readSTString();
    // Before onAdd has run there are no depth handles to pass on; onAdd then loads the textures
    // itself from the names read here.
    if (isProperlyAdded()) {
        loadTextures();
        bool named = false;
        for (U32 i = 0; i < 2; i++)
            if (mSubmergeName[i] && mSubmergeName[i][0]) {
                mSubmergeHandles[i] = TextureHandle(mSubmergeName[i], HeldTexture);
                named = true;
            }
        if (named)
            claimSubmergeTextures(true);
    }
    U32 type = 0;
    stream->read(&type);
    // A value outside the enum becomes type 0, so the type stays within the range of
    // gLiquidTypeTable.
    mLiquidType = type < NumLiquidTypes ? S32(type) : 0;
    stream->read(&mDensity);
    stream->read(&mViscosity);
    stream->read(&mWaveMagnitude);
    stream->read(&mSurfaceOpacity);
    stream->read(&mEnvMapIntensity);
    U8 byte = 0;
    stream->read(&byte);
    mRemoveWetEdges = byte != 0;
    mAudioEnvironment = nullptr;
    if (stream->readFlag()) {
        const U32 id = U32(stream->readInt(DataBlockIdBits)) + FirstDataBlockId;
        // The cast leaves null when the id belongs to no object or to one of another class, and
        // the water then has no environment.
        mAudioEnvironment = dynamic_cast<AudioEnvironment*>(Sim::findObject(id));
    }
    stream->read(&byte);
    mUseDepthMask = byte != 0;
    for (F32* value : {&mShoreDepth, &mMinAlpha, &mMaxAlpha, &mDepthGradient, &mTessSurface, &mTessShore,
                       &mSurfaceParallax, &mFlowAngle, &mFlowRate, &mDistortGridScale, &mDistortMag, &mDistortTime})
        stream->read(value);
    stream->read(&mSpecularColor);
    stream->read(&mSpecularPower);
    if (stream->readFlag())
        CalculateDepthMaps();
    // Run after all fields are read, so the fluid receives the new settings in one call.
    UpdateFluidRegion();
    // A block not yet added gets its world box from onAdd instead.
    if (isProperlyAdded())
        resetWorldBox();
}

ConsoleMethod(WaterBlock, toggleWireFrame, void, 2, 2, "()") {
    object->toggleWireFrame();
}
