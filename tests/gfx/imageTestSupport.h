// Shared helpers of the image, font and material-list tests: fixture bytes, console capture and
// a scratch disc mounted for the resource manager.
#pragma once

#include "core/memStream.h"
#include "platform/types.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace imagetest {

std::vector<U8> readFixture(const std::string& relative); // below tests/data/gfx/
// The console lines since the last call, each ended by a line feed.
std::string takeLog();
void startLogCapture();
// The script system with the object model, started once per process.
void startScriptSystem();

// A read-only stream over a byte vector the caller keeps alive.
struct ByteStream : MemStream {
    explicit ByteStream(std::vector<U8>& bytes) : MemStream(U32(bytes.size()), bytes.data(), true, false) {}
};

// A growable write target.
class Sink {
public:
    Sink() : mBytes(8u << 20) {}
    MemStream& stream() { return mStream; }
    std::vector<U8> bytes() const { return {mBytes.begin(), mBytes.begin() + mStream.getPosition()}; }

private:
    std::vector<U8> mBytes;
    MemStream mStream{U32(mBytes.size()), mBytes.data(), false, true};
};

// A scratch disc with the resource manager over it and the image extensions registered.
class ScratchDisc : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void writeFile(const std::string& relative, const std::vector<U8>& bytes);
    void remount();
    std::filesystem::path mRoot;
};

} // namespace imagetest
