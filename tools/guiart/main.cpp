// brask-guiart OUTDIR: writes the GUI's bitmap arrays and state images as PNGs into OUTDIR with
// manifest.txt, the rectangles each array is meant to be cut into.
#include "guiArt.h"

#include "sdk/vi/VIScreenshot.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The cast works because px is contiguous and Rgba holds four one-byte fields in the order r, g,
// b, a, so the rows follow each other without padding.
bool writePng(const std::string& path, const guiart::Image& img) {
    static_assert(sizeof(guiart::Rgba) == 4, "pixels are packed RGBA bytes");
    return viWritePng(path, reinterpret_cast<const U8*>(img.px.data()), U32(img.w), U32(img.h));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: brask-guiart OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    // Opening the manifest does not create the directory, so OUTDIR must already exist. Doing it
    // before any drawing reports a bad path early. Binary mode keeps line ends as a single newline
    // on every platform.
    std::ofstream manifest(dir + "/manifest.txt", std::ios::binary);
    if (!manifest) {
        std::fprintf(stderr, "brask-guiart: cannot write %s/manifest.txt\n", dir.c_str());
        return 1;
    }
    manifest << "# GUI art drawn by brask-guiart (tools/guiart/make-art.sh).\n"
                "# array FILE INDEX X Y WIDTH HEIGHT MEANING: a sub-image the bitmap-array cut must find\n"
                "# image FILE WIDTH HEIGHT MEANING: a single image\n";
    for (const guiart::Sheet& sheet : guiart::drawArrays()) {
        if (!writePng(dir + "/" + sheet.file, sheet.image)) {
            std::fprintf(stderr, "brask-guiart: cannot write %s\n", sheet.file.c_str());
            return 1;
        }
        // The index restarts at 0 for each sheet and picks from rects and meanings alike, which
        // layOut fills in step.
        for (std::size_t i = 0; i < sheet.rects.size(); i++) {
            const guiart::Rect& r = sheet.rects[i];
            // The meaning goes last because it contains spaces; the fields before it can be split
            // on blanks.
            manifest << "array " << sheet.file << ' ' << i << ' ' << r.x << ' ' << r.y << ' ' << r.w << ' ' << r.h
                     << ' ' << sheet.meanings[i] << '\n';
        }
    }
    for (const auto& [file, img] : guiart::drawImages()) {
        if (!writePng(dir + "/" + file, img)) {
            std::fprintf(stderr, "brask-guiart: cannot write %s\n", file.c_str());
            return 1;
        }
        manifest << "image " << file << ' ' << img.w << ' ' << img.h << ' ' << img.meaning << '\n';
    }
    return manifest.good() ? 0 : 1;
}
