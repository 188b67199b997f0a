// The game's frame steps and script functions: the variables of game initialisation, the client
// step's listener, lag check and sound pace on an injected clock, player names, control-object
// read-outs and the container search.
#include "gameTestSupport.h"

#include "console/console.h"
#include "game/gameProcess.h"
#include "gui/guiCanvas.h"
#include "scene/container.h"
#include "scene/sceneEnvironment.h"
#include "scene/sceneGraph.h"
#include "sdk/os/hostConfig.h"
#include "sim/consoleTypes.h"

#include <cstring>
#include <filesystem>
#include <unistd.h>

using gametest::eval;
using gametest::GameTest;
using gametest::hasLine;
using gametest::lines;

namespace {

struct ProcessProbe {
    static inline U32 clock = 0;
    static inline int sounds = 0;
    static inline int ambients = 0;
    static inline int lagChecks = 0;
    static inline std::vector<MatrixF> listeners;
    static inline std::vector<MatrixF> collisions;
    static inline bool cameraOk = true;
    // Starts at a value no frame step passes, so a camera hook that was not called is told apart
    // from one called with 0.
    static inline F32 lastDt = -1;
    static inline SceneObject* mount = nullptr;

    // The members are static and survive from test to test, so each one is set back here before
    // the hooks that use them go in.
    static void install() {
        clock = 0;
        sounds = ambients = lagChecks = 0;
        listeners.clear();
        collisions.clear();
        cameraOk = true;
        lastDt = -1;
        mount = nullptr;
        GameProcessHooks hooks;
        hooks.realMilliseconds = [] { return clock; };
        hooks.soundUpdate = [] { ++sounds; };
        hooks.ambientAudioUpdate = [] { ++ambients; };
        hooks.detectLag = [](GameConnection*) { ++lagChecks; };
        // The matrix is filled in even when the answer is false. A caller that ignores the answer
        // would therefore move the listener, which the tests would notice.
        hooks.getControlCameraTransform = [](GameConnection*, F32 dt, MatrixF* mat) {
            lastDt = dt;
            mat->identity();
            mat->setPosition(Point3F(1, 2, 3));
            return cameraOk;
        };
        hooks.getControlCameraVelocity = [](GameConnection*, Point3F* v) {
            v->set(0, 0, 0);
            return true;
        };
        hooks.setListener = [](const MatrixF& m) { listeners.push_back(m); };
        hooks.collisionTest = [](const MatrixF& m) { collisions.push_back(m); };
        hooks.getObjectMount = [](GameBase*) { return mount; };
        setGameProcessHooks(hooks);
    }
};

// A terrain whose surface answers one height (or none) in its own space, and notes where it was
// asked.
class HeightTerrain : public SceneTerrain {
public:
    // Given in the terrain's own space: a reader still has to apply the terrain's scale and
    // position to get a world height.
    F32 height = 0;
    bool hasHeight = true;
    Point2F askedAt{0, 0};

    HeightTerrain() { mTypeMask = TerrainObjectType; }
    // Never placed in a zone, so it leaves nothing behind.
    ~HeightTerrain() override { mSceneManager = nullptr; }
    F32 getSquareSize() const override { return 8; }
    const GBitmap* getLightMap() const override { return nullptr; }
    U16 getMinHeight() const override { return 0; }
    U16 getMaxHeight() const override { return 0; }
    // The height is written even when there is none, so the caller must go by the return value.
    bool getHeight(const Point2F& pos, F32* h) override {
        askedAt = pos;
        *h = height;
        return hasHeight;
    }
    // Takes note of the graph and does no zone work, which is what lets the destructor simply drop
    // the pointer.
    bool onSceneAdd(SceneGraph* graph) override {
        mSceneManager = graph;
        return true;
    }
};

// The client scene graph for one test: one with the terrain, one without.
class ClientScenes {
public:
    // Declared before the graphs, so it is destroyed after them: the graph that refers to the
    // terrain goes first.
    HeightTerrain terrain;
    SceneGraph withTerrain{true};
    SceneGraph bare{true};

    // Remembers the global graph, which the destructor puts back, so a test may switch graphs
    // freely without leaving a dangling pointer behind.
    ClientScenes() : saved(gClientSceneGraph) { withTerrain.addObjectToScene(&terrain); }
    ~ClientScenes() { gClientSceneGraph = saved; }
    void use(bool hasTerrain) { gClientSceneGraph = hasTerrain ? &withTerrain : &bare; }

private:
    SceneGraph* saved;
};

class GameProcessTest : public GameTest {
protected:
    // The order counts: the base fixture comes first, then the process state is reset, and the
    // probe goes in last so that nothing replaces its hooks.
    void SetUp() override {
        GameTest::SetUp();
        resetGameProcess();
        ProcessProbe::install();
    }
    // Undoes the set-up in reverse. Default hooks replace the probe's before the base fixture
    // ends, so later code does not call into this test's state.
    void TearDown() override {
        setGameProcessHooks(GameProcessHooks());
        resetGameProcess();
        GameTest::TearDown();
    }
};

// ---- game initialisation ----

TEST_F(GameProcessTest, GameInitRegistersItsVariablesInOrderBoundToNativeStorage) {
    U32 count = 0;
    const GameVariable* vars = gameVariables(&count);
    std::vector<std::string> names;
    for (U32 i = 0; i < count; ++i)
        names.push_back(vars[i].name);
    // The order is part of the check. Two names are listed without a dollar sign, yet scripts read
    // them as $movementSpeed and $cameraFov.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "movementSpeed",
                         "$pref::OpenGL::disableEXTPalettedTexture",
                         "$pref::OpenGL::disableEXTCompiledVertexArray",
                         "$pref::OpenGL::disableARBMultitexture",
                         "$pref::OpenGL::disableEXTTexEnvCombine",
                         "$pref::OpenGL::disableARBTextureCompression",
                         "$pref::OpenGL::noEnvColor",
                         "$pref::OpenGL::gammaCorrection",
                         "$pref::OpenGL::noDrawArraysAlpha",
                         "$pref::OpenGL::disableEXTFogCoord",
                         "$pref::TS::autoDetail",
                         "$pref::visibleDistanceMod",
                         "cameraFov",
                     }));
    int consoleInits = 0;
    // The hook's lambda captures nothing, so it reaches the local counter through a static
    // pointer, which is set anew on each run.
    static int* counter;
    counter = &consoleInits;
    gameProcessHooks().collisionTestConsoleInit = [] { ++*counter; };
    GameInit();
    EXPECT_EQ(consoleInits, 1) << "the collision overlay's variables follow";

    struct Row {
        const char* name;
        const char* initial;
    };
    const Row rows[] = {
        {"$movementSpeed", "1"},
        {"$pref::OpenGL::disableEXTPalettedTexture", "0"},
        {"$pref::OpenGL::noDrawArraysAlpha", "0"},
        {"$pref::OpenGL::gammaCorrection", "0.5"},
        {"$pref::visibleDistanceMod", "1"},
        {"$cameraFov", "90"},
    };
    for (const Row& row : rows)
        EXPECT_STREQ(Con::getVariable(row.name), row.initial) << row.name;
    // Scripts write the variables and the native values are read back, which shows that both names
    // share one storage and are not copies.
    eval("$cameraFov = 45; $pref::visibleDistanceMod = 0.5;");
    EXPECT_FLOAT_EQ(gCameraFov, 45.0f);
    EXPECT_FLOAT_EQ(SceneGraph::smVisibleDistanceMod, 0.5f);
    // The native variables are global, so the defaults are restored for the tests that follow.
    eval("$cameraFov = 90; $pref::visibleDistanceMod = 1;");
}

// ---- the client step ----

TEST_F(GameProcessTest, SoundUpdatesEvery125MillisecondsOfRealTime) {
    struct Row {
        U32 clock;
        int sounds;
    };
    // The rows build on each other, since each update restarts the wait from its own time. At 249
    // just 124 ms have passed since 125, so nothing happens; 250 gives the second update, and 400
    // is 150 ms later and gives the third. A late frame gives one update, not several.
    const Row rows[] = {
        {0, 0}, {124, 0}, {125, 1}, {126, 1}, {249, 1}, {250, 2}, {251, 2}, {400, 3},
    };
    for (const Row& row : rows) {
        ProcessProbe::clock = row.clock;
        EXPECT_FALSE(clientProcess(0)) << "no tick at 0 ms";
        EXPECT_EQ(ProcessProbe::sounds, row.sounds) << "at " << row.clock;
        EXPECT_EQ(ProcessProbe::ambients, row.sounds) << "the ambient audio follows the sound layer";
    }
    // The difference is unsigned: a clock that wraps keeps the pace.
    resetGameProcess();
    ProcessProbe::sounds = 0;
    // After the reset the wait counts from 0, so this late time brings the first update. Then 0x70
    // - 0xFFFFFFF0 wraps to 0x80, which is 128 ms and above 125, and brings the second.
    ProcessProbe::clock = 0xFFFFFFF0u;
    clientProcess(0);
    ProcessProbe::clock = 0x70u;
    clientProcess(0);
    EXPECT_EQ(ProcessProbe::sounds, 2);
}

TEST_F(GameProcessTest, ClientStepSetsTheListenerAndChecksLagOnlyWithAGameConnection) {
    // A full step without a connection: time advances, but the listener and the lag check are left
    // out.
    clientProcess(16);
    EXPECT_TRUE(ProcessProbe::listeners.empty());
    EXPECT_EQ(ProcessProbe::lagChecks, 0);

    TestGameConnection con;
    NetConnection::setConnectionToServer(&con);
    EXPECT_TRUE(clientProcess(16));
    ASSERT_EQ(ProcessProbe::listeners.size(), 1u);
    EXPECT_EQ(ProcessProbe::listeners[0].getPosition(), Point3F(1, 2, 3));
    EXPECT_EQ(ProcessProbe::collisions.size(), 1u);
    EXPECT_EQ(ProcessProbe::lastDt, 0.0f) << "the camera's blend and chase do not move here";
    EXPECT_EQ(ProcessProbe::lagChecks, 1);

    // The lag check does not depend on the camera, so its count still rises while the other two
    // stay.
    ProcessProbe::cameraOk = false;
    clientProcess(16);
    EXPECT_EQ(ProcessProbe::listeners.size(), 1u) << "no camera: no listener, no collision test";
    EXPECT_EQ(ProcessProbe::collisions.size(), 1u);
    EXPECT_EQ(ProcessProbe::lagChecks, 2);
}

TEST_F(GameProcessTest, ServerStepAnswersWhetherATickRan) {
    // Time adds up across calls. 0 and 1 fall short of a tick, the second 1 brings the sum to 2
    // and a tick runs, and the 3 after it is enough for another.
    EXPECT_FALSE(serverProcess(0));
    EXPECT_FALSE(serverProcess(1));
    EXPECT_TRUE(serverProcess(1));
    EXPECT_TRUE(serverProcess(3));
}

// ---- player names ----

TEST_F(GameProcessTest, PlayerNameTable) {
    struct Row {
        const char* in;
        const char* out;
    };
    // A run of spaces and underscores shrinks to its first character and vanishes at the start:
    // "Rook__" keeps an underscore, "Rook  _ " keeps a space. Some punctuation, tabs and markup
    // tags are dropped. The result holds at most 16 bytes and may end in a space, as "Capablanca
    // Raul " does. An é takes two bytes: after 15 letters it would make 17 and is left out, after
    // 14 it fits exactly.
    const Row rows[] = {
        {"  __Jo.h.n  Smith   Jr", "John Smith Jr"},
        {"Capablanca Raul Jose", "Capablanca Raul "},
        {"Rook__", "Rook_"},
        {"Rook  _ ", "Rook "},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP"},
        {"     ", ""},
        {"_ _", ""},
        {"", ""},
        {"a,b'c`d.e", "abcde"},
        {"tab\there", "tabhere"},
        {"Q<spush>ueen<b>", "Queen<b>"},
        {"x _ y", "x y"},
        // Cut between whole characters: an é that would not fit whole is left out.
        {"ABCDEFGHIJKLMNO\xc3\xa9", "ABCDEFGHIJKLMNO"},
        {"ABCDEFGHIJKLMN\xc3\xa9", "ABCDEFGHIJKLMN\xc3\xa9"},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(strToPlayerName(row.in), row.out) << '"' << row.in << '"';
        std::string script = std::string("return strToPlayerName(\"") + row.in + "\");";
        // A raw tab is turned into the script's own escape inside the quoted text. The replacement
        // contains no tab character, so the loop ends.
        for (size_t at = script.find('\t'); at != std::string::npos; at = script.find('\t'))
            script.replace(at, 1, "\\t");
        EXPECT_STREQ(eval(script.c_str()), row.out) << "through the script function";
    }
}

// ---- control-object read-outs ----

TEST_F(GameProcessTest, SpeedTable) {
    struct Row {
        Point3F velocity;
        const char* text;
    };
    // The speed is the length of the velocity, cut and not rounded to one decimal: 12.37 reads
    // 12.3 and 7.99 reads 7.9. (0, 3, 4) has length 5, so all three axes count.
    const Row rows[] = {
        {{12.37f, 0, 0}, "12.3"}, {{0.05f, 0, 0}, "0.0"},  {{0, 0, 0}, "0.0"},
        {{0, 3, 4}, "5.0"},       {{0, 0, -7.99f}, "7.9"},
    };
    TestGameConnection con;
    NetConnection::setConnectionToServer(&con);
    Ticker ghost;
    ghost.makeGhost();
    con.control = &ghost;
    for (const Row& row : rows) {
        ghost.velocity = row.velocity;
        EXPECT_STREQ(eval("return getControlObjectSpeed();"), row.text);
    }
    Ticker server;
    con.control = &server;
    // Plain "0" is the answer when nothing can be read, while a ghost at rest reads "0.0".
    EXPECT_STREQ(eval("return getControlObjectSpeed();"), "0") << "only a ghost is read";
    con.control = nullptr;
    EXPECT_STREQ(eval("return getControlObjectSpeed();"), "0");
    NetConnection::setConnectionToServer(nullptr);
    // Both functions are asked without a connection, and their two "0" answers are joined.
    EXPECT_STREQ(eval("return getControlObjectSpeed() @ getControlObjectAltitude();"), "00");
}

TEST_F(GameProcessTest, AltitudeTable) {
    TestGameConnection con;
    NetConnection::setConnectionToServer(&con);
    Ticker ghost;
    ghost.makeGhost();
    con.control = &ghost;
    ClientScenes scenes;
    // The box reaches down to -1, the scale doubles that to -2, and the position lifts it to 8.
    // This is the height used while mounted.
    SceneObject mount;
    mount.setObjBox(Box3F(-1, -1, -1, 1, 1, 1));
    mount.setScale(Point3F(1, 1, 2));
    MatrixF mountAt(true);
    mountAt.setPosition(Point3F(0, 0, 10));
    mount.setTransform(mountAt);

    struct Row {
        const char* what;
        F32 z;
        bool hasGround;
        F32 ground;
        bool mounted;
        const char* text;
    };
    // The result is cut to a whole number and never falls below 0: 12.7 - 2.5 = 10.2 reads 10, and
    // 1 - 2.5 reads 0. In the mounted rows the object's own 50 is ignored: the mount's 8 less a
    // ground of 3 gives 5.
    const Row rows[] = {
        {"no terrain: the height", 12.7f, false, 0, false, "12"},
        {"above ground", 12.7f, true, 2.5f, false, "10"},
        {"below ground is 0", 1.0f, true, 2.5f, false, "0"},
        {"below 0 without terrain is 0", -3.0f, false, 0, false, "0"},
        {"mounted: the lowest corner of the mount", 50.0f, false, 0, true, "8"},
        {"mounted above ground", 50.0f, true, 3.0f, true, "5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MatrixF m(true);
        m.setPosition(Point3F(0, 0, row.z));
        ghost.setTransform(m);
        scenes.use(row.hasGround);
        scenes.terrain.height = row.ground;
        // The mount is set again for each row, so a mounted row does not carry over into an
        // unmounted one.
        ProcessProbe::mount = row.mounted ? &mount : nullptr;
        EXPECT_STREQ(eval("return getControlObjectAltitude();"), row.text);
    }
}

TEST_F(GameProcessTest, AltitudeAsksTheTerrainInItsOwnSpace) {
    TestGameConnection con;
    NetConnection::setConnectionToServer(&con);
    Ticker ghost;
    ghost.makeGhost();
    con.control = &ghost;
    ClientScenes scenes;
    scenes.use(true);
    // The terrain is both moved and scaled, so a query that skipped either step would ask at the
    // wrong place or return the wrong height.
    MatrixF terrainAt(true);
    terrainAt.setPosition(Point3F(100, 0, 4));
    scenes.terrain.setTransform(terrainAt);
    scenes.terrain.setScale(Point3F(2, 2, 3));
    scenes.terrain.height = 2;
    MatrixF m(true);
    m.setPosition(Point3F(110, 6, 25.5f));
    ghost.setTransform(m);

    // The ground is at 10 in the world, and 25.5 - 10 = 15.5 is cut to 15.
    EXPECT_STREQ(eval("return getControlObjectAltitude();"), "15") << "ground at 4 + 3 * 2";
    // World (110, 6) becomes ((110 - 100) / 2, 6 / 2) = (5, 3) in the terrain's space.
    EXPECT_FLOAT_EQ(scenes.terrain.askedAt.x, 5);
    EXPECT_FLOAT_EQ(scenes.terrain.askedAt.y, 3);

    scenes.terrain.hasHeight = false;
    EXPECT_STREQ(eval("return getControlObjectAltitude();"), "25") << "no height there: the z";
    NetConnection::setConnectionToServer(nullptr);
}

// ---- container search ----

TEST_F(GameProcessTest, ContainerSearchTable) {
    struct Placed {
        const char* name;
        Point3F at;
        U32 type;
    };
    // Every object is a cube reaching 0.5 from its centre. Edge thus spans z from 4 to 5: a search
    // of radius 2 misses it, and one of radius 4 just touches it. OtherType is near the centre but
    // has another type bit, so it tests the mask.
    const Placed placed[] = {
        {"Near", {1, 1, 0}, 0x400},
        {"Far", {50, 0, 0}, 0x400},
        {"OtherType", {0, 1, 0}, 0x800},
        {"Edge", {0, 0, 4.5f}, 0x400},
    };
    std::vector<SceneObject*> objects;
    for (const Placed& p : placed) {
        SceneObject* obj = new SceneObject;
        obj->setTypeMask(p.type);
        obj->setObjBox(Box3F(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f));
        MatrixF m(true);
        m.setPosition(p.at);
        obj->setTransform(m);
        // Registration gives the object its id, which is what the script search returns, and the
        // container entry is what lets the search find it.
        ASSERT_TRUE(obj->registerObject(p.name));
        gServerContainer.addObject(obj);
        objects.push_back(obj);
    }
    // Runs a whole search, the first call and then the next ones until the empty answer. Names are
    // sorted because the order in which the container reports objects is not part of the check,
    // and an object that no longer exists is listed by its id.
    auto found = [](const char* first) {
        std::vector<std::string> names;
        std::string id = eval(first);
        while (!id.empty()) {
            SimObject* obj = Sim::findObject(id.c_str());
            names.push_back(obj && obj->getName() ? obj->getName() : id);
            id = eval("return containerFindNext();");
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    using Names = std::vector<std::string>;
    // Near lies within reach. OtherType does too, but lacks the 0x400 bit, and Far and Edge are
    // outside the box.
    EXPECT_EQ(found("return containerFindFirst(0x400, \"0 0 0\", 2, 2, 2);"), (Names{"Near"}));
    EXPECT_EQ(found("return containerFindFirst(1024, \"0 0 0\", -2, -2, -4);"), (Names{"Edge", "Near"}))
        << "the radii count by their size";
    // 0xC00 is 0x400 and 0x800 together, so both types are accepted.
    EXPECT_EQ(found("return containerFindFirst(0xC00, \"0 0\", 2, 2, 2);"), (Names{"Near", "OtherType"}))
        << "a missing component is 0";
    EXPECT_EQ(found("return containerFindFirst(1024, \"100 100 100\", 1, 1, 1);"), (Names{}));
    EXPECT_STREQ(eval("return containerFindNext();"), "") << "after the last";

    // Objects deleted after the search are still reported, by id.
    std::string first = eval("return containerFindFirst(0xC00, \"0 0 0\", 2, 2, 2);");
    ASSERT_FALSE(first.empty());
    Names rest;
    // Taken by reference so that a deleted object's entry can be set to null; the clean-up loop at
    // the end skips those entries.
    for (SceneObject*& obj : objects) {
        if (obj && obj->getName() &&
            (!std::strcmp(obj->getName(), "Near") || !std::strcmp(obj->getName(), "OtherType"))) {
            // Taken out of the container before deletion, so the container does not keep a pointer
            // to a deleted object.
            gServerContainer.removeObject(obj);
            obj->deleteObject();
            obj = nullptr;
        }
    }
    std::string second = eval("return containerFindNext();");
    EXPECT_FALSE(second.empty());
    EXPECT_NE(second, first);
    // The id was stored by the search, so it is still handed out although it no longer leads to an
    // object. Scripts have to check with isObject before they use it.
    EXPECT_EQ(Sim::findObject(second.c_str()), nullptr);
    EXPECT_STREQ(eval("return containerFindNext();"), "");

    for (SceneObject* obj : objects)
        if (obj) {
            gServerContainer.removeObject(obj);
            obj->deleteObject();
        }
}

TEST_F(GameProcessTest, ContainerSearchBeforeAnySearchFindsNothing) {
    EXPECT_STREQ(eval("return containerFindNext();"), "");
}

// Decided deviation: the count of a panorama is bounded and a format name still gives a series.
TEST_F(GameProcessTest, PanoramaSeriesTableWithBoundedCountDecidedDeviation) {
    struct Row {
        const char* second;
        U32 count;
        bool jpeg;
    };
    // The text is either a count or a format name. Numbers are held between 0 and 64, so -3 gives
    // 0 and 65 gives 64. Text that is not wholly a number gives 3, as "4x" shows, and only the
    // exact spelling "JPEG" selects that format.
    const Row rows[] = {
        {"5", 5, false},   {"0", 0, false},       {"-3", 0, false},  {"64", 64, false},
        {"65", 64, false}, {"100000", 64, false}, {"JPEG", 3, true}, {"jpeg", 3, false},
        {"PNG", 3, false}, {"", 3, false},        {"4x", 3, false},
    };
    for (const Row& row : rows) {
        // 99 is no row's answer, so a count the function failed to write would show up.
        U32 count = 99;
        bool jpeg = true;
        panoramaSeries(row.second, &count, &jpeg);
        EXPECT_EQ(count, row.count) << '"' << row.second << '"';
        EXPECT_EQ(jpeg, row.jpeg) << '"' << row.second << '"';
    }
}

TEST_F(GameProcessTest, PanoramaWithoutACameraWritesNothing) {
    // Without a camera hook of the test's own, the series ends at once and reports 0 pictures.
    EXPECT_EQ(panoramaScreenShot("pano", "3"), 0u);
    static int queries;
    queries = 0;
    // Claims success but gives no object, so the return value alone is not enough for the caller.
    // The single query counted below shows that the series stops at the first such answer instead
    // of trying all three.
    gameProcessHooks().cameraQuery = [](MatrixF*, F32*, SceneObject** object) {
        ++queries;
        *object = nullptr;
        return true;
    };
    EXPECT_EQ(panoramaScreenShot("pano", "3"), 0u) << "a query without an object stops the series";
    EXPECT_EQ(queries, 1);
}

// The file is opened before the canvas is asked for its size: a file that cannot be opened is
// reported even without a canvas, and without a canvas an opened file is dropped, not left empty.
TEST_F(GameProcessTest, ScreenShotOpensItsFileBeforeReadingTheCanvas) {
    // The rest of the test depends on there being no canvas, so it stops here if one exists.
    ASSERT_EQ(Canvas, nullptr);
    // With no write directory the open itself fails, and the message shows that this was reached
    // before the canvas was looked at.
    hostConfig().writeDir.clear();
    EXPECT_FALSE(screenShot("x.png", "PNG"));
    EXPECT_TRUE(hasLine("Failed to open file 'x.png'."));

    // The process id in the name keeps test runs that go on at the same time out of each other's
    // directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("brask-shot-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    hostConfig().writeDir = dir.string();
    // Now the file can be opened, so the missing canvas is what makes both formats fail.
    EXPECT_FALSE(screenShot("x.png", "PNG"));
    EXPECT_FALSE(screenShot("x.jpg", "JPEG"));
    hostConfig().writeDir.clear();
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "nothing written, not even a temporary file";
    std::filesystem::remove_all(dir);
}

TEST_F(GameProcessTest, LightSceneModes) {
    // Static because the hook captures nothing, and cleared next because it would keep its entries
    // if the test ran again.
    static std::vector<std::pair<std::string, U32>> calls;
    calls.clear();
    gameProcessHooks().lightScene = [](const char* callback, U32 mode) {
        calls.emplace_back(callback, mode);
        return true;
    };
    // A missing callback arrives as empty text. The mode is 0 when it is left out or unknown, 1
    // for FORCEALWAYS and 2 for forceWritable.
    eval("lightScene(); lightScene(done); lightScene(done, FORCEALWAYS); lightScene(done, forceWritable);"
         "lightScene(done, other);");
    EXPECT_EQ(calls,
              (std::vector<std::pair<std::string, U32>>{{"", 0}, {"done", 0}, {"done", 1}, {"done", 2}, {"done", 0}}));
    // The hook may be null, and the script function then answers "0" instead of calling it.
    gameProcessHooks().lightScene = nullptr;
    EXPECT_STREQ(eval("return lightScene(done);"), "0") << "no lighting kit: nothing lit";
}

} // namespace
