/*
 * Simulates and draws a splash as a series of rings of points thrown up from one spot, with
 * optional particle emitters and an explosion. The datablock's settings are checked when it is
 * added or unpacked, and its references travel as ids that preload turns back into objects. Ticks
 * count the splash's age and set mDead, while advanceTime ages, moves and adds rings by frame
 * time. mRings is kept oldest first, because render joins each ring to the next with a textured
 * strip. Once mDead is set no ring is added, but those in flight go on moving until their lifetime
 * ends.
 */
#include "game/fx/splash.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "core/stringTable.h"
#include "game/fx/clientEffect.h"
#include "game/fx/explosion.h"
#include "game/processList.h"
#include "game/shapes/shapeBase.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "math/mQuat.h"
#include "math/mRect.h"
#include "net/netConnection.h"
#include "scene/container.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simSet.h"

IMPLEMENT_NET_CLASS_RECORD(SplashData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(Splash, 1, AbstractClassRep::NetTypeObject, 0);

S32 TypeSplashDataPtr = -1;
// One generator with a fixed seed serves every splash, so a splash's random lifetime depends on
// how many draws came before it.
MRandomLCG Splash::sRandom(S32(0xDEADBEEF));
// While this hook is null, onAdd skips the explosion.
void (*Splash::smSpawnExplosion)(ExplosionData*, const MatrixF&, const Point3F&) = nullptr;

namespace {

const char* nameOf(const SimObject* obj) {
    return obj && obj->getName() ? obj->getName() : "";
}

// A flag goes ahead of the id, so an empty reference costs only the flag; unpackData reads the
// pair in the same order.
void writeRef(BitStream* s, SimObject* obj) {
    if (s->writeFlag(obj != nullptr))
        writeDataBlockId(s, obj->getId());
}

// The negated test sends NaN to 0 along with negatives, and values above 1 stop at 255. For
// example 0.5 becomes 127.5, rounds to 128, and is unpacked as about 0.502.
U8 colorByte(F32 v) {
    if (!(v > 0.0f))
        return 0;
    return U8(std::min(255.0f, std::round(v * 255.0f)));
}

Point3F rotated(const Point3F& v, const Point3F& axis, F32 radians) {
    MatrixF m;
    AngAxisF(axis, radians).setMatrix(&m);
    Point3F out;
    m.mulV(v, &out);
    return out;
}

// A uniform integer in lo..hi from the splashes' generator.
S32 randomIn(S32 lo, S32 hi) {
    if (lo > hi)
        std::swap(lo, hi);
    // Unsigned arithmetic keeps a wide range from overflowing: -3..3 gives a span of 7. The full
    // 32-bit range wraps the span to 0, and the raw draw is then used instead of a modulo by zero.
    const U32 span = U32(hi) - U32(lo) + 1u;
    const U32 r = Splash::sRandom.randI();
    return S32(U32(lo) + (span == 0 ? r : r % span));
}

} // namespace

// ---- datablock ----

SplashData::SplashData() {
    for (ColorF& c : colors)
        c.set(1, 1, 1, 1);
    // Each slot gets a real string pointer, since packData hands them to writeString without a
    // null check.
    for (const char*& t : textureName)
        t = StringTable->insert("");
}

void SplashData::initPersistFields() {
    Parent::initPersistFields();
    addField("soundProfile", TypeAudioProfilePtr, FIELD_OFFSET(soundProfile, SplashData));
    addField("scale", TypePoint3F, FIELD_OFFSET(scale, SplashData));
    addField("emitter", TypeParticleEmitterDataPtr, FIELD_OFFSET(emitterList, SplashData), NUM_EMITTERS, nullptr);
    addField("delayMS", TypeS32, FIELD_OFFSET(delayMS, SplashData));
    addField("delayVariance", TypeS32, FIELD_OFFSET(delayVariance, SplashData));
    addField("lifetimeMS", TypeS32, FIELD_OFFSET(lifetimeMS, SplashData));
    addField("lifetimeVariance", TypeS32, FIELD_OFFSET(lifetimeVariance, SplashData));
    addField("width", TypeF32, FIELD_OFFSET(width, SplashData));
    addField("numSegments", TypeS32, FIELD_OFFSET(numSegments, SplashData));
    addField("velocity", TypeF32, FIELD_OFFSET(velocity, SplashData));
    addField("height", TypeF32, FIELD_OFFSET(height, SplashData));
    addField("acceleration", TypeF32, FIELD_OFFSET(acceleration, SplashData));
    addField("times", TypeF32, FIELD_OFFSET(times, SplashData), NUM_TIME_KEYS, nullptr);
    addField("colors", TypeColorF, FIELD_OFFSET(colors, SplashData), NUM_TIME_KEYS, nullptr);
    addField("texture", TypeFilename, FIELD_OFFSET(textureName, SplashData), NUM_TEX, nullptr);
    addField("texWrap", TypeF32, FIELD_OFFSET(texWrap, SplashData));
    addField("texFactor", TypeF32, FIELD_OFFSET(texFactor, SplashData));
    addField("ejectionFreq", TypeF32, FIELD_OFFSET(ejectionFreq, SplashData));
    addField("ejectionAngle", TypeF32, FIELD_OFFSET(ejectionAngle, SplashData));
    addField("ringLifetime", TypeF32, FIELD_OFFSET(ringLifetime, SplashData));
    addField("startRadius", TypeF32, FIELD_OFFSET(startRadius, SplashData));
    addField("explosion", TypeExplosionDataPtr, FIELD_OFFSET(explosion, SplashData));
}

// Brings the fields that drive divisions, allocations and loop counts into range, warning for each
// one changed. It runs both for values set before onAdd and for those read by unpackData.
void SplashData::validate() {
    const char* name = nameOf(this);
    // Written as a negated comparison so that NaN is caught too; onAdd and advanceTime divide by
    // this value.
    if (!(ejectionFreq > 0.0f)) {
        Con::warnf("SplashData(%s) ejectionFreq must be greater than 0", name);
        ejectionFreq = 5.0f;
    }
    // Every ring a frame owes is made in that frame.
    constexpr F32 MaxEjectionFreq = 100.0f;
    if (ejectionFreq > MaxEjectionFreq) {
        Con::warnf("SplashData(%s) ejectionFreq must be at most %g", name, F64(MaxEjectionFreq));
        ejectionFreq = MaxEjectionFreq;
    }
    if (numSegments < 0 || numSegments > S32(MaxSegments)) {
        Con::warnf("SplashData(%s) numSegments must be between 0 and %u", name, MaxSegments);
        numSegments = std::clamp(numSegments, 0, S32(MaxSegments));
    }
    // How long a splash makes rings and how long each lives: a minute each is far past any
    // splash's look, and with the live-point cap below keeps one splash's rings bounded.
    if (lifetimeMS < 0 || lifetimeMS > S32(MaxLifetimeMS)) {
        Con::warnf("SplashData(%s) lifetimeMS must be between 0 and %u", name, MaxLifetimeMS);
        lifetimeMS = std::clamp(lifetimeMS, 0, S32(MaxLifetimeMS));
    }
    // NaN fails both comparisons and lands here as well: too large becomes the maximum, negative
    // becomes 0, and NaN becomes 1.
    if (!(ringLifetime >= 0.0f && ringLifetime <= MaxRingLifetime)) {
        Con::warnf("SplashData(%s) ringLifetime must be between 0 and %g", name, F64(MaxRingLifetime));
        ringLifetime = ringLifetime > MaxRingLifetime ? MaxRingLifetime : (ringLifetime < 0.0f ? 0.0f : 1.0f);
    }
    // This has to follow the lifetimeMS clamp, whose result is its upper limit. With lifetimeMS
    // 100 and a variance of 300, the variance becomes 100, so the drawn lifetimes run from 0 to
    // 200 and not below zero.
    if (lifetimeVariance < 0 || lifetimeVariance > lifetimeMS) {
        Con::warnf("SplashData(%s) lifetimeVariance must be between 0 and lifetimeMS", name);
        lifetimeVariance = std::clamp(lifetimeVariance, 0, std::max(lifetimeMS, 0));
    }
}

bool SplashData::onAdd() {
    if (!Parent::onAdd())
        return false;
    validate();
    return true;
}

// Turns the ids kept by unpackData into object pointers, and loads textures on the client only. A
// reference already set is left alone, and an id that finds no object of the right class is logged
// without failing the preload.
bool SplashData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    if (!server) {
        for (U32 i = 0; i < NUM_EMITTERS; ++i) {
            if (emitterList[i] || emitterIDList[i] == 0)
                continue;
            auto* e = dynamic_cast<ParticleEmitterData*>(Sim::findObject(emitterIDList[i]));
            if (e)
                emitterList[i] = e;
            else
                Con::errorf("SplashData::onAdd: Invalid packet, bad datablockId(particle emitter): 0x%x",
                            emitterIDList[i]);
        }
        for (U32 i = 0; i < NUM_TEX; ++i)
            if (textureName[i] && *textureName[i])
                textureHandle[i] = TextureHandle(textureName[i], HeldTexture, false);
    }
    if (!explosion && explosionId != 0) {
        auto* x = dynamic_cast<ExplosionData*>(Sim::findObject(explosionId));
        if (x)
            explosion = x;
        else
            Con::errorf("SplashData::preload: Invalid packet, bad datablockId(explosion): %d", S32(explosionId));
    }
    return true;
}

// The order and width of these writes are the wire format, so any change here needs the same
// change in unpackData.
void SplashData::packData(BitStream* s) {
    Parent::packData(s);
    s->write(scale.x);
    s->write(scale.y);
    s->write(scale.z);
    s->write(delayMS);
    s->write(delayVariance);
    s->write(lifetimeMS);
    s->write(lifetimeVariance);
    s->write(width);
    s->write(numSegments);
    s->write(velocity);
    s->write(height);
    s->write(acceleration);
    s->write(texWrap);
    s->write(texFactor);
    s->write(ejectionFreq);
    s->write(ejectionAngle);
    s->write(ringLifetime);
    s->write(startRadius);
    writeRef(s, explosion);
    for (U32 i = 0; i < NUM_EMITTERS; ++i)
        writeRef(s, emitterList[i]);
    for (const ColorF& c : colors) {
        s->write(colorByte(c.red));
        s->write(colorByte(c.green));
        s->write(colorByte(c.blue));
        s->write(colorByte(c.alpha));
    }
    for (F32 t : times)
        s->write(t);
    for (const char* t : textureName)
        s->writeString(t);
}

void SplashData::unpackData(BitStream* s) {
    Parent::unpackData(s);
    s->read(&scale.x);
    s->read(&scale.y);
    s->read(&scale.z);
    s->read(&delayMS);
    s->read(&delayVariance);
    s->read(&lifetimeMS);
    s->read(&lifetimeVariance);
    s->read(&width);
    s->read(&numSegments);
    s->read(&velocity);
    s->read(&height);
    s->read(&acceleration);
    s->read(&texWrap);
    s->read(&texFactor);
    s->read(&ejectionFreq);
    s->read(&ejectionAngle);
    s->read(&ringLifetime);
    s->read(&startRadius);
    explosionId = s->readFlag() ? readDataBlockId(s) : 0;
    for (U32 i = 0; i < NUM_EMITTERS; ++i)
        if (s->readFlag())
            emitterIDList[i] = readDataBlockId(s);
    for (ColorF& c : colors) {
        U8 r = 0, g = 0, b = 0, a = 0;
        s->read(&r);
        s->read(&g);
        s->read(&b);
        s->read(&a);
        c.set(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
    }
    for (F32& t : times)
        s->read(&t);
    for (const char*& t : textureName) {
        // A null string is replaced so that the slot keeps the non-null pointer the constructor
        // gave it.
        t = s->readSTString();
        if (!t)
            t = StringTable->insert("");
    }
    // Values from the stream get the same limits as scripted ones before a splash can use them.
    validate();
}

// ---- splash ----

Splash::Splash() {
    mNetFlags |= Ghostable;
    mTypeMask |= ExplosionObjectType;
}

Splash::~Splash() = default;

// Only stores the values: the position reaches the object's transform through unpackUpdate, and
// the normal steers updateEmitters. The third argument is ignored.
void Splash::setInitialState(const Point3F& position, const Point3F& normal, F32) {
    mInitialPosition = position;
    mInitialNormal = normal;
}

bool Splash::onNewDataBlock(GameBaseData* dptr) {
    auto* data = dynamic_cast<SplashData*>(dptr);
    if (!data || !Parent::onNewDataBlock(dptr))
        return false;
    mData = data;
    scriptOnNewDataBlock();
    return true;
}

bool Splash::onAdd() {
    // Without a connection to a server the splash is refused, before Parent::onAdd has run and
    // left anything to undo.
    if (!NetConnection::getConnectionToServer())
        return false;
    if (!mData || !Parent::onAdd())
        return false;
    // The lifetime is drawn once per splash, evenly from lifetimeMS minus to plus the variance;
    // 500 with a variance of 100 gives 400 to 600.
    mEndingMS = U32(std::max(0, mData->lifetimeMS + randomIn(-mData->lifetimeVariance, mData->lifetimeVariance)));
    // Starting a full period ahead makes the first ring due in the first frame. At ejectionFreq 5
    // the clock starts at 0.2; a frame of 0.03 brings it to 0.23, which is 1.15 periods, so one
    // ring is made and 0.03 stays.
    mRingClock = 1.0f / mData->ejectionFreq;
    // Emitters and the explosion are made on the ghost alone, so the other side carries no visual
    // objects.
    if (isGhost()) {
        for (U32 i = 0; i < SplashData::NUM_EMITTERS; ++i) {
            if (!mData->emitterList[i])
                continue;
            if (ParticleEmitter* e = ParticleEmitter::createRegistered(mData->emitterList[i], nameOf(mData)))
                mEmitterList[i] = e;
        }
        if (mData->explosion && smSpawnExplosion)
            smSpawnExplosion(mData->explosion, getTransform(), getPosition());
    }
    mObjBox.min.set(-1, -1, -1);
    mObjBox.max.set(1, 1, 1);
    resetWorldBox();
    ClientEffect::join(this);
    return true;
}

// Emitters are given up and the onAdd join is undone while the object is still registered, so
// Parent::onRemove comes last.
void Splash::onRemove() {
    ClientEffect::releaseEmitters(mEmitterList);
    mRings.clear();
    ClientEffect::leave(this);
    Parent::onRemove();
}

// At mEndingMS the splash stops making rings, but the object stays on for its last ones. With
// mEndingMS 200 and ringLifetime 1.5 it is deleted when the count reaches 1700; a ghost does not
// delete itself here.
void Splash::processTick(const Move* move) {
    Parent::processTick(move);
    mElapsedMS += 2;
    if (mElapsedMS >= mEndingMS)
        mDead = true;
    if (!isGhost() && mData && F32(mElapsedMS) >= F32(mEndingMS) + 1000.0f * mData->ringLifetime)
        deleteObject();
}

// Builds a ring at the splash's position with points evenly spaced round the vertical axis. It has
// numSegments + 1 points, so at least one, and 10 segments give 11 points about 32.7 degrees
// apart. The last point does not repeat the first; render closes the loop.
SplashRing Splash::createRing() {
    SplashRing ring;
    const Point3F up(0, 0, 1);
    const Point3F side = [&] {
        Point3F s = mCross(up, Point3F(0, 1, 0));
        s.normalize();
        return s;
    }();
    // The datablock may have been changed from script since it was checked.
    const U32 n = U32(std::clamp(mData->numSegments, 0, S32(SplashData::MaxSegments))) + 1;
    ring.points.resize(n);
    const Point3F base = getPosition();
    for (U32 k = 0; k < n; ++k) {
        const F32 phi = F32(2.0 * M_PI * F64(k) / F64(n));
        // The tilt turns up about side, so the throw stays at right angles to the point's own
        // radius: ejectionAngle 0 is straight up, and larger angles lean along the ring's tangent.
        // The ring widens as its points leave along those tangents.
        Point3F d = rotated(up, side, mData->ejectionAngle * F32(M_PI) / 180.0f);
        d = rotated(d, up, phi);
        const Point3F o = rotated(side, up, phi) * mData->startRadius;
        ring.points[k].position = base + o;
        ring.points[k].velocity = d * mData->velocity;
    }
    ring.color = mData->colors[0];
    ring.lifetime = mData->ringLifetime;
    ring.elapsedTime = 0;
    // The texture row follows the splash's clock and starts over each second: at 2.25 seconds with
    // texFactor 2 it is 0.5. Rings made in one frame share it.
    ring.v = mData->texFactor * std::fmod(mSplashTime, 1.0f);
    return ring;
}

// Velocity is updated before position, so the step already includes this frame's gravity. The
// datablock's acceleration acts along the direction of flight, and only once the splash is dead.
void Splash::updateRing(SplashRing& ring, F32 dt) {
    for (SplashRingPoint& p : ring.points) {
        if (mDead) {
            Point3F dir = p.velocity;
            dir.normalize();
            p.velocity += dir * mData->acceleration * dt;
        }
        p.velocity += Point3F(0, 0, -9.8f) * dt;
        p.position += p.velocity * dt;
    }
}

// Finds the first key at or after the ring's age, as a fraction of its lifetime, and blends from
// the key before it. Between keys at 0 and 0.5 an age of 0.25 mixes both halves equally. Past the
// last key the colour stays as it was.
void Splash::updateColor() {
    for (SplashRing& ring : mRings) {
        const F32 f = ring.elapsedTime / ring.lifetime;
        for (U32 i = 1; i < SplashData::NUM_TIME_KEYS; ++i) {
            if (mData->times[i] >= f) {
                const F32 span = mData->times[i] - mData->times[i - 1];
                // Two keys at the same time would divide by zero, so the later one is taken whole.
                const F32 s = span > 0.0f ? (f - mData->times[i - 1]) / span : 1.0f;
                const ColorF& a = mData->colors[i - 1];
                const ColorF& b = mData->colors[i];
                ring.color.set(a.red * (1 - s) + b.red * s, a.green * (1 - s) + b.green * s,
                               a.blue * (1 - s) + b.blue * s, a.alpha * (1 - s) + b.alpha * s);
                break;
            }
        }
    }
}

void Splash::updateEmitters(F32 dt) {
    const U32 ms = U32(dt * 1000.0f);
    const Point3F pos = getPosition();
    for (auto& e : mEmitterList)
        if (e)
            e->emitParticles(pos, pos, mInitialNormal, Point3F(0, 0, 0), ms);
}

// Emitters run before the mDead return below, so they go on emitting for as long as the object is
// advanced.
void Splash::advanceTime(F32 dt) {
    Parent::advanceTime(dt);
    if (dt == 0.0f || !mData)
        return;
    mSplashTime += dt;
    updateColor();
    updateEmitters(dt);
    for (auto it = mRings.begin(); it != mRings.end();) {
        it->elapsedTime += dt;
        if (!it->isActive()) {
            // erase returns the following ring, so the iterator must not be advanced again.
            it = mRings.erase(it);
            continue;
        }
        updateRing(*it, dt);
        ++it;
    }
    if (mDead)
        return;
    mRingClock += dt;
    // Whole periods become rings and the remainder waits for a later frame. With ejectionFreq 10,
    // an empty clock and a frame of 0.25 seconds, two rings are due and 0.05 is carried over.
    const U32 n = U32(mRingClock * mData->ejectionFreq);
    mRingClock -= F32(n) / mData->ejectionFreq;
    // A splash keeps at most MaxLivePoints ring points: a ring due past them is not made.
    const U32 pointsPerRing = U32(std::clamp(mData->numSegments, 0, S32(SplashData::MaxSegments))) + 1;
    U32 livePoints = 0;
    for (const SplashRing& ring : mRings)
        livePoints += U32(ring.points.size());
    // Counting down makes the oldest ring first, which keeps mRings in the order render relies on.
    // Each is moved ahead by the time since it was due: in the example above, 0.175 for the first
    // and 0.05 for the second.
    for (U32 i = n; i-- > 0;) {
        // The clock has already paid for these rings, so those cut off by the cap are not made up
        // later.
        if (livePoints + pointsPerRing > SplashData::MaxLivePoints)
            break;
        livePoints += pointsPerRing;
        SplashRing ring = createRing();
        updateRing(ring, (F32(i) / F32(n)) * dt + mRingClock);
        mRings.push_back(std::move(ring));
    }
}

// The state key check keeps the splash from being inserted twice in one pass. The result is false
// either way, as the image is queued through ClientEffect.
bool Splash::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    if (isLastState(state, stateKey))
        return false;
    setLastState(state, stateKey);
    if (state->isObjectRendered(this))
        ClientEffect::insertPointImage(this, state, mData ? S32(mData->getId()) : 0);
    return false;
}

// The projection matrix and viewport are saved round setupObjectProjection and put back
// afterwards. The matrix mode is set again before the pop, so that it acts on the projection stack
// whatever render left selected, and modelview is the mode on leaving.
void Splash::renderObject(SceneState* state, SceneRenderImage*) {
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    RectI viewport;
    dglGetViewport(&viewport);
    state->setupObjectProjection(this);
    render();
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    dglSetViewport(viewport);
}

void Splash::render() {
    if (!mData)
        return;
    const bool culling = zuvedIsEnabled(GL_CULL_FACE);
    // The strips have no closed inside, so both faces are drawn. Depth writes are off and blending
    // adds light, so overlapping strips brighten instead of hiding one another.
    zuvedDisable(GL_CULL_FACE);
    zuvedDepthMask(GL_FALSE);
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    zuvedEnable(GL_TEXTURE_2D);
    const U32 n = U32(std::clamp(mData->numSegments, 0, S32(SplashData::MaxSegments))) + 1;
    // This alpha replaces the one from the colour keys. An inner ring is faded twice, once in each
    // pair, with the same result because it depends only on age and lifetime.
    auto fade = [](SplashRing& ring) {
        const F32 f = ring.elapsedTime / ring.lifetime;
        ring.color.alpha = f < 0.5f ? f * 2.0f : 1.0f - f;
    };
    for (auto it = mRings.begin(); it != mRings.end(); ++it) {
        auto next = std::next(it);
        // A strip needs two rings, so a lone ring draws nothing and the newest serves only as the
        // far edge of the last strip.
        if (next == mRings.end())
            break;
        SplashRing& a = *it;
        SplashRing& b = *next;
        zuvedBindTexture(GL_TEXTURE_2D, mData->textureHandle[0].getGLName());
        fade(a);
        fade(b);
        zuvedBegin(GL_QUAD_STRIP);
        // The size checks matter because numSegments may have changed since a ring was made,
        // leaving neighbours with different point counts.
        for (U32 k = 0; k < n && k < a.points.size() && k < b.points.size(); ++k) {
            const F32 u = F32(k) / F32(n) * mData->texWrap;
            zuvedColor4f(a.color.red, a.color.green, a.color.blue, a.color.alpha);
            zuvedTexCoord2f(u, a.v);
            zuvedVertex3f(a.points[k].position.x, a.points[k].position.y, a.points[k].position.z);
            zuvedColor4f(b.color.red, b.color.green, b.color.blue, b.color.alpha);
            zuvedTexCoord2f(u, b.v);
            zuvedVertex3f(b.points[k].position.x, b.points[k].position.y, b.points[k].position.z);
        }
        // Point 0 is sent again with u at the full texWrap to close the loop. With 4 points and
        // texWrap 2, u runs 0, 0.5, 1, 1.5 and then 2 here; reusing 0 would squeeze the whole
        // texture backwards into the last segment.
        if (!a.points.empty() && !b.points.empty()) {
            zuvedColor4f(a.color.red, a.color.green, a.color.blue, a.color.alpha);
            zuvedTexCoord2f(mData->texWrap, a.v);
            zuvedVertex3f(a.points[0].position.x, a.points[0].position.y, a.points[0].position.z);
            zuvedColor4f(b.color.red, b.color.green, b.color.blue, b.color.alpha);
            zuvedTexCoord2f(mData->texWrap, b.v);
            zuvedVertex3f(b.points[0].position.x, b.points[0].position.y, b.points[0].position.z);
        }
        zuvedEnd();
    }
    zuvedDisable(GL_TEXTURE_2D);
    zuvedDisable(GL_BLEND);
    zuvedDepthMask(GL_TRUE);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Later drawing expects culling as it found it.
    if (culling)
        zuvedEnable(GL_CULL_FACE);
}

U32 Splash::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    // The position is sent with the initial update only; later updates cost just the flag.
    if (stream->writeFlag(mask & GameBase::InitialUpdateMask)) {
        stream->write(mInitialPosition.x);
        stream->write(mInitialPosition.y);
        stream->write(mInitialPosition.z);
    }
    return retMask;
}

void Splash::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    if (stream->readFlag()) {
        stream->read(&mInitialPosition.x);
        stream->read(&mInitialPosition.y);
        stream->read(&mInitialPosition.z);
        // Rings and emitters start from getPosition, so the position must reach the transform as
        // well as the field.
        setPosition(mInitialPosition);
    }
}
