/*
 * Scatters foliage billboards around a replicator object and draws them swaying, lit and faded by
 * distance. The server's object holds the fields and sends them as one block; the ghost stores
 * them and, once replication has started, CreateFoliage places the billboards from the seed, fits
 * the object box to them and builds a quad tree over that box. When drawn, the ghost gathers the
 * billboards to consider, by walking the tree against the view or by taking them all when culling
 * is off, and then draws one quad for each that passes the distance and fog tests.
 */
#include "game/fx/fxFoliageReplicator.h"

#include "collision/collision.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/stringTableEntry.h"
#include "core/bitStream.h"
#include "game/fx/keyAnimation.h"
#include "game/fx/replicatorPlacement.h"
#include "game/mission/missionMarker.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "platform/loadScope.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "scene/sceneState.h"
#include "sim/consoleTypes.h"
#include "sim/objectLabel.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

IMPLEMENT_NET_CLASS_RECORD(fxFoliageReplicator, 1, AbstractClassRep::NetTypeObject, 0);

// One full turn in half-degree steps: entry 180 is a quarter turn. Both tables are shared by all
// replicators and filled by the first CreateFoliage that gets past its checks, so phases are
// measured in table entries, not in degrees or radians.
F32 fxFoliageReplicator::mCosTable[720];
F32 fxFoliageReplicator::mSinTable[720];
bool fxFoliageReplicator::mTrigTableInitialised = false;

void fxFoliageReplicator::registerClass() {
    static bool done = false;
    if (!done) {
        done = true;
        AbstractClassRep::registerClassRep(&fxFoliageReplicator::dynClassRep);
    }
}

// ---- culled list ----

fxFoliageCulledList::fxFoliageCulledList(const Box3F& box, const fxFoliageCulledList* parent) {
    FindCandidates(box, parent);
}

// Narrows the parent's list to the items whose box overlaps this one; the parent must not be null.
// An item lying across a border passes for more than one quadrant, so the same pointer can end up
// in several leaves.
void fxFoliageCulledList::FindCandidates(const Box3F& box, const fxFoliageCulledList* parent) {
    for (fxFoliageItem* item : parent->mItems)
        if (box.isOverlapped(item->bounds))
            mItems.push_back(item);
}

// ---- replicator ----

fxFoliageReplicator::fxFoliageReplicator() {
    mTypeMask |= StaticObjectType | StaticTSObjectType | StaticRenderedObjectType;
    // ScopeAlways ghosts the object to clients wherever they are, so the foliage does not come and
    // go with the scope of its small object box.
    mNetFlags |= Ghostable | ScopeAlways;
    mFieldData.mFoliageFile = Con::intern("");
    // The remainder lies between 0 and 1,000,000,000, which fits a signed 32-bit seed.
    mFieldData.mSeed = S32(gRandGen.randI() % 1000000001u);
}

fxFoliageReplicator::~fxFoliageReplicator() {
    mFieldData.mFoliageTexture = TextureHandle();
}

// The quoted names are what scripts and saved missions use, and some differ from the members, such
// as AllowOnStatics for mAllowStatics. Renaming a member is harmless, while renaming a string
// loses the values already saved under it.
void fxFoliageReplicator::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Debugging");
    addField("UseDebugInfo", TypeBool, FIELD_OFFSET(mFieldData.mUseDebugInfo, fxFoliageReplicator));
    addField("DebugBoxHeight", TypeF32, FIELD_OFFSET(mFieldData.mDebugBoxHeight, fxFoliageReplicator));
    addField("HideFoliage", TypeBool, FIELD_OFFSET(mFieldData.mHideFoliage, fxFoliageReplicator));
    addField("ShowPlacementArea", TypeBool, FIELD_OFFSET(mFieldData.mShowPlacementArea, fxFoliageReplicator));
    addField("PlacementAreaHeight", TypeS32, FIELD_OFFSET(mFieldData.mPlacementBandHeight, fxFoliageReplicator));
    addField("PlacementColour", TypeColorF, FIELD_OFFSET(mFieldData.mPlaceAreaColour, fxFoliageReplicator));
    endGroup("Debugging");
    addGroup("Media");
    addField("Seed", TypeS32, FIELD_OFFSET(mFieldData.mSeed, fxFoliageReplicator));
    addField("FoliageFile", TypeFilename, FIELD_OFFSET(mFieldData.mFoliageFile, fxFoliageReplicator));
    addField("FoliageCount", TypeS32, FIELD_OFFSET(mFieldData.mFoliageCount, fxFoliageReplicator));
    addField("FoliageRetries", TypeS32, FIELD_OFFSET(mFieldData.mFoliageRetries, fxFoliageReplicator));
    endGroup("Media");
    addGroup("Area");
    addField("InnerRadiusX", TypeS32, FIELD_OFFSET(mFieldData.mInnerRadiusX, fxFoliageReplicator));
    addField("InnerRadiusY", TypeS32, FIELD_OFFSET(mFieldData.mInnerRadiusY, fxFoliageReplicator));
    addField("OuterRadiusX", TypeS32, FIELD_OFFSET(mFieldData.mOuterRadiusX, fxFoliageReplicator));
    addField("OuterRadiusY", TypeS32, FIELD_OFFSET(mFieldData.mOuterRadiusY, fxFoliageReplicator));
    endGroup("Area");
    addGroup("Dimensions");
    addField("MinWidth", TypeF32, FIELD_OFFSET(mFieldData.mMinWidth, fxFoliageReplicator));
    addField("MaxWidth", TypeF32, FIELD_OFFSET(mFieldData.mMaxWidth, fxFoliageReplicator));
    addField("MinHeight", TypeF32, FIELD_OFFSET(mFieldData.mMinHeight, fxFoliageReplicator));
    addField("MaxHeight", TypeF32, FIELD_OFFSET(mFieldData.mMaxHeight, fxFoliageReplicator));
    addField("FixAspectRatio", TypeBool, FIELD_OFFSET(mFieldData.mFixAspectRatio, fxFoliageReplicator));
    addField("FixSizeToMax", TypeBool, FIELD_OFFSET(mFieldData.mFixSizeToMax, fxFoliageReplicator));
    addField("OffsetZ", TypeF32, FIELD_OFFSET(mFieldData.mOffsetZ, fxFoliageReplicator));
    addField("RandomFlip", TypeBool, FIELD_OFFSET(mFieldData.mRandomFlip, fxFoliageReplicator));
    endGroup("Dimensions");
    addGroup("Culling");
    addField("UseCulling", TypeBool, FIELD_OFFSET(mFieldData.mUseCulling, fxFoliageReplicator));
    addField("CullResolution", TypeS32, FIELD_OFFSET(mFieldData.mCullResolution, fxFoliageReplicator));
    addField("ViewDistance", TypeF32, FIELD_OFFSET(mFieldData.mViewDistance, fxFoliageReplicator));
    addField("ViewClosest", TypeF32, FIELD_OFFSET(mFieldData.mViewClosest, fxFoliageReplicator));
    addField("FadeInRegion", TypeF32, FIELD_OFFSET(mFieldData.mFadeInRegion, fxFoliageReplicator));
    addField("FadeOutRegion", TypeF32, FIELD_OFFSET(mFieldData.mFadeOutRegion, fxFoliageReplicator));
    addField("AlphaCutoff", TypeF32, FIELD_OFFSET(mFieldData.mAlphaCutoff, fxFoliageReplicator));
    addField("GroundAlpha", TypeF32, FIELD_OFFSET(mFieldData.mGroundAlpha, fxFoliageReplicator));
    endGroup("Culling");
    addGroup("Animation");
    addField("SwayOn", TypeBool, FIELD_OFFSET(mFieldData.mSwayOn, fxFoliageReplicator));
    addField("SwaySync", TypeBool, FIELD_OFFSET(mFieldData.mSwaySync, fxFoliageReplicator));
    addField("SwayMagSide", TypeF32, FIELD_OFFSET(mFieldData.mSwayMagnitudeSide, fxFoliageReplicator));
    addField("SwayMagFront", TypeF32, FIELD_OFFSET(mFieldData.mSwayMagnitudeFront, fxFoliageReplicator));
    addField("MinSwayTime", TypeF32, FIELD_OFFSET(mFieldData.mMinSwayTime, fxFoliageReplicator));
    addField("MaxSwayTime", TypeF32, FIELD_OFFSET(mFieldData.mMaxSwayTime, fxFoliageReplicator));
    endGroup("Animation");
    addGroup("Lighting");
    addField("LightOn", TypeBool, FIELD_OFFSET(mFieldData.mLightOn, fxFoliageReplicator));
    addField("LightSync", TypeBool, FIELD_OFFSET(mFieldData.mLightSync, fxFoliageReplicator));
    addField("MinLuminance", TypeF32, FIELD_OFFSET(mFieldData.mMinLuminance, fxFoliageReplicator));
    addField("MaxLuminance", TypeF32, FIELD_OFFSET(mFieldData.mMaxLuminance, fxFoliageReplicator));
    addField("LightTime", TypeF32, FIELD_OFFSET(mFieldData.mLightTime, fxFoliageReplicator));
    endGroup("Lighting");
    addGroup("Restrictions");
    addField("AllowOnTerrain", TypeBool, FIELD_OFFSET(mFieldData.mAllowOnTerrain, fxFoliageReplicator));
    addField("AllowOnInteriors", TypeBool, FIELD_OFFSET(mFieldData.mAllowOnInteriors, fxFoliageReplicator));
    addField("AllowOnStatics", TypeBool, FIELD_OFFSET(mFieldData.mAllowStatics, fxFoliageReplicator));
    addField("AllowOnWater", TypeBool, FIELD_OFFSET(mFieldData.mAllowOnWater, fxFoliageReplicator));
    addField("AllowWaterSurface", TypeBool, FIELD_OFFSET(mFieldData.mAllowWaterSurface, fxFoliageReplicator));
    addField("AllowedTerrainSlope", TypeS32, FIELD_OFFSET(mFieldData.mAllowedTerrainSlope, fxFoliageReplicator));
    endGroup("Restrictions");
}

void fxFoliageReplicator::loadTexture() {
    // The old handle is dropped first, so an empty file name leaves no texture rather than the
    // previous one.
    mFieldData.mFoliageTexture = TextureHandle();
    if (mFieldData.mFoliageFile && mFieldData.mFoliageFile[0])
        mFieldData.mFoliageTexture = TextureHandle(mFieldData.mFoliageFile, HeldTexture, false);
}

bool fxFoliageReplicator::onAdd() {
    if (!Parent::onAdd())
        return false;
    if (Sim::gfxFoliageSet)
        Sim::gfxFoliageSet->addObject(this);
    // A unit box stands in until CreateFoliage replaces it with one that encloses the placed
    // billboards.
    mObjBox.min.set(-0.5f, -0.5f, -0.5f);
    mObjBox.max.set(0.5f, 0.5f, 0.5f);
    resetWorldBox();
    setRenderTransform(mObjToWorld);
    addToScene();
    mInScene = true;
    if (isGhost()) {
        loadTexture();
        // While a mission is edited the ghost does not wait for StartFoliageReplication. The flag
        // builds nothing by itself: it lets unpackUpdate create the foliage when a field block
        // arrives.
        if (gEditingMission)
            mReplicationStarted = true;
    }
    return true;
}

void fxFoliageReplicator::onRemove() {
    if (Sim::gfxFoliageSet)
        Sim::gfxFoliageSet->removeObject(this);
    removeFromScene();
    mInScene = false;
    if (isGhost()) {
        DestroyFoliage();
        mFieldData.mFoliageTexture = TextureHandle();
    }
    Parent::onRemove();
}

void fxFoliageReplicator::inspectPostApply() {
    Parent::inspectPostApply();
    // Marks the whole field block for sending again, so an edit reaches the ghosts and those
    // already started rebuild their foliage.
    setMaskBits(FoliageReplicationMask);
}

void fxFoliageReplicator::StartUp() {
    // On the server's object this sets the flag and nothing more; billboards are built on ghosts.
    mReplicationStarted = true;
    if (isGhost())
        CreateFoliage();
}

// Tree leaves and the visible list hold bare pointers to billboards that mItems owns, so the three
// must be emptied together. Zeroing mItemCount also keeps renderObject from drawing until new
// foliage has been placed.
void fxFoliageReplicator::DestroyFoliage() {
    mNodeCapacity = 0;
    mLeafEntryCount = 0;
    // Their capacity goes too: foliage refused or replaced gives back all it took.
    decltype(mItems)().swap(mItems);
    decltype(mQuadNodes)().swap(mQuadNodes);
    decltype(mRenderList.visibleItems)().swap(mRenderList.visibleItems);
    mItemCount = 0;
}

// Brings a phase into the range from 0 up to but not including 720: 725 becomes 5 and -10 becomes
// 710. A sway or light time of zero makes an infinite rate, and the resulting infinite or NaN
// phase restarts at 0. The last test is needed because a tiny negative phase plus 720 can round to
// exactly 720.
F32 fxFoliageReplicator::wrapPhase(F32 phase) {
    if (!std::isfinite(phase))
        return 0.0f;
    phase = std::fmod(phase, 720.0f);
    if (phase < 0.0f)
        phase += 720.0f;
    return phase < 720.0f ? phase : 0.0f;
}

// The comparison is written so that NaN fails it too and yields entry 0, since converting NaN or a
// negative float to unsigned is undefined. Phases from 719 up share the last entry, so the index
// stays inside the tables.
U32 fxFoliageReplicator::tableIndex(F32 phase) {
    if (!(phase >= 0.0f))
        return 0;
    return phase < 719.0f ? U32(phase) : 719u;
}

bool fxFoliageReplicator::placeOne(Box3F& objectBounds, U32& buildAttemptsLeft) {
    const tagFieldData& f = mFieldData;
    // Negative retries read as none, and none as one attempt: the count never wraps.
    RayInfo hit;
    // The search runs against the client's container, around this object's render transform. The
    // attempts left are passed by reference and shared by the whole build, so one hard-to-place
    // billboard uses up tries that later ones could have had.
    if (!ReplicatorPlacement::findPlace(mPlacementRandom, f, ReplicatorPlacement::attemptsFor(f.mFoliageRetries),
                                        getRenderTransform(), gClientContainer, &hit, buildAttemptsLeft)) {
        Con::warnf("fxFoliageReplicator - Could not find satisfactory position for Foliage!");
        return false;
    }

    auto item = std::make_unique<fxFoliageItem>();
    Point3F foot = hit.point;
    foot.z += f.mOffsetZ;
    item->transform.identity();
    item->transform.setPosition(foot);
    item->lastDrawnFrame = 0;
    // A fixed aspect ratio makes the billboard square: the width copies the height and the width
    // fields are ignored.
    if (f.mFixSizeToMax) {
        item->height = f.mMaxHeight;
        item->width = f.mFixAspectRatio ? item->height : f.mMaxWidth;
    } else {
        item->height = randF(f.mMinHeight, f.mMaxHeight);
        item->width = f.mFixAspectRatio ? item->height : randF(f.mMinWidth, f.mMaxWidth);
    }
    // An even chance, as half the draws reach 500. With RandomFlip off no number is drawn, so
    // switching it changes what later draws from the same seed give.
    item->flipped = f.mRandomFlip ? 1000.0f * mPlacementRandom.randF() >= 500.0f : false;
    const F32 side = f.mSwayOn ? f.mSwayMagnitudeSide : 0.0f;
    const F32 front = f.mSwayOn ? f.mSwayMagnitudeFront : 0.0f;
    // Sideways the box covers half the width plus the sway, so a swaying top stays inside it. With
    // a foot at x 10, a width of 4 and a side sway of 1, it runs from 7 to 13.
    const F32 hw = item->width / 2.0f;
    item->bounds.min.set(foot.x - hw - side, foot.y - 0.5f - front, foot.z + item->height);
    item->bounds.max.set(foot.x + hw + side, foot.y + 0.5f + front, foot.z + item->height);
    // The object box is relative to the object, so the position is taken off before the
    // billboard's world box widens it.
    const Point3F at = getRenderPosition();
    objectBounds.min.setMin(item->bounds.min - at);
    objectBounds.max.setMax(item->bounds.max - at);
    mItems.push_back(std::move(item));
    mItemCount++;
    return true;
}

// Builds the foliage anew from the current fields. A missing file name, or no allowed surface,
// returns before anything is touched. Past that point the old foliage is gone, and a refusal
// leaves none.
void fxFoliageReplicator::CreateFoliage() {
    tagFieldData& f = mFieldData;
    if (!f.mFoliageFile || !f.mFoliageFile[0])
        return;
    if (!f.mAllowOnTerrain && !f.mAllowOnInteriors && !f.mAllowStatics && !f.mAllowOnWater) {
        Con::warnf("fxFoliageReplicator - Could not place Foliage, All alloweds are off!");
        return;
    }
    DestroyFoliage();
    if (!f.mUseCulling)
        Con::printf("fxFoliageReplicator - Culling has been disabled!");
    const U32 radius = std::max(U32(f.mOuterRadiusX), U32(f.mOuterRadiusY));
    const U32 resolution = U32(f.mCullResolution);
    // A resolution no larger than the radius keeps the quotient below at 2 or more, and so the
    // tree depth at 1 or more. ProcessQuadrant depends on that, since it gives each child one
    // level less than its parent and stops at exactly 0.
    if (F32(resolution) > F32(radius) || resolution < 8) {
        Con::warnf("fxFoliageReplicator - Could create Foliage, invalid Culling Resolution!");
        Con::warnf("fxFoliageReplicator - Culling Resolution *must* be >=8 or <= %0.2f!", F32(radius));
        return;
    }
    mCreateStartMs = FxClock::realMilliseconds();
    // The depth is the number of halvings that bring the full width down to the resolution. Radius
    // 100 with resolution 32 gives 6.25, whose base-2 logarithm of about 2.64 rounds up to 3; the
    // loop then counts 1 + 4 + 16 + 64 = 85 possible nodes.
    const F32 quotient = 2.0f * F32(radius) / F32(resolution);
    mTreeDepth = U32(std::ceil(F32(std::log(quotient)) / F32(std::log(2.0))));
    mNodeCapacity = 0;
    for (U32 i = 0, power = 1; i <= mTreeDepth; ++i, power *= 4)
        mNodeCapacity += power;

    // Seeding afresh for each build makes the random sequence start from the same point on every
    // rebuild, and on each client that received the same seed.
    mPlacementRandom.setSeed(f.mSeed);
    if (!mTrigTableInitialised) {
        F32 angle = 0.0f;
        for (U32 i = 0; i < 720; ++i) {
            mCosTable[i] = std::cos(angle);
            mSinTable[i] = std::sin(angle);
            angle += F32(0.008726646259971648);
        }
        mTrigTableInitialised = true;
    }

    // The tree the depth allows, counted where its size cannot wrap (the statistic above keeps
    // the U32 figure).
    U64 potentialNodes = 0;
    // Level i can hold 4 to the power i nodes. The loop stops at 31 because a larger shift would
    // leave 64 bits, and a depth of 32 or more is reported as the largest value instead.
    for (U32 i = 0; i <= mTreeDepth && i < 32; ++i)
        potentialNodes += U64(1) << (2 * i);
    if (mTreeDepth >= 32)
        potentialNodes = ~U64(0);

    // Starting from the unit box keeps the object's box valid even when no billboard finds a
    // place; placeOne only widens it.
    Box3F bounds(Point3F(-0.5f, -0.5f, -0.5f), Point3F(0.5f, 0.5f, 0.5f));
    // A negative count reads as none.
    const U32 count =
        ReplicatorPlacement::countFor(f.mFoliageCount, MaxFoliageCount, "fxFoliageReplicator FoliageCount");
    // What the fields size (the billboards, and the tree their radius and resolution give) is
    // taken inside load scopes: foliage the heaps cannot hold is refused by name, none is kept.
    U64 failedBytes = 0;
    // Frees the partial build before composing the message. It captures by reference and reads
    // failedBytes when called, so it must run after the tryLoad that fills that in.
    const auto refuse = [&](const char* what) {
        DestroyFoliage();
        Con::errorf("%s: not enough memory for its %s (%u billboards, a tree of depth %u with up to %llu "
                    "nodes; a block of %llu bytes)",
                    objectLabel(this).c_str(), what, count, mTreeDepth, static_cast<unsigned long long>(potentialNodes),
                    static_cast<unsigned long long>(failedBytes));
    };
    U32 attemptsLeft = ReplicatorPlacement::MaxBuildAttempts;
    U32 untried = 0;
    const bool placed = Memory::tryLoad(
        [&] {
            for (U32 i = 0; i < count; ++i) {
                placeOne(bounds, attemptsLeft);
                // Stops once the shared attempts are gone. With 10 billboards and the last attempt
                // spent at index 6, 10 - 6 - 1 = 3 are reported as not tried. At the last index
                // nothing remains, so there is nothing to report.
                if (attemptsLeft == 0 && i + 1 < count) {
                    untried = count - i - 1;
                    break;
                }
            }
        },
        &failedBytes);
    if (!placed) {
        refuse("billboards");
        return;
    }
    if (untried)
        Con::errorf("fxFoliageReplicator - placement stopped after %u attempts; %u billboards not tried",
                    ReplicatorPlacement::MaxBuildAttempts, untried);

    // Rates are table entries per second: a LightTime of 5 seconds gives 719 / 5 = 143.8. When
    // synchronised, one shared phase and rate serve all billboards; otherwise each gets a random
    // starting phase, so they do not brighten in step.
    if (f.mLightOn)
        for (auto& item : mItems) {
            if (f.mLightSync) {
                mSharedLightPhase = 0;
                mSharedLightRate = 719.0f / f.mLightTime;
            } else {
                item->lightPhase = 719.0f * mPlacementRandom.randF();
                item->lightRate = 719.0f / f.mLightTime;
            }
        }
    if (f.mSwayOn)
        for (auto& item : mItems) {
            if (f.mSwaySync) {
                mSharedSwayPhase = 0;
                // The loop draws a new shared rate for each billboard, and the last one drawn is
                // the one that stays.
                mSharedSwayRate = 719.0f / randF(f.mMinSwayTime, f.mMaxSwayTime);
            } else {
                item->swayPhase = 719.0f * mPlacementRandom.randF();
                item->swayRate = 719.0f / randF(f.mMinSwayTime, f.mMaxSwayTime);
            }
        }

    mObjBox = bounds;
    // Setting the same transform again refreshes the world box from the new object box. The tree's
    // root takes that world box below, so this has to come first.
    setTransform(getTransform());

    // The quad tree over the billboards.
    mNodeCounter = 0;
    const bool built = Memory::tryLoad(
        [&] {
            auto root = std::make_unique<fxFoliageQuadrantNode>();
            root->level = mTreeDepth;
            root->bounds = getWorldBox();
            // The plain pointer stays valid while mQuadNodes grows, because the vector moves the
            // owning pointers and not the nodes themselves.
            fxFoliageQuadrantNode* rootNode = root.get();
            mQuadNodes.push_back(std::move(root));
            fxFoliageCulledList all;
            all.mItems.reserve(mItems.size());
            for (auto& item : mItems)
                all.mItems.push_back(item.get());
            mNodeCounter++;
            ProcessNodeChildren(rootNode, &all);
        },
        &failedBytes);
    if (!built) {
        refuse("tree");
        return;
    }
    // The root is left out of the used count. Objs counts leaf entries, so a billboard that lies
    // in two leaves counts twice and the figure can exceed the number placed.
    Con::printf("fxFoliageReplicator - Lev: %d  PotNodes: %d  Used: %d  Objs: %d  Time: %0.4fs.", mTreeDepth,
                mNodeCapacity, mNodeCounter - 1, mLeafEntryCount,
                F32(FxClock::realMilliseconds() - mCreateStartMs) * 0.001f);
    Con::printf("fxFoliageReplicator - Approx. %0.2fMb allocated.",
                F32((mNodeCounter - 1) * sizeof(fxFoliageQuadrantNode) + mItemCount * sizeof(fxFoliageItem) +
                    mItemCount * sizeof(fxFoliageItem*)) /
                    1048576.0f);
    // Restarts the animation clock, so the first frame does not advance the sway and light by the
    // time the build took.
    mLastRenderTimeMs = FxClock::virtualMilliseconds();
}

// Quadrants 0 and 1 are the high-y half and 2 and 3 the low-y half, with the odd numbers on the
// high-x side; the height is not divided. For a box from 0 to 8 on both axes, quadrant 1 covers 4
// to 8 on each. Another number returns the box whole.
Box3F fxFoliageReplicator::FetchQuadrant(const Box3F& box, U32 quadrant) {
    const F32 w = box.len_x(), d = box.len_y();
    Box3F q = box;
    switch (quadrant) {
    case 0:
        q.min.set(box.min.x, box.min.y + d / 2, box.min.z);
        q.max.set(box.min.x + w / 2, box.min.y + d, box.max.z);
        break;
    case 1:
        q.min.set(box.min.x + w / 2, box.min.y + d / 2, box.min.z);
        q.max.set(box.min.x + w, box.min.y + d, box.max.z);
        break;
    case 2:
        q.min.set(box.min.x, box.min.y, box.min.z);
        q.max.set(box.min.x + w / 2, box.min.y + d / 2, box.max.z);
        break;
    case 3:
        q.min.set(box.min.x + w / 2, box.min.y, box.min.z);
        q.max.set(box.min.x + w, box.min.y + d / 2, box.max.z);
        break;
    default:
        break;
    }
    return q;
}

void fxFoliageReplicator::ProcessNodeChildren(fxFoliageQuadrantNode* node, fxFoliageCulledList* list) {
    for (U32 q = 0; q < 4; ++q)
        ProcessQuadrant(node, list, q);
}

// Adds one child and, depth first, everything beneath it. An empty quadrant gets no node and its
// child pointer stays unset, which CompileVisibleSet skips. The parent must be above level 0. The
// narrowed list lives on the stack just as long as the recursion that reads it.
void fxFoliageReplicator::ProcessQuadrant(fxFoliageQuadrantNode* parent, fxFoliageCulledList* list, U32 quadrant) {
    const Box3F box = FetchQuadrant(parent->bounds, quadrant);
    fxFoliageCulledList sub(box, list);
    if (sub.GetListCount() == 0)
        return;
    auto node = std::make_unique<fxFoliageQuadrantNode>();
    node->level = parent->level - 1;
    node->bounds = box;
    fxFoliageQuadrantNode* made = node.get();
    mQuadNodes.push_back(std::move(node));
    mNodeCounter++;
    parent->children[quadrant] = made;
    if (made->level != 0) {
        ProcessNodeChildren(made, &sub);
    } else {
        // Leaves alone keep item pointers; the nodes above them serve to reject whole regions by
        // their bounds.
        made->leafItems = sub.mItems;
        mLeafEntryCount += sub.GetListCount();
    }
}

// Nothing is rebuilt here: the server's objects are marked so that their fields are sent again,
// and the ghosts rebuild in unpackUpdate. Ghosts in the same set are passed over.
void fxFoliageReplicator::SyncFoliageReplicators() {
    if (!Sim::gfxFoliageSet) {
        Con::warnf("fxFoliageReplicator - Cannot locate the 'fxFoliageSet', this is bad!");
        return;
    }
    for (U32 i = 0; i < Sim::gfxFoliageSet->size(); ++i) {
        auto* r = dynamic_cast<fxFoliageReplicator*>((*Sim::gfxFoliageSet)[i]);
        if (r && !r->isGhost()) {
            Con::printf("fxFoliageReplicator - Restarting fxFoliageReplicator Object...");
            r->setMaskBits(FoliageReplicationMask);
        }
    }
    Con::printf("fxFoliageReplicator - Client Foliage Sync has completed.");
}

// ---- network ----

U32 fxFoliageReplicator::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    // The fields go all together or not at all. The stream carries no names, so the order here
    // must match unpackUpdate exactly, and so must the form: some booleans are written as a single
    // flag bit and others, such as mFixAspectRatio, through write, and each has to be read back
    // the same way.
    if (stream->writeFlag(mask & FoliageReplicationMask)) {
        const tagFieldData& f = mFieldData;
        stream->writeAffineTransform(mObjToWorld);
        stream->writeFlag(f.mUseDebugInfo);
        stream->write(f.mDebugBoxHeight);
        stream->write(f.mSeed);
        stream->write(f.mFoliageCount);
        stream->write(f.mFoliageRetries);
        stream->writeString(f.mFoliageFile);
        stream->write(f.mInnerRadiusX);
        stream->write(f.mInnerRadiusY);
        stream->write(f.mOuterRadiusX);
        stream->write(f.mOuterRadiusY);
        stream->write(f.mMinWidth);
        stream->write(f.mMaxWidth);
        stream->write(f.mMinHeight);
        stream->write(f.mMaxHeight);
        stream->write(f.mFixAspectRatio);
        stream->write(f.mFixSizeToMax);
        stream->write(f.mOffsetZ);
        stream->write(f.mRandomFlip);
        stream->write(f.mUseCulling);
        stream->write(f.mCullResolution);
        stream->write(f.mViewDistance);
        stream->write(f.mViewClosest);
        stream->write(f.mFadeInRegion);
        stream->write(f.mFadeOutRegion);
        stream->write(f.mAlphaCutoff);
        stream->write(f.mGroundAlpha);
        stream->writeFlag(f.mSwayOn);
        stream->writeFlag(f.mSwaySync);
        stream->write(f.mSwayMagnitudeSide);
        stream->write(f.mSwayMagnitudeFront);
        stream->write(f.mMinSwayTime);
        stream->write(f.mMaxSwayTime);
        stream->writeFlag(f.mLightOn);
        stream->writeFlag(f.mLightSync);
        stream->write(f.mMinLuminance);
        stream->write(f.mMaxLuminance);
        stream->write(f.mLightTime);
        stream->writeFlag(f.mAllowOnTerrain);
        stream->writeFlag(f.mAllowOnInteriors);
        stream->writeFlag(f.mAllowStatics);
        stream->writeFlag(f.mAllowOnWater);
        stream->writeFlag(f.mAllowWaterSurface);
        stream->write(f.mAllowedTerrainSlope);
        stream->writeFlag(f.mHideFoliage);
        stream->writeFlag(f.mShowPlacementArea);
        stream->write(f.mPlacementBandHeight);
        stream->write(f.mPlaceAreaColour);
    }
    return retMask;
}

void fxFoliageReplicator::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    // With the flag clear no fields follow, and the present foliage stays as it is.
    if (!stream->readFlag())
        return;
    tagFieldData& f = mFieldData;
    MatrixF mat;
    stream->readAffineTransform(&mat);
    f.mUseDebugInfo = stream->readFlag();
    stream->read(&f.mDebugBoxHeight);
    stream->read(&f.mSeed);
    stream->read(&f.mFoliageCount);
    stream->read(&f.mFoliageRetries);
    f.mFoliageFile = stream->readSTString();
    stream->read(&f.mInnerRadiusX);
    stream->read(&f.mInnerRadiusY);
    stream->read(&f.mOuterRadiusX);
    stream->read(&f.mOuterRadiusY);
    stream->read(&f.mMinWidth);
    stream->read(&f.mMaxWidth);
    stream->read(&f.mMinHeight);
    stream->read(&f.mMaxHeight);
    stream->read(&f.mFixAspectRatio);
    stream->read(&f.mFixSizeToMax);
    stream->read(&f.mOffsetZ);
    stream->read(&f.mRandomFlip);
    stream->read(&f.mUseCulling);
    stream->read(&f.mCullResolution);
    stream->read(&f.mViewDistance);
    stream->read(&f.mViewClosest);
    stream->read(&f.mFadeInRegion);
    stream->read(&f.mFadeOutRegion);
    stream->read(&f.mAlphaCutoff);
    stream->read(&f.mGroundAlpha);
    f.mSwayOn = stream->readFlag();
    f.mSwaySync = stream->readFlag();
    stream->read(&f.mSwayMagnitudeSide);
    stream->read(&f.mSwayMagnitudeFront);
    stream->read(&f.mMinSwayTime);
    stream->read(&f.mMaxSwayTime);
    f.mLightOn = stream->readFlag();
    f.mLightSync = stream->readFlag();
    stream->read(&f.mMinLuminance);
    stream->read(&f.mMaxLuminance);
    stream->read(&f.mLightTime);
    f.mAllowOnTerrain = stream->readFlag();
    f.mAllowOnInteriors = stream->readFlag();
    f.mAllowStatics = stream->readFlag();
    f.mAllowOnWater = stream->readFlag();
    f.mAllowWaterSurface = stream->readFlag();
    stream->read(&f.mAllowedTerrainSlope);
    f.mHideFoliage = stream->readFlag();
    f.mShowPlacementArea = stream->readFlag();
    stream->read(&f.mPlacementBandHeight);
    stream->read(&f.mPlaceAreaColour);

    // Alpha change per unit of distance, kept so that distanceAlpha need not divide; a region of
    // 20 gives 0.05. A region of 0 makes the slope infinite, but distanceAlpha then returns before
    // it would use it. Both must be worked out again whenever the regions change.
    mFadeInSlope = 1.0f / f.mFadeInRegion;
    mFadeOutSlope = 1.0f / f.mFadeOutRegion;
    // The transform has to be in place before CreateFoliage, which searches for places around it.
    setTransform(mat);
    loadTexture();
    mRenderList.boxHeightFactor = f.mDebugBoxHeight;
    // Before replication has started the fields are just stored, and StartUp or
    // StartFoliageReplication builds from them later.
    if (mReplicationStarted)
        CreateFoliage();
}

// ---- culling ----

void fxFoliageRenderList::SetupClipPlanes(SceneState* state, F32 distance) {
    // Builds the view pyramid that the tree is culled against, in world space. The near plane's
    // extents are scaled up to the wanted distance: with a near plane at 0.1 and a distance of
    // 100, k is 1000, and a left edge of -0.1 lands at -100. In eye space y points forward, hence
    // the distance in the corners' second coordinate.
    cameraPosition = state->getCameraPosition();
    const F64 k = F64(distance) / state->getNearPlane();
    const F64* frustum = state->getBaseZoneState().frustum;
    const F32 left = F32(k * frustum[0]), right = F32(k * frustum[1]), bottom = F32(k * frustum[2]),
              top = F32(k * frustum[3]);
    Point3F corners[4] = {
        {left, distance, top}, {left, distance, bottom}, {right, distance, top}, {right, distance, bottom}};
    MatrixF toWorld = state->getModelview();
    toWorld.inverse();
    // Starting at the camera and widening to the four far corners gives a box around the whole
    // pyramid, used as a cheap first rejection.
    frustumBounds.min = frustumBounds.max = cameraPosition;
    for (U32 i = 0; i < 4; ++i) {
        toWorld.mulP(corners[i], &farCorners[i]);
        frustumBounds.min.setMin(farCorners[i]);
        frustumBounds.max.setMax(farCorners[i]);
    }
    // Makes the plane through three points, whose order decides which side is positive.
    // IsQuadrantVisible takes the positive side as inside, so swapping two arguments below would
    // cull what is in view. Points on one line give a zero normal, and a horizontal plane through
    // the first is used instead of dividing by zero.
    const auto plane = [](const Point3F& a, const Point3F& m, const Point3F& b) {
        Point3F n;
        mCross(m - a, b - a, &n);
        const F32 len = n.len();
        if (len == 0.0f)
            return PlaneF(0, 0, 1, -a.z);
        n /= len;
        return PlaneF(n.x, n.y, n.z, -mDot(n, a));
    };
    const Point3F& lt = farCorners[0];
    const Point3F& lb = farCorners[1];
    const Point3F& rt = farCorners[2];
    const Point3F& rb = farCorners[3];
    clipPlanes[0] = plane(lt, cameraPosition, lb);
    clipPlanes[1] = plane(rt, cameraPosition, lt);
    clipPlanes[2] = plane(rb, cameraPosition, rt);
    clipPlanes[3] = plane(lb, cameraPosition, rb);
    // The far plane faces back towards the camera. There is no near plane, as the four side planes
    // already meet at the camera.
    clipPlanes[4] = plane(rt, lt, rb);
}

bool fxFoliageRenderList::IsQuadrantVisible(const Box3F& box, const MatrixF& xf) const {
    if (!box.isOverlapped(frustumBounds))
        return false;
    MatrixF inverse = xf;
    inverse.inverse();
    Point3F lo, hi;
    inverse.mulP(box.min, &lo);
    inverse.mulP(box.max, &hi);
    const Point3F c = (lo + hi) * 0.5f;
    const Point3F e = (hi - lo) * 0.5f;
    Point3F centre, ax, ay, az;
    xf.mulP(c, &centre);
    xf.mulV(Point3F(e.x, 0, 0), &ax);
    xf.mulV(Point3F(0, e.y, 0), &ay);
    xf.mulV(Point3F(0, 0, e.z), &az);
    for (const PlaneF& p : clipPlanes) {
        // The signed distance of the box's centre is weighed against the box's reach along the
        // plane's normal. A distance of -3 with a reach of 2 is wholly outside and rejects the
        // box; -1 with the same reach straddles the plane, so the remaining planes decide. A box
        // near a corner of the pyramid can pass without being in view, which costs some drawing
        // but loses nothing.
        const F32 s = mDot(p, centre) + p.d;
        const F32 r = std::fabs(mDot(p, ax)) + std::fabs(mDot(p, ay)) + std::fabs(mDot(p, az));
        if (s >= r)
            continue;
        if (s <= -r)
            return false;
    }
    return true;
}

// Gathers the items of the leaves in view, accepting a null root when no tree was built. A
// billboard held by several visible leaves is added once for each, and renderBillboards drops the
// repeats. In debug mode visited nodes are outlined in green and the ones where the walk stopped
// in blue.
void fxFoliageRenderList::CompileVisibleSet(const fxFoliageQuadrantNode* node, const MatrixF& xf, bool debug) {
    if (!node)
        return;
    if (IsQuadrantVisible(node->bounds, xf)) {
        if (debug)
            DrawQuadBox(node->bounds, ColorF(0, 0.8f, 0.1f, 0.2f));
        if (node->level == 0) {
            visibleItems.insert(visibleItems.end(), node->leafItems.begin(), node->leafItems.end());
        } else {
            for (const fxFoliageQuadrantNode* child : node->children)
                if (child)
                    CompileVisibleSet(child, xf, debug);
        }
    } else if (debug) {
        DrawQuadBox(node->bounds, ColorF(0, 0.1f, 1.0f, 0.2f));
    }
}

void fxFoliageRenderList::DrawQuadBox(const Box3F& box, const ColorF& colour) const {
    zuvedColor4f(colour.red, colour.green, colour.blue, colour.alpha);
    Point3F corners[8];
    const F32 f = boxHeightFactor;
    // The index bits choose the corner: 4 for high x, 2 for high y, 1 for the top, so corner 5 is
    // high x, low y, top. The factor sets how far up the top is drawn: 0.5 puts it at 5 for a box
    // from 0 to 10, and 0 flattens it to the floor. The loops below rely on this numbering.
    for (U32 i = 0; i < 8; ++i)
        corners[i].set((i & 4) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                       (i & 1) ? (1 - f) * box.min.z + f * box.max.z : box.min.z);
    static const U8 loops[6][4] = {{0, 2, 3, 1}, {7, 6, 4, 5}, {0, 1, 5, 4}, {3, 2, 6, 7}, {0, 4, 6, 2}, {3, 7, 5, 1}};
    for (const auto& loop : loops) {
        zuvedBegin(GL_LINE_LOOP);
        for (U8 i : loop)
            zuvedVertex3f(corners[i].x, corners[i].y, corners[i].z);
        zuvedEnd();
    }
}

// ---- drawing ----

bool fxFoliageReplicator::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    // Keeps the object from being queued twice for the same state. The replicator is queued as one
    // translucent image sorted by a single point, so its billboards are not sorted among
    // themselves.
    if (isLastState(state, stateKey))
        return false;
    setLastState(state, stateKey);
    if (state->isObjectRendered(this)) {
        auto* image = new SceneRenderImage;
        image->object = this;
        image->isTranslucent = true;
        image->sortType = SceneRenderImage::SortPoint;
        state->setImageRefPoint(this, image);
        state->insertRenderImage(image);
    }
    return false;
}

void fxFoliageReplicator::renderObject(SceneState* state, SceneRenderImage*) {
    const U32 now = FxClock::virtualMilliseconds();
    // The signed difference stays right when the millisecond counter wraps between two frames.
    const F32 elapsed = F32(S32(now - mLastRenderTimeMs)) * 0.001f;
    mLastRenderTimeMs = now;
    RectI viewport;
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    dglGetViewport(&viewport);
    state->setupBaseProjection();
    if (gEditingMission && mFieldData.mShowPlacementArea) {
        const tagFieldData& f = mFieldData;
        ReplicatorPlacement::drawRings(mObjToWorld, mPlacementRingAngle, f.mInnerRadiusX, f.mInnerRadiusY,
                                       f.mOuterRadiusX, f.mOuterRadiusY, f.mPlacementBandHeight, f.mPlaceAreaColour);
        // The ring turns 1000 degrees a second and is kept as a whole number below 360: from 350,
        // a quarter of a second gives 600, stored as 240.
        mPlacementRingAngle = U32(F32(mPlacementRingAngle) + 1000.0f * elapsed) % 360;
    }
    if (!mFieldData.mHideFoliage && mItemCount > 0)
        renderBillboards(state, elapsed);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    dglSetViewport(viewport);
}

// Full alpha between the closest and the farthest view distance, fading out on either side; -1
// means the billboard is not to be drawn at all. With ViewClosest 10 and FadeOutRegion 5 the slope
// is 0.2, so a distance of 8 gives 0.6 and one under 5 gives -1. Beyond ViewDistance it falls the
// same way across FadeInRegion.
F32 fxFoliageReplicator::distanceAlpha(F32 dist) const {
    const tagFieldData& f = mFieldData;
    if (dist < f.mViewClosest - f.mFadeOutRegion || dist > f.mViewDistance + f.mFadeInRegion)
        return -1.0f;
    if (dist < f.mViewClosest)
        return 1.0f - mFadeOutSlope * (f.mViewClosest - dist);
    if (dist > f.mViewDistance)
        return 1.0f - mFadeInSlope * (dist - f.mViewDistance);
    return 1.0f;
}

void fxFoliageReplicator::renderBillboards(SceneState* state, F32 elapsed) {
    const tagFieldData& f = mFieldData;
    // The cosine swings the brightness about the midpoint: limits of 0.4 and 1 give a midpoint of
    // 0.7 and an amplitude of 0.3.
    const F32 lumMid = (f.mMinLuminance + f.mMaxLuminance) / 2.0f;
    const F32 lumAmp = f.mMaxLuminance - lumMid;
    const F32 farLimit = f.mViewDistance + f.mFadeInRegion;
    F32 sx = 0, sy = 0, luminance = 1;
    if (f.mSwayOn && f.mSwaySync) {
        const U32 i = tableIndex(mSharedSwayPhase);
        // The cosine moves the top sideways and the sine moves it front to back, so it traces an
        // ellipse. Synchronised sway is worked out once here and used for every billboard of the
        // frame.
        sx = f.mSwayMagnitudeSide * mCosTable[i];
        sy = f.mSwayMagnitudeFront * mSinTable[i];
        mSharedSwayPhase = wrapPhase(mSharedSwayPhase + mSharedSwayRate * elapsed);
    }
    if (f.mLightOn && f.mLightSync) {
        luminance = lumAmp * mCosTable[tableIndex(mSharedLightPhase)] + lumMid;
        mSharedLightPhase = wrapPhase(mSharedLightPhase + mSharedLightRate * elapsed);
    }

    if (f.mUseCulling) {
        mRenderList.visibleItems.clear();
        // Nothing beyond the end of the fade would be drawn, so the pyramid ends there, or at the
        // far plane if that is nearer.
        const F32 distance = std::min(farLimit, F32(state->getFarPlane()));
        mRenderList.SetupClipPlanes(state, distance);
        if (f.mUseDebugInfo) {
            zuvedEnable(GL_BLEND);
            zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        mRenderList.CompileVisibleSet(getRoot(), getRenderTransform(), f.mUseDebugInfo);
        if (f.mUseDebugInfo)
            zuvedDisable(GL_BLEND);
    } else {
        mRenderList.visibleItems.clear();
        for (auto& item : mItems)
            mRenderList.visibleItems.push_back(item.get());
    }
    // Moved on before the loop, so the marks left by the previous frame no longer match.
    mFrameCounter++;
    if (mRenderList.visibleItems.empty())
        return;

    zuvedEnable(GL_TEXTURE_2D);
    zuvedBindTexture(GL_TEXTURE_2D, f.mFoliageTexture ? f.mFoliageTexture.getGLName() : 0);
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    zuvedEnable(GL_ALPHA_TEST);
    zuvedEnable(GL_CULL_FACE);
    // The quads are wound clockwise as the camera sees them; they always face it.
    zuvedFrontFace(GL_CW);
    zuvedAlphaFunc(GL_GREATER, f.mAlphaCutoff);

    const Point3F camera = state->getCameraPosition();
    for (fxFoliageItem* item : mRenderList.visibleItems) {
        if (item->lastDrawnFrame == mFrameCounter)
            continue;
        // Marked before the distance tests, so a repeat is dropped even when the first was not
        // drawn. It also makes the phases below advance once a frame; otherwise a billboard in
        // three visible leaves would sway three times as fast.
        item->lastDrawnFrame = mFrameCounter;
        if (f.mSwayOn && !f.mSwaySync) {
            const U32 i = tableIndex(item->swayPhase);
            sx = f.mSwayMagnitudeSide * mCosTable[i];
            sy = f.mSwayMagnitudeFront * mSinTable[i];
            item->swayPhase = wrapPhase(item->swayPhase + item->swayRate * elapsed);
        }
        if (f.mLightOn && !f.mLightSync) {
            luminance = lumAmp * mCosTable[tableIndex(item->lightPhase)] + lumMid;
            item->lightPhase = wrapPhase(item->lightPhase + item->lightRate * elapsed);
        }
        const Point3F foot = item->transform.getPosition();
        const F32 dist = (foot - camera).len();
        // The tests that skip a billboard all come before the matrix is pushed, so the stack stays
        // balanced.
        if (dist > state->getVisibleDistance())
            continue;
        const F32 fogAlpha = 1.0f - state->getHazeAndFog(dist, foot.z - camera.z);
        if (fogAlpha < 0.0001f)
            continue;
        F32 alpha = distanceAlpha(dist);
        if (alpha < 0.0f)
            continue;
        // The stronger of the two fades wins, and they are not multiplied: 0.6 by distance and 0.7
        // by fog give 0.6.
        alpha = std::min(alpha, fogAlpha);

        zuvedPushMatrix();
        dglMultMatrix(&item->transform);
        MatrixF mv;
        dglGetModelview(&mv);
        // Replacing the first two columns turns the quad's width and depth to the viewer's axes,
        // while the third column keeps the world's up direction. The billboard therefore turns to
        // the camera but does not tip over when the camera looks up or down.
        mv.setColumn(0, Point4F(1, 0, 0, 0));
        mv.setColumn(1, Point4F(0, 1, 0, 0));
        dglLoadMatrix(&mv);
        const F32 u0 = item->flipped ? 1.0f : 0.0f, u1 = 1.0f - u0;
        const F32 hw = item->width * 0.5f, h = item->height;
        zuvedBegin(GL_QUADS);
        zuvedColor4f(luminance, luminance, luminance, alpha);
        zuvedTexCoord2f(u0, 0);
        // Sway is added to the two top corners alone, so the foot stays planted.
        zuvedVertex3f(-hw + sx, sy, h);
        zuvedTexCoord2f(u1, 0);
        zuvedVertex3f(hw + sx, sy, h);
        // The colour holds for the vertices that follow, so this changes just the bottom pair and
        // the quad fades towards the ground. The smaller value is taken so that the foot is never
        // more opaque than the top.
        if (f.mGroundAlpha < 1.0f)
            zuvedColor4f(luminance, luminance, luminance, std::min(f.mGroundAlpha, alpha));
        zuvedTexCoord2f(u1, 1);
        zuvedVertex3f(hw, 0, 0);
        zuvedTexCoord2f(u0, 1);
        zuvedVertex3f(-hw, 0, 0);
        zuvedEnd();
        zuvedPopMatrix();
    }

    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Winding and the states below are global to GL, so they are put back for whatever draws next.
    zuvedFrontFace(GL_CCW);
    zuvedDisable(GL_CULL_FACE);
    zuvedDisable(GL_ALPHA_TEST);
    zuvedDisable(GL_BLEND);
    zuvedDisable(GL_TEXTURE_2D);
}

// The client's counterpart of SyncFoliageReplicators: it picks out the ghosts in the set and
// builds their foliage at once from the fields they hold. Setting the flag also makes later field
// updates rebuild it.
ConsoleFunction(StartFoliageReplication, void, 1, 1, "()") {
    if (!Sim::gfxFoliageSet) {
        Con::warnf("fxFoliageReplicator - Cannot locate the 'fxFoliageSet', this is bad!");
        return;
    }
    for (U32 i = 0; i < Sim::gfxFoliageSet->size(); ++i) {
        auto* r = dynamic_cast<fxFoliageReplicator*>((*Sim::gfxFoliageSet)[i]);
        if (r && r->isGhost()) {
            r->mReplicationStarted = true;
            r->CreateFoliage();
        }
    }
    Con::printf("fxFoliageReplicator - Client Foliage Replication Startup is complete.");
}
