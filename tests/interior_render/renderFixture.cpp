/*
 * Builds a small game world around each rendering test and supplies the steps for drawing an
 * interior in it. SetUp starts the scene level and OpenGL, mounts a temporary directory as the
 * disc, and then creates the resource manager, scene graph and material map on top; TearDown
 * undoes this, mostly in reverse. Tests write textures and the building into that directory, load
 * the building and prepare a level. drawZones then sets the camera, fog and visible surfaces and
 * renders zone by zone, taking light-map handles from instanceOf, which needs a level that has
 * already been prepared.
 */
#include "renderFixture.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "../interior/interiorTestSupport.h"
#include "../scene/sceneStartUp.h"
#include "glTestSupport.h"
#include "textureStartUp.h"

#include "console/console.h"
#include "gfx/dgl.h"
#include "gfx/gBitmap.h"
#include "gfx/gTexManager.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/materialPropertyMap.h"
#include "gfx/zuvEd.h"
#include "interior/interiorInstance.h"
#include "interior/interiorLMManager.h"
#include "interior/interiorSubObject.h"
#include "interior/interiorZones.h"
#include "light/lightManager.h"
#include "scene/sceneGraph.h"
#include "scene/sceneRoot.h"
#include "sdk/dvd/dvd.h"
#include "sim/sim.h"

namespace rendertest {

std::vector<U8> pngBytes(U32 width, U32 height, bool alpha, const std::function<void(U32, U32, U8*)>& fill) {
    // The alpha flag chooses between 4 and 3 bytes per pixel, and fill may write just that many at
    // the address it is given.
    GBitmap bitmap(width, height, false, alpha ? GBitmap::RGBA : GBitmap::RGB);
    for (U32 y = 0; y < height; ++y)
        for (U32 x = 0; x < width; ++x)
            fill(x, y, bitmap.getAddress(S32(x), S32(y)));
    interiortest::ByteStream stream;
    // ASSERT_TRUE returns without a value and so cannot be used in a function that returns one;
    // EXPECT_TRUE records the failure and carries on.
    EXPECT_TRUE(bitmap.writePNG(stream));
    const std::string& bytes = stream.bytes();
    return std::vector<U8>(bytes.begin(), bytes.end());
}

void RenderTest::SetUp() {
    scenetest::startSceneLevel([] {
        MirrorSubObject::registerClass();
        MaterialPropertyMap::registerClass();
        InteriorInstance::registerClasses();
    });
    scenetest::lines().clear();
    gltest::start();
    // The frame after a swap starts cleared to the colour set before it.
    zuvedClearColor(0.25f, 0.25f, 0.3f, 1);
    gltest::shown(Width, Height);
    TextureManager::create();
    TextureManagerGL::install();
    // Saved before the overrides below, which pin the reported capabilities so that tests take the
    // same drawing path whatever the host offers.
    mSavedGL = gGLState;
    gGLState.suppARBMultitexture = true;
    gGLState.maxARBMultitexture = 8;
    gGLState.suppTexEnvCombine = true;
    gGLState.suppTransposeMatrix = false;
    LightManager::lkDetailMaps = true;

    // The process id and test name keep tests that run at the same time out of each other's
    // directories.
    mRoot = std::filesystem::temp_directory_path() / ("brask-intrender-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier process with the same id may have left files behind, and a stray texture would
    // spoil the tests that expect one to be missing.
    std::filesystem::remove_all(mRoot);
    std::filesystem::create_directories(mRoot / "interiors");
    ASSERT_TRUE(DVDHostMount(mRoot.c_str()));
    Sim::init();
    ResManager::create();
    GBitmap::registerResourceTypes();
    registerInteriorResources();

    installLightManagerFactory();
    gClientSceneGraph = new SceneGraph(true);
    // One empty frame gives the scene its fog texture (clear without a terrain).
    mSceneRoot = std::make_unique<SceneRoot>();
    // The scene gets a plain pointer while the fixture owns the root, so TearDown takes it out of
    // the scene before freeing it.
    gClientSceneGraph->addObjectToScene(mSceneRoot.get());
    view(Point3F(0, -10, 2), Point3F(0, 0, 2));
    gClientSceneGraph->renderScene(0);
    gltest::shown(Width, Height);
    MaterialPropertyMap* map = new MaterialPropertyMap;
    ASSERT_TRUE(map->registerObject("MaterialPropertyMap"));
}

void RenderTest::TearDown() {
    // The interiors go with their resources; their instances' handle slots with them.
    if (SimObject* map = Sim::findObject("MaterialPropertyMap"))
        map->deleteObject();
    gClientSceneGraph->removeObjectFromScene(mSceneRoot.get());
    mSceneRoot.reset();
    delete gClientSceneGraph;
    gClientSceneGraph = nullptr;
    Sim::shutdown();
    ResManager::destroy();
    gGLState = mSavedGL;
    // Tests switch this static off, so it is put back for the next one.
    LightManager::lkDetailMaps = true;
    gltest::stopTextures();
    // With an error code, remove_all reports failure without throwing, so a directory that cannot
    // be removed does not fail the test.
    std::error_code error;
    std::filesystem::remove_all(mRoot, error);
}

void RenderTest::writeFile(const std::string& relative, const std::vector<U8>& bytes) {
    writeFile(relative, std::string(bytes.begin(), bytes.end()));
}

void RenderTest::writeFile(const std::string& relative, const std::string& bytes) {
    const std::filesystem::path path = mRoot / relative;
    std::filesystem::create_directories(path.parent_path());
    {
        // The inner scope closes the stream, and so flushes it, before the disc is mounted again
        // below.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // The disc's directory is read when it is mounted.
    ASSERT_TRUE(DVDHostMount(mRoot.c_str()));
}

void RenderTest::writeBuildingTextures() {
    // Stone: grey blocks with dark joints; brick: red courses offset every other row.
    writeFile("interiors/stone.png", pngBytes(32, 32, false, [](U32 x, U32 y, U8* p) {
                  // Joints are one texel wide, every 16 columns and every 8 rows; the blocks
                  // between them vary from 150 to 179.
                  const bool joint = x % 16 == 0 || y % 8 == 0;
                  p[0] = p[1] = p[2] = joint ? 60 : U8(150 + (x * 7 + y * 3) % 30);
              }));
    writeFile("interiors/brick.png", pngBytes(32, 32, false, [](U32 x, U32 y, U8* p) {
                  // Odd courses move by 8: rows 0 to 7 have upright joints at x = 0 and 16, rows 8
                  // to 15 at x = 8 and 24.
                  const U32 shift = (y / 8) % 2 ? 8 : 0;
                  const bool joint = (x + shift) % 16 == 0 || y % 8 == 0;
                  p[0] = joint ? 200 : 170, p[1] = joint ? 200 : 70, p[2] = joint ? 190 : 50;
              }));
}

Resource<InteriorResource> RenderTest::loadBuilding() {
    writeFile("interiors/building.dif", interiortest::fixture("building.dif"));
    return ResourceManager->load("interiors/building.dif");
}

void RenderTest::mapMaterial(const std::vector<const char*>& argv) {
    MaterialPropertyMap* map = nullptr;
    ASSERT_TRUE(Sim::findObject("MaterialPropertyMap", map));
    // The first entry is the material's name and the rest are its properties, as in "brick"
    // followed by "environment: ...".
    ASSERT_TRUE(map->addMapping(S32(argv.size()), const_cast<const char**>(argv.data())));
}

void RenderTest::view(const Point3F& eye, const Point3F& target) {
    dglSetViewport(RectI(0, 0, Width, Height));
    zuvedMatrixMode(GL_PROJECTION);
    zuvedLoadIdentity();
    // Half a unit to each side at a near distance of 0.5 makes a horizontal view of 90 degrees,
    // with a 4:3 shape.
    dglSetFrustum(-0.5, 0.5, -0.375, 0.375, 0.5, 200, false);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedLoadIdentity();
    // The eye and target must differ, and the target must not lie straight above or below: the
    // cross product with z would be zero and leave no right vector.
    Point3F forward = target - eye;
    forward.normalize();
    Point3F right;
    mCross(forward, Point3F(0, 0, 1), &right);
    right.normalize();
    Point3F up;
    mCross(right, forward, &up);
    MatrixF camera(true);
    // The camera looks along its own y axis, so forward goes into column 1 and up into column 2.
    camera.setColumn(0, right);
    camera.setColumn(1, forward);
    camera.setColumn(2, up);
    camera.setPosition(eye);
    // Up to here the matrix places the camera in the world; the modelview needs the opposite
    // direction, world to camera.
    camera.inverse();
    dglMultMatrix(&camera);
    zuvedClearColor(0.25f, 0.25f, 0.3f, 1);
    zuvedClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    zuvedEnable(GL_DEPTH_TEST);
    // The generated walls have no thickness: the nearer zone's face wins over the coplanar back
    // face of the next zone.
    zuvedDepthFunc(GL_LESS);
    zuvedDepthMask(GL_TRUE);
}

U32 RenderTest::instanceOf(Interior& level) {
    // Each level is registered once and later calls return the same handle, so drawing zone after
    // zone does not add instances.
    auto found = mInstances.find(&level);
    if (found != mInstances.end())
        return *found->second;
    // The slot lives on the heap, so the address given to addInstance stays the same when
    // ownership moves into mInstances.
    auto slot = std::make_unique<U32>(0);
    gInteriorLMManager.addInstance(level.getLMHandle(), *slot, nullptr);
    gInteriorLMManager.downloadGLTextures(level.getLMHandle());
    const U32 handle = *slot;
    mInstances[&level] = std::move(slot);
    return handle;
}

void RenderTest::drawZones(Interior& level, const Point3F& eye, const Point3F& target, bool alarm) {
    view(eye, target);
    Point3F dir = target - eye;
    dir.normalize();
    ZoneVisDeterminer determiner;
    // The surface selection and fog are set up for this eye before renderPrepList, and clearFog
    // comes after renderPostList, so the fog holds for the whole draw.
    level.setupActivePolyList(determiner, nullptr, eye, dir, Point3F(0, 0, 1), 0, Point3F(1, 1, 1));
    level.setupFog(nullptr);
    level.setOSCamPosition(eye);
    level.renderPrepList();
    for (U32 zone = 0; zone < level.getNumZones(); ++zone)
        level.render(zone, alarm, level.getMaterialList(), instanceOf(level), nullptr, nullptr);
    level.renderPostList();
    level.clearFog();
}

} // namespace rendertest
