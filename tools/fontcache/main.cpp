// brask-fontcache FONT.ttf FACE SIZE OUTDIR [FIRST-LAST ...]
// Renders a font cache file "OUTDIR/FACE SIZE (ansi).uft" from a TrueType font: every code of
// the ranges (default 32-126, 160-255 and the euro sign, every character a player's name may
// hold) that the font has, packed into alpha sheets.
#include "freeTypeFont.h"

#include "core/res/writeFileStream.h"
#include "core/stringTable.h"
#include "gfx/gFont.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: brask-fontcache FONT.ttf FACE SIZE OUTDIR [FIRST-LAST ...]\n");
        return 2;
    }
    _StringTable::create();
    TextureManager::create();
    FreeTypeFont::setFontFile(argv[1]);
    PlatformFont::setFactory(FreeTypeFont::make);
    const char* face = argv[2];
    U32 size = U32(std::atoi(argv[3]));
    PlatformFont* platform = PlatformFont::createPlatformFont(face, size, 0);
    if (!platform) {
        std::fprintf(stderr, "brask-fontcache: cannot open %s at %u pixels\n", argv[1], size);
        return 1;
    }
    std::unique_ptr<GFont> font(GFont::createEmpty(platform, face, size, 0));
    std::vector<std::pair<U32, U32>> ranges;
    for (int i = 5; i < argc; i++) {
        unsigned first = 0, last = 0;
        if (std::sscanf(argv[i], "%u-%u", &first, &last) != 2 || first > last || last > 0xFFFF) {
            std::fprintf(stderr, "brask-fontcache: bad range '%s'\n", argv[i]);
            return 2;
        }
        ranges.push_back({first, last});
    }
    if (ranges.empty())
        ranges = {{32, 126}, {160, 255}, {0x20AC, 0x20AC}};
    for (auto [first, last] : ranges)
        for (U32 c = first; c <= last; c++)
            if (font->isValidChar(U16(c)))
                font->getCharInfo(U16(c));

    char name[1024];
    if (!GFont::getCacheFileName(name, sizeof(name), argv[4], face, size, 0))
        return 1;
    WriteFileStream out;
    if (!out.open(name) || !font->write(out) || !out.close()) {
        std::fprintf(stderr, "brask-fontcache: cannot write %s\n", name);
        return 1;
    }
    std::printf("%s: %u glyphs, %u sheets\n", name, font->getGlyphCount(), font->getSheetCount());
    return 0;
}
