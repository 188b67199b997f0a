// What the drawing tests share: the script system with the interior and material-map classes, the
// GL emulation with the texture manager on it, a scratch disc holding the generated building and
// its textures, a client scene graph with a light manager, and a camera.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/res/resManager.h"
#include "gfx/glState.h"
#include "interior/interior.h"
#include "interior/interiorRes.h"
#include "math/mPoint.h"
#include "scene/sceneObject.h"

#include <map>
#include <memory>

namespace rendertest {

constexpr U32 Width = 160, Height = 120;

// An RGB or RGBA PNG made from a function of the texel.
std::vector<U8> pngBytes(U32 width, U32 height, bool alpha, const std::function<void(U32, U32, U8*)>& fill);

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file below the scratch disc's root.
    void writeFile(const std::string& relative, const std::vector<U8>& bytes);
    void writeFile(const std::string& relative, const std::string& bytes);
    // The building's textures on the disc: "interiors/stone", "interiors/brick".
    void writeBuildingTextures();
    // The generated building (tests/data/interior/building.dif) as interiors/building.dif.
    Resource<InteriorResource> loadBuilding();
    // Adds a material mapping to the global "MaterialPropertyMap".
    void mapMaterial(const std::vector<const char*>& argv);

    // Clears to grey and looks from eye at target (engine axes: z up).
    void view(const Point3F& eye, const Point3F& target);
    // The light-map handle of a placed instance of a prepared level, its light maps uploaded as
    // the instance's start does (once per level).
    U32 instanceOf(Interior& level);
    // Every zone of a detail level, as an instance draws it with an identity placement.
    void drawZones(Interior& level, const Point3F& eye, const Point3F& target, bool alarm = false);

    std::filesystem::path mRoot;
    std::unique_ptr<SceneObject> mSceneRoot;
    std::map<const Interior*, std::unique_ptr<U32>> mInstances;
    GLState mSavedGL{};
};

} // namespace rendertest
