// Shared helpers of the shape tests: the fixture folder mounted as the disc, shape loading
// through the resource manager, shape comparison and console capture.
#pragma once

#include "ts/tsShape.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace shapetest {

// Mounts tests/data/ts as the disc and registers shapes with a fresh resource manager.
void mountFixtures();
// Mounts another folder (for files a test writes).
void mountFolder(const std::string& folder);
TSShape* load(const char* file);
// Reads a shape from bytes without the resource manager; null on failure.
TSShape* readBytes(const std::string& bytes);
std::string writeBytes(const TSShape& shape);
std::string fileBytes(const std::string& path);
// Console lines since the last call.
std::vector<std::string> takeLog();
bool logHas(const std::string& text);

// Tests that edit a fresh copy of sample-v25.dts each time.
class SampleShapeTest : public ::testing::Test {
protected:
    void SetUp() override;
    std::unique_ptr<TSShape> fresh() const { return std::unique_ptr<TSShape>(readBytes(bytes)); }
    std::string bytes;
};

// Everything a shape holds compared; `oldBody` relaxes what old files recompute (mesh radius,
// shared records written whole).
void expectSameShape(const TSShape& a, const TSShape& b, bool oldBody = false);

} // namespace shapetest

// A minimal shape file whose one mesh record has the given parent, third index, merge target and
// vertex count (tsMeshTest.cpp).
std::string meshRecordShape(S32 parent, S32 index, S32 merge, S32 vertexCount);
