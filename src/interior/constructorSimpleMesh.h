// A free-form triangle mesh placed inside an interior (records of version 10 and later), drawn
// with its own textures and light maps beside the BSP surfaces.
//
// Record (little-endian; every list is a U32 count and its elements):
//   primitives    U8 translucent, U32 S wrap, U32 T wrap, U32 material, U32 light map,
//                 U32 first index, U32 index count, 4 F32 light-map X plane, 4 F32 light-map Y
//                 plane, 2 S32 light-map offset, 2 S32 light-map size
//   indices       U16            vertices, normals   3 F32      base, light-map coords  2 F32
//   U8 material flag, then a shape material list (version-25 layout) when set
//   U32 texture count, per texture U8 present and a PNG when present
//   U8 flag A, U8 flag B, 6 F32 bounds (recomputed from the vertices), 16 F32 transform, 3 F32 scale
#pragma once

#include "core/tVector.h"
#include "math/mBox.h"
#include "math/mMatrix.h"
#include "math/mPlane.h"
#include "math/mPoint.h"
#include "platform/types.h"

class Stream;
class GBitmap;
class TSMaterialList;
class TextureHandle;
struct RayInfo;

class ConstructorSimpleMesh {
public:
    struct primitive {
        bool alpha;
        U32 texS;
        U32 texT;
        S32 diffuseIndex;
        S32 lightMapIndex;
        U32 start;
        U32 count;
        PlaneF lightMapEquationX;
        PlaneF lightMapEquationY;
        Point2I lightMapOffset;
        Point2I lightMapSize;
    };

    ConstructorSimpleMesh();
    ~ConstructorSimpleMesh();
    ConstructorSimpleMesh(const ConstructorSimpleMesh&) = delete;
    ConstructorSimpleMesh& operator=(const ConstructorSimpleMesh&) = delete;

    // False when the record is damaged: a failed transfer, a count larger than the bytes left,
    // a failed material list or image, a primitive outside the vertices.
    bool read(Stream& stream);
    bool write(Stream& stream) const;

    void calculateBounds();
    bool containsPrimitiveType(bool translucent) const;
    bool castRay(const Point3F& start, const Point3F& end, RayInfo* info) const;
    bool castPlanes(const PlaneF& left, const PlaneF& right, const PlaneF& top, const PlaneF& bottom) const;

    // Draws the primitives of one pass as 16-bit indexed strips: the material's texture and the
    // light map from the light-map manager, each bound only when it changed in this call, on units
    // 1 and 0 when lightMapFirst (else 0 and 1). Nothing without a material list.
    void render(bool translucent, bool bindTextures, bool bindLightMaps, bool lightMapFirst, U32 interiorLMHandle,
                U32 instanceLMHandle) const;
    // Textures made once from the images read with the record; they take the place of the
    // material list's texture of the same index.
    void registerTextures();
    void releaseTextures();
    TextureHandle* getEmbeddedTexture(U32 material) const {
        return material < textureHandles.size() ? textureHandles[material] : nullptr;
    }

    static bool castRayTriangle(const Point3F& start, const Point3F& dir, const Point3F& a, const Point3F& b,
                                const Point3F& c, F32& t, Point2F& barycentric);

    bool hasSolid = false;
    bool hasTranslucency = false;
    Box3F bounds;
    MatrixF transform;
    Point3F scale;

    Vector<primitive> primitives;
    Vector<U16> indices;
    Vector<Point3F> verts;
    Vector<Point3F> norms;
    Vector<Point2F> diffuseUVs;
    Vector<Point2F> lightmapUVs;

    TSMaterialList* materialList = nullptr;
    // The images read with the record, one entry per material (null where none was stored).
    Vector<GBitmap*> textures;
    Vector<TextureHandle*> textureHandles;
    // A number no other mesh of this run has; caches key meshes by it rather than by address.
    const U32 mSerial;
};
