/*
 * Turns a server-side strike into a bolt, a flash and delayed thunder on each client. The server
 * draws two fractions of the storm's box and posts them in an event; the client's unpack finds the
 * storm's ghost and process hands the event to processEvent, which builds the bolt and queues its
 * thunder. From then on advanceTime ages both lists and renderObject draws whatever bolts remain.
 * Texture and sound choices rely on the datablock's preload having sorted the names, loaded the
 * handles and set the counts. All storms share one random generator and one count of live bolts,
 * so each place that adds or drops a bolt must keep that count in step.
 */
#include "game/fx/weatherLightning.h"

#include "audio/audioDataBlock.h"
#include "collision/collision.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "game/fx/weatherServices.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "math/mRect.h"
#include "net/netConnection.h"
#include "platform/platformString.h"
#include "scene/container.h"
#include "scene/sceneState.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

IMPLEMENT_NET_CLASS_RECORD(WeatherLightningData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(WeatherLightning, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_CO_NETEVENT(WeatherLightningStrikeEvent, NetEvent::DirServerToClient);

MRandomLCG WeatherLightning::lkRandomGen;

namespace {

// What can stop a bolt on its way down. Water is included, so a bolt over a lake ends at the
// surface and not on the bed.
constexpr U32 GroundMask = StaticObjectType | TerrainObjectType | InteriorObjectType | WaterObjectType;

bool isEmptyName(const char* name) {
    return !name || !name[0];
}

// Non-empty names first in case-insensitive order, empty ones last.
template <size_t N> void sortNames(const char* (&names)[N]) {
    // Two empty names compare as equal, which keeps the ordering valid for the sort. Moving the
    // empty ones to the back is what lets loadTextures stop at the first gap.
    std::stable_sort(std::begin(names), std::end(names), [](const char* a, const char* b) {
        if (isEmptyName(a) || isEmptyName(b))
            return !isEmptyName(a) && isEmptyName(b);
        return dStricmp(a, b) < 0;
    });
}

// Loads names up to the first empty one and returns how many there were, so the names must already
// be sorted. All handles are cleared first, so a repeated preload with fewer names leaves no old
// texture behind the new count.
template <size_t N> U32 loadTextures(const char* (&names)[N], TextureHandle (&handles)[N]) {
    U32 count = 0;
    for (size_t i = 0; i < N; ++i)
        handles[i] = TextureHandle();
    while (count < N && !isEmptyName(names[count])) {
        handles[count] = TextureHandle(names[count], HeldTexture, false);
        ++count;
    }
    return count;
}

void bind(const TextureHandle& texture) {
    // An unset handle binds name 0, so a quad without a texture does not pick up the one bound
    // before it.
    zuvedBindTexture(GL_TEXTURE_2D, texture ? texture.getGLName() : 0);
}

void quad(const Point3F& a, const Point3F& b, const Point3F& c, const Point3F& d) {
    zuvedBegin(GL_TRIANGLE_FAN);
    zuvedTexCoord2f(0, 0);
    zuvedVertex3f(a.x, a.y, a.z);
    zuvedTexCoord2f(0, 1);
    zuvedVertex3f(b.x, b.y, b.z);
    zuvedTexCoord2f(1, 1);
    zuvedVertex3f(c.x, c.y, c.z);
    zuvedTexCoord2f(1, 0);
    zuvedVertex3f(d.x, d.y, d.z);
    zuvedEnd();
}

} // namespace

// ---- WeatherLightningBolt ----

F32 WeatherLightningBolt::strikeAlpha(F32 x, F32 t) {
    // The flash time splits into three equal parts: a cube-root rise, a hold at 1 and a straight
    // fall that reaches 0 at age t. The cube root makes the start abrupt: with t = 0.35 a part
    // lasts about 0.117 s, and an eighth of the way into the first the alpha is already 0.5.
    const F32 third = t / 3.0f;
    if (x < third)
        return std::pow(x / third, 1.0f / 3.0f);
    if (x < 2.0f * t / 3.0f)
        return 1.0f;
    return 1.0f - (x - 2.0f * t / 3.0f) / third;
}

// Rises in a straight line to 1 at half the flash time, then falls to 0 over the next sixth of it.
// With t = 0.35 the glow peaks at 0.175 s and is gone by about 0.233 s, just as the bolt itself
// starts to fade.
F32 WeatherLightningBolt::glowAlpha(F32 x, F32 t) {
    if (x < t / 2.0f)
        return x / (t / 2.0f);
    if (x < 2.0f * t / 3.0f)
        return 1.0f - (x - t / 2.0f) / (t / 6.0f);
    return 0.0f;
}

void WeatherLightningBolt::render(const Point3F& camera) {
    const Point3F& top = startPoint;
    const Point3F& ground = endPoint;
    const Point3F b = top - ground;
    Point3F right, up;
    // The cross product gives a direction square to both the bolt and the line to the camera, so
    // the bolt and glow quads turn about the bolt's axis to face the viewer. The second product is
    // square to the bolt as well; for the vertical bolts that processEvent builds, the flash
    // square therefore lies level at the height of the top.
    mCross(camera - ground, b, &right);
    right.normalize();
    mCross(right, b, &up);
    up.normalize();

    zuvedEnable(GL_DEPTH_TEST);
    // Depth is still tested, so terrain hides the bolt, but the see-through quad must not write
    // depth or it would cut into what is drawn behind it later.
    zuvedDepthMask(GL_FALSE);
    zuvedDepthFunc(GL_LEQUAL);

    const F32 strike = strikeAlpha(age, flashTime);
    const F32 glow = glowAlpha(age, flashTime);
    // Both are half widths taken from the bolt's height. A bolt 800 units high has w = 100 and W =
    // 400, so the bolt quad is 200 wide and the glow and flash quads are 800 wide.
    const F32 w = 0.125f * (top.z - ground.z);
    const F32 W = 4.0f * w;

    zuvedColor4f(1, 1, 1, strike);
    bind(strikeTexture);
    quad(top - right * w, top + right * w, ground + right * w, ground - right * w);

    // The glow is exactly 0 at age 0 and again from two thirds of the flash time on, and its large
    // quad is skipped then.
    if (glow != 0.0f) {
        zuvedColor4f(1, 1, 1, glow);
        bind(fuzzyTexture);
        quad(top - right * W, top + right * W, ground + right * W, ground - right * W);
        zuvedDepthMask(GL_TRUE);
    }

    zuvedColor4f(1, 1, 1, strike);
    bind(flashTexture);
    quad((top - right * W) + up * W, (top - right * W) - up * W, (top + right * W) - up * W,
         (top + right * W) + up * W);
    zuvedDepthMask(GL_TRUE);
}

// ---- WeatherLightningData ----

WeatherLightningData::WeatherLightningData() {
    // The name and sound id arrays have no initialisers in the class, so they must be filled here
    // before sortNames or the sound lookup reads them. An id of -1 stands until unpackData stores
    // another.
    std::fill(std::begin(strikeTextureNames), std::end(strikeTextureNames), nullptr);
    std::fill(std::begin(flashTextureNames), std::end(flashTextureNames), nullptr);
    std::fill(std::begin(fuzzyTextureNames), std::end(fuzzyTextureNames), nullptr);
    std::fill(std::begin(thunderSoundId), std::end(thunderSoundId), -1);
}

void WeatherLightningData::initPersistFields() {
    Parent::initPersistFields();
    addField("strikeTextures", TypeFilename, FIELD_OFFSET(strikeTextureNames, WeatherLightningData), NumStrikes,
             nullptr);
    addField("flashTextures", TypeFilename, FIELD_OFFSET(flashTextureNames, WeatherLightningData), NumFlashes, nullptr);
    addField("fuzzyTextures", TypeFilename, FIELD_OFFSET(fuzzyTextureNames, WeatherLightningData), NumFuzzies, nullptr);
    addField("strikeSound", TypeAudioProfilePtr, FIELD_OFFSET(strikeSound, WeatherLightningData));
    addField("thunderSounds", TypeAudioProfilePtr, FIELD_OFFSET(thunderSounds, WeatherLightningData), NumThunders,
             nullptr);
}

bool WeatherLightningData::onAdd() {
    if (!Parent::onAdd())
        return false;
    // The ids come from unpackData, so on a client they must have been unpacked before the
    // datablock is added.
    resolveStormSound(strikeSound, strikeSoundId, "WeatherLightningData");
    for (U32 i = 0; i < NumThunders; ++i)
        resolveStormSound(thunderSounds[i], thunderSoundId[i], "WeahterLightningData");
    return true;
}

bool WeatherLightningData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    // Sorting runs on server and client alike and has to come before loading, which stops at the
    // first empty name. Only a client needs the textures themselves.
    sortNames(strikeTextureNames);
    sortNames(flashTextureNames);
    sortNames(fuzzyTextureNames);
    if (!server) {
        strikeTextureCount = loadTextures(strikeTextureNames, strikeTextures);
        flashTextureCount = loadTextures(flashTextureNames, flashTextures);
        fuzzyTextureCount = loadTextures(fuzzyTextureNames, fuzzyTextures);
    }
    thunderCount = gatherStormSounds(thunderSounds, NumThunders);
    return true;
}

void WeatherLightningData::packData(BitStream* stream) {
    Parent::packData(stream);
    // Every slot is written, used or not, so no counts go into the stream. unpackData must read
    // the same number of slots in the same order, or everything after the mismatch is misread.
    for (const char* name : strikeTextureNames)
        stream->writeString(name);
    for (const char* name : flashTextureNames)
        stream->writeString(name);
    for (const char* name : fuzzyTextureNames)
        stream->writeString(name);
    packStormSound(stream, strikeSound);
    for (U32 i = 0; i < NumThunders; ++i)
        packStormSound(stream, thunderSounds[i]);
}

void WeatherLightningData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    for (const char*& name : strikeTextureNames)
        name = stream->readSTString();
    for (const char*& name : flashTextureNames)
        name = stream->readSTString();
    for (const char*& name : fuzzyTextureNames)
        name = stream->readSTString();
    strikeSoundId = unpackStormSound(stream);
    for (U32 i = 0; i < NumThunders; ++i)
        thunderSoundId[i] = unpackStormSound(stream);
}

// ---- WeatherLightning ----

WeatherLightning::WeatherLightning() : LightningStorm(9) {
    // Strike events name the storm by its ghost, so the storm is kept in scope for every client
    // wherever it stands.
    mNetFlags |= Ghostable | ScopeAlways;
    mTypeMask |= StaticObjectType | EnvironmentObjectType;
}

// Equals the number of bolts held by all storms together: processEvent adds one, advanceTime takes
// one off for each bolt that dies, and clearBolts takes off the rest.
U32 WeatherLightning::sLiveBolts = 0;

WeatherLightning::~WeatherLightning() {
    clearBolts();
}

void WeatherLightning::clearBolts() {
    // The size must be subtracted before the list is emptied. A second call, as when the
    // destructor follows onRemove, finds an empty list and subtracts 0.
    sLiveBolts -= U32(activeBolts.size());
    activeBolts.clear();
}

void WeatherLightning::initPersistFields() {
    Parent::initPersistFields();
    addField("strikesPerMinute", TypeS32, FIELD_OFFSET(strikesPerMinute, WeatherLightning));
    addField("boltDeathAge", TypeF32, FIELD_OFFSET(boltDeathAge, WeatherLightning));
}

void WeatherLightning::onRemove() {
    // Live bolts go, queued thunder is dropped unplayed.
    clearBolts();
    soundEvents.clear();
    Parent::onRemove();
}

bool WeatherLightning::onNewDataBlock(GameBaseData* dptr) {
    // A datablock of another type leaves the pointer null and the change is refused. The random
    // getters and the sound code check for null for that reason.
    mDataBlock = dynamic_cast<WeatherLightningData*>(dptr);
    if (!mDataBlock || !Parent::onNewDataBlock(dptr))
        return false;
    scriptOnNewDataBlock();
    return true;
}

void WeatherLightning::strikeRandomPoint() {
    if (isGhost())
        return;
    // The two draws are separate statements because C++ does not fix the order in which arguments
    // are evaluated; this way x always takes the first number.
    const F32 fx = lkRandomGen.randF();
    const F32 fy = lkRandomGen.randF();
    postStrike(fx, fy, nullptr);
}

// Only the fractions travel, and each client works out the world position from its own copy of the
// box. The target object is not used, since these bolts strike points and not objects.
NetEvent* WeatherLightning::makeStrikeEvent(F32 fx, F32 fy, SceneObject*) {
    auto* event = new WeatherLightningStrikeEvent;
    event->mLightning = this;
    event->mStrikePoint[0] = fx;
    event->mStrikePoint[1] = fy;
    return event;
}

U32 WeatherLightning::randomIndex(U32 count) {
    // Maps a draw from 0 to 1 onto 0 to count - 1. With a count of 4, a draw of 0.5 gives ceil(2)
    // - 1 = 1 and a draw of 1 gives 3. A draw of 0, or a count of 0, gives -1 and is raised to 0,
    // so callers must cope with index 0 of an empty list.
    const F32 scaled = std::ceil(lkRandomGen.randF() * F32(count)) - 1.0f;
    return scaled < 0.0f ? 0u : U32(scaled);
}

TextureHandle WeatherLightning::getRandomStrike() {
    if (!mDataBlock)
        return TextureHandle();
    // With no textures loaded the index is 0 and the handle there is empty, which bind accepts.
    return mDataBlock->strikeTextures[std::min<U32>(randomIndex(mDataBlock->strikeTextureCount),
                                                    WeatherLightningData::NumStrikes - 1)];
}

TextureHandle WeatherLightning::getRandomFlash() {
    if (!mDataBlock)
        return TextureHandle();
    return mDataBlock->flashTextures[std::min<U32>(randomIndex(mDataBlock->flashTextureCount),
                                                   WeatherLightningData::NumFlashes - 1)];
}

TextureHandle WeatherLightning::getRandomFuzzy() {
    if (!mDataBlock)
        return TextureHandle();
    return mDataBlock->fuzzyTextures[std::min<U32>(randomIndex(mDataBlock->fuzzyTextureCount),
                                                   WeatherLightningData::NumFuzzies - 1)];
}

S32 WeatherLightning::getRandomSound() {
    if (!mDataBlock)
        return -1;
    const U32 index = std::min<U32>(randomIndex(mDataBlock->thunderCount), WeatherLightningData::NumThunders - 1);
    // Returns a slot number and not the profile, so the sound is looked up again when the thunder
    // is due.
    return mDataBlock->thunderSounds[index] ? S32(index) : -1;
}

void WeatherLightning::processEvent(WeatherLightningStrikeEvent* event) {
    // The limit is tested before anything is built, so a refused strike makes no sound either: its
    // thunder and strike sound are skipped along with the bolt.
    if (sLiveBolts >= MaxLiveBolts) {
        if (!mBoltRefusedSaid) {
            Con::warnf("WeatherLightning %d: %u bolts are shown already; bolts beyond them are not shown", S32(getId()),
                       U32(MaxLiveBolts));
            mBoltRefusedSaid = true;
        }
        return;
    }
    const Point3F pos = getPosition();
    const Point3F& s = mObjScale;
    auto bolt = std::make_unique<WeatherLightningBolt>();
    // Fractions run from one edge of the box to the other around its centre. With a scale of 1000
    // in x, a fraction of 0.25 gives 250 - 500, which is 250 units to the negative side of the
    // centre.
    const Point3F p =
        pos + Point3F(event->mStrikePoint[0] * s.x - 0.5f * s.x, event->mStrikePoint[1] * s.y - 0.5f * s.y, 0);
    const Point3F top(p.x, p.y, pos.z + 0.5f * s.z);
    Point3F ground(p.x, p.y, pos.z - 0.5f * s.z);
    RayInfo info;
    // The ray runs straight down, so only the height of the hit is needed. If it meets nothing,
    // the bolt ends at the bottom of the box.
    if (gClientContainer.castRay(top, ground, GroundMask, &info))
        ground.z = info.point.z;
    bolt->startPoint = top;
    bolt->endPoint = ground;
    bolt->age = 0;
    bolt->deathAge = boltDeathAge;
    bolt->flashTime = 0.35f;
    bolt->strikeTexture = getRandomStrike();
    bolt->flashTexture = getRandomFlash();
    bolt->fuzzyTexture = getRandomFuzzy();
    activeBolts.push_back(std::move(bolt));
    ++sLiveBolts;

    const Point3F listener = weatherHooks().listenerPosition();
    // The thunder comes from the point of the bolt nearest the listener; a bolt of no length from G.
    Point3F near = ground;
    Point3F u = top - ground;
    const F32 len = u.len();
    if (len > 0.0f) {
        u *= 1.0f / len;
        // Distance along the bolt, from the ground up, of the point closest to the listener, held
        // to the bolt's two ends. For a bolt from height 0 to 500 and a listener at height 100 and
        // 660 units away, d is 100 and the thunder is due after 660 / 330 = 2 seconds.
        const F32 d = mDot(listener - ground, u);
        if (d >= len)
            near = top;
        else if (d > 0.0f)
            near = ground + u * d;
    }
    SoundEvent thunder;
    thunder.soundIndex = getRandomSound();
    thunder.transform.identity();
    thunder.transform.setPosition(near);
    // The sound travels at 330 units a second, whatever the frame rate.
    thunder.countdown = (listener - near).len() / 330.0f;
    soundEvents.push_back(thunder);

    // The strike sound plays at once from the foot of the bolt; only the thunder waits for the
    // distance.
    if (mDataBlock && mDataBlock->strikeSound) {
        MatrixF at(true);
        at.setPosition(ground);
        weatherHooks().playSound(mDataBlock->strikeSound, &at);
    }
}

void WeatherLightning::advanceTime(F32 dt) {
    Parent::advanceTime(dt);
    for (size_t i = 0; i < activeBolts.size();) {
        activeBolts[i]->age += dt;
        if (activeBolts[i]->age > activeBolts[i]->deathAge) {
            // The last bolt fills the gap and i stays put, because the bolt moved in has not been
            // aged in this pass. Order in the list is not kept.
            activeBolts[i] = std::move(activeBolts.back());
            activeBolts.pop_back();
            --sLiveBolts;
        } else {
            ++i;
        }
    }
    // Thunder is counted down apart from the bolts, since it often outlasts them: a bolt gone
    // after 1 second may still have thunder 2 seconds away.
    for (size_t i = 0; i < soundEvents.size();) {
        soundEvents[i].countdown -= dt;
        if (soundEvents[i].countdown <= 0.0f) {
            // Copied out first, because the next line overwrites the slot. A thunder with index -1
            // is dropped here in silence.
            const SoundEvent due = soundEvents[i];
            soundEvents[i] = soundEvents.back();
            soundEvents.pop_back();
            if (due.soundIndex >= 0 && mDataBlock && U32(due.soundIndex) < WeatherLightningData::NumThunders)
                if (AudioProfile* profile = mDataBlock->thunderSounds[due.soundIndex])
                    weatherHooks().playSound(profile, &due.transform);
        } else {
            ++i;
        }
    }
}

void WeatherLightning::renderObject(SceneState* state, SceneRenderImage*) {
    if (activeBolts.empty())
        return;
    // Culling is the one switch whose earlier state is remembered, and it is turned back on only
    // if it was on before. It is off while drawing because the flash square can be seen from
    // either side.
    const bool culling = zuvedIsEnabled(GL_CULL_FACE);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    RectI viewport;
    dglGetViewport(&viewport);
    // The far plane must reach past the storm box: its distance plus half its diagonal.
    const F64 farPlane = state->getFarPlane();
    // For a camera 3000 units from the centre of a box scaled 1000 by 1000 by 500, the diagonal is
    // 1500 and the reach 3750. The larger of this and the current far plane is used, so the view
    // is never shortened, and it must be set before the projection is built.
    const F32 reach = (state->getCameraPosition() - getPosition()).len() + 0.5f * mObjScale.len();
    state->setFarPlane(std::max(farPlane, F64(reach)));
    state->setupObjectProjection(this);

    zuvedDisable(GL_CULL_FACE);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedEnable(GL_BLEND);
    // Additive blending: the quads only brighten what is behind them, in proportion to their
    // alpha.
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    zuvedMatrixMode(GL_MODELVIEW);

    const Point3F camera = state->getCameraPosition();
    for (const auto& bolt : activeBolts)
        bolt->render(camera);

    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    zuvedDisable(GL_BLEND);
    zuvedDisable(GL_TEXTURE_2D);
    // The projection matrix, far plane and viewport go back to their saved values, so objects
    // drawn afterwards do not inherit the storm's longer view.
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    state->setFarPlane(farPlane);
    dglSetViewport(viewport);
    if (culling)
        zuvedEnable(GL_CULL_FACE);
}

U32 WeatherLightning::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    // Either bit sends the whole box. Both bits are folded into one argument so that the box is
    // written at most once per update.
    packBox(stream, mask & (U32(InitialMask) | U32(ExtendedInfoMask)));
    return retMask;
}

void WeatherLightning::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    Point3F pos;
    // The position changes only when the update carried a box; otherwise the ghost stays where it
    // was.
    if (unpackBox(stream, pos))
        setPosition(pos);
}

void WeatherLightning::registerClasses() {
    // Makes repeated calls harmless, so each class is registered here only once.
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&WeatherLightningData::dynClassRep);
    AbstractClassRep::registerClassRep(&WeatherLightning::dynClassRep);
    AbstractClassRep::registerClassRep(&WeatherLightningStrikeEvent::dynClassRep);
}

// ---- WeatherLightningStrikeEvent ----

void WeatherLightningStrikeEvent::pack(NetConnection* connection, BitStream* stream) {
    packStrike(connection, stream, mLightning);
}

void WeatherLightningStrikeEvent::unpack(NetConnection* connection, BitStream* stream) {
    NetObject* storm = nullptr;
    // If the storm cannot be found, or the object is of another class, the pointer stays null and
    // process ignores the strike.
    if (unpackStrike(connection, stream, storm))
        mLightning = dynamic_cast<WeatherLightning*>(storm);
}

void WeatherLightningStrikeEvent::process(NetConnection*) {
    if (WeatherLightning* storm = mLightning)
        storm->processEvent(this);
}
