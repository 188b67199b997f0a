// Drawing the sky: a screen-filling quad in the fog colour, a camera-centred box whose sides stop
// at the fog line, the cloud layers clipped to the same line, and the fog bands over the horizon.
// The band heights and opacities come from the camera's depth inside the height fog volumes.
#include <algorithm>
#include <cmath>

#include "gfx/dgl.h"
#include "gfx/gTexManagerGL.h"
#include "gfx/zuvEd.h"
#include "math/mRect.h"
#include "scene/lkUtil.h"
#include "scene/sceneState.h"
#include "sim/sim.h"
#include "terrain/sky.h"

namespace {

constexpr F32 kLowestUpperBand = 60.0f;

// The low byte of floor(255 x alpha), without an undefined conversion for odd values.
U8 alphaByte(F32 alpha) {
    // An alpha of 0.5 gives 127 and 1.0 gives 255, while 1.5 gives 382, whose low byte is 126. The
    // test below catches NaN, which is not equal to itself, and values no S32 can hold; both
    // become 0.
    const F64 v = std::floor(255.0 * F64(alpha));
    if (!(v == v) || v >= 2147483647.0 || v <= -2147483648.0)
        return 0;
    return U8(S32(v) & 0xFF);
}

} // namespace

// Queues at most one image per state key and returns false in every case; the drawing itself
// happens later in renderObject.
bool Sky::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    if (isLastState(state, stateKey))
        return false;
    setLastState(state, stateKey);
    if (state->isObjectRendered(this)) {
        SceneRenderImage* image = new SceneRenderImage;
        image->object = this;
        image->isTranslucent = false;
        image->sortType = SceneRenderImage::SortSky;
        state->insertRenderImage(image);
    }
    return false;
}

void Sky::renderObject(SceneState* state, SceneRenderImage*) {
    if (mLastForce16Bit != TextureManagerGL::force16BitTexture ||
        mLastForcePaletted != TextureManagerGL::forcePalettedTexture)
        setVisibility();

    RectI viewport;
    dglGetViewport(&viewport);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    state->setupObjectProjection(this);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedLoadIdentity();
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    zuvedLoadIdentity();

    // The whole view in the fog colour first.
    zuvedEnable(GL_BLEND);
    // One and zero replace what is in the frame buffer, so the quad covers it although blending is
    // on.
    zuvedBlendFunc(GL_ONE, GL_ZERO);
    zuvedColor3ub(mRealFogColor.red, mRealFogColor.green, mRealFogColor.blue);
    zuvedBegin(GL_TRIANGLE_FAN);
    // Both matrices are the identity here, so coordinates from -1 to 1 span the viewport whatever
    // way the camera looks.
    zuvedVertex3f(-1, -1, -1);
    zuvedVertex3f(-1, 1, -1);
    zuvedVertex3f(1, 1, -1);
    zuvedVertex3f(1, -1, -1);
    zuvedEnd();
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();

    state->setupObjectProjection(this);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    const Point3F& cam = state->getCameraPosition();
    // Moving the origin to the camera keeps the box centred on it, so the sky shows no parallax as
    // the camera travels.
    zuvedTranslatef(cam.x, cam.y, cam.z);

    zuvedEnable(GL_TEXTURE_2D);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // The sky leaves no depth behind, so geometry drawn later is not hidden by the box, however
    // near its walls are. Depth writes must be turned on again after render.
    zuvedDepthMask(GL_FALSE);
    render(state);

    zuvedDisable(GL_TEXTURE_2D);
    zuvedDisable(GL_BLEND);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    zuvedDepthMask(GL_TRUE);
    // These pops match the pushes on each matrix stack above; an early return between them would
    // leave the stacks unbalanced.
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();
    dglSetViewport(viewport);
}

void Sky::bandsFor(F32 camZ, F32* banHeights, F32* alphaBan, F32& depthInFog) {
    depthInFog = 0.0f;
    // Positive while the camera is below the top of the highest volume, negative above it. Without
    // volumes it stays 0, which also takes the clear-sky branch and keeps calcAlphas_Heights from
    // reading a volume that isn't there.
    if (mNumFogVolumes)
        depthInFog = mMaxFogHeight - camZ;
    if (depthInFog > 0.0f) {
        calcAlphas_Heights(camZ, banHeights, alphaBan, depthInFog);
    } else {
        alphaBan[0] = alphaBan[1] = 0.0f;
        banHeights[0] = 0.0f;
        banHeights[1] = kLowestUpperBand;
    }
    // Both bands are set to the very value domeHeight returns, because renderSkyBox and renderBans
    // compare against it directly.
    if (banHeights[0] >= domeHeight())
        banHeights[0] = banHeights[1] = domeHeight();
}

void Sky::render(SceneState* state) {
    if (gClientSceneGraph) {
        const F32 d = gClientSceneGraph->getVisibleDistanceMod();
        // The box depends on the visible distance, so it is rebuilt only when the modifier
        // changes. calcPoints has to come first: it sets the shared cloud radius before the layers
        // set their points.
        if (d != mLastDistanceMod) {
            calcPoints();
            for (Cloud& layer : mCloudLayer)
                layer.setPoints();
            mLastDistanceMod = d;
        }
    }
    const F32 camZ = state->getCameraPosition().z;
    F32 banHeights[2], alphaBan[2], depthInFog = 0.0f;
    bandsFor(camZ, banHeights, alphaBan, depthInFog);

    // Once the upper band is opaque under the fog top, box, clouds and bands are all skipped and
    // the fog-coloured quad is the whole sky.
    if (alphaBan[1] < 1.0f || mNumFogVolumes == 0)
        renderSkyBox(banHeights[0], alphaBan[1]);

    if (alphaBan[1] < 1.0f || depthInFog < 0.0f) {
        if (smCloudsOn && mStormCloudsOn && smSkyOn) {
            // Each plane passes through the camera and meets one box wall at the lower band's
            // height, since s / c equals that height over the half edge. The clouds are thus cut
            // along the same line as the box sides.
            const F32 theta = std::atan2(banHeights[0], boxHalf());
            const F32 s = std::sin(theta), c = std::cos(theta);
            const PlaneF planes[4] = {PlaneF(s, 0, c, 0), PlaneF(-s, 0, c, 0), PlaneF(0, s, c, 0), PlaneF(0, -s, c, 0)};
            const S32 layers = std::min(smNumCloudsOn, mNumCloudLayers);
            for (S32 i = 0; i < layers; i++)
                mCloudLayer[i].render(Sim::getCurrentTime(), U32(i), mNumCloudLayers, planes);
        }
        if (!noRenderBans) {
            Point3F banPoints[2][20];
            Point3F cornerPoints[10];
            calcBans(banHeights, banPoints, cornerPoints);
            zuvedDisable(GL_TEXTURE_2D);
            zuvedEnable(GL_BLEND);
            zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            renderBans(alphaBan, banHeights, banPoints, cornerPoints);
        }
        zuvedDisable(GL_BLEND);
        zuvedEnable(GL_TEXTURE_2D);
    }

    // The volumes are handed over once here; after that updateFog and updateRealFog pass them on
    // when they change them.
    if (mFogPending) {
        if (SceneGraph* graph = getSceneManager())
            graph->setFogVolumes(mNumFogVolumes, mFogVolumes);
        mFogPending = false;
    }
    // Storms advance after the bands are drawn, so a step shows in the bands from the next frame.
    // The index is checked before it is used on the volume records.
    if (mStormFogOn && mStormFogData.current >= 0 && U32(mStormFogData.current) < MaxFogVolumes &&
        mStormFogData.volume[mStormFogData.current].state != isDone)
        updateFog();
    if (mStormFogOn && mRealFogOn)
        updateRealFog();
}

void Sky::calcPoints() {
    const F32 distance = gClientSceneGraph ? gClientSceneGraph->getVisibleDistance() * SceneGraph::smVisibleDistanceMod
                                           : visibleDistance;
    mRadius = 0.95f * distance;
    Cloud::setRadius(mRadius);
    // Dividing by the root of three puts the box corners, not its walls, at the radius: a distance
    // of 1000 gives a radius of 950 and a half edge of about 548.
    const F32 a = mRadius / std::sqrt(3.0f);
    const Point3F ring[4] = {Point3F(-a, -a, 0), Point3F(a, -a, 0), Point3F(a, a, 0), Point3F(-a, a, 0)};
    for (U32 i = 0; i < 4; i++) {
        mPoints[i].set(ring[i].x, ring[i].y, a);
        mPoints[i + 5].set(ring[i].x, ring[i].y, -a);
    }
    // The first corner is repeated at the end of each ring, so that side 3 can read side + 1 and
    // side + 6 without wrapping.
    mPoints[4] = mPoints[0];
    mPoints[9] = mPoints[5];

    mMaxFogHeight = 0.0f;
    for (U32 i = 0; i < mNumFogVolumes; i++)
        mMaxFogHeight = std::max(mMaxFogHeight, mFogVolumes[i].maxHeight);

    // Coordinates stay half a texel inside the edges, so filtering doesn't reach past them and
    // show seams. A width of 512, also the fallback, gives about 0.00098 and 0.99902.
    const U32 w = mSkyHandle[0] && mSkyHandle[0].getWidth() ? mSkyHandle[0].getWidth() : 512;
    const F32 h = 0.5f / F32(w);
    const F32 e = F32(w - 1) / F32(w) + h;
    mTexCoord[0].set(h, h);
    mTexCoord[1].set(e, h);
    mTexCoord[2].set(h, e);
    mTexCoord[3].set(e, e);

    mBoxCorners = mPoints[1];
    mDomePoint.set(a, 0, a);
    mDomePoint.normalize(a);
    mTopCentre.set(0, 0, a);
}

void Sky::calcAlphas_Heights(F32 camZ, F32* banHeights, F32* alphaBan, F32 depthInFog) {
    const U32 n = std::max(mNumFogVolumes, 1u);
    const F32 V = visibleDistance;
    const F32 a = boxHalf(), zs = domeHeight();
    // The percentage blends from the sky's own distance to the volume's: 500 and 100 at 0.25 give
    // 400.
    auto effective = [V](const FogVolume& f) { return (f.visibleDistance - V) * f.percentage + V; };
    const F32 L = effective(mFogVolumes[n - 1]);
    F32 fogDist = L;
    for (U32 i = 0; i + 1 < n; i++) {
        const FogVolume& f = mFogVolumes[i];
        const F32 D = effective(f);
        if (D < L) {
            // The part of the volume above the camera: all of it from below, the rest from inside,
            // and nothing from over its top. With L 500, D 250, a volume from 0 to 50 and the
            // camera at 20, t is 30 and fogDist loses 60.
            const F32 t = camZ < f.minHeight ? f.maxHeight - f.minHeight : f.maxHeight - camZ;
            if (t > 0.0f)
                fogDist -= (L / D) * t;
        }
    }
    F32 sphereHeight = 0.0f;
    if (fogDist > 0.0f)
        sphereHeight = (a * depthInFog) / (0.2f * fogDist);
    banHeights[1] = zs;
    if (sphereHeight < zs)
        banHeights[1] = std::max(sphereHeight, kLowestUpperBand);

    if (fogDist > depthInFog) {
        // A sight line as long as fogDist that just reaches the fog top covers r horizontally, and
        // x is its height at the box wall. For 500 and a depth of 300, r is 400; a half edge of
        // 200 gives x = 150. The test above keeps the root real and r above zero.
        const F32 r = std::sqrt(fogDist * fogDist - depthInFog * depthInFog);
        const F32 x = (a * depthInFog) / r;
        banHeights[0] = x < zs ? x : zs;
        if (banHeights[0] == zs && banHeights[1] == zs) {
            // The line now passes over the dome height, and the excess, turned into horizontal
            // distance, fades in the top. With a half edge of 200, dome height 141, fogDist 500
            // and depth 400, r is 300, x about 267 and q about 94, so the alpha is about 0.47.
            const F32 q = (x - zs) * (r / depthInFog);
            alphaBan[1] = q <= a ? q / a : 1.0f;
            alphaBan[0] = 1.0f;
        } else {
            alphaBan[0] = banHeights[0] / zs;
            alphaBan[1] = 0.0f;
        }
    } else {
        // The fog top is out of sight, so the fog covers everything.
        alphaBan[0] = alphaBan[1] = 1.0f;
        banHeights[0] = banHeights[1] = zs;
    }
    // The first volume's percentage scales both bands, so a fog storm raises or lowers them. The
    // upper one is then held at its minimum again, as scaling may have taken it below.
    banHeights[0] *= mFogVolumes[0].percentage;
    banHeights[1] *= mFogVolumes[0].percentage;
    if (banHeights[1] < kLowestUpperBand)
        banHeights[1] = kLowestUpperBand;
}

// The order runs top left, top right, bottom right, bottom left, which calcTexCoords relies on
// after clipping.
void Sky::setRenderPoints(Point3F* out, S32 side) {
    out[0] = mPoints[side];
    out[1] = mPoints[side + 1];
    out[2] = mPoints[side + 6];
    out[3] = mPoints[side + 5];
}

void Sky::calcTexCoords(Point2F* out, Point3F* renderPoints, S32) {
    for (U32 i = 0; i < 4; i++)
        out[i] = mTexCoord[i];
    const F32 a = boxHalf();
    const F32 height = std::floor(std::fabs(a) + std::fabs(-a));
    // A box less than a unit high has no texture height to spread: the cut edge takes the bottom.
    const F32 v = height > 0.0f ? (a - renderPoints[3].z) / height : mTexCoord[2].y;
    // The lower corners run right to left: (e, v) under the right top corner, then (h, v).
    out[2].set(mTexCoord[3].x, v);
    out[3].set(mTexCoord[2].x, v);
}

void Sky::renderSkyBox(F32 lowerBanHeight, F32 alphaBanUpper) {
    const bool textured = useSkyTextures && smSkyOn;
    if (!textured) {
        zuvedDisable(GL_TEXTURE_2D);
        zuvedColor3ub(mRealSkyColor.red, mRealSkyColor.green, mRealSkyColor.blue);
    }
    const U32 faces = renderBottomTexture ? 6 : 5;
    S32 side = 0;
    for (U32 i = 0; i < faces; i++) {
        // With the lower band at the dome height the sides are hidden, and only the top face is
        // drawn, until the upper band is opaque too.
        if (lowerBanHeight == domeHeight() && (i != 4 || alphaBanUpper >= 1.0f))
            continue;
        if (!mSkyHandle[i])
            continue;
        zuvedBindTexture(GL_TEXTURE_2D, mSkyHandle[i].getGLName());
        if (i < 4) {
            Point3F pts[LKMaxWindingPoints + 1];
            setRenderPoints(pts, side);
            U32 count = 4;
            // Clips away the part of the side below the lower band. A count of zero means nothing
            // is left to draw.
            if (!noRenderBans)
                lkUtil_clipToPlane(pts, count, PlaneF(0, 0, 1, -lowerBanHeight));
            if (count) {
                Point2F tex[4];
                calcTexCoords(tex, pts, side);
                zuvedBegin(GL_TRIANGLE_FAN);
                for (U32 k = 0; k < count; k++) {
                    const Point2F& t = tex[std::min(k, 3u)];
                    zuvedTexCoord2f(t.x, t.y);
                    zuvedVertex3f(pts[k].x, pts[k].y, pts[k].z);
                }
                zuvedEnd();
            }
            side++;
        } else {
            // The stored texture corners go row by row, so the last two are exchanged here to run
            // round the face as the fan needs.
            const U32 top[4] = {3, 2, 1, 0}, bottom[4] = {5, 6, 7, 8}, tex[4] = {0, 1, 3, 2};
            const U32* corners = i == 4 ? top : bottom;
            zuvedBegin(GL_TRIANGLE_FAN);
            for (U32 k = 0; k < 4; k++) {
                zuvedTexCoord2f(mTexCoord[tex[k]].x, mTexCoord[tex[k]].y);
                const Point3F& p = mPoints[corners[k]];
                zuvedVertex3f(p.x, p.y, p.z);
            }
            zuvedEnd();
        }
    }
    if (!useSkyTextures)
        zuvedEnable(GL_TEXTURE_2D);
}

void Sky::calcBans(F32* banHeights, Point3F banPoints[2][20], Point3F* cornerPoints) {
    const F32 a = boxHalf();
    // The step is a sixteenth of a turn. Point 16 falls on point 0 again and closes the ring,
    // which is why renderBans draws 17 points.
    const F32 step = 0.39269909f;
    const F64 end = 2.0 * M_PI + M_PI / 8.0;
    for (U32 b = 0; b < 2; b++) {
        // Above the box's half edge the ring would have no radius: the band closes at the top.
        const F32 h = std::min(banHeights[b], a);
        // Ring points lie on a sphere whose radius is the half edge: with 100 and a height of 60,
        // the ring's radius is 80.
        const F32 q = a != 0.0f ? h / a : 0.0f;
        const F32 r = a * std::sqrt(std::max(0.0f, 1.0f - q * q));
        U32 i = 0;
        for (F32 angle = 0.0f; F64(angle) <= end && i < 20; angle += step, i++)
            banPoints[b][i].set(-r * std::cos(angle), r * std::sin(angle), h);
    }
    // Eight points fan out over one quarter between the square walls and the round lower ring,
    // starting at the box corner. The outer edge sits one unit lower than the ring.
    const F32 below = banHeights[0] - 1.0f;
    cornerPoints[0].set(-a, a, below);
    cornerPoints[1].set(-a, 0, below);
    for (U32 i = 0; i < 5; i++)
        cornerPoints[2 + i] = banPoints[0][i];
    cornerPoints[7].set(0, a, below);
}

void Sky::renderBans(F32* alphaBan, F32* banHeights, Point3F banPoints[2][20], Point3F* cornerPoints) {
    const U8 r = mRealFogColor.red, g = mRealFogColor.green, b = mRealFogColor.blue;
    const U8 a0 = alphaByte(alphaBan[0]), a1 = alphaByte(alphaBan[1]);
    auto vertex = [&](const Point3F& p, U8 alpha) {
        zuvedColor4ub(r, g, b, alpha);
        zuvedVertex3f(p.x, p.y, p.z);
    };
    // The strip fades from opaque at the lower ring to the first alpha at the upper one. At the
    // dome height both rings coincide, so there is nothing to draw.
    if (banHeights[0] < domeHeight()) {
        zuvedBegin(GL_TRIANGLE_STRIP);
        for (U32 i = 0; i < 17; i++) {
            vertex(banPoints[0][i], 255);
            vertex(banPoints[1][i], a0);
        }
        zuvedEnd();
    }
    // The cap continues from the first alpha at the upper ring to the second at the top centre, so
    // no edge shows where it meets the strip.
    zuvedBegin(GL_TRIANGLE_FAN);
    vertex(mTopCentre, a1);
    for (U32 i = 0; i < 17; i++)
        vertex(banPoints[1][i], a0);
    zuvedEnd();

    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    for (U32 turn = 0; turn < 4; turn++) {
        // Rotations add up, as the matrix isn't reset between turns: the quarters land at 0, 90,
        // 270 and 180 degrees, covering each once.
        zuvedRotatef(90.0f * F32(turn), 0, 0, 1);
        zuvedBegin(GL_TRIANGLE_FAN);
        for (U32 i = 0; i < 8; i++)
            vertex(cornerPoints[i], 255);
        zuvedEnd();
    }
    zuvedPopMatrix();
}
