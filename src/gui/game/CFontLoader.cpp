#include "gui/game/CFontLoader.h"

#include "console/console.h"
#include "console/loadBoundary.h"
#include "gui/game/gameTextFile.h"
#include "platform/platformMemory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

CFontLoaderManager gFontLoaderManager;

const SCharDescr* TFontData::findChar(S32 id) const {
    const S32 at = mFirstChar.find(id);
    return at < 0 ? nullptr : &chars[size_t(at)];
}

const SCharDescr& TFontData::getChar(S32 id) const {
    const SCharDescr* c = findChar(id);
    return c ? *c : defaultChar;
}

SCharDescr& TFontData::addChar(S32 id) {
    mFirstChar.add(id, U32(chars.size()));
    SCharDescr& c = chars.emplace_back();
    c.id = id;
    return c;
}

void TFontData::clearChars() {
    chars.clear();
    mFirstChar.clear();
}

namespace {

// The value of a "%d" scan: leading white space, a sign and digits; false when no digit follows.
bool scanInt(const char* text, int& value) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (end == text)
        return false;
    if (v > 0x7FFFFFFFLL)
        v = 0x7FFFFFFFLL;
    if (v < -0x80000000LL)
        v = -0x80000000LL;
    value = int(v);
    return true;
}

// Walks the tokens of a line after its keyword: blanks separate them, runs of blanks count once.
template <class Fn> void forEachToken(char* line, Fn fn) {
    char* p = line;
    bool first = true;
    while (*p) {
        while (*p == ' ')
            p++;
        if (!*p)
            break;
        char* token = p;
        while (*p && *p != ' ')
            p++;
        char saved = *p;
        *p = 0;
        if (!first)
            fn(token);
        first = false;
        *p = saved;
    }
}

// Reads "key=value" into value when the token starts with key (which includes its '=').
bool readKey(const char* token, const char* key, int& value) {
    size_t length = std::strlen(key);
    if (std::strncmp(token, key, length) != 0)
        return false;
    scanInt(token + length, value);
    return true;
}

S16 low16(int value) {
    return S16(U16(U32(value) & 0xFFFF));
}

} // namespace

void CFontLoaderTextFormat::Load(TFontData* font, const char* path) {
    mFont = font;
    if (!path || !*path)
        return;
    std::string text;
    U32 size = 0;
    switch (readGameTextFile(path, MaxFileSize, text, &size)) {
    case GameTextFileResult::Missing:
        return;
    case GameTextFileResult::TooBig:
        Con::errorf("CFontLoaderTextFormat - %s is %u bytes long; a font descriptor holds at most %u", path, size,
                    MaxFileSize);
        return;
    case GameTextFileResult::ReadError:
        Con::errorf("CFontLoaderTextFormat - could not read %s", path);
        return;
    case GameTextFileResult::Ok:
        break;
    }
    Parse(font, text.data(), size, path);
}

namespace {

// Calls fn(line, length) for each line of the descriptor. Lines end at a line feed. The reader
// holds MaxLineLength bytes of a line: once it holds that many and the next byte is not a line
// feed, the held bytes are a line, that byte is dropped and the bytes after it start the next line.
// Bytes after the last line feed are not read.
template <class Fn> void forEachLine(const char* text, size_t size, Fn fn) {
    size_t start = 0;
    for (size_t i = 0; i < size; i++) {
        if (text[i] == '\n' || i - start == CFontLoaderTextFormat::MaxLineLength) {
            fn(text + start, i - start);
            start = i + 1;
        }
    }
}

// What a character record costs: the record and its entry in the index of first records.
constexpr U64 kCharCost = sizeof(SCharDescr) + 48;

} // namespace

void CFontLoaderTextFormat::Parse(TFontData* font, const char* text, U32 size, const char* path) {
    mFont = font;
    font->clearChars();
    const char* end = static_cast<const char*>(std::memchr(text, 0, size));
    if (end)
        size = U32(end - text);
    const char* name = path ? path : "a font descriptor";
    // The character records are counted before any is made: each short line becomes a record many
    // times its size.
    U32 records = 0;
    forEachLine(text, size, [&](const char* line, size_t length) {
        records += length >= 5 && std::strncmp(line, "char ", 5) == 0;
    });
    if (records > MaxCharRecords) {
        Con::errorf("CFontLoaderTextFormat - %s has %u character records; a font holds at most %u", name, records,
                    U32(MaxCharRecords));
        return;
    }
    if (!Memory::fits(U64(records) * kCharCost)) {
        Con::errorf("CFontLoaderTextFormat - %s: not enough memory for its %u character records", name, records);
        return;
    }
    // Read into a record of its own inside a load scope; the font takes it, and its page's name is
    // interned, only once the whole descriptor is read.
    TFontData staged = *font;
    mFont = &staged;
    mPagePath.clear();
    const bool held = Con::loadOrRefuse(name, [&] {
        staged.chars.reserve(records);
        forEachLine(text, size, [&](const char* from, size_t length) {
            char line[MaxLineLength + 1];
            std::memcpy(line, from, length);
            line[length] = 0;
            if (std::strncmp(line, "info ", 5) == 0)
                InterpretInfo(line);
            else if (std::strncmp(line, "common ", 7) == 0)
                InterpretCommon(line);
            else if (std::strncmp(line, "page ", 5) == 0)
                InterpretPage(line, path);
            else if (std::strncmp(line, "char ", 5) == 0)
                InterpretChar(line);
            else if (std::strncmp(line, "kerning ", 8) == 0)
                InterpretKerning(line);
        });
    });
    mFont = font;
    if (!held)
        return;
    *font = std::move(staged);
    if (!mPagePath.empty())
        font->pageFile = Con::intern(mPagePath.c_str());
}

void CFontLoaderTextFormat::InterpretInfo(char* line) {
    int outline = 0;
    forEachToken(line, [&](const char* token) { readKey(token, "outline=", outline); });
    SetFontInfo(outline);
}

void CFontLoaderTextFormat::InterpretCommon(char* line) {
    int lineHeight = 0, base = 0, scaleW = 1, scaleH = 1, pages = 0, packed = 0;
    forEachToken(line, [&](const char* token) {
        readKey(token, "lineHeight=", lineHeight) || readKey(token, "base=", base) ||
            readKey(token, "scaleW=", scaleW) || readKey(token, "scaleH=", scaleH) || readKey(token, "pages=", pages) ||
            readKey(token, "packed=", packed);
    });
    SetCommonInfo(lineHeight, base, scaleW, scaleH, pages, packed != 0);
}

void CFontLoaderTextFormat::InterpretChar(char* line) {
    int id = 0, x = 0, y = 0, width = 0, height = 0, xoffset = 0, yoffset = 0, xadvance = 0, page = 0, chnl = 0;
    forEachToken(line, [&](const char* token) {
        readKey(token, "id=", id) || readKey(token, "xoffset=", xoffset) || readKey(token, "yoffset=", yoffset) ||
            readKey(token, "xadvance=", xadvance) || readKey(token, "x=", x) || readKey(token, "y=", y) ||
            readKey(token, "width=", width) || readKey(token, "height=", height) || readKey(token, "page=", page) ||
            readKey(token, "chnl=", chnl);
    });
    AddChar(id, x, y, width, height, xoffset, yoffset, xadvance, page, chnl);
}

void CFontLoaderTextFormat::InterpretKerning(char* line) {
    int first = 0, second = 0, amount = 0;
    forEachToken(line, [&](const char* token) {
        readKey(token, "first=", first) || readKey(token, "second=", second) || readKey(token, "amount=", amount);
    });
    AddKerningPair(first, second, amount);
}

void CFontLoaderTextFormat::InterpretPage(char* line, const char* descriptorPath) {
    int id = 0;
    std::string fileName;
    bool named = false;
    forEachToken(line, [&](const char* token) {
        if (readKey(token, "id=", id))
            return;
        if (std::strncmp(token, "file=", 5) != 0)
            return;
        // The name runs from after the opening quote to the token's end, less its last byte (the
        // closing quote); a token without the opening quote names nothing.
        const char* name = token + 5;
        named = false;
        if (*name != '"')
            return;
        name++;
        size_t length = std::strlen(name);
        if (length < 2)
            return;
        fileName.assign(name, length - 1);
        named = true;
    });
    if (named)
        LoadPage(id, fileName.c_str(), descriptorPath);
}

void CFontLoaderTextFormat::SetFontInfo(int outline) {
    mOutline = outline;
}

void CFontLoaderTextFormat::SetCommonInfo(int lineHeight, int base, int scaleW, int scaleH, int, bool packed) {
    mFont->lineHeight = low16(lineHeight);
    mFont->base = low16(base);
    // The page size divides glyph rectangles; a size of 0 reads as 1.
    mFont->scaleW = low16(scaleW) ? low16(scaleW) : 1;
    mFont->scaleH = low16(scaleH) ? low16(scaleH) : 1;
    if (packed && mOutline)
        mFont->hasOutline = true;
}

void CFontLoaderTextFormat::LoadPage(int, const char* fileName, const char* descriptorPath) {
    size_t nameLength = std::strlen(fileName);
    if (nameLength == 0 || nameLength > MaxPageNameLength)
        return;
    std::string path;
    if (descriptorPath)
        if (const char* slash = std::strrchr(descriptorPath, '/'))
            path.assign(descriptorPath, size_t(slash - descriptorPath) + 1);
    path += fileName;
    if (path.size() > MaxPagePathLength)
        return;
    mPagePath = std::move(path);
}

void CFontLoaderTextFormat::AddChar(int id, int x, int y, int width, int height, int xoffset, int yoffset, int xadvance,
                                    int page, int) {
    if (id < -1)
        return;
    SCharDescr* c = nullptr;
    if (id == -1) {
        c = &mFont->defaultChar;
    } else {
        c = &mFont->addChar(id);
    }
    c->x = low16(x);
    c->y = low16(y);
    c->width = low16(width);
    c->height = low16(height);
    c->xoffset = low16(xoffset);
    c->yoffset = low16(yoffset);
    c->xadvance = low16(xadvance);
    c->page = low16(page);
    c->chnl = 0;
}

void CFontLoaderTextFormat::AddKerningPair(int first, int second, int amount) {
    if (first < 0 || first > 255)
        return;
    // Pairs go to the first record of the character.
    SCharDescr* c = mFont->findChar(first);
    if (!c || c->kerningCount >= TFontData::MaxKerningEntries)
        return;
    c->kerning[c->kerningCount] = low16(second);
    c->kerning[c->kerningCount + 1] = low16(amount);
    c->kerningCount += 2;
}

CFontLoaderManager::~CFontLoaderManager() {
    for (TFontData* font : mFonts)
        delete font;
}

TFontData* CFontLoaderManager::GetFontData(const char* name) {
    if (!name)
        name = "";
    for (TFontData* font : mFonts)
        if (std::strcmp(font->name, name) == 0)
            return font;
    TFontData* font = new TFontData;
    font->name = Con::intern(name, true);
    CFontLoaderTextFormat reader;
    reader.Load(font, name);
    mFonts.push_back(font);
    return font;
}
