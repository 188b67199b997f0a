// brask-guiart OUTDIR: writes the GUI's bitmap arrays and state images as PNGs into OUTDIR with
// manifest.txt, the rectangles each array is meant to be cut into.
#include "guiArt.h"

#include <png.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

bool writePng(const std::string& path, const guiart::Image& img) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, png_uint_32(img.w), png_uint_32(img.h), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < img.h; y++)
        png_write_row(png, reinterpret_cast<png_const_bytep>(&img.px[std::size_t(y * img.w)]));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: brask-guiart OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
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
        for (std::size_t i = 0; i < sheet.rects.size(); i++) {
            const guiart::Rect& r = sheet.rects[i];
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
