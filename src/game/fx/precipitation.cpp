/*
 * Simulates and draws precipitation around the camera on client ghosts; the server object holds
 * the settings and sends them, with percentage changes and storms, through packUpdate. Each ghost
 * tick advanceStorm fades the percentage and refits the drop list, then advanceDrops moves the
 * drops, wraps them into a box near the eye and starts a splash where one lands. interpolateTick
 * places the visible drops for the frame, and renderObject draws drops, then splashes. Splashes
 * are a linked list threaded through the drops themselves, so a drop must be unlinked before it is
 * destroyed and must not move in memory while linked.
 */
#include "game/fx/precipitation.h"

#include "audio/audioDataBlock.h"
#include "collision/collision.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "game/connection/gameConnection.h"
#include "game/fx/keyAnimation.h"
#include "game/fx/weatherServices.h"
#include "game/physicsLimits.h"
#include "game/shapes/shapeBase.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "math/mRect.h"
#include "net/netConnection.h"
#include "platform/loadScope.h"
#include "platform/profiler.h"
#include "scene/container.h"
#include "scene/sceneState.h"
#include "sim/consoleTypes.h"
#include "sim/objectLabel.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

IMPLEMENT_NET_CLASS_RECORD(PrecipitationData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(Precipitation, 1, AbstractClassRep::NetTypeObject, 0);

S32 TypePrecipitationDataPtr = -1;
// One static allowance serves every Precipitation object, for drops and splashes alike, so adding
// a second storm does not double what may be drawn.
FrameFill Precipitation::smFrameFill(Precipitation::FillScreens, Precipitation::MaxDrops);

namespace {

DataBlockPtrType<PrecipitationData> gPrecipitationDataPtrType(&TypePrecipitationDataPtr, "TypePrecipitationDataPtr",
                                                              "PrecipitationData");

constexpr F32 WorldExtent = 1000000.0f;
constexpr F32 TwoPi = 6.283185307179586f;
constexpr F32 DefaultBoxWidth = 200.0f;
constexpr F32 DefaultBoxHeight = 100.0f;
// What can stop a drop. The landing point is found when a drop wraps and then kept, so a type that
// moves about would leave drops landing where it used to be.
constexpr U32 CutoffMask =
    TerrainObjectType | InteriorObjectType | WaterObjectType | StaticShapeObjectType | StaticTSObjectType;

F32 dropRandom() {
    return weatherHooks().random();
}

// Whole box sizes added below the minimum or taken off above the maximum until the value is
// inside; computed rather than looped, so a far-away value costs no more than a near one.
bool wrapAxis(F32& value, F32 min, F32 max, F32 size) {
    // Written as a negated test so that NaN is refused along with zero and negative sizes, before
    // the divisions below.
    if (!(size > 0.0f))
        return false;
    if (value < min) {
        // With a range of -100 to 100 and size 200, a value of -350 is 250 short: 250 / 200 =
        // 1.25, rounded up to 2, so 400 is added and it lands at 50. The second test catches a
        // rounding error that leaves the sum just under min.
        value += std::ceil((min - value) / size) * size;
        if (value < min)
            value += size;
        return true;
    }
    if (value > max) {
        value -= std::ceil((value - max) / size) * size;
        if (value > max)
            value -= size;
        return true;
    }
    return false;
}

GameConnection* serverConnection() {
    // The cast gives null when there is no server connection or it is of another kind.
    // cameraObject passes that on, and its callers then do nothing.
    return dynamic_cast<GameConnection*>(NetConnection::getConnectionToServer());
}

ShapeBase* cameraObject() {
    GameConnection* con = serverConnection();
    return con ? con->getCameraObject() : nullptr;
}

} // namespace

// ---- PrecipitationData ----

void PrecipitationData::initPersistFields() {
    Parent::initPersistFields();
    addField("soundProfile", TypeAudioProfilePtr, FIELD_OFFSET(soundProfile, PrecipitationData));
    addField("dropTexture", TypeFilename, FIELD_OFFSET(dropTexture, PrecipitationData));
    addField("splashTexture", TypeFilename, FIELD_OFFSET(splashTexture, PrecipitationData));
    addField("dropSize", TypeF32, FIELD_OFFSET(dropSize, PrecipitationData));
    addField("splashSize", TypeF32, FIELD_OFFSET(splashSize, PrecipitationData));
    addField("splashMS", TypeS32, FIELD_OFFSET(splashMS, PrecipitationData));
    addField("useTrueBillboards", TypeBool, FIELD_OFFSET(useTrueBillboards, PrecipitationData));
}

bool PrecipitationData::onAdd() {
    if (!Parent::onAdd())
        return false;
    // A datablock received over the network knows its sound only by the id that unpackData stored,
    // so it is looked up here. If that fails the error is logged and the datablock is still added,
    // without a sound.
    if (!soundProfile && soundProfileId != 0) {
        if (auto* profile = dynamic_cast<AudioProfile*>(Sim::findObject(soundProfileId)))
            soundProfile = profile;
        else
            Con::errorf("Error, unable to load sound profile for precipitation datablock");
    }
    // Values set by a script never pass through unpackData, so they are held to the range here as
    // well.
    keepSizes();
    return true;
}

// A drop or a splash is a quad `size` either side of its point, drawn for every drop each frame:
// 50 world units is already a quad of a hundred across, a fog bank rather than a drop, and near
// it every one covers the screen. The wire carries the whole F32, so a peer's value is held to
// the same range when it arrives. Below 0 (or no number) is 0: no drop is drawn.
void PrecipitationData::keepSizes() {
    PhysicsLimits::clampField(this, "dropSize", dropSize, 0.0f, MaxSize);
    PhysicsLimits::clampField(this, "splashSize", splashSize, 0.0f, MaxSize);
}

void PrecipitationData::packData(BitStream* stream) {
    Parent::packData(stream);
    // The flag tells unpackData whether an id follows. The order and types of all writes here must
    // match its reads exactly, or everything after the first difference is misread.
    if (stream->writeFlag(soundProfile.get() != nullptr))
        writeDataBlockId(stream, soundProfile->getId());
    stream->writeString(dropTexture);
    stream->writeString(splashTexture);
    stream->write(dropSize);
    stream->write(splashSize);
    stream->write(splashMS);
    stream->writeFlag(useTrueBillboards);
}

void PrecipitationData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    soundProfileId = stream->readFlag() ? readDataBlockId(stream) : 0;
    dropTexture = stream->readSTString();
    splashTexture = stream->readSTString();
    stream->read(&dropSize);
    stream->read(&splashSize);
    stream->read(&splashMS);
    useTrueBillboards = stream->readFlag();
    keepSizes();
}

// ---- Precipitation ----

Precipitation::Precipitation() {
    mTypeMask |= ProjectileObjectType;
    // ScopeAlways because the drops surround each client's camera: the object has to reach every
    // client wherever it stands in the world.
    mNetFlags |= Ghostable | ScopeAlways;
    for (U32 i = 0; i < 4; ++i)
        for (U32 j = 0; j < 4; ++j) {
            // The drop texture is a sheet of 4 by 4 images, row i and column j at index 4 * i + j.
            // Index 6 is row 1, column 2: u from 0.5 to 0.75, v from 0.25 to 0.5. The corners go
            // round the cell in the same order as the vertices in drawDrops.
            Point2F* c = mDropImageCoords[4 * i + j];
            c[0].set(F32(j) / 4, F32(i) / 4);
            c[1].set(F32(j + 1) / 4, F32(i) / 4);
            c[2].set(F32(j + 1) / 4, F32(i + 1) / 4);
            c[3].set(F32(j) / 4, F32(i + 1) / 4);
        }
    for (U32 i = 0; i < 2; ++i)
        for (U32 j = 0; j < 2; ++j) {
            // Splash frames sit in a 2 by 2 sheet in the same layout, so frame 2 is row 1, column
            // 0: u from 0 to 0.5, v from 0.5 to 1.
            Point2F* c = mSplashFrameCoords[2 * i + j];
            c[0].set(F32(j) / 2, F32(i) / 2);
            c[1].set(F32(j + 1) / 2, F32(i) / 2);
            c[2].set(F32(j + 1) / 2, F32(i + 1) / 2);
            c[3].set(F32(j) / 2, F32(i + 1) / 2);
        }
}

Precipitation::~Precipitation() {
    mDropTexture = TextureHandle();
    mSplashTexture = TextureHandle();
}

void Precipitation::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Movement");
    addField("minSpeed", TypeF32, FIELD_OFFSET(mMinSpeed, Precipitation));
    addField("maxSpeed", TypeF32, FIELD_OFFSET(mMaxSpeed, Precipitation));
    addField("minMass", TypeF32, FIELD_OFFSET(mMinMass, Precipitation));
    addField("maxMass", TypeF32, FIELD_OFFSET(mMaxMass, Precipitation));
    endGroup("Movement");
    addGroup("Turbulence");
    addField("maxTurbulence", TypeF32, FIELD_OFFSET(mMaxTurbulence, Precipitation));
    addField("turbulenceSpeed", TypeF32, FIELD_OFFSET(mTurbulenceSpeed, Precipitation));
    addField("rotateWithCamVel", TypeBool, FIELD_OFFSET(mRotateWithCamVel, Precipitation));
    addField("useTurbulence", TypeBool, FIELD_OFFSET(mUseTurbulence, Precipitation));
    endGroup("Turbulence");
    addField("numDrops", TypeS32, FIELD_OFFSET(mNumDrops, Precipitation));
    addField("boxWidth", TypeF32, FIELD_OFFSET(mBoxWidth, Precipitation));
    addField("boxHeight", TypeF32, FIELD_OFFSET(mBoxHeight, Precipitation));
    addField("doCollision", TypeBool, FIELD_OFFSET(mDoCollision, Precipitation));
}

void Precipitation::correctBox() {
    const char* name = getName() ? getName() : "";
    // The negated test also catches NaN. wrapAxis leaves a drop alone when the size is not
    // positive, so a bad box would let drops fall away for good; this therefore runs after each
    // way the sizes can be set: adding, editing and network updates.
    if (!(mBoxWidth > 0.0f)) {
        Con::warnf("Precipitation(%s) boxWidth <= 0, using %g", name, DefaultBoxWidth);
        mBoxWidth = DefaultBoxWidth;
    }
    if (!(mBoxHeight > 0.0f)) {
        Con::warnf("Precipitation(%s) boxHeight <= 0, using %g", name, DefaultBoxHeight);
        mBoxHeight = DefaultBoxHeight;
    }
}

void Precipitation::loadTextures() {
    // The server object draws nothing and so loads no textures.
    if (!isGhost() || !mDataBlock)
        return;
    mDropTexture = TextureHandle();
    mSplashTexture = TextureHandle();
    if (mDataBlock->dropTexture && mDataBlock->dropTexture[0])
        mDropTexture = TextureHandle(mDataBlock->dropTexture, HeldTexture, false);
    if (mDataBlock->splashTexture && mDataBlock->splashTexture[0])
        mSplashTexture = TextureHandle(mDataBlock->splashTexture, HeldTexture, false);
    // Set even when the datablock names no texture, so that onAdd does not try again. An empty
    // splash handle also keeps advanceDrops from creating splashes.
    mTexturesLoaded = true;
}

bool Precipitation::onNewDataBlock(GameBaseData* dptr) {
    // A datablock of another class becomes null here and is refused. The member has to be set
    // before loadTextures, which reads the file names through it.
    mDataBlock = dynamic_cast<PrecipitationData*>(dptr);
    if (!mDataBlock || !Parent::onNewDataBlock(dptr))
        return false;
    loadTextures();
    scriptOnNewDataBlock();
    return true;
}

bool Precipitation::onAdd() {
    if (!Parent::onAdd())
        return false;
    correctBox();
    if (isGhost()) {
        // The drops are made before the object joins the scene. If memory is refused, the parent's
        // onAdd is undone, so a failed add leaves nothing half registered.
        if (!fillDropList()) {
            Parent::onRemove();
            return false;
        }
        if (mDataBlock && mDataBlock->soundProfile)
            mAudioHandle = weatherHooks().playSound(mDataBlock->soundProfile, &getTransform());
    }
    // The drops follow the camera rather than the object's position, so the bounds span a million
    // units each way and the object counts as visible from practically anywhere. They must be set
    // before resetWorldBox, which works from them.
    mObjBox.min.set(-WorldExtent, -WorldExtent, -WorldExtent);
    mObjBox.max.set(WorldExtent, WorldExtent, WorldExtent);
    // A ghost's datablock normally came first and brought its textures.
    if (!mTexturesLoaded)
        loadTextures();
    resetWorldBox();
    addToScene();
    return true;
}

void Precipitation::onRemove() {
    removeFromScene();
    Parent::onRemove();
    if (mAudioHandle != 0) {
        weatherHooks().stopSound(mAudioHandle);
        mAudioHandle = 0;
    }
    if (isGhost())
        killDropList();
}

void Precipitation::inspectPostApply() {
    correctBox();
    if (isGhost())
        fillDropList();
    // An edit on the server reaches the clients through the settings block of packUpdate, guarded
    // by this bit.
    setMaskBits(DataMask);
}

void Precipitation::setPercentage(F32 pct) {
    mPercentage = pct;
    // On the server this only marks the value for sending; the ghost refits its drop list when
    // unpackUpdate sees the target count change. The value is not clamped here, as targetDropCount
    // bounds the resulting count.
    if (isServerObject())
        setMaskBits(PercentageMask);
}

void Precipitation::modifyStorm(F32 pct, U32 ms) {
    mStormEndPct = std::clamp(pct, 0.0f, 1.0f);
    // std::clamp hands NaN back unchanged, and NaN is the one value not equal to itself. It is
    // turned into 0, so the storm ends with no drops.
    if (!(pct == pct))
        mStormEndPct = 0.0f;
    mStormTotalTime = ms;
    // The server only records the request and sends it on. The fade itself runs on each ghost,
    // against the ghost's own clock.
    if (isServerObject()) {
        setMaskBits(StormMask);
        return;
    }
    mStormStartTime = FxClock::virtualMilliseconds();
    // The fade starts from the present percentage, so a storm that arrives during another carries
    // on from where that one had got to, without a jump.
    mStormStartPct = mPercentage;
    mStormValid = true;
}

Point3F Precipitation::getWindVelocity() const {
    Point3F wind(0, 0, 0);
    // The hook's wind is turned round before use. With no sky to ask, the air is still.
    if (weatherHooks().skyWind(&wind))
        return -wind;
    return Point3F(0, 0, 0);
}

U32 Precipitation::targetDropCount() const {
    const F32 density = Con::getFloatVariable("$pref::precipitationDensity", 1.0f);
    // 1000 drops at 0.5 percent-as-fraction and density 0.75 give 375; fractions are cut off. The
    // range is tested before the cast because converting a negative, NaN or oversized float to U32
    // is undefined.
    const F64 wanted = F64(density) * F64(F32(mNumDrops) * mPercentage);
    if (!(wanted > 0.0))
        return 0;
    if (wanted >= F64(MaxDrops))
        return MaxDrops;
    return U32(wanted);
}

bool Precipitation::fillDropList() {
    const U32 target = targetDropCount();
    while (mDrops.size() > target) {
        // Unlinked before it is popped, or the splash list would keep a pointer to a destroyed
        // drop.
        destroySplash(&mDrops.back());
        mDrops.pop_back();
    }
    if (mDrops.size() == target)
        return true;
    // A count once refused is not tried again each tick while a storm grows towards it.
    if (mRefusedDrops != 0 && target >= mRefusedDrops)
        return false;
    // The drops a mission's objects ask for add up: they are taken inside a load scope, and a
    // count the heaps cannot hold is refused by name with the list as it was.
    const size_t had = mDrops.size();
    U64 bytes = 0;
    const bool made = Memory::tryLoad(
        [&] {
            while (mDrops.size() < target) {
                mDrops.emplace_back();
                spawnNewDrop(&mDrops.back());
            }
        },
        &bytes);
    if (made)
        return true;
    // New drops are in no splash list yet. The old ones are: popping from the back moves none of
    // them, where a shrink could move them all.
    while (mDrops.size() > had)
        mDrops.pop_back();
    // Remembered so that a growing storm does not repeat the attempt and the message each tick:
    // after a refusal at 5000, targets of 5000 or more return at once, while 4000 is still tried.
    // New settings in unpackUpdate clear it.
    mRefusedDrops = target;
    Con::errorf("%s: not enough memory for %u drops (a block of %llu bytes)", objectLabel(this).c_str(), target,
                static_cast<unsigned long long>(bytes));
    return false;
}

void Precipitation::killDropList() {
    // The head is cleared together with the drops, since the links live inside them.
    mSplashList = nullptr;
    mDrops.clear();
}

// Rolls everything afresh except the height, which is left to the callers: spawnNewDrop picks one
// at random, while wrapDrop keeps the old one and wraps it.
void Precipitation::spawnDrop(Raindrop* d) {
    PROFILE_SCOPE(PrecipSpawnDrop);
    d->fallSpeed = mMinSpeed + (mMaxSpeed - mMinSpeed) * dropRandom();
    d->position.x = mBoxWidth * dropRandom() - mBoxWidth / 2;
    d->position.y = mBoxWidth * dropRandom() - mBoxWidth / 2;
    // For a random value from 0 to 1 this gives 0 to 15, one of the sixteen images; the last
    // covers only half a step, so it comes up half as often. The min guards the index should the
    // hook return more.
    d->imageIndex = std::min(15u, U32(15.5f * dropRandom()));
    d->falling = true;
    d->swayPhase = TwoPi * dropRandom();
    d->mass = mMinMass + (mMaxMass - mMinMass) * dropRandom();
}

void Precipitation::spawnNewDrop(Raindrop* d) {
    spawnDrop(d);
    // Spread over the full height, so that a fresh list does not fall as a single sheet. The place
    // is relative to the world's origin; the next advanceDrops wraps it into the box at the eye.
    d->position.z = mBoxHeight * dropRandom() - mBoxHeight / 2;
}

void Precipitation::wrapDrop(Raindrop* d, const Box3F& box) {
    // For a single drop. The loop in advanceDrops uses the other overload, so the wind is asked
    // for once per tick rather than once per drop.
    wrapDrop(d, box, getWindVelocity());
}

void Precipitation::wrapDrop(Raindrop* d, const Box3F& box, const Point3F& wind) {
    bool wrapped = wrapAxis(d->position.x, box.min.x, box.max.x, mBoxWidth);
    wrapped |= wrapAxis(d->position.y, box.min.y, box.max.y, mBoxWidth);
    // Leaving through the floor makes it a new drop with new speed, mass and image; leaving by a
    // side or the top, as when the camera moves, keeps the drop and only shifts it.
    if (d->position.z < box.min.z) {
        spawnDrop(d);
        d->position.x += box.min.x;
        d->position.y += box.min.y;
        // spawnDrop left z alone, so the overshoot carries over: in a box from 0 to 100, a drop at
        // -3 comes back at 97.
        wrapAxis(d->position.z, box.min.z, box.max.z, mBoxHeight);
        wrapped = true;
    } else {
        wrapped |= wrapAxis(d->position.z, box.min.z, box.max.z, mBoxHeight);
    }
    // A new column of air means a new landing point. The ray is cast only then, not every tick,
    // which keeps a large list affordable.
    if (wrapped)
        findDropCutoff(d, wind);
}

void Precipitation::findDropCutoff(Raindrop* d) {
    findDropCutoff(d, getWindVelocity());
}

void Precipitation::findDropCutoff(Raindrop* d, const Point3F& wind) {
    PROFILE_SCOPE(PrecipFindDropCutoff);
    if (!mDoCollision) {
        // A height of -1000 stands for no ground, here and when the ray hits nothing.
        d->cutoffPoint.set(0, 0, -1000);
        d->falling = true;
        return;
    }
    // The drop's path for one tick, made of the same wind share and fall speed that advanceDrops
    // applies, so the ray follows the way the drop will really go.
    Point3F m = wind / d->mass - Point3F(0, 0, d->fallSpeed);
    m.normalize();
    RayInfo info;
    Container* container = getContainer();
    // The ray starts 500 units back up the path, not at the drop, so that it meets a roof overhead
    // before the floor below.
    if (container && container->castRay(d->position - m * 500.0f, d->position + m * 100.0f, CutoffMask, &info))
        d->cutoffPoint = info.point;
    else
        d->cutoffPoint.set(0, 0, -1000);
    // A drop that wraps to z 10 beneath a roof at z 30 has its cutoff above it: it is not falling,
    // and so stays hidden indoors until it wraps again.
    d->falling = d->position.z > d->cutoffPoint.z;
}

bool Precipitation::inSplashList(const Raindrop* d) const {
    // The head has no predecessor and, when alone, no successor either, so its links cannot show
    // that it is listed; it has to be compared with the list head.
    return d == mSplashList || d->nextSplash || d->prevSplash;
}

void Precipitation::createSplash(Raindrop* d) {
    PROFILE_SCOPE(PrecipCreateSplash);
    // A drop can land again while its last splash is still running. Linking it twice would tie the
    // list into a loop, so only the start time is renewed.
    if (!inSplashList(d)) {
        d->nextSplash = mSplashList;
        d->prevSplash = nullptr;
        if (mSplashList)
            mSplashList->prevSplash = d;
        mSplashList = d;
    }
    d->splashStartTime = FxClock::virtualMilliseconds();
}

void Precipitation::destroySplash(Raindrop* d) {
    PROFILE_SCOPE(PrecipDestroySplash);
    // Makes the call harmless for a drop without a splash, which fillDropList relies on. The drop
    // itself stays in mDrops; only its links go.
    if (!inSplashList(d))
        return;
    if (d->prevSplash)
        d->prevSplash->nextSplash = d->nextSplash;
    if (d->nextSplash)
        d->nextSplash->prevSplash = d->prevSplash;
    if (mSplashList == d)
        mSplashList = d->nextSplash;
    // inSplashList judges by these links, so a stale one would make the drop look listed and block
    // its next splash.
    d->nextSplash = d->prevSplash = nullptr;
}

void Precipitation::advanceStorm() {
    if (!mStormValid)
        return;
    const U32 elapsed = FxClock::virtualMilliseconds() - mStormStartTime;
    // From 0.2 to 1.0 over 4000 ms, 1000 ms in: t is 0.25 and the percentage 0.2 * 0.75 + 1.0 *
    // 0.25 = 0.4. A total time of 0 goes straight to the end, without a division by zero.
    const F32 t = mStormTotalTime == 0 ? 1.0f : F32(elapsed) / F32(mStormTotalTime);
    if (t >= 1.0f) {
        mPercentage = mStormEndPct;
        mStormValid = false;
    } else {
        mPercentage = mStormStartPct * (1.0f - t) + mStormEndPct * t;
    }
    fillDropList();
}

void Precipitation::processTick(const Move* move) {
    Parent::processTick(move);
    if (!isGhost())
        return;
    ShapeBase* camera = cameraObject();
    if (!camera)
        return;
    PROFILE_SCOPE(PrecipProcess);
    // The storm goes first, so that drops it adds are moved and wrapped within the same tick,
    // before anything draws them.
    advanceStorm();
    MatrixF eye;
    camera->getEyeTransform(&eye);
    advanceDrops(eye, camera->getCameraFov());
}

void Precipitation::advanceDrops(const MatrixF& eye, F32 fovDegrees) {
    const Point3F c = eye.getPosition();
    Point3F v = eye.getColumn3F(1);
    v.normalize();
    const F32 f = fovDegrees / 180.0f;
    // The box is pushed a quarter of its size along the view, to spend more drops where they can
    // be seen. With width 200 and a view along x, it reaches from 50 behind the eye to 150 ahead.
    const Point3F centre = c + Point3F(0.25f * mBoxWidth * v.x, 0.25f * mBoxWidth * v.y, 0.25f * mBoxHeight * v.z);
    const Point3F half(mBoxWidth / 2, mBoxWidth / 2, mBoxHeight / 2);
    const Box3F box(centre - half, centre + half);
    const Point3F wind = getWindVelocity();

    for (Raindrop& d : mDrops) {
        if (mUseTurbulence)
            d.swayPhase += mTurbulenceSpeed;
        // The heavier the drop, the less the wind carries it. Speeds here are in units per tick,
        // as they are added without a time factor.
        const Point3F drift = wind / d.mass;
        d.position += drift;
        d.position.z -= d.fallSpeed;
        // Wrapping comes before the landing test, so that the test uses the cutoff point of the
        // place the drop is now in.
        wrapDrop(&d, box, wind);
        if (d.falling && d.position.z < d.cutoffPoint.z) {
            // A landed drop stays in the list and goes on moving unseen until a wrap gives it a
            // new cutoff point. This tick's step is taken back, which leaves it where it was
            // before it crossed the surface.
            d.falling = false;
            d.position -= drift;
            d.position.z += d.fallSpeed;
            if (mSplashTexture)
                createSplash(&d);
        }
        d.visible = d.falling && mDot(d.position - c, v) > f;
    }

    const U32 now = FxClock::virtualMilliseconds();
    const S32 splashMS = mDataBlock ? mDataBlock->splashMS : 0;
    for (Raindrop* s = mSplashList; s;) {
        // Fetched first because destroySplash clears the links of s.
        Raindrop* next = s->nextSplash;
        // A splashMS of 0 or less ends every splash at once. With 400 ms, 250 ms in: t is 0.625,
        // and 4 * 0.625 = 2.5 shows frame 2 of 0 to 3.
        const F32 t = splashMS > 0 ? F32(now - s->splashStartTime) / F32(splashMS) : 1.0f;
        if (t >= 1.0f)
            destroySplash(s);
        else
            s->splashFrame = std::min(3u, U32(4.0f * t));
        s = next;
    }
}

void Precipitation::interpolateTick(F32 delta) {
    Parent::interpolateTick(delta);
    if (!isGhost())
        return;
    PROFILE_SCOPE(PrecipInterpolate);
    // Draws ahead of the last tick's position: at delta 1 the drop is at that position, at delta
    // 0.25 it is 0.75 of a tick further along the wind and down. Position itself is not changed,
    // so any number of frames can fall between ticks.
    const F32 k = 1.0f - delta;
    const Point3F wind = getWindVelocity();
    for (Raindrop& d : mDrops) {
        // Hidden drops keep an old drawPosition, so drawDrops has to apply the same test before
        // reading it.
        if (!d.visible)
            continue;
        Point3F o = wind * k;
        if (mUseTurbulence) {
            const F32 p = d.swayPhase + k * mTurbulenceSpeed;
            o += Point3F(std::sin(p), std::cos(p), 0) * mMaxTurbulence;
        }
        d.drawPosition = d.position + o / d.mass;
        d.drawPosition.z -= k * d.fallSpeed;
    }
}

bool Precipitation::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    if (isLastState(state, stateKey))
        return false;
    prepOwnRenderImage(state, stateKey, true, SceneRenderImage::SortLast);
    // Tries again on each prepared frame while no sound is playing, for instance when none could
    // be started in onAdd.
    if (mAudioHandle == 0 && mDataBlock && mDataBlock->soundProfile)
        mAudioHandle = weatherHooks().playSound(mDataBlock->soundProfile, &getTransform());
    return false;
}

void Precipitation::renderObject(SceneState* state, SceneRenderImage*) {
    PROFILE_SCOPE(PrecipRender);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    RectI viewport;
    dglGetViewport(&viewport);
    state->setupObjectProjection(this);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    // The object's own transform is not multiplied in, because drops and splashes are kept in
    // world coordinates.
    renderPrecip(state);
    renderSplashes(state);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    dglSetViewport(viewport);
}

void Precipitation::renderPrecip(SceneState* state) {
    ShapeBase* camera = cameraObject();
    if (!camera)
        return;
    // The velocity only slants the drops. With no camera object they are not drawn, though
    // renderSplashes still runs.
    drawDrops(state, camera->getVelocity());
}

void Precipitation::drawDrops(SceneState* state, const Point3F& u) {
    if (!mDataBlock)
        return;
    PROFILE_SCOPE(PrecipRenderPrecip);
    const Point3F c = state->getCameraPosition();
    const Point3F wind = getWindVelocity();

    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    zuvedDepthMask(GL_FALSE);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedBindTexture(GL_TEXTURE_2D, mDropTexture ? mDropTexture.getGLName() : 0);
    Point3F verts[4];
    Point2F coords[4];
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    zuvedEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // The arrays are locals that the loop refills before each draw call. The client states must be
    // switched off before returning, as the pointers do not outlive the function.
    zuvedVertexPointer(3, GL_FLOAT, 0, verts);
    zuvedTexCoordPointer(2, GL_FLOAT, 0, coords);
    zuvedColor4f(1, 1, 1, 1);

    MatrixF modelview;
    dglGetModelview(&modelview);
    Point3F camRight, camUp;
    // The rows of the modelview rotation are the camera's axes in world space: row 0 points right
    // and row 2 up.
    modelview.getRow(0, &camRight);
    modelview.getRow(2, &camUp);
    camRight.normalize();
    camUp.normalize();
    const bool billboards = mDataBlock->useTrueBillboards;
    const F32 size = mDataBlock->dropSize;
    const bool camMoving = mRotateWithCamVel && !u.isZero();
    RectI viewport;
    dglGetViewport(&viewport);
    smFrameFill.begin(viewport);

    for (const Raindrop& d : mDrops) {
        if (!d.visible)
            continue;
        const Point3F& p = d.drawPosition;
        if (!smFrameFill.take((c - p).len(), size)) {
            fillSpent();
            continue;
        }
        Point3F right, up;
        if (billboards) {
            right = camRight;
            up = camUp;
        } else {
            Point3F e = c - p;
            Point3F s = wind / d.mass;
            // A moving camera makes drops streak towards it, near ones most: the factor is 0.03 at
            // 10 units and stops at 0.15 from 2 units inwards, so it cannot blow up at the eye.
            if (camMoving)
                s -= u * (0.3f / std::max(e.len(), 2.0f));
            s.z -= d.fallSpeed;
            s.normalize();
            e.normalize();
            // The width lies at right angles to the drop's motion and to the line of sight. The
            // height is then tilted back against the motion, so the image stretches along the fall
            // while still showing towards the camera.
            mCross(-s, e, &right);
            right.normalize();
            mCross(e, right, &up);
            up -= s;
            up.normalize();
        }
        // Applied either side of the centre, so dropSize is half the edge: a size of 0.5 draws a
        // quad one unit across.
        right *= size;
        up *= size;
        verts[0] = p + right + up;
        verts[1] = p - right + up;
        verts[2] = p - right - up;
        verts[3] = p + right - up;
        const Point2F* tc = mDropImageCoords[std::min(d.imageIndex, 15u)];
        for (U32 i = 0; i < 4; ++i)
            coords[i] = tc[i];
        zuvedDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    }

    zuvedDisable(GL_TEXTURE_2D);
    zuvedDepthMask(GL_TRUE);
    zuvedDisable(GL_BLEND);
    zuvedDisableClientState(GL_VERTEX_ARRAY);
    zuvedDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void Precipitation::fillSpent() {
    // One warning per object, shared by drops and splashes; without the flag it could be printed
    // for each skipped quad in every frame.
    if (mFillWarned)
        return;
    Con::warnf("%s: the frame's precipitation fill is spent; its other drops and splashes are skipped",
               objectLabel(this).c_str());
    mFillWarned = true;
}

void Precipitation::renderSplashes(SceneState* state) {
    if (!mDataBlock)
        return;
    PROFILE_SCOPE(PrecipRenderSplash);
    MatrixF modelview;
    dglGetModelview(&modelview);
    Point3F right, up;
    modelview.getRow(0, &right);
    modelview.getRow(2, &up);
    right.normalize();
    up.normalize();
    const F32 size = mDataBlock->splashSize;
    // Every splash faces the camera squarely, so the two axes are scaled once here rather than for
    // each splash.
    right *= size;
    up *= size;
    const Point3F c = state->getCameraPosition();
    RectI viewport;
    dglGetViewport(&viewport);
    smFrameFill.begin(viewport);

    zuvedColor4f(1, 1, 1, 1);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedBindTexture(GL_TEXTURE_2D, mSplashTexture ? mSplashTexture.getGLName() : 0);
    zuvedEnable(GL_BLEND);
    // Splashes set their own blend function rather than inherit the last one drawn.
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    zuvedDepthMask(GL_FALSE);
    Point3F verts[4];
    Point2F coords[4];
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    zuvedEnableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedVertexPointer(3, GL_FLOAT, 0, verts);
    zuvedTexCoordPointer(2, GL_FLOAT, 0, coords);
    for (const Raindrop* s = mSplashList; s; s = s->nextSplash) {
        // Drawn where the drop landed, not at its position, because the drop moves on while its
        // splash plays.
        const Point3F& p = s->cutoffPoint;
        if (!smFrameFill.take((c - p).len(), size)) {
            fillSpent();
            continue;
        }
        verts[0] = p + right + up;
        verts[1] = p - right + up;
        verts[2] = p - right - up;
        verts[3] = p + right - up;
        const Point2F* tc = mSplashFrameCoords[std::min(s->splashFrame, 3u)];
        for (U32 i = 0; i < 4; ++i)
            coords[i] = tc[i];
        zuvedDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    }
    zuvedDisableClientState(GL_VERTEX_ARRAY);
    zuvedDisableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedDisable(GL_BLEND);
    zuvedDepthMask(GL_TRUE);
    zuvedDisable(GL_TEXTURE_2D);
}

U32 Precipitation::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    Parent::packUpdate(conn, mask, stream);
    // Each flag tells unpackUpdate whether its block follows, and the fields within must be read
    // there in this same order.
    if (stream->writeFlag(mask & DataMask)) {
        stream->write(mNumDrops);
        stream->write(mMinSpeed);
        stream->write(mMaxSpeed);
        stream->write(mBoxWidth);
        stream->write(mBoxHeight);
        stream->write(mMinMass);
        stream->write(mMaxMass);
        stream->write(mMaxTurbulence);
        stream->write(mTurbulenceSpeed);
        stream->writeFlag(mUseTurbulence);
        stream->writeFlag(mRotateWithCamVel);
        stream->writeFlag(mDoCollision);
    }
    if (stream->writeFlag(mask & PercentageMask))
        stream->write(mPercentage);
    // A storm travels only in an update of its own: a new ghost's first update never carries one.
    if (stream->writeFlag((mask & StormMask) && !(mask & ~(DataMask | PercentageMask | StormMask)))) {
        stream->write(mStormEndPct);
        stream->write(mStormTotalTime);
    }
    return 0;
}

void Precipitation::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    // Measured before anything is read, to be compared at the end; the drop list is refitted only
    // if the target count really changed.
    const U32 oldCount = targetDropCount();
    if (stream->readFlag()) {
        stream->read(&mNumDrops);
        stream->read(&mMinSpeed);
        stream->read(&mMaxSpeed);
        stream->read(&mBoxWidth);
        stream->read(&mBoxHeight);
        stream->read(&mMinMass);
        stream->read(&mMaxMass);
        stream->read(&mMaxTurbulence);
        stream->read(&mTurbulenceSpeed);
        mUseTurbulence = stream->readFlag();
        mRotateWithCamVel = stream->readFlag();
        mDoCollision = stream->readFlag();
        // The sender's box sizes are corrected on arrival, before wrapping uses them.
        correctBox();
        mRefusedDrops = 0;
    }
    if (stream->readFlag())
        stream->read(&mPercentage);
    if (stream->readFlag()) {
        F32 end = 0;
        U32 total = 0;
        stream->read(&end);
        stream->read(&total);
        // Comes after the percentage has been read, so that the fade starts from the value sent in
        // the same update.
        modifyStorm(end, total);
    }
    // Updates read before the ghost has been added must not build the list yet: onAdd fills it
    // itself, and undoes the add if that fails.
    if (targetDropCount() != oldCount && isProperlyAdded())
        fillDropList();
}

void Precipitation::registerClasses() {
    static bool done = false;
    // Repeated calls do nothing, so each class is registered once.
    if (done)
        return;
    done = true;
    ConsoleBaseType::registerType(&gPrecipitationDataPtrType);
    AbstractClassRep::registerClassRep(&PrecipitationData::dynClassRep);
    AbstractClassRep::registerClassRep(&Precipitation::dynClassRep);
}

ConsoleMethod(Precipitation, setPercentage, void, 3, 3, "(pct)") {
    F32 pct;
    // A fraction of numDrops, so 0.5 asks for half of them. Text that is not a usable number
    // leaves the percentage as it was.
    if (ScriptNumber::toFloat(argv[2], "Precipitation::setPercentage pct", &pct))
        object->setPercentage(pct);
}

ConsoleMethod(Precipitation, modifyStorm, void, 4, 4, "(pct, seconds)") {
    F32 pctAndSeconds[2];
    if (!ScriptNumber::toFloats(argv + 2, 2, "Precipitation::modifyStorm pct and seconds", pctAndSeconds))
        return;
    // Negative times end the fade at once.
    object->modifyStorm(pctAndSeconds[0], ScriptNumber::saturateToU32(F64(pctAndSeconds[1]) * 1000.0));
}
