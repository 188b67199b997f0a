// Draws a fixed number of frames of one benchmark scene, for profilers that count instructions
// (valgrind --tool=callgrind), where a fixed amount of work matters more than a time. Prints a hash
// of the last frame (embedded and external frame buffers) so that two builds can be compared:
//   gx_frames SCENE FRAMES [THREADS]   SCENE: fill0..fill3, triangles, menu, scene
#include "GXBenchScenes.h"

#include "sdk/os/hostConfig.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

U64 fnv1a(const std::vector<U8>& bytes, U64 h = 1469598103934665603ull) {
    for (U8 b : bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

} // namespace

int main(int argc, char** argv) {
    using namespace gxbench;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s fill0|fill1|fill2|fill3|triangles|menu|scene FRAMES [THREADS]\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    const int frames = std::atoi(argv[2]);
    hostConfig().gxThreads = argc > 3 ? std::atoi(argv[3]) : 1;
    void (*frame)() = nullptr;
    if (name.size() == 5 && name.starts_with("fill") && name[4] >= '0' && name[4] <= '3') {
        fillSetup(name[4] - '0');
        frame = fillFrame;
    } else if (name == "triangles") {
        trianglesSetup();
        frame = trianglesFrame;
    } else if (name == "menu") {
        menuSetup();
        frame = menuFrame;
    } else if (name == "scene") {
        sceneSetup();
        frame = sceneFrame;
    } else {
        std::fprintf(stderr, "unknown scene %s\n", name.c_str());
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        frame();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::vector<U8> efb;
    U32 w = 0, h = 0;
    gxHostReadEfb(efb, w, h);
    std::printf("%s: %d frames on %u threads, %.3f ms a frame, %llu pixels, frame hash %016llx\n", name.c_str(),
                frames, gxThreadCount(), frames > 0 ? ms / frames : 0.0,
                static_cast<unsigned long long>(gxHostStats().pixels),
                static_cast<unsigned long long>(fnv1a(g_xfb, fnv1a(efb))));
    return 0;
}
