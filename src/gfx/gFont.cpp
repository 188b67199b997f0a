/*
 * Keeps a font as glyph records whose pixels are packed into shared texture sheets, with a remap
 * table leading from a 16-bit code to its record. create() tries the cache file first, which
 * read() decodes, and otherwise starts an empty font that fills from a platform font. A lookup
 * through getCharInfo() makes a missing glyph on the spot, so measuring text also fills the font,
 * and the script functions use exactly that. New glyphs go from createGlyph() through addBitmap()
 * to the current sheet and mark the font for saving, and the destructor then calls write(). read()
 * and write() must agree field by field, and a platform font can be made only once setFactory()
 * has been called.
 */
#include "gfx/gFont.h"
#include "platform/loadTripwire.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/loadBoundary.h"
#include "core/stream.h"
#include "core/stringTable.h"
#include "core/unicode.h"
#include "gfx/gBitmap.h"
#include "gfx/platformFontHooks.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"
#include "platform/platformString.h"
#include "platform/profiler.h"

#include <memory>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// zlib's memory from the fallible entry points, so the heaps count it. Inside a load, a refusal
// is the load's, thrown once the library has been left.
thread_local U64 tInflaterRefused = 0;
// The product is taken in 64 bits, so two large 32-bit factors cannot wrap to a small request.
// Zero bytes, or more than 32 bits can hold, count as a failed allocation without asking the heap.
voidpf inflaterAlloc(voidpf, uInt items, uInt size) {
    const U64 bytes = U64(items) * size;
    voidpf p = bytes && bytes <= 0xFFFFFFFFu ? dTryMalloc(dsize_t(bytes)) : Z_NULL;
    // The refused size is left for inflateWhole(), which cannot otherwise tell lack of memory from
    // other failures. A request of zero bytes leaves 0 here and so is not reported as a refusal.
    if (!p)
        tInflaterRefused = bytes;
    return p;
}
// Has to release with dFree what inflaterAlloc() took with dTryMalloc, so the two change together.
void inflaterFree(voidpf, voidpf p) {
    dFree(p);
}

// Inflates all of `in` into `out` (`*length` bytes of room; the bytes made on return). False for
// bad data, or for an inflater the heaps refused outside a load.
bool inflateWhole(Bytef* out, uLongf* length, const Bytef* in, uLong inLength) {
    z_stream z{};
    z.zalloc = inflaterAlloc;
    z.zfree = inflaterFree;
    // Cleared on each call, or a refusal left by an earlier inflate on this thread would be blamed
    // for this one.
    tInflaterRefused = 0;
    if (inflateInit(&z) != Z_OK) {
        if (tInflaterRefused && Memory::inLoadScope())
            throw Memory::OutOfMemory(tInflaterRefused, "its inflater");
        return false;
    }
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = uInt(inLength);
    z.next_out = out;
    z.avail_out = uInt(*length);
    // Z_FINISH asks for the whole stream in one call, which works because all the input and all
    // the room are handed over up front.
    const int result = inflate(&z, Z_FINISH);
    *length = z.total_out;
    // Comes before the throw below, so the inflater's own memory is released on that way out too.
    inflateEnd(&z);
    if (result == Z_MEM_ERROR && tInflaterRefused && Memory::inLoadScope())
        throw Memory::OutOfMemory(tInflaterRefused, "its inflater");
    // Only Z_STREAM_END means the stream was complete and fitted the room. Cut-off input or too
    // little room gives another code and so false.
    return result == Z_STREAM_END;
}

// Stays null until setFactory() is called. Both functions that make platform fonts test it and
// answer null in that state.
PlatformFont::Factory gPlatformFontFactory = nullptr;

// Limits of what a cache file may announce, checked before anything is sized from it.
constexpr U32 kGlyphRecordBytes = 30;
// The last index is 32767, the largest an S16 holds. With -1 kept for "no glyph", one more glyph
// would wrap to a negative entry.
constexpr U32 kMaxGlyphs = 32768; // glyph indices live in 16-bit remap entries
constexpr U32 kMaxSheets = 1024;
// Codes are single 16-bit units, so the remap table never needs more than 65536 entries.
constexpr U32 kMaxCode = 0xFFFF;
constexpr U32 kMaxCharSet = 18;

// Bytes between the position and the end, used to test announced counts. A position past the end
// gives 0: size 100 at position 120 would otherwise wrap to 4294967276 and let any count through.
U32 bytesLeft(Stream& s) {
    U32 size = s.getStreamSize(), pos = s.getPosition();
    return size > pos ? size - pos : 0;
}

// What a sheet holds: its alpha bitmap, kept, and its texture (at most a byte a pixel).
constexpr U64 kSheetCost = U64(GFont::SheetSize) * GFont::SheetSize * 2;

// The size in the header of the PNG that starts here, the stream left where it was; false when
// no PNG header starts here.
bool peekPngSize(Stream& s, U32& w, U32& h) {
    static const U8 kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const U32 at = s.getPosition();
    // 24 bytes reach just past the height: 8 of signature, 4 of chunk length, 4 of chunk type,
    // then 4 each for width and height.
    U8 head[24];
    const bool read = s.read(sizeof(head), head);
    // setPosition() is tested first so the stream is put back even when the read came up short.
    // Moved behind the other tests, it would be skipped whenever one of them failed.
    if (!s.setPosition(at) || !read || std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0)
        return false;
    // PNG numbers are big-endian: the bytes 00 00 01 00 give 256.
    w = U32(head[16]) << 24 | U32(head[17]) << 16 | U32(head[18]) << 8 | head[19];
    h = U32(head[20]) << 24 | U32(head[21]) << 16 | U32(head[22]) << 8 | head[23];
    return true;
}

} // namespace

void PlatformFont::setFactory(Factory factory) {
    gPlatformFontFactory = factory;
}

PlatformFont::Factory platformFontFactory() {
    return gPlatformFontFactory;
}

// Works in two steps: the factory builds the object, then its create() opens the actual face. An
// object whose create() fails is deleted here, so the caller gets either a usable font that it
// owns or null.
PlatformFont* PlatformFont::createPlatformFont(const char* name, U32 size, U32 charset) {
    if (!gPlatformFontFactory)
        return nullptr;
    PlatformFont* font = gPlatformFontFactory(name, size, charset);
    if (font && !font->create(name, size, charset)) {
        delete font;
        return nullptr;
    }
    return font;
}

// Retries by calling itself with a substitute face. When every try fails, "lucida console" goes to
// "Monaco", then "Courier", then "Helvetica", which ends the chain with null. A null name is tried
// once and has no substitute.
PlatformFont* createSafePlatformFont(const char* name, U32 size, U32 charset) {
    // Until the platform layer installs its font there is nothing to fall back on.
    if (!gPlatformFontFactory)
        return nullptr;
    if (PlatformFont* font = PlatformFont::createPlatformFont(name, size, charset))
        return font;
    Con::errorf("Loading platform font failed, trying font fallbacks...");
    // This test ends the recursion: Helvetica is the substitute for every face without one of its
    // own, so it must not lead to another try.
    if (!name || dStricmp(name, "Helvetica") == 0) {
        Con::errorf("Font fallback utterly failed.");
        return nullptr;
    }
    const char* fallback = "Helvetica";
    if (dStricmp(name, "lucida console") == 0)
        fallback = "Monaco";
    else if (dStricmp(name, "monaco") == 0)
        fallback = "Courier";
    return createSafePlatformFont(fallback, size, charset);
}

GFont::GFont() = default;

// Saving has to come before clear(), since write() needs the records, the remap table and the
// sheets' bitmaps. Only a font with new glyphs and a cache name is written; create() supplies that
// name, so a font loaded straight from the resource manager is not saved here.
GFont::~GFont() {
    if (mNeedSave && mGFTFile && ResourceManager) {
        // Writes land only inside the write directory; without one the font is not saved.
        if (Stream* out = ResourceManager->openFileForWrite(mGFTFile)) {
            write(*out);
            delete out;
        } else {
            Con::printf("GFont - not saving '%s': no writable cache directory", mGFTFile);
        }
    }
    clear();
    delete mPlatformFont;
}

// Frees the pixel buffers the records own, then drops records, sheets and remap table together,
// because each refers to the next by index. The packing cursor, the metrics and the platform font
// stay as they are, so a caller that goes on using the font must set the cursor itself.
void GFont::clear() {
    for (CharInfo& info : mCharInfoList)
        delete[] info.bitmapData;
    mCharInfoList.clear();
    mTextureSheets.clear();
    mRemapTable.clear();
}

// Builds the name that both finds and stores a font: directory "ui", face "Arial" and size 14 give
// "ui/Arial 14 (" followed by the character set's name and ").uft". False means an unknown
// character set or a name that did not fit, and then `out` must not be used.
bool GFont::getCacheFileName(char* out, U32 outSize, const char* directory, const char* face, U32 size, U32 charset) {
    if (charset > kMaxCharSet)
        return false;
    S32 n = dSprintf(out, outSize, "%s/%s %d (%s).uft", directory ? directory : "", face ? face : "", S32(size),
                     getCharSetName(charset));
    // A result of outSize or more means the text was cut short. A shortened name could belong to
    // another font, so it is refused.
    return n > 0 && U32(n) < outSize;
}

// Makes a font with one blank sheet and no glyphs. It takes over the platform font, which the
// destructor deletes. A null one is allowed: the metrics then keep their initial values and
// createGlyph() adds nothing.
GFont* GFont::createEmpty(PlatformFont* platformFont, const char* faceName, U32 size, U32 charset) {
    GFont* font = new GFont;
    font->mPlatformFont = platformFont;
    font->addSheet();
    font->mFaceName = StringTable->insert(faceName ? faceName : "");
    font->mSize = size;
    font->mCharSet = charset;
    if (platformFont) {
        font->mHeight = platformFont->getFontHeight();
        font->mBaseline = font->mAscent = platformFont->getFontBaseLine();
        // The descent is whatever the baseline leaves of the height: height 16 with baseline 12
        // gives 4.
        font->mDescent = font->mHeight - font->mBaseline;
    }
    return font;
}

Resource<GFont> GFont::create(const char* faceName, U32 size, const char* cacheDirectory, U32 charset) {
    char name[1024];
    if (!ResourceManager || !getCacheFileName(name, sizeof(name), cacheDirectory, faceName, size, charset))
        return Resource<GFont>();
    Resource<GFont> font = ResourceManager->load(name);
    if (bool(font)) {
        // Gives the loaded font its cache name, without which the destructor would drop glyphs
        // added during this run.
        font->mGFTFile = StringTable->insert(name);
        return font;
    }
    // Reached when there is no usable cache file. The platform font may be null here, and the font
    // is made and registered all the same.
    GFont* made = createEmpty(createSafePlatformFont(faceName, size, charset), faceName, size, charset);
    made->mGFTFile = StringTable->insert(name);
    ResourceManager->add(name, made, false);
    // Asks again under the name just added, so the caller receives a Resource handle and not the
    // bare pointer.
    return ResourceManager->load(name);
}

ResourceInstance* constructFont(Stream& stream) {
    PROFILE_SCOPE(constructNewFont);
    // Owned while it is built: a load refused anywhere in it takes the whole font with it.
    std::unique_ptr<GFont> font(new GFont);
    if (!font->read(stream))
        return nullptr;
    // Has to follow read(), which supplies the face, size and character set. If no platform font
    // can be made, the font still serves the glyphs from its file but cannot add more.
    font->mPlatformFont = createSafePlatformFont(font->mFaceName, font->mSize, font->mCharSet);
    return font.release();
}

// Both extensions lead to the same reader, so read()'s version check applies to either.
void GFont::registerResourceTypes() {
    if (!ResourceManager)
        return;
    ResourceManager->registerExtension(".uft", constructFont);
    ResourceManager->registerExtension(".gft", constructFont);
}

// ---- the cache file ----

bool GFont::read(Stream& stream) {
    clear();
    auto fail = [&](const char* why) {
        Con::errorf("GFont::read - %s", why);
        clear();
        return false;
    };
    U32 version = 0;
    if (!stream.read(&version) || version != FileVersion)
        return fail("unsupported font cache version");
    // write() stores at most 255 characters of the name, which leaves room here for the
    // terminator.
    char face[256];
    stream.readString(face);
    if (stream.getStatus() != Stream::Ok)
        return fail("truncated header");
    mFaceName = StringTable->insert(face);
    U32 count = 0;
    if (!stream.read(&mSize) || !stream.read(&mCharSet) || !stream.read(&mHeight) || !stream.read(&mBaseline) ||
        !stream.read(&mAscent) || !stream.read(&mDescent) || !stream.read(&count))
        return fail("truncated header");
    if (mCharSet > kMaxCharSet)
        return fail("unknown character set");
    // A record is one 2-byte sheet index and seven 4-byte fields, 30 bytes in all, so 1000 glyphs
    // need 30000 bytes still in the file. The product is taken in 64 bits so that it cannot wrap.
    if (count > kMaxGlyphs || U64(count) * kGlyphRecordBytes > bytesLeft(stream))
        return fail("glyph count beyond the file");
    mCharInfoList.resize(count);
    for (CharInfo& info : mCharInfoList) {
        if (!stream.read(&info.bitmapIndex) || !stream.read(&info.xOffset) || !stream.read(&info.yOffset) ||
            !stream.read(&info.width) || !stream.read(&info.height) || !stream.read(&info.xOrigin) ||
            !stream.read(&info.yOrigin) || !stream.read(&info.xIncrement))
            return fail("truncated glyph table");
        // The pixels of a cached glyph live in its sheet. The pointer must be null because clear()
        // calls delete[] on it.
        info.bitmapData = nullptr;
    }
    // The factor of 33 below is the 8-byte signature plus the 25 bytes of a PNG header chunk.
    U32 sheets = 0;
    if (!stream.read(&sheets))
        return fail("truncated sheet count");
    // Every sheet is at least a PNG signature and a header.
    if (sheets > kMaxSheets || U64(sheets) * 33 > bytesLeft(stream))
        return fail("sheet count beyond the file");
    const char* file = *resReadingFileName() ? resReadingFileName() : "GFont::read";
    // The sheets' numbers are taken once the file is read whole: a read refused on the way names
    // the next one's sheets as it named its own, and leaves no trail of names behind.
    const U32 firstSheetId = smSheetIdCount;
    // All the sheets are priced before the first is decoded, each as a full SheetSize square at
    // two bytes a pixel, even if its image is smaller.
    if (!Memory::fits(U64(sheets) * kSheetCost)) {
        Con::errorf("%s: not enough memory for %u font sheets (%llu bytes)", file, sheets,
                    static_cast<unsigned long long>(U64(sheets) * kSheetCost));
        clear();
        return false;
    }
    for (U32 i = 0; i < sheets; i++) {
        // The size is read ahead of decoding, so an oversized image is turned away before
        // readPNG() allocates its pixels.
        U32 w = 0, h = 0;
        if (!peekPngSize(stream, w, h))
            return fail("bad sheet image");
        // Glyphs are packed into sheets of one size; a larger one only costs memory.
        if (w > SheetSize || h > SheetSize) {
            Con::errorf("%s: font sheet %u is %u x %u, larger than the %u x %u sheets of a font", file, i, w, h,
                        U32(SheetSize), U32(SheetSize));
            clear();
            return false;
        }
        // The pointer owns the sheet only while it is decoded. release() then hands it to
        // addSheetTexture(), which disposes of it if registering fails.
        std::unique_ptr<GBitmap> sheet(new GBitmap);
        if (!sheet->readPNG(stream))
            return fail("bad sheet image");
        if (!addSheetTexture(sheet.release(), "font_%d", firstSheetId + i)) {
            Con::errorf("%s: not enough memory for font sheet %u", file, i);
            clear();
            return false;
        }
    }
    // Can be tested only now that the sheet count is known to be real. An index of -1 is valid and
    // marks a glyph without pixels, such as a space.
    for (const CharInfo& info : mCharInfoList)
        if (info.bitmapIndex < -1 || info.bitmapIndex >= S32(sheets))
            return fail("glyph names a sheet the file does not have");
    U32 curX = 0, curY = 0, curSheet = 0, first = 0, last = 0;
    if (!stream.read(&curX) || !stream.read(&curY) || !stream.read(&curSheet) || !stream.read(&first) ||
        !stream.read(&last))
        return fail("truncated cursor");
    // The cursor is stored unsigned, so a sheet number of -1 arrives as 0xFFFFFFFF and this cast
    // turns it back.
    mCurX = S32(curX);
    mCurY = S32(curY);
    mCurSheet = S32(curSheet);
    // With no current sheet the position is not checked, since addBitmap() begins a new sheet and
    // resets it. X may equal SheetSize, which is where a glyph as wide as the sheet leaves it.
    if (mCurSheet < -1 || mCurSheet >= S32(sheets) ||
        (mCurSheet >= 0 && (mCurX < 0 || mCurY < 0 || mCurX > S32(SheetSize) || mCurY > S32(SheetSize))))
        return fail("packing cursor outside the sheets");
    // A font without mapped characters is stored with first above last and has no remap block
    // after it.
    if (first <= last) {
        U32 blockSize = 0;
        if (last > kMaxCode || !stream.read(&blockSize))
            return fail("invalid remap table data!");
        // Four bytes for each code in the range, mapped or not: codes 0x20 to 0x7E are 95 entries
        // and 380 bytes.
        const uLong expected = uLong(last - first + 1) * 4;
        // compressBound() is the most that compress() in write() can produce for this many bytes,
        // so a larger block cannot be one of its results.
        if (blockSize == 0 || blockSize > bytesLeft(stream) || blockSize > compressBound(expected))
            return fail("invalid remap table data!");
        std::vector<U8> packed(blockSize), entries(expected);
        if (!stream.read(blockSize, packed.data()))
            return fail("truncated remap table");
        uLongf length = expected;
        // A stream that ends early inflates without error but leaves entries unfilled, so the
        // length must match exactly.
        if (!inflateWhole(entries.data(), &length, packed.data(), blockSize) || length != expected)
            return fail("invalid remap table data!");
        for (U32 code = first; code <= last; code++) {
            const U8* e = &entries[(code - first) * 4];
            // Entries are big-endian: 00 00 00 05 is glyph 5, and FF FF FF FF is -1, a code
            // without a glyph.
            S32 index = S32(U32(e[0]) << 24 | U32(e[1]) << 16 | U32(e[2]) << 8 | e[3]);
            if (index == -1)
                continue;
            if (index < 0 || U32(index) >= count)
                return fail("invalid remap table data!");
            // The table grows only as far as the highest mapped code, and the gaps it opens are
            // filled with -1.
            if (mRemapTable.size() <= code)
                mRemapTable.resize(code + 1, -1);
            mRemapTable[code] = S16(index);
        }
    }
    // End of stream is accepted because the last field may end exactly at the end of the file.
    if (stream.getStatus() != Stream::Ok && stream.getStatus() != Stream::EOS)
        return fail("stream error");
    // With the counter at 7 and three sheets, the textures are font_7 to font_9 and the counter
    // moves on to 10.
    smSheetIdCount = firstSheetId + sheets;
    return true;
}

// Writes the fields in the order read() expects, so a change to either needs the same change in
// the other, and a new FileVersion if old files are to be turned away. It may stop with the stream
// partly written, and false is the only sign of that.
bool GFont::write(Stream& stream) {
    stream.write(U32(FileVersion));
    stream.writeString(mFaceName ? mFaceName : "", 255);
    stream.write(mSize);
    stream.write(mCharSet);
    stream.write(mHeight);
    stream.write(mBaseline);
    stream.write(mAscent);
    stream.write(mDescent);
    stream.write(U32(mCharInfoList.size()));
    for (const CharInfo& info : mCharInfoList) {
        stream.write(info.bitmapIndex);
        stream.write(info.xOffset);
        stream.write(info.yOffset);
        stream.write(info.width);
        stream.write(info.height);
        stream.write(info.xOrigin);
        stream.write(info.yOrigin);
        stream.write(info.xIncrement);
    }
    stream.write(U32(mTextureSheets.size()));
    // Works from the bitmaps kept beside the textures, so sheets have to be registered with
    // KeepBitmapTexture. The position in this list is the index the glyph records hold.
    for (const TextureHandle& sheet : mTextureSheets)
        if (!sheet.getBitmap() || !sheet.getBitmap()->writePNG(stream, false))
            return false;
    stream.write(U32(mCurX));
    stream.write(U32(mCurY));
    stream.write(U32(mCurSheet));
    // These starting values have first above last, so if no code is mapped they are written as
    // they are and tell read() that no remap block follows.
    U32 first = 0x7FFFFFFF, last = 0;
    for (U32 code = 0; code <= kMaxCode; code++)
        if (getRemapEntry(S32(code)) != -1) {
            if (code < first)
                first = code;
            if (code > last)
                last = code;
        }
    stream.write(first);
    stream.write(last);
    if (first <= last) {
        // Four bytes for each 16-bit code, in the vector and in the stream's copy.
        Memory::EngineOwned own("the remap entries of 16-bit codes, and their packed copy", 2 * 4 * U64(65536));
        std::vector<U8> entries((last - first + 1) * 4);
        for (U32 code = first; code <= last; code++) {
            // A code inside the range without a glyph is stored as -1, four bytes of FF, which
            // read() skips.
            U32 v = U32(getRemapEntry(S32(code)));
            U8* e = &entries[(code - first) * 4];
            e[0] = U8(v >> 24);
            e[1] = U8(v >> 16);
            e[2] = U8(v >> 8);
            e[3] = U8(v);
        }
        // Starts as the worst-case size, which compress() needs as room, and is then lowered to
        // the bytes actually made. Only that many are written below.
        uLongf packedSize = compressBound(uLong(entries.size()));
        std::vector<U8> packed(packedSize);
        if (compress(packed.data(), &packedSize, entries.data(), uLong(entries.size())) != Z_OK)
            return false;
        stream.write(U32(packedSize));
        stream.write(U32(packedSize), packed.data());
    }
    return stream.getStatus() == Stream::Ok;
}

// ---- glyphs ----

const GFont::CharInfo& GFont::getDefaultCharInfo() {
    static const CharInfo none;
    return none;
}

// A glyph already held counts even without a platform font, which is how a font read from its
// cache file works where the face is not installed.
bool GFont::isValidChar(U16 c) {
    if (getRemapEntry(c) != -1)
        return true;
    return mPlatformFont && mPlatformFont->isValidChar(c);
}

// Adds one record and its remap entry for a character that has none. It does nothing when there is
// no platform font, when that font lacks the character, or when the glyph limit is reached.
void GFont::createGlyph(U16 c) {
    if (getRemapEntry(c) != -1 || !mPlatformFont || !mPlatformFont->isValidChar(c))
        return;
    std::lock_guard<std::mutex> lock(mMutex);
    // Tested again under the lock, because another thread may have added the same character since
    // the first test. The glyph limit keeps the S16 cast below from wrapping.
    if (getRemapEntry(c) != -1 || mCharInfoList.size() >= kMaxGlyphs)
        return;
    CharInfo info = mPlatformFont->getCharInfo(c);
    // A character without pixels, such as a space, still gets a record, because its xIncrement is
    // needed for measuring.
    if (info.bitmapData && info.width && info.height)
        addBitmap(info);
    else
        info.bitmapIndex = -1;
    // The records grow by doubling, one for each glyph held; the remap table reaches the last code.
    Memory::EngineOwned own("a font's glyph records and remap table, within its glyph cap and the 16-bit codes",
                            2 * sizeof(CharInfo) * (mCharInfoList.size() + 1) + sizeof(S16) * U64(65536));
    // The record is kept even if addBitmap() found no room for its pixels. The character then
    // measures correctly and is not tried again on the next lookup.
    mCharInfoList.push_back(info);
    if (mRemapTable.size() <= c)
        mRemapTable.resize(size_t(c) + 1, -1);
    // Set after the record is in the list, so the entry never names a glyph that is not there yet.
    mRemapTable[c] = S16(mCharInfoList.size() - 1);
    mNeedSave = true;
}

// Makes the glyph if it is missing, so this lookup can change the font. The reference usually
// points into mCharInfoList, and adding another glyph may move the records, so copy what you need
// before looking up the next character.
const GFont::CharInfo& GFont::getCharInfo(U16 c) {
    createGlyph(c);
    S32 index = getRemapEntry(c);
    if (index < 0 || U32(index) >= mCharInfoList.size())
        return getDefaultCharInfo();
    return mCharInfoList[index];
}

U32 GFont::smSheetIdCount = 0;

bool GFont::addSheetTexture(GBitmap* sheet, const char* nameFormat, U32 id) {
    // The sheet is this call's until the texture takes it: a refusal while registering hands it
    // back and it goes here; a false answer has freed it already. Room for the handle is made
    // first, so that nothing can fail once the texture owns the sheet.
    std::unique_ptr<GBitmap> owned(sheet);
    mTextureSheets.reserve(mTextureSheets.size() + 1);
    char name[32];
    // The format must take a single integer, and the finished name is cut to 31 characters.
    dSprintf(name, sizeof(name), nameFormat, S32(id));
    TextureHandle handle(TextureManager::registerTexture(name, owned.get(), KeepBitmapTexture, false));
    // By this point the bitmap belongs to the texture or has been freed by the failed call, so the
    // pointer must let go in either case.
    owned.release();
    if (!handle)
        return false;
    handle.setFilterNearest();
    mTextureSheets.push_back(handle);
    return true;
}

// Appends a blank sheet and moves the cursor to its top left corner. On false the cursor, the
// sheet list and the name counter are unchanged, so the caller can carry on with the font as it
// was.
bool GFont::addSheet() {
    // The sheet's alpha bitmap; its texture's storage is a fallible request of its own.
    GBitmap* sheet;
    {
        Memory::EngineOwned own("a font sheet, of fixed size", sizeof(GBitmap) + U64(SheetSize) * SheetSize);
        sheet = new GBitmap(SheetSize, SheetSize, false, GBitmap::Alpha);
    }
    // Glyphs are copied in as separate rectangles, so the space between them keeps whatever is set
    // here.
    std::memset(sheet->pixels, 0, sheet->pixelBytes);
    if (!addSheetTexture(sheet, "newfont_%d", smSheetIdCount))
        return false;
    smSheetIdCount++;
    mCurX = 0;
    mCurY = 0;
    mCurSheet = S32(mTextureSheets.size()) - 1;
    return true;
}

// Packs glyphs left to right in rows, each as high as the font and not as the glyph. When a row is
// full it moves down, and when the sheet is full it adds another. On return bitmapIndex names the
// sheet, or is -1 if the glyph has no pixels there.
void GFont::addBitmap(CharInfo& info) {
    const S32 rowHeight = S32(mPlatformFont->getFontHeight());
    // A glyph wider or taller than a sheet is kept without pixels.
    if (info.width > SheetSize || info.height > SheetSize || rowHeight > S32(SheetSize)) {
        info.bitmapIndex = -1;
        return;
    }
    // Glyphs go only into sheets of the size and format fonts make.
    const GBitmap* current = mCurSheet >= 0 ? getSheet(U32(mCurSheet)) : nullptr;
    // Without room for another sheet the glyph is kept without pixels.
    if ((!current || current->format != GBitmap::Alpha || current->width != SheetSize || current->height != SheetSize ||
         mCurY + rowHeight >= S32(SheetSize)) &&
        !addSheet()) {
        info.bitmapIndex = -1;
        return;
    }
    // One column is left free at the right edge. At X = SheetSize - 5 an 8-pixel glyph would end
    // at SheetSize + 3, so it moves to the start of the next row.
    if (mCurX + S32(info.width) > S32(SheetSize) - 1) {
        mCurX = 0;
        mCurY += rowHeight;
    }
    // Tested again because the step to a new row may have run off the bottom. addSheet() then puts
    // the cursor at 0, 0 of the new sheet.
    if (mCurY + rowHeight >= S32(SheetSize) && !addSheet()) {
        info.bitmapIndex = -1;
        return;
    }
    // Taken only now, since addSheet() above may have changed both the sheet number and the
    // cursor.
    info.bitmapIndex = S16(mCurSheet);
    info.xOffset = U32(mCurX);
    info.yOffset = U32(mCurY);
    mCurX += S32(info.width);
    GBitmap* sheet = getSheet(U32(mCurSheet));
    // Copies row by row because a glyph's rows are info.width bytes apart and the sheet's are
    // SheetSize apart, at one byte a pixel in both.
    for (U32 y = 0; y < info.height; y++)
        std::memcpy(sheet->getAddress(S32(info.xOffset), S32(info.yOffset + y)), info.bitmapData + y * info.width,
                    info.width);
    // The copy above changes only the kept bitmap, and this brings the texture into line with it.
    mTextureSheets[mCurSheet].refresh();
}

// ---- measuring ----

namespace {
// UTF-8 to 16-bit units; at most `limit` units (0: the whole text).
std::vector<U16> toUnits(const char* text, U32 limit) {
    U32 len = U32(std::strlen(text));
    // UTF-8 never needs more 16-bit units than it has bytes, so len + 1 has room for the text and
    // its terminator. A two-byte letter, for one, becomes a single unit.
    std::vector<U16> units(len + 1, 0);
    convertUTF8toUTF16(text, units.data(), len + 1);
    U32 n = 0;
    while (n < len && units[n])
        n++;
    // The limit counts 16-bit units and not bytes, so the `n` of the char versions below does too.
    if (limit && limit < n)
        n = limit;
    units.resize(n);
    // The terminator is put back after the cut, which is why callers pass size() - 1 as the
    // length.
    units.push_back(0);
    return units;
}
} // namespace

U32 GFont::getStrWidth(const char* text) {
    if (!text || !*text)
        return 0;
    std::vector<U16> units = toUnits(text, 0);
    return getStrNWidth(units.data(), U32(units.size() - 1));
}

U32 GFont::getStrNWidth(const char* text, U32 n) {
    if (!text || !*text || n == 0)
        return 0;
    std::vector<U16> units = toUnits(text, n);
    return getStrNWidth(units.data(), U32(units.size() - 1));
}

// Sums the advances of at most n characters, stopping early at a terminator. Each character
// measured is created if missing, so this can add glyphs and sheets.
U32 GFont::getStrNWidth(const U16* text, U32 n) {
    if (!text || !*text || n == 0)
        return 0;
    U32 width = 0;
    for (U32 i = 0; i < n && text[i]; i++) {
        U16 c = text[i];
        if (isValidChar(c))
            width += U32(getCharInfo(c).xIncrement);
        else if (c == '\t' && isValidChar(' '))
            width += U32(getCharInfo(' ').xIncrement) * 3;
    }
    return width;
}

U32 GFont::getStrWidthPrecise(const char* text) {
    if (!text || !*text)
        return 0;
    std::vector<U16> units = toUnits(text, 0);
    return getStrNWidthPrecise(units.data(), U32(units.size() - 1));
}

U32 GFont::getStrNWidthPrecise(const char* text, U32 n) {
    if (!text || !*text || n == 0)
        return 0;
    std::vector<U16> units = toUnits(text, n);
    return getStrNWidthPrecise(units.data(), U32(units.size() - 1));
}

// The plain width ends at the last character's advance, while this one also covers pixels of that
// character reaching beyond it.
U32 GFont::getStrNWidthPrecise(const U16* text, U32 n) {
    if (!text || !*text || n == 0)
        return 0;
    U32 width = getStrNWidth(text, n);
    U32 reached = 0;
    while (reached < n && text[reached])
        reached++;
    // The last character measured; a text that ends before n gives its terminator.
    U16 c = text[n - 1 < reached ? n - 1 : reached];
    if (isValidChar(c)) {
        const CharInfo& info = getCharInfo(c);
        // A last glyph 10 pixels wide with an advance of 8 adds 2. One narrower than its advance
        // adds nothing, so the result is never below the plain width.
        if (S32(info.width) > info.xIncrement)
            width += info.width - U32(info.xIncrement);
    }
    return width;
}

// Returns how many characters fit in `width`. With every glyph and advance 10 and a width of 40,
// "ab cd" stops at d: the result is 4, or 3 with breakOnWhitespace, just after the space. A first
// letter too wide gives 0, so a caller looping over lines must handle a line that takes nothing.
U32 GFont::getBreakPos(const U16* text, U32 len, U32 width, bool breakOnWhitespace) {
    if (!text || len == 0)
        return 0;
    U32 taken = 0, lastBreak = 0;
    bool sawSpace = false, stoppedOnWidth = false;
    // Signed and 64 bits wide, so it holds any U32 width and compares correctly with the signed
    // advance.
    S64 left = width;
    for (; taken < len && text[taken]; taken++) {
        U16 c = text[taken];
        if (c == '\t')
            c = ' ';
        // A character without a glyph is counted as taken but uses no width.
        if (!isValidChar(c))
            continue;
        if (c == ' ') {
            sawSpace = true;
            // Set before the width test, so a space that does not fit itself still goes with the
            // line it ends.
            lastBreak = taken + 1;
        }
        const CharInfo& info = getCharInfo(c);
        // Both must fit: the pixels may reach past the advance, or the advance past the pixels.
        if (left < S64(info.width) || left < S64(info.xIncrement)) {
            stoppedOnWidth = true;
            break;
        }
        left -= info.xIncrement;
    }
    if (stoppedOnWidth && breakOnWhitespace && sawSpace)
        return lastBreak;
    return taken;
}

void GFont::dumpInfo() const {
    Con::printf("   '%s' %dpt", mFaceName ? mFaceName : "", S32(mSize));
    U32 mapped = 0, lo = 0, hi = 0;
    for (U32 c = 0; c < mRemapTable.size(); c++)
        if (mRemapTable[c] != -1) {
            if (!mapped)
                lo = c;
            hi = c;
            mapped++;
        }
    Con::printf("      - %d texture sheets, %d mapped characters.", S32(mTextureSheets.size()), S32(mapped));
    if (mapped)
        Con::printf("      - Codepoints range from 0x%x to 0x%x.", lo, hi);
    else
        Con::printf("      - No mapped codepoints.");
    Con::printf("      - Platform font is %s.", mPlatformFont ? "present" : "not present");
}

// ---- strips ----

bool GFont::exportStrip(const char* fileName, U32 margin, U32 kerning) {
    if (mTextureSheets.empty() || !getSheet(0))
        return false;
    S64 width = 0, top = 0, bottom = 0;
    for (const CharInfo& info : mCharInfoList) {
        // A glyph 8 wide with margin 1 and kerning 2 takes 12 pixels. The sums are 64-bit so that
        // large script arguments are caught by the limit below and do not wrap.
        width += S64(info.width) + 2 * S64(margin) + kerning;
        // The glyph's top edge measured from the top of the line: baseline 12 and yOrigin 10 give
        // 2.
        S64 y = S64(mBaseline) - info.yOrigin;
        top = y < top ? y : top;
        bottom = y + S64(info.height) > bottom ? y + S64(info.height) : bottom;
    }
    S64 height = bottom - top + 2 * S64(margin);
    if (width <= 0 || height <= 0 || width > GBitmap::MaxReadDimension || height > GBitmap::MaxReadDimension) {
        Con::errorf("GFont::exportStrip - the strip would be %lld x %lld pixels", (long long)width, (long long)height);
        return false;
    }
    GBitmap strip(U32(width), U32(height), false, getSheet(0)->format);
    std::memset(strip.pixels, 0, strip.pixelBytes);
    // A slot begins with its kerning and left margin, so the first glyph is drawn this far into a
    // slot that starts at 0.
    S32 x = S32(margin + kerning);
    for (const CharInfo& info : mCharInfoList) {
        GBitmap* sheet = info.bitmapIndex >= 0 ? getSheet(U32(info.bitmapIndex)) : nullptr;
        // A glyph without pixels takes no slot, and importStrip() passes over the same ones, which
        // keeps the two in step.
        if (!sheet || !info.width || !info.height)
            continue;
        strip.copyRect(sheet, RectI(S32(info.xOffset), S32(info.yOffset), S32(info.width), S32(info.height)),
                       Point2I(x, S32(margin) + S32(mBaseline) - info.yOrigin));
        x += S32(info.width + 2 * margin + kerning);
    }
    Stream* out = ResourceManager ? ResourceManager->openFileForWrite(fileName) : nullptr;
    if (!out) {
        Con::errorf("GFont::exportStrip - failed to open '%s' for writing.", fileName);
        return false;
    }
    bool ok = strip.writePNG(*out);
    delete out;
    return ok;
}

// Cuts the strip back into glyphs, packs them into new sheets and rewrites the records to match.
// The layout is worked out in full before any sheet is made, so the number of sheets is known by
// then.
bool GFont::importStrip(const char* fileName, U32 margin, U32 kerning) {
    mCurX = mCurY = mCurSheet = 0;
    mTextureSheets.clear();
    GBitmap* strip = GBitmap::load(fileName);
    if (!strip) {
        Con::errorf("GFont::importStrip - could not load file '%s'!", fileName);
        return false;
    }
    struct Cut {
        U32 glyph;
        GBitmap* bitmap;
    };
    std::vector<Cut> cuts;
    S32 x = 0;
    for (U32 i = 0; i < mCharInfoList.size(); i++) {
        CharInfo& info = mCharInfoList[i];
        if (info.bitmapIndex < 0 || !info.width || !info.height)
            continue;
        const U32 w = info.width + 2 * margin + kerning, h = info.height + 2 * margin;
        if (w > SheetSize || h > SheetSize)
            continue;
        GBitmap* cut = new GBitmap(w, h, false, strip->format);
        std::memset(cut->pixels, 0, cut->pixelBytes);
        // The strip has the glyph at margin + baseline - yOrigin, so starting one margin higher
        // takes in the border above it as well.
        cut->copyRect(strip, RectI(x, S32(mBaseline) - info.yOrigin, S32(w), S32(h)), Point2I(0, 0));
        x += S32(w);
        // The border becomes part of the glyph: width 8 and height 14 with margin 1 and kerning 2
        // become 12 and 16, and the advance grows by the kerning alone.
        info.width = w;
        info.height = h;
        info.xIncrement += S32(kerning);
        cuts.push_back({i, cut});
    }
    delete strip;
    // Tallest first (a height of 0 counts as 1), rows below the tallest glyph of the row above.
    std::stable_sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) {
        return (a.bitmap->height ? a.bitmap->height : 1) > (b.bitmap->height ? b.bitmap->height : 1);
    });
    U32 sheet = 0, px = 0, py = 0, rowHeight = 0, sheets = cuts.empty() ? 0 : 1;
    for (Cut& cut : cuts) {
        const U32 w = cut.bitmap->width, h = cut.bitmap->height;
        // Cuts larger than a sheet were left out above, so any cut fits at the start of an empty
        // sheet.
        if (px + w > SheetSize) {
            px = 0;
            py += rowHeight;
            rowHeight = 0;
        }
        // Must follow the step to a new row, which is what can push py past the bottom. The new
        // sheet starts again at its top left corner.
        if (py + h > SheetSize) {
            sheet++;
            sheets++;
            px = py = rowHeight = 0;
        }
        CharInfo& info = mCharInfoList[cut.glyph];
        info.bitmapIndex = S16(sheet);
        info.xOffset = px;
        info.yOffset = py;
        px += w;
        rowHeight = h > rowHeight ? h : rowHeight;
    }
    for (U32 i = 0; i < sheets; i++) {
        // cuts.front() exists here because `sheets` is 0 when there are no cuts.
        GBitmap* bitmap = new GBitmap(SheetSize, SheetSize, false, cuts.front().bitmap->format);
        std::memset(bitmap->pixels, 0, bitmap->pixelBytes);
        char name[32];
        dSprintf(name, sizeof(name), "newfont_%d", S32(smSheetIdCount++));
        mTextureSheets.push_back(
            TextureHandle(TextureManager::registerTexture(name, bitmap, KeepBitmapTexture, false)));
    }
    for (Cut& cut : cuts) {
        // Reads back the sheet and offsets chosen by the layout loop. Each cut is deleted once
        // copied, as nothing else owns it.
        const CharInfo& info = mCharInfoList[cut.glyph];
        getSheet(U32(info.bitmapIndex))
            ->copyRect(cut.bitmap, RectI(0, 0, S32(cut.bitmap->width), S32(cut.bitmap->height)),
                       Point2I(S32(info.xOffset), S32(info.yOffset)));
        delete cut.bitmap;
    }
    // Done once for each sheet after all the copies, not after every glyph.
    for (TextureHandle& handle : mTextureSheets)
        handle.refresh();
    if (mTextureSheets.empty())
        mCurSheet = -1;
    return true;
}

// ---- script functions ----

namespace {

// Read on every call, so a script can change the directory between two commands.
const char* cacheDirectory() {
    return Con::getVariable("$GUI::fontCacheDirectory");
}

void printDashes() {
    Con::printf("--------------------------------------------------------------------------");
}

// Every font resource ("*.uft") by path.
std::vector<std::string> allFontFiles() {
    std::vector<std::string> names;
    if (!ResourceManager)
        return names;
    const char* name = nullptr;
    // The names are copied into strings and the search is finished before any caller loads or
    // writes a font.
    for (ResourceObject* e = ResourceManager->findMatch("*.uft", &name); e;
         e = ResourceManager->findMatch("*.uft", &name, e))
        names.push_back(name);
    return names;
}

// Creates the glyphs of codes first .. end - 1, warning about codes the font cannot make.
void populateRange(GFont* font, U32 first, U32 end, const char* warning) {
    // `end` is not included: 0x20 to 0x7F makes 0x20 to 0x7E. The stop at 0xFFFF matters because
    // the cast to U16 would turn 0x10000 into 0.
    for (U32 c = first; c < end && c <= 0xFFFF; c++) {
        if (!font->isValidChar(U16(c))) {
            Con::warnf(warning, c);
            continue;
        }
        // Called only for its side effect of making the glyph.
        font->getCharInfo(U16(c));
    }
}

bool writeFontTo(GFont* font, const char* fileName) {
    Stream* out = ResourceManager ? ResourceManager->openFileForWrite(fileName) : nullptr;
    if (!out) {
        Con::printf("      o Could not open '%s' for write!", fileName);
        return false;
    }
    bool ok = font->write(*out);
    // The stream belongs to this function, and deleting it ends the write whether or not write()
    // succeeded.
    delete out;
    return ok;
}

} // namespace

namespace {
// The font of a script call (face, size) that can make more glyphs, or null after the message.
Resource<GFont> openFontToPopulate(const char* function, const char* face, const char* size) {
    Resource<GFont> font = GFont::create(face, U32(dAtoi(size)), cacheDirectory(), 0);
    if (!bool(font)) {
        Con::errorf("%s - could not load font '%s %d'!", function, face, dAtoi(size));
        return Resource<GFont>();
    }
    // A font read from its cache file can load well and still have no platform font, and then it
    // could add no glyph.
    if (!font->hasPlatformFont()) {
        Con::errorf("%s - font '%s %d' has no platform font! Cannot generate more characters.", function, face,
                    dAtoi(size));
        return Resource<GFont>();
    }
    return font;
}
} // namespace

// A font's fill is bounded, but a script's fills of many fonts are not: each runs as a load,
// refused by the font's name when the heaps cannot hold it.
ConsoleFunction(populateFontCacheString, void, 4, 4, "(faceName, size, string)") {
    // The width is thrown away, since measuring the string is what creates its glyphs. They reach
    // the disk when the font is destroyed or writeFontCache runs.
    if (Resource<GFont> font = openFontToPopulate("populateFontCacheString", argv[1], argv[2]))
        Con::loadOrRefuse(font->getFileName(), [&] { font->getStrWidthPrecise(argv[3]); });
}

ConsoleFunction(populateFontCacheRange, void, 5, 5, "(faceName, size, rangeStart, rangeEnd)") {
    U32 first = U32(dAtoi(argv[3])), end = U32(dAtoi(argv[4]));
    // Equal bounds pass this test but fill nothing, as the end is not included.
    if (first > end) {
        Con::errorf("populateFontCacheRange - range start is after end!");
        return;
    }
    if (Resource<GFont> font = openFontToPopulate("populateFontCacheRange", argv[1], argv[2]))
        Con::loadOrRefuse(font->getFileName(), [&] {
            populateRange(font.getObject(), first, end, "populateFontCacheRange - skipping invalid char 0x%x");
        });
}

ConsoleFunction(dumpFontCacheStatus, void, 1, 1, "()") {
    std::vector<std::string> files = allFontFiles();
    printDashes();
    Con::printf("   Font Cache Usage Report (%d fonts found)", S32(files.size()));
    for (const std::string& file : files) {
        Resource<GFont> font = ResourceManager->load(file.c_str());
        if (bool(font))
            font->dumpInfo();
        else
            Con::printf(" o Couldn't load font : %s", file.c_str());
    }
}

ConsoleFunction(writeFontCache, void, 1, 1, "()") {
    std::vector<std::string> files = allFontFiles();
    printDashes();
    Con::printf("   Writing font cache to disk (%d fonts found)", S32(files.size()));
    for (const std::string& file : files) {
        Resource<GFont> font = ResourceManager->load(file.c_str());
        if (!bool(font)) {
            Con::printf(" o Couldn't find font : %s", file.c_str());
            continue;
        }
        Con::printf("      o Writing '%s' to disk...", file.c_str());
        // Writes every font found, whether or not it gained glyphs.
        writeFontTo(font.getObject(), file.c_str());
    }
}

namespace {
// Fills every font resource that has a platform font. Each font's fill is bounded, their sum is
// not: each runs as a load of its own, and the first the heaps cannot hold ends the fill, named,
// with what was made so far kept.
template <class Fill> void populateAllFonts(const char* function, const std::vector<std::string>& files, Fill fill) {
    for (size_t i = 0; i < files.size(); i++) {
        const std::string& file = files[i];
        Resource<GFont> font = ResourceManager->load(file.c_str());
        if (!bool(font)) {
            Con::printf(" o Couldn't load font : %s", file.c_str());
            continue;
        }
        if (!font->hasPlatformFont()) {
            Con::errorf("%s - font '%s' has no platform font! Cannot generate more characters.", function,
                        file.c_str());
            continue;
        }
        // A refusal ends the whole run, because the fonts after it would ask the same full heaps.
        // Stopping at the third of ten fonts reports 7 unfilled, the refused one not counted.
        if (!Con::loadOrRefuse(file.c_str(), [&] { fill(font.getObject(), file); })) {
            Con::errorf("%s - stopped at font '%s'; %d fonts left unfilled", function, file.c_str(),
                        S32(files.size() - i - 1));
            return;
        }
    }
}
} // namespace

ConsoleFunction(populateAllFontCacheString, void, 2, 2, "(string)") {
    std::vector<std::string> files = allFontFiles();
    Con::printf("Populating font cache with string '%s' (%d fonts found)", argv[1], S32(files.size()));
    populateAllFonts("populateAllFontCacheString", files,
                     [&](GFont* font, const std::string&) { font->getStrWidthPrecise(argv[1]); });
}

ConsoleFunction(populateAllFontCacheRange, void, 3, 3, "(rangeStart, rangeEnd)") {
    U32 first = U32(dAtoi(argv[1])), end = U32(dAtoi(argv[2]));
    if (first > end) {
        Con::errorf("populateAllFontCacheRange - range start is after end!");
        return;
    }
    std::vector<std::string> files = allFontFiles();
    Con::printf("Populating font cache with range 0x%x to 0x%x (%d fonts found)", first, end, S32(files.size()));
    populateAllFonts("populateAllFontCacheRange", files, [&](GFont* font, const std::string& file) {
        Con::printf("   o Populating font '%s'", file.c_str());
        populateRange(font, first, end, "populateAllFontCacheRange - skipping invalid char 0x%x");
    });
}

namespace {
// Asks for no platform font, because strips work only on glyphs the font already holds.
Resource<GFont> openFontForStrip(const char* face, const char* size) {
    Resource<GFont> font = GFont::create(face, U32(dAtoi(size)), cacheDirectory(), 0);
    if (!bool(font))
        Con::errorf("populateFontCacheString - could not load font '%s %d'!", face, dAtoi(size));
    return font;
}
} // namespace

ConsoleFunction(exportCachedFont, void, 6, 6, "(faceName, size, fileName, padding, kerning)") {
    if (Resource<GFont> font = openFontForStrip(argv[1], argv[2]))
        font->exportStrip(argv[3], U32(dAtoi(argv[4])), U32(dAtoi(argv[5])));
}

ConsoleFunction(importCachedFont, void, 6, 6, "(faceName, size, fileName, padding, kerning)") {
    // The padding and kerning have to be those given to exportCachedFont, or the slots are cut in
    // the wrong places.
    if (Resource<GFont> font = openFontForStrip(argv[1], argv[2]))
        font->importStrip(argv[3], U32(dAtoi(argv[4])), U32(dAtoi(argv[5])));
}

ConsoleFunction(duplicateCachedFont, void, 4, 4, "(oldFontName, oldFontSize, newFontName)") {
    char oldName[1024], newName[1024];
    U32 size = U32(dAtoi(argv[2]));
    if (!GFont::getCacheFileName(oldName, sizeof(oldName), cacheDirectory(), argv[1], size, 0) ||
        !GFont::getCacheFileName(newName, sizeof(newName), cacheDirectory(), argv[3], size, 0))
        return;
    // Loads the cache file directly and does not go through GFont::create(), so a missing font is
    // reported and not made anew.
    Resource<GFont> font = ResourceManager ? Resource<GFont>(ResourceManager->load(oldName)) : Resource<GFont>();
    if (!bool(font)) {
        Con::printf(" o Couldn't find font : %s", oldName);
        return;
    }
    Con::printf("      o Writing duplicate font '%s' to disk...", newName);
    // Only the file name changes. The header still holds the old face name, so the copy, once
    // loaded, takes its platform font from the old face.
    writeFontTo(font.getObject(), newName);
}
