/*
 * Puts a test fixture's static helpers and the GL emulation's calls behind plain functions. The
 * derived struct re-exports the fixture's members, so they can be called without an instance.
 * Drawing and reading belong between start() and stop(), which begin and end the emulation they
 * work on.
 */
#include "glTestSupport.h"

#include "ZuvedFixture.h"

#include "sdk/gx/GXHost.h"

namespace {
struct Access : ZuvedTest {
    using ZuvedTest::efb;
    using ZuvedTest::shown;
    using ZuvedTest::start;
    void TestBody() override {}
};
} // namespace

namespace gltest {

void start() {
    Access::start(VI_NTSC);
}

void stop() {
    zuvedHostShutdown();
}

std::vector<U8> shown(U32 w, U32 h) {
    return Access::shown(w, h);
}

std::vector<U8> efb(U32 w, U32 h) {
    return Access::efb(w, h);
}

U64 drawsExecuted() {
    // The pixel itself is thrown away; the read is there so that queued draws are counted too.
    Access::efb(1, 1);
    return gxHostStats().draws;
}

void screen2D() {
    zuvedMatrixMode(GL_PROJECTION);
    zuvedLoadIdentity();
    zuvedOrtho(0, 640, 480, 0, -1, 1);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedLoadIdentity();
}

void texturedQuad(F32 x, F32 y, F32 size) {
    zuvedBegin(GL_QUADS);
    zuvedTexCoord2f(0, 0);
    zuvedVertex2f(x, y);
    zuvedTexCoord2f(1, 0);
    zuvedVertex2f(x + size, y);
    zuvedTexCoord2f(1, 1);
    zuvedVertex2f(x + size, y + size);
    zuvedTexCoord2f(0, 1);
    zuvedVertex2f(x, y + size);
    zuvedEnd();
}

TextureInfo texture(U32 name) {
    const TZuvedTexture* t = zuvedLookupTexture(name);
    if (!t)
        return {false, 0, 0, 0};
    return {true, t->format, t->maxLevel, t->minFilter};
}

U32 textureMemory() {
    return zuvedTextureMemoryUsage();
}

} // namespace gltest
