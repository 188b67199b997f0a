// GL emulation state: capabilities, setters, queries, the attribute stack and the state flush with
// its raster steps (polygon offset, alpha test, blend, depth, cull).
#include "gfx/zuvEdInternal.h"

#include "gfx/GDGeometry.h"
#include "gfx/GDPixel.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Keeps the GL state in g_state and sends it to GX late: setters store a value, compare it with
// g_lastState and mark a group in g_dirty, and zuvedUpdateState runs the step for each marked
// group before a draw. The raster steps send their registers, copy the sent values to g_lastState
// and clear their mark. Scissor and clear values bypass this and go out from the setter.
// zuvedPopAttrib restores capabilities and blend factors through the same setters, so they are
// compared and marked like new values. zuvedInitState sends the raster groups without looking at
// the marks.
TZuvedState g_state, g_lastState;
// g_dirty holds what still has to be sent. g_touch also records groups whose setter ran without
// changing anything.
TZuvedDirty g_dirty, g_touch;
// Set by steps that need a GXFlush, so that zuvedUpdateState issues one for all of them at its
// end.
bool g_needGXFlush = false;
// Selectors for the calls that follow: the texture unit for state, the texture unit for client
// arrays, and the colour channel. Masks are shifted by them, so a query answers for the selected
// unit or channel.
U32 g_activeTextureARB = 0, g_clientTextureARB = 0, g_activeColor = 0;
U32 g_lockState = 0, g_firstLock = 0, g_lockCount = 0;

namespace {

constexpr U32 kAttribStackSize = 16;
// Holds a full copy of the state whatever the mask says; the mask is applied when the entry is
// popped.
struct AttribEntry {
    TZuvedState state;
    U32 mask;
};
AttribEntry g_attribStack[kAttribStackSize];
U32 g_attribStackPos = 0;
// Where the processor compares depth: -1 not yet sent, 0 after texturing, 1 before.
int g_zCompLoc = -1;

// Steps a lock state of 2 back to 1 and leaves other values alone. setCapability calls it for any
// capability, even one it does not know or one that does not change.
void unlockCopied() {
    if (g_lockState == 2)
        g_lockState = 1;
}

// Stores a flag and marks its group when it differs from what GX last received.
void setFlag(U8& field, const U8& last, U8 value, U32 dirtyGroup, U32 touchGroup) {
    field = value;
    // The mark is set here but never taken back. A flag switched on and off again between two
    // draws leaves its group marked, and the flush then sends the same value once more.
    if (field != last)
        g_dirty.flags |= dirtyGroup;
    g_touch.flags |= touchGroup;
}

// Switches texturing on the active unit and keeps texUnitsUsed at the highest enabled unit plus
// one, which the flush uses to limit its per-unit work.
void setTexture2D(bool on) {
    const U32 unit = g_activeTextureARB;
    const U32 bit = 1u << unit;
    g_state.texture2DMask = on ? (g_state.texture2DMask | bit) : (g_state.texture2DMask & ~bit);
    if (g_state.texture2DMask == g_lastState.texture2DMask)
        return;
    if (on) {
        g_state.texUnitsUsed = std::max(g_state.texUnitsUsed, unit + 1);
    } else {
        // Disabled units below the top one still count, so the search runs down to the next
        // enabled bit. With units 0 and 2 on, switching off unit 2 leaves mask 1, and the count
        // falls from 3 past unit 1 to 1.
        while (g_state.texUnitsUsed > 0 && !(g_state.texture2DMask & (1u << (g_state.texUnitsUsed - 1))))
            --g_state.texUnitsUsed;
    }
    // This group mark is needed besides the unit bits: when the top unit goes off, zuvedUnitsFrom
    // starts beyond the new count and returns 0, and the flag alone makes the flush rebuild the
    // TEV stages.
    g_dirty.flags |= ZUVED_DIRTY_TEXTURING;
    const U8 units = zuvedUnitsFrom(unit);
    g_dirty.tevUnits |= units;
    g_dirty.textureUnits |= units;
    g_dirty.texGenUnits |= units;
    // The last mask moves on here and not in the flush, because the early return compares with it.
    // If it stayed behind, switching a unit on and off between draws would return early and leave
    // texUnitsUsed too high.
    g_lastState.texture2DMask = g_state.texture2DMask;
}

// Serves both the S and the T mask. A change marks the texture matrix of this unit alone, but
// coordinate generation for this unit and the used ones after it.
void setTexGen(U32& mask, U32& lastMask, bool on) {
    const U32 unit = g_activeTextureARB;
    const U32 bit = 1u << unit;
    mask = on ? (mask | bit) : (mask & ~bit);
    if (mask == lastMask)
        return;
    g_dirty.texMatrixUnits |= static_cast<U8>(bit);
    g_dirty.texGenUnits |= zuvedUnitsFrom(unit);
    lastMask = mask;
}

// Common path of zuvedEnable and zuvedDisable. Raster flags wait for the flush, while texture and
// coordinate generation switches apply to the active unit. An unknown capability changes no flag.
void setCapability(GLenum cap, bool on) {
    TZuvedState& s = g_state;
    const TZuvedState& l = g_lastState;
    const U8 v = on ? 1 : 0;
    unlockCopied();
    switch (cap) {
    case GL_DEPTH_TEST:
        setFlag(s.depthTestEnabled, l.depthTestEnabled, v, ZUVED_DIRTY_DEPTH, ZUVED_DIRTY_DEPTH);
        return;
    case GL_CULL_FACE:
        setFlag(s.cullFaceEnabled, l.cullFaceEnabled, v, ZUVED_DIRTY_CULL, ZUVED_DIRTY_CULL);
        return;
    case GL_FOG:
        setFlag(s.fogEnabled, l.fogEnabled, v, ZUVED_DIRTY_FOG, ZUVED_DIRTY_FOG);
        return;
    case GL_POLYGON_OFFSET_FILL:
        setFlag(s.polygonOffsetFillEnabled, l.polygonOffsetFillEnabled, v, ZUVED_DIRTY_POLYGON_OFFSET,
                ZUVED_DIRTY_POLYGON_OFFSET);
        return;
    case GL_ALPHA_TEST:
        setFlag(s.alphaTestEnabled, l.alphaTestEnabled, v, ZUVED_DIRTY_ALPHA_TEST, ZUVED_DIRTY_ALPHA_TEST);
        return;
    case GL_BLEND:
        setFlag(s.blendEnabled, l.blendEnabled, v, ZUVED_DIRTY_BLEND, ZUVED_DIRTY_BLEND);
        return;
    case GL_LIGHTING:
        setFlag(s.lightingEnabled, l.lightingEnabled, v, ZUVED_DIRTY_LIGHTING, 0);
        return;
    case GL_NORMALIZE:
        s.normalizeEnabled = v;
        return;
    case GL_SCISSOR_TEST:
        // Scissoring has no dirty group in the flush, so a change is sent at once, and the
        // comparison is with the current value instead of the last one sent.
        if (s.scissorTestEnabled != v) {
            s.scissorTestEnabled = v;
            zuvedUpdateScissor();
        }
        return;
    case GL_TEXTURE_2D:
        setTexture2D(on);
        return;
    case GL_TEXTURE_GEN_S:
        setTexGen(s.texGenSMask, g_lastState.texGenSMask, on);
        return;
    case GL_TEXTURE_GEN_T:
        setTexGen(s.texGenTMask, g_lastState.texGenTMask, on);
        return;
    default:
        break;
    }
    // Lights and clip planes have consecutive names, so the distance from the first gives the bit:
    // GL_LIGHT3 becomes 1 << 3 = 8.
    if (cap >= GL_LIGHT0 && cap <= GL_LIGHT7) {
        const U32 bit = 1u << (cap - GL_LIGHT0);
        s.lightMask = on ? (s.lightMask | bit) : (s.lightMask & ~bit);
        if (s.lightMask != l.lightMask)
            g_dirty.flags |= ZUVED_DIRTY_LIGHTING;
    } else if (cap >= GL_CLIP_PLANE0 && cap <= GL_CLIP_PLANE5) {
        const U32 bit = 1u << (cap - GL_CLIP_PLANE0);
        s.clipPlaneMask = on ? (s.clipPlaneMask | bit) : (s.clipPlaneMask & ~bit);
    }
}

// The caller must have checked the range. GL_LEQUAL is three above GL_NEVER and becomes 3, which
// is GX_LEQUAL.
U32 mapCompare(GLenum func) {
    return func - GL_NEVER; // GL_NEVER..GL_ALWAYS follow GX_NEVER..GX_ALWAYS in order
}

U8 toByte(F32 v) {
    const F32 x = v * 255.0f;
    // Written as a negated test so that NaN, which fails every comparison, also gives 0 and never
    // reaches the cast. The cast truncates: 0.5 becomes 127.5 and then 127.
    if (!(x > 0.0f))
        return 0;
    if (x >= 255.0f)
        return 255;
    return static_cast<U8>(x);
}

// Takes the GL_..._MATRIX query name. The stored matrix is row-major, which is already the layout
// a transposed query wants, so that case is a plain copy and the ordinary GL layout needs the
// conversion.
void matrixToGL(GLenum which, bool transpose, GLfloat* out) {
    const F32(*m)[4] = zuvedMatrixTop(which);
    Mtx44 tmp;
    std::memcpy(tmp, m, sizeof(tmp));
    if (transpose)
        std::memcpy(out, tmp, sizeof(tmp));
    else
        MTXToGLMatrix(tmp, out);
}

} // namespace

// Bit mask of the used units from `first` upwards. With three units in use, first = 1 gives binary
// 110, and first = 3 gives 0. texUnitsUsed must be up to date before the call.
U8 zuvedUnitsFrom(U32 first) {
    U32 bits = 0;
    for (U32 u = first; u < g_state.texUnitsUsed && u < 8; ++u)
        bits |= 1u << u;
    return static_cast<U8>(bits);
}

// Asked before direct GX calls in this code; on false the caller leaves the call out.
bool zuvedPipeRoom(U32 bytes) {
    return gdRoom(bytes);
}

void zuvedEnable(GLenum cap) {
    setCapability(cap, true);
}
void zuvedDisable(GLenum cap) {
    setCapability(cap, false);
}

// Answers from the requested state, not from what GX has received, so a change shows before the
// next draw. Unknown names report GL_FALSE.
GLboolean zuvedIsEnabled(GLenum cap) {
    const TZuvedState& s = g_state;
    const U32 unit = 1u << g_activeTextureARB;
    switch (cap) {
    case GL_DEPTH_TEST:
        return s.depthTestEnabled;
    case GL_CULL_FACE:
        return s.cullFaceEnabled;
    case GL_FOG:
        return s.fogEnabled;
    case GL_POLYGON_OFFSET_FILL:
        return s.polygonOffsetFillEnabled;
    case GL_ALPHA_TEST:
        return s.alphaTestEnabled;
    case GL_BLEND:
        return s.blendEnabled;
    case GL_LIGHTING:
        return s.lightingEnabled;
    case GL_NORMALIZE:
        return s.normalizeEnabled;
    case GL_SCISSOR_TEST:
        return s.scissorTestEnabled;
    case GL_TEXTURE_2D:
        return (s.texture2DMask & unit) != 0;
    case GL_TEXTURE_GEN_S:
        return (s.texGenSMask & unit) != 0;
    case GL_TEXTURE_GEN_T:
        return (s.texGenTMask & unit) != 0;
    case GL_VERTEX_ARRAY:
        return s.vertexArrayEnabled;
    case GL_NORMAL_ARRAY:
        return s.normalArrayEnabled;
    case GL_COLOR_ARRAY:
        return (s.colorArrayMask >> g_activeColor) & 1;
    case GL_TEXTURE_COORD_ARRAY:
        return (s.texCoordArrayMask >> g_clientTextureARB) & 1;
    default:
        break;
    }
    if (cap >= GL_LIGHT0 && cap <= GL_LIGHT7)
        return (s.lightMask >> (cap - GL_LIGHT0)) & 1;
    if (cap >= GL_CLIP_PLANE0 && cap <= GL_CLIP_PLANE5)
        return (s.clipPlaneMask >> (cap - GL_CLIP_PLANE0)) & 1;
    return GL_FALSE;
}

// Goes to the setter only on a real change, so a repeated value neither touches its group nor
// affects the array lock.
void zuvedSetEnable(GLenum cap, bool on) {
    if ((zuvedIsEnabled(cap) != 0) != on)
        setCapability(cap, on);
}

namespace {
// Folds the culled face and the winding into one GX mode. GX takes clockwise triangles as
// front-facing, so GL's usual pair, GL_BACK with GL_CCW, must drop the clockwise ones and becomes
// GX_CULL_FRONT. Changing both settings cancels out.
void deriveCull() {
    TZuvedState& s = g_state;
    const bool back = s.cullFaceMode == GL_BACK;
    const bool cw = s.frontFace == GL_CW;
    s.gxCullMode = (back == cw) ? GX_CULL_BACK : GX_CULL_FRONT;
    if (s.gxCullMode != g_lastState.gxCullMode)
        g_dirty.flags |= ZUVED_DIRTY_CULL;
    g_touch.flags |= ZUVED_DIRTY_CULL;
}
} // namespace

void zuvedCullFace(GLenum face) {
    if (face != GL_FRONT && face != GL_BACK)
        return;
    g_state.cullFaceMode = face;
    deriveCull();
}

void zuvedFrontFace(GLenum mode) {
    if (mode == GL_CW || mode == GL_CCW)
        g_state.frontFace = mode;
    deriveCull();
}

void zuvedDepthFunc(GLenum func) {
    // Depth is kept reversed, so each comparison turns round.
    static const U8 reversed[8] = {GX_NEVER, GX_GREATER, GX_EQUAL, GX_GEQUAL, GX_LESS, GX_NEQUAL, GX_LEQUAL, GX_ALWAYS};
    if (func < GL_NEVER || func > GL_ALWAYS)
        return;
    // GL_LEQUAL has index 3 and becomes GX_GEQUAL. Equal, not-equal, never and always stay as they
    // are. g_state therefore holds the GX value and not the GL name.
    g_state.depthFunc = reversed[func - GL_NEVER];
    if (g_state.depthFunc != g_lastState.depthFunc)
        g_dirty.flags |= ZUVED_DIRTY_DEPTH;
    g_touch.flags |= ZUVED_DIRTY_DEPTH;
}

void zuvedDepthMask(GLboolean flag) {
    setFlag(g_state.depthMask, g_lastState.depthMask, flag ? 1 : 0, ZUVED_DIRTY_DEPTH, ZUVED_DIRTY_DEPTH);
}

// Red, green and blue share one write switch, which is on only when all three are asked for; alpha
// has its own. Both are marked under the blend group because zuvedUpdateBlend sends them.
void zuvedColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
    g_state.colorMaskRGB = (r && g && b) ? 1 : 0;
    g_state.colorMaskAlpha = a ? 1 : 0;
    if (g_state.colorMaskRGB != g_lastState.colorMaskRGB || g_state.colorMaskAlpha != g_lastState.colorMaskAlpha)
        g_dirty.flags |= ZUVED_DIRTY_BLEND;
    g_touch.flags |= ZUVED_DIRTY_BLEND;
}

void zuvedBlendFunc(GLenum src, GLenum dst) {
    // The two ranges differ because a source factor cannot be the source colour and a destination
    // factor cannot be the destination colour. They match the cases where blendFactor returns -1.
    if (src != GL_ZERO && src != GL_ONE && (src < GL_SRC_ALPHA || src > GL_ONE_MINUS_DST_COLOR))
        return;
    g_state.blendSrc = src;
    if (dst != GL_ZERO && dst != GL_ONE && (dst < GL_SRC_COLOR || dst > GL_ONE_MINUS_DST_ALPHA))
        return;
    g_state.blendDst = dst;
    if (g_state.blendSrc != g_lastState.blendSrc || g_state.blendDst != g_lastState.blendDst)
        g_dirty.flags |= ZUVED_DIRTY_BLEND;
    g_touch.flags |= ZUVED_DIRTY_BLEND;
}

void zuvedBlendEquationEXT(GLenum mode) {
    if (mode != GL_FUNC_ADD && mode != GL_FUNC_SUBTRACT && mode != GL_FUNC_REVERSE_SUBTRACT)
        return;
    g_state.blendEquation = mode;
    if (mode != g_lastState.blendEquation)
        g_dirty.flags |= ZUVED_DIRTY_BLEND;
    g_touch.flags |= ZUVED_DIRTY_BLEND;
}

void zuvedAlphaFunc(GLenum func, GLclampf ref) {
    if (func < GL_NEVER || func > GL_ALWAYS)
        return;
    g_state.alphaFunc = mapCompare(func);
    // NaN is replaced first, since std::clamp would pass it through and converting it to an
    // integer is undefined. A reference of 0.5 is stored as 127.
    const F32 r = std::isnan(ref) ? 0.0f : std::clamp(ref, 0.0f, 1.0f);
    g_state.alphaRef = static_cast<U8>(255.0f * r);
    if (g_state.alphaFunc != g_lastState.alphaFunc || g_state.alphaRef != g_lastState.alphaRef)
        g_dirty.flags |= ZUVED_DIRTY_ALPHA_TEST;
    g_touch.flags |= ZUVED_DIRTY_ALPHA_TEST;
}

void zuvedPolygonOffset(GLfloat factor, GLfloat units) {
    // The two amounts are reduced to a choice of two scales: 1.0 when both are zero, 1.05
    // otherwise.
    g_state.polygonOffsetScale = (factor != 0.0f || units != 0.0f) ? 1.05f : 1.0f;
    if (g_state.polygonOffsetScale != g_lastState.polygonOffsetScale)
        g_dirty.flags |= ZUVED_DIRTY_POLYGON_OFFSET;
    g_touch.flags |= ZUVED_DIRTY_POLYGON_OFFSET;
}

namespace {
// One GX call carries both clear values, so either setter resends the pair. The new value must be
// in g_state before this runs.
void sendCopyClear() {
    if (zuvedPipeRoom(32))
        GXSetCopyClear(g_state.clearColor.gx(), g_state.clearDepth);
}
} // namespace

void zuvedClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
    g_state.clearColor = {toByte(r), toByte(g), toByte(b), toByte(a)};
    // Colours are compared as packed words after conversion to bytes, so float changes too small
    // to alter a byte send nothing.
    if (g_state.clearColor.word() != g_lastState.clearColor.word()) {
        sendCopyClear();
        g_lastState.clearColor = g_state.clearColor;
    }
}

void zuvedClearDepth(GLclampd d) {
    const F64 v = std::isnan(d) ? 0.0 : std::clamp(d, 0.0, 1.0);
    // Turns the depth round into the reversed 24-bit range: 1.0, the far end, becomes 0, 0.0
    // becomes 16777215, and 0.25 becomes 12582911 after truncation.
    g_state.clearDepth = static_cast<U32>(16777215.0 * (1.0 - v));
    if (g_state.clearDepth != g_lastState.clearDepth) {
        sendCopyClear();
        g_lastState.clearDepth = g_state.clearDepth;
    }
}

// The frame is cleared by the copy at the buffer swap.
void zuvedClear(GLbitfield) {}
void zuvedDrawBuffer(GLenum) {}
void zuvedClipPlane(GLenum, const GLdouble*) {}
void zuvedPushClientAttrib(GLbitfield) {}
void zuvedPopClientAttrib() {}
void zuvedFlush() {}

GLenum zuvedGetError() {
    return GL_NO_ERROR;
}

// A null pointer or an unknown name leaves the output untouched, so callers should preset it if
// they ask for something not listed.
void zuvedGetIntegerv(GLenum pname, GLint* out) {
    if (!out)
        return;
    switch (pname) {
    case GL_DEPTH_WRITEMASK:
        *out = g_state.depthMask;
        break;
    case GL_MODELVIEW_STACK_DEPTH:
    case GL_PROJECTION_STACK_DEPTH:
    case GL_TEXTURE_STACK_DEPTH:
        *out = static_cast<GLint>(zuvedMatrixStackDepth(pname));
        break;
    case GL_BLEND_DST:
        *out = static_cast<GLint>(g_state.blendDst);
        break;
    case GL_BLEND_SRC:
        *out = static_cast<GLint>(g_state.blendSrc);
        break;
    case GL_MAX_LIGHTS:
    case GL_MAX_TEXTURE_UNITS_ARB:
        *out = 8;
        break;
    case GL_MAX_TEXTURE_SIZE:
        *out = 1024;
        break;
    default:
        break;
    }
}

// Matrix names write 16 floats and colour names 4. The environment colour belongs to the active
// texture unit and the current colour to the active channel; byte colours return as fractions, so
// 127 reads as about 0.498.
void zuvedGetFloatv(GLenum pname, GLfloat* out) {
    if (!out)
        return;
    switch (pname) {
    case GL_MODELVIEW_MATRIX:
    case GL_PROJECTION_MATRIX:
    case GL_TEXTURE_MATRIX:
        matrixToGL(pname, false, out);
        break;
    case GL_TRANSPOSE_MODELVIEW_MATRIX_ARB:
        matrixToGL(GL_MODELVIEW_MATRIX, true, out);
        break;
    case GL_TRANSPOSE_PROJECTION_MATRIX_ARB:
        matrixToGL(GL_PROJECTION_MATRIX, true, out);
        break;
    case GL_TRANSPOSE_TEXTURE_MATRIX_ARB:
        matrixToGL(GL_TEXTURE_MATRIX, true, out);
        break;
    case GL_TEXTURE_ENV_COLOR:
        std::memcpy(out, g_state.texEnv[g_activeTextureARB].color, 4 * sizeof(F32));
        break;
    case GL_FOG_COLOR:
    case GL_CURRENT_COLOR: {
        const TZuvedColor c = pname == GL_FOG_COLOR ? g_state.fog.color : g_state.currentColor[g_activeColor];
        out[0] = c.r / 255.0f, out[1] = c.g / 255.0f, out[2] = c.b / 255.0f, out[3] = c.a / 255.0f;
        break;
    }
    default:
        break;
    }
}

void zuvedGetDoublev(GLenum pname, GLdouble* out) {
    if (!out)
        return;
    GLfloat f[16];
    // The caller's values are loaded first because zuvedGetFloatv may write four entries or none;
    // the others then survive the copy back, rounded to float precision.
    for (int i = 0; i < 16; ++i)
        f[i] = static_cast<GLfloat>(out[i]);
    zuvedGetFloatv(pname, f);
    for (int i = 0; i < 16; ++i)
        out[i] = f[i];
}

// An unknown name still returns a non-null pointer. The texts are literals, so callers must
// neither change nor free them.
const GLubyte* zuvedGetString(GLenum name) {
    const char* s = "";
    switch (name) {
    case GL_VENDOR:
        s = "ZorvikGames";
        break;
    case GL_RENDERER:
        s = "ZuvED";
        break;
    case GL_VERSION:
        s = "1.1";
        break;
    case GL_EXTENSIONS:
        s = "\t\t GL_ARB_multitexture \t\t GL_EXT_paletted_texture \t\t GL_EXT_compiled_vertex_array \t\t "
            "GL_EXT_texture_env_combine \t\t GL_ARB_transpose_matrix";
        break;
    default:
        break;
    }
    return reinterpret_cast<const GLubyte*>(s);
}

// A full stack refuses a push and an empty one a pop; the state stays as it is.
void zuvedPushAttrib(GLbitfield mask) {
    if (g_attribStackPos >= kAttribStackSize) {
        zuvedRefuse("zuvedPushAttrib: attribute stack full");
        return;
    }
    // The copy is taken before the position moves, so g_attribStackPos is both the next free slot
    // and the number of saved entries, up to 16.
    g_attribStack[g_attribStackPos].state = g_state;
    g_attribStack[g_attribStackPos].mask = mask;
    ++g_attribStackPos;
}

void zuvedPopAttrib() {
    if (g_attribStackPos == 0) {
        zuvedRefuse("zuvedPopAttrib: attribute stack empty");
        return;
    }
    // The entry stays readable after the position drops, because nothing called below pushes.
    const AttribEntry& e = g_attribStack[--g_attribStackPos];
    if (e.mask & GL_COLOR_BUFFER_BIT) {
        // Going through the setters keeps g_dirty in step: the restored value is compared with
        // what was last sent. Copying the saved state over g_state would skip those marks.
        zuvedSetEnable(GL_ALPHA_TEST, e.state.alphaTestEnabled);
        zuvedSetEnable(GL_BLEND, e.state.blendEnabled);
        zuvedBlendFunc(e.state.blendSrc, e.state.blendDst);
    }
    if (e.mask & GL_CURRENT_BIT) {
        std::memcpy(g_state.currentColor, e.state.currentColor, sizeof(g_state.currentColor));
        std::memcpy(g_state.currentNormal, e.state.currentNormal, sizeof(g_state.currentNormal));
        std::memcpy(g_state.currentTexCoord, e.state.currentTexCoord, sizeof(g_state.currentTexCoord));
    }
    if (e.mask & GL_DEPTH_BUFFER_BIT)
        zuvedSetEnable(GL_DEPTH_TEST, e.state.depthTestEnabled);
}

// ---- the flush ----

void zuvedUpdateState(TZuvedDisplayList* list) {
    // A copy, because each raster step clears its own bit in g_dirty.flags while the tests below
    // are still running.
    const U32 f = g_dirty.flags;
    if (f & ZUVED_DIRTY_ALL_GROUPS) {
        if (f & ZUVED_DIRTY_POLYGON_OFFSET)
            zuvedUpdatePolygonOffset();
        if (f & ZUVED_DIRTY_ALPHA_TEST)
            zuvedUpdateAlphaTest();
        if (f & ZUVED_DIRTY_BLEND)
            zuvedUpdateBlend();
        if (f & ZUVED_DIRTY_DEPTH)
            zuvedUpdateDepthTest();
        if (f & ZUVED_DIRTY_CULL)
            zuvedUpdateCullface();
        if (f & ZUVED_DIRTY_LIGHT_COLOR)
            zuvedUpdateLightColor();
        // A current colour change reruns the lighting step as well, so the three marks share one
        // call.
        if (f & (ZUVED_DIRTY_LIGHTING | ZUVED_DIRTY_CURRENT_COLOR0 | ZUVED_DIRTY_CURRENT_COLOR1))
            zuvedUpdateLighting();
        if (f & ZUVED_DIRTY_FOG)
            zuvedUpdateFog();
        if (f & ZUVED_DIRTY_PROJECTION)
            zuvedUpdateProjectionMatrix();
        if (f & ZUVED_DIRTY_MODELVIEW)
            zuvedUpdateModelViewMatrix();
    }
    // Two used units give binary 11, none gives 0. Marks on units beyond the count stay set and
    // are handled once such a unit comes into use.
    const U32 unitMask = (1u << g_state.texUnitsUsed) - 1;
    // Changes to a disabled light wait in the same way until its bit in lightMask is set.
    if (g_dirty.lights & g_state.lightMask)
        zuvedUpdateLights();
    // The group flag is tested apart from the unit bits, so switching off the last texture still
    // reaches the TEV step although unitMask is then 0.
    if ((g_dirty.tevUnits & unitMask) || (g_dirty.flags & ZUVED_DIRTY_TEXTURING))
        zuvedUpdateTEV(list);
    if (g_dirty.textureUnits & unitMask)
        zuvedUpdateTextures();
    if (g_dirty.texGenUnits & unitMask)
        zuvedUpdateTextureGen();
    if (g_dirty.texMatrixUnits & unitMask)
        zuvedUpdateTextureMatrix();
    if (g_needGXFlush) {
        GXFlush();
        g_needGXFlush = false;
    }
}

void zuvedUpdatePolygonOffset() {
    // The bias follows the enable flag: 0.001 when on, 0 when off, with a depth scale of 1 in both
    // cases.
    if (zuvedPipeRoom(32))
        GXSetZScaleOffset(1.0f, g_state.polygonOffsetFillEnabled ? 0.001f : 0.0f);
    g_lastState.polygonOffsetFillEnabled = g_state.polygonOffsetFillEnabled;
    g_lastState.polygonOffsetScale = g_state.polygonOffsetScale;
    g_dirty.flags &= ~ZUVED_DIRTY_POLYGON_OFFSET;
    g_needGXFlush = true;
}

void zuvedUpdateAlphaTest() {
    const TZuvedState& s = g_state;
    if (s.alphaTestEnabled) {
        // The second comparison passes everything, so joining the two with AND leaves the decision
        // to the first.
        GDSetAlphaCompare(static_cast<GXCompare>(s.alphaFunc), s.alphaRef, GX_AOP_AND, GX_ALWAYS, 0);
        if (g_zCompLoc != 0 && zuvedPipeRoom(32)) {
            // Depth must be compared after texturing here. Compared earlier, a pixel that the
            // alpha test then rejects would already have written its depth and would hide what is
            // drawn behind it.
            GXSetZCompLoc(GX_FALSE);
            g_zCompLoc = 0;
            g_needGXFlush = true;
        }
    } else {
        GDSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
        // With no alpha test nothing can reject a pixel later, so depth is compared first and
        // hidden pixels skip texturing. The stored location avoids resending an unchanged setting.
        if (g_zCompLoc != 1 && zuvedPipeRoom(32)) {
            GXSetZCompLoc(GX_TRUE);
            g_zCompLoc = 1;
            g_needGXFlush = true;
        }
    }
    g_lastState.alphaTestEnabled = s.alphaTestEnabled;
    g_lastState.alphaFunc = s.alphaFunc;
    g_lastState.alphaRef = s.alphaRef;
    g_dirty.flags &= ~ZUVED_DIRTY_ALPHA_TEST;
}

namespace {
// GL blend factor to GX; -1 for a factor the side does not take.
int blendFactor(GLenum f, bool src) {
    switch (f) {
    case GL_ZERO:
        return GX_BL_ZERO;
    case GL_ONE:
        return GX_BL_ONE;
    // GX uses the same code for both colour factors and reads it as the other side's colour.
    // Passing the source colour on the source side would silently select the destination colour,
    // hence the -1.
    case GL_SRC_COLOR:
        return src ? -1 : GX_BL_SRCCLR;
    case GL_ONE_MINUS_SRC_COLOR:
        return src ? -1 : GX_BL_INVSRCCLR;
    case GL_DST_COLOR:
        return src ? GX_BL_DSTCLR : -1;
    case GL_ONE_MINUS_DST_COLOR:
        return src ? GX_BL_INVDSTCLR : -1;
    case GL_SRC_ALPHA:
        return GX_BL_SRCALPHA;
    case GL_ONE_MINUS_SRC_ALPHA:
        return GX_BL_INVSRCALPHA;
    case GL_DST_ALPHA:
        return GX_BL_DSTALPHA;
    case GL_ONE_MINUS_DST_ALPHA:
        return GX_BL_INVDSTALPHA;
    default:
        return -1;
    }
}
} // namespace

// Sends blending and the write masks together. With blending off the mode is GX_BM_NONE, but the
// masks still go out.
void zuvedUpdateBlend() {
    const TZuvedState& s = g_state;
    GXBlendMode type = GX_BM_NONE;
    int src = GX_BL_ONE, dst = GX_BL_ZERO;
    if (s.blendEnabled) {
        if (s.blendEquation == GL_FUNC_ADD) {
            type = GX_BM_BLEND;
            src = blendFactor(s.blendSrc, true);
            dst = blendFactor(s.blendDst, false);
            // Leaves before anything is sent or cleared: GX keeps its earlier blend mode and
            // masks, and the group stays marked, so the next flush tries again.
            if (src < 0 || dst < 0)
                return;
        } else {
            // Subtraction ignores the factors; reverse subtraction is drawn additive.
            type = s.blendEquation == GL_FUNC_SUBTRACT ? GX_BM_SUBTRACT : GX_BM_BLEND;
            src = dst = GX_BL_ONE;
        }
    }
    GDSetBlendModeEtc(type, static_cast<GXBlendFactor>(src), static_cast<GXBlendFactor>(dst), GX_LO_CLEAR,
                      s.colorMaskRGB, s.colorMaskAlpha, GX_TRUE);
    g_lastState.blendEnabled = s.blendEnabled;
    g_lastState.blendSrc = s.blendSrc;
    g_lastState.blendDst = s.blendDst;
    g_lastState.colorMaskRGB = s.colorMaskRGB;
    g_lastState.colorMaskAlpha = s.colorMaskAlpha;
    g_lastState.blendEquation = s.blendEquation;
    g_dirty.flags &= ~ZUVED_DIRTY_BLEND;
}

void zuvedUpdateDepthTest() {
    const TZuvedState& s = g_state;
    // Without the depth test depth is not written either, as GL requires. The requested mask and
    // function stay in g_state and take effect again when the test is enabled.
    if (s.depthTestEnabled)
        GDSetZMode(GX_TRUE, static_cast<GXCompare>(s.depthFunc), s.depthMask);
    else
        GDSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    g_lastState.depthTestEnabled = s.depthTestEnabled;
    g_lastState.depthMask = s.depthMask;
    g_lastState.depthFunc = s.depthFunc;
    g_dirty.flags &= ~ZUVED_DIRTY_DEPTH;
}

void zuvedUpdateCullface() {
    const TZuvedState& s = g_state;
    // gxCullMode keeps its value while culling is off, so enabling it again needs no new
    // derivation.
    GDSetCullMode(s.cullFaceEnabled ? static_cast<GXCullMode>(s.gxCullMode) : GX_CULL_NONE);
    g_lastState.cullFaceEnabled = s.cullFaceEnabled;
    g_lastState.frontFace = s.frontFace;
    g_lastState.cullFaceMode = s.cullFaceMode;
    g_lastState.gxCullMode = s.gxCullMode;
    g_dirty.flags &= ~ZUVED_DIRTY_CULL;
}

// The colour mask travels with the blend step.
void zuvedUpdateColorMask() {}

// Resets the selectors, the array lock and the attribute stack, dropping saved entries, then sends
// the five raster groups from the values g_state holds at that moment.
void zuvedInitState() {
    g_attribStackPos = 0;
    // Must come before zuvedUpdateAlphaTest: -1 matches neither location, so the setting is sent
    // whichever branch is taken.
    g_zCompLoc = -1;
    g_lockState = g_firstLock = g_lockCount = 0;
    g_activeTextureARB = g_clientTextureARB = g_activeColor = 0;
    zuvedUpdatePolygonOffset();
    zuvedUpdateAlphaTest();
    zuvedUpdateBlend();
    zuvedUpdateDepthTest();
    zuvedUpdateCullface();
}
