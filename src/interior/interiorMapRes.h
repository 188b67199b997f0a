// A brush map (.map text in the brush format of level editors, Valve 220 or classic texture
// axes) parsed into entities with key/value properties, a texture-name table and convex brushes
// with textured faces. The resource owns its entities and brushes.
//
//   { "key" "value" ... { ( x y z ) ( x y z ) ( x y z ) TEXTURE [ ux uy uz uo ] [ vx vy vz vo ] rot sx sy } }
//   classic faces end instead with: shiftS shiftT rot scaleS scaleT
#pragma once

#include "core/res/resManager.h"
#include "core/stringTable.h"
#include "core/tVector.h"
#include "math/mPlane.h"
#include "math/mPoint.h"

class Stream;
class Tokenizer;
class ConvexBrush;

class InteriorMapResource : public ResourceInstance {
public:
    enum BrushFormat { Unknown = 0, Valve220 = 1, Quake = 2, Quake3 = 3 };
    enum BrushType { Structural = 0, Detail = 1, Collision = 2, Portal = 3, Trigger = 4 };

    struct Property {
        StringTableEntry name;
        StringTableEntry value;
    };
    struct Entity {
        StringTableEntry classname;
        Vector<Property> properties;
        // The value of the first property of that name (ignoring case), or null.
        const char* getValue(const char* name) const;
    };

    InteriorMapResource() = default;
    ~InteriorMapResource() override;
    InteriorMapResource(const InteriorMapResource&) = delete;
    InteriorMapResource& operator=(const InteriorMapResource&) = delete;

    // Parses the stream, processes every brush, numbers them and reports each brush in error.
    // False only when the text itself is broken (an unclosed quote): nothing is kept then.
    bool read(Stream& stream);
    bool load(const char* path);
    // The resource as a Valve 220 brush map, lines ended by CR LF.
    bool write(Stream& stream) const;

    StringTableEntry getTextureName(U32 index) const;
    U32 getNextBrushID() { return mNextBrushID++; }

    // The classic texture vectors of a face normal: the base axis, rotated, divided by the scales.
    static void quakeTextureVecs(const Point3F& normal, F32 shiftS, F32 shiftT, F32 rotation, F32 scaleS, F32 scaleT,
                                 PlaneF* texGens);

    Vector<Entity*> mEntities;
    Vector<StringTableEntry> mTextures;
    Vector<ConvexBrush*> mBrushes;
    U32 mBrushFormat = Unknown;
    F32 mBrushScale = 1.0f;
    U32 mNextBrushID = 0;
    Entity* mWorldSpawn = nullptr;
    // Set by the brush-map object once the texture generators were divided by the texture sizes.
    bool mTexGensCalced = false;
    // Set once the brushes were scaled by the geometry scale (by the first object to load the map).
    bool mBrushesScaled = false;

private:
    bool parseMap(Tokenizer& toker);
    bool parseEntity(Tokenizer& toker);
    bool parseBrush(Tokenizer& toker, U32 type);
    bool parsePlane(Tokenizer& toker, ConvexBrush* brush);
    bool parsePatch(Tokenizer& toker);
    void addDefaultWorldSpawn();
    U32 textureIndex(const char* name);
    void clear();
};

ResourceInstance* constructInteriorMAP(Stream& stream);
void registerInteriorMapResources();
