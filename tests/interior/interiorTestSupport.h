// Shared set-up of the interior tests: the script system started once with the interior classes,
// console lines captured, fixtures from the generator, a growable stream and byte patching.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "../scene/sceneStartUp.h"
#include "core/stream.h"
#include "interior/interior.h"
#include "interior/interiorRes.h"

namespace interiortest {

using scenetest::lines;
void startUp();
std::string fixture(const std::string& name);
// Whether any captured console line contains text.
bool logged(const std::string& text);

// A stream over a string that grows as it is written; reads come from the same bytes.
class ByteStream : public Stream {
public:
    explicit ByteStream(std::string bytes = {}) : mBytes(std::move(bytes)) { setStatus(Ok); }
    bool hasCapability(Capability) const override { return true; }
    U32 getPosition() const override { return mPosition; }
    bool setPosition(U32 pos) override {
        if (pos > mBytes.size())
            return false;
        mPosition = pos;
        return true;
    }
    U32 getStreamSize() override { return U32(mBytes.size()); }
    const std::string& bytes() const { return mBytes; }

protected:
    bool _read(U32 size, void* buffer) override {
        if (getStatus() != Ok)
            return false;
        if (size > mBytes.size() - mPosition) {
            setStatus(EOS);
            return false;
        }
        std::memcpy(buffer, mBytes.data() + mPosition, size);
        mPosition += size;
        return true;
    }
    bool _write(U32 size, const void* buffer) override {
        if (mPosition + size > mBytes.size())
            mBytes.resize(mPosition + size);
        std::memcpy(mBytes.data() + mPosition, buffer, size);
        mPosition += size;
        return true;
    }

private:
    std::string mBytes;
    U32 mPosition = 0;
};

std::unique_ptr<InteriorResource> load(const std::string& bytes);
std::string save(const InteriorResource& resource);
std::unique_ptr<Interior> readRecord(const std::string& bytes);
std::string writeRecord(const Interior& interior);

// Little-endian helpers for building and patching bytes.
void putU32(std::string& bytes, size_t at, U32 v);
U32 getU32(const std::string& bytes, size_t at);
std::string u32(U32 v);
std::string u16(U16 v);
std::string f32(F32 v);

class InteriorTest : public ::testing::Test {
protected:
    void SetUp() override {
        startUp();
        lines().clear();
    }
};

} // namespace interiortest
