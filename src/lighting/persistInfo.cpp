/*
 * Loads and saves a lighting cache: a version and a chunk count, then chunks that each start with
 * their type and CRC. Reading passes one memory budget through the chunks, and interior and
 * terrain data is charged to it before it is decoded, so a damaged or oversized file fails early.
 * Interior chunks hold light maps and deflated vertex colours in two sized sections, and terrain
 * chunks hold a light map stored as a PNG. A false result ends the work at once and may leave the
 * object partly filled.
 */
#include "lighting/persistInfo.h"

#include <memory>

#include "console/console.h"
#include "core/res/zipSubStream.h"
#include "core/stream.h"
#include "gfx/gBitmap.h"
#include "light/lightManager.h"
#include "lighting/sceneLighting.h"

// Read refuses a file with another number outright, so a change to the layout below needs a new
// one.
U32 PersistInfo::smFileVersion = 17;

namespace {
// A count that must fit in what is left of the stream at `bytesEach` bytes per element.
bool fits(Stream& stream, U64 count, U64 bytesEach) {
    // A position past the end counts as nothing left, where a plain unsigned subtraction would
    // wrap.
    const U64 left =
        stream.getStreamSize() >= stream.getPosition() ? U64(stream.getStreamSize()) - stream.getPosition() : 0;
    return count * bytesEach <= left;
}

// The bytes the next image will take once decoded, from its header, with the stream left where it
// was; 0 when the header cannot be read (the image read then fails on its own).
U64 announcedImageBytes(Stream& stream, bool png, U32* width = nullptr, U32* height = nullptr) {
    // The position is put back at the end even when a read failed, so the real decoder starts at
    // the image's first byte.
    const U32 at = stream.getPosition();
    U64 bytes = 0;
    if (png) {
        // Signature (8), IHDR length and type (8), width and height (big-endian), bit depth, colour type.
        U8 header[26];
        if (stream.read(sizeof(header), header)) {
            // Joins four bytes with the highest first: 0, 0, 2, 0 gives 512. A 512 x 512 image of
            // colour type 2 then announces 786432 bytes.
            auto be = [&](U32 k) {
                return U32(header[k]) << 24 | U32(header[k + 1]) << 16 | U32(header[k + 2]) << 8 | header[k + 3];
            };
            const U32 w = be(16), h = be(20);
            // Colour type 2 is 8-bit RGB; nothing else decodes to more than 4 bytes a pixel.
            bytes = U64(w) * h * (header[25] == 2 ? 3 : 4);
            if (width)
                *width = w;
            if (height)
                *height = h;
        }
    } else {
        U32 version = 0, format = 0, size = 0;
        // Outside PNG the third header word is taken as the size; the first two are read just to
        // get past them.
        if (stream.read(&version) && stream.read(&format) && stream.read(&size))
            bytes = size;
    }
    stream.setPosition(at);
    return bytes;
}

// Takes bytes off the budget, or refuses them with a message when they do not fit.
bool spend(U64& budget, U64 bytes, const char* what) {
    // Compared before subtracting, since an unsigned budget would wrap. A refusal leaves the
    // budget as it was.
    if (bytes > budget) {
        Con::errorf("Lighting cache refused: its %s need %llu bytes, beyond the %llu left of the %llu it may hold.",
                    what, (unsigned long long)bytes, (unsigned long long)budget,
                    (unsigned long long)PersistInfo::MaxDecodedBytes);
        return false;
    }
    budget -= bytes;
    return true;
}

bool readImage(Stream& stream, GBitmap* bitmap) {
    // Quality 0 means PNG, any other value the bitmap's own format. The file does not record
    // which, so a cache must be read under the same choice it was written with.
    return LightManager::lkLightingProfileQuality == 0 ? bitmap->readPNG(stream) : bitmap->read(stream);
}

bool writeImage(Stream& stream, const GBitmap* bitmap) {
    return LightManager::lkLightingProfileQuality == 0 ? bitmap->writePNG(stream, false) : bitmap->write(stream);
}
} // namespace

// The CRC leads the chunk's data, so the interior and terrain versions call this first. It takes
// nothing from the budget.
bool PersistInfo::PersistChunk::read(Stream& stream, U64&) {
    return stream.read(&mCRC);
}

bool PersistInfo::PersistChunk::write(Stream& stream) {
    return stream.write(mCRC);
}

// The list owns its chunks, including one whose read failed halfway.
PersistInfo::~PersistInfo() {
    for (PersistChunk* chunk : mChunks)
        delete chunk;
}

bool PersistInfo::read(Stream& stream) {
    U32 version = 0, count = 0;
    if (!stream.read(&version) || version != smFileVersion)
        return false;
    // Zero is refused as well, because a mission chunk is required.
    if (!stream.read(&count) || count == 0 || count > MaxChunks)
        return false;
    // One budget for the whole file: many modest chunks together cannot exceed what a single large
    // one may take.
    U64 budget = MaxDecodedBytes;
    for (U32 i = 0; i < count; ++i) {
        U32 type = 0;
        if (!stream.read(&type))
            return false;
        // The two tests must agree: the first chunk has to be the mission chunk, and no later one
        // may be.
        if ((i == 0) != (type == PersistChunk::MissionChunkType))
            return false;
        // Owned until the list holds it: a load scope may refuse the list's growth.
        std::unique_ptr<PersistChunk> made;
        switch (type) {
        case PersistChunk::MissionChunkType:
            made = std::make_unique<MissionChunk>();
            break;
        case PersistChunk::InteriorChunkType:
            made = std::make_unique<InteriorChunk>();
            break;
        case PersistChunk::TerrainChunkType:
            made = std::make_unique<TerrainChunk>();
            break;
        default:
            return false;
        }
        PersistChunk* chunk = made.get();
        // Listed before it is read, so that a failing read leaves it to the destructor.
        mChunks.push_back(chunk);
        made.release();
        if (!chunk->read(stream, budget))
            return false;
    }
    return true;
}

// Writes the list in its present order without checking it; the mission chunk must already stand
// first or read will refuse the file.
bool PersistInfo::write(Stream& stream) {
    if (!stream.write(smFileVersion) || !stream.write(U32(mChunks.size())))
        return false;
    for (PersistChunk* chunk : mChunks)
        if (!stream.write(chunk->mChunkType) || !chunk->write(stream))
            return false;
    return true;
}

// ---- interior ----

PersistInfo::InteriorChunk::~InteriorChunk() {
    for (GBitmap* bitmap : mLightMaps)
        delete bitmap;
}

bool PersistInfo::InteriorChunk::readLightMaps(Stream& stream, U32 sectionEnd, U64& budget) {
    U32 detailCount = 0;
    if (!stream.read(&detailCount) || detailCount > MaxDetailLevels)
        return false;
    // Summed in 64 bits, so huge counts cannot wrap round to a believable total. Counts of 3 and 2
    // require exactly 5 stored indices.
    U64 sum = 0;
    for (U32 i = 0; i < detailCount; ++i) {
        U32 n = 0;
        if (!stream.read(&n))
            return false;
        mLightMapCounts.push_back(n);
        sum += n;
    }
    U32 stored = 0;
    // The total is checked against the sum, the cap and the bytes left before the loop below grows
    // the list.
    if (!stream.read(&stored) || stored != sum || stored > MaxLightMaps || !fits(stream, stored, 4))
        return false;
    for (U32 i = 0; i < stored; ++i) {
        U32 index = 0;
        if (!stream.read(&index))
            return false;
        mLightMapIndices.push_back(index);
    }
    U32 images = 0;
    if (!stream.read(&images) || images != stored)
        return false;
    for (U32 i = 0; i < images; ++i) {
        // Charged from the header before decoding, so an image announcing too much is never
        // unpacked.
        if (!spend(budget, announcedImageBytes(stream, LightManager::lkLightingProfileQuality == 0), "light maps"))
            return false;
        auto bitmap = std::make_unique<GBitmap>();
        if (!readImage(stream, bitmap.get()))
            return false;
        mLightMaps.push_back(bitmap.get());
        bitmap.release();
    }
    // The reads above are limited by the stream, not by the section, so running past the section's
    // end is noticed here.
    return stream.getPosition() <= sectionEnd;
}

// Holds the alarm flag and the vertex counts, then for each detail level the normal colours. With
// alarm state, a flag follows them, and the alarm colours come after it only when that flag is 0.
bool PersistInfo::InteriorChunk::readVertexSection(Stream& stream, U64& budget) {
    U32 flag = 0, detailCount = 0;
    if (!stream.read(&flag) || !stream.read(&detailCount) || detailCount > MaxDetailLevels)
        return false;
    mHasAlarmState = flag != 0;
    U64 sum = 0;
    for (U32 i = 0; i < detailCount; ++i) {
        U32 n = 0;
        if (!stream.read(&n))
            return false;
        mVertexCounts.push_back(n);
        sum += n;
    }
    // Alarm colours double the cost even where a level shares them, since they are stored in full
    // once loaded: 1000 vertices count as 2000 colours.
    if (!spend(budget, sum * sizeof(ColorI) * (mHasAlarmState ? 2 : 1), "vertex colours"))
        return false;
    // Grown as colours arrive, so a count the data does not back allocates nothing.
    for (U32 level = 0; level < detailCount; ++level) {
        // The levels lie end to end in one array, so with counts 100 and 50 the second level
        // starts at 100.
        const U32 first = mNormalVertexColors.size();
        for (U32 k = 0; k < mVertexCounts[level]; ++k) {
            ColorI c;
            if (!stream.read(&c))
                return false;
            mNormalVertexColors.push_back(c);
        }
        if (!mHasAlarmState)
            continue;
        U32 same = 0;
        if (!stream.read(&same))
            return false;
        for (U32 k = 0; k < mVertexCounts[level]; ++k) {
            // Starts from the normal colour and overwrites it only if the level has its own,
            // keeping both arrays parallel.
            ColorI c = mNormalVertexColors[first + k];
            if (same == 0 && !stream.read(&c))
                return false;
            mAlarmVertexColors.push_back(c);
        }
    }
    return true;
}

bool PersistInfo::InteriorChunk::read(Stream& stream, U64& budget) {
    if (!PersistChunk::read(stream, budget))
        return false;
    U32 lightMapSize = 0;
    if (!stream.read(&lightMapSize))
        return false;
    // Added in 64 bits, so a size near the 32-bit limit cannot wrap and pass the check; after the
    // check the end fits U32 again.
    const U64 lightMapEnd = U64(stream.getPosition()) + lightMapSize;
    if (lightMapEnd > stream.getStreamSize())
        return false;
    // Under vertex lighting the light maps are jumped over by their size, and the chunk's light
    // map lists stay empty.
    if (!SceneLighting::smUseVertexLighting) {
        if (!readLightMaps(stream, U32(lightMapEnd), budget))
            return false;
    } else if (!stream.setPosition(U32(lightMapEnd))) {
        return false;
    }
    U32 vertexSize = 0;
    if (!stream.read(&vertexSize))
        return false;
    const U64 vertexEnd = U64(stream.getPosition()) + vertexSize;
    if (vertexEnd > stream.getStreamSize())
        return false;
    ZipSubRStream inflater;
    if (!inflater.attachStream(&stream))
        return false;
    // Limits the inflater to this section, so it cannot take bytes of the next chunk as its input.
    inflater.setCompressedSize(vertexSize);
    const bool ok = readVertexSection(inflater, budget);
    inflater.detachStream();
    // Moves to the recorded end however far the inflater had read ahead, so the next chunk starts
    // in the right place.
    return ok && stream.setPosition(U32(vertexEnd));
}

bool PersistInfo::InteriorChunk::write(Stream& stream) {
    if (!PersistChunk::write(stream))
        return false;
    const U32 lightMapStart = stream.getPosition();
    // The leading 0 holds the place of the section size, which is known only after the images are
    // written.
    bool ok = stream.write(U32(0)) && stream.write(U32(mLightMapCounts.size()));
    for (U32 n : mLightMapCounts)
        ok = ok && stream.write(n);
    ok = ok && stream.write(U32(mLightMapIndices.size()));
    for (U32 index : mLightMapIndices)
        ok = ok && stream.write(index);
    ok = ok && stream.write(U32(mLightMaps.size()));
    for (const GBitmap* bitmap : mLightMaps)
        ok = ok && bitmap && writeImage(stream, bitmap);
    if (!ok)
        return false;
    const U32 lightMapEnd = stream.getPosition();
    // The size leaves out its own 4 bytes: a start of 100 and an end of 160 store 56. The stream
    // then returns to the end to go on writing.
    if (!stream.setPosition(lightMapStart) || !stream.write(lightMapEnd - lightMapStart - 4) ||
        !stream.setPosition(lightMapEnd))
        return false;

    const U32 vertexStart = stream.getPosition();
    if (!stream.write(U32(0)))
        return false;
    {
        ZipSubWStream deflater;
        if (!deflater.attachStream(&stream))
            return false;
        ok = deflater.write(U32(mHasAlarmState ? 1 : 0)) && deflater.write(U32(mVertexCounts.size()));
        for (U32 n : mVertexCounts)
            ok = ok && deflater.write(n);
        U64 first = 0;
        for (U32 n : mVertexCounts) {
            // Counts that claim more colours than the arrays hold fail the write before an element
            // is read out of range. Breaking out, not returning, still lets the deflater detach.
            if (first + n > mNormalVertexColors.size() || (mHasAlarmState && first + n > mAlarmVertexColors.size())) {
                ok = false;
                break;
            }
            for (U32 k = 0; k < n; ++k)
                ok = ok && deflater.write(mNormalVertexColors[U32(first + k)]);
            if (mHasAlarmState) {
                // Compares the level's two colour sets so that identical ones cost a flag instead
                // of a second copy.
                bool same = true;
                for (U32 k = 0; k < n && same; ++k) {
                    const ColorI& a = mNormalVertexColors[U32(first + k)];
                    const ColorI& b = mAlarmVertexColors[U32(first + k)];
                    same = a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
                }
                ok = ok && deflater.write(U32(same ? 1 : 0));
                if (!same)
                    for (U32 k = 0; k < n; ++k)
                        ok = ok && deflater.write(mAlarmVertexColors[U32(first + k)]);
            }
            first += n;
        }
        // Detached before the end position is taken, because a deflater can hold back output until
        // it is finished.
        deflater.detachStream();
    }
    const U32 vertexEnd = stream.getPosition();
    // The stream's status is tested along with ok before the size is filled in, as the deflated
    // bytes reached it indirectly.
    return ok && stream.getStatus() == Stream::Ok && stream.setPosition(vertexStart) &&
           stream.write(vertexEnd - vertexStart - 4) && stream.setPosition(vertexEnd);
}

// ---- terrain ----

bool PersistInfo::TerrainChunk::read(Stream& stream, U64& budget) {
    if (!PersistChunk::read(stream, budget))
        return false;
    // Only a Size x Size image is decoded; its lexels stay.
    U32 width = 0, height = 0;
    // Called for the dimensions alone. They stay 0 if the header cannot be read, and the test
    // below then refuses the chunk.
    announcedImageBytes(stream, true, &width, &height);
    if (width != Size || height != Size || !spend(budget, Lexels * sizeof(U16), "terrain light maps"))
        return false;
    GBitmap bitmap;
    if (!bitmap.readPNG(stream))
        return false;
    // The decoded bitmap is checked again because the loop below relies on its size and on three
    // bytes per pixel.
    if (bitmap.getWidth() != Size || bitmap.getHeight() != Size || bitmap.format != GBitmap::RGB ||
        bitmap.bytesPerPixel != 3)
        return false;
    // Allocated before the old map is deleted, so a failed allocation leaves the old one in place.
    U16* lexels = new U16[Lexels];
    delete[] mLightMap;
    mLightMap = lexels;
    for (U32 y = 0; y < Size; ++y)
        for (U32 x = 0; x < Size; ++x) {
            const U8* p = bitmap.getAddress(S32(x), S32(y));
            // The low five bits of each channel go to bits 11, 6 and 1, and bit 0 is set: 31, 16,
            // 1 gives 63488 + 1024 + 2 + 1 = 64515.
            mLightMap[x + y * Size] = U16(((p[0] & 31) << 11) | ((p[1] & 31) << 6) | ((p[2] & 31) << 1) | 1);
        }
    return true;
}

bool PersistInfo::TerrainChunk::write(Stream& stream) {
    // Without a light map the write fails before a byte goes out.
    if (!mLightMap || !PersistChunk::write(stream))
        return false;
    GBitmap bitmap(Size, Size, false, GBitmap::RGB);
    for (U32 y = 0; y < Size; ++y)
        for (U32 x = 0; x < Size; ++x) {
            // Undoes the packing: 64515 gives back 31, 16 and 1. Bit 0 is not stored, as read sets
            // it again.
            const U16 lexel = mLightMap[x + y * Size];
            U8* p = bitmap.getAddress(S32(x), S32(y));
            p[0] = U8(lexel >> 11);
            p[1] = U8((lexel >> 6) & 31);
            p[2] = U8((lexel >> 1) & 31);
        }
    // PNG whatever the quality setting, matching the readPNG in read.
    return bitmap.writePNG(stream, false);
}
