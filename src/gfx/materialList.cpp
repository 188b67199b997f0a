/*
 * Builds and fills the list of material names and their textures. New names go through
 * appendName(), which copies the characters and adds an empty texture at the same index, so
 * mMaterialNames and mMaterials stay equally long. read() looks at the first byte and either reads
 * the binary form itself or hands that byte on to readText(). Reading fetches no textures: load()
 * does that later from the stored names, unload() drops them while keeping the names, and free()
 * deletes both.
 */
#include "gfx/materialList.h"

#include "core/stream.h"
#include "platform/platformString.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// The part of a name after its last slash or backslash.
const char* withoutDirectories(const char* name, U32& length) {
    const char* start = name;
    for (U32 i = 0; i < length; i++)
        if (name[i] == '/' || name[i] == '\\')
            start = name + i + 1;
    // length goes in as the whole name and comes out as what is left: "a/b.png" enters with 7 and
    // leaves with 5. A name ending in a slash leaves 0.
    length -= U32(start - name);
    return start;
}

} // namespace

MaterialList::MaterialList(const MaterialList* other) {
    if (!other)
        return;
    for (U32 i = 0; i < other->size(); i++) {
        appendName(other->mMaterialNames[i], U32(std::strlen(other->mMaterialNames[i])));
        // appendName() has just put an empty texture at the back, so this fills the slot that
        // belongs to the copied name.
        mMaterials.back() = other->mMaterials[i];
    }
    mClampToEdge = other->mClampToEdge;
    mTextureType = other->mTextureType;
}

MaterialList::MaterialList(U32 count, const char** names) {
    set(count, names);
}

MaterialList::~MaterialList() {
    // A virtual call in a destructor runs this class's free(), even when the object was of a
    // derived class.
    free();
}

void MaterialList::appendName(const char* name, U32 length) {
    // A list read inside a load scope keeps its two arrays alike and loses no name when a request
    // fails.
    std::unique_ptr<char[]> copy(new char[length + 1]);
    std::memcpy(copy.get(), name, length);
    copy[length] = 0;
    mMaterials.emplace_back();
    // If the name cannot be stored, the texture slot added just before is taken back and copy
    // deletes the characters, so both arrays keep their old length.
    try {
        mMaterialNames.push_back(copy.get());
    } catch (...) {
        mMaterials.pop_back();
        throw;
    }
    // Ownership passes to mMaterialNames only once the pointer is in it; free() later deletes it
    // with delete[].
    copy.release();
}

// The old names are deleted first, so the given names must not point into this list. A null name
// is stored as an empty string, which keeps the indexes equal to the caller's.
void MaterialList::set(U32 count, const char** names) {
    free();
    for (U32 i = 0; i < count; i++)
        appendName(names[i] ? names[i] : "", names[i] ? U32(std::strlen(names[i])) : 0);
}

U32 MaterialList::push_back(const char* name) {
    appendName(name ? name : "", name ? U32(std::strlen(name)) : 0);
    return size() - 1;
}

U32 MaterialList::push_back(const TextureHandle& texture, const char* name) {
    U32 index = push_back(name);
    mMaterials[index] = texture;
    return index;
}

U32 MaterialList::push_back(const char* name, GBitmap* bitmap, TextureHandleType type, bool clamp) {
    U32 index = push_back(name);
    mMaterials[index] = TextureHandle(TextureManager::registerTexture(name, bitmap, type, clamp));
    return index;
}

void MaterialList::load(U32 index, const char* path) {
    // A texture that already has a bitmap is left alone, so loading again only fills the gaps.
    if (index >= size() || mMaterials[index].getBitmap())
        return;
    const char* name = mMaterialNames[index];
    if (!name || !*name)
        return;
    char buffer[512];
    if (path && *path) {
        // A result of 512 or more means the joined path was cut short, and a cut path could name
        // another file.
        if (dSprintf(buffer, sizeof(buffer), "%s/%s", path, name) >= S32(sizeof(buffer)))
            return;
    } else {
        dSprintf(buffer, sizeof(buffer), "%s", name);
    }
    TextureHandle loaded(buffer, mTextureType, mClampToEdge);
    if (!(loaded == mMaterials[index]))
        mMaterials[index] = loaded;
}

// Tries each entry even after a failure. An entry with an empty name has nothing to load and does
// not make the result false.
bool MaterialList::load(const char* path) {
    bool all = true;
    for (U32 i = 0; i < size(); i++) {
        load(i, path);
        if (mMaterialNames[i][0] && !mMaterials[i])
            all = false;
    }
    return all;
}

void MaterialList::unload() {
    for (TextureHandle& texture : mMaterials)
        texture = TextureHandle();
}

void MaterialList::free() {
    for (char* name : mMaterialNames)
        delete[] name;
    mMaterialNames.clear();
    mMaterials.clear();
}

bool MaterialList::read(Stream& stream) {
    free();
    U8 version = 0;
    if (!stream.read(&version))
        return false;
    // The byte already taken from the stream is the first character of a text list, so it has to
    // be passed along.
    if (version != 1)
        return readText(stream, version);
    U32 count = 0;
    if (!stream.read(&count))
        return false;
    for (U32 i = 0; i < count; i++) {
        U8 length = 0;
        char name[256];
        // The length is one byte, so at most 255 characters go into the 256 of name. A count
        // larger than the data ends here at the first failed read, and the partial list is
        // dropped.
        if (!stream.read(&length) || length == 0 || !stream.read(length, name)) {
            free();
            return false;
        }
        U32 kept = length;
        const char* base = withoutDirectories(name, kept);
        appendName(base, kept);
    }
    return stream.getStatus() == Stream::Ok;
}

bool MaterialList::write(Stream& stream) const {
    stream.write(U8(1));
    stream.write(U32(mMaterialNames.size()));
    for (const char* name : mMaterialNames)
        stream.writeString(name);
    return stream.getStatus() == Stream::Ok;
}

bool MaterialList::readText(Stream& stream, U8 firstByte) {
    free();
    if (firstByte == 0)
        return true;
    // Lines end at LF or the end of the stream, CRs are dropped, and a line stops at 1023
    // characters (the rest of it reads as the next line); an empty line ends the list.
    constexpr size_t kMaxLine = 1023;
    std::string line;
    U8 c = firstByte;
    // haveByte makes the first pass use firstByte, which the caller has already read, in place of
    // a new read.
    bool haveByte = true, more = true;
    while (more) {
        line.clear();
        while (line.size() < kMaxLine) {
            if (!haveByte && !stream.read(&c)) {
                // The characters gathered so far are still added below, so a last line without LF
                // is kept.
                more = false;
                break;
            }
            haveByte = false;
            if (c == '\n')
                break;
            if (c != '\r')
                line += char(c);
        }
        if (line.empty())
            break;
        U32 kept = U32(line.size());
        const char* base = withoutDirectories(line.c_str(), kept);
        appendName(base, kept);
    }
    return stream.getStatus() == Stream::Ok || stream.getStatus() == Stream::EOS;
}

bool MaterialList::readText(Stream& stream) {
    U8 first = 0;
    // A stream already at its end counts as an empty list; on another failure the list stays as it
    // was.
    if (!stream.read(&first))
        return stream.getStatus() == Stream::EOS ? (free(), true) : false;
    return readText(stream, first);
}

bool MaterialList::writeText(Stream& stream) const {
    for (const char* name : mMaterialNames)
        stream.writeLine(reinterpret_cast<const U8*>(name));
    stream.writeLine(reinterpret_cast<const U8*>(""));
    return stream.getStatus() == Stream::Ok;
}

ResourceInstance* constructMaterialList(Stream& stream) {
    // Owned until it is read, so a load refused for memory gives the list back.
    std::unique_ptr<MaterialList> list(new MaterialList);
    U8 first = 0;
    // Ownership goes to the caller only on success. An empty stream gives null here, since there
    // is no first byte.
    return stream.read(&first) && list->readText(stream, first) ? list.release() : nullptr;
}

void MaterialList::registerResourceType() {
    if (ResourceManager)
        ResourceManager->registerExtension(".dml", constructMaterialList);
}
