// An ordered list of material names with one texture each. Names are kept without their
// directories; textures load relative to a path given at load time.
//
// Binary form: U8 version (1) | U32 count (little-endian) | count x (U8 length, characters)
// Text form: one name per line (CR LF), at most 1023 characters, ended by an empty line or the
// end of the stream; no version byte. A first byte other than 1 means the text form.
#pragma once

#include "core/res/resManager.h"
#include "gfx/gTexManager.h"

#include <vector>

class Stream;

class MaterialList : public ResourceInstance {
public:
    MaterialList() = default;
    explicit MaterialList(const MaterialList* other);
    MaterialList(U32 count, const char** names);
    MaterialList& operator=(const MaterialList&) = delete;
    ~MaterialList() override;

    void set(U32 count, const char** names);
    U32 push_back(const char* name);
    U32 push_back(const TextureHandle& texture, const char* name);
    U32 push_back(const char* name, GBitmap* bitmap, TextureHandleType type, bool clamp = false);

    virtual void load(U32 index, const char* path);
    bool load(const char* path);
    void unload();
    virtual void free();

    bool read(Stream& stream);
    bool write(Stream& stream) const;
    bool readText(Stream& stream, U8 firstByte);
    bool readText(Stream& stream);
    bool writeText(Stream& stream) const;

    U32 size() const { return U32(mMaterialNames.size()); }
    bool empty() const { return mMaterialNames.empty(); }
    const char* getMaterialName(U32 index) const {
        return index < mMaterialNames.size() ? mMaterialNames[index] : nullptr;
    }
    TextureHandle& getMaterial(U32 index) { return mMaterials[index]; }
    void setClampToEdge(bool clamp) { mClampToEdge = clamp; }
    void setTextureType(TextureHandleType type) { mTextureType = type; }

    static void registerResourceType();

protected:
    std::vector<char*> mMaterialNames;
    std::vector<TextureHandle> mMaterials;
    bool mClampToEdge = false;
    TextureHandleType mTextureType = PlainTexture;

private:
    void appendName(const char* name, U32 length);
};

ResourceInstance* constructMaterialList(Stream& stream);
