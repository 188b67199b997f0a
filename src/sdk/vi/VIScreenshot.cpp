/*
 * Writes and reads RGBA images as PNG files through libpng. Both functions report failure by
 * returning false: libpng leaves an error by a long jump back to the setjmp near the top of the
 * function, where its structures are freed.
 */
#include "sdk/vi/VIScreenshot.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f)
            std::fclose(f);
    }
};

// A failed write is the caller's to report, once, in its own words.
void quietError(png_structp png, png_const_charp) {
    // libpng requires that an error handler does not return; the value 1 makes the setjmp in
    // viWritePng take its failure branch.
    png_longjmp(png, 1);
}
void quietWarning(png_structp, png_const_charp) {}

} // namespace

bool viWritePng(const std::string& path, const U8* rgba, U32 width, U32 height) {
    // The holder closes the file on every early return; a failed write can leave a partial file
    // behind.
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // The test of info comes first, so setjmp is reached only with both structures made.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (U32 y = 0; y < height; ++y)
        png_write_row(png, const_cast<U8*>(rgba + static_cast<size_t>(y) * width * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The last bytes reach the file only here: a full disk shows at the close.
    return std::fclose(file.release()) == 0;
}

bool viReadPng(const std::string& path, std::vector<U8>& rgba, U32& width, U32& height) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    // Null handlers select libpng's own, so a damaged file also prints a message here, unlike in
    // viWritePng.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    const U32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // Checked before the pixels are allocated: at the limit, 8192 x 8192 x 4 bytes is already 256
    // MiB.
    if (w == 0 || h == 0 || w > 8192 || h > 8192) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // These conversions bring each PNG kind to four bytes a pixel: palettes and low depths are
    // expanded, 16-bit samples cut to 8, grey spread to RGB, and opaque alpha added where there is
    // none. The row size of w * 4 below depends on them.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    std::vector<U8> pixels(static_cast<size_t>(w) * h * 4);
    std::vector<png_bytep> rows(h);
    for (U32 y = 0; y < h; ++y)
        rows[y] = pixels.data() + static_cast<size_t>(y) * w * 4;
    // Takes all rows at once because an interlaced image is filled in over several passes.
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    // The caller's values change only here, so a failed read leaves them untouched.
    rgba.swap(pixels);
    width = w;
    height = h;
    return true;
}
