// The render test square without drawing: its fields, box and update.
#include "fxTestSupport.h"

#include "core/bitStream.h"
#include "sim/sim.h"

#include <cstring>

using fxtest::FxTest;

namespace {

class SquareTest : public FxTest {};

TEST_F(SquareTest, UpdateResizesTheSquareAndItsBox) {
    fxtest::eval("new fxRenderObject(Sq) { QuadSize = 3; QuadRotateSpeed = -45; Texture = \"tex/sq\";"
                 "ObjColor = \"1 2 3 4\"; };");
    auto* server = dynamic_cast<fxRenderObject*>(Sim::findObject("Sq"));
    ASSERT_TRUE(server) << fxtest::transcript();
    EXPECT_EQ(server->getObjBox().min, Point3F(-1.5f, -0.5f, -1.5f));
    EXPECT_EQ(server->getObjBox().max, Point3F(1.5f, 0.5f, 1.5f));
    MatrixF at(true);
    at.setPosition(Point3F(7, 8, 9));
    server->setTransform(at);

    U8 buffer[256] = {};
    BitStream out(buffer, sizeof(buffer));
    server->packUpdate(nullptr, fxRenderObject::fxRenderObjectMask, &out);

    TestSquare ghost;
    ghost.makeGhost();
    BitStream in(buffer, sizeof(buffer));
    ghost.unpackUpdate(nullptr, &in);
    EXPECT_EQ(in.getCurPos(), out.getCurPos());
    EXPECT_FLOAT_EQ(ghost.mQuadSize, 3);
    EXPECT_FLOAT_EQ(ghost.mQuadRotateSpeed, -45);
    EXPECT_STREQ(ghost.mTextureName, "tex/sq");
    EXPECT_EQ(ghost.mObjColor, ColorI(1, 2, 3, 4));
    EXPECT_EQ(ghost.getTransform().getPosition(), Point3F(7, 8, 9));
    EXPECT_EQ(ghost.getObjBox().max, Point3F(1.5f, 0.5f, 1.5f));
    EXPECT_FALSE(ghost.mTexture) << "no such texture: nothing loaded, nothing drawn";

    // The object colour and the rest close the update: four bytes after the two floats.
    const S32 end = out.getCurPos();
    BitStream tail(buffer, sizeof(buffer));
    tail.setCurPos(end - 32);
    EXPECT_EQ(tail.readInt(8), 1);
    EXPECT_EQ(tail.readInt(8), 2);

    // The editor's change goes out under the one bit; nothing is written without it.
    auto* sq = static_cast<fxRenderObject*>(server);
    sq->inspectPostApply();
    U8 quiet[16] = {};
    BitStream none(quiet, sizeof(quiet));
    server->packUpdate(nullptr, 0, &none);
    EXPECT_EQ(none.getCurPos(), 1);
}

} // namespace
