// The material list of a shape: material names with one texture each, and seven per-material
// arrays that say how each material is drawn.
//
// Stream form (little-endian), after the shape's data:
//   U8 1, U32 n, n names (U8 length + characters; folders dropped on reading), then, by the
//   version of the shape file being read:
//   n x U32 flags                                 version >= 2  (else 0x3)
//   n x S32 reflection, bump, detail maps          version >= 5  (else own index, -1, -1)
//   n x S32 light maps                             version >= 25 (else -1)
//   n x F32 detail scales                          version >= 12 (else 1.0)
//   n x F32 reflection amounts                     version >= 21 (else 1.0)
// The writer always writes the version 25 layout.
#pragma once

#include "platform/types.h"

#include <string>
#include <vector>

class Stream;

class TSMaterialList {
public:
    enum Flags : U32 {
        S_Wrap = 0x1,
        T_Wrap = 0x2,
        Translucent = 0x4,
        Additive = 0x8,
        Subtractive = 0x10,
        NeverEnvMap = 0x40,
        NoMipMap = 0x80,
        NoBlending = 0x200,
        IflMaterial = 0x08000000,
        IflFrame = 0x10000000,
        DetailMapOnly = 0x20000000,
        BumpMapOnly = 0x40000000,
        ReflectanceMapOnly = 0x80000000,
        AuxiliaryMap = DetailMapOnly | BumpMapOnly | ReflectanceMapOnly,
    };

    // Texture loading belongs to the graphics layer, which sets these when it starts. Until then
    // no material gets a texture. A handle is non-zero; 0 means none.
    struct TextureHooks {
        U32 (*load)(const char* name, U32 type, bool clamp) = nullptr;
        void (*release)(U32 handle) = nullptr;
        // Holds a handle once more (a copied list shares its textures); each hold gets a release.
        void (*retain)(U32 handle) = nullptr;
        // False when the texture needs no blending.
        bool (*needsBlending)(U32 handle) = nullptr;
        // The GL texture name of a handle; without it handles are GL names.
        U32 (*glName)(U32 handle) = nullptr;
    };
    // The GL name to bind for a texture handle (0 binds none).
    static U32 glTexture(U32 handle) {
        return handle && smTextureHooks.glName ? smTextureHooks.glName(handle) : handle;
    }
    static TextureHooks smTextureHooks;

    TSMaterialList() = default;
    explicit TSMaterialList(const TSMaterialList* other);
    TSMaterialList(U32 count, const char** names, const U32* flags, const U32* reflectionMaps, const U32* bumpMaps,
                   const U32* detailMaps, const F32* detailScales, const F32* reflectionAmounts,
                   const U32* lightMaps = nullptr);
    ~TSMaterialList();
    TSMaterialList& operator=(const TSMaterialList&) = delete;

    void free();
    void push_back(const char* name, U32 flags, U32 reflectionMap = U32(-1), U32 bumpMap = U32(-1),
                   U32 detailMap = U32(-1), F32 detailScale = 1.0f, F32 reflectionAmount = 1.0f,
                   U32 lightMap = U32(-1));
    void allocate(U32 count);

    U32 getMaterialCount() const { return U32(mNames.size()); }
    // Null for an unnamed material.
    const char* getMaterialName(U32 i) const;
    void setMaterialName(U32 i, const char* name);
    U32 getTexture(U32 i) const { return i < mTextures.size() ? mTextures[i] : 0; }
    // Replaces material i's texture (the old one is released).
    void setTexture(U32 i, U32 handle) {
        if (i >= mTextures.size())
            return;
        releaseTexture(i);
        mTextures[i] = handle;
    }
    U32 getFlags(U32 i) const { return i < mFlags.size() ? mFlags[i] : 0; }
    void setFlags(U32 i, U32 flags) {
        if (i < mFlags.size())
            mFlags[i] = flags;
    }
    bool hasEnvironmentMaps() const;
    void remap(U32 to, U32 from);
    // Indices of the referenced materials, -1 for none.
    S32 getReflectionMap(U32 i) const { return mReflectionMaps[i]; }
    S32 getBumpMap(U32 i) const { return mBumpMaps[i]; }
    S32 getDetailMap(U32 i) const { return mDetailMaps[i]; }
    S32 getLightMap(U32 i) const { return mLightMaps[i]; }
    F32 getReflectionAmount(U32 i) const { return mReflectionAmounts[i]; }
    F32 getDetailMapScale(U32 i) const { return mDetailScales[i]; }
    bool reflectionInAlpha(U32 i) const { return mReflectionMaps[i] == S32(i); }

    void load(U32 i, const char* path);
    bool load(U32 textureType, const char* path, bool clamp);
    U32 getTextureType() const { return mTextureType; }
    bool getClamp() const { return mClamp; }

    // `version` is the shape file version whose layout is read. A damaged list reads as false.
    bool read(Stream& s, S32 version);
    bool write(Stream& s) const;

    bool operator==(const TSMaterialList& o) const;

private:
    void releaseTexture(U32 i);

    // Names as stored; mHasName is false for names hidden from drawing (IFL placeholders).
    std::vector<std::string> mNames;
    std::vector<bool> mHasName;
    std::vector<U32> mTextures;
    U32 mTextureType = 0;
    bool mClamp = false;

public:
    std::vector<U32> mFlags;
    std::vector<S32> mReflectionMaps;
    std::vector<S32> mBumpMaps;
    std::vector<S32> mDetailMaps;
    std::vector<S32> mLightMaps;
    std::vector<F32> mDetailScales;
    std::vector<F32> mReflectionAmounts;
};
