/*
 * Registers the decal datablock with the console and network class system, sends it from server to
 * client and checks it before use. Script fields fill the members, packData and unpackData carry
 * them in one fixed order, and preload then corrects or refuses the values on either end.
 */
#include "game/decalData.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "sim/consoleTypes.h"

IMPLEMENT_NET_CLASS_RECORD(DecalData, 1, AbstractClassRep::NetTypeDataBlock, 0);

S32 TypeDecalDataPtr = -1;

namespace {
DataBlockPtrType<DecalData> gDecalDataPtrType(&TypeDecalDataPtr, "TypeDecalDataPtr", "DecalData");
} // namespace

void DecalData::registerClass() {
    ConsoleBaseType::registerType(&gDecalDataPtrType);
    AbstractClassRep::registerClassRep(&DecalData::dynClassRep);
}

DecalData::DecalData() {
    textureName = Con::intern("");
}

void DecalData::onRemove() {
    // Live decals refer to this datablock, so the manager, if there is one, is told before the
    // base class removes it.
    if (gDecalManager)
        gDecalManager->dataDeleted(this);
    Parent::onRemove();
}

void DecalData::initPersistFields() {
    Parent::initPersistFields();
    addField("sizeX", TypeF32, FIELD_OFFSET(sizeX, DecalData));
    addField("sizeY", TypeF32, FIELD_OFFSET(sizeY, DecalData));
    addField("textureName", TypeFilename, FIELD_OFFSET(textureName, DecalData));
    addField("SelfIlluminated", TypeBool, FIELD_OFFSET(SelfIlluminated, DecalData));
    addField("LifeSpan", TypeS32, FIELD_OFFSET(LifeSpan, DecalData));
}

void DecalData::packData(BitStream* stream) {
    // The order and widths must match unpackData, as the stream has no field markers.
    Parent::packData(stream);
    stream->write(sizeX);
    stream->write(sizeY);
    stream->writeString(textureName);
    stream->write(SelfIlluminated);
    stream->write(LifeSpan);
}

void DecalData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    stream->read(&sizeX);
    stream->read(&sizeY);
    textureName = stream->readSTString();
    stream->read(&SelfIlluminated);
    stream->read(&LifeSpan);
}

bool DecalData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    // Negative sizes are repaired with a warning, while a missing texture name below fails the
    // preload.
    if (sizeX < 0.0f) {
        Con::warnf("DecalData::preload: sizeX < 0");
        sizeX = 0.0f;
    }
    if (sizeY < 0.0f) {
        Con::warnf("DecalData::preload: sizeY < 0");
        sizeY = 0.0f;
    }
    if (!textureName || !*textureName) {
        Con::errorf("No texture name for decal!");
        return false;
    }
    // The server needs no texture, so loading is tried on the client alone.
    if (!server) {
        textureHandle = TextureHandle(textureName, HeldTexture, false);
        if (!textureHandle.getGLName()) {
            Con::errorf("Unable to load texture: %s for decal!", textureName);
            return false;
        }
    }
    return true;
}
