// Matrix stacks, the projection split into its GX form and the remainder, viewport, depth range,
// scissor, texture matrices, texture-coordinate generation and the GLU helpers.
#include "gfx/zuvEdInternal.h"

#include "gfx/GDGeometry.h"
#include "gfx/GDTransform.h"
#include "sdk/os/os.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Keeps the GL matrix stacks on the CPU and turns them, with the viewport, scissor and
// texture-coordinate state, into GX loads. Matrix calls edit the top of the current stack and mark
// dirty bits; the flush steps near the end read those tops, load them into GX and clear the bits.
// A projection is held as the full product for queries, the GX form that is sent, and a remainder
// folded into the position matrix. The split reproduces the full product when zuvedFrustum or
// zuvedOrtho comes before other multiplications. The GLU helpers work on their arguments alone.
constexpr U32 kStackDepth = 32;
// Row index into g_matrixStack. Entries 4 to 11 belong to texture units 0 to 7, so kTexture0 plus
// a unit number selects that unit's stack.
enum { kModelView = 0, kProjection = 1, kRemainder = 2, kGXProjection = 3, kTexture0 = 4, kStacks = 12 };

Mtx44 g_matrixStack[kStacks][kStackDepth];
// Zero-based index of the top entry, so 0 means the base matrix alone. The slots for kRemainder
// and kGXProjection stay unused because topOf sends both to the projection's counter.
U32 g_stackTop[kStacks];
GLenum gMatrixMode = GL_MODELVIEW;
U32 g_curStack = kModelView;

// Maps a normal's components from -1..1 to 0..1 with the second axis flipped: (0, 0, 1) gives
// (0.5, 0.5), and (0, 1, 0) gives (0.5, 0). The last row yields a constant 1.
const Mtx kSphereMap = {{0.5f, 0, 0, 0.5f}, {0, -0.5f, 0, 0.5f}, {0, 0, 0, 1}};

// The three projection stacks share one counter, so a single push or pop moves them together and
// they cannot drift apart.
U32 topOf(U32 stack) {
    return g_stackTop[stack == kRemainder || stack == kGXProjection ? U32(kProjection) : stack];
}
F32 (*top(U32 stack))[4] {
    return g_matrixStack[stack][topOf(stack)];
}

// Marks what a change of the current stack affects.
void markCurrent() {
    if (g_curStack == kModelView) {
        zuvedMark(ZUVED_DIRTY_MODELVIEW);
    } else if (g_curStack == kProjection) {
        // The modelview is marked too because the position matrix sent to GX contains the
        // projection's remainder.
        zuvedMark(ZUVED_DIRTY_PROJECTION | ZUVED_DIRTY_MODELVIEW);
    } else {
        const U8 bit = static_cast<U8>(1u << (g_curStack - kTexture0));
        g_dirty.texMatrixUnits |= bit;
        g_touch.texMatrixUnits |= bit;
    }
}

// Multiplies on the right, so the newest transform is applied to a vertex first. On the projection
// stack the factor also goes into the remainder while the GX form stays as it is, since GX accepts
// only a plain perspective or orthographic form there.
void multiply(const Mtx44 m) {
    if (g_curStack == kProjection)
        PSMTX44Concat(top(kRemainder), m, top(kRemainder));
    PSMTX44Concat(top(g_curStack), m, top(g_curStack));
    markCurrent();
}

// Note the argument order: top, bottom, left, right. Near maps to -1 and far to 0: with n = 1 and
// f = 11 the z row is (-0.1, -1.1), so z = -1 gives -1 and z = -11 gives 0.
void mtxOrtho(Mtx44 m, F32 t, F32 b, F32 l, F32 r, F32 n, F32 f) {
    std::memset(m, 0, sizeof(Mtx44));
    m[0][0] = 2.0f / (r - l);
    m[0][3] = -(r + l) / (r - l);
    m[1][1] = 2.0f / (t - b);
    m[1][3] = -(t + b) / (t - b);
    m[2][2] = -1.0f / (f - n);
    m[2][3] = -f / (f - n);
    m[3][3] = 1.0f;
}

// Works on the projection stacks whatever the matrix mode is. The remainder does not change, so
// the position matrix stays valid and only the projection is marked. The near and far values are
// kept for the fog state.
void applyProjection(const Mtx44 m, F32 n, F32 f, bool ortho) {
    PSMTX44Concat(top(kGXProjection), m, top(kGXProjection));
    PSMTX44Concat(top(kProjection), m, top(kProjection));
    zuvedMark(ZUVED_DIRTY_PROJECTION);
    g_state.fog.projNear = n;
    g_state.fog.projFar = f;
    g_state.fog.ortho = ortho ? 1 : 0;
}

// Inverse transpose of the upper 3x3 of an affine matrix; the identity when it is singular.
void inverseTranspose3(const Mtx p, Mtx out) {
    const F32 a = p[0][0], b = p[0][1], c = p[0][2];
    const F32 d = p[1][0], e = p[1][1], f = p[1][2];
    const F32 g = p[2][0], h = p[2][1], i = p[2][2];
    // First row of cofactors, reused for the determinant. For a scale of (2, 1, 1), A is 1 and det
    // is 2, so out[0][0] becomes 0.5 while the other diagonal entries stay 1.
    const F32 A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const F32 det = a * A + b * B + c * C;
    std::memset(out, 0, sizeof(Mtx));
    // The finite test also catches NaN and overflow, which would otherwise spread into every
    // normal. The memset above has already cleared the translation column for both outcomes.
    if (det == 0.0f || !std::isfinite(det)) {
        out[0][0] = out[1][1] = out[2][2] = 1.0f;
        return;
    }
    const F32 inv = 1.0f / det;
    // Inverse transposed = cofactor matrix / det.
    out[0][0] = A * inv, out[0][1] = B * inv, out[0][2] = C * inv;
    out[1][0] = -(b * i - c * h) * inv, out[1][1] = (a * i - c * g) * inv, out[1][2] = -(a * h - b * g) * inv;
    out[2][0] = (b * f - c * e) * inv, out[2][1] = -(a * f - c * d) * inv, out[2][2] = (a * e - b * d) * inv;
}

// Both S and T must be enabled and in sphere-map mode. zuvedUpdateModelViewMatrix uses this to
// find the units whose texture matrix follows the modelview.
bool sphereMapped(U32 u) {
    const U32 bit = 1u << u;
    return (g_state.texGenSMask & bit) && (g_state.texGenTMask & bit) && g_state.texGen[u][0].mode == GL_SPHERE_MAP &&
           g_state.texGen[u][1].mode == GL_SPHERE_MAP;
}

void sendViewport() {
    const TZuvedState& s = g_state;
    const F32 W = static_cast<F32>(g_videoMode.width), H = static_cast<F32>(g_videoMode.height);
    const S32* v = s.viewport;
    if (zuvedPipeRoom(32))
        GXSetViewport(640.0f * v[0] / W, H - static_cast<F32>(v[1] + v[3]), 640.0f * v[2] / W, static_cast<F32>(v[3]),
                      s.depthRangeNear, s.depthRangeFar);
}

} // namespace

// ---- conversions and queries ----

void GLMatrixToMTX(const F32* gl, Mtx44 out) {
    // GL stores columns one after another, GX stores rows, so this transposes: the translation in
    // gl[12], gl[13] and gl[14] lands in column 3 of rows 0, 1 and 2.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] = gl[c * 4 + r];
}

void GLMatrixToMTX(const F64* gl, Mtx44 out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] = static_cast<F32>(gl[c * 4 + r]);
}

void MTXToGLMatrix(const Mtx44 in, F32* gl) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            gl[c * 4 + r] = in[r][c];
}

// Counts the base matrix, so an untouched stack reports 1. Any value other than the two named ones
// is taken as the active unit's texture stack.
U32 zuvedMatrixStackDepth(GLenum which) {
    switch (which) {
    case GL_MODELVIEW_STACK_DEPTH:
        return g_stackTop[kModelView] + 1;
    case GL_PROJECTION_STACK_DEPTH:
        return g_stackTop[kProjection] + 1;
    default:
        return g_stackTop[kTexture0 + g_activeTextureARB] + 1;
    }
}

// Returns a pointer into the live stack, in row-major order. Later matrix calls can change what it
// points at, and after a push or pop it may no longer be the top. For the projection this is the
// full product, not the form GX receives.
const F32 (*zuvedMatrixTop(GLenum which))[4] {
    switch (which) {
    case GL_MODELVIEW_MATRIX:
        return top(kModelView);
    case GL_PROJECTION_MATRIX:
        return top(kProjection);
    default:
        return top(kTexture0 + g_activeTextureARB);
    }
}

void zuvedGetProj(Mtx44 out) {
    PSMTX44Copy(top(kGXProjection), out);
}

// The remainder sits on the left because it belongs to the projection and acts after the
// modelview. Copying sizeof(Mtx) keeps the first three rows; the bottom row is dropped, which
// loses nothing for affine matrices.
void zuvedGetMV(Mtx out) {
    Mtx44 p;
    PSMTX44Concat(top(kRemainder), top(kModelView), p);
    std::memcpy(out, p, sizeof(Mtx));
}

void zuvedGetMVInvXpose(Mtx out) {
    Mtx p;
    zuvedGetMV(p);
    inverseTranspose3(p, out);
}

void zuvedPointToView(const F32 in[3], F32 out[3]) {
    Mtx p;
    zuvedGetMV(p);
    for (int r = 0; r < 3; ++r)
        out[r] = p[r][0] * in[0] + p[r][1] * in[1] + p[r][2] * in[2] + p[r][3];
}

// Uses the inverse transpose so that a normal stays perpendicular to its surface under uneven
// scaling. The result is not normalised: a uniform scale of 2 halves its length.
void zuvedDirToView(const F32 in[3], F32 out[3]) {
    Mtx n;
    zuvedGetMVInvXpose(n);
    for (int r = 0; r < 3; ++r)
        out[r] = n[r][0] * in[0] + n[r][1] * in[1] + n[r][2] * in[2];
}

// ---- matrix mode and stacks ----

void zuvedMatrixMode(GLenum mode) {
    switch (mode) {
    case GL_MODELVIEW:
        g_curStack = kModelView;
        break;
    case GL_PROJECTION:
        g_curStack = kProjection;
        break;
    case GL_TEXTURE:
        // The unit is captured here, so a later change of the active unit needs
        // zuvedTexutreMatrixUpdate to move the current stack along.
        g_curStack = kTexture0 + g_activeTextureARB;
        break;
    default:
        OSPanic("zuvEd2", __LINE__, "zuvedMatrixMode: unsupported mode");
    }
    gMatrixMode = mode;
}

// Must run after g_activeTextureARB has changed. In the other modes the current stack does not
// depend on the unit and is left alone.
void zuvedTexutreMatrixUpdate() {
    if (gMatrixMode == GL_TEXTURE)
        g_curStack = kTexture0 + g_activeTextureARB;
}

// Nothing is marked dirty because the new top equals the old one. With 32 entries and the base in
// entry 0, 31 pushes succeed and the next is refused without changing the stack.
void zuvedPushMatrix() {
    U32& t = g_stackTop[g_curStack];
    if (t + 1 >= kStackDepth) {
        zuvedRefuse("zuvedPushMatrix: matrix stack full");
        return;
    }
    ++t;
    PSMTX44Copy(g_matrixStack[g_curStack][t - 1], g_matrixStack[g_curStack][t]);
    // The shared counter has already moved, so both companion stacks need their new top filled as
    // well; otherwise they would expose stale entries.
    if (g_curStack == kProjection) {
        PSMTX44Copy(g_matrixStack[kRemainder][t - 1], g_matrixStack[kRemainder][t]);
        PSMTX44Copy(g_matrixStack[kGXProjection][t - 1], g_matrixStack[kGXProjection][t]);
    }
}

void zuvedPopMatrix() {
    U32& t = g_stackTop[g_curStack];
    if (t == 0) {
        zuvedRefuse("zuvedPopMatrix: matrix stack empty");
        return;
    }
    // For the projection this one step also brings back the saved remainder and GX form. Marking
    // follows because the restored matrix may differ from what GX holds.
    --t;
    markCurrent();
}

// On the projection stack all three forms restart together, which is the state from which a
// following zuvedFrustum or zuvedOrtho gives a matching split.
void zuvedLoadIdentity() {
    PSMTX44Identity(top(g_curStack));
    if (g_curStack == kProjection) {
        PSMTX44Identity(top(kRemainder));
        PSMTX44Identity(top(kGXProjection));
    }
    markCurrent();
}

namespace {
// A loaded projection shows in queries but not on screen: the GX form and the remainder stay.
void loadTop(const Mtx44 m) {
    PSMTX44Copy(m, top(g_curStack));
    if (g_curStack == kProjection)
        zuvedMark(ZUVED_DIRTY_PROJECTION);
    else
        markCurrent();
}
} // namespace

namespace {
// A caller's matrix, column-major as GL passes it, or already row-major (the transpose forms).
struct CallerMatrix {
    Mtx44 m;
    // Copies into its own storage, so the caller's array stays unchanged. The temporaries built in
    // the calls below live until the full call ends, long enough for loadTop or multiply to read
    // m.
    CallerMatrix(const GLfloat* src, bool rowMajor) {
        if (rowMajor)
            std::memcpy(m, src, sizeof(m));
        else
            GLMatrixToMTX(src, m);
    }
};
} // namespace

void zuvedLoadMatrixf(const GLfloat* m) {
    loadTop(CallerMatrix(m, false).m);
}
void zuvedLoadTransposeMatrixfARB(const GLfloat* m) {
    loadTop(CallerMatrix(m, true).m);
}
void zuvedMultMatrixf(const GLfloat* m) {
    multiply(CallerMatrix(m, false).m);
}
void zuvedMultTransposeMatrixfARB(const GLfloat* m) {
    multiply(CallerMatrix(m, true).m);
}

void zuvedTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    Mtx44 t;
    PSMTX44Identity(t);
    t[0][3] = x, t[1][3] = y, t[2][3] = z;
    multiply(t);
}

void zuvedScalef(GLfloat x, GLfloat y, GLfloat z) {
    Mtx44 t;
    PSMTX44Identity(t);
    t[0][0] = x, t[1][1] = y, t[2][2] = z;
    multiply(t);
}

void zuvedRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    Mtx44 t;
    PSMTX44Identity(t);
    const F32 len = std::sqrt(x * x + y * y + z * z);
    // A zero or non-finite axis has no direction, so the matrix stays the identity and the
    // multiplication leaves the stack's values unchanged, rather than filling them with NaN.
    if (len > 0.0f && std::isfinite(len)) {
        x /= len, y /= len, z /= len;
        // Degrees to radians. Turning 90 degrees about z gives c = 0 and s = 1 up to rounding, so
        // t[1][0] is 1 and the x axis moves onto y, GL's counter-clockwise sense.
        const F32 rad = angle * 0.017453292f;
        const F32 c = std::cos(rad), s = std::sin(rad), ic = 1.0f - c;
        t[0][0] = x * x * ic + c, t[0][1] = x * y * ic - z * s, t[0][2] = x * z * ic + y * s;
        t[1][0] = y * x * ic + z * s, t[1][1] = y * y * ic + c, t[1][2] = y * z * ic - x * s;
        t[2][0] = x * z * ic - y * s, t[2][1] = y * z * ic + x * s, t[2][2] = z * z * ic + c;
    }
    multiply(t);
}

void zuvedFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    Mtx44 m = {};
    const F32 L = static_cast<F32>(l), R = static_cast<F32>(r), B = static_cast<F32>(b), T = static_cast<F32>(t);
    const F32 N = static_cast<F32>(n), F = static_cast<F32>(f);
    m[0][0] = 2.0f * N / (R - L);
    m[0][2] = (R + L) / (R - L);
    m[1][1] = 2.0f * N / (T - B);
    m[1][2] = (T + B) / (T - B);
    // The z row has the opposite sign of GL's: depth runs reversed.
    m[2][2] = (F + N) / (F - N);
    // With N = 1 and F = 3 the z row is (2, 3): the near plane z = -1 gives 1 / 1 = 1, and the far
    // plane z = -3 gives -3 / 3 = -1.
    m[2][3] = 2.0f * F * N / (F - N);
    // Puts -z into w for the perspective divide. zuvedUpdateProjectionMatrix also compares this
    // entry with exactly -1 to recognise a perspective matrix.
    m[3][2] = -1.0f;
    applyProjection(m, N, F, false);
}

void zuvedOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    Mtx44 m;
    mtxOrtho(m, static_cast<F32>(t), static_cast<F32>(b), static_cast<F32>(l), static_cast<F32>(r),
             static_cast<F32>(n), static_cast<F32>(f));
    applyProjection(m, static_cast<F32>(n), static_cast<F32>(f), true);
}

void kiogluLookAt(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble) {}

// ---- GLU ----

namespace {
// The input and output arrays must not overlap, because each result is written while the whole
// input is still needed.
void mulColumnMajor(const GLdouble* m, const GLdouble in[4], GLdouble out[4]) {
    for (int r = 0; r < 4; ++r)
        out[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
}

// Inverse of a column-major 4x4 by Gauss-Jordan elimination; false when singular.
bool invertColumnMajor(const GLdouble* m, GLdouble* inv) {
    // The left half holds the matrix by rows and the right half starts as the identity. The row
    // steps that reduce the left half to the identity leave the inverse on the right.
    GLdouble a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = m[c * 4 + r];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        // Takes the largest remaining entry of the column as pivot, which limits rounding error
        // and avoids dividing by a zero that a row swap can remove.
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        if (a[pivot][c] == 0.0)
            return false;
        std::swap(a[c], a[pivot]);
        // Copied first because the loop overwrites a[c][c] itself; dividing by the live entry
        // would use 1 for the columns after it.
        const GLdouble d = a[c][c];
        for (GLdouble& v : a[c])
            v /= d;
        for (int r = 0; r < 4; ++r) {
            if (r == c)
                continue;
            // Saved for the same reason: the subtraction turns a[r][c] into zero before the later
            // columns are done.
            const GLdouble k = a[r][c];
            for (int k2 = 0; k2 < 8; ++k2)
                a[r][k2] -= k * a[c][k2];
        }
    }
    // The output is written only after every column has found a pivot, so a singular matrix leaves
    // inv untouched.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            inv[c * 4 + r] = a[r][c + 4];
    return true;
}
} // namespace

GLint kiogluProject(GLdouble objx, GLdouble objy, GLdouble objz, const GLdouble model[16], const GLdouble proj[16],
                    const GLint viewport[4], GLdouble* winx, GLdouble* winy, GLdouble* winz) {
    GLdouble in[4] = {objx, objy, objz, 1.0}, eye[4], clip[4];
    mulColumnMajor(model, in, eye);
    for (int i = 0; i < 4; ++i)
        eye[i] /= eye[3] != 0.0 ? eye[3] : 1.0;
    // The loop divides eye[3] last, so the first three use the original value. This line covers a
    // w of zero, which the division would have left at 0.
    eye[3] = 1.0;
    mulColumnMajor(proj, eye, clip);
    // A w of zero counts as 1, so the divisions stay defined. In a 640 wide viewport at x = 0,
    // clip[0] / w of 0 lands on 320; depth goes from -1..1 to 0..1.
    const GLdouble w = clip[3] != 0.0 ? clip[3] : 1.0;
    *winx = viewport[0] + viewport[2] * (clip[0] / w + 1.0) / 2.0;
    *winy = viewport[1] + viewport[3] * (clip[1] / w + 1.0) / 2.0;
    *winz = (clip[2] / w + 1.0) / 2.0;
    return GL_TRUE;
}

GLint kiogluUnProject(GLdouble winx, GLdouble winy, GLdouble winz, const GLdouble model[16], const GLdouble proj[16],
                      const GLint viewport[4], GLdouble* objx, GLdouble* objy, GLdouble* objz) {
    GLdouble pm[16], inv[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            // Builds proj times model, so one inverse takes a point from clip space straight back
            // to object space.
            GLdouble v = 0.0;
            for (int k = 0; k < 4; ++k)
                v += proj[k * 4 + r] * model[c * 4 + k];
            pm[c * 4 + r] = v;
        }
    // With a zero inverse the outputs become 0, 0, 0. The return value is GL_TRUE here too, so it
    // does not tell a caller about a singular matrix.
    if (!invertColumnMajor(pm, inv))
        std::memset(inv, 0, sizeof(inv));
    // A zero width or height is replaced by 1 to keep the division below defined.
    const GLdouble vw = viewport[2] ? viewport[2] : 1, vh = viewport[3] ? viewport[3] : 1;
    GLdouble in[4] = {2.0 * (winx - viewport[0]) / vw - 1.0, 2.0 * (winy - viewport[1]) / vh - 1.0, 2.0 * winz - 1.0,
                      1.0},
             out[4];
    mulColumnMajor(inv, in, out);
    const GLdouble w = out[3] != 0.0 ? out[3] : 1.0;
    *objx = out[0] / w;
    *objy = out[1] / w;
    *objz = out[2] / w;
    return GL_TRUE;
}

// ---- viewport, depth range, scissor ----

void zuvedViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    S32* v = g_state.viewport;
    if (v[0] != x || v[1] != y || v[2] != w || v[3] != h) {
        v[0] = x, v[1] = y, v[2] = w, v[3] = h;
        sendViewport();
        // Without the scissor test the scissor is the viewport: nothing is drawn outside it.
        if (!g_state.scissorTestEnabled)
            zuvedUpdateScissor();
    }
    // Set even when the rectangle is unchanged and nothing was sent.
    g_needGXFlush = true;
}

void zuvedDepthRange(GLclampd nearV, GLclampd farV) {
    F32 n = static_cast<F32>(nearV), f = static_cast<F32>(farV);
    // Equal ends are spread before clamping so that the range keeps some extent: 0.5, 0.5 becomes
    // about 0.499, 0.501, and 1, 1 becomes about 0.999, 1.
    if (n == f) {
        f += 0.001f;
        n -= 0.001f;
    }
    // NaN needs its own test because std::clamp passes it through, and since NaN differs from
    // itself the comparison below would then resend the viewport on every call.
    n = std::isnan(n) ? 0.0f : std::clamp(n, 0.0f, 1.0f);
    f = std::isnan(f) ? 1.0f : std::clamp(f, 0.0f, 1.0f);
    if (n != g_state.depthRangeNear || f != g_state.depthRangeFar) {
        g_state.depthRangeNear = n;
        g_state.depthRangeFar = f;
        sendViewport();
    }
}

void zuvedScissor(GLint x, GLint y, GLsizei w, GLsizei h) {
    // The box is stored even while the scissor test is off; zuvedUpdateScissor then goes on
    // sending the viewport rectangle.
    S32* b = g_state.scissorBox;
    if (b[0] != x || b[1] != y || b[2] != w || b[3] != h) {
        b[0] = x, b[1] = y, b[2] = w, b[3] = h;
        zuvedUpdateScissor();
    }
}

void zuvedUpdateViewport() {
    sendViewport();
}

void zuvedUpdateScissor() {
    const S32* r = g_state.scissorTestEnabled ? g_state.scissorBox : g_state.viewport;
    S32 left = r[0];
    // Flips from GL's bottom edge to GX's top edge, so a rectangle reaching above the frame gives
    // a negative value.
    S32 topY = static_cast<S32>(g_videoMode.height) - (r[1] + r[3]);
    S32 xOff = 0, yOff = 0;
    if (left < 0) {
        // GX takes box offsets in even steps, so the overhang is rounded down to even: a left edge
        // of -5 gives 4. The edge must be cleared before the cast to unsigned below.
        xOff = (-left) & ~1;
        left = 0;
    }
    if (topY < 0) {
        yOff = (-topY) & ~1;
        topY = 0;
    }
    if (zuvedPipeRoom(64)) {
        GXSetScissor(static_cast<U32>(left), static_cast<U32>(topY), static_cast<U32>(std::max(r[2], 0)),
                     static_cast<U32>(std::max(r[3], 0)));
        if (xOff || yOff)
            GXSetScissorBoxOffset(xOff, yOff);
    }
    g_needGXFlush = true;
}

void zuvedMapTextureCoordZORVIK(GLenum texture) {
    // The subtraction is unsigned, so a value below GL_TEXTURE0_ARB wraps to a huge number and
    // fails the same range test.
    const U32 source = texture - GL_TEXTURE0_ARB;
    if (source >= 8) {
        zuvedRefuse("zuvedMapTextureCoordZORVIK: no texture unit %u", source);
        return;
    }
    g_state.texCoordMap[g_activeTextureARB] = source;
    U8 bits = 0;
    // Units above the active one are marked as well, since remapping this unit can shift the
    // coordinate numbers that zuvedUpdateTextureGen hands out after it. With unit 5 active the
    // bits are 0xE0.
    for (U32 u = g_activeTextureARB; u < 8; ++u)
        bits |= static_cast<U8>(1u << u);
    g_dirty.tevUnits |= bits;
    g_dirty.texGenUnits |= bits;
    g_touch.tevUnits |= bits;
    g_touch.texGenUnits |= bits;
}

// ---- flush steps ----

void zuvedUpdateProjectionMatrix() {
    const F32(*m)[4] = top(kGXProjection);
    GDSetProjection(m, m[3][2] == -1.0f ? GX_PERSPECTIVE : GX_ORTHOGRAPHIC);
    g_dirty.flags &= ~ZUVED_DIRTY_PROJECTION;
}

void zuvedUpdateModelViewMatrix() {
    Mtx p, n;
    zuvedGetMV(p);
    GDLoadPosMtxImm(p, GX_PNMTX0);
    inverseTranspose3(p, n);
    GDLoadNrmMtxImm(n, GX_PNMTX0);
    // A sphere-mapped unit keeps the normal matrix in its texture matrix slot, so it must be
    // reloaded whenever the modelview or the remainder changes, even if its own texture matrix did
    // not. Each slot spans three matrix rows, hence 3 * u.
    for (U32 u = 0; u < 8; ++u)
        if (sphereMapped(u))
            GDLoadTexMtxImm(n, GX_TEXMTX0 + 3 * u, GX_MTX3x4);
    g_dirty.flags &= ~ZUVED_DIRTY_MODELVIEW;
}

void zuvedUpdateTextureMatrix() {
    for (U32 u = 0; u < 8; ++u) {
        const U8 bit = static_cast<U8>(1u << u);
        if (!(g_dirty.texMatrixUnits & bit))
            continue;
        const F32(*t)[4] = top(kTexture0 + u);
        if (g_state.texGenSMask & bit) {
            const TZuvedTexGen& gs = g_state.texGen[u][0];
            if (gs.mode == GL_SPHERE_MAP) {
                Mtx n;
                zuvedGetMVInvXpose(n);
                // Sphere mapping takes two stages: this matrix turns the normal into view space,
                // and the post matrix loaded below scales it into texture range.
                GDLoadTexMtxImm(n, GX_TEXMTX0 + 3 * u, GX_MTX3x4);
                Mtx44 s44, st;
                PSMTX44Identity(s44);
                std::memcpy(s44, kSphereMap, sizeof(Mtx));
                PSMTX44Concat(s44, t, st);
                GDLoadTexMtxImm(st, GX_PTTEXMTX0 + 3 * u, GX_MTX3x4);
            } else if (gs.mode == GL_OBJECT_LINEAR) {
                Mtx44 g = {}, gt;
                // The S and T object planes become the two rows that produce the coordinates from
                // the vertex position.
                std::memcpy(g[0], gs.objectPlane, 4 * sizeof(F32));
                std::memcpy(g[1], g_state.texGen[u][1].objectPlane, 4 * sizeof(F32));
                g[2][2] = 1.0f;
                PSMTX44Concat(g, t, gt);
                GDLoadTexMtxImm(gt, GX_TEXMTX0 + 3 * u, GX_MTX2x4);
            } else {
                return; // a mode GX cannot express: this and later units keep their bits
            }
        } else {
            GDLoadTexMtxImm(t, GX_TEXMTX0 + 3 * u, GX_MTX2x4);
        }
        g_dirty.texMatrixUnits &= static_cast<U8>(~bit);
    }
}

// Packs the units in use into consecutive GX coordinates. k counts coordinates handed out and
// sourceRow counts vertex coordinate sets consumed; generated units advance only k. If unit 0 is
// sphere-mapped and unit 1 plain, unit 1 gets coordinate 1 but reads GX_TG_TEX0.
void zuvedUpdateTextureGen() {
    U32 k = 0, sourceRow = GX_TG_TEX0;
    U32 slot[8];
    std::fill(slot, slot + 8, static_cast<U32>(GX_IDENTITY));
    for (U32 u = 0; u < g_state.texUnitsUsed && u < 8; ++u) {
        const U8 bit = static_cast<U8>(1u << u);
        if (!(g_state.texture2DMask & bit))
            continue;
        // A unit mapped to an earlier one shares that unit's coordinate and takes no number of its
        // own. If unit 2 maps to unit 1, unit 3 follows directly after unit 1.
        if (g_state.texCoordMap[u] < u) {
            g_dirty.texGenUnits &= static_cast<U8>(~bit);
            continue;
        }
        const bool gen = g_state.texGenSMask & bit;
        if (g_dirty.texGenUnits & bit) {
            g_dirty.texGenUnits &= static_cast<U8>(~bit);
            const GXTexCoordID coord = static_cast<GXTexCoordID>(k);
            if (gen) {
                const U32 mode = g_state.texGen[u][0].mode;
                // GX_TRUE normalises the transformed normal before the post matrix, so scaling in
                // the modelview does not push it outside -1..1.
                if (mode == GL_SPHERE_MAP)
                    GDSetTexCoordGen(coord, GX_TG_MTX3x4, GX_TG_NRM, GX_TRUE, GX_PTTEXMTX0 + 3 * u);
                else if (mode == GL_OBJECT_LINEAR)
                    GDSetTexCoordGen(coord, GX_TG_MTX2x4, GX_TG_POS, GX_FALSE, GX_PTIDENTITY);
                else
                    return;
            } else {
                GDSetTexCoordGen(coord, GX_TG_MTX2x4, static_cast<GXTexGenSrc>(sourceRow), GX_FALSE, GX_PTIDENTITY);
                ++sourceRow;
            }
        } else if (!gen) {
            // A unit whose bit is clear still consumes its vertex set; without this step a later
            // dirty unit would read the wrong one.
            ++sourceRow;
        }
        // Indexed by coordinate, not by unit, so the matrix follows its unit when earlier units
        // are skipped. Unused coordinates keep GX_IDENTITY.
        slot[k] = GX_TEXMTX0 + 3 * u;
        ++k;
    }
    GDSetCurrentMtx(GX_PNMTX0, slot[0], slot[1], slot[2], slot[3], slot[4], slot[5], slot[6], slot[7]);
}

void zuvedInitMatrices() {
    for (auto& stack : g_matrixStack)
        for (auto& m : stack)
            PSMTX44Identity(m);
    std::fill(g_stackTop, g_stackTop + kStacks, 0u);
    gMatrixMode = GL_MODELVIEW;
    g_curStack = kModelView;
    Mtx44 id;
    PSMTX44Identity(id);
    GDLoadTexMtxImm(id, GX_IDENTITY, GX_MTX3x4);
    GDLoadTexMtxImm(id, GX_PTIDENTITY, GX_MTX3x4);
    for (U32 u = 0; u < 8; ++u) {
        GDLoadTexMtxImm(id, GX_TEXMTX0 + 3 * u, GX_MTX3x4);
        GDLoadTexMtxImm(id, GX_PTTEXMTX0 + 3 * u, GX_MTX3x4);
        // Mapping each unit to itself gives it a coordinate of its own in zuvedUpdateTextureGen.
        g_state.texCoordMap[u] = u;
    }
    GDSetCurrentMtx(GX_PNMTX0, GX_TEXMTX0, GX_TEXMTX0 + 3, GX_TEXMTX0 + 6, GX_TEXMTX0 + 9, GX_TEXMTX0 + 12,
                    GX_TEXMTX0 + 15, GX_TEXMTX0 + 18, GX_TEXMTX0 + 21);
    g_state.viewport[0] = g_state.viewport[1] = 0;
    g_state.viewport[2] = static_cast<S32>(g_videoMode.width);
    g_state.viewport[3] = static_cast<S32>(g_videoMode.height);
    // The viewport must be filled in first, since the scissor box starts as a copy of it and both
    // are sent below.
    std::memcpy(g_state.scissorBox, g_state.viewport, sizeof(g_state.viewport));
    g_state.depthRangeNear = 0.0f;
    g_state.depthRangeFar = 1.0f;
    zuvedUpdateViewport();
    zuvedUpdateScissor();
}
