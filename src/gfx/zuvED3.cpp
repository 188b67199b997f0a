// Immediate mode: begin/vertex/end written as ready-made draw commands into the vertex ring, which
// the processor then calls as a display list; the current colour, normal and texture coordinates.
#include "gfx/zuvEdInternal.h"
#include "platform/loadTripwire.h"

#include "gfx/GDGeometry.h"
#include "platform/platformMemory.h"
#include "sdk/os/os.h"

#include <algorithm>
#include <cstring>
#include <vector>

// The ring is allocated in zuvedInitImmediate(). g_vertexIndex is the offset in it where the next
// primitive starts, and g_vertexBufferUsed adds up the bytes taken.
U8* g_vertexBuffer = nullptr;
U32 g_vertexIndex = 0, g_vertexBufferUsed = 0, g_vertexBufferMax = 0;
// Set from zuvedBegin() to zuvedEnd(); vertices sent outside that span are ignored.
U32 g_inBegin = 0;

namespace {

constexpr U32 kMaxPrimitiveVertices = 65534; // the count field is 16 bits; a line loop adds one

U32 g_primitiveType = 0;
U32 g_vertexCount = 0;
U8* g_pBeginBase = nullptr; // the primitive's 3-byte header
U32 g_beginStride = 0;
// Byte offsets of the attributes inside one vertex, used when a quad strip is drawn from arrays.
U32 g_normalOffset = 0, g_colorOffset = 0, g_textureOffset = 0;
U32 g_colorChanged = 0;
// Fixed in zuvedBegin() for the whole primitive, so a state change before zuvedEnd() cannot alter
// the layout of vertices already written.
bool g_beginLit = false, g_beginSecond = false, g_beginOverflow = false, g_beginRecording = false;
// The texture units in use, packed together: with units 0 and 2 active it holds 0, 2 and
// g_beginTexCount is 2.
U32 g_beginTexUnits[8];
U32 g_beginTexCount = 0;
U8* g_cursor = nullptr; // where the next vertex goes
U8* g_limit = nullptr;  // no vertex may start past this
bool g_ringWrapped = false;
std::vector<U8> g_scratch; // a primitive recorded into a display list is built here

// Moves the open primitive to where there is room for another vertex; false when there is none.
bool growPrimitive() {
    // The bytes written so far, header included. Taken before the storage moves, because the
    // pointers are rebuilt from it.
    const size_t used = static_cast<size_t>(g_cursor - g_pBeginBase);
    if (g_vertexCount >= kMaxPrimitiveVertices) {
        g_beginOverflow = true;
        return false;
    }
    if (g_beginRecording) {
        // At least doubles the buffer, or makes room for 64 more vertices if that is larger.
        // Resizing can move the storage, so base, cursor and limit are all set again.
        g_scratch.resize(std::max<size_t>(g_scratch.size() * 2, used + 64 * g_beginStride));
        g_pBeginBase = g_scratch.data();
        g_cursor = g_pBeginBase + used;
        // Two strides are kept free: one for a vertex that starts exactly at the limit, one for
        // the closing vertex zuvedEnd() adds to a line loop.
        g_limit = g_pBeginBase + g_scratch.size() - 2 * g_beginStride;
        return true;
    }
    const size_t room = ZUVED_VERTEX_BUFFER_SIZE - 64 - 2 * g_beginStride;
    // A primitive that already starts at the front of the ring, or would not fit even there, gains
    // nothing from moving. The overflow flag makes zuvedEnd() refuse it.
    if (g_pBeginBase == g_vertexBuffer || used + g_beginStride > room) {
        g_beginOverflow = true;
        return false;
    }
    // Start again at the beginning of the ring, once the processor is done with it.
    GXFlush();
    // memmove, because a long primitive can overlap its new place at the front.
    std::memmove(g_vertexBuffer, g_pBeginBase, used);
    // The stretch from the old start to the end of the ring is counted as used, since the
    // primitive leaves it behind.
    g_vertexBufferUsed += static_cast<U32>(g_vertexBuffer + ZUVED_VERTEX_BUFFER_SIZE - g_pBeginBase);
    g_pBeginBase = g_vertexBuffer;
    g_cursor = g_pBeginBase + used;
    g_limit = g_vertexBuffer + room;
    g_vertexIndex = 0;
    g_ringWrapped = false;
    if (g_lockState == 2)
        g_lockState = 1;
    return true;
}

// Appends one vertex from the position and the current state. The order is position (12 bytes),
// then a normal (12) or one or two colours (4 each), then 8 bytes per texture unit. It must match
// the stride from zuvedBegin() and the descriptor from sendDescriptor(): unlit with a second
// colour and one texture unit makes 12 + 4 + 4 + 8 = 28 bytes.
inline void emitVertex(F32 x, F32 y, F32 z) {
    if (!g_inBegin)
        return;
    // When there is no room and growPrimitive() finds none, the vertex is dropped and zuvedEnd()
    // reports the overflow.
    if ((g_cursor > g_limit || g_vertexCount >= kMaxPrimitiveVertices) && !growPrimitive())
        return;
    U8* p = g_cursor;
    const F32 pos[3] = {x, y, z};
    // The 3-byte header leaves the vertices unaligned, so values are copied as bytes and not
    // stored as floats.
    std::memcpy(p, pos, 12);
    p += 12;
    if (g_beginLit) {
        std::memcpy(p, g_state.currentNormal, 12);
        p += 12;
    } else {
        std::memcpy(p, &g_state.currentColor[0], 4);
        p += 4;
        if (g_beginSecond) {
            std::memcpy(p, &g_state.currentColor[1], 4);
            p += 4;
        }
    }
    for (U32 k = 0; k < g_beginTexCount; ++k) {
        std::memcpy(p, g_state.currentTexCoord[g_beginTexUnits[k]], 8);
        p += 8;
    }
    g_cursor = p;
    ++g_vertexCount;
}

// Sets the channel chosen by zuvedActiveColorZORVIK(). The touch flag is raised on each call, the
// dirty flag only when the colour differs from g_lastState; setting the old colour again does not
// lower a dirty flag already raised.
void setColor(U8 r, U8 g, U8 b, U8 a) {
    const U32 c = g_activeColor;
    g_state.currentColor[c] = {r, g, b, a};
    const U32 group = ZUVED_DIRTY_CURRENT_COLOR0 << c;
    if (g_state.currentColor[c].word() != g_lastState.currentColor[c].word()) {
        g_dirty.flags |= group;
        g_colorChanged |= 1u << c;
    }
    g_touch.flags |= group;
}

U8 colorByte(F32 v) {
    // Written as a negated test so that NaN also gives 0. Both ends are clamped before the cast,
    // since converting a float outside the byte's range is undefined; the rest is cut, not
    // rounded, so 0.5 gives 127.
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 255;
    return static_cast<U8>(v * 255.0f);
}

// Gives the attributes present in the open primitive the same type, direct or indexed. A lit
// vertex has a normal and no colours; an unlit one has colours and no normal.
void sendDescriptor(GXAttrType type) {
    GXAttrType tex[8];
    for (U32 k = 0; k < g_beginTexCount; ++k)
        tex[k] = type;
    GDSetVtxDesc(type, g_beginLit ? type : GX_NONE, g_beginLit ? GX_NONE : type,
                 (!g_beginLit && g_beginSecond) ? type : GX_NONE, tex, g_beginTexCount);
}

} // namespace

bool zuvedReserveVertexBytes(U32 bytes) {
    if (bytes > ZUVED_VERTEX_BUFFER_SIZE)
        return false;
    // A wrap noted by zuvedAdvanceVertexIndex() is carried out here, even for a request of 0
    // bytes.
    if (g_ringWrapped || g_vertexIndex + bytes > ZUVED_VERTEX_BUFFER_SIZE) {
        // Reuse the ring from its start only once the processor has finished reading it.
        GXFlush();
        g_vertexIndex = 0;
        g_ringWrapped = false;
        if (g_lockState == 2)
            g_lockState = 1;
    }
    return true;
}

void zuvedAdvanceVertexIndex(U32 bytes) {
    // Rounds up to a multiple of 32, so each primitive starts at an aligned offset as a display
    // list needs: 100 bytes from offset 0 move the index to 128.
    g_vertexIndex = (g_vertexIndex + bytes + 31) & ~31u;
    g_vertexBufferUsed = (g_vertexBufferUsed + bytes + 31) & ~31u;
    // Past this mark the next primitive starts at the front. Only the flag is set here;
    // zuvedReserveVertexBytes() does the rest before the front is used again.
    if (g_vertexIndex > ZUVED_VERTEX_BUFFER_WRAP) {
        g_vertexIndex = 0;
        g_ringWrapped = true;
    }
}

// Works out the vertex layout from the current state and picks the place to build in: g_scratch
// while a display list is being recorded, the ring otherwise. A second zuvedBegin() is refused and
// leaves the open primitive as it was.
void zuvedBegin(GLenum mode) {
    if (g_inBegin) {
        zuvedRefuse("zuvedBegin: a primitive is already open");
        return;
    }
    const TZuvedState& s = g_state;
    g_inBegin = 1;
    g_primitiveType = mode;
    g_colorChanged = 0;
    g_vertexCount = 0;
    g_beginOverflow = false;
    g_beginLit = s.lightingEnabled != 0;
    g_beginSecond = !g_beginLit && s.useSecondColor;
    g_normalOffset = g_colorOffset = 0;
    U32 stride;
    // A lit vertex starts with 12 + 12 = 24 bytes. An unlit one has 12 + 4 = 16, or 20 with the
    // second colour. Texture coordinates follow from there.
    if (g_beginLit) {
        g_normalOffset = 12;
        stride = 24;
    } else {
        g_colorOffset = 12;
        stride = g_beginSecond ? 20 : 16;
    }
    g_textureOffset = stride;
    g_beginTexCount = 0;
    for (U32 u = 0; u < s.texUnitsUsed && u < 8; ++u)
        if (zuvedNeedTextureCoords(u)) {
            g_beginTexUnits[g_beginTexCount++] = u;
            stride += 8;
        }
    g_beginStride = stride;
    g_beginRecording = g_pCurrentList != nullptr;
    if (g_beginRecording) {
        // Room for the header and at least 256 vertices; a buffer that grew for an earlier
        // primitive keeps its size.
        g_scratch.resize(std::max<size_t>(g_scratch.size(), 3 + 256 * stride));
        g_pBeginBase = g_scratch.data();
        g_limit = g_pBeginBase + g_scratch.size() - 2 * stride;
    } else {
        zuvedReserveVertexBytes(0);
        g_pBeginBase = g_vertexBuffer + g_vertexIndex;
        // Besides the two spare strides, 64 bytes stay free for the padding zuvedEnd() adds. If
        // the start already lies near the end of the ring, the first vertex makes growPrimitive()
        // move the primitive to the front.
        g_limit = g_vertexBuffer + ZUVED_VERTEX_BUFFER_SIZE - 64 - 2 * stride;
    }
    // The opcode and the count are known only in zuvedEnd(), so their three bytes are held open
    // for now.
    std::memset(g_pBeginBase, 0, 3);
    g_cursor = g_pBeginBase + 3;
}

void zuvedEnd() {
    if (!g_inBegin) {
        zuvedRefuse("zuvedEnd: no primitive is open");
        return;
    }
    // Closed before any of the early returns, so a refused or empty primitive does not block the
    // next zuvedBegin().
    g_inBegin = 0;
    if (g_beginOverflow) {
        zuvedRefuse("zuvedEnd: vertex overflow; the primitive does not fit the vertex buffer");
        return;
    }
    const U32 n = g_vertexCount;
    if (n == 0)
        return;
    const U32 stride = g_beginStride;
    // The hardware has no line loop, so the first vertex is repeated at the end and drawn as a
    // strip: 3 vertices become a strip of 4.
    if (g_primitiveType == GL_LINE_LOOP) {
        std::memcpy(g_cursor, g_pBeginBase + 3, stride);
        g_cursor += stride;
    }
    U8 prim;
    U32 count = n;
    bool quadStrip = false;
    switch (g_primitiveType) {
    case GL_POINTS:
        prim = GX_POINTS;
        break;
    case GL_LINES:
        prim = GX_LINES;
        break;
    case GL_LINE_LOOP:
        prim = GX_LINESTRIP;
        count = n + 1;
        break;
    case GL_LINE_STRIP:
        prim = GX_LINESTRIP;
        break;
    case GL_TRIANGLES:
        prim = GX_TRIANGLES;
        break;
    case GL_TRIANGLE_STRIP:
        prim = GX_TRIANGLESTRIP;
        break;
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
        prim = GX_TRIANGLEFAN;
        break;
    case GL_QUADS:
        prim = GX_QUADS;
        break;
    case GL_QUAD_STRIP:
        prim = GX_QUADS;
        quadStrip = true;
        // Each pair of vertices after the first adds a quad: 6 vertices make 2 quads, so 8
        // corners. An odd last vertex is left out, and fewer than 4 vertices draw nothing.
        count = n >= 4 ? 4 * ((n - 2) / 2) : 0;
        break;
    default:
        zuvedRefuse("zuvedEnd: unknown primitive 0x%x", g_primitiveType);
        return;
    }
    const U32 bytes = static_cast<U32>(g_cursor - g_pBeginBase);
    // The ring space is taken before the test for an empty draw. A recorded primitive lives in
    // g_scratch and takes none.
    if (!g_beginRecording) {
        g_vertexIndex = static_cast<U32>(g_pBeginBase - g_vertexBuffer);
        zuvedAdvanceVertexIndex(bytes);
    }
    if (count == 0)
        return;

    // Vertex layout, colour source and the state.
    const GXAttrType type = quadStrip ? (n < 255 ? GX_INDEX8 : GX_INDEX16) : GX_DIRECT;
    if (g_beginRecording)
        zuvedListBeforeDraw();
    // A recorded list holds its vertices inline, quad strips too, so it is always direct. From the
    // ring, a quad strip is indexed, with one-byte indexes up to 254 vertices and two-byte ones
    // beyond.
    sendDescriptor(g_beginRecording ? GX_DIRECT : type);
    // The colour has to come from the vertices. Both copies of the state are set to 0, so
    // comparing them would show no change; the dirty flag is therefore raised by hand.
    if (!g_beginLit && (g_state.colorFromCurrent != 0 || g_lastState.colorFromCurrent != 0)) {
        g_state.colorFromCurrent = 0;
        g_lastState.colorFromCurrent = 0;
        g_dirty.flags |= ZUVED_DIRTY_LIGHTING;
    }
    // The state has to be sent before the draw command that depends on it.
    zuvedUpdateState(nullptr);

    const U8 opcode = static_cast<U8>(prim | GX_VTXFMT0);
    const U16 count16 = static_cast<U16>(count);
    // A strip runs in zigzag, but a quad needs its corners in order around the edge, so the last
    // two are swapped.
    static const U8 kQuadOrder[4] = {0, 1, 3, 2};
    if (g_beginRecording) {
        // A list keeps its vertices inline: a direct draw, quad strips unrolled into quads.
        const U32 size = 3 + count * stride;
        if (zuvedPipeRoom(size)) {
            GXWGFifo.u8(opcode);
            GXWGFifo.u16(count16);
            if (quadStrip) {
                // Corner k belongs to quad k / 4, whose vertices start at 2 * (k / 4). For k = 5
                // that is 2 + 1, vertex 3.
                for (U32 k = 0; k < count; ++k)
                    GXWGFifo.bytes(g_pBeginBase + 3 + (2 * (k / 4) + kQuadOrder[k & 3]) * stride, stride);
            } else {
                GXWGFifo.bytes(g_pBeginBase + 3, count * stride);
            }
            __writeSize += size;
        }
        zuvedListRecordDraw(0xFFFF, 0, 0);
        return;
    }
    if (!quadStrip) {
        // Fills the three bytes held open in zuvedBegin(). The count sits at an odd address, hence
        // the memcpy.
        g_pBeginBase[0] = opcode;
        std::memcpy(g_pBeginBase + 1, &count16, 2);
        DCFlushRange(g_pBeginBase, 32);
        // A display list's size must be a multiple of 32, so the tail is filled with no-ops: 3
        // vertices of 16 bytes take 51 bytes with the header, and 13 no-ops bring them to 64.
        const U32 size = (3 + count * stride + 31) & ~31u;
        std::memset(g_pBeginBase + 3 + count * stride, GX_CMD_NOP, size - (3 + count * stride));
        GXCallDisplayList(g_pBeginBase, size);
        return;
    }
    // Quad strips: the vertices stay in the ring as arrays and the quads index them.
    const U8* v = g_pBeginBase + 3;
    // The arrays share one stride and differ only in where they start inside the first vertex.
    GDSetArray(GX_VA_POS, v, static_cast<U8>(stride));
    if (g_beginLit)
        GDSetArray(GX_VA_NRM, v + g_normalOffset, static_cast<U8>(stride));
    else
        GDSetArray(GX_VA_CLR0, v + g_colorOffset, static_cast<U8>(stride));
    if (g_beginSecond)
        GDSetArray(GX_VA_CLR1, v + g_colorOffset + 4, static_cast<U8>(stride));
    for (U32 k = 0; k < g_beginTexCount; ++k)
        GDSetArray(static_cast<GXAttr>(GX_VA_TEX0 + k), v + g_textureOffset + 8 * k, static_cast<U8>(stride));
    // The array pointers now lead into the ring, so the arrays set up for other draws are marked
    // to be sent again.
    g_dirty.flags |=
        ZUVED_DIRTY_VERTEX_ARRAY | ZUVED_DIRTY_NORMAL_ARRAY | ZUVED_DIRTY_COLOR_ARRAY0 | ZUVED_DIRTY_COLOR_ARRAY1;
    g_dirty.texCoordArrays = 0xFF;
    if (g_lockState == 2)
        g_lockState = 1;
    // The ring reuses addresses, so the vertex cache could still hold data from an earlier
    // primitive at the same place.
    gdInvalidateVtxCache();
    // Position and normal or colour make two indexes, plus one for a second colour and one per
    // texture unit. All indexes of a vertex have the same value.
    const U32 perVertex = 2 + (g_beginSecond ? 1 : 0) + g_beginTexCount;
    GXWGFifo.u8(opcode);
    GXWGFifo.u16(count16);
    __writeSize += 3;
    for (U32 k = 0; k < count; ++k) {
        // A strip of 6 vertices gives 0, 1, 3, 2 and then 2, 3, 5, 4.
        const U32 index = 2 * (k / 4) + kQuadOrder[k & 3];
        for (U32 a = 0; a < perVertex; ++a) {
            if (type == GX_INDEX8)
                GXWGFifo.u8(static_cast<U8>(index));
            else
                GXWGFifo.u16(static_cast<U16>(index));
        }
    }
}

void zuvedVertex2f(GLfloat x, GLfloat y) {
    emitVertex(x, y, 0.0f);
}
void zuvedVertex2i(GLint x, GLint y) {
    emitVertex(static_cast<F32>(x), static_cast<F32>(y), 0.0f);
}
void zuvedVertex2fv(const GLfloat* v) {
    emitVertex(v[0], v[1], 0.0f);
}
void zuvedVertex3f(GLfloat x, GLfloat y, GLfloat z) {
    emitVertex(x, y, z);
}
void zuvedVertex3fv(const GLfloat* v) {
    emitVertex(v[0], v[1], v[2]);
}
void zuvedVertex(GLfloat x, GLfloat y, GLfloat z) {
    emitVertex(x, y, z);
}

void zuvedColor3f(GLfloat r, GLfloat g, GLfloat b) {
    // Without an alpha argument the colour is fully opaque.
    setColor(colorByte(r), colorByte(g), colorByte(b), 255);
}
void zuvedColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    setColor(colorByte(r), colorByte(g), colorByte(b), colorByte(a));
}
void zuvedColor3fv(const GLfloat* v) {
    zuvedColor3f(v[0], v[1], v[2]);
}
void zuvedColor4fv(const GLfloat* v) {
    zuvedColor4f(v[0], v[1], v[2], v[3]);
}
void zuvedColor3ub(GLubyte r, GLubyte g, GLubyte b) {
    setColor(r, g, b, 255);
}
void zuvedColor4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a) {
    setColor(r, g, b, a);
}
void zuvedColor3ubv(const GLubyte* v) {
    setColor(v[0], v[1], v[2], 255);
}
void zuvedColor4ubv(const GLubyte* v) {
    setColor(v[0], v[1], v[2], v[3]);
}
void zuvedColor(GLubyte r, GLubyte g, GLubyte b, GLubyte a) {
    setColor(r, g, b, a);
}

// Only stores the value, without normalising it; emitVertex() copies it into the lit vertices that
// follow.
void zuvedNormal3f(GLfloat x, GLfloat y, GLfloat z) {
    g_state.currentNormal[0] = x;
    g_state.currentNormal[1] = y;
    g_state.currentNormal[2] = z;
}
void zuvedNormal3fv(const GLfloat* v) {
    zuvedNormal3f(v[0], v[1], v[2]);
}

void zuvedTexCoord2f(GLfloat s, GLfloat t) {
    // Goes to unit 0, whichever texture unit is active.
    g_state.currentTexCoord[0][0] = s;
    g_state.currentTexCoord[0][1] = t;
}
void zuvedTexCoord2fv(const GLfloat* v) {
    zuvedTexCoord2f(v[0], v[1]);
}

void zuvedMultiTexCoord2fARB(GLenum target, GLfloat s, GLfloat t) {
    // The subtraction is unsigned, so a target below GL_TEXTURE0_ARB becomes a huge number and the
    // one test refuses it too.
    const U32 unit = target - GL_TEXTURE0_ARB;
    if (unit >= 8) {
        zuvedRefuse("zuvedMultiTexCoord2fARB: no texture unit %u", unit);
        return;
    }
    g_state.currentTexCoord[unit][0] = s;
    g_state.currentTexCoord[unit][1] = t;
}

void zuvedRecti(GLint x1, GLint y1, GLint x2, GLint y2) {
    // Drawn as a triangle fan, with the four corners in order around the edge and z = 0. It opens
    // its own primitive, so it belongs outside zuvedBegin() and zuvedEnd().
    zuvedBegin(GL_POLYGON);
    zuvedVertex2i(x1, y1);
    zuvedVertex2i(x2, y1);
    zuvedVertex2i(x2, y2);
    zuvedVertex2i(x1, y2);
    zuvedEnd();
}

void zuvedActiveColorZORVIK(GLenum channel) {
    const U32 c = channel - ZUVED_COLOR0;
    if (c >= 2) {
        zuvedRefuse("zuvedActiveColorZORVIK: no colour channel %u", c);
        return;
    }
    // Later colour calls write this channel until another is chosen.
    g_activeColor = c;
}

void zuvedActiveTextureARB(GLenum unit) {
    const U32 u = unit - GL_TEXTURE0_ARB;
    if (u >= 8) {
        zuvedRefuse("zuvedActiveTextureARB: no texture unit %u", u);
        return;
    }
    g_activeTextureARB = u;
    zuvedTexutreMatrixUpdate();
}

void zuvedClientActiveTextureARB(GLenum unit) {
    const U32 u = unit - GL_TEXTURE0_ARB;
    if (u >= 8) {
        zuvedRefuse("zuvedClientActiveTextureARB: no texture unit %u", u);
        return;
    }
    // Kept apart from g_activeTextureARB, and needs no matrix update.
    g_clientTextureARB = u;
}

void zuvedInitImmediate() {
    g_inBegin = 0;
    g_vertexIndex = g_vertexBufferUsed = g_vertexBufferMax = 0;
    g_ringWrapped = false;
    // A repeated call resets the offsets but keeps the ring already allocated.
    if (!g_vertexBuffer) {
        Memory::EngineOwned own("the immediate-mode vertex ring, of fixed size", ZUVED_VERTEX_BUFFER_SIZE);
        g_vertexBuffer = static_cast<U8*>(_kioAlloc(ZUVED_VERTEX_BUFFER_SIZE, __FILE__, __LINE__));
        DCInvalidateRange(g_vertexBuffer, ZUVED_VERTEX_BUFFER_SIZE);
    }
}

void zuvedShutdownImmediate() {
    if (g_vertexBuffer)
        _kioFree(g_vertexBuffer);
    // Set to null so that a later zuvedInitImmediate() allocates a new ring.
    g_vertexBuffer = nullptr;
    g_scratch.clear();
}
