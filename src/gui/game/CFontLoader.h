// Bitmap-font descriptors (the text form of the BMFont layout) and the program-wide cache that
// loads each font once.
//
// What the reader takes from a descriptor (lines end at a line feed; a line is cut into tokens at
// blanks; the first token is the line's kind, each later token a key=value pair):
//   info    outline=
//   common  lineHeight= base= scaleW= scaleH= pages= packed=
//   page    id= file="name"        the page image, in the descriptor's folder
//   char    id= x= y= width= height= xoffset= yoffset= xadvance= page= chnl=
//   kerning first= second= amount=
// Every other line, key and value is ignored.
#pragma once

#include "console/stringTableEntry.h"
#include "gui/game/glyphIndex.h"
#include "platform/types.h"

#include <string>
#include <utility>
#include <vector>

struct SCharDescr {
    S32 id = 0;
    S16 x = 0, y = 0;
    S16 width = 0, height = 0;
    S16 xoffset = 0, yoffset = 0;
    S16 xadvance = 0;
    S16 page = 0;
    U32 chnl = 0;
    // Up to 15 pairs (second character, amount); the last two entries stay unused.
    S16 kerning[32] = {};
    U8 kerningCount = 0;
};

struct TFontData {
    enum { MaxKerningEntries = 30 };

    StringTableEntry name = "";     // the descriptor path the font was asked for
    StringTableEntry pageFile = ""; // the page image; empty until a page line names one
    S16 lineHeight = 0;
    S16 base = 0;
    S16 scaleW = 1;
    S16 scaleH = 1;
    SCharDescr defaultChar;
    bool hasOutline = false;
    // Filled through addChar, which keeps the index of first records in step.
    std::vector<SCharDescr> chars;

    // The first record of the character, or null.
    const SCharDescr* findChar(S32 id) const;
    SCharDescr* findChar(S32 id) { return const_cast<SCharDescr*>(std::as_const(*this).findChar(id)); }
    // The first record of the character, else the default glyph.
    const SCharDescr& getChar(S32 id) const;
    // Appends a record for the character (no check for one already there) and returns it.
    SCharDescr& addChar(S32 id);
    void clearChars();

private:
    GlyphIndex mFirstChar;
};

// Reads one descriptor into a font record.
class CFontLoaderTextFormat {
public:
    enum { MaxLineLength = 256, MaxPageNameLength = 63, MaxPagePathLength = 127 };
    // Character records a descriptor may hold: one for each code of a 16-bit character set. A
    // record costs some 90 bytes against a 10-byte line, so the count is checked before reading.
    enum { MaxCharRecords = 65536 };
    // Descriptors are small text files; anything bigger is not one.
    static constexpr U32 MaxFileSize = 4 * 1024 * 1024;

    // Fills font from the descriptor at path; a missing or unreadable file leaves it as it was.
    void Load(TFontData* font, const char* path);
    // The same from text already in memory (at most size bytes; a zero byte ends it). A descriptor
    // with more character records than a font holds, or that the heaps cannot hold, is refused
    // by name and leaves the font without characters.
    void Parse(TFontData* font, const char* text, U32 size, const char* path);

    void InterpretInfo(char* line);
    void InterpretCommon(char* line);
    void InterpretChar(char* line);
    void InterpretKerning(char* line);
    void InterpretPage(char* line, const char* descriptorPath);

    void SetFontInfo(int outline);
    void SetCommonInfo(int lineHeight, int base, int scaleW, int scaleH, int pages, bool packed);
    void LoadPage(int id, const char* fileName, const char* descriptorPath);
    void AddChar(int id, int x, int y, int width, int height, int xoffset, int yoffset, int xadvance, int page,
                 int chnl);
    void AddKerningPair(int first, int second, int amount);

private:
    TFontData* mFont = nullptr;
    S32 mOutline = 0;
    // The page image's path, interned into the font once the descriptor is read whole.
    std::string mPagePath;
};

// The fonts asked for so far, in order of first request; each is kept until the program ends.
class CFontLoaderManager {
public:
    CFontLoaderManager() = default;
    ~CFontLoaderManager();
    CFontLoaderManager(const CFontLoaderManager&) = delete;
    CFontLoaderManager& operator=(const CFontLoaderManager&) = delete;

    // The cached font of that descriptor path (letter case counts), loading it the first time;
    // never null: a font that failed to load is an empty record and is not read again.
    TFontData* GetFontData(const char* name);
    U32 getCount() const { return U32(mFonts.size()); }

private:
    std::vector<TFontData*> mFonts;
};

extern CFontLoaderManager gFontLoaderManager;
