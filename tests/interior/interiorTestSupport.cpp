/*
 * Turns fixture files and hand-built bytes into interiors and back, all in memory. Tests take a
 * whole file or a single record as a string, patch or extend it with the little-endian helpers,
 * and parse it through a ByteStream. A failed parse comes back as a null pointer, while a failed
 * write is reported as a test failure.
 */
#include "interiorTestSupport.h"

#include <fstream>
#include <sstream>

#include "interior/interiorSubObject.h"
#include "sim/consoleObject.h"

namespace interiortest {

void startUp() {
    scenetest::startSceneLevel([] { MirrorSubObject::registerClass(); });
}

// A file that cannot be opened gives an empty string, not an error.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(BRASK_TEST_DATA) + "/interior/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool logged(const std::string& text) {
    for (const std::string& line : lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

std::unique_ptr<InteriorResource> load(const std::string& bytes) {
    ByteStream stream(bytes);
    return std::unique_ptr<InteriorResource>(static_cast<InteriorResource*>(constructInteriorDIF(stream)));
}

std::string save(const InteriorResource& resource) {
    ByteStream stream;
    EXPECT_TRUE(resource.write(stream));
    return stream.bytes();
}

std::unique_ptr<Interior> readRecord(const std::string& bytes) {
    ByteStream stream(bytes);
    auto interior = std::make_unique<Interior>();
    if (!interior->read(stream))
        return nullptr;
    return interior;
}

std::string writeRecord(const Interior& interior) {
    ByteStream stream;
    EXPECT_TRUE(interior.write(stream));
    return stream.bytes();
}

// Overwrites four bytes in place, so at + 4 must not exceed the size; 44 becomes 2C 00 00 00.
void putU32(std::string& bytes, size_t at, U32 v) {
    for (U32 i = 0; i < 4; ++i)
        bytes[at + i] = char((v >> (8 * i)) & 0xFF);
}

U32 getU32(const std::string& bytes, size_t at) {
    U32 v = 0;
    // Without the U8 cast a signed char of 0x80 or more would sign-extend and set the higher
    // bytes.
    for (U32 i = 0; i < 4; ++i)
        v |= U32(U8(bytes[at + i])) << (8 * i);
    return v;
}

std::string u32(U32 v) {
    std::string s(4, '\0');
    putU32(s, 0, v);
    return s;
}

std::string u16(U16 v) {
    return std::string{char(v & 0xFF), char(v >> 8)};
}

std::string f32(F32 v) {
    U32 bits;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
}

} // namespace interiortest
