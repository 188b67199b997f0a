#include "glTestSupport.h"

#include "ZuvedFixture.h"

namespace {
struct Access : ZuvedTest {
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

void screen2D() {
    zuvedMatrixMode(GL_PROJECTION);
    zuvedLoadIdentity();
    zuvedOrtho(0, 640, 480, 0, -1, 1);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedLoadIdentity();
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
