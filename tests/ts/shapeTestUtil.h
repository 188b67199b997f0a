// Shared helpers of the shape tests: the fixture folder mounted as the disc, shape loading
// through the resource manager, shape comparison and console capture.
#pragma once

#include "ts/tsShape.h"

#include <gtest/gtest.h>

#include <array>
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

// One sequence of a sequence file below version 17: its keyframe records [first, end), the file
// nodes whose rotations and translations it keys and the objects whose visibility it keys.
struct OldSequence {
    const char* name;
    S32 first, end;
    U32 nodes, objects;
};

// A version 16 sequence file over the sample's nodes "Arm" and "hand", made from a shape of 4
// objects. Its stored node states are numbered from 2 (the two default states come first in the
// file's numbering and are not stored); state j has translation (j, 0, 0) and a turn of j / 64
// about z.
struct OldFile {
    std::vector<std::array<S32, 3>> keyframes;
    S32 nodeStates = 0;
    std::vector<OldSequence> sequences;
    U32 triggers = 0; // at the end, each (state 1, position 0.5)
    std::string bytes() const;
};

// "swing": 3 keyframes of 2 node states each (file states 2 to 7, keyframe-major) and the
// visibility of object 2 ("hidden"), whose states the file numbers 1 to 3.
OldFile swingFile();

} // namespace shapetest

// A minimal shape file whose one mesh record has the given parent, third index, merge target and
// vertex count (tsMeshTest.cpp).
std::string meshRecordShape(S32 parent, S32 index, S32 merge, S32 vertexCount);
