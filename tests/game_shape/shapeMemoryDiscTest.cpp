// A shape whose objects all cover the same mesh slots: an 80 KB file whose one instance would ask
// for millions of mesh instances. A disc that places it as scenery, as a datablock's shape and in
// a player view goes on without it, with a message naming the file.
#include <gtest/gtest.h>

#include "../support/shapeWriting.h"
#include "discRun.h"
#include "shapeTestSupport.h"

#include "core/memStream.h"
#include "ts/tsShape.h"
#include "ts/tsShapeInstance.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The small cap shape with `objects` objects, each covering all of `slots` empty mesh slots.
std::string sharedSlotsShape(S32 objects, S32 slots) {
    std::string base = fileBytes(fs::path(BRASK_TEST_DATA) / "game/scap.dts");
    MemStream in(U32(base.size()), base.data(), true, false);
    in.setStatus(Stream::Ok);
    TSShape shape;
    EXPECT_TRUE(shape.read(&in));
    std::vector<TSShape::Object> objs(size_t(objects), shape.objects[0]);
    for (TSShape::Object& o : objs) {
        o.firstMesh = 0;
        o.meshCount = slots;
    }
    std::vector<TSShape::ObjectState> states(size_t(objects), shape.objectStates[0]);
    std::vector<TSMesh*> meshes(size_t(slots), nullptr);
    return writeShapeWith(shape, objs, states, meshes, nullptr, 4 << 20);
}

} // namespace

TEST(ShapeMemoryDisc, AShapeWhoseInstanceWouldNotFitIsRefusedAndTheGameGoesOn) {
    shapetest::startUp();
    const std::string big = sharedSlotsShape(2000, 2000);
    ASSERT_LT(big.size(), 100000u);
    // The file itself is sound: it reads, and only its instances cost too much.
    {
        MemStream in(U32(big.size()), const_cast<char*>(big.data()), true, false);
        in.setStatus(Stream::Ok);
        TSShape shape;
        ASSERT_TRUE(shape.read(&in));
        EXPECT_EQ(TSShapeInstance::meshInstanceCount(shape), 4000000u);
    }

    const discRun::TempDir temp;
    ASSERT_FALSE(temp.path.empty());
    const fs::path disc = temp.path / "disc";
    fs::create_directories(disc);
    std::ofstream(disc / "big.dts", std::ios::binary) << big;
    fs::copy_file(fs::path(BRASK_TEST_DATA) / "game/scap.dts", disc / "scap.dts");
    std::ofstream(disc / "main.cs") << R"(echo("start");
new TSStatic(Big) { shapeName = "big.dts"; };
echo("scenery" SPC isObject(Big));
new TSStatic(Small) { shapeName = "scap.dts"; };
echo("small scenery" SPC isObject(Small));
datablock StaticShapeData(BigData) { shapeFile = "big.dts"; };
echo("datablock" SPC isObject(BigData));
datablock StaticShapeData(Cap) { shapeFile = "scap.dts"; };
new StaticShape(Piece) { dataBlock = Cap; };
echo("shape" SPC isObject(Piece));
Piece.setDataBlock(BigData);
echo("wrong datablock" SPC Piece.getDataBlock().getName());
new GuiPlayerView(Viewer) { extent = "100 100"; };
Viewer.setModel("big.dts", "");
echo("view made");
Small.delete();
Piece.delete();
Viewer.delete();
echo("end");
quit();
)";
    std::string out;
    const int status = discRun::run("--disc '" + disc.string() + "' --log --frames 20", out);
    EXPECT_EQ(status, 0) << out;
    for (const char* line :
         {"scenery 0", "small scenery 1", "datablock 0", "shape 1", "wrong datablock Cap", "view made", "end"})
        EXPECT_NE(out.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n" << out;
    EXPECT_NE(out.find("big.dts: not enough memory for 4000000 mesh instances"), std::string::npos) << out;
}
