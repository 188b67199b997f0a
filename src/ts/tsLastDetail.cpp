/*
 * Replaces a shape by a flat square that carries a picture of it. TSShape::setupBillboardDetails
 * builds the TSLastDetail objects, whose constructor snapshots the shape from a ring of cameras
 * and uploads the pictures as textures. A snapshot draws the shape over black and over white, and
 * tsSnapshotCombine derives colour and alpha from the pair. Later, render has chooseView pick a
 * picture and a roll, then draws the square facing the camera, with or without fog. The
 * constructor's camera order and chooseView's index arithmetic must agree.
 */
#include "ts/tsLastDetail.h"

#include "gfx/dgl.h"
#include "gfx/glState.h"
#include "sdk/gx/GXHost.h"
#include "ts/tsGL.h"
#include "ts/tsShapeInstance.h"

#include <algorithm>
#include <cmath>

extern bool gOpenGLDisableARBMT;

// In the order of corners: the two at +r in z get t = 1, because readFrame stores the bottom row
// first, at t = 0.
const Point2F TSLastDetail::smTVerts[4] = {Point2F(0, 1), Point2F(1, 1), Point2F(1, 0), Point2F(0, 0)};
const Point3F TSLastDetail::smNorms[4] = {Point3F(0, -1, 0), Point3F(0, -1, 0), Point3F(0, -1, 0), Point3F(0, -1, 0)};
bool TSLastDetail::smDirtyMode = false;

// ---- snapshots ----

void tsSnapshotCombine(const std::vector<U8>& black, const std::vector<U8>& white, U32 width, U32 height, U32 k,
                       bool hiQuality, std::vector<U8>& out) {
    out.assign(size_t(width) * height * 4, 0);
    const U32 W = width * k;
    // An opaque pixel looks the same over black and white, while an empty one differs by 255 per
    // channel, so the sum runs from 0 (empty) to 765 (opaque).
    auto coverage = [&](size_t i) {
        return S32(255 - (S32(white[i]) - S32(black[i]))) + S32(255 - (S32(white[i + 1]) - S32(black[i + 1]))) +
               S32(255 - (S32(white[i + 2]) - S32(black[i + 2])));
    };
    // Channels are held at 255 instead of wrapping to dark values.
    auto byte = [](F32 v) { return U8(std::clamp(S32(v), 0, 255)); };
    for (U32 y = 0; y < height; ++y)
        for (U32 x = 0; x < width; ++x) {
            U8* o = &out[(size_t(y) * width + x) * 4];
            if (!hiQuality || k == 1) {
                const size_t i = (size_t(y) * W + x) * 3;
                const S32 c = coverage(i);
                if (c == 0)
                    continue;
                // The picture over black holds colour times alpha, so dividing by the coverage
                // restores the colour. Black 50 and white 178 in the three channels give c = 381
                // and f = 0.498: colour 100, alpha 127.
                const F32 f = F32(c) / 765.0f;
                o[0] = byte(black[i] / f), o[1] = byte(black[i + 1] / f), o[2] = byte(black[i + 2] / f);
                o[3] = byte(F32(c) / 3.0f);
                continue;
            }
            S32 sumC = 0, n = 0;
            F32 sumF = 0, r = 0, g = 0, b = 0;
            for (U32 sy = 0; sy < k; ++sy)
                for (U32 sx = 0; sx < k; ++sx) {
                    const size_t i = ((size_t(y) * k + sy) * W + x * k + sx) * 3;
                    const S32 c = coverage(i);
                    sumC += c;
                    sumF += F32(c) / 765.0f;
                    if (c) {
                        ++n;
                        r += black[i], g += black[i + 1], b += black[i + 2];
                    }
                }
            // Summed colour over summed coverage weights samples by their coverage, so empty ones
            // do not darken the edges. A sum near 0 gives black instead of a huge quotient.
            const F32 inv = sumF > 0.01f ? 1.0f / sumF : 0.0f;
            o[0] = byte(r * inv), o[1] = byte(g * inv), o[2] = byte(b * inv);
            // Alpha is averaged over the n covered samples: one opaque sample among four gives 765
            // / 3 = 255, not 63.
            o[3] = n ? byte(F32(sumC) / F32(3 * n)) : 0;
        }
}

namespace {

// The frame buffer's pixels of a rectangle (top at row y0) as RGB rows from the bottom, as GL
// reads pixels.
void readFrame(U32 x0, U32 y0, U32 w, U32 h, std::vector<U8>& rgb) {
    std::vector<U8> all;
    U32 fw = 0, fh = 0;
    gxHostReadEfb(all, fw, fh);
    rgb.assign(size_t(w) * h * 3, 0);
    for (U32 y = 0; y < h; ++y) {
        // With y0 = 10 and h = 4, output row 0 takes frame row 13. Rows and columns past the frame
        // stay 0.
        const U32 row = y0 + h - 1 - y;
        if (row >= fh)
            continue;
        for (U32 x = 0; x < w && x0 + x < fw; ++x)
            for (U32 c = 0; c < 3; ++c)
                rgb[(size_t(y) * w + x) * 3 + c] = all[((size_t(row) * fw) + x0 + x) * 4 + c];
    }
}

// The frame buffer is cleared only as a frame is copied out: a square of the colour at the far
// end of the (reversed) depth range serves.
void clearTo(F32 v) {
    TSGL(zuvedMatrixMode, GLenum(GL_PROJECTION));
    TSGL(zuvedPushMatrix);
    TSGL(zuvedLoadIdentity);
    TSGL(zuvedMatrixMode, GLenum(GL_MODELVIEW));
    TSGL(zuvedPushMatrix);
    TSGL(zuvedLoadIdentity);
    TSGL(zuvedDisable, GLenum(GL_TEXTURE_2D));
    TSGL(zuvedDisable, GLenum(GL_BLEND));
    TSGL(zuvedDisable, GLenum(GL_LIGHTING));
    // GL_ALWAYS lets the square replace the depths of the pass before. GL writes depth only while
    // the depth test is on, so snapshot enables it first.
    TSGL(zuvedDepthFunc, GLenum(GL_ALWAYS));
    TSGL(zuvedDepthMask, GLboolean(GL_TRUE));
    TSGL(zuvedDepthRange, 0.0, 0.0);
    TSGL(zuvedColor4f, v, v, v, 0.0f);
    TSGL(zuvedBegin, GLenum(GL_QUADS));
    TSGL(zuvedVertex3f, -1.0f, -1.0f, 0.0f);
    TSGL(zuvedVertex3f, 1.0f, -1.0f, 0.0f);
    TSGL(zuvedVertex3f, 1.0f, 1.0f, 0.0f);
    TSGL(zuvedVertex3f, -1.0f, 1.0f, 0.0f);
    TSGL(zuvedEnd);
    TSGL(zuvedDepthRange, 0.0, 1.0);
    TSGL(zuvedDepthFunc, GLenum(GL_LEQUAL));
    TSGL(zuvedPopMatrix);
    TSGL(zuvedMatrixMode, GLenum(GL_PROJECTION));
    TSGL(zuvedPopMatrix);
    TSGL(zuvedMatrixMode, GLenum(GL_MODELVIEW));
}

} // namespace

// Draws the instance's current detail, which must be chosen beforehand. When a size is 0 or the
// picture does not fit the screen, it returns false with rgba untouched and no state changed.
bool TSShapeInstance::snapshot(U32 width, U32 height, bool, const MatrixF& cameraIn, bool hiQuality,
                               std::vector<U8>& rgba) {
    const ZuvedVideoMode screen = zuvedGetVideoMode();
    if (!screen.width || !screen.height || !width || !height)
        return false;
    // k is the number of samples along one side of an output pixel. A 64 by 64 picture on a 640 by
    // 480 screen gets k = 4, as 512 rows would not fit, before smMaxSnapshotScale caps it.
    U32 k = 1;
    if (hiQuality)
        while (2 * k * width <= screen.width && 2 * k * height <= screen.height)
            k *= 2;
    k = std::min<U32>(k, U32(std::max(smMaxSnapshotScale, 1)));
    const U32 W = width * k, H = height * k;
    if (W > screen.width || H > screen.height)
        return false;
    RectI savedViewport;
    dglGetViewport(&savedViewport);
    F64 fl, fr, fb, ft, fn, ff;
    dglGetFrustum(&fl, &fr, &fb, &ft, &fn, &ff);
    const bool ortho = dglIsOrtho();
    const U32 x0 = screen.width / 2 - W / 2, y0 = screen.height / 2 - H / 2;
    dglSetViewport(RectI(S32(x0), S32(y0), S32(W), S32(H)));
    TSGL(zuvedMatrixMode, GLenum(GL_PROJECTION));
    TSGL(zuvedPushMatrix);
    TSGL(zuvedLoadIdentity);
    // A half-width of 0.1 at distance 1 grows to r at distance 10 r: with r = 2 the camera stands
    // 20 away and sees 2 to either side.
    const F32 r = shape->radius;
    // The shape's radius framed at the camera's distance of 10 r (a view r wide at the near plane
    // would leave the picture a few pixels across).
    dglSetFrustum(-0.1, 0.1, -0.1, 0.1, 1.0, 20.0 * r, false);
    TSGL(zuvedMatrixMode, GLenum(GL_MODELVIEW));
    TSGL(zuvedPushMatrix);
    // The caller's matrix stays as it was: the camera is placed on a copy.
    MatrixF cam = cameraIn;
    // The camera looks along its own y axis, so stepping back along it keeps the shape's centre in
    // mid-picture. The inverse then turns the camera's placement into the object-to-camera matrix.
    cam.setPosition(cam.getColumn3F(1) * (-10.0f * r) + shape->center);
    cam.inverse();
    dglLoadMatrix(&cam);
    TSGL(zuvedDisable, GLenum(GL_CULL_FACE));
    TSGL(zuvedDisable, GLenum(GL_LIGHTING));
    TSGL(zuvedEnable, GLenum(GL_DEPTH_TEST));
    TSGL(zuvedDepthFunc, GLenum(GL_LEQUAL));
    std::vector<U8> black, white;
    // Both passes must draw the same shape in the same pose, as tsSnapshotCombine takes a
    // difference between them for transparency.
    for (int pass = 0; pass < 2; ++pass) {
        resetRenderState();
        clearTo(pass == 0 ? 0.0f : 1.0f);
        render(currentDetail, currentIntraDetail, nullptr);
        resetRenderState();
        readFrame(x0, y0, W, H, pass == 0 ? black : white);
    }
    TSGL(zuvedDisable, GLenum(GL_DEPTH_TEST));
    TSGL(zuvedPopMatrix);
    TSGL(zuvedMatrixMode, GLenum(GL_PROJECTION));
    TSGL(zuvedPopMatrix);
    // The projection values the detail selection reads go back to the caller's.
    TSGL(zuvedPushMatrix);
    // This also changes the GL matrix, so it works on a pushed copy that the next pop discards;
    // the caller's matrix is already back.
    dglSetFrustum(fl, fr, fb, ft, fn, ff, ortho);
    TSGL(zuvedPopMatrix);
    TSGL(zuvedMatrixMode, GLenum(GL_MODELVIEW));
    dglSetViewport(savedViewport);
    tsSnapshotCombine(black, white, width, height, k, hiQuality, rgba);
    return true;
}

bool TSShapeInstance::snapshot(U32 width, U32 height, bool mip, const MatrixF& camera, S32 dl, F32 intraDL,
                               bool hiQuality, std::vector<U8>& rgba) {
    // The other overload renders currentDetail, so detail and pose are set before it; neither is
    // put back afterwards.
    setCurrentDetail(dl, intraDL);
    animate();
    return snapshot(width, height, mip, camera, hiQuality, rgba);
}

// ---- the billboard ----

BillboardWord::BillboardWord(U32 w)
    : equatorSteps(w & 0x7F), polarSteps((w >> 7) & 0x3F), polarAngle(F32((w >> 13) & 0x3F) * 0.02454369f),
      detailLevel(S32((w >> 19) & 0x0F)), size(S32((w >> 23) & 0xFF)), poles((w >> 31) != 0) {}

TSLastDetail::TSLastDetail(U32 eq, U32 polar, F32 angle, bool poles, U32 textureCount)
    : equatorSteps(eq), polarSteps(polar), polarAngle(angle), includePoles(poles), textures(textureCount, 0) {}

// Pictures are stored by yaw, with 2 * polar + 1 pitches for a yaw, and the two poles last. With
// eq = 4, polar = 1 and poles that makes 4 * 3 + 2 = 14.
TSLastDetail::TSLastDetail(TSShapeInstance* si, U32 eq, U32 polar, F32 angle, bool poles, S32 dl, S32 dim)
    : equatorSteps(eq), polarSteps(polar), polarAngle(angle), includePoles(poles) {
    const F32 pi = F32(M_PI);
    const F32 eqStep = eq ? 2.0f * pi / F32(eq) : 0.0f;
    const F32 polarStep = polar ? (pi / 2.0f - angle) / F32(polar) : 0.0f;
    std::vector<MatrixF> cameras;
    for (U32 i = 0; i < eq; ++i) {
        const F32 yaw = -pi + F32(i) * eqStep;
        // With polar = 1 and angle = 0.3 the pitches are -1.27, 0 and 1.27; with polar = 0 there
        // is one level view.
        F32 pitch = polar ? angle - pi / 2.0f : 0.0f;
        for (U32 j = 0; j < 2 * polar + 1; ++j) {
            MatrixF z(Point3F(0, 0, yaw)), x(Point3F(pitch, 0, 0));
            cameras.push_back(z * x);
            pitch += polarStep;
        }
    }
    if (poles) {
        cameras.push_back(MatrixF(Point3F(pi / 2.0f, 0, 0)));
        cameras.push_back(MatrixF(Point3F(-pi / 2.0f, 0, 0)));
    }
    for (const MatrixF& cam : cameras) {
        std::vector<U8> rgba;
        U32 tex = 0;
        // A failed snapshot or a dim of 0 still adds an entry, with texture name 0, so that later
        // pictures keep their index.
        if (dim > 0 && si->snapshot(U32(dim), U32(dim), true, cam, dl, 1.0f, true, rgba)) {
            TSGL(zuvedGenTextures, 1, &tex);
            TSGL(zuvedBindTexture, GLenum(GL_TEXTURE_2D), tex);
            TSGL(zuvedTexImage2D, GLenum(GL_TEXTURE_2D), 0, GLint(GL_RGBA), dim, dim, 0, GLenum(GL_RGBA),
                 GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(rgba.data()));
            TSGL(zuvedTexParameteri, GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_WRAP_S), GLint(GL_CLAMP));
            TSGL(zuvedTexParameteri, GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_WRAP_T), GLint(GL_CLAMP));
            TSGL(zuvedBindTexture, GLenum(GL_TEXTURE_2D), 0u);
        }
        textures.push_back(tex);
    }
    // The half-side r is also what a snapshot shows to either side of the centre, so the picture
    // appears at the shape's own size.
    const F32 r = si->getShape()->radius;
    corners[0].set(-r, 0, r);
    corners[1].set(r, 0, r);
    corners[2].set(r, 0, -r);
    corners[3].set(-r, 0, -r);
    center = si->getShape()->center;
}

TSLastDetail::~TSLastDetail() {
    // Once the emulation has stopped, the texture names are dropped without a call.
    if (zuvedIsStarted())
        for (U32 t : textures)
            if (t)
                TSGL(zuvedDeleteTextures, 1, static_cast<const GLuint*>(&t));
}

void TSLastDetail::chooseView(const MatrixF& mat, const Point3F&) {
    // v := R^T t, the camera-to-centre direction in object space.
    const Point3F t = mat.getPosition();
    Point3F v;
    for (U32 c = 0; c < 3; ++c)
        v[c] = mat[MatrixF::idx(c, 0)] * t.x + mat[MatrixF::idx(c, 1)] * t.y + mat[MatrixF::idx(c, 2)] * t.z;
    const F32 pi = F32(M_PI);
    const F32 len = v.len();
    // The angle between v and +z, near 0 for a camera below and near pi for one above. Clamping
    // the cosine keeps a value rounded past 1 from turning acos into NaN.
    F32 polar = 0.0f;
    // A camera at the centre looks along no direction: it takes the horizontal view.
    if ((includePoles || polarSteps > 0) && len > 0.0f)
        polar = std::acos(std::clamp(v.z / len, -1.0f, 1.0f));
    auto R = [&](U32 row, U32 col) { return mat[MatrixF::idx(col, row)]; };
    if (includePoles && len > 0.0f && (polar < polarAngle || polar > pi - polarAngle)) {
        // v points from the camera to the centre, so a polar angle near pi is a camera above. The
        // picture from above (taken first) has the object's +y at its top, the one from below its
        // -y; the square turns so that this axis points where the camera sees it. Read from R's
        // column, the roll stays defined straight overhead and follows a rolled camera.
        const bool fromAbove = polar > polarAngle;
        // The poles follow the ring views: with 4 equator steps and 1 polar step, above is 12 and
        // below is 13.
        currentView = S32(equatorSteps * (2 * polarSteps + 1)) + (fromAbove ? 0 : 1);
        const F32 up = fromAbove ? 1.0f : -1.0f;
        viewRotation = std::atan2(up * R(0, 1), up * R(2, 1));
    } else if (equatorSteps) {
        const F32 eqStep = 2.0f * pi / F32(equatorSteps);
        const F32 theta = std::atan2(v.x, v.y);
        // The factor 0.999 holds a theta of pi in the last column: with 8 steps, 7.992 becomes 7,
        // where 8 would be one too many.
        const S32 column = S32(0.999f * (pi + theta) / eqStep);
        F32 view = F32(column * S32(2 * polarSteps + 1));
        if (polarSteps > 0) {
            // Within a column the pictures go from the lowest camera up. With polarSteps = 2 and
            // polarAngle = 0 the step is pi / 4, so a polar of pi / 2 adds 2, the middle picture.
            // A polarAngle of pi / 2 makes the step 0, which must not be divided by.
            const F32 polarStep = (pi / 2.0f - polarAngle) / F32(polarSteps);
            view = polarStep > 0.0f ? view + (polar - polarAngle) / polarStep : view;
            view = view < 0.0f ? 0.0f : view;
        }
        currentView = S32(view);
        // The roll about the view axis; an upright camera draws the picture upright.
        viewRotation = std::atan2(R(0, 2), R(2, 2));
    } else {
        currentView = 0;
        viewRotation = 0.0f;
    }
    // renderNoFog indexes textures with this value, so it is held in range here.
    currentView = std::clamp(currentView, 0, std::max(S32(textures.size()) - 1, 0));
}

static void arraysOff() {
    TSGL(zuvedDisableClientState, GLenum(GL_VERTEX_ARRAY));
    TSGL(zuvedDisableClientState, GLenum(GL_NORMAL_ARRAY));
    TSGL(zuvedDisableClientState, GLenum(GL_TEXTURE_COORD_ARRAY));
}

void TSLastDetail::drawFan() {
    TSGL(zuvedEnableClientState, GLenum(GL_VERTEX_ARRAY));
    TSGL(zuvedEnableClientState, GLenum(GL_NORMAL_ARRAY));
    TSGL(zuvedEnableClientState, GLenum(GL_TEXTURE_COORD_ARRAY));
    TSGL(zuvedVertexPointer, 3, GLenum(GL_FLOAT), 0, static_cast<const void*>(corners));
    TSGL(zuvedNormalPointer, GLenum(GL_FLOAT), 0, static_cast<const void*>(smNorms));
    TSGL(zuvedTexCoordPointer, 2, GLenum(GL_FLOAT), 0, static_cast<const void*>(smTVerts));
    TSGL(zuvedDrawArrays, GLenum(GL_TRIANGLE_FAN), 0, 4);
}

void TSLastDetail::renderNoFog(TSShapeInstance*, F32 alpha) {
    const TSShapeInstance::RenderData& r = TSShapeInstance::smRenderData;
    TSGL(zuvedTexEnvi, GLenum(GL_TEXTURE_ENV), GLenum(GL_TEXTURE_ENV_MODE), GLint(GL_MODULATE));
    const F32 mat[4] = {1, 1, 1, alpha}, one[4] = {1, 1, 1, 1};
    TSGL(zuvedMaterialfv, GLenum(GL_FRONT_AND_BACK), GLenum(GL_AMBIENT_AND_DIFFUSE), static_cast<const F32*>(mat));
    TSGL(zuvedEnable, GLenum(GL_BLEND));
    TSGL(zuvedBlendFunc, GLenum(GL_SRC_ALPHA), GLenum(GL_ONE_MINUS_SRC_ALPHA));
    TSGL(zuvedEnable, GLenum(GL_TEXTURE_2D));
    const U32 tex = r.useOverrideTexture ? r.overrideTexture : textures[U32(currentView)];
    TSGL(zuvedBindTexture, GLenum(GL_TEXTURE_2D), tex);
    TSGL(zuvedColor4fv, static_cast<const F32*>(one));
    // With depth writes off, the square's transparent parts do not hide things drawn behind it
    // later.
    TSGL(zuvedDepthMask, GLboolean(GL_FALSE));
    drawFan();
    if (!smDirtyMode) {
        arraysOff();
        TSGL(zuvedDepthMask, GLboolean(GL_TRUE));
        TSGL(zuvedDisable, GLenum(GL_BLEND));
        TSGL(zuvedDisable, GLenum(GL_TEXTURE_2D));
    }
}

void TSLastDetail::renderFog_MultiCombine(TSShapeInstance* si, F32 alpha) {
    const ColorF& fog = TSShapeInstance::smRenderData.fogColor;
    TSGL(zuvedActiveTextureARB, GLenum(GL_TEXTURE0_ARB + 1));
    // The unit has to be enabled for its combine stage to run, though no source below reads its
    // texture.
    TSGL(zuvedEnable, GLenum(GL_TEXTURE_2D));
    const F32 c[4] = {fog.red, fog.green, fog.blue, fog.alpha};
    TSGL(zuvedTexEnvfv, GLenum(GL_TEXTURE_ENV), GLenum(GL_TEXTURE_ENV_COLOR), static_cast<const F32*>(c));
    tsgl::env(GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    // The result is fog * a + previous * (1 - a), a being the fog's alpha: 0.25 gives a quarter
    // fog and three quarters picture. Alpha passes through unchanged, which keeps the picture's
    // outline.
    tsgl::combineRGB(
        GL_INTERPOLATE_ARB,
        {{GL_CONSTANT_ARB, GL_SRC_COLOR}, {GL_PREVIOUS_ARB, GL_SRC_COLOR}, {GL_CONSTANT_ARB, GL_SRC_ALPHA}});
    tsgl::combineAlpha(GL_REPLACE, {{GL_PREVIOUS_ARB, GL_SRC_ALPHA}});
    TSGL(zuvedActiveTextureARB, GLenum(GL_TEXTURE0_ARB));
    // Forcing dirty mode makes renderNoFog leave its state on, because the clean-up here has to
    // cover unit 1 as well. The saved value decides whether that clean-up runs.
    const bool dirty = smDirtyMode;
    smDirtyMode = true;
    renderNoFog(si, alpha);
    smDirtyMode = dirty;
    if (!smDirtyMode) {
        TSGL(zuvedActiveTextureARB, GLenum(GL_TEXTURE0_ARB + 1));
        TSGL(zuvedDisable, GLenum(GL_TEXTURE_2D));
        TSGL(zuvedActiveTextureARB, GLenum(GL_TEXTURE0_ARB));
        arraysOff();
        TSGL(zuvedDisable, GLenum(GL_BLEND));
        TSGL(zuvedDepthMask, GLboolean(GL_TRUE));
        TSGL(zuvedDisable, GLenum(GL_TEXTURE_2D));
    } else {
        TSGL(zuvedActiveTextureARB, GLenum(GL_TEXTURE0_ARB));
    }
}

void TSLastDetail::render(TSShapeInstance* si, F32 alpha, bool fog) {
    // Nothing to draw without snapshots.
    if (textures.empty())
        return;
    TSGL(zuvedPushMatrix);
    MatrixF m;
    dglGetModelview(&m);
    Point3F c;
    // mulV rotates center without translating it; added to the position, it gives the centre in
    // camera space.
    m.mulV(center, &c);
    m.setPosition(m.getPosition() + c);
    chooseView(m, Point3F(1, 1, 1));
    const Point3F pos = m.getPosition();
    if (viewRotation * viewRotation > 0.0001f) {
        const F32 cs = std::cos(viewRotation), sn = std::sin(viewRotation);
        m.identity();
        // The square's z axis lands on (sn, 0, cs), the direction chooseView measured with atan2.
        // The object's own rotation is left out, since the picture already shows it.
        m[MatrixF::idx(0, 0)] = cs, m[MatrixF::idx(2, 0)] = sn;
        m[MatrixF::idx(0, 2)] = -sn, m[MatrixF::idx(2, 2)] = cs;
    } else {
        m.identity();
    }
    m.setPosition(pos);
    dglLoadMatrix(&m);
    // The identity above dropped the scale, so it is applied again.
    if (const Point3F* s = TSShapeInstance::smRenderData.objectScale)
        TSGL(zuvedScalef, s->x, s->y, s->z);
    // Without the second combine stage, fog is imitated by fading: alpha 1 under a fog alpha of
    // 0.25 draws at 0.75.
    if (fog && gGLState.suppTexEnvCombine && gGLState.suppARBMultitexture && !gOpenGLDisableARBMT)
        renderFog_MultiCombine(si, alpha);
    else
        renderNoFog(si, fog ? alpha * (1.0f - TSShapeInstance::smRenderData.fogColor.alpha) : alpha);
    TSGL(zuvedPopMatrix);
}

// ---- the shape's billboards ----

void TSShape::setupBillboardDetails(TSShapeInstance* si) {
    if (!billboardDetails.empty())
        return;
    // The list runs parallel to details, with null where a detail has no billboard.
    billboardDetails.assign(details.size(), nullptr);
    for (U32 i = 0; i < details.size(); ++i) {
        if (details[i].subtree >= 0)
            continue;
        // Files are priced when read; a shape made otherwise gets no billboard it cannot afford.
        const BillboardWord w(U32(details[i].objectDetail));
        if (!w.affordable())
            continue;
        billboardDetails[i] =
            new TSLastDetail(si, w.equatorSteps, w.polarSteps, w.polarAngle, w.poles, w.detailLevel, w.size);
    }
}

void TSShape::destroyBillboardDetails() {
    for (TSLastDetail* b : billboardDetails)
        delete b;
    // An empty list lets setupBillboardDetails build the billboards again.
    billboardDetails.clear();
}
