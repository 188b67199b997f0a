// Shared by the sky tests: client copies as a connection makes them, a scratch disc holding a
// material list and its textures, updates packed to bytes and read back, and the console lines
// a clock step prints.
#pragma once

#include <string>
#include <vector>

#include "core/bitStream.h"
#include "terrain/sky.h"
#include "terrain/sun.h"
#include "terrainTestSupport.h"

namespace skytest {

class GhostSky : public Sky {
public:
    GhostSky() { mNetFlags |= IsGhost; }
};

class GhostSun : public Sun {
public:
    GhostSun() { mNetFlags |= IsGhost; }
};

// The update of obj for mask, as bytes, and the number of bits written.
struct Packed {
    std::vector<U8> bytes;
    S32 bits = 0;
};
Packed pack(NetObject* obj, U32 mask);
// Reads the first `bits` bits of the update into obj; false when the stream ran out.
bool unpack(NetObject* obj, const Packed& update, S32 bits = -1);
std::string hex(const std::vector<U8>& bytes, S32 bits);

// A bit string written the way the stream lays it out (bits from the lowest of each byte), to
// check the packed updates against.
class BitWriter {
public:
    void flag(bool b) { mBits.push_back(b); }
    void u8(U8 v) {
        for (U32 i = 0; i < 8; i++)
            mBits.push_back((v >> i) & 1);
    }
    void u32(U32 v) {
        for (U32 i = 0; i < 4; i++)
            u8(U8(v >> (8 * i)));
    }
    void s32(S32 v) { u32(U32(v)); }
    void f32(F32 f);
    std::vector<U8> bytes() const;
    S32 bits() const { return S32(mBits.size()); }

private:
    std::vector<bool> mBits;
};

class SkyTest : public terraintest::TerrainTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes sky/<name>.dml listing `entries` textures (sky/t0 ...), each a w x w image.
    void writeSkyDisc(const std::string& name, U32 entries, U32 width = 16);
    // A client sky reading the named material list; null when its add fails.
    GhostSky* addClientSky(const std::string& dml);
    Sky* addServerSky(const std::string& dml);
};

// Fog volumes for a client sky that is not added: the first n with the given percentages.
void setVolumes(Sky& sky, const std::vector<F32>& percentages, const std::vector<bool>& active);

} // namespace skytest
