/*
 * Keeps a shape's materials as parallel arrays, where index i means the same material in each of
 * them, and moves them to and from a stream. A list is filled by read or push_back; load then asks
 * the graphics layer's hooks for a texture for each named material that has none yet. Handles live
 * in mTextures and go back through releaseTexture, which free and the destructor use. The hooks
 * are shared by all lists and have to be set before load, or the materials stay untextured.
 */
#include "ts/tsMaterialList.h"

#include "core/stream.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

TSMaterialList::TextureHooks TSMaterialList::smTextureHooks;

TSMaterialList::TSMaterialList(const TSMaterialList* other)
    : mNames(other->mNames), mHasName(other->mHasName), mTextureType(other->mTextureType), mClamp(other->mClamp),
      mFlags(other->mFlags), mReflectionMaps(other->mReflectionMaps), mBumpMaps(other->mBumpMaps),
      mDetailMaps(other->mDetailMaps), mLightMaps(other->mLightMaps), mDetailScales(other->mDetailScales),
      mReflectionAmounts(other->mReflectionAmounts) {
    // The copy draws with the same textures: each one it shares is held once more for it. Hooks that
    // release but cannot hold leave the copy without textures rather than let one go twice.
    const auto& hooks = smTextureHooks;
    if (hooks.release && !hooks.retain) {
        mTextures.assign(mNames.size(), 0);
        return;
    }
    mTextures = other->mTextures;
    mTextures.resize(mNames.size(), 0);
    if (hooks.retain)
        for (U32 texture : mTextures)
            if (texture)
                hooks.retain(texture);
}

// Each array must hold count entries; only lightMaps may be null, which gives each material -1. A
// reflection map of -1 is first turned into the own index by push_back, then put back to -1 here.
TSMaterialList::TSMaterialList(U32 count, const char** names, const U32* flags, const U32* reflectionMaps,
                               const U32* bumpMaps, const U32* detailMaps, const F32* detailScales,
                               const F32* reflectionAmounts, const U32* lightMaps) {
    for (U32 i = 0; i < count; ++i) {
        push_back(names[i], flags[i], reflectionMaps[i], bumpMaps[i], detailMaps[i], detailScales[i],
                  reflectionAmounts[i], lightMaps ? lightMaps[i] : U32(-1));
        // The array form keeps the stored reflection map as given.
        mReflectionMaps[i] = S32(reflectionMaps[i]);
    }
}

TSMaterialList::~TSMaterialList() {
    free();
}

// The index must be in range, as nothing here checks it. The slot is zeroed with or without a
// hook, so a second call for the same material releases nothing.
void TSMaterialList::releaseTexture(U32 i) {
    if (mTextures[i] && smTextureHooks.release)
        smTextureHooks.release(mTextures[i]);
    mTextures[i] = 0;
}

// Textures go first, because mTextures is the only place here that holds their handles. The
// texture type and the clamp setting are not reset.
void TSMaterialList::free() {
    for (U32 i = 0; i < mTextures.size(); ++i)
        releaseTexture(i);
    mNames.clear();
    mHasName.clear();
    mTextures.clear();
    mFlags.clear();
    mReflectionMaps.clear();
    mBumpMaps.clear();
    mDetailMaps.clear();
    mLightMaps.clear();
    mDetailScales.clear();
    mReflectionAmounts.clear();
}

// Adds one entry to all ten arrays, so they stay the same length. A null name is stored as an
// empty string and marked as hidden, which getMaterialName reports as null.
void TSMaterialList::push_back(const char* name, U32 flags, U32 reflectionMap, U32 bumpMap, U32 detailMap,
                               F32 detailScale, F32 reflectionAmount, U32 lightMap) {
    S32 index = S32(mNames.size());
    mNames.emplace_back(name ? name : "");
    mHasName.push_back(name != nullptr);
    mTextures.push_back(0);
    mFlags.push_back(flags);
    // Left at its default, the map becomes the material's own index: the third material gets 2,
    // and reflectionInAlpha(2) is then true. The other maps turn the same default into -1, meaning
    // none.
    mReflectionMaps.push_back(reflectionMap == U32(-1) ? index : S32(reflectionMap));
    mBumpMaps.push_back(S32(bumpMap));
    mDetailMaps.push_back(S32(detailMap));
    mLightMaps.push_back(S32(lightMap));
    mDetailScales.push_back(detailScale);
    mReflectionAmounts.push_back(reflectionAmount);
}

// Sizes just the seven drawing arrays, with zeros in new entries. Names and textures are left
// alone, so the caller must give them the same count, as read does.
void TSMaterialList::allocate(U32 count) {
    mFlags.resize(count);
    mReflectionMaps.resize(count);
    mBumpMaps.resize(count);
    mDetailMaps.resize(count);
    mLightMaps.resize(count);
    mDetailScales.resize(count);
    mReflectionAmounts.resize(count);
}

// Null stands for both an index out of range and a hidden name. An empty name that is not hidden
// comes back as an empty string.
const char* TSMaterialList::getMaterialName(U32 i) const {
    return i < mNames.size() && mHasName[i] ? mNames[i].c_str() : nullptr;
}

void TSMaterialList::setMaterialName(U32 i, const char* name) {
    if (i >= mNames.size())
        return;
    mNames[i] = name ? name : "";
    mHasName[i] = name != nullptr;
}

// One material without NeverEnvMap is enough for true; an empty list gives false.
bool TSMaterialList::hasEnvironmentMaps() const {
    for (U32 f : mFlags)
        if (!(f & NeverEnvMap))
            return true;
    return false;
}

// Only the name, its hidden mark and the texture move over. Material `to` keeps its own flags, map
// indices and scales.
void TSMaterialList::remap(U32 to, U32 from) {
    if (to >= mNames.size() || from >= mNames.size())
        return;
    releaseTexture(to);
    mTextures[to] = mTextures[from];
    mNames[to] = mNames[from];
    mHasName[to] = mHasName[from];
}

void TSMaterialList::load(U32 i, const char* path) {
    if (i >= mNames.size())
        return;
    mFlags[i] |= NoMipMap;
    mTextureType = 0;
    // A texture already in place is kept, so loading again only fills the gaps. Hidden and empty
    // names are never passed to the hook.
    if (!mTextures[i] && mHasName[i] && !mNames[i].empty() && smTextureHooks.load) {
        char full[512];
        // A shape at the root of the tree has an empty folder: its textures stand there by name.
        if (path && *path)
            std::snprintf(full, sizeof(full), "%s/%s", path, mNames[i].c_str());
        else
            std::snprintf(full, sizeof(full), "%s", mNames[i].c_str());
        mTextures[i] = smTextureHooks.load(full, mTextureType, mClamp);
    }
    // A translucent material whose texture turns out to need no blending is changed to an opaque
    // one. IFL materials and their frames keep their flag whatever the texture says.
    if ((mFlags[i] & Translucent) && !(mFlags[i] & (IflMaterial | IflFrame))) {
        // Without a texture or a hook to ask, the material stays translucent.
        bool blend = true;
        if (mTextures[i] && smTextureHooks.needsBlending)
            blend = smTextureHooks.needsBlending(mTextures[i]);
        // Flags 0x87 (both wraps, Translucent, NoMipMap) become 0x283: 0x4 is cleared and 0x200
        // set.
        if (!blend)
            mFlags[i] = (mFlags[i] & ~U32(Translucent)) | NoBlending;
    }
}

// Goes through the whole list even after a failure, so one missing texture does not stop the
// others. False means that at least one material with a visible, non-empty name ended up without a
// texture.
bool TSMaterialList::load(U32 textureType, const char* path, bool clamp) {
    mTextureType = textureType;
    mClamp = clamp;
    // A refused load unwinding through here releases the textures this call loaded: the list
    // keeps what it held before, not the first few of its textures.
    struct Unwind {
        TSMaterialList& list;
        // Marks the slots that were filled before the loop began; the destructor leaves those
        // alone.
        std::vector<U8> had;
        bool done = false;
        ~Unwind() {
            for (U32 i = 0; !done && i < had.size() && i < list.mTextures.size(); ++i)
                if (!had[i])
                    list.releaseTexture(i);
        }
    } unwind{*this, std::vector<U8>(mTextures.size())};
    for (U32 i = 0; i < mTextures.size(); ++i)
        unwind.had[i] = mTextures[i] != 0;
    bool all = true;
    for (U32 i = 0; i < mNames.size(); ++i) {
        load(i, path);
        if (mHasName[i] && !mNames[i].empty() && !mTextures[i])
            all = false;
    }
    // From here the destructor does nothing. A false result therefore keeps the textures that did
    // load; only an exception takes them back.
    unwind.done = true;
    return all;
}

// Reads as many items as the vector already has, so it must be sized beforehand.
template <class T> static bool readArray(Stream& s, std::vector<T>& v) {
    for (T& x : v)
        if (!s.read(&x))
            return false;
    return true;
}

// Drops the old contents first. After a false result the list may be partly filled and should not
// be used.
bool TSMaterialList::read(Stream& s, S32 version) {
    free();
    U8 listVersion = 0;
    U32 count = 0;
    if (!s.read(&listVersion) || listVersion != 1 || !s.read(&count))
        return false;
    // Every name takes at least its length byte: refuse counts the stream cannot hold.
    if (U64(count) > U64(s.getStreamSize() - s.getPosition()))
        return false;
    for (U32 i = 0; i < count; ++i) {
        char buf[256];
        U8 len = 0;
        // An empty name is allowed: the material draws untextured.
        if (!s.read(&len) || (len && !s.read(len, buf)))
            return false;
        // The length is at most 255, so the terminator always fits in the 256 characters.
        buf[len] = 0;
        const char* slash = std::strrchr(buf, '/');
        const char* back = std::strrchr(buf, '\\');
        const char* name = buf;
        if (slash && slash + 1 > name)
            name = slash + 1;
        // The later of the two separators wins: "a/b\c" gives "c" here, while for "a\b/c" the name
        // is already "c" and the earlier backslash is ignored.
        if (back && back + 1 > name)
            name = back + 1;
        mNames.emplace_back(name);
        mHasName.push_back(true);
        mTextures.push_back(0);
    }
    // The arrays get their length here because readArray depends on it. They must then be read in
    // exactly the order below, since the stream has no markers between them.
    allocate(count);
    bool ok = true;
    if (version >= 2)
        ok = readArray(s, mFlags);
    else
        mFlags.assign(count, S_Wrap | T_Wrap);
    if (version >= 5) {
        ok = ok && readArray(s, mReflectionMaps) && readArray(s, mBumpMaps) && readArray(s, mDetailMaps);
        if (version >= 25)
            ok = ok && readArray(s, mLightMaps);
        else
            mLightMaps.assign(count, -1);
    } else {
        // Older lists have no map indices, so each material reflects through itself and has no
        // other maps.
        for (U32 i = 0; i < count; ++i)
            mReflectionMaps[i] = S32(i);
        mBumpMaps.assign(count, -1);
        mDetailMaps.assign(count, -1);
        mLightMaps.assign(count, -1);
    }
    if (version >= 12)
        ok = ok && readArray(s, mDetailScales);
    else
        mDetailScales.assign(count, 1.0f);
    if (version >= 21)
        ok = ok && readArray(s, mReflectionAmounts);
    else
        mReflectionAmounts.assign(count, 1.0f);
    if (!ok)
        return false;
    for (U32 i = 0; i < count; ++i) {
        // Lists before version 16 get no environment map on translucent materials.
        if (version < 16 && (mFlags[i] & Translucent))
            mFlags[i] |= NeverEnvMap;
        bool ifl = (mFlags[i] & IflMaterial) != 0;
        // Before version 6 the flag is not relied on alone: a name ending in .ifl, in upper or
        // lower case, also marks the material.
        if (!ifl && version < 6) {
            const char* dot = std::strrchr(mNames[i].c_str(), '.');
            ifl = dot && strcasecmp(dot, ".ifl") == 0;
        }
        // The name stays in the file form only, so that the list writes back as it was read.
        if (ifl)
            mHasName[i] = false;
    }
    // Map indices name materials of this list, or -1.
    for (U32 i = 0; i < count; ++i)
        for (S32 m : {mReflectionMaps[i], mBumpMaps[i], mDetailMaps[i], mLightMaps[i]})
            if (m < -1 || m >= S32(count))
                return false;
    return s.getStatus() == Stream::Ok;
}

// Writes no count of its own; the reader takes the length from the number of names.
template <class T> static bool writeArray(Stream& s, const std::vector<T>& v) {
    for (const T& x : v)
        if (!s.write(x))
            return false;
    return true;
}

// Writes names from mNames whether or not they are hidden, so IFL names survive a round trip. The
// order of the arrays must stay the one read uses for version 25.
bool TSMaterialList::write(Stream& s) const {
    if (!s.write(U8(1)) || !s.write(U32(mNames.size())))
        return false;
    for (const std::string& n : mNames) {
        // The length takes one byte, so a longer name is written as its first 255 characters.
        U8 len = U8(n.size() > 255 ? 255 : n.size());
        if (!s.write(len) || !s.write(len, n.data()))
            return false;
    }
    return writeArray(s, mFlags) && writeArray(s, mReflectionMaps) && writeArray(s, mBumpMaps) &&
           writeArray(s, mDetailMaps) && writeArray(s, mLightMaps) && writeArray(s, mDetailScales) &&
           writeArray(s, mReflectionAmounts) && s.getStatus() == Stream::Ok;
}

// Compares what the stream form stores, plus the hidden marks. Texture handles, texture type and
// clamp do not count, so a loaded list can equal an unloaded one.
bool TSMaterialList::operator==(const TSMaterialList& o) const {
    if (mNames.size() != o.mNames.size())
        return false;
    for (size_t i = 0; i < mNames.size(); ++i)
        if (mHasName[i] != o.mHasName[i] || mNames[i] != o.mNames[i])
            return false;
    return mFlags == o.mFlags && mReflectionMaps == o.mReflectionMaps && mBumpMaps == o.mBumpMaps &&
           mDetailMaps == o.mDetailMaps && mLightMaps == o.mLightMaps && mDetailScales == o.mDetailScales &&
           mReflectionAmounts == o.mReflectionAmounts;
}
