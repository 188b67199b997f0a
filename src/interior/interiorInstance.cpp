// The placed interior: life cycle, skins, alarm state, replication and script interface.
#include "interior/interiorInstance.h"

#include "audio/audioDataBlock.h"
#include "collision/convex.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/loadBoundary.h"
#include "core/bitStream.h"
#include "core/stream.h"
#include "core/stringTable.h"
#include "game/gameBase.h"
#include "game/mission/missionMarker.h"
#include "gfx/gTexManager.h"
#include "gfx/materialList.h"
#include "gfx/zuvEd.h"
#include "interior/interior.h"
#include "interior/interiorLMManager.h"
#include "interior/interiorLightingCache.h"
#include "interior/interiorSubObject.h"
#include "interior/lightUpdateGrouper.h"
#include "net/netConnection.h"
#include "platform/platformString.h"
#include "platform/platformTime.h"
#include "scene/objectTypes.h"
#include "scene/sceneGraph.h"
#include "sim/consoleTypes.h"
#include "sim/scriptNumber.h"

#include <memory>
#include <string>

// Places one building in the world and keeps server and client copies in step. onAdd loads the
// interior resource and builds the per-level state from it: light info, update keys, sub-object
// clones and, on clients, materials, vertex colours and overlays. onRemove gives back the light
// maps, the scene entry and the resource. On the server, setters change a member and set a mask
// bit; packUpdate writes the marked parts and unpackUpdate reads them in exactly the same order. A
// client copy needs the initial block before onAdd, which compares the CRC that block carried.
// Script methods at the end mostly act on server objects.
IMPLEMENT_NET_CLASS_RECORD(InteriorInstance, 1, AbstractClassRep::NetTypeObject, 0);

S32 InteriorInstance::smLightUpdatePeriod = 66;
bool InteriorInstance::smRenderDynamicLights = true;
F32 InteriorInstance::smDetailModification = 1.0f;
// The clock is called through a pointer, so another time source can be put in its place. onAdd
// takes the starting mLightUpdatedTime of a client copy from it.
U32 (*InteriorInstance::smVirtualClock)() = [] { return Platform::getVirtualMilliseconds(); };

ColorF gInteriorFogColor(1, 1, 1, 1);

namespace {

// Sends 19 values in a fixed order: the 16 matrix elements, then the scale as x, y, z. readMatrix
// must take them in the same order, since nothing in the stream marks where a value begins.
void writeMatrix(BitStream* stream, const MatrixF& mat, const Point3F& scale) {
    for (U32 i = 0; i < 16; ++i)
        stream->write(mat[i]);
    stream->write(scale.x);
    stream->write(scale.y);
    stream->write(scale.z);
}

void readMatrix(BitStream* stream, MatrixF& mat, Point3F& scale) {
    for (U32 i = 0; i < 16; ++i)
        stream->read(&mat[i]);
    stream->read(&scale.x);
    stream->read(&scale.y);
    stream->read(&scale.z);
}

// Each block costs a flag, followed by its id only when the block is set, so two null blocks take
// two bits. The order is profile, then environment, and unpackUpdate calls readAudioBlock twice in
// that order.
void writeAudio(BitStream* stream, SimDataBlock* profile, SimDataBlock* environment) {
    if (stream->writeFlag(profile != nullptr))
        writeDataBlockId(stream, profile->getId());
    if (stream->writeFlag(environment != nullptr))
        writeDataBlockId(stream, environment->getId());
}

// The id is consumed whenever the flag is set, even if nothing is found under it, so the stream
// stays in step. An unknown id, or an object that is not a T, leaves the pointer null.
template <class T> void readAudioBlock(BitStream* stream, SimObjectPtr<T>& out) {
    out = nullptr;
    if (stream->readFlag())
        out = dynamic_cast<T*>(Sim::findObject(readDataBlockId(stream)));
}

bool endsWithBlnd(const char* name) {
    const size_t len = dStrlen(name);
    // At least six characters are required so that something is left in front of the extension:
    // "a.blnd" passes, while a bare ".blnd" would give an empty base name. The comparison ignores
    // case.
    return len >= 6 && dStricmp(name + len - 5, ".blnd") == 0;
}

// Whether the texture object carries a GL texture, looking at the small copy while small
// textures are in use.
bool textureFound(TextureObject* object) {
    if (!object)
        return false;
    // With small textures in use but no small copy present, the test falls through to the
    // full-size name.
    if (TextureManager::smUseSmallTextures && object->glNameSmall)
        return true;
    return object->glName != 0;
}

} // namespace

// Accepts 1 to 255 letters, digits, underscores or hyphens. Dots and slashes are refused because
// renewOverlays uses the skin as a file extension, so the name must stay within one path
// component. Both setSkinBase and the network reader go through this check.
bool isValidInteriorSkin(const char* name) {
    if (!name || !name[0] || dStrlen(name) > 255)
        return false;
    for (const char* c = name; *c; ++c) {
        const bool ok =
            (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_' || *c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// ---- construction ----

InteriorInstance::InteriorInstance() {
    mTypeMask = StaticObjectType | InteriorObjectType | StaticRenderedObjectType | StaticGeometryOccluderType;
    // ScopeAlways keeps the building ghosted to clients whatever their distance from it.
    mNetFlags |= Ghostable | ScopeAlways;
    mSkinBase = StringTable->insert("base");
    mConvexList = new Convex;
}

// Frees what the instance owns through raw pointers: sub-object clones, the grouper, the convex
// list, colour arrays and material lists. Any new member held this way needs its delete here as
// well as in onAdd where that rebuilds it.
InteriorInstance::~InteriorInstance() {
    clearLightInfo();
    for (auto& level : mInteriorSubObjects)
        for (InteriorSubObject* sub : level)
            delete sub;
    mInteriorSubObjects.clear();
    delete mUpdateGrouper;
    mUpdateGrouper = nullptr;
    delete mConvexList;
    mConvexList = nullptr;
    for (Vector<ColorI>* v : mVertexColorsNormal)
        delete v;
    for (Vector<ColorI>* v : mVertexColorsAlarm)
        delete v;
    for (MaterialList* list : mMaterialMaps)
        delete list;
    for (DetailInstance& detail : mDetailInstances)
        for (U32 list : detail.zoneDisplayLists)
            if (list != 0)
                zuvedDeleteLists(list, 1);
    mInteriorRes.unlock();
}

void InteriorInstance::clearLightInfo() {
    mLightInfo.clear();
}

void InteriorInstance::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Media");
    addField("interiorFile", TypeFilename, FIELD_OFFSET(mInteriorFileName, InteriorInstance));
    endGroup("Media");
    addGroup("Audio");
    addField("audioProfile", TypeAudioProfilePtr, FIELD_OFFSET(mAudioProfile, InteriorInstance));
    addField("audioEnvironment", TypeAudioEnvironmentPtr, FIELD_OFFSET(mAudioEnvironment, InteriorInstance));
    endGroup("Audio");
    addGroup("Misc");
    addField("useGLLighting", TypeBool, FIELD_OFFSET(mUseGLLighting, InteriorInstance));
    addField("showTerrainInside", TypeBool, FIELD_OFFSET(mShowTerrainInside, InteriorInstance));
    endGroup("Misc");
}

void InteriorInstance::consoleInit() {
    // The variables are bound by address, so a script assignment changes the static directly and
    // no setter runs. Several of them belong to Interior and therefore affect all buildings at
    // once.
    Con::addVariable("pref::Interior::LightUpdatePeriod", TypeS32, &smLightUpdatePeriod);
    Con::addVariable("pref::Interior::ShowEnvironmentMaps", TypeBool, &Interior::smRenderEnvironmentMaps);
    Con::addVariable("pref::Interior::DynamicLights", TypeBool, &smRenderDynamicLights);
    Con::addVariable("pref::Interior::VertexLighting", TypeBool, &Interior::smUseVertexLighting);
    Con::addVariable("pref::Interior::TexturedFog", TypeBool, &Interior::smUseTexturedFog);
    Con::addVariable("pref::Interior::lockArrays", TypeBool, &Interior::smLockArrays);
    Con::addVariable("pref::Interior::detailAdjust", TypeF32, &smDetailModification);
}

void InteriorInstance::registerClasses() {
    // Makes repeated calls harmless: the class record and the hooks are set up on the first call
    // alone.
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&InteriorInstance::dynClassRep);
    InteriorLMManager::smReadLightmaps = &InteriorInstance::readLightmapsForManager;
    // What the instance's sub-objects (mirrors) read of it.
    InteriorSubObject::smInstanceAccess.object = [](InteriorInstance* i) -> SceneObject* { return i; };
    InteriorSubObject::smInstanceAccess.detailLevel = [](InteriorInstance* i, U32 level) -> Interior* {
        // isLoaded is tested before the level count is asked for, and an out-of-range level gives
        // null, so a sub-object must be ready for a null interior.
        return i->isLoaded() && level < i->getNumDetailLevels() ? i->getDetailLevel(level) : nullptr;
    };
    InteriorSubObject::smInstanceAccess.materials = [](InteriorInstance* i, U32 level) {
        return i->getMaterialMap(level);
    };
    InteriorSubObject::smInstanceAccess.lightMapHandle = [](InteriorInstance* i) {
        // BadHandle is turned into 0, so sub-objects never see the marker value for an instance
        // without light maps.
        return i->getLMHandle() != InteriorLMManager::BadHandle ? i->getLMHandle() : 0;
    };
}

// ---- life cycle ----

bool InteriorInstance::onAdd() {
    // A null file name becomes an empty one. Nothing is loaded for it, and the check below reports
    // the failure and returns false.
    const char* file = mInteriorFileName ? mInteriorFileName : "";
    Resource<InteriorResource> loaded;
    if (ResourceManager && file[0])
        loaded = ResourceManager->load(file);
    // The new resource is already held by "loaded" when the old reference is let go, so adding the
    // same file again does not leave it without a holder in between.
    mInteriorRes.unlock();
    mInteriorRes = loaded;
    U32 fileCRC = 0;
    if (!mInteriorRes || !mInteriorRes->getFileCRC(fileCRC)) {
        Con::errorf("Unable to load interior: %s", file);
        NetConnection::setLastError("Unable to load interior: %s", file);
        return false;
    }

    const U32 levels = mInteriorRes->getNumDetailLevels();
    // On a client mCRC came from the server in the initial block, and a local file with another
    // checksum is refused. Light keys and counts are derived from the file, so differing files
    // would make the two ends read the light flags differently. The server records its own
    // checksum for packUpdate to send.
    if (isClientObject()) {
        if (mCRC != fileCRC) {
            NetConnection::setLastError("Local interior file '%s' does not match version on server.", file);
            return false;
        }
        StringTableEntry path = ResourceManager->getPathOf(file);
        for (U32 i = 0; i < levels; ++i)
            if (smPrepForRendering && !smPrepForRendering(mInteriorRes->getDetailLevel(i), path))
                return false;
    } else {
        mCRC = fileCRC;
    }

    // Checks that can fail cheaply come first. From here on the object is registered with its
    // parent class, so a later failure has to call Parent::onRemove.
    if (!Parent::onAdd())
        return false;

    // The copy's arrays are sized by the file (light slots, surfaces, zones): they are built
    // inside a load scope, and a copy the heaps cannot hold is refused by name.
    const bool built = Con::loadOrRefuse(file, [&] {
        for (Vector<ColorI>* v : mVertexColorsNormal)
            delete v;
        for (Vector<ColorI>* v : mVertexColorsAlarm)
            delete v;
        // Slots start as null and are filled one by one. If an allocation fails midway, the
        // remaining slots are null, which the destructor can delete without harm.
        mVertexColorsNormal.assign(levels, nullptr);
        mVertexColorsAlarm.assign(levels, nullptr);
        for (U32 i = 0; i < levels; ++i) {
            mVertexColorsNormal[i] = new Vector<ColorI>;
            mVertexColorsAlarm[i] = new Vector<ColorI>;
        }

        mInteriorFileHash = _StringTable::hashString(file);

        // Bounds come from detail level 0 alone; a file without levels gets an empty box at the
        // origin. The box must be set before resetWorldBox, which works from it.
        if (levels > 0)
            mObjBox = mInteriorRes->getDetailLevel(0)->getBoundingBox();
        else
            mObjBox = Box3F(Point3F(0, 0, 0), Point3F(0, 0, 0));
        resetWorldBox();
        setRenderTransform(mObjToWorld);

        clearLightInfo();
        mLightInfo.resize(levels);
        for (U32 d = 0; d < levels; ++d) {
            Interior* interior = mInteriorRes->getDetailLevel(d);
            LightInfo& info = mLightInfo[d];
            info.surfaceChanged.setSize(interior->mSurfaces.size());
            // State data is sized by the file's light slot count and not by the number of lights,
            // so it must not be indexed by light number.
            info.stateDataInfo.assign(interior->mLightSlotCount, LightInfo::StateDataInfo());
            info.lights.resize(interior->mAnimatedLights.size());
            for (U32 j = 0; j < interior->mAnimatedLights.size(); ++j) {
                const Interior::AnimatedLight& animated = interior->mAnimatedLights[j];
                LightInfo::Light& light = info.lights[j];
                light.curState = 0;
                light.curTime = 0;
                // A light without states has no entry of its own in mLightStates, so its
                // stateIndex must not be followed and no colour is taken.
                if (animated.stateCount > 0) {
                    const Interior::LightState& first = interior->mLightStates[animated.stateIndex];
                    light.curColor.set(first.red, first.green, first.blue, 255);
                }
                light.active = false;
                light.alarm = (animated.flags & AlarmLightFlag) != 0;
            }
            // A second loop, so that installLight runs only when every light of the level has its
            // starting state.
            for (U32 j = 0; j < interior->mAnimatedLights.size(); ++j)
                installLight(d, j);
        }

        delete mUpdateGrouper;
        // The grouper spreads the triggerable lights over the mask bits from FirstLightGroupBit to
        // LastLightGroupBit. Both ends add the keys in the same order, level by level: with three
        // triggerable lights on level 0 and one on level 1 the keys are (0,0), (0,1), (0,2),
        // (1,0). Changing this order on one side would switch the wrong lights.
        mUpdateGrouper = new LightUpdateGrouper(FirstLightGroupBit, LastLightGroupBit);
        for (U32 d = 0; d < levels; ++d) {
            Interior* interior = mInteriorRes->getDetailLevel(d);
            for (U32 j = 0; j < interior->getTriggerableLightCount(); ++j)
                mUpdateGrouper->addKey(makeUpdateKey(d, j));
        }

        for (auto& level : mInteriorSubObjects)
            for (InteriorSubObject* sub : level)
                delete sub;
        mInteriorSubObjects.assign(levels, {});
        for (U32 d = 0; d < levels; ++d) {
            Interior* interior = mInteriorRes->getDetailLevel(d);
            for (U32 s = 0; s < interior->mSubObjects.size(); ++s)
                if (interior->mSubObjects[s]) {
                    // The unique_ptr owns the clone until the vector holds it; if push_back throws
                    // for lack of memory, the clone is freed and not leaked. The material lists
                    // below use the same pattern.
                    std::unique_ptr<InteriorSubObject> sub(interior->mSubObjects[s]->clone(this));
                    mInteriorSubObjects[d].push_back(sub.get());
                    sub.release();
                }
        }

        if (isClientObject()) {
            mLightUpdatedTime = smVirtualClock();
            for (MaterialList* list : mMaterialMaps)
                delete list;
            mMaterialMaps.clear();
            for (U32 d = 0; d < levels; ++d) {
                Interior* interior = mInteriorRes->getDetailLevel(d);
                // A level without light maps carries NoLMHandle and is not registered. The same
                // test guards the removal in onRemove and in the failure path.
                if (interior->getLMHandle() != Interior::NoLMHandle) {
                    gInteriorLMManager.addInstance(interior->getLMHandle(), mLMHandle, this);
                    if (gEditingMission) {
                        gInteriorLMManager.useBaseTextures(interior->getLMHandle(), mLMHandle);
                        gInteriorLMManager.downloadGLTextures(interior->getLMHandle());
                    }
                }
                // Every instance gets its own copy of the level's material list, so renewOverlays
                // can swap textures on one building without changing others that share the
                // interior.
                auto map = std::make_unique<MaterialList>(interior->getMaterialList());
                mMaterialMaps.push_back(map.get());
                map.release();
                const U32 lights = interior->mAnimatedLights.size();
                // Triggerable lights come first in mAnimatedLights, and the rest run by
                // themselves. With five lights of which two are triggerable, 2, 3 and 4 start
                // here, while 0 and 1 wait for flags from the server.
                for (U32 j = interior->getTriggerableLightCount(); j < lights; ++j)
                    activateLight(d, j);
            }
            // The colours follow the light maps: taken here from the maps the copy starts with, again
            // after scene lighting bakes them, or straight from the lighting cache; never while drawing.
            // Their size comes from the file: built here, inside the placement's load scope, a
            // shortfall refuses the building by name instead of ending the game in the middle of a frame.
            rebuildVertexColors();
            // Needs the material lists built above. It applies the skin that arrived in the
            // initial block, when there were no lists to change yet.
            renewOverlays();
        }

        mDetailInstances.assign(levels, {});
        for (U32 d = 0; d < levels; ++d)
            mDetailInstances[d].zoneDisplayLists.assign(mInteriorRes->getDetailLevel(d)->getNumZones(), 0);
    });
    // Undoes by hand what the load scope had reached: light-map registrations on a client, then
    // the parent's onAdd. The arrays already built stay with the object and are freed by its
    // destructor or by the next onAdd.
    if (!built) {
        if (isClientObject() && mLMHandle != InteriorLMManager::BadHandle)
            for (U32 d = 0; d < levels; ++d) {
                const U32 handle = mInteriorRes->getDetailLevel(d)->getLMHandle();
                if (handle != Interior::NoLMHandle)
                    gInteriorLMManager.removeInstance(handle, mLMHandle);
            }
        Parent::onRemove();
        // The local handle also holds the resource, so it is released first; otherwise the purge
        // would still find a holder and the interior would stay in memory.
        loaded.unlock();
        mInteriorRes.purge();
        return false;
    }

    // Entering the scene comes last, so the scene never meets a building whose per-level arrays
    // are only half built.
    addToScene();
    return true;
}

void InteriorInstance::onRemove() {
    mConvexList->nukeList();
    lkInteriorDynamicLightingCache::lkDropInstance(getId());
    // The light-map handles are read from the detail levels, so this has to happen before the
    // resource is purged below.
    if (isClientObject() && isLoaded() && mLMHandle != InteriorLMManager::BadHandle) {
        for (U32 d = 0; d < getNumDetailLevels(); ++d) {
            const U32 handle = getDetailLevel(d)->getLMHandle();
            if (handle != Interior::NoLMHandle)
                gInteriorLMManager.removeInstance(handle, mLMHandle);
        }
    }
    removeFromScene();
    // The interior leaves memory with its last instance: a long session places building after
    // building.
    mInteriorRes.purge();
    Parent::onRemove();
}

// The interior's render preparation (textures, light-map registration); tests of placement alone,
// which run without a texture manager, set it to null.
bool (*InteriorInstance::smPrepForRendering)(Interior* interior, const char* path) =
    [](Interior* interior, const char* path) { return interior->prepForRendering(path); };

// The render transform is set at once with the real one, so a moved building jumps to its place
// without interpolation. Also runs on a client before onAdd, from the initial block, hence the
// isLoaded test before the sub-objects are told.
void InteriorInstance::setTransform(const MatrixF& mat) {
    Parent::setTransform(mat);
    setRenderTransform(mat);
    if (isLoaded())
        for (auto& level : mInteriorSubObjects)
            for (InteriorSubObject* sub : level)
                sub->noteTransformChange();
    if (isServerObject())
        setMaskBits(TransformMask);
}

bool InteriorInstance::getLightingAmbientColor(ColorF* color) {
    color->set(1, 1, 1, 1);
    return true;
}

// Gives null when the interior is not loaded, or when the level is beyond either the file's levels
// or the array. The second bound matters because the resource is set in onAdd before the arrays
// are sized. The vector stays owned by the instance.
Vector<ColorI>* InteriorInstance::getVertexColorsNormal(U32 detail) const {
    if (!isLoaded() || detail >= getNumDetailLevels() || detail >= mVertexColorsNormal.size())
        return nullptr;
    return mVertexColorsNormal[detail];
}

Vector<ColorI>* InteriorInstance::getVertexColorsAlarm(U32 detail) const {
    if (!isLoaded() || detail >= getNumDetailLevels() || detail >= mVertexColorsAlarm.size())
        return nullptr;
    return mVertexColorsAlarm[detail];
}

// ---- editor hooks ----

void InteriorInstance::inspectPreApply() {
    // Remembers the audio blocks before the editor writes its fields, so that inspectPostApply can
    // tell whether they changed. The two calls must come as a pair.
    mSaveAudioProfile = mAudioProfile.get();
    mSaveAudioEnvironment = mAudioEnvironment.get();
}

void InteriorInstance::inspectPostApply() {
    if (mSaveAudioProfile.get() != mAudioProfile.get() || mSaveAudioEnvironment.get() != mAudioEnvironment.get())
        setMaskBits(AudioMask);
    // Sent after every apply without a comparison, whereas audio is sent only when one of its two
    // blocks differs.
    setMaskBits(TransformMask);
}

void InteriorInstance::onStaticModified(const char* slotName) {
    if (!slotName)
        return;
    // Moving, turning or scaling a building calls the script function onNeedRelight, except when
    // it uses GL lighting. A change of useGLLighting resends the whole initial block, because that
    // is the only part of the update that carries the flag.
    if ((!dStricmp(slotName, "position") || !dStricmp(slotName, "rotation") || !dStricmp(slotName, "scale")) &&
        !mUseGLLighting)
        Con::executef(1, "onNeedRelight");
    else if (!dStricmp(slotName, "useGLLighting"))
        setMaskBits(InitMask);
}

// ---- skins and alarm ----

void InteriorInstance::setSkinBase(const char* name) {
    // The comparison ignores case, so going from "red" to "Red" counts as no change and sends
    // nothing.
    if (!name || !dStricmp(name, mSkinBase))
        return;
    if (!isValidInteriorSkin(name)) {
        Con::warnf("InteriorInstance::setSkinBase: invalid skin name '%s' ignored", name);
        return;
    }
    mSkinBase = StringTable->insert(name);
    // The server only marks the change and packUpdate carries the name; a client has the material
    // lists and swaps the textures at once.
    if (isServerObject())
        setMaskBits(SkinBaseMask);
    else
        renewOverlays();
}

// Looks for each .blnd material under the skin's name. With skin "red", "wall.blnd" loses its last
// five characters and becomes "wall.red"; if that texture is not found, "wall.blnd" is loaded
// again. The base skin maps to "blnd" and so leads back to the original. Other materials and null
// lists are passed over. Names are built from the material list and not from the current texture,
// so skins can be changed repeatedly.
void InteriorInstance::renewOverlays() {
    const char* skin = !dStricmp(mSkinBase, "base") ? "blnd" : mSkinBase;
    // The overlays lie beside the interior's file, where its other materials were loaded from:
    // with the base skin a material wall.blnd keeps the texture wall.blnd it was drawn with.
    const char* path = mInteriorFileName && ResourceManager ? ResourceManager->getPathOf(mInteriorFileName) : nullptr;
    auto besideTheFile = [path](const std::string& name) {
        return path && *path ? std::string(path) + "/" + name : name;
    };
    for (MaterialList* list : mMaterialMaps) {
        if (!list)
            continue;
        for (U32 i = 0; i < list->size(); ++i) {
            const char* name = list->getMaterialName(i);
            if (!name || !endsWithBlnd(name))
                continue;
            std::string skinned(name, dStrlen(name) - 5);
            skinned += '.';
            skinned += skin;
            TextureObject* object = TextureManager::loadTexture(besideTheFile(skinned).c_str(), HeldTexture, false);
            if (textureFound(object))
                list->getMaterial(i) = TextureHandle(object);
            else
                list->getMaterial(i) =
                    TextureHandle(TextureManager::loadTexture(besideTheFile(name).c_str(), HeldTexture, false));
        }
    }
    // The recorded lists hold the old textures' names.
    dropDisplayLists();
}

void InteriorInstance::setAlarmMode(bool alarm) {
    // Does nothing unless the interior is loaded, level 0 has an alarm state and the mode really
    // changes. unpackUpdate relies on the last test, as it calls this with the alarm flag of every
    // later update.
    if (!isLoaded() || getNumDetailLevels() == 0 || !getDetailLevel(0)->hasAlarmState() || alarm == mAlarmState)
        return;
    mAlarmState = alarm;
    if (isServerObject())
        setMaskBits(AlarmMask);
}

// ---- replication ----

U32 InteriorInstance::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 ret = Parent::packUpdate(conn, mask, stream);
    // The initial block is complete in itself and returns early. A new client copy has no update
    // grouper until onAdd, so it could not take light flags here. Any field added must be written
    // and read at the same place on both sides.
    if (stream->writeFlag(mask & InitMask)) {
        stream->write(mCRC);
        stream->writeString(mInteriorFileName ? mInteriorFileName : "");
        stream->writeFlag(mShowTerrainInside);
        writeMatrix(stream, mObjToWorld, mObjScale);
        stream->writeFlag(mAlarmState);
        stream->writeString(mSkinBase);
        writeAudio(stream, mAudioProfile.get(), mAudioEnvironment.get());
        stream->writeFlag(mUseGLLighting);
        return ret;
    }
    if (stream->writeFlag(mask & TransformMask))
        writeMatrix(stream, mObjToWorld, mObjScale);
    // Written without a mask test, so each update after the initial one repeats the alarm state at
    // the cost of one bit.
    stream->writeFlag(mAlarmState);
    if (mUpdateGrouper) {
        for (LightUpdateGrouper::BitIterator itr = mUpdateGrouper->begin(); itr.valid(); ++itr) {
            // One mask bit can stand for several lights. When it is set, a flag is written for
            // every key in the group, changed or not, because the reader cannot tell which of them
            // caused the update.
            if (!stream->writeFlag(mask & itr.getMask()))
                continue;
            for (U32 key : itr.keys()) {
                const U32 d = detailFromUpdateKey(key), j = indexFromUpdateKey(key);
                bool active = false;
                // A key that matches no light still writes a false flag, so the number of bits
                // depends only on the group.
                if (d < mLightInfo.size() && j < mLightInfo[d].lights.size())
                    active = mLightInfo[d].lights[j].active;
                stream->writeFlag(active);
            }
        }
    }
    if (stream->writeFlag(mask & SkinBaseMask))
        stream->writeString(mSkinBase);
    if (stream->writeFlag(mask & AudioMask))
        writeAudio(stream, mAudioProfile.get(), mAudioEnvironment.get());
    return ret;
}

void InteriorInstance::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    MatrixF mat(true);
    Point3F scale(1, 1, 1);
    if (stream->readFlag()) {
        stream->read(&mCRC);
        mInteriorFileName = stream->readSTString();
        mShowTerrainInside = stream->readFlag();
        readMatrix(stream, mat, scale);
        setScale(scale);
        setTransform(mat);
        // Assigned directly, since setAlarmMode ignores calls until the interior is loaded, and on
        // a new copy that happens only in onAdd.
        mAlarmState = stream->readFlag();
        const char* skin = stream->readSTString();
        // An unacceptable name falls back to "base" here, while a later skin update with such a
        // name keeps the skin already in use.
        mSkinBase = isValidInteriorSkin(skin) ? skin : StringTable->insert("base");
        readAudioBlock(stream, mAudioProfile);
        readAudioBlock(stream, mAudioEnvironment);
        mUseGLLighting = stream->readFlag();
        mDoSimpleDynamicRender = mUseGLLighting;
        return;
    }
    if (stream->readFlag()) {
        readMatrix(stream, mat, scale);
        setScale(scale);
        setTransform(mat);
    }
    setAlarmMode(stream->readFlag());
    if (mUpdateGrouper) {
        for (LightUpdateGrouper::BitIterator itr = mUpdateGrouper->begin(); itr.valid(); ++itr) {
            if (!stream->readFlag())
                continue;
            // Reads one flag per key in the grouper's order, matching the loop in packUpdate.
            for (U32 key : itr.keys()) {
                const U32 d = detailFromUpdateKey(key), j = indexFromUpdateKey(key);
                if (stream->readFlag())
                    activateLight(d, j);
                else
                    deactivateLight(d, j);
            }
        }
    }
    if (stream->readFlag()) {
        const char* skin = stream->readSTString();
        if (isValidInteriorSkin(skin))
            mSkinBase = skin;
        renewOverlays();
    }
    if (stream->readFlag()) {
        readAudioBlock(stream, mAudioProfile);
        readAudioBlock(stream, mAudioEnvironment);
    }
}

// ---- script interface ----

namespace {

// Returns true when the caller must stop. State set from a client's script would not reach the
// server, so the call is only reported. oneBlank selects the message with a single space before
// "Ignored"; the texts are otherwise equal.
bool refuseOnClient(InteriorInstance* object, bool oneBlank = false) {
    if (!object->isClientObject())
        return false;
    if (oneBlank)
        Con::errorf("InteriorInstance: client objects may not receive console commands. Ignored");
    else
        Con::errorf("InteriorInstance: client objects may not receive console commands.  Ignored");
    return true;
}

} // namespace

ConsoleMethod(InteriorInstance, setAlarmMode, void, 3, 3, "(On|Off)") {
    if (refuseOnClient(object))
        return;
    // Only "On", in any case, switches the alarm on; every other word, "1" and "true" included,
    // switches it off.
    object->setAlarmMode(!dStricmp(argv[2], "On"));
}

ConsoleMethod(InteriorInstance, activateLight, void, 3, 3, "(name)") {
    if (refuseOnClient(object))
        return;
    object->activateLight(argv[2]);
}

ConsoleMethod(InteriorInstance, deactivateLight, void, 3, 3, "(name)") {
    if (refuseOnClient(object))
        return;
    object->deactivateLight(argv[2]);
}

ConsoleMethod(InteriorInstance, echoTriggerableLights, void, 2, 2, "()") {
    if (refuseOnClient(object))
        return;
    object->echoTriggerableLights();
}

ConsoleMethod(InteriorInstance, magicButton, void, 2, 2, "()") {
    if (refuseOnClient(object, true))
        return;
    object->addChildren();
}

ConsoleMethod(InteriorInstance, setSkinBase, void, 3, 3, "(base)") {
    if (refuseOnClient(object))
        return;
    object->setSkinBase(argv[2]);
}

ConsoleMethod(InteriorInstance, getNumDetailLevels, S32, 2, 2, "()") {
    return S32(object->getNumDetailLevels());
}

ConsoleMethod(InteriorInstance, setDetailLevel, void, 3, 3, "(level)") {
    if (object->isClientObject()) {
        object->setForcedDetailLevel(dAtoi(argv[2]));
        return;
    }
    // The forced level is set on the client's copy. For a server object that copy is found in the
    // same process: the local client connection gives the ghost index, and the connection to the
    // server resolves it. Without both connections, or with index -1 for an object that is not
    // ghosted, the call has no effect.
    NetConnection* toServer = NetConnection::getConnectionToServer();
    NetConnection* local = NetConnection::getLocalClientConnection();
    if (!toServer || !local)
        return;
    const S32 index = local->getGhostIndex(object);
    if (index == -1)
        return;
    if (auto* ghost = dynamic_cast<InteriorInstance*>(toServer->resolveGhost(index)))
        ghost->setForcedDetailLevel(dAtoi(argv[2]));
}

// Whether a point lies inside a building: the first interior surface straight below it faces
// inwards. Every error answers false.
ConsoleFunction(isPointInside, bool, 2, 4, "(point) or (x, y, z)") {
    Point3F pos(0, 0, 0);
    // argc counts the function name, so 2 means one string with the point and 4 means three
    // separate numbers. Three passes the registered range of 2 to 4 but is refused below.
    if (argc == 2) {
        if (!ScriptNumber::toPoint(argv[1], "isPointInside point", &pos))
            return false;
    } else if (argc == 4) {
        F32 v[3];
        if (!ScriptNumber::toFloats(argv + 1, 3, "isPointInside point", v))
            return false;
        pos.set(v[0], v[1], v[2]);
    } else {
        Con::errorf("cIsPointInside: invalid parameters");
        return false;
    }
    RayInfo info;
    // The ray goes 2000 units straight down, so a point with no interior surface within that
    // distance counts as outside. It runs in the client container and therefore tests client
    // copies.
    if (!gClientContainer.castRay(pos, Point3F(pos.x, pos.y, pos.z - 2000.0f), InteriorObjectType, &info))
        return false;
    auto* instance = dynamic_cast<InteriorInstance*>(info.object);
    if (info.face == -1) {
        Con::errorf("cIsPointInside: failed to find hit face on interior");
        return false;
    }
    if (!instance || !instance->isLoaded() || instance->getNumDetailLevels() == 0) {
        Con::errorf("cIsPointInside: invalid interior on collision");
        return false;
    }
    Interior* interior = instance->getDetailLevel(0);
    // The negative test must come before the cast, which would turn a negative face into a huge
    // index. Surfaces are checked against detail level 0.
    if (info.face < 0 || U32(info.face) >= interior->getSurfaceCount()) {
        Con::errorf("cIsPointInside: failed to find hit face on interior");
        return false;
    }
    return !interior->isSurfaceOutsideVisible(U32(info.face));
}
