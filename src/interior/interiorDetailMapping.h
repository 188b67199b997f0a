// Detail mapping of an interior: per material an optional detail texture named in the global
// MaterialPropertyMap, its smaller mip levels flattened towards grey 127 so that the detail fades
// with distance, bound on texture units 2 and 3 at 4 and 8 times the base repeat. Grey 127 is
// neutral because the exposure stage doubles each unit's product.
#pragma once

#include "core/tVector.h"
#include "platform/types.h"

class GBitmap;
class MaterialList;
class TextureHandle;

class lkDetailMapping {
public:
    lkDetailMapping() = default;
    ~lkDetailMapping() { lkClearDetailMapping(); }
    lkDetailMapping(const lkDetailMapping&) = delete;
    lkDetailMapping& operator=(const lkDetailMapping&) = delete;

    // (Re)builds one detail texture per material; without permission for detail maps only the
    // list is remembered, and the first bind after permission returns builds them.
    void lkInitDetailMapping(MaterialList* materials);
    // Releases every texture and forgets the pending list; mEnabled keeps its value.
    void lkClearDetailMapping();
    // Units 2 and 3 on, their texture matrices scaled by 4 and 8, coordinates from the base array.
    void lkEnableDetailMapping(const void* baseTexCoords, U32 stride);
    void lkDisableDetailMapping();
    // The detail texture of one material on units 2 and 3 (the grey default where it has none).
    void lkBindDetailMap(U32 materialIndex);
    bool lkIsEnabled() const { return mEnabled; }

    // Flattens the contrast of the bitmap's mip levels: level 0 unchanged, weights falling by
    // 2 / levels, flat grey from half the levels on. Alpha bytes are left alone.
    static void lkFadeMipLevels(GBitmap* bitmap);

    U32 getDetailTextureCount() const { return mDetailTextures.size(); }
    TextureHandle* getDetailTexture(U32 index) const { return mDetailTextures[index]; }
    TextureHandle* getDefaultTexture() const { return mDefaultDetailTexture; }
    MaterialList* getPendingMaterialList() const { return mPendingMaterialList; }

private:
    TextureHandle* mDefaultDetailTexture = nullptr;
    MaterialList* mPendingMaterialList = nullptr;
    Vector<TextureHandle*> mDetailTextures;
    // The images behind the textures, kept so that every mip level is uploaded and can be
    // uploaded again.
    Vector<GBitmap*> mBitmaps;
    bool mEnabled = false;
};
