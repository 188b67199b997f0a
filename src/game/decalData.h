// The decal datablock: the look of the decals the client's decal manager lays on surfaces.
//
// Wire format, after the game datablock's (byte values through the stream's raw writes,
// little-endian):
//   sizeX            4 bytes  F32
//   sizeY            4 bytes  F32
//   textureName      string   at most 255 characters
//   SelfIlluminated  1 byte   0 or 1
//   LifeSpan         4 bytes  U32, milliseconds
#pragma once

#include "game/gameBase.h"
#include "scene/decalManager.h"

extern S32 TypeDecalDataPtr;

class DecalData : public GameBaseData, public DecalLook {
    typedef GameBaseData Parent;

public:
    DECLARE_CLASS_RECORD(DecalData)
    static void initPersistFields();
    // Registers the class and TypeDecalDataPtr.
    static void registerClass();

    DecalData();

    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;
    // Clamps negative sizes to 0; refuses a missing texture name and, on the client, a texture
    // that does not load.
    bool preload(bool server, char* errorBuffer) override;
    // Its live decals go when it is deleted, not when its memory is freed at the pass's end.
    void onRemove() override;
};
