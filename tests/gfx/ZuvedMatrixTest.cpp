// Matrix stacks, the split projection and the GLU helpers against numpy reference tables
// (tools/glref/gen_gl_tables.py), and the viewport, depth range and scissor rules.
#include "ZuvedFixture.h"

#include <cmath>

namespace {

#include "glReferenceTables.inc"

// The tolerance is relative above 1 and absolute below: 640 may be off by 0.00064, 0.01 by
// 0.000001.
void expectNear(const F32* got, const F32* want, int n, const char* what, const char* name) {
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6 * std::max(1.0f, std::fabs(want[i])))
            << name << ": " << what << " element " << i;
}

// Replays one table case through the GL calls in order; kinds 0 and 1 choose which matrix the
// steps after them change. The numbers must agree with those in the generated table, since a kind
// outside 0 to 9 is skipped without an error.
void run(const GLRefCase& c) {
    for (int i = 0; i < c.nops; ++i) {
        const double* a = c.ops[i].a;
        switch (c.ops[i].kind) {
        case 0:
            zuvedMatrixMode(GL_PROJECTION);
            break;
        case 1:
            zuvedMatrixMode(GL_MODELVIEW);
            break;
        case 2:
            zuvedLoadIdentity();
            break;
        case 3:
            zuvedTranslatef(F32(a[0]), F32(a[1]), F32(a[2]));
            break;
        case 4:
            zuvedScalef(F32(a[0]), F32(a[1]), F32(a[2]));
            break;
        case 5:
            zuvedRotatef(F32(a[0]), F32(a[1]), F32(a[2]), F32(a[3]));
            break;
        case 6:
            zuvedFrustum(a[0], a[1], a[2], a[3], a[4], a[5]);
            break;
        case 7:
            zuvedOrtho(a[0], a[1], a[2], a[3], a[4], a[5]);
            break;
        case 8:
            zuvedPushMatrix();
            break;
        case 9:
            zuvedPopMatrix();
            break;
        }
    }
}

} // namespace

TEST_F(ZuvedTest, MatricesMatchTheReferenceTables) {
    for (const GLRefCase& c : kGLRefCases) {
        // A fresh start for each case, so that no matrix, stack depth or matrix mode carries over
        // from the one before.
        zuvedHostShutdown();
        start(VI_NTSC);
        run(c);
        F32 m[16];
        zuvedGetFloatv(GL_PROJECTION_MATRIX, m);
        expectNear(m, c.projection, 16, "projection", c.name);
        zuvedGetFloatv(GL_MODELVIEW_MATRIX, m);
        expectNear(m, c.modelview, 16, "modelview", c.name);
        Mtx44 gx;
        zuvedGetProj(gx);
        expectNear(&gx[0][0], c.gxProjection, 16, "GX projection", c.name);
        Mtx p;
        zuvedGetMV(p);
        // Twelve floats, as Mtx holds three rows of four.
        expectNear(&p[0][0], c.position, 12, "position matrix", c.name);
        // The transposed query is the same matrix row-major.
        zuvedGetFloatv(GL_TRANSPOSE_PROJECTION_MATRIX_ARB, m);
        // Row 0, column 3 is m[3] here and c.projection[12] in the column-major table.
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(m[r * 4 + k], c.projection[k * 4 + r], 1e-6 * std::max(1.0f, std::fabs(m[r * 4 + k])));
    }
}

TEST_F(ZuvedTest, ProjectAndUnProjectMatchTheReferenceTables) {
    for (const GLRefProject& p : kGLRefProjects) {
        GLdouble wx, wy, wz;
        EXPECT_EQ(kiogluProject(p.obj[0], p.obj[1], p.obj[2], p.model, p.proj, p.viewport, &wx, &wy, &wz), GL_TRUE);
        EXPECT_NEAR(wx, p.win[0], 1e-6 * std::max(1.0, std::fabs(p.win[0])));
        EXPECT_NEAR(wy, p.win[1], 1e-6 * std::max(1.0, std::fabs(p.win[1])));
        EXPECT_NEAR(wz, p.win[2], 1e-6);
        GLdouble ox, oy, oz;
        // Starts from the table's window point and not from wx, wy and wz, so that an error in
        // projecting cannot hide one in unprojecting.
        kiogluUnProject(p.win[0], p.win[1], p.win[2], p.model, p.proj, p.viewport, &ox, &oy, &oz);
        EXPECT_NEAR(ox, p.obj[0], 1e-6 * std::max(1.0, std::fabs(p.obj[0])));
        EXPECT_NEAR(oy, p.obj[1], 1e-6 * std::max(1.0, std::fabs(p.obj[1])));
        EXPECT_NEAR(oz, p.obj[2], 1e-6 * std::max(1.0, std::fabs(p.obj[2])));
    }
}

TEST_F(ZuvedTest, LoadedProjectionShowsInQueriesButNotOnScreen) {
    zuvedMatrixMode(GL_PROJECTION);
    zuvedLoadIdentity();
    zuvedOrtho(0, 640, 0, 480, -1, 1);
    Mtx44 before;
    zuvedGetProj(before);
    // zuvedOrtho puts 2 / 640 = 0.003125 into element 0, so the 2 read back can only come from
    // this load. What zuvedGetProj returns stays as zuvedOrtho left it, byte for byte, although
    // the load leaves the projection marked dirty.
    GLfloat loaded[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    zuvedLoadMatrixf(loaded);
    F32 q[16];
    zuvedGetFloatv(GL_PROJECTION_MATRIX, q);
    EXPECT_EQ(q[0], 2.0f);
    Mtx44 after;
    zuvedGetProj(after);
    EXPECT_EQ(0, std::memcmp(before, after, sizeof(before)));
    EXPECT_TRUE(g_dirty.flags & ZUVED_DIRTY_PROJECTION);
}

TEST_F(ZuvedTest, PopInProjectionModeMarksProjectionAndModelview) {
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    // Clears the dirty bits left by the push and the set-up, so that those found after the pop
    // come from the pop.
    zuvedUpdateState(nullptr);
    ASSERT_FALSE(g_dirty.flags & (ZUVED_DIRTY_PROJECTION | ZUVED_DIRTY_MODELVIEW));
    zuvedPopMatrix();
    EXPECT_EQ(g_dirty.flags & (ZUVED_DIRTY_PROJECTION | ZUVED_DIRTY_MODELVIEW),
              U32(ZUVED_DIRTY_PROJECTION | ZUVED_DIRTY_MODELVIEW));
    GLint depth = 0;
    zuvedGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
}

TEST_F(ZuvedTest, DepthRangeOfOnePointIsWidened) {
    // An empty range is spread by 0.001 to each side; the second call shows both ends clamped to 0
    // and 1.
    zuvedDepthRange(0.5, 0.5);
    EXPECT_FLOAT_EQ(g_state.depthRangeNear, 0.499f);
    EXPECT_FLOAT_EQ(g_state.depthRangeFar, 0.501f);
    zuvedDepthRange(-3, 7);
    EXPECT_EQ(g_state.depthRangeNear, 0.0f);
    EXPECT_EQ(g_state.depthRangeFar, 1.0f);
}

TEST_F(ZuvedTest, UnitSharingAnEarlierUnitsCoordinatesTakesNoSlot) {
    // Units 0 and 2 textured, unit 1 takes unit 0's coordinates: unit 2 uses coordinate slot 1.
    for (U32 u : {0u, 1u, 2u}) {
        zuvedActiveTextureARB(GL_TEXTURE0_ARB + u);
        zuvedEnable(GL_TEXTURE_2D);
    }
    zuvedActiveTextureARB(GL_TEXTURE0_ARB + 1);
    zuvedMapTextureCoordZORVIK(GL_TEXTURE0_ARB);
    const std::vector<U8> bytes = flushBytes();
    // Find the texture-coordinate generation commands and the current-matrix selection.
    std::vector<U32> coords;
    U32 slot1 = 0;
    // A state command is a command byte, a register byte, a two-byte payload length and the
    // payload, so the next command is 4 + len further on. Other bytes are stepped over singly.
    for (size_t p = 0; p + 4 <= bytes.size();) {
        if (bytes[p] != GX_CMD_STATE) {
            ++p;
            continue;
        }
        U16 len;
        std::memcpy(&len, &bytes[p + 2], 2);
        if (bytes[p + 1] == GX_REG_TEXGEN)
            coords.push_back(bytes[p + 4]);
        if (bytes[p + 1] == GX_REG_CURRENT_MTX)
            slot1 = bytes[p + 4 + 2];
        p += 4 + len;
    }
    // Three textured units give two generated coordinates, because unit 1 reuses those of unit 0.
    EXPECT_EQ(coords, (std::vector<U32>{0, 1}));
    // Texture matrices take three rows each, so + 6 is the matrix of unit 2.
    EXPECT_EQ(slot1, U32(GX_TEXMTX0 + 6)) << "slot 1 carries unit 2's texture matrix";
}
