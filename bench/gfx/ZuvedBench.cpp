// Speed of the GL emulation: immediate-mode vertices and indexed array draws per second, and the
// frame time of a 20,000-triangle textured, lit scene at 640 x 480 through the whole path, beside the
// same frame recorded once into a display list (the processor's share alone, plus one call).
#include <benchmark/benchmark.h>

#include "gfx/zuvEdInternal.h"
#include "sdk/os/os.h"
#include "sdk/vi/VI.h"

#include <cmath>
#include <vector>

namespace {

// Times the GL emulation in four benchmarks, each of which begins with start(), so that none
// inherits GL state from the one before. The first two send cheap geometry and end an iteration
// with GXFlush, which does not wait for the drawing; the other two share Scene and end with a
// buffer swap. Scene::build() leaves the GL state and array pointers set, so that draw() is
// nothing but indexed draws.
void start() {
    zuvedHostShutdown();
    VIHostConfig config;
    viHostConfigure(config);
    zuvedInit();
}

// Vertices of zero-area triangles: the emulation's work with next to no rasterising.
void BM_GLImmediateVertices(benchmark::State& state) {
    start();
    zuvedMatrixMode(GL_PROJECTION);
    zuvedOrtho(0, 640, 0, 480, -1, 1);
    const int n = 3000;
    for (auto _ : state) {
        zuvedBegin(GL_TRIANGLES);
        for (int i = 0; i < n; ++i) {
            // U8(i) wraps at 256, so the colour changes at every vertex.
            zuvedColor4ub(U8(i), 128, 255, 255);
            zuvedTexCoord2f(0.5f, 0.5f);
            zuvedVertex2f(10, 10);
        }
        zuvedEnd();
        GXFlush();
    }
    state.counters["vertices/s"] = benchmark::Counter(double(n) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GLImmediateVertices)->Unit(benchmark::kMicrosecond);

// Small indexed meshes (36 vertices, 50 triangles, a few pixels each) with the state repeated.
void BM_GLIndexedDraws(benchmark::State& state) {
    start();
    zuvedMatrixMode(GL_PROJECTION);
    zuvedOrtho(0, 640, 0, 480, -1, 1);
    zuvedMatrixMode(GL_MODELVIEW);
    std::vector<F32> pos;
    std::vector<U8> col;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            pos.insert(pos.end(), {100.0f + x, 100.0f + y, 0.0f});
            col.insert(col.end(), {U8(x * 40), U8(y * 40), 200, 255});
        }
    std::vector<U16> idx;
    // Cell 0 gives triangles 0, 1, 6 and 1, 7, 6; the 25 cells make the 50 triangles.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            idx.insert(idx.end(), {U16(y * 6 + x), U16(y * 6 + x + 1), U16(y * 6 + x + 6), U16(y * 6 + x + 1),
                                   U16(y * 6 + x + 7), U16(y * 6 + x + 6)});
    // GL keeps only the address and reads the arrays at each draw, so pos and col must not grow
    // from here on.
    zuvedVertexPointer(3, GL_FLOAT, 0, pos.data());
    zuvedColorPointer(4, GL_UNSIGNED_BYTE, 0, col.data());
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    zuvedEnableClientState(GL_COLOR_ARRAY);
    const int draws = 200;
    for (auto _ : state) {
        for (int i = 0; i < draws; ++i) {
            // The same values every time: the cost of repeated state calls is part of the
            // measurement.
            zuvedEnable(GL_BLEND);
            zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            zuvedDrawElements(GL_TRIANGLES, GLsizei(idx.size()), GL_UNSIGNED_SHORT, idx.data());
        }
        GXFlush();
    }
    state.counters["draws/s"] = benchmark::Counter(double(draws) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GLIndexedDraws)->Unit(benchmark::kMicrosecond);

// A board of 100 x 100 cells (20,000 triangles) in perspective, textured and lit by one light.
struct Scene {
    // GL holds pointers to these after build(), so they must neither grow nor be destroyed while
    // the scene is drawn.
    std::vector<F32> pos, nrm, tex;
    std::vector<std::vector<U16>> rows;
    GLuint texture = 0;

    void build() {
        const int cells = 100;
        // 101 x 101 = 10,201 vertices, within the range of the 16-bit indices.
        for (int r = 0; r <= cells; ++r)
            for (int c = 0; c <= cells; ++c) {
                const F32 u = F32(c) / cells, v = F32(r) / cells;
                pos.insert(pos.end(), {-4.0f + 8.0f * u, -1.2f + 0.15f * std::sin(u * 25) * std::cos(v * 25),
                                       -2.5f - 8.0f * v});
                // Straight up everywhere; the waves in the height do not tilt it.
                nrm.insert(nrm.end(), {0.0f, 1.0f, 0.0f});
                tex.insert(tex.end(), {u * 8, v * 8});
            }
        for (int r = 0; r < cells; ++r) {
            std::vector<U16> strip;
            // Zigzags between two vertex rows: row 0 gives 0, 101, 1, 102 and so on, 202 indices
            // for 200 triangles.
            for (int c = 0; c <= cells; ++c)
                strip.insert(strip.end(), {U16(r * (cells + 1) + c), U16((r + 1) * (cells + 1) + c)});
            rows.push_back(strip);
        }
        std::vector<U8> rgba(64 * 64 * 4);
        for (U32 i = 0; i < 64 * 64; ++i) {
            const bool on = ((i % 64) / 8 + (i / 512)) & 1;
            rgba[i * 4] = on ? 230 : 40, rgba[i * 4 + 1] = 180, rgba[i * 4 + 2] = on ? 90 : 200, rgba[i * 4 + 3] = 255;
        }
        zuvedGenTextures(1, &texture);
        zuvedBindTexture(GL_TEXTURE_2D, texture);
        zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        // Only level 0 is supplied, and GL's default minifying filter wants mipmaps, without which
        // the texture would not be complete.
        zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        zuvedEnable(GL_TEXTURE_2D);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        zuvedMatrixMode(GL_PROJECTION);
        zuvedLoadIdentity();
        zuvedFrustum(-0.75, 0.75, -0.58, 0.58, 1, 100);
        zuvedMatrixMode(GL_MODELVIEW);
        zuvedLoadIdentity();
        const F32 light[4] = {0.3f, 1.0f, 0.5f, 0.0f};
        // GL transforms a light's position by the modelview matrix of the moment, hence the
        // identity loaded before this. A w of 0 makes it a direction.
        zuvedLightfv(GL_LIGHT0, GL_POSITION, light);
        zuvedEnable(GL_LIGHTING);
        zuvedEnable(GL_LIGHT0);
        zuvedEnable(GL_DEPTH_TEST);
        zuvedVertexPointer(3, GL_FLOAT, 0, pos.data());
        zuvedNormalPointer(GL_FLOAT, 0, nrm.data());
        zuvedTexCoordPointer(2, GL_FLOAT, 0, tex.data());
        zuvedEnableClientState(GL_VERTEX_ARRAY);
        zuvedEnableClientState(GL_NORMAL_ARRAY);
        zuvedEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    void draw() const {
        for (const std::vector<U16>& strip : rows)
            zuvedDrawElements(GL_TRIANGLE_STRIP, GLsizei(strip.size()), GL_UNSIGNED_SHORT, strip.data());
    }
};

void BM_GLScene20kLitTextured(benchmark::State& state) {
    start();
    Scene scene;
    scene.build();
    for (auto _ : state) {
        scene.draw();
        zuvedSwapBuffers();
    }
}
BENCHMARK(BM_GLScene20kLitTextured)->Unit(benchmark::kMillisecond);

void BM_GLScene20kLitTexturedFromList(benchmark::State& state) {
    start();
    Scene scene;
    scene.build();
    const GLuint list = zuvedGenLists(1);
    // GL_COMPILE records without drawing. Array elements are read while recording, so the list
    // holds its own vertices and the loop pays for one call, the replay and the swap.
    zuvedNewList(list, GL_COMPILE);
    scene.draw();
    zuvedEndList();
    for (auto _ : state) {
        zuvedCallList(list);
        zuvedSwapBuffers();
    }
}
BENCHMARK(BM_GLScene20kLitTexturedFromList)->Unit(benchmark::kMillisecond);

} // namespace
