/*
 * Turns network objects into byte strings and back, and builds the disc contents and skies that
 * the tests work on. An update leaves pack as a Packed, which unpack reads into a second object,
 * whole or cut short; both pass a null connection. hex makes text of such an update or of a
 * BitWriter's bits, so that the two can be compared. The fixture prepares textures and resource
 * types first, and a test then writes its disc before adding a sky that reads it.
 */
#include "skyTestSupport.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/memStream.h"
#include "core/stringTable.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManager.h"
#include "gfx/materialList.h"
#include "net/netConnection.h"

namespace skytest {

Packed pack(NetObject* obj, U32 mask) {
    std::vector<U8> buffer(4096, 0);
    BitStream stream(buffer.data(), S32(buffer.size()));
    obj->packUpdate(nullptr, mask, &stream);
    // Catches an update that outgrew the 4096 bytes, whose cut-off bytes would otherwise be
    // compared as if complete.
    EXPECT_TRUE(stream.isValid());
    Packed p;
    p.bits = stream.getCurPos();
    p.bytes.assign(buffer.begin(), buffer.begin() + (p.bits + 7) / 8);
    return p;
}

bool unpack(NetObject* obj, const Packed& update, S32 bits) {
    if (bits < 0)
        bits = update.bits;
    // A cut stream ends at a whole byte; the bits after the cut in that byte are cleared.
    const size_t used = std::min<size_t>(update.bytes.size(), size_t((bits + 7) / 8));
    // Holds at least one byte so that the stream gets a real pointer even for an empty update; the
    // size passed below is still 0 then.
    std::vector<U8> buffer(std::max<size_t>(used, 1), 0);
    std::copy_n(update.bytes.begin(), used, buffer.begin());
    // For 13 bits two bytes are used and the mask is (1 << 5) - 1 = 31, which keeps the five low
    // bits of the second.
    if ((bits & 7) && used)
        buffer[used - 1] &= U8((1u << (bits & 7)) - 1);
    BitStream stream(buffer.data(), bits == 0 ? 0 : S32(buffer.size()));
    obj->unpackUpdate(nullptr, &stream);
    return stream.isValid();
}

// The bit count is part of the text because padding hides it: seven and eight clear bits are both
// 00, but give 00/7 and 00/8.
std::string hex(const std::vector<U8>& bytes, S32 bits) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (S32 i = 0; i < (bits + 7) / 8; i++) {
        out += digits[bytes[size_t(i)] >> 4];
        out += digits[bytes[size_t(i)] & 15];
    }
    return out + "/" + std::to_string(bits);
}

void BitWriter::f32(F32 f) {
    U32 v;
    std::memcpy(&v, &f, 4);
    u32(v);
}

std::vector<U8> BitWriter::bytes() const {
    std::vector<U8> out((mBits.size() + 7) / 8, 0);
    for (size_t i = 0; i < mBits.size(); i++)
        if (mBits[i])
            out[i >> 3] |= U8(1u << (i & 7));
    return out;
}

void SkyTest::SetUp() {
    TerrainTest::SetUp();
    TextureManager::create();
    MaterialList::registerResourceType();
    GBitmap::registerResourceTypes();
    // This text and the sky's static switches are shared by all tests, so they are reset here
    // before each one.
    NetConnection::setLastError("%s", "");
    Sky::smCloudsOn = Sky::smSkyOn = true;
    Sky::smNumCloudsOn = 3;
}

void SkyTest::TearDown() {
    TerrainTest::TearDown();
    TextureManager::destroy();
}

void SkyTest::writeSkyDisc(const std::string& name, U32 entries, U32 width) {
    std::string dml;
    for (U32 i = 0; i < entries; i++) {
        GBitmap bmp(width, width, false, GBitmap::RGBA);
        for (U32 y = 0; y < width; y++)
            for (U32 x = 0; x < width; x++) {
                U8* p = bmp.getAddress(S32(x), S32(y));
                // Tells the textures apart by their red value, which wraps at 256: entry 7 gets
                // 280 - 256 = 24. The first eleven are still all different.
                p[0] = U8(40 * i);
                p[1] = U8(x * 255 / width);
                p[2] = U8(y * 255 / width);
                p[3] = 255;
            }
        const std::string file = discPath("sky/t" + std::to_string(i) + ".png");
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        std::vector<U8> png(1 << 16);
        MemStream stream(U32(png.size()), png.data(), false, true);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(bmp.writePNG(stream));
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(stream.getPosition()));
        dml += "t" + std::to_string(i) + "\n";
    }
    writeDiscFile("sky/" + name + ".dml", dml + "\n");
}

GhostSky* SkyTest::addClientSky(const std::string& dml) {
    GhostSky* sky = new GhostSky;
    sky->materialList = StringTable->insert(dml.c_str());
    // On success the caller must end the sky with deleteObject; on failure it is already freed
    // here.
    if (!sky->registerObject()) {
        delete sky;
        return nullptr;
    }
    return sky;
}

Sky* SkyTest::addServerSky(const std::string& dml) {
    Sky* sky = new Sky;
    sky->materialList = StringTable->insert(dml.c_str());
    if (!sky->registerObject()) {
        delete sky;
        return nullptr;
    }
    return sky;
}

// active needs at least as many entries as percentages, since both are read with the same index.
void setVolumes(Sky& sky, const std::vector<F32>& percentages, const std::vector<bool>& active) {
    sky.mNumFogVolumes = U32(percentages.size());
    for (U32 i = 0; i < sky.mNumFogVolumes; i++) {
        sky.mFogVolumes[i].visibleDistance = 100.0f;
        sky.mFogVolumes[i].minHeight = 0.0f;
        sky.mFogVolumes[i].maxHeight = 10.0f * F32(i + 1);
        sky.mFogVolumes[i].percentage = percentages[i];
        sky.mStormFogData.volume[i].active = active[i];
    }
}

} // namespace skytest
