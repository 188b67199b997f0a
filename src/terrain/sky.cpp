/*
 * Holds the sky's settings, checks and loads its material list, and replicates settings, wind and
 * storms from the server to its ghosts. Script fields and storm methods change the server's object
 * and set mask bits; packUpdate writes the marked sections, and unpackUpdate reads them in the
 * same order and applies them on the client. There the values feed the cloud layers, the scene
 * graph's fog and the particle engine's wind. The scene graph can take its settings only once the
 * sky is in the scene, so setVisibility has to run again after addToScene.
 */
#include "terrain/sky.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/loadBoundary.h"
#include "core/bitStream.h"
#include "core/res/resManager.h"
#include "core/stringTable.h"
#include "game/fx/particleEngine.h"
#include "gfx/gTexManagerGL.h"
#include "net/netConnection.h"
#include "platform/platformString.h"
#include "scene/objectTypes.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"

IMPLEMENT_NET_CLASS_RECORD(Sky, 1, AbstractClassRep::NetTypeObject, 0);

// These switches are shared by the whole program, and consoleInit ties them to script preferences.
bool Sky::smCloudsOn = true;
bool Sky::smSkyOn = true;
S32 Sky::smNumCloudsOn = 3;

namespace {

// A float as an integer without undefined conversions: NaN is 0, the rest saturates.
S32 toInt(F64 v) {
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    // The limit is written as a subtraction because 2147483648 does not fit a 32-bit integer, so
    // its negative cannot be written directly as one.
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return S32(v);
}

// A name the client may open: relative, inside the resource tree.
bool insideResourceTree(const char* name) {
    // Backslashes and colons are refused wherever they stand, which rules out drive names and the
    // other kind of separator.
    if (!name || !*name || name[0] == '/' || std::strchr(name, '\\') || std::strchr(name, ':'))
        return false;
    for (const char* p = name; *p;) {
        const char* end = std::strchr(p, '/');
        const size_t len = end ? size_t(end - p) : std::strlen(p);
        // Only a whole component of two dots is refused: "skies/../a.dml" fails at its second
        // component, while "skies/a..b.dml" passes.
        if (len == 2 && p[0] == '.' && p[1] == '.')
            return false;
        p += len + (end ? 1 : 0);
    }
    return true;
}

// The test also turns away NaN and infinity, which a plain comparison with zero would not do for
// infinity. Both onAdd and the client's visibility update depend on it.
bool validVisibleDistance(F32 d) {
    return std::isfinite(d) && d > 0.0f;
}

} // namespace

Sky::Sky() {
    mTypeMask |= EnvironmentObjectType;
    // ScopeAlways makes the sky a ghost on each client wherever its player stands.
    mNetFlags |= ScopeAlways | Ghostable;
    for (StringTableEntry& t : cloudText)
        t = StringTable->insert("");
    for (FogVolume& v : mFogVolumes) {
        // A distance of -1 marks the volume as unused, and countFogVolumes stops at it.
        v.visibleDistance = -1.0f;
        v.percentage = 1.0f;
        v.color = ColorF(128.0f, 128.0f, 128.0f, 1.0f);
    }
}

Sky::~Sky() = default;

void Sky::registerClass() {
    AbstractClassRep::registerClassRep(&Sky::dynClassRep);
}

void Sky::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Media");
    addField("materialList", TypeFilename, FIELD_OFFSET(materialList, Sky));
    endGroup("Media");
    addGroup("Clouds");
    addField("cloudText", TypeString, FIELD_OFFSET(cloudText, Sky), CloudLayers, nullptr);
    addField("cloudHeightPer", TypeF32, FIELD_OFFSET(cloudHeightPer, Sky), CloudLayers, nullptr);
    addField("cloudSpeed1", TypeF32, FIELD_OFFSET(cloudSpeed1, Sky));
    addField("cloudSpeed2", TypeF32, FIELD_OFFSET(cloudSpeed2, Sky));
    addField("cloudSpeed3", TypeF32, FIELD_OFFSET(cloudSpeed3, Sky));
    endGroup("Clouds");
    addGroup("Visibility");
    addField("visibleDistance", TypeF32, FIELD_OFFSET(visibleDistance, Sky));
    endGroup("Visibility");
    addGroup("Fog");
    addField("fogDistance", TypeF32, FIELD_OFFSET(fogDistance, Sky));
    addField("fogColor", TypeColorF, FIELD_OFFSET(fogColor, Sky));
    addField("fogStorm1", TypeBool, FIELD_OFFSET(mStormFogData.volume[0].active, Sky));
    addField("fogStorm2", TypeBool, FIELD_OFFSET(mStormFogData.volume[1].active, Sky));
    addField("fogStorm3", TypeBool, FIELD_OFFSET(mStormFogData.volume[2].active, Sky));
    // A point is written over three floats in a row, so setting fogVolume1 also sets the two
    // floats that follow visibleDistance in FogVolume. Reordering those members would change what
    // the field means in saved missions.
    addField("fogVolume1", TypePoint3F, FIELD_OFFSET(mFogVolumes[0].visibleDistance, Sky));
    addField("fogVolume2", TypePoint3F, FIELD_OFFSET(mFogVolumes[1].visibleDistance, Sky));
    addField("fogVolume3", TypePoint3F, FIELD_OFFSET(mFogVolumes[2].visibleDistance, Sky));
    addField("fogVolumeColor1", TypeColorF, FIELD_OFFSET(mFogVolumes[0].color, Sky));
    addField("fogVolumeColor2", TypeColorF, FIELD_OFFSET(mFogVolumes[1].color, Sky));
    addField("fogVolumeColor3", TypeColorF, FIELD_OFFSET(mFogVolumes[2].color, Sky));
    endGroup("Fog");
    addGroup("Wind");
    addField("windVelocity", TypePoint3F, FIELD_OFFSET(windVelocity, Sky));
    addField("windEffectPrecipitation", TypeBool, FIELD_OFFSET(windEffectPrecipitation, Sky));
    endGroup("Wind");
    addGroup("Misc");
    addField("SkySolidColor", TypeColorF, FIELD_OFFSET(SkySolidColor, Sky));
    addField("useSkyTextures", TypeBool, FIELD_OFFSET(useSkyTextures, Sky));
    addField("renderBottomTexture", TypeBool, FIELD_OFFSET(renderBottomTexture, Sky));
    addField("noRenderBans", TypeBool, FIELD_OFFSET(noRenderBans, Sky));
    endGroup("Misc");
}

void Sky::consoleInit() {
    // The variables are bound by address, so a script's assignment changes the static switch
    // directly.
    Con::addVariable("pref::CloudsOn", TypeBool, &smCloudsOn);
    Con::addVariable("pref::NumCloudLayers", TypeS32, &smNumCloudsOn);
    Con::addVariable("pref::SkyOn", TypeBool, &smSkyOn);
}

bool Sky::processArguments(S32, const char**) {
    return true;
}

// ---------------------------------------------------------------------------------------------
// Adding and removing

namespace {

// Counts the volumes in use up to the first gap: distances of 500, 0 and 300 give 1, and the third
// volume is ignored. A volume that a storm controls starts at 0 percent, so it stays out of sight
// until the storm brings it in; the others start in full.
U32 countFogVolumes(Sky::FogVolume* volumes, const Sky::StormFogVolume* records) {
    U32 n = 0;
    while (n < Sky::MaxFogVolumes && volumes[n].visibleDistance != -1.0f && volumes[n].visibleDistance != 0.0f)
        n++;
    for (U32 i = 0; i < n; i++)
        volumes[i].percentage = records[i].active ? 0.0f : 1.0f;
    return n;
}

} // namespace

void Sky::setupCloudLayers() {
    // Only the direction of the wind matters to the clouds. A wind of 3, 4 becomes 0.6, 0.8, and a
    // layer speed of 0.5 then moves that layer by 0.3, 0.4.
    mWindDir.set(windVelocity.x, windVelocity.y);
    // A wind without a horizontal part has no direction: the layers stand still.
    if (mWindDir.lenSquared() > 0.0f)
        mWindDir.normalize();
    else
        mWindDir.set(0.0f, 0.0f);
    const F32 speeds[CloudLayers] = {cloudSpeed1, cloudSpeed2, cloudSpeed3};
    for (U32 i = 0; i < CloudLayers; i++) {
        const F32 h = cloudHeightPer[i];
        // A layer height of 0.35 gives the three heights 0.35, 0.30 and 0.05.
        mCloudLayer[i].setHeights(h, h - 0.05f, 0.05f);
        mCloudLayer[i].setSpeed(mWindDir * speeds[i]);
        mCloudLayer[i].setPoints();
    }
}

bool Sky::onAdd() {
    if (!Parent::onAdd())
        return false;
    // A bad distance is refused before anything is loaded or the sky enters the scene.
    if (!validVisibleDistance(visibleDistance)) {
        Con::errorf("Sky: the visible distance %g is not a positive number.", visibleDistance);
        return false;
    }
    // The box is so large that the sky counts as present wherever the camera goes. The world box
    // is derived from it and must be reset afterwards.
    mObjBox.min.set(-1e9f, -1e9f, -1e9f);
    mObjBox.max.set(1e9f, 1e9f, 1e9f);
    resetWorldBox();

    // This also sets the percentages, which the client needs too, as the network update does not
    // carry them.
    mNumFogVolumes = countFogVolumes(mFogVolumes, mStormFogData.volume);

    if (isClientObject()) {
        // A ghost without its textures fails to be added, before it reaches the scene.
        if (!loadDml())
            return false;
        calcPoints();
        setupCloudLayers();
        setVisibility();
    } else {
        // Every ghost of the sky reads its list: one that no client could read is refused here,
        // before it is ghosted, rather than failing each ghost and the connection with it.
        const bool readable = readDml();
        // The server needs only the answer, so the list is freed whether or not it could be read.
        mMaterialList.free();
        if (!readable)
            return false;
        // Storing the value again looks idle, but the call also hands the wind to the particle
        // engine and marks it for sending.
        setWindVelocity(windVelocity);
        assignName("Sky");
    }
    addToScene();
    // The scene graph is reached through the scene manager, which addToScene provides. A call made
    // without one returns at once, so this is the call that hands over fog and distances.
    setVisibility();
    return true;
}

void Sky::onRemove() {
    removeFromScene();
    Parent::onRemove();
}

void Sky::inspectPostApply() {
    // An edit may have added or removed volumes, so they are counted again before sending. Both
    // masks are needed because the initial section does not hold the visible and fog distances.
    mNumFogVolumes = countFogVolumes(mFogVolumes, mStormFogData.volume);
    setMaskBits(InitMask | VisibilityMask);
}

void Sky::initSkyData() {
    calcPoints();
    setupCloudLayers();
    setVisibility();
}

TextureHandle Sky::getEnvironmentMap() {
    // The environment map follows the six faces in the list. A list too short for one yields an
    // empty handle.
    return mMaterialList.size() > 6 ? mMaterialList.getMaterial(6) : TextureHandle();
}

const char* Sky::label() const {
    // Error messages can come before the sky has a name, and the id then stands in for it.
    return getName() ? getName() : getIdString();
}

// Opens and parses the material list without loading its textures, so the server can use it as a
// check and loadDml as its first step. The old entries are dropped first. The name is tested
// before it reaches the resource manager, since on a client it comes from the network.
bool Sky::readDml() {
    mMaterialList.free();
    if (!materialList || !insideResourceTree(materialList)) {
        Con::errorf("Sky %s: the material list \"%s\" is not a name inside the game's files.", label(),
                    materialList ? materialList : "");
        return false;
    }
    if (std::strlen(materialList) >= 1024) {
        Con::errorf("Sky %s: the material list name is too long.", label());
        return false;
    }
    if (!ResourceManager)
        return false;
    Stream* stream = ResourceManager->openStream(materialList);
    if (!stream) {
        Con::errorf("Sky %s: the material list %s cannot be opened.", label(), materialList);
        return false;
    }
    // The list's names are the file's: read inside a load scope, refused by name.
    bool read = false;
    if (!Con::loadOrRefuse(materialList, [&] { read = mMaterialList.read(*stream); }))
        mMaterialList.free();
    // The stream is closed before the result is looked at, so a refused list does not leave it
    // open.
    ResourceManager->closeStream(stream);
    if (!read) {
        Con::errorf("Sky %s: the material list %s cannot be read.", label(), materialList);
        return false;
    }
    // Six faces, the environment map and up to three cloud layers.
    if (mMaterialList.size() < 7 || mMaterialList.size() > 10) {
        // The upper limit also protects loadDml, which gives each entry past the seventh its own
        // cloud layer.
        Con::errorf("Sky %s: the material list %s has %u entries; a sky needs 7 to 10.", label(), materialList,
                    mMaterialList.size());
        mMaterialList.free();
        return false;
    }
    return true;
}

bool Sky::loadDml() {
    // The count is cleared first, so after a failed load no layer is treated as ready.
    mNumCloudLayers = 0;
    if (!readDml())
        return false;
    // Textures are looked for beside the list: "skies/day/list.dml" gives the folder "skies/day".
    std::string path = materialList;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        path.erase(slash);

    // The texture type and clamping have to be set before load, which creates the textures.
    mMaterialList.setTextureType(SkyMipTexture);
    mMaterialList.setClampToEdge(false);
    if (!mMaterialList.load(path.c_str()))
        return false;
    for (U32 i = 0; i < 6; i++) {
        // Faces are clamped so that filtering at an edge does not pull in colour from the opposite
        // side, which would show as seams. The cloud textures below are left to repeat, as the
        // layers scroll.
        mMaterialList.getMaterial(i).setClamp(true);
        mSkyHandle[i] = mMaterialList.getMaterial(i);
    }
    // Adding to i avoids an unsigned subtraction. Seven entries give no layers, and ten give
    // layers 0 to 2.
    for (U32 i = 0; i + 7 < mMaterialList.size(); i++) {
        mMaterialList.getMaterial(7 + i).setClamp(false);
        mCloudLayer[i].setTexture(mMaterialList.getMaterial(7 + i));
        mNumCloudLayers++;
    }
    return true;
}

void Sky::setVisibility() {
    SceneGraph* graph = getSceneManager();
    if (!graph)
        return;
    // Rounds up, so 0.5 becomes 128. Only the low eight bits are kept: a component of 1.01 gives
    // 258 and is stored as 2.
    auto byte = [](F32 c) { return U8(toInt(std::ceil(255.0 * F64(c))) & 0xFF); };
    mRealFogColor.set(byte(fogColor.red), byte(fogColor.green), byte(fogColor.blue), 255);
    if (TextureManagerGL::force16BitTexture) {
        // Each component keeps its upper four bits and repeats them below: 0x80 becomes 0x88. The
        // graph then gets this coarser colour, so its fog and mRealFogColor agree.
        mRealFogColor.red = U8((mRealFogColor.red & 0xF0) | (mRealFogColor.red >> 4));
        mRealFogColor.green = U8((mRealFogColor.green & 0xF0) | (mRealFogColor.green >> 4));
        mRealFogColor.blue = U8((mRealFogColor.blue & 0xF0) | (mRealFogColor.blue >> 4));
        graph->setFogColor(
            ColorF(mRealFogColor.red / 255.0f, mRealFogColor.green / 255.0f, mRealFogColor.blue / 255.0f, 1.0f));
    } else {
        graph->setFogColor(fogColor);
    }
    // The solid colour is cut off instead of rounded up, so 0.5 becomes 127 here and not 128. Its
    // alpha is left as it was.
    auto truncated = [](F32 c) { return U8(toInt(255.0 * F64(c)) & 0xFF); };
    mRealSkyColor.set(truncated(SkySolidColor.red), truncated(SkySolidColor.green), truncated(SkySolidColor.blue),
                      mRealSkyColor.alpha);
    graph->setFogDistance(fogDistance);
    graph->setVisibleDistance(visibleDistance);
    graph->setFogVolumes(mNumFogVolumes, mFogVolumes);
    // Records the texture settings that these colours were computed for.
    mLastForce16Bit = TextureManagerGL::force16BitTexture;
    mLastForcePaletted = TextureManagerGL::forcePalettedTexture;
}

void Sky::updateVisibility() {
    // Applies the values to this object's own scene graph first, then marks them for the ghosts.
    setVisibility();
    setMaskBits(VisibilityMask);
}

void Sky::setWindVelocity(const Point3F& velocity) {
    windVelocity = velocity;
    // The particle engine has a single wind for the whole program, so the last sky to set it wins.
    ParticleEngine::windVelocity = velocity;
    // A ghost comes through here when it receives wind and has nothing to send on.
    if (isServerObject())
        setMaskBits(WindMask);
}

// ---------------------------------------------------------------------------------------------
// Storm controls

void Sky::stormCloudsOn(S32 show, F32 time) {
    mStormCloudData.state = show ? comingIn : goingOut;
    mStormCloudData.time = time;
    setMaskBits(StormCloudMask);
}

void Sky::stormRealFog(S32 on, F32 max, F32 min, F32 speed) {
    mRealFogOn = on;
    mRealFogMax = max;
    mRealFogMin = min;
    mRealFogSpeed = speed;
    setMaskBits(StormRealFogMask);
}

void Sky::stormCloudsShow(bool show) {
    mStormCloudsOn = show;
    setMaskBits(StormCloudsOnMask);
}

void Sky::stormFogShow(bool show) {
    mStormFogOn = show;
    setMaskBits(StormFogOnMask);
}

void Sky::startCloudStorm() {
    // Written as a negated comparison so that NaN is turned away together with zero and negative
    // times.
    if (!(mStormCloudData.time > 0.0f))
        return;
    // A storm shorter than one 32-ms step is over in one step whatever its time: the floor keeps
    // the rates finite, where a time as small as 1e-40 would make them infinite and the patch's
    // path NaN (an infinite speed times a zero slope, or a frame of no time), its alphas NaN and
    // the storm stalled.
    const F32 t = std::max(mStormCloudData.time, 1.0f / 32.0f);
    const F32 n = F32(mNumCloudLayers);
    // The time is turned into steps at 32 to the second. With three layers and 2 seconds, the
    // speed is 8 * mRadius / 64, an eighth of the radius per step, and the fade rate is 12 / 64 =
    // 0.1875.
    mStormCloudData.speed = 2.0f * Cloud::mRadius * (n + 1.0f) / (32.0f * t);
    if (mNumCloudLayers != 0)
        mStormCloudData.fadeRate = n * (n + 1.0f) / (32.0f * t);
    startStorm();
}

void Sky::startStorm() {
    mStormCloudsOn = true;
    // Without layers nothing would ever be drawn to move the storm on: it ends at once.
    if (mNumCloudLayers == 0) {
        // The storm data in Cloud is shared by the layers. It is given the requested state as if
        // the storm had already run its course.
        Cloud::mGStormData.running = false;
        Cloud::mGStormData.stormState = mStormCloudData.state;
        return;
    }
    // The shared storm is started first, then each layer in use works out its own part from the
    // speed and fade rate.
    Cloud::startStorm(mStormCloudData.state);
    for (S32 i = 0; i < mNumCloudLayers; i++)
        mCloudLayer[i].calcStorm(mStormCloudData.speed, mStormCloudData.fadeRate);
}

// ---------------------------------------------------------------------------------------------
// Replication

U32 Sky::packUpdate(NetConnection* connection, U32 mask, BitStream* stream) {
    Parent::packUpdate(connection, mask, stream);
    if (stream->writeFlag(mask & InitMask)) {
        // The limit of 255 characters matches the 256-byte buffers in InitSection, with room for
        // the terminator.
        stream->writeString(materialList ? materialList : "", 255);
        stream->write(fogColor.red);
        stream->write(fogColor.green);
        stream->write(fogColor.blue);
        // The count goes ahead of the records because the reader uses it to know how many follow.
        // Colour alphas are not sent, and the client keeps its own.
        stream->write(U32(mNumFogVolumes));
        stream->write(U8(useSkyTextures));
        stream->write(U8(renderBottomTexture));
        stream->write(SkySolidColor.red);
        stream->write(SkySolidColor.green);
        stream->write(SkySolidColor.blue);
        stream->write(U8(windEffectPrecipitation));
        stream->writeFlag(noRenderBans);
        for (U32 i = 0; i < mNumFogVolumes; i++) {
            const FogVolume& v = mFogVolumes[i];
            stream->write(v.visibleDistance);
            stream->write(v.minHeight);
            stream->write(v.maxHeight);
            stream->write(v.color.red);
            stream->write(v.color.green);
            stream->write(v.color.blue);
            stream->write(U8(mStormFogData.volume[i].active));
        }
        const F32 speeds[CloudLayers] = {cloudSpeed1, cloudSpeed2, cloudSpeed3};
        for (U32 i = 0; i < CloudLayers; i++) {
            stream->writeString(cloudText[i] ? cloudText[i] : "", 255);
            stream->write(cloudHeightPer[i]);
            stream->write(speeds[i]);
        }
        stream->write(windVelocity.x);
        stream->write(windVelocity.y);
        stream->write(windVelocity.z);
        stream->write(mStormFogVolume);
        // Elapsed time is in milliseconds and the storm's length in seconds. A fog of 10 seconds
        // that began 4000 ms ago is sent, so a late client can join it midway; after 12000 ms only
        // a cleared flag goes out.
        const U32 elapsed = Sim::getCurrentTime() - mStormFogData.startTime;
        if (stream->writeFlag(F32(elapsed) / 1000.0f < mStormFogData.time)) {
            stream->write(mStormFogPercentage);
            stream->write(mStormFogData.time);
            stream->write(U32(mStormFogData.state));
            stream->write(elapsed);
            stream->write(mStormFogData.endPercentage);
            Con::printf("WRITE OFFSET: %g", F32(elapsed) / 32.0f);
        }
    }
    if (stream->writeFlag(mask & StormCloudsOnMask))
        stream->write(U8(mStormCloudsOn));
    if (stream->writeFlag((mask & StormFogOnMask) && !(mask & InitMask)))
        stream->write(U8(mStormFogOn));
    if (stream->writeFlag(mask & VisibilityMask)) {
        if (visibleDistance > F32(MaxVisibleDistance)) {
            // The cap is stored in the object itself, so the messages appear once and not on each
            // later update.
            visibleDistance = F32(MaxVisibleDistance);
            Con::errorf("Error: visibleDistance is capped at %g.", F32(MaxVisibleDistance));
            Con::errorf("Error: raising the cap needs a change to the code.");
            Con::errorf("Error: see the note at the top of the sky's source.");
        }
        stream->write(visibleDistance);
        stream->write(fogDistance);
    }
    if (stream->writeFlag(mask & StormCloudMask)) {
        stream->write(S32(mStormCloudData.state));
        stream->write(mStormCloudData.time);
    }
    // The initial section already carries a fog under way, so this one is left out beside it.
    if (stream->writeFlag((mask & StormFogMask) && !(mask & InitMask))) {
        stream->write(mStormFogData.endPercentage);
        stream->write(mStormFogData.time);
        stream->write(mStormFogVolume);
        // The start is the moment of sending. The initial section measures its elapsed time from
        // here.
        mStormFogData.startTime = Sim::getCurrentTime();
    }
    if (stream->writeFlag(mask & StormRealFogMask)) {
        stream->write(mRealFogOn);
        stream->write(mRealFogMax);
        stream->write(mRealFogMin);
        stream->write(mRealFogSpeed);
    }
    if (stream->writeFlag(mask & WindMask)) {
        stream->write(windVelocity.x);
        stream->write(windVelocity.y);
        stream->write(windVelocity.z);
    }
    return 0;
}

namespace {

// The initial section as read, applied only when whole and sound.
struct InitSection {
    char materialList[256];
    F32 fogColor[3];
    U32 numFogVolumes;
    U8 useSkyTextures, renderBottomTexture;
    F32 solid[3];
    U8 windEffectPrecipitation;
    bool noRenderBans;
    // Six floats per volume, in the order they are sent: visible distance, lowest and highest
    // height, then red, green and blue.
    F32 volume[Sky::MaxFogVolumes][6];
    U8 storm[Sky::MaxFogVolumes];
    char cloudText[Sky::CloudLayers][256];
    F32 heightPer[Sky::CloudLayers], speed[Sky::CloudLayers];
    F32 wind[3];
    S32 stormFogVolume;
    bool stormUnderWay;
    F32 startPercentage, time;
    U32 state, elapsed;
    F32 endPercentage;
};

SkyState toSkyState(S32 v) {
    // The value comes from the network, so a number that is neither of the two running states
    // becomes isDone instead of an enum value no code expects.
    return v == comingIn ? comingIn : (v == goingOut ? goingOut : isDone);
}

} // namespace

void Sky::unpackUpdate(NetConnection* connection, BitStream* stream) {
    Parent::unpackUpdate(connection, stream);
    if (stream->readFlag()) {
        InitSection in{};
        stream->readString(in.materialList);
        for (F32& c : in.fogColor)
            stream->read(&c);
        stream->read(&in.numFogVolumes);
        // The count is checked before the loop that uses it, because the arrays in InitSection
        // have a fixed size.
        if (!stream->isValid() || in.numFogVolumes > MaxFogVolumes) {
            NetConnection::setLastError("Invalid sky update: %u fog volumes.", in.numFogVolumes);
            return;
        }
        stream->read(&in.useSkyTextures);
        stream->read(&in.renderBottomTexture);
        for (F32& c : in.solid)
            stream->read(&c);
        stream->read(&in.windEffectPrecipitation);
        in.noRenderBans = stream->readFlag();
        for (U32 i = 0; i < in.numFogVolumes; i++) {
            for (F32& f : in.volume[i])
                stream->read(&f);
            stream->read(&in.storm[i]);
        }
        for (U32 i = 0; i < CloudLayers; i++) {
            stream->readString(in.cloudText[i]);
            stream->read(&in.heightPer[i]);
            stream->read(&in.speed[i]);
        }
        for (F32& f : in.wind)
            stream->read(&f);
        stream->read(&in.stormFogVolume);
        in.stormUnderWay = stream->readFlag();
        if (in.stormUnderWay) {
            stream->read(&in.startPercentage);
            stream->read(&in.time);
            stream->read(&in.state);
            stream->read(&in.elapsed);
            stream->read(&in.endPercentage);
        }
        // Nothing has been applied up to this point. From here on the whole section is known to
        // have arrived.
        if (!stream->isValid()) {
            NetConnection::setLastError("Invalid sky update.");
            return;
        }

        materialList = StringTable->insert(in.materialList);
        loadDml();
        fogColor.set(in.fogColor[0], in.fogColor[1], in.fogColor[2], fogColor.alpha);
        mNumFogVolumes = in.numFogVolumes;
        useSkyTextures = in.useSkyTextures != 0;
        renderBottomTexture = in.renderBottomTexture != 0;
        SkySolidColor.set(in.solid[0], in.solid[1], in.solid[2], SkySolidColor.alpha);
        windEffectPrecipitation = in.windEffectPrecipitation != 0;
        noRenderBans = in.noRenderBans;
        for (U32 i = 0; i < mNumFogVolumes; i++) {
            FogVolume& v = mFogVolumes[i];
            v.visibleDistance = in.volume[i][0];
            v.minHeight = in.volume[i][1];
            v.maxHeight = in.volume[i][2];
            v.color.set(in.volume[i][3], in.volume[i][4], in.volume[i][5], v.color.alpha);
            mStormFogData.volume[i].active = in.storm[i] != 0;
        }
        for (U32 i = 0; i < CloudLayers; i++) {
            cloudText[i] = StringTable->insert(in.cloudText[i]);
            cloudHeightPer[i] = in.heightPer[i];
        }
        cloudSpeed1 = in.speed[0];
        cloudSpeed2 = in.speed[1];
        cloudSpeed3 = in.speed[2];
        calcPoints();
        setupCloudLayers();
        setVisibility();
        setWindVelocity(Point3F(in.wind[0], in.wind[1], in.wind[2]));
        mStormFogVolume = in.stormFogVolume;
        if (in.stormUnderWay) {
            mStormFogPercentage = in.startPercentage;
            mStormFogData.time = in.time;
            mStormFogData.state = toSkyState(S32(in.state));
            mStormFogData.endPercentage = in.endPercentage;
            // A length of 0 means there is nothing to resume. Otherwise the elapsed milliseconds
            // let the fog continue from where the server has got to.
            if (in.time != 0.0f)
                resumeStormFog(in.elapsed);
        }
    }
    if (stream->readFlag()) {
        U8 on = 0;
        stream->read(&on);
        if (!stream->isValid())
            return;
        mStormCloudsOn = on != 0;
    }
    if (stream->readFlag()) {
        U8 on = 0;
        stream->read(&on);
        if (!stream->isValid())
            return;
        mStormFogOn = on != 0;
        // Hiding the storm fog takes the volumes it controls to 0 percent, while the others keep
        // their share.
        if (!mStormFogOn) {
            for (U32 i = 0; i < mNumFogVolumes; i++)
                if (mStormFogData.volume[i].active)
                    mFogVolumes[i].percentage = 0.0f;
            mFogPending = true;
        }
    }
    if (stream->readFlag()) {
        F32 visible = 0, fog = 0;
        stream->read(&visible);
        stream->read(&fog);
        if (!stream->isValid())
            return;
        // The server's value gets the same test as in onAdd, and a bad one leaves the old
        // distances in force.
        if (!validVisibleDistance(visible)) {
            NetConnection::setLastError("Invalid sky update: visible distance %g.", visible);
            return;
        }
        visibleDistance = visible;
        fogDistance = fog;
        // The sky's points and cloud layers are rebuilt with the new distance before the scene
        // graph is told of it.
        calcPoints();
        setupCloudLayers();
        setVisibility();
    }
    if (stream->readFlag()) {
        S32 state = 0;
        F32 time = 0;
        stream->read(&state);
        stream->read(&time);
        if (!stream->isValid())
            return;
        mStormCloudData.state = toSkyState(state);
        mStormCloudData.time = time;
        // A time that is not positive stores the state but starts no storm.
        startCloudStorm();
    }
    if (stream->readFlag()) {
        F32 target = 0, time = 0;
        S32 volume = 0;
        stream->read(&target);
        stream->read(&time);
        stream->read(&volume);
        if (!stream->isValid())
            return;
        mStormFogPercentage = target;
        mStormFogData.time = time;
        mStormFogVolume = volume;
        // A time of 0 stores the values without starting a fade. Otherwise the clock is set before
        // the start, so that progress counts from this update.
        if (time != 0.0f) {
            mStormFogData.lastTime = Sim::getCurrentTime();
            startStormFog();
        }
    }
    if (stream->readFlag()) {
        S32 on = 0;
        F32 max = 0, min = 0, speed = 0;
        stream->read(&on);
        stream->read(&max);
        stream->read(&min);
        stream->read(&speed);
        if (!stream->isValid())
            return;
        mRealFogOn = on;
        mRealFogMax = max;
        mRealFogMin = min;
        mRealFogSpeed = speed;
        // Switching the fog off only stores the values; the set-up runs just for switching it on.
        if (mRealFogOn)
            setupRealFog();
    }
    if (stream->readFlag()) {
        F32 w[3];
        for (F32& f : w)
            stream->read(&f);
        if (!stream->isValid())
            return;
        // On a ghost this reaches the particle engine but marks nothing for sending.
        setWindVelocity(Point3F(w[0], w[1], w[2]));
    }
}

// ---------------------------------------------------------------------------------------------
// Script methods

ConsoleMethod(Sky, stormClouds, void, 4, 4, "(bool show, float time)") {
    F32 time;
    // The first script argument is argv[2], after the method's name and the object. A time that is
    // not a number leaves the storm as it was. The switch is read as an integer, so 1 brings the
    // clouds in and 0 sends them out.
    if (ScriptNumber::toFloat(argv[3], "Sky::stormClouds time", &time))
        object->stormCloudsOn(dAtoi(argv[2]), time);
}

ConsoleMethod(Sky, stormFog, void, 4, 4, "(float percentage, float time)") {
    F32 v[2];
    // Both values must convert, or neither is used.
    if (ScriptNumber::toFloats(argv + 2, 2, "Sky::stormFog percentage and time", v))
        object->stormFogOn(v[0], v[1]);
}

ConsoleMethod(Sky, realFog, void, 6, 6, "(bool on, float max, float min, float speed)") {
    F32 v[3];
    // The three numbers start at argv[3], behind the switch, and are passed on in the order max,
    // min, speed.
    if (ScriptNumber::toFloats(argv + 3, 3, "Sky::realFog max, min and speed", v))
        object->stormRealFog(dAtoi(argv[2]), v[0], v[1], v[2]);
}

ConsoleMethod(Sky, getWindVelocity, const char*, 2, 2, "()") {
    char* buffer = Con::getReturnBuffer(128);
    const Point3F w = object->getWindVelocity();
    // The text has the form that point fields read, such as "12.5 0 -3". Three numbers in %g take
    // far less than 128 characters.
    dSprintf(buffer, 128, "%g %g %g", w.x, w.y, w.z);
    return buffer;
}

ConsoleMethod(Sky, applySkyChanges, void, 2, 2, "()") {
    object->applySkyChanges();
}

ConsoleMethod(Sky, setWindVelocity, void, 5, 5, "(float x, float y, float z)") {
    // The wind belongs to the server, and a ghost gets it through its updates. A change made on
    // the client would only hold until the next one.
    if (object->isClientObject())
        return;
    F32 v[3];
    if (ScriptNumber::toFloats(argv + 2, 3, "Sky::setWindVelocity velocity", v))
        object->setWindVelocity(Point3F(v[0], v[1], v[2]));
}

ConsoleMethod(Sky, stormCloudsShow, void, 3, 3, "(bool show)") {
    // Read as a boolean, unlike the switch of stormClouds, which is read as an integer.
    object->stormCloudsShow(dAtob(argv[2]));
}

ConsoleMethod(Sky, stormFogShow, void, 3, 3, "(bool show)") {
    object->stormFogShow(dAtob(argv[2]));
}
