/*
 * Turns bitmaps into textures of the GL emulation for the texture manager, which reaches the
 * functions here through the hook table that install fills. An upload derives its format from the
 * bitmap and the preferences, binds the object's name, sends the levels and then sets filter and
 * wrapping on the bound texture. Held and interior textures with enough levels get a second,
 * smaller texture beside the main one. Each hook that touches GL first asks glAllowed. The format
 * preferences are read during an upload, so changing one leaves existing textures as they are
 * until they are uploaded again.
 */
#include "gfx/gTexManagerGL.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "gfx/glState.h"
#include "platform/platformString.h"
#include "sim/consoleTypes.h"
#include "sim/scriptNumber.h"

#include <algorithm>

bool gDGLRender = true;
// Overrules forcePalettedTexture even where GLState reports support; the flag below does the same
// to allowTexCompression.
bool gOpenGLDisablePT = false;
bool gOpenGLDisableTCompress = false;

namespace TextureManagerGL {

bool force16BitTexture = false;
bool forcePalettedTexture = false;
bool allowTexCompression = false;
bool textureTrilinear = false;
F32 textureAnisotropy = 0.0f;
GLenum compressionHint = 0x1100; // GL_DONT_CARE

} // namespace TextureManagerGL

namespace {

using namespace TextureManagerGL;

constexpr GLenum kRGB5 = 0x8050, kRGB8 = 0x8051, kRGBA4 = 0x8056, kRGB5A1 = 0x8057, kRGBA8 = 0x8058;
constexpr GLenum kCompressedRGB = 0x84ED, kCompressedRGBA = 0x84EE;
constexpr GLenum GL_BGRA = 0x80E1;
constexpr GLenum GL_DONT_CARE = 0x1100, GL_FASTEST = 0x1101, GL_NICEST = 0x1102;
constexpr GLenum kClampToEdge = 0x812F;
constexpr GLenum kMaxAnisotropy = 0x84FE;
constexpr GLenum kCompressionHint = 0x84EF;

// Pairs of an unsized format and its 16-bit replacement. Formats without a row, such as the
// compressed ones, keep what they have.
const GLenum k16BitMappings[][2] = {{GL_RGB, kRGB5}, {GL_RGBA, kRGBA4}};

// Before the display device starts the emulation there is no GL: textures keep their bitmaps'
// data and get their names at the next refresh or resurrect.
bool glAllowed() {
    // A resurrect overrides gDGLRender, but nothing overrides the need for a started emulation.
    return (gDGLRender || TextureManager::isResurrecting()) && zuvedIsStarted();
}

bool compressionUsable() {
    return gGLState.suppTextureCompression && !gOpenGLDisableTCompress;
}

GLint wrapMode(bool clamp) {
    if (!clamp)
        return GL_REPEAT;
    // GL_CLAMP is only the fallback, since with linear filtering it can blend the border colour
    // into the edges.
    return gGLState.suppClampToEdge ? kClampToEdge : GL_CLAMP;
}

// Acts on whichever texture is bound, so the caller binds first.
void setWrap(bool clamp) {
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapMode(clamp));
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapMode(clamp));
}

void setAnisotropy() {
    // Adding 1 makes a preference of 0 come out as 1.0, which GL takes as no anisotropy.
    if (gGLState.suppTexAnisotropic)
        zuvedTexParameterf(GL_TEXTURE_2D, kMaxAnisotropy, textureAnisotropy * gGLState.maxAnisotropy + 1.0f);
}

// Returns at once for bitmaps without a palette, so uploadLevels can call it for every bitmap.
void uploadColourTable(const GBitmap* bitmap) {
    if (bitmap->format != GBitmap::Palettized || !bitmap->palette)
        return;
    // The entries are passed as RGBA either way; an RGB palette loses its alpha through the
    // internal format.
    const GLenum internal = bitmap->palette->paletteType == GPalette::RGB ? GL_RGB : GL_RGBA;
    zuvedColorTableEXT(GL_TEXTURE_2D, internal, 256, GL_RGBA, GL_UNSIGNED_BYTE, bitmap->palette->colors);
}

// Levels [first, last] of the bitmap as GL levels 0.. of the bound texture.
void uploadLevels(const GBitmap* bitmap, const ByteFormat& f, GLenum internal, U32 first, U32 last) {
    uploadColourTable(bitmap);
    // GL levels must start at 0, hence the subtraction: with first 2 and last 5, bitmap level 2
    // becomes GL level 0 and level 5 becomes GL level 3. The second test stops at the levels the
    // bitmap really has.
    for (U32 level = first; level <= last && level < bitmap->levelCount; level++)
        zuvedTexImage2D(GL_TEXTURE_2D, S32(level - first), S32(internal), S32(bitmap->getWidth(level)),
                        S32(bitmap->getHeight(level)), 0, f.source, f.type, bitmap->getBits(level));
}

// Decides both how many levels are sent and which minifying filter createGLName picks. The two
// must agree, because GL treats a texture with a mipmap filter and missing levels as incomplete.
bool onlyOneLevel(TextureHandleType type) {
    return type == PlainTexture || type == KeepBitmapTexture || type == BitmapOnlyTexture;
}

bool hasSmallTexture(TextureHandleType type) {
    return type == HeldTexture || type == InteriorMipTexture;
}

GLenum mipMinFilter(TextureHandleType type) {
    // The two halved types are trilinear whatever the preference says.
    return textureTrilinear || type == HalvedMipTexture || type == InvertedHalvedMipTexture ? GL_LINEAR_MIPMAP_LINEAR
                                                                                           : GL_LINEAR_MIPMAP_NEAREST;
}

// The second texture of held and interior textures: the levels from `first` on.
void createSmallTexture(const GBitmap* bitmap, const ByteFormat& f, GLenum internal, U32 first, TextureObject* object) {
    // An existing name is reused, so repeated uploads do not pile up textures.
    if (!object->glNameSmall)
        zuvedGenTextures(1, &object->glNameSmall);
    // The small texture is still bound on return, which is why createGLName calls this only after
    // setting up the main one.
    zuvedBindTexture(GL_TEXTURE_2D, object->glNameSmall);
    uploadLevels(bitmap, f, internal, first, bitmap->levelCount - 1);
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, textureTrilinear ? GL_LINEAR_MIPMAP_LINEAR
                                                                             : GL_LINEAR_MIPMAP_NEAREST);
    setAnisotropy();
    setWrap(object->clamp);
}

// Does nothing without a small texture, so an upload can call it to drop the copy left by an
// earlier bitmap with more levels.
void deleteSmallTexture(TextureObject* object) {
    if (object->glNameSmall)
        zuvedDeleteTextures(1, &object->glNameSmall);
    object->glNameSmall = 0;
}

GLenum internalFormatOf(const GBitmap* bitmap, const TextureObject* object) {
    const ByteFormat f = getSourceDestByteFormat(bitmap);
    // An override replaces the internal format only; source format and component type still
    // describe the bitmap's own data.
    return object->formatOverride ? object->formatOverride : f.internal;
}

// Declared early because createGLName undoes a refused upload with it.
void deleteGLNames(TextureObject* object);

bool createGLName(GBitmap* bitmap, bool, U32 reduction, TextureHandleType type, TextureObject* object) {
    // Without GL the answer is whether the object still has a name from an earlier upload.
    // Wrapping further down comes from object->clamp, not from the second argument.
    if (!glAllowed() || !bitmap)
        return object->glName != 0;
    if (!object->glName)
        zuvedGenTextures(1, &object->glName);
    zuvedBindTexture(GL_TEXTURE_2D, object->glName);
    const ByteFormat f = getSourceDestByteFormat(bitmap);
    const GLenum internal = internalFormatOf(bitmap, object);
    // Guards against a level count of 0, where the unsigned subtraction would wrap to a huge
    // index.
    const U32 last = bitmap->levelCount ? bitmap->levelCount - 1 : 0;
    const bool kio = bitmap->format == GBitmap::KioTexture;
    // The upload calls return no result, so the failure counter is read before and after; a
    // difference means storage was refused in between.
    const U32 failures = zuvedHostStorageFailures();
    if (kio)
        bitmap->glDownload();
    else
        uploadLevels(bitmap, f, internal, reduction, onlyOneLevel(type) ? reduction : last);
    object->uploadRefused = zuvedHostStorageFailures() != failures;
    // Both names go, so the object is not left naming a texture without storage. uploadRefused
    // stays set and tells this case from one where GL was not available.
    if (object->uploadRefused) {
        deleteGLNames(object);
        return false;
    }

    if (object->nearest) {
        zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    } else {
        zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // One level means no mipmap filter, whether the bitmap has no more or the type sends no
        // more.
        const bool single = bitmap->levelCount <= 1 || onlyOneLevel(type);
        zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, single ? GL_LINEAR : mipMinFilter(type));
        setAnisotropy();
    }
    setWrap(object->clamp);

    // The small copy starts four levels down, at a sixteenth of the width and height. A 256 x 256
    // bitmap with 9 levels and reduction 0 gets one from level 4, 16 x 16, to level 8. With 4
    // levels nothing is left to send, and an old copy is deleted.
    if (hasSmallTexture(type) && !kio && bitmap->levelCount > reduction + 4)
        createSmallTexture(bitmap, f, internal, reduction + 4, object);
    else
        deleteSmallTexture(object);
    return object->glName != 0;
}

void deleteGLNames(TextureObject* object) {
    if (glAllowed()) {
        U32 names[2];
        GLsizei count = 0;
        if (object->glName)
            names[count++] = object->glName;
        if (object->glNameSmall)
            names[count++] = object->glNameSmall;
        // With neither name set, count is 0 and the call deletes nothing.
        zuvedDeleteTextures(count, names);
    }
    object->glName = object->glNameSmall = 0;
}

// Sends new pixels to the main texture without touching its parameters: GL keeps filter and
// wrapping with the texture, so an existing name retains what createGLName set.
void refresh(TextureObject* object, GBitmap* bitmap) {
    if (!glAllowed())
        return;
    if (!object->glName)
        zuvedGenTextures(1, &object->glName);
    zuvedBindTexture(GL_TEXTURE_2D, object->glName);
    if (bitmap->format == GBitmap::KioTexture) {
        bitmap->glDownload();
        return;
    }
    const ByteFormat f = getSourceDestByteFormat(bitmap);
    const GLenum internal = internalFormatOf(bitmap, object);
    const U32 last = bitmap->levelCount ? bitmap->levelCount - 1 : 0;
    // No reduction applies here, so the levels start at 0 and the small copy at 4, as in
    // createGLName with reduction 0.
    uploadLevels(bitmap, f, internal, 0, onlyOneLevel(object->type) ? 0 : last);
    if (hasSmallTexture(object->type) && bitmap->levelCount > 4) {
        createSmallTexture(bitmap, f, internal, 4, object);
        // createSmallTexture left its own name bound; binding the main one again gives both
        // branches the same result.
        zuvedBindTexture(GL_TEXTURE_2D, object->glName);
    } else {
        deleteSmallTexture(object);
    }
}

// Changes the main texture only and records nothing; a later createGLName goes by object->nearest.
void setFilterNearest(TextureObject* object) {
    if (!glAllowed())
        return;
    zuvedBindTexture(GL_TEXTURE_2D, object->glName);
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    zuvedTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
}

void setClamp(TextureObject* object) {
    if (!glAllowed())
        return;
    // A name of 0 is skipped, as binding it would change GL's default texture instead.
    for (U32 name : {object->glName, object->glNameSmall})
        if (name) {
            zuvedBindTexture(GL_TEXTURE_2D, name);
            setWrap(object->clamp);
        }
}

} // namespace

namespace TextureManagerGL {

ByteFormat getSourceDestByteFormat(const GBitmap* bitmap) {
    // These values also serve formats that have no case below.
    ByteFormat f{GL_RGB, GL_RGB, GL_UNSIGNED_BYTE};
    switch (bitmap->format) {
    case GBitmap::Palettized: f.source = GL_COLOR_INDEX; break;
    case GBitmap::Intensity: f.source = GL_INTENSITY; break;
    case GBitmap::RGB: f.source = GL_RGB; break;
    case GBitmap::RGBA: f.source = GL_RGBA; break;
    case GBitmap::Alpha: f.source = GL_ALPHA; break;
    case GBitmap::Luminance: f.source = GL_LUMINANCE; break;
    case GBitmap::RGB565:
    case GBitmap::RGB5551:
        f.source = GL_BGRA;
        f.type = GL_UNSIGNED_SHORT_1_5_5_5_REV;
        break;
    default: break;
    }
    if (f.type == GL_UNSIGNED_SHORT_1_5_5_5_REV)
        f.internal = kRGB5A1;
    else
        f.internal = f.source == GL_COLOR_INDEX ? GL_COLOR_INDEX8_EXT : f.source;
    // Compression is chosen before the sized formats because the later tests look for plain GL_RGB
    // and GL_RGBA and so pass a compressed format by. Only fullColour replaces it.
    if (bitmap->levelCount > 1 && bitmap->format != GBitmap::Palettized && allowTexCompression &&
        compressionUsable()) {
        if (f.internal == GL_RGB)
            f.internal = kCompressedRGB;
        else if (f.internal == GL_RGBA)
            f.internal = kCompressedRGBA;
    }
    // The 16-bit preference outranks fullColour. An RGBA bitmap without compression becomes kRGBA4
    // here, and kRGBA8 or ZUVED_TEX_RGBA8 otherwise.
    if (force16BitTexture) {
        for (const auto& m : k16BitMappings)
            if (m[0] == f.internal) {
                f.internal = m[1];
                break;
            }
    } else if (bitmap->fullColour) {
        f.internal = ZUVED_TEX_RGBA8;
    } else if (f.internal == GL_RGB) {
        f.internal = kRGB8;
    } else if (f.internal == GL_RGBA) {
        f.internal = kRGBA8;
    }
    return f;
}

void install() {
    TextureManager::GLHooks hooks;
    hooks.createGLName = createGLName;
    hooks.deleteGLNames = deleteGLNames;
    hooks.refresh = refresh;
    hooks.setFilterNearest = setFilterNearest;
    hooks.setClamp = setClamp;
    // Evaluated at each call, so a preference changed at run time counts from the next file
    // search.
    hooks.palettedFirst = [] { return forcePalettedTexture && gGLState.suppPalettedTexture && !gOpenGLDisablePT; };
    TextureManager::setGLHooks(hooks);
    Con::addVariable("$pref::OpenGL::force16BitTexture", TypeBool, &force16BitTexture);
    Con::addVariable("$pref::OpenGL::forcePalettedTexture", TypeBool, &forcePalettedTexture);
    Con::addVariable("$pref::OpenGL::allowCompression", TypeBool, &allowTexCompression);
    Con::addVariable("$pref::OpenGL::textureTrilinear", TypeBool, &textureTrilinear);
    Con::addVariable("$pref::OpenGL::textureAnisotropy", TypeF32, &textureAnisotropy);
}

} // namespace TextureManagerGL

// ---- the pre-tiled .tex upload ----

void GBitmap::glDownload() const {
    // The fields read below lie in a 32-byte header, so a shorter block uploads nothing.
    if (format != KioTexture || !pixels || pixelBytes < 32)
        return;
    // Header numbers are big-endian and are put together byte by byte, which works on any host: 00
    // 00 08 00 gives 2048.
    auto be32 = [&](U32 at) {
        return U32(pixels[at]) << 24 | U32(pixels[at + 1]) << 16 | U32(pixels[at + 2]) << 8 | pixels[at + 3];
    };
    auto be16 = [&](U32 at) { return U32(pixels[at]) << 8 | pixels[at + 1]; };
    GLenum main;
    switch (be16(16)) {
    case 14: main = ZUVED_TEX_CMPR; break;
    case 5: main = ZUVED_TEX_RGB5A3; break;
    case 4: main = ZUVED_TEX_RGB565; break;
    case 8: main = ZUVED_TEX_C4; break;
    case 9: main = ZUVED_TEX_C8; break;
    // An unknown main format returns before any GL call, leaving the bound texture unchanged.
    default: return;
    }
    const U32 alphaFormat = be16(18), tableFormat = be16(20);
    // Codes without a format give 0, which further down turns the matching data pointer into null.
    const GLenum alt = alphaFormat == 0 ? GLenum(ZUVED_TEX_I4) : alphaFormat == 1 ? GLenum(ZUVED_TEX_I8) : 0;
    const GLenum table = tableFormat == 1 ? GLenum(ZUVED_TEX_RGB565) : tableFormat == 2 ? GLenum(ZUVED_TEX_RGB5A3) : 0;
    const U32 tableBytes = be32(12), mainBytes = be32(4);
    // Colour table, main image and alpha image follow the header in that order, each found from
    // the length of the one before. With 512 table bytes and 2048 main bytes, the main image
    // starts at 544 and the alpha image at 2592.
    const U8* tableData = pixels + 32;
    const U8* mainData = tableData + tableBytes;
    const U8* altData = mainData + mainBytes;
    zuvedGXTexImageZORVIK(main, alt, table, S32(width), S32(height), S32(levelCount - 1), S32(be16(26)), mainData,
                          alt ? altData : nullptr, table ? tableData : nullptr);
}

// ---- script functions ----

ConsoleFunction(setOpenGLTextureCompressionHint, void, 2, 2, "(hint)") {
    // Any word but the two tested, a misspelt one included, selects GL_DONT_CARE.
    GLenum hint = GL_DONT_CARE;
    if (!dStricmp(argv[1], "GL_FASTEST"))
        hint = GL_FASTEST;
    else if (!dStricmp(argv[1], "GL_NICEST"))
        hint = GL_NICEST;
    TextureManagerGL::compressionHint = hint;
    if (compressionUsable() && zuvedIsStarted())
        zuvedHint(kCompressionHint, hint);
}

ConsoleFunction(setOpenGLAnisotropy, void, 2, 2, "(value)") {
    F32 value;
    // The inner maximum keeps the upper limit from falling below the lower one.
    if (!ScriptNumber::toFloatIn(argv[1], "setOpenGLAnisotropy value", 0.0f, std::max(gGLState.maxAnisotropy, 0.0f),
                                 &value))
        return;
    TextureManagerGL::textureAnisotropy = value;
    // GL applies this to the texture bound at the moment; others take the stored value in
    // setAnisotropy when they are next created with linear filtering.
    if (gGLState.suppTexAnisotropic && zuvedIsStarted())
        zuvedTexParameterf(GL_TEXTURE_2D, kMaxAnisotropy, value * gGLState.maxAnisotropy);
}
