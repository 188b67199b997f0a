// The sun: the scene's one directional light. Edited on the server as azimuth, elevation, colours
// and a shadow flag; the client copy hands its light to the light manager every frame.
//
// Update (bit stream), one section:
//   flag          the update mask holds SunUpdateMask; the rest only when set
//   F32 x 3       direction (the light travels along it), little-endian
//   F32 x 4       colour r, g, b, a
//   F32 x 4       ambient r, g, b, a
//   flag          casts shadows
#pragma once

#include "net/netObject.h"
#include "scene/lightInfo.h"

class Sun : public NetObject {
    typedef NetObject Parent;

public:
    DECLARE_CLASS_RECORD(Sun)

    enum NetMaskBits : U32 { SunUpdateMask = 1u << 0 };

    Sun();
    ~Sun() override = default;

    static void initPersistFields();
    static void registerClass();

    bool onAdd() override;
    void inspectPostApply() override;
    void registerLights(void* lightManager, bool lightingScene) override;
    U32 packUpdate(NetConnection* connection, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* connection, BitStream* stream) override;

    // Normalises the direction and limits every colour and ambient channel to 0..1.
    void conformLight();
    // The direction a sun at these angles (degrees) shines along: limited, then turned to a vector.
    static Point3F directionFrom(F32 azimuth, F32 elevation);

    LightInfo mLight;
    LightInfo mRegisteredLight;
    F32 azimuth = 0.0f;
    F32 elevation = 35.0f;
};
