// Feeds arbitrary bytes to one file reader of the graphics layer, chosen at build time by
// FUZZ_READER: the image readers, the font cache reader and the material list reader. A
// successful read is written back out where the format has a writer.
#include <cstddef>
#include <cstdint>

#include "core/memStream.h"
#include "core/stringTable.h"
#include "gfx/gBitmap.h"
#include "gfx/gFont.h"
#include "gfx/materialList.h"

#include <vector>

namespace {

struct Tables {
    Tables() {
        _StringTable::create();
        TextureManager::create();
    }
};

enum Reader { Bmp, Png, Jpeg, Dbm, Bm8, Tex, Font, Materials };

void writeBack(const GBitmap& bitmap) {
    static std::vector<U8> out(8u << 20);
    MemStream sink(U32(out.size()), out.data(), false, true);
    if (bitmap.format == GBitmap::Palettized && bitmap.palette)
        bitmap.writeBmp8(sink);
    else if (bitmap.format != GBitmap::KioTexture)
        bitmap.write(sink);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Tables tables;
    MemStream stream(U32(size), const_cast<uint8_t*>(data), true, false);
    switch (Reader(FUZZ_READER)) {
    case Font: {
        GFont font;
        if (font.read(stream)) {
            static std::vector<U8> out(8u << 20);
            MemStream sink(U32(out.size()), out.data(), false, true);
            font.write(sink);
        }
        return 0;
    }
    case Materials: {
        MaterialList list;
        list.read(stream);
        MemStream again(U32(size), const_cast<uint8_t*>(data), true, false);
        list.readText(again);
        return 0;
    }
    default:
        break;
    }
    GBitmap bitmap;
    bool ok = false;
    switch (Reader(FUZZ_READER)) {
    case Bmp:
        ok = bitmap.readMSBmp(stream);
        break;
    case Png:
        ok = bitmap.readPNG(stream);
        break;
    case Jpeg:
        ok = bitmap.readJPEG(stream);
        break;
    case Dbm:
        ok = bitmap.read(stream);
        break;
    case Bm8:
        ok = bitmap.readBmp8(stream);
        break;
    case Tex:
        ok = bitmap.readTEX(stream);
        break;
    default:
        break;
    }
    if (ok) {
        ColorI c;
        bitmap.getColor(bitmap.width - 1, bitmap.height - 1, c);
        writeBack(bitmap);
    }
    return 0;
}
