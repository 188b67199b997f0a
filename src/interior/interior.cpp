// The interior's construction, destruction and the accessors that need more than one line.
#include "interior/interior.h"

#include "gfx/gBitmap.h"
#include "gfx/gTexManager.h"
#include "gfx/materialList.h"
#include "interior/constructorSimpleMesh.h"
#include "interior/interiorLMManager.h"
#include "interior/interiorSubObject.h"
#include "scene/sceneEnvironment.h"

// Defines the settings shared by all interiors, sets up and frees an interior's owned objects, and
// provides name, normal and light-type lookups.
U32 Interior::smFileVersion = 14;
U32 Interior::smRenderMode = 0;
bool Interior::smFocusedDebug = false;
bool Interior::smUseVertexLighting = false;
bool Interior::smUseTexturedFog = false;
bool& Interior::smLightingCastRays = SceneInterior::smLightingCastRays;
bool Interior::smLightingBuildPolyList = false;
bool Interior::smRenderEnvironmentMaps = true;
bool Interior::smLockArrays = true;

Interior::Interior() {
    mBoundingBox = Box3F(0, 0, 0, 0, 0, 0);
    mBoundingSphere = SphereF(Point3F(0, 0, 0), 0);
}

Interior::~Interior() {
    delete mMaterialList;
    mMaterialList = nullptr;
    // The loop takes the members' addresses so that it can clear the pointers themselves, not
    // copies of them.
    for (TextureHandle** handle : {&mWhiteTexture, &mWhiteNoAlphaTexture, &mLightFalloffTexture}) {
        delete *handle; // the handle unlocks its texture
        *handle = nullptr;
    }
    // The handle keeps its initial value of NoLMHandle until the interior is registered, and then
    // there is nothing to remove.
    if (mLMHandle != NoLMHandle)
        gInteriorLMManager.removeInterior(mLMHandle);
    for (GBitmap* bitmap : mLightMaps)
        delete bitmap;
    for (GBitmap* bitmap : mAlarmLightMaps)
        delete bitmap;
    for (TextureHandle* handle : mEnvironmentMaps)
        delete handle;
    for (InteriorSubObject* object : mSubObjects)
        delete object;
    // The meshes this interior read are its own.
    for (ConstructorSimpleMesh* mesh : mStaticMeshes)
        delete mesh;
}

// The offset counts bytes, not names. In a 10-byte table offset 9 is the last accepted and 10
// gives the empty name. The result points into mNameText, so it is valid only while that table is
// unchanged.
const char* Interior::getName(U32 offset) const {
    if (offset >= mNameText.size())
        return "";
    return mNameText.address() + offset;
}

// entry is a position within the surface's winding, and neither argument is range-checked.
Point3F Interior::getPointNormal(U32 surface, U32 entry) const {
    const Surface& s = mSurfaces[surface];
    // An older record written as version 14 has no vertex normals: it keeps the plane normal.
    if (mFileVersion >= 11 && !mTexMatrixIndices.empty()) {
        // The index table runs parallel to the windings: windingStart 40 and entry 2 read element
        // 42.
        const TexMatrix& matrix = mTexMatrices[mTexMatrixIndices[s.windingStart + entry]];
        // Callers must expect a zero vector here, which cannot be normalised.
        if (matrix.normalIndex < 0)
            return Point3F(0, 0, 0);
        return mNormals[U32(matrix.normalIndex)];
    }
    // Uses the side the surface faces: plane normal (0, 0, 1) with bit 15 set in the reference
    // gives (0, 0, -1).
    const PlaneF plane = getFlippedPlane(s.planeIndex);
    return Point3F(plane.x, plane.y, plane.z);
}

const char* Interior::getLightTypeString(LightType type) {
    switch (type) {
    case TriggerableRamp:
        return "TriggerableRamp";
    case TriggerableLoop:
        return "TriggerableLoop";
    case AmbientLooping:
        return "AmbientLooping";
    case TriggerableFlicker:
        return "TriggerableFlicker";
    case AmbientFlicker:
        return "AmbientFlicker";
    // The enum value AmbientBit, 1, has no case of its own and ends here too.
    default:
        return "<UNKNOWN>";
    }
}
