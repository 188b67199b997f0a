// Client vertex arrays and indexed drawing. Live draws copy the used range of each array, packed,
// into the vertex ring; a display list being recorded references the client arrays in place.
#include "gfx/zuvEdInternal.h"
#include "platform/loadScope.h"
#include "platform/loadTripwire.h"

#include "gfx/GDGeometry.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Keeps the arrays the program describes and turns each draw call into one indexed GX command. The
// pointer and client-state calls only record and mark changes; the work happens at the draw, which
// finds the range of elements read, gets the arrays to GX, flushes the state and writes the
// indices. g_lockState links the two halves: 0 is unlocked, 1 is locked with no valid copy, 2 is
// locked with the range copied to the ring. Layout fixes the attribute order that the copies, the
// descriptor and the index stream have to share.
TZuvedArray g_vertexPointer, g_normalPointer, g_colorPointer[2], g_texturePointer[8];

namespace {

// Counted in indices, not bytes: the 16-bit buffer takes 131072 bytes. Longer byte or int index
// lists are refused; 16-bit lists are used in place and do not meet this limit.
constexpr U32 kIndexBufferSize = 65536;
std::vector<U16> g_indexBuffer16;
// Holds one whole draw command while it is built, so that the pipe receives it in a single write.
std::vector<U8> g_drawStream;

// The attributes of the current draw, in the order their indices follow each other in a vertex.
struct Layout {
    // Chosen from the component counts of the position and of colour 0.
    U8 vtxFmt;
    bool normal, color0, color1;
    U32 texCount;
    // The first texCount entries are valid. Entry k is the unit whose coordinates go out as GX
    // texture attribute k.
    U32 texUnits[8];
    // Indices written per vertex, one for each attribute present.
    U32 perVertex;
};

// Drops state 2 back to 1 when an array changes: the lock stays, but the next draw inside it
// copies the range again. States 0 and 1 are left as they are.
void unlockCopied() {
    if (g_lockState == 2)
        g_lockState = 1;
}

// Compares the description only, not the data behind the pointer. A program that rewrites its
// vertices in place and passes the same pointer again counts as unchanged, so a locked copy is
// kept.
bool sameArray(const TZuvedArray& a, S32 size, U32 type, S32 stride, const void* p) {
    return a.size == size && a.type == type && a.stride == stride && a.pointer == p;
}

// Stores the values as the program gave them, even ones deriveArray then refuses, so repeating the
// same unsupported call matches sameArray and is not reported twice.
void storeArray(TZuvedArray& a, S32 size, U32 type, S32 stride, const void* p) {
    unlockCopied();
    a.size = size;
    a.type = type;
    a.stride = stride;
    a.pointer = static_cast<const U8*>(p);
}

// GX fields of an accepted array; an unaccepted one is refused and left out of every draw.
void deriveArray(TZuvedArray& a, bool accepted, U8 cnt, U8 compType, U32 elementSize, U32 components) {
    // A byteStride of 0 is the mark of a refused array, which usable() tests. It cannot arise for
    // an accepted one, since stride 0 is replaced below.
    if (!accepted || a.stride < 0) {
        a.byteStride = 0;
        zuvedRefuse("zuved: array of size %d and type 0x%x is not supported", a.size, a.type);
        return;
    }
    a.gxCompCount = cnt;
    a.gxCompType = compType;
    a.elementSize = elementSize;
    // GL's stride 0 means tightly packed: three floats give 3 * 4 = 12 bytes from one element to
    // the next.
    a.byteStride = a.stride ? static_cast<U32>(a.stride) : components * elementSize;
}

bool usable(const TZuvedArray& a) {
    return a.pointer && a.byteStride;
}

// Decides from the current state which attributes a vertex carries. A lit draw always has a
// normal, from the array or the current one, and never array colours; an unlit draw has colours
// only from enabled, usable arrays. A lit draw with two textured units has 1 + 1 + 2 = 4 indices
// per vertex.
Layout buildLayout() {
    const TZuvedState& s = g_state;
    Layout l{};
    l.normal = s.lightingEnabled;
    l.color0 = !s.lightingEnabled && (s.colorArrayMask & 1) && usable(g_colorPointer[0]);
    l.color1 = !s.lightingEnabled && (s.colorArrayMask & 2) && s.useSecondColor && usable(g_colorPointer[1]);
    for (U32 u = 0; u < s.texUnitsUsed && u < 8; ++u)
        if (zuvedNeedTextureCoords(u))
            l.texUnits[l.texCount++] = u;
    l.perVertex = 1 + (l.normal ? 1 : 0) + (l.color0 ? 1 : 0) + (l.color1 ? 1 : 0) + l.texCount;
    const bool xyz = g_vertexPointer.gxCompCount == GX_POS_XYZ;
    // Without a colour 0 array the RGBA formats are taken, so only an RGB array selects GX_VTXFMT1
    // or GX_VTXFMT3.
    const bool rgba = !l.color0 || g_colorPointer[0].gxCompCount == GX_CLR_RGBA;
    l.vtxFmt = static_cast<U8>(xyz ? (rgba ? GX_VTXFMT0 : GX_VTXFMT1) : (rgba ? GX_VTXFMT2 : GX_VTXFMT3));
    return l;
}

// Gives all attributes present the same index width, as the draw picks one width for its whole
// index stream. Absent ones are set to GX_NONE.
void sendDescriptor(const Layout& l, GXAttrType idx) {
    GXAttrType tex[8];
    for (U32 k = 0; k < l.texCount; ++k)
        tex[k] = idx;
    GDSetVtxDesc(idx, l.normal ? idx : GX_NONE, l.color0 ? idx : GX_NONE, l.color1 ? idx : GX_NONE, tex, l.texCount);
}

// Copies one attribute of elements first..last, packed, to `dst`; returns the bytes written.
U32 copyRun(U8* dst, const TZuvedArray& a, U32 first, U32 last, U32 outSize, bool floatColor) {
    U8* out = dst;
    for (U32 i = first; i <= last; ++i) {
        const U8* src = a.pointer + static_cast<size_t>(i) * a.byteStride;
        // Float colours become one byte per component: scaled by 255, clamped to 0..255 and
        // truncated, so 0.5 gives 127. A NaN fails both comparisons and becomes 0.
        if (floatColor) {
            for (S32 c = 0; c < a.size; ++c) {
                F32 v;
                // Copied bytewise, so the client's data needs no float alignment.
                std::memcpy(&v, src + 4 * c, 4);
                const F32 x = 255.0f * v;
                *out++ = x >= 255.0f ? 255 : (x > 0.0f ? static_cast<U8>(x) : 0);
            }
        } else {
            std::memcpy(out, src, outSize);
            out += outSize;
        }
    }
    return static_cast<U32>(out - dst);
}

// Fills a run with one value for an attribute that has no usable array. Every attribute of a
// vertex is indexed, so the value must stand at each element the draw can select.
U32 repeatValue(U8* dst, const void* value, U32 size, U32 count) {
    for (U32 i = 0; i < count; ++i)
        std::memcpy(dst + static_cast<size_t>(i) * size, value, size);
    return size * count;
}

// Where the last copy pointed each attribute, so that the copy of a locked range can be pointed at
// again after a draw outside the range copied (and pointed GX at) its own elements.
struct Pointing {
    struct Entry {
        GXAttr attr;
        const void* base;
        U8 stride;
    };
    // Twelve is the most a draw can have: position, normal, two colours and eight texture
    // coordinates.
    Entry entries[12];
    U32 count = 0;
};
// g_lastFill is rewritten by each copy; g_lockedFill is the record saved when the locked range was
// copied.
Pointing g_lastFill, g_lockedFill;
// GX reads the copy of the locked range (false after any other copy).
bool g_lockedCopyInUse = false;

// Points an attribute at a packed run so that index `first` reads the run's first element.
void pointAt(GXAttr attr, const U8* run, U32 first, U32 elementSize) {
    // The base lies before the run by the elements that were not copied. With first 100 and
    // 12-byte elements it is 1200 bytes lower, so index 100 lands on the run's start and indices
    // need no rebasing. The sum is done on integers because the base may lie outside the ring;
    // only indices from first on may be used with it.
    const std::uintptr_t base =
        reinterpret_cast<std::uintptr_t>(run) - static_cast<std::uintptr_t>(first) * elementSize;
    GDSetArray(attr, reinterpret_cast<const void*>(base), static_cast<U8>(elementSize));
    if (g_lastFill.count < 12)
        g_lastFill.entries[g_lastFill.count++] = {attr, reinterpret_cast<const void*>(base),
                                                  static_cast<U8>(elementSize)};
}

// Replays the saved bases instead of copying the vertices again. The vertex cache is invalidated
// because the same indices now stand for other memory.
void pointAtLockedCopy() {
    for (U32 i = 0; i < g_lockedFill.count; ++i) {
        const Pointing::Entry& e = g_lockedFill.entries[i];
        GDSetArray(e.attr, e.base, e.stride);
    }
    gdInvalidateVtxCache();
    g_lockedCopyInUse = true;
}

} // namespace

void zuvedSendArray(GXAttr attr, const TZuvedArray& a) {
    GDSetArray(attr, a.pointer, static_cast<U8>(a.byteStride));
}

// A unit takes coordinates from the vertex only if its 2D texture is on, S is not generated and
// texCoordMap maps the unit to itself. The layout and the array update both ask this, which keeps
// their attribute order alike.
bool zuvedNeedTextureCoords(U32 u) {
    const U32 bit = 1u << u;
    return (g_state.texture2DMask & bit) && !(g_state.texGenSMask & bit) && g_state.texCoordMap[u] == u;
}

// ---- array pointers ----

void zuvedVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    TZuvedArray& a = g_vertexPointer;
    // Touched even when nothing changes, while the dirty bit is set only for a new description:
    // g_touch records that the call was made, g_dirty that GX is out of date.
    g_touch.flags |= ZUVED_DIRTY_VERTEX_ARRAY;
    if (sameArray(a, size, type, stride, pointer))
        return;
    storeArray(a, size, type, stride, pointer);
    g_dirty.flags |= ZUVED_DIRTY_VERTEX_ARRAY;
    // Two or three floats are accepted. The component count stored here later selects the vertex
    // format and the 8 or 12 bytes copied per position.
    deriveArray(a, (size == 2 || size == 3) && type == GL_FLOAT, size == 2 ? GX_POS_XY : GX_POS_XYZ, GX_F32, 4,
                static_cast<U32>(size));
}

void zuvedNormalPointer(GLenum type, GLsizei stride, const void* pointer) {
    TZuvedArray& a = g_normalPointer;
    g_touch.flags |= ZUVED_DIRTY_NORMAL_ARRAY;
    // GL gives normals no size argument, so 3 stands in for it in the comparison and the store.
    if (sameArray(a, 3, type, stride, pointer))
        return;
    storeArray(a, 3, type, stride, pointer);
    g_dirty.flags |= ZUVED_DIRTY_NORMAL_ARRAY;
    deriveArray(a, type == GL_FLOAT, GX_NRM_XYZ, GX_F32, 4, 3);
}

void zuvedColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    TZuvedArray& a = g_colorPointer[g_activeColor];
    // The two colour groups are neighbouring bits, so shifting by the active colour gives 0x8000
    // for colour 0 and 0x10000 for colour 1.
    const U32 group = ZUVED_DIRTY_COLOR_ARRAY0 << g_activeColor;
    g_touch.flags |= group;
    if (sameArray(a, size, type, stride, pointer))
        return;
    storeArray(a, size, type, stride, pointer);
    g_dirty.flags |= group;
    const bool ok = (size == 3 || size == 4) && (type == GL_FLOAT || type == GL_UNSIGNED_BYTE);
    // The GX type is a byte format for floats too, because the ring copy converts them. The
    // element size still describes the client's data, so four packed floats step by 16 bytes.
    deriveArray(a, ok, size == 3 ? GX_CLR_RGB : GX_CLR_RGBA, size == 3 ? GX_RGB8 : GX_RGBA8, type == GL_FLOAT ? 4 : 1,
                static_cast<U32>(size));
}

void zuvedTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    const U32 unit = g_clientTextureARB;
    TZuvedArray& a = g_texturePointer[unit];
    // Texture coordinate arrays are tracked by a bit per unit in their own set, not by a group bit
    // in flags.
    g_touch.texCoordArrays |= static_cast<U8>(1u << unit);
    if (sameArray(a, size, type, stride, pointer))
        return;
    storeArray(a, size, type, stride, pointer);
    g_dirty.texCoordArrays |= static_cast<U8>(1u << unit);
    deriveArray(a, size == 2 && type == GL_FLOAT, GX_TEX_ST, GX_F32, 4, 2);
}

// Index arrays are read by the processor while a draw is built and are not given to GX, so
// changing one marks nothing dirty and leaves a locked copy valid.
void zuvedVertexIndexPointerZORVIK(const GLuint* pointer) {
    g_vertexPointer.indexPointer = pointer;
}
void zuvedNormalIndexPointerZORVIK(const GLuint* pointer) {
    g_normalPointer.indexPointer = pointer;
}
void zuvedColorIndexPointerZORVIK(const GLuint* pointer) {
    g_colorPointer[g_activeColor].indexPointer = pointer;
}
void zuvedTextureIndexPointerZORVIK(const GLuint* pointer) {
    g_texturePointer[g_clientTextureARB].indexPointer = pointer;
}

namespace {
void setClientState(GLenum array, bool on) {
    TZuvedState& s = g_state;
    // A locked copy holds only the attributes that were on when it was made, so switching arrays
    // makes it stale.
    unlockCopied();
    U8* flag = nullptr;
    U32 group = 0;
    switch (array) {
    case GL_VERTEX_ARRAY:
        flag = &s.vertexArrayEnabled, group = ZUVED_DIRTY_VERTEX_ARRAY;
        break;
    case GL_NORMAL_ARRAY:
        flag = &s.normalArrayEnabled, group = ZUVED_DIRTY_NORMAL_ARRAY;
        break;
    case ZUVED_INDEX_ARRAYS:
        // Only changes how the draw picks its indices, so no array has to be sent again.
        s.indexArraysEnabled = on ? 1 : 0;
        return;
    case GL_COLOR_ARRAY: {
        const U32 bit = 1u << g_activeColor;
        // Marked only on the step from off to on, since GX may have been pointed elsewhere while
        // the array was off. Switching off needs no mark, as a disabled array is not sent.
        if (on && !(s.colorArrayMask & bit))
            g_dirty.flags |= ZUVED_DIRTY_COLOR_ARRAY0 << g_activeColor;
        s.colorArrayMask = on ? (s.colorArrayMask | bit) : (s.colorArrayMask & ~bit);
        return;
    }
    case GL_TEXTURE_COORD_ARRAY: {
        const U32 bit = 1u << g_clientTextureARB;
        if (on && !(s.texCoordArrayMask & bit))
            g_dirty.texCoordArrays |= static_cast<U8>(bit);
        s.texCoordArrayMask = on ? (s.texCoordArrayMask | bit) : (s.texCoordArrayMask & ~bit);
        return;
    }
    default:
        return;
    }
    if (on && !*flag)
        g_dirty.flags |= group;
    *flag = on ? 1 : 0;
}
} // namespace

void zuvedEnableClientState(GLenum array) {
    setClientState(array, true);
}
void zuvedDisableClientState(GLenum array) {
    setClientState(array, false);
}

// Only notes the range; the copy waits for the first live draw that lies inside it. A refused
// range leaves an earlier lock in force.
void zuvedLockArraysEXT(GLint first, GLsizei count) {
    if (first < 0 || count <= 0) {
        zuvedRefuse("zuvedLockArraysEXT: bad range %d, %d", first, count);
        return;
    }
    g_lockState = 1;
    g_firstLock = static_cast<U32>(first);
    g_lockCount = static_cast<U32>(count);
}

void zuvedUnlockArraysEXT() {
    g_lockState = 0;
}

// ---- copies into the vertex ring ----

bool zuvedFillVertexBuffer(U32 first, U32 last) {
    const TZuvedState& s = g_state;
    const Layout l = buildLayout();
    const U32 n = last - first + 1;
    // Positions keep their float components: 8 bytes for XY, 12 for XYZ.
    const U32 posSize = g_vertexPointer.gxCompCount == GX_POS_XY ? 8 : 12;
    U32 bytes = posSize;
    if (l.normal)
        bytes += 12;
    if (l.color0)
        bytes += static_cast<U32>(g_colorPointer[0].size);
    if (l.color1)
        bytes += static_cast<U32>(g_colorPointer[1].size);
    bytes += 8 * l.texCount;
    // The extra 384 bytes cover the padding of up to 12 runs, each under 32 bytes. A lit XYZ draw
    // of 100 vertices with one texture needs (12 + 12 + 8) * 100 + 384 = 3584. The sum is 64 bits
    // wide so that a huge range cannot wrap and pass the size test.
    const U64 total = static_cast<U64>(bytes) * n + 32 * 12;
    if (total > ZUVED_VERTEX_BUFFER_SIZE || !zuvedReserveVertexBytes(static_cast<U32>(total))) {
        zuvedRefuse("zuvedFillVertexBuffer: %u vertices do not fit the vertex buffer", n);
        return false;
    }
    // Taken after the reservation, which may have moved the write position to the start of the
    // ring.
    U8* const start = g_vertexBuffer + g_vertexIndex;
    U8* p = start;
    g_lastFill.count = 0;
    // GX is about to read this copy instead. When it is the locked range itself, the caller sets
    // the flag again.
    g_lockedCopyInUse = false;
    // Rounds the offset from start up to a multiple of 32, so 100 becomes 128.
    auto align = [&] { p = start + ((p - start + 31) & ~static_cast<std::ptrdiff_t>(31)); };

    pointAt(GX_VA_POS, p, first, posSize);
    p += copyRun(p, g_vertexPointer, first, last, posSize, false);
    // GX now reads the ring, not the client's array, so the group is marked for zuvedUpdateArrays
    // to send the client pointer again when a list is recorded.
    g_dirty.flags |= ZUVED_DIRTY_VERTEX_ARRAY;
    align();
    if (l.normal) {
        pointAt(GX_VA_NRM, p, first, 12);
        if (s.normalArrayEnabled && usable(g_normalPointer))
            p += copyRun(p, g_normalPointer, first, last, 12, false);
        else
            p += repeatValue(p, s.currentNormal, 12, n);
        g_dirty.flags |= ZUVED_DIRTY_NORMAL_ARRAY;
        align();
    }
    // The layout includes a colour only if its array is usable, so unlike normals and texture
    // coordinates there is no current value to fall back on.
    for (U32 c = 0; c < 2; ++c) {
        if (!(c == 0 ? l.color0 : l.color1))
            continue;
        const TZuvedArray& a = g_colorPointer[c];
        const U32 size = static_cast<U32>(a.size);
        pointAt(c == 0 ? GX_VA_CLR0 : GX_VA_CLR1, p, first, size);
        p += copyRun(p, a, first, last, size, a.type == GL_FLOAT);
        g_dirty.flags |= ZUVED_DIRTY_COLOR_ARRAY0 << c;
        align();
    }
    for (U32 k = 0; k < l.texCount; ++k) {
        const U32 u = l.texUnits[k];
        // Units are packed into consecutive attributes: units 0 and 2 become GX_VA_TEX0 and
        // GX_VA_TEX1. The dirty bit below goes by the unit, not by this slot.
        pointAt(static_cast<GXAttr>(GX_VA_TEX0 + k), p, first, 8);
        if ((s.texCoordArrayMask & (1u << u)) && usable(g_texturePointer[u]))
            p += copyRun(p, g_texturePointer[u], first, last, 8, false);
        else
            p += repeatValue(p, s.currentTexCoord[u], 8, n);
        g_dirty.texCoordArrays |= static_cast<U8>(1u << u);
        align();
    }
    // Only the bytes really used are taken, padding included; the rest of the reservation stays
    // free.
    zuvedAdvanceVertexIndex(static_cast<U32>(p - start));
    // The ring is reused, so the cache could still hold older vertices from these addresses.
    gdInvalidateVtxCache();
    return true;
}

// Points GX at the client's own arrays, sending only those whose dirty bit is set and clearing it
// afterwards. Units in extraUnits get an attribute even if the current state would not need their
// coordinates.
void zuvedUpdateArrays(U32 extraUnits) {
    const TZuvedState& s = g_state;
    if (s.vertexArrayEnabled && (g_dirty.flags & ZUVED_DIRTY_VERTEX_ARRAY) && usable(g_vertexPointer)) {
        zuvedSendArray(GX_VA_POS, g_vertexPointer);
        g_dirty.flags &= ~ZUVED_DIRTY_VERTEX_ARRAY;
    }
    if (s.normalArrayEnabled && (g_dirty.flags & ZUVED_DIRTY_NORMAL_ARRAY) && usable(g_normalPointer)) {
        zuvedSendArray(GX_VA_NRM, g_normalPointer);
        g_dirty.flags &= ~ZUVED_DIRTY_NORMAL_ARRAY;
    } else if (s.lightingEnabled && !s.normalArrayEnabled) {
        // No normal array: every vertex reads the current normal.
        GDSetArray(GX_VA_NRM, g_state.currentNormal, 0);
    }
    for (U32 c = 0; c < 2; ++c) {
        const U32 group = ZUVED_DIRTY_COLOR_ARRAY0 << c;
        if ((s.colorArrayMask & (1u << c)) && (g_dirty.flags & group) && usable(g_colorPointer[c])) {
            zuvedSendArray(c == 0 ? GX_VA_CLR0 : GX_VA_CLR1, g_colorPointer[c]);
            g_dirty.flags &= ~group;
        }
    }
    U32 attr = GX_VA_TEX0;
    for (U32 u = 0; u < 8; ++u) {
        const U8 bit = static_cast<U8>(1u << u);
        if (!((extraUnits & bit) || (u < s.texUnitsUsed && zuvedNeedTextureCoords(u))))
            continue;
        if ((s.texCoordArrayMask & bit) && usable(g_texturePointer[u])) {
            if (g_dirty.texCoordArrays & bit) {
                zuvedSendArray(static_cast<GXAttr>(attr), g_texturePointer[u]);
                g_dirty.texCoordArrays &= static_cast<U8>(~bit);
            }
        } else {
            // With stride 0 every index reads the same pair, so the current coordinate serves all
            // vertices without a copy.
            GDSetArray(static_cast<GXAttr>(attr), g_state.currentTexCoord[u], 0);
        }
        // Advances only for units that have a slot, clean ones included, so the slots follow the
        // order in buildLayout when extraUnits is 0.
        ++attr;
    }
}

// ---- drawing ----

namespace {

// Maps a GL mode to a GX primitive; an unknown mode returns false and the draw is dropped. A
// polygon is drawn as a fan around its first vertex.
bool primitiveOf(GLenum mode, U8& prim) {
    switch (mode) {
    case GL_POINTS:
        prim = GX_POINTS;
        return true;
    case GL_LINES:
        prim = GX_LINES;
        return true;
    case GL_LINE_STRIP:
        prim = GX_LINESTRIP;
        return true;
    case GL_TRIANGLES:
        prim = GX_TRIANGLES;
        return true;
    case GL_TRIANGLE_STRIP:
        prim = GX_TRIANGLESTRIP;
        return true;
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
        prim = GX_TRIANGLEFAN;
        return true;
    case GL_QUADS:
    case GL_QUAD_STRIP: // drawn as quads, as immediate mode does
        prim = GX_QUADS;
        return true;
    default:
        return false;
    }
}

bool lockedRange(U32 minimum, U32 maximum) {
    // Both ends must lie inside. A lock of first 10 and count 20 covers 10 to 29, so a maximum of
    // 30 falls outside and the draw copies its own range.
    return g_lockState != 0 && minimum >= g_firstLock && maximum < g_firstLock + g_lockCount;
}

// Smallest and largest entry the draw reads through the index arrays (or the indices themselves).
void indexRange(U32 count, const U16* indices, U32 first, U32& minimum, U32& maximum) {
    // Starts inverted so that the first value sets both ends. It stays inverted if index arrays
    // are on but no client array is; the draw then stops at its vertex array test.
    minimum = 0xFFFFFFFFu;
    maximum = 0;
    auto widen = [&](U32 v) {
        minimum = std::min(minimum, v);
        maximum = std::max(maximum, v);
    };
    const TZuvedState& s = g_state;
    const TZuvedArray* arrays[12];
    U32 n = 0;
    // With index arrays on, the range is taken over the entries the indices select; the vertex
    // numbers themselves count only for an enabled array that has no index array and reads them
    // directly. Widening by both would copy past the end of arrays that the entries keep short.
    bool direct = !s.indexArraysEnabled;
    if (s.indexArraysEnabled) {
        auto take = [&](const TZuvedArray& array) {
            if (array.indexPointer)
                arrays[n++] = &array;
            else
                direct = true;
        };
        if (s.vertexArrayEnabled)
            take(g_vertexPointer);
        if (s.normalArrayEnabled)
            take(g_normalPointer);
        for (U32 c = 0; c < 2; ++c)
            if (s.colorArrayMask & (1u << c))
                take(g_colorPointer[c]);
        for (U32 u = 0; u < 8; ++u)
            if (s.texCoordArrayMask & (1u << u))
                take(g_texturePointer[u]);
    }
    for (U32 k = 0; k < count; ++k) {
        const U32 i = indices ? indices[k] : first + k;
        if (direct)
            widen(i);
        for (U32 a = 0; a < n; ++a)
            widen(arrays[a]->indexPointer[i]);
    }
}

} // namespace

// Draws one primitive from the arrays, live or into the list being recorded. The caller supplies
// the element range and whether the locked copy covers it. The order matters: arrays first, then
// descriptor and state, and the command last, because GX reads it with whatever is set at that
// moment.
void zuvedDrawIndicies(GLenum mode, U32 first, U32 count, const U16* indices, U32 minimum, U32 maximum, bool locked) {
    U8 prim;
    if (count == 0 || !primitiveOf(mode, prim))
        return;
    const TZuvedState& s = g_state;
    if (!s.vertexArrayEnabled || !usable(g_vertexPointer))
        return;
    if (maximum > 0xFFFF) {
        zuvedRefuse("zuvedDrawIndicies: vertex index %u needs more than 16 bits", maximum);
        return;
    }
    const bool quadStrip = mode == GL_QUAD_STRIP;
    // Each further pair of strip vertices adds a quad of four: 4 vertices send 4, 6 send 8, and
    // the odd one of 7 is dropped. Fewer than 4 draw nothing.
    const U32 sent = quadStrip ? (count >= 4 ? 4 * ((count - 2) / 2) : 0) : count;
    if (sent == 0)
        return;
    // The command's vertex count is a 16-bit field. The test uses the expanded count, so a strip
    // can be refused with fewer than 65536 vertices of its own.
    if (sent > 0xFFFF) {
        zuvedRefuse("zuvedDrawIndicies: %u vertices in one draw", sent);
        return;
    }
    // A maximum of 254 still fits the 8-bit form; 255 already moves the whole draw to 16-bit
    // indices.
    const GXAttrType idxType = maximum >= 255 ? GX_INDEX16 : GX_INDEX8;
    const U32 idxSize = idxType == GX_INDEX16 ? 2 : 1;
    const Layout l = buildLayout();
    const bool recording = g_pCurrentList != nullptr;

    if (!recording) {
        if (locked) {
            if (g_lockState == 1) {
                // Copies the whole locked range, not just this draw's part, so later draws inside
                // the lock need no copy at all.
                if (!zuvedFillVertexBuffer(g_firstLock, g_firstLock + g_lockCount - 1))
                    return;
                g_lockState = 2;
                // Saved now, because the next copy outside the lock overwrites g_lastFill.
                g_lockedFill = g_lastFill;
                g_lockedCopyInUse = true;
            } else if (!g_lockedCopyInUse) {
                // A draw outside the range copied its own elements since; the locked copy still holds.
                pointAtLockedCopy();
            }
        } else if (!zuvedFillVertexBuffer(minimum, maximum)) {
            return;
        }
    } else {
        zuvedListBeforeDraw();
        zuvedUpdateArrays(0);
    }
    sendDescriptor(l, idxType);
    if (!s.lightingEnabled) {
        // Unlit vertices take the current colour when no colour array is on. A change is written
        // to both states and marked as lighting, so that the flush below picks it up.
        const U32 cfc = s.colorArrayMask ? 0 : 1;
        if (cfc != g_state.colorFromCurrent || cfc != g_lastState.colorFromCurrent) {
            g_state.colorFromCurrent = g_lastState.colorFromCurrent = cfc;
            g_dirty.flags |= ZUVED_DIRTY_LIGHTING;
        }
    }
    zuvedUpdateState(nullptr);

    // The draw: opcode, count, then per vertex one index per attribute.
    const U32 bytes = 3 + sent * l.perVertex * idxSize;
    // The length is 3 bytes for opcode and count plus the indices: 6 vertices with 3 attributes of
    // 8-bit indices take 21. Without room the draw is left out whole, so a list never ends in half
    // a command.
    if (!zuvedPipeRoom(bytes))
        return;
    if (bytes > g_drawStream.size()) {
        // The renderer's own scratch, bounded by the pipe's room and kept: not a load's memory.
        Memory::ScopeSuspend renderer;
        g_drawStream.resize(bytes);
    }
    U8* out = g_drawStream.data();
    *out++ = static_cast<U8>(prim | l.vtxFmt);
    const U16 c16 = static_cast<U16>(sent);
    // The count follows a single opcode byte and so is not aligned, hence the memcpy.
    std::memcpy(out, &c16, 2);
    out += 2;
    // The same order as in the descriptor: position, normal, colours, texture coordinates. GX
    // tells the indices of a vertex apart only by their place.
    const TZuvedArray* attrs[12];
    U32 na = 0;
    attrs[na++] = &g_vertexPointer;
    if (l.normal)
        attrs[na++] = &g_normalPointer;
    if (l.color0)
        attrs[na++] = &g_colorPointer[0];
    if (l.color1)
        attrs[na++] = &g_colorPointer[1];
    for (U32 k = 0; k < l.texCount; ++k)
        attrs[na++] = &g_texturePointer[l.texUnits[k]];
    const bool viaIndexArrays = s.indexArraysEnabled != 0;
    for (U32 k = 0; k < sent; ++k) {
        U32 src = k;
        if (quadStrip) {
            // A strip runs zigzag while a quad goes around its edge, so the last two swap: strip
            // vertices 0 to 3 go out as 0, 1, 3, 2, and the next quad as 2, 3, 5, 4.
            static const U8 order[4] = {0, 1, 3, 2};
            src = 2 * (k / 4) + order[k & 3];
        }
        const U32 i = indices ? indices[src] : first + src;
        for (U32 a = 0; a < na; ++a) {
            // Chosen per attribute: one without an index array uses the vertex number itself, so
            // both kinds can meet in one draw.
            const U32 v = viaIndexArrays && attrs[a]->indexPointer ? attrs[a]->indexPointer[i] : i;
            if (idxSize == 1) {
                *out++ = static_cast<U8>(v);
            } else {
                const U16 w = static_cast<U16>(v);
                std::memcpy(out, &w, 2);
                out += 2;
            }
        }
    }
    GXWGFifo.bytes(g_drawStream.data(), bytes);
    __writeSize += bytes;

    if (recording) {
        U16 flags = 0;
        // The flags tell the list which client arrays this draw refers to. Normals and coordinates
        // taken from the current value are left out; the low eight bits stand for the texture
        // units.
        if (l.normal && s.normalArrayEnabled)
            flags |= ZUVED_LIST_NORMAL;
        if (l.color0)
            flags |= ZUVED_LIST_COLOR0;
        if (l.color1)
            flags |= ZUVED_LIST_COLOR1;
        for (U32 k = 0; k < l.texCount; ++k)
            if (s.texCoordArrayMask & (1u << l.texUnits[k]))
                flags |= static_cast<U16>(1u << l.texUnits[k]);
        // The casts lose nothing, since a maximum above 0xFFFF was refused earlier.
        zuvedListRecordDraw(static_cast<U16>(minimum), static_cast<U16>(maximum), flags);
    }
}

// Brings the indices to 16 bits and finds their range before drawing. Only byte and int indices go
// through the shared buffer, which the next such call overwrites.
void zuvedDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    if (count <= 0 || !indices)
        return;
    const U32 n = static_cast<U32>(count);
    const U16* idx = nullptr;
    switch (type) {
    case GL_UNSIGNED_SHORT:
        idx = static_cast<const U16*>(indices);
        break;
    case GL_UNSIGNED_BYTE: {
        if (n > kIndexBufferSize) {
            zuvedRefuse("zuvedDrawElements: %u indices exceed the index buffer", n);
            return;
        }
        const U8* src = static_cast<const U8*>(indices);
        // The buffer already has this size after zuvedInitArrays, so no allocation happens here.
        g_indexBuffer16.resize(kIndexBufferSize);
        for (U32 k = 0; k < n; ++k)
            g_indexBuffer16[k] = src[k];
        idx = g_indexBuffer16.data();
        break;
    }
    case GL_UNSIGNED_INT: {
        if (n > kIndexBufferSize) {
            zuvedRefuse("zuvedDrawElements: %u indices exceed the index buffer", n);
            return;
        }
        const U32* src = static_cast<const U32*>(indices);
        g_indexBuffer16.resize(kIndexBufferSize);
        for (U32 k = 0; k < n; ++k) {
            // One index that is too large refuses the whole draw, before anything has reached GX.
            if (src[k] > 0xFFFF) {
                zuvedRefuse("zuvedDrawElements: index %u needs more than 16 bits", src[k]);
                return;
            }
            g_indexBuffer16[k] = static_cast<U16>(src[k]);
        }
        idx = g_indexBuffer16.data();
        break;
    }
    default:
        return;
    }
    U32 minimum, maximum;
    indexRange(n, idx, 0, minimum, maximum);
    zuvedDrawIndicies(mode, 0, n, idx, minimum, maximum, lockedRange(minimum, maximum));
}

void zuvedDrawArrays(GLenum mode, GLint first, GLsizei count) {
    if (count <= 0)
        return;
    if (first < 0) {
        zuvedRefuse("zuvedDrawArrays: negative first vertex %d", first);
        return;
    }
    U32 minimum, maximum;
    // A null index list makes the scan and the draw count up from first instead.
    indexRange(static_cast<U32>(count), nullptr, static_cast<U32>(first), minimum, maximum);
    zuvedDrawIndicies(mode, static_cast<U32>(first), static_cast<U32>(count), nullptr, minimum, maximum,
                      lockedRange(minimum, maximum));
}

// Writes the same index n times straight to the pipe, bypassing the draw scratch; with n of 0
// nothing is written.
void wgFillIndex8(U8 index, U32 n) {
    for (U32 i = 0; i < n; ++i)
        GXWGFifo.u8(index);
}

void wgFillIndex16(U16 index, U32 n) {
    for (U32 i = 0; i < n; ++i)
        GXWGFifo.u16(index);
}

void zuvedInitArrays() {
    // A cleared array has a null pointer and byteStride 0, so it is not usable until a pointer
    // call describes it.
    g_vertexPointer = g_normalPointer = TZuvedArray{};
    g_colorPointer[0] = g_colorPointer[1] = TZuvedArray{};
    for (TZuvedArray& a : g_texturePointer)
        a = TZuvedArray{};
    Memory::EngineOwned own("the index buffer, of fixed size", sizeof(U16) * kIndexBufferSize);
    // Allocated once at full size, so that converting indices during a draw does not have to.
    g_indexBuffer16.assign(kIndexBufferSize, 0);
}
