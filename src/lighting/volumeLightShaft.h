// The geometry of a volume light's shaft, in the light object's own space: the foot rectangle
// in the plane z = 0 and two sets of fins fanning out from a virtual light point behind it, each
// fin fading from the foot colour to the tail colour. Made as quads of four vertices each.
#pragma once

#include "core/color.h"
#include "core/tVector.h"
#include "math/mPoint.h"

struct VolumeLightShaft {
    struct Vertex {
        Point3F position;
        Point2F texCoord;
        ColorF colour;
    };

    F32 lpDistance = 8.0f;
    F32 shootDistance = 15.0f;
    F32 xExtent = 6.0f;
    F32 yExtent = 6.0f;
    S32 subdivideU = 32;
    S32 subdivideV = 32;
    ColorF footColour{1, 1, 1, 0.2f};
    ColorF tailColour{0, 0, 0, 0};

    // More fins than this add nothing visible and only cost vertices.
    static constexpr S32 kMaxSubdivisions = 256;
    // The counts as drawn: clamped to 0..kMaxSubdivisions.
    static S32 clampSubdivisions(S32 n);

    // Appends the shaft's quads: the foot (4 vertices), then, unless U is 0, the fins across X
    // from i = U down to 0 and, unless V is 0, those across Y from 0 up to V (8 vertices per fin).
    // `depthWritesFrom` receives the first vertex drawn without depth writes (the first fin).
    void build(Vector<Vertex>& out, U32* depthWritesFrom = nullptr) const;
};
