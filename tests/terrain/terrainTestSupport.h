// Shared set-up of the terrain tests: the script system started once with the terrain classes, a
// scratch disc and write folder per test with the resource manager over them, console lines
// captured, and helpers that make terrain files in memory and independent reference answers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "terrain/terrData.h"
#include "terrain/terrFile.h"
#include "../scene/sceneStartUp.h"

namespace terraintest {

using scenetest::lines;
void startUp();
std::string fixture(const std::string& name);
std::string readHostFile(const std::string& path);

// A fresh simulation with the resource manager over a scratch disc and write folder.
class TerrainTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string discPath(const std::string& name) const { return mRoot + "/disc/" + name; }
    std::string writePath(const std::string& name) const { return mRoot + "/write/" + name; }
    void writeDiscFile(const std::string& name, const std::string& bytes) const;
    // Puts a file object on the scratch disc as name, written by its own writer.
    void putOnDisc(const std::string& name, TerrainFile& file) const;
    // A server block of the named disc file, added to the simulation; null when the add fails.
    TerrainBlock* addBlock(const std::string& fileName, S32 squareSize = 8, const std::vector<S32>& runs = {},
                           bool tile = true);

    std::string mRoot;
};

// Terrain files in memory.
std::unique_ptr<TerrainFile> flatFile(U16 height);
std::unique_ptr<TerrainFile> randomFile(U32 seed, U16 maxHeight);
std::string saveToBytes(TerrainFile& file);
std::unique_ptr<TerrainFile> loadFromBytes(const std::string& bytes);

} // namespace terraintest
