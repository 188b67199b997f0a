// Bad use never crashes: out-of-range units, names, sizes and enumerants leave the state as it was,
// and every refused call is counted.
#include "ZuvedFixture.h"

#include <cstring>
#include <functional>

namespace {

// A copy of the emulation's global state, taken on construction. memcpy brings the padding bytes
// over as well, which the memcmp in operator== needs in order to see two unchanged states as
// equal. Bound textures are compared by address, so a change inside a texture object goes
// unnoticed.
struct Snapshot {
    TZuvedState state;
    U32 activeTexture, clientTexture, activeColor;
    TZuvedTexture* bound[8];
    explicit Snapshot() {
        std::memcpy(&state, &g_state, sizeof(state));
        activeTexture = g_activeTextureARB;
        clientTexture = g_clientTextureARB;
        activeColor = g_activeColor;
        std::memcpy(bound, g_pActiveTexture, sizeof(bound));
    }
    bool operator==(const Snapshot& o) const {
        return std::memcmp(&state, &o.state, sizeof(state)) == 0 && activeTexture == o.activeTexture &&
               clientTexture == o.clientTexture && activeColor == o.activeColor &&
               std::memcmp(bound, o.bound, sizeof(bound)) == 0;
    }
};

// One table row: name is printed when a check fails, and std::function lets rows with and without
// captures share one array.
struct BadCall {
    const char* name;
    std::function<void()> call;
    bool counted; // refused with a console error (else ignored silently, as GL does)
};

} // namespace

// A live 16 x 16 texture and an enabled vertex array are set up first, so that a row tests its bad
// argument and not a missing object. The rows run in order on the same state.
TEST_F(ZuvedTest, OutOfRangeArgumentsLeaveTheStateUnchanged) {
    GLuint deleted;
    // Handed out and freed at once for the deleted-name row, which relies on the next
    // zuvedGenTextures not returning the same name.
    zuvedGenTextures(1, &deleted);
    zuvedDeleteTextures(1, &deleted);
    GLuint live;
    zuvedGenTextures(1, &live);
    zuvedBindTexture(GL_TEXTURE_2D, live);
    std::vector<U8> rgba(16 * 16 * 4, 128);
    zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    static const F32 verts[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    zuvedVertexPointer(3, GL_FLOAT, 0, verts);
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    // Static, so that lambdas with an empty capture list can use it; deleted is an ordinary local,
    // so its row captures by reference. 70000 is above 65535, the largest 16-bit index.
    static const U32 bigIndex[] = {0, 1, 70000};
    // The indices are all 0 and so in range; it is the count of 70,000 that is wrong.
    static std::vector<U8> manyIndices(70000, 0);
    static const F32 lightValue[4] = {1, 1, 1, 1};
    // Just 16 bytes, so the image rows rely on refusal before pixels are read: 2048 x 16 RGB would
    // take 98,304 bytes.
    static const U8 table[16] = {};

    const BadCall calls[] = {
        {"active texture 8", [] { zuvedActiveTextureARB(GL_TEXTURE0_ARB + 8); }, true},
        {"active texture 0", [] { zuvedActiveTextureARB(0); }, true},
        {"client texture 99", [] { zuvedClientActiveTextureARB(GL_TEXTURE0_ARB + 99); }, true},
        {"texcoord of unit 8", [] { zuvedMultiTexCoord2fARB(GL_TEXTURE0_ARB + 8, 1, 2); }, true},
        {"colour channel 2", [] { zuvedActiveColorZORVIK(ZUVED_COLOR0 + 2); }, true},
        {"map coordinates of unit 9", [] { zuvedMapTextureCoordZORVIK(GL_TEXTURE0_ARB + 9); }, true},
        {"bind an unknown name", [] { zuvedBindTexture(GL_TEXTURE_2D, 0xDEAD0001); }, true},
        {"bind a deleted name", [&] { zuvedBindTexture(GL_TEXTURE_2D, deleted); }, true},
        {"new list 0", [] { zuvedNewList(0, GL_COMPILE); }, true},
        {"new list 16385", [] { zuvedNewList(16385, GL_COMPILE); }, true},
        {"call list 0", [] { zuvedCallList(0); }, true},
        {"call list 99999", [] { zuvedCallList(99999); }, true},
        {"delete list 0", [] { zuvedDeleteLists(0, 1); }, true},
        {"gen 0 lists", [] { zuvedGenLists(0); }, true},
        {"end a list not begun", [] { zuvedEndList(); }, true},
        {"pop an empty matrix stack", [] { zuvedPopMatrix(); }, true},
        {"pop an empty attribute stack", [] { zuvedPopAttrib(); }, true},
        {"32-bit index beyond 16 bits", [] { zuvedDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, bigIndex); }, true},
        {"more indices than the index buffer",
         [] { zuvedDrawElements(GL_TRIANGLES, 70000, GL_UNSIGNED_BYTE, manyIndices.data()); }, true},
        {"negative first vertex", [] { zuvedDrawArrays(GL_TRIANGLES, -1, 3); }, true},
        {"light 8", [] { zuvedLightfv(GL_LIGHT0 + 8, GL_DIFFUSE, lightValue); }, true},
        {"lock a negative range", [] { zuvedLockArraysEXT(-1, 5); }, true},
        {"end without begin", [] { zuvedEnd(); }, true},
        {"direct upload over storage",
         [] { zuvedGXTexImageZORVIK(ZUVED_TEX_I8, 0, 0, 16, 16, 0, 0, table, nullptr, nullptr); }, true},
        {"frame copy larger than the level", [] { zuvedCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 64, 64); },
         true},
        {"colour table of 0 entries", [] { zuvedColorTableEXT(GL_TEXTURE_2D, GL_RGB, 0, GL_RGB, 0, table); }, true},
        {"texture too large",
         [] { zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2048, 16, 0, GL_RGB, GL_UNSIGNED_BYTE, table); }, false},
        {"texture too small",
         [] { zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, table); }, false},
        {"unknown capability", [] { zuvedEnable(0x9999); }, false},
        {"unknown blend factor", [] { zuvedBlendFunc(0x999, GL_ONE); }, false},
        {"unknown depth function", [] { zuvedDepthFunc(7); }, false},
        {"blend environment", [] { zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND); }, false},
        {"unknown fog mode", [] { zuvedFogi(GL_FOG_MODE, 0x1234); }, false},
        {"back material", [] { zuvedMaterialfv(GL_BACK, GL_DIFFUSE, lightValue); }, false},
        {"unknown index type", [] { zuvedDrawElements(GL_TRIANGLES, 3, GL_FLOAT, bigIndex); }, false},
        {"call lists of floats", [] { zuvedCallLists(1, GL_FLOAT, bigIndex); }, false},
    };
    for (const BadCall& c : calls) {
        // Pending state is flushed into the fixture's scratch buffer before each snapshot, so both
        // are taken in the same flushed condition and a difference comes from the call itself.
        flushBytes();
        const Snapshot before;
        const U32 refused = zuvedHostRefusedCalls();
        c.call();
        flushBytes();
        const Snapshot after;
        EXPECT_TRUE(before == after) << c.name;
        // The counter runs on across rows, so its growth is compared: exactly 1 for a counted row,
        // 0 for one ignored silently.
        EXPECT_EQ(zuvedHostRefusedCalls() - refused, c.counted ? 1u : 0u) << c.name;
    }
}

TEST_F(ZuvedTest, FullStacksRefuseAPush) {
    // The depth starts at 1, so 31 pushes fill the stack at 32.
    for (int i = 0; i < 31; ++i)
        zuvedPushMatrix();
    GLint depth = 0;
    zuvedGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 32);
    const U32 refused = zuvedHostRefusedCalls();
    zuvedPushMatrix();
    zuvedGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 32);
    // Sixteen pushes fill the attribute stack and the seventeenth is refused. With the matrix push
    // above that makes 2 refusals.
    for (int i = 0; i < 16; ++i)
        zuvedPushAttrib(GL_COLOR_BUFFER_BIT);
    zuvedPushAttrib(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(zuvedHostRefusedCalls() - refused, 2u);
    // The fixture's start makes OS panics throw, so the stop can be caught here.
    EXPECT_THROW(zuvedMatrixMode(0x1234), OSPanicError) << "an unsupported matrix mode stops the program";
}

TEST_F(ZuvedTest, ADrawLargerThanTheVertexRingIsRefused) {
    // 400,000 vertices of 12 + 8 bytes each do not fit the 4 MiB ring.
    std::vector<F32> pos(400000 * 3, 0.0f);
    zuvedVertexPointer(3, GL_FLOAT, 0, pos.data());
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    const U32 refused = zuvedHostRefusedCalls();
    std::vector<U16> idx = {0, 1, 2};
    // Indices 0..2 and a far one make the draw read the whole range.
    zuvedLockArraysEXT(0, 400000);
    // The three indices alone would need 3 x 20 = 60 bytes; it is the locked range, 400,000 x 20 =
    // 8,000,000 bytes, that overfills the ring.
    zuvedDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, idx.data());
    EXPECT_EQ(zuvedHostRefusedCalls() - refused, 1u);
    zuvedUnlockArraysEXT();
    // Immediate mode: a primitive that outgrows the ring is refused at its end.
    zuvedBegin(GL_POINTS);
    // 65,545 vertices, ten more than a 16-bit count can hold. The whole primitive adds one
    // refusal, not one per vertex.
    for (int i = 0; i < 65535 + 10; ++i)
        zuvedVertex2f(1, 1);
    zuvedEnd();
    EXPECT_EQ(zuvedHostRefusedCalls() - refused, 2u);
    // The emulation goes on drawing.
    zuvedMatrixMode(GL_PROJECTION);
    zuvedOrtho(0, 640, 0, 480, -1, 1);
    zuvedColor3ub(255, 0, 0);
    // The square covers pixels 0 to 9 from the bottom left, the corner pixel() counts from as
    // well, so (5, 5) must be red.
    zuvedRecti(0, 0, 10, 10);
    EXPECT_EQ(pixel(5, 5)[0], 255);
}

TEST_F(ZuvedTest, AListRecordingNearItsLimitNeverWritesPastIt) {
    static const F32 verts[] = {0, 0, 0, 50, 0, 0, 0, 50, 0};
    zuvedVertexPointer(3, GL_FLOAT, 0, verts);
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    const GLuint inner = zuvedGenLists(2), outer = inner + 1;
    zuvedNewList(inner, GL_COMPILE);
    zuvedDrawArrays(GL_TRIANGLES, 0, 3);
    zuvedEndList();
    ASSERT_TRUE(zuvedIsList(inner));
    // The cursor is put where a long recording leaves it: just short of, or on, the end of the room
    // the recorder allows. Nested calls then add small writes of their own; none may pass the end.
    for (const long offset : {-20L, -1L, 0L}) {
        zuvedNewList(outer, GL_COMPILE);
        ASSERT_NE(g_gdRecordEnd, nullptr);
        gxPipe.cur = g_gdRecordEnd + offset;
        const U32 refused = zuvedHostRefusedCalls();
        // Even at one byte per call, 21 calls would pass the end from an offset of -20, so 600 are
        // enough for all three starting points. Checking after each call makes a failure name the
        // first one that overran.
        for (int i = 0; i < 600; ++i) {
            zuvedCallList(inner);
            ASSERT_LE(gxPipe.cur, g_gdRecordEnd) << "offset " << offset << ", call " << i;
        }
        zuvedEndList();
        // One refusal covers the whole list, however many calls did not fit, and no draws are left
        // in it.
        EXPECT_EQ(zuvedHostRefusedCalls() - refused, 1u) << "the list is refused as too large";
        EXPECT_EQ(zuvedHostList(outer)->drawCount, 0);
    }
}

// A shape records its lists while it loads; a refusal there unwinds through the recording. Without
// the guard the pipe stayed redirected into the dead list: every later frame's copy landed there,
// no retrace came, and the next swap waited for ever.
TEST_F(ZuvedTest, ARefusalUnwindingThroughAListRecordingGivesThePipeBack) {
    static const F32 verts[] = {0, 0, 0, 50, 0, 0, 0, 50, 0};
    zuvedVertexPointer(3, GL_FLOAT, 0, verts);
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    U32 lists0 = 0;
    zuvedListMemoryUsage(&lists0, nullptr);
    // lists0 is read before this name is made, so an equal count after the purge means the name
    // was released.
    const GLuint name = zuvedGenLists(1);
    struct Refused {};
    try {
        // The guard must exist before recording begins: the throw skips zuvedEndList, and it is
        // the guard's destructor that cleans up during unwinding.
        ZuvedListGuard guard(name);
        zuvedNewList(name, GL_COMPILE);
        zuvedDrawArrays(GL_TRIANGLES, 0, 3);
        throw Refused{};
    } catch (const Refused&) {
    }
    EXPECT_EQ(g_pCurrentList, nullptr);
    EXPECT_FALSE(zuvedIsList(name));
    zuvedPurgeLists();
    U32 lists = 0;
    zuvedListMemoryUsage(&lists, nullptr);
    EXPECT_EQ(lists, lists0) << "the abandoned list's name is given back";
    const U32 retraces0 = VIGetRetraceCount();
    for (int i = 0; i < 4; ++i) {
        zuvedSwapBuffers();
        // ASSERT ends the test at the first frame where the queue grows, before another swap could
        // wait for ever.
        ASSERT_LE(zuvedHostQueuedFrames(), 1u) << "frame " << i;
    }
    EXPECT_EQ(VIGetRetraceCount() - retraces0, 4u);
    // A list kept by its guard is recorded as usual.
    const GLuint kept = zuvedGenLists(1);
    {
        ZuvedListGuard guard(kept);
        zuvedNewList(kept, GL_COMPILE);
        zuvedDrawArrays(GL_TRIANGLES, 0, 3);
        zuvedEndList();
        // keep() has to come before the scope ends, since the guard acts in its destructor.
        guard.keep();
    }
    EXPECT_TRUE(zuvedIsList(kept));
}
