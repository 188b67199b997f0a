/*
 * Shapes, scrolls, clips and draws a cloud layer, and steps the storm that fades layers in or out.
 * setPoints builds the grid and its alphas; render then works out the elapsed steps, scrolls the
 * texture, moves the storm if it is this layer's turn, and clips and draws the sixteen quads. The
 * storm record and the radius are static, so the layers share them. startStorm has to come before
 * calcStorm, which reads the state it sets.
 */
#include "terrain/cloud.h"

#include <algorithm>
#include <cmath>

#include "console/console.h"
#include "gfx/zuvEd.h"

F32 Cloud::mRadius = 1.0f;
Cloud::StormData Cloud::mGStormData;

namespace {

constexpr F32 kOnPlane = 0.005f;

F32 clamp01(F32 v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

} // namespace

Cloud::Cloud() {
    std::fill(std::begin(mStormAlpha), std::end(mStormAlpha), 1.0f);
    // The radius is shared, so making another layer resets it to 1 for the others too; a radius
    // set before the last layer is made is lost.
    mRadius = 1.0f;
    // A new layer ends any storm in progress.
    mGStormData.running = false;
    mGStormData.layer = 3;
    mGStormData.fadeRate = 0.0f;
    mGStormData.stormState = isDone;
}

Cloud::~Cloud() = default;

void Cloud::setHeights(F32 center, F32 inner, F32 edge) {
    mApexHeight = center;
    mMidHeight = inner;
    mRimHeight = edge;
}

void Cloud::setTexture(const TextureHandle& texture) {
    if (texture)
        mCloudHandle = texture;
}

void Cloud::setPoints() {
    const F32 r = mRadius;
    const F32 hC = r * mApexHeight, hI = r * mMidHeight, hE = r * mRimHeight;
    const F32 step = (r - (-r)) * 0.25f;
    for (S32 i = 0; i < GridSize; i++)
        for (S32 j = 0; j < GridSize; j++) {
            F32 h = hE;
            if (i == 2 && j == 2)
                h = hC;
            else if (i >= 1 && i <= 3 && j >= 1 && j <= 3)
                h = hI;
            mPoints[i * GridSize + j].set(-r + j * step, r - i * step, h);
        }
    // The corners follow the slope of the rim down.
    auto lower = [this](S32 corner, S32 a, S32 b, S32 inner) {
        // The sum of two rim neighbours less the inner point completes a parallelogram, so x and y
        // stay at the corner and only the height changes. With heights 0.45 and 0.4 the corner
        // gets 2 * 0.4 - 0.45 = 0.35 radii.
        mPoints[corner] = (mPoints[a] + mPoints[b]) * 0.5f * 2.0f - mPoints[inner];
    };
    lower(0, 1, 5, 6);
    lower(4, 3, 9, 8);
    lower(20, 15, 21, 16);
    lower(24, 19, 23, 18);
    calcAlpha();
}

void Cloud::calcAlpha() {
    for (S32 i = 0; i < PointCount; i++) {
        const F32 d = std::sqrt(mPoints[i].x * mPoints[i].x + mPoints[i].y * mPoints[i].y);
        // Height plays no part in this distance. The centre gives 1.3 and is cut to 1, an inner
        // diagonal point at 0.707 radii keeps about 0.59, and rim points, at 1 radius or more,
        // give 0.3 or less and drop to 0, so the outer edge is transparent.
        F32 a = 1.3f - d / mRadius;
        if (a < 0.4f)
            a = 0.0f;
        else if (a > 0.8f)
            a = 1.0f;
        mAlpha[i] = a;
    }
}

void Cloud::updateCoord() {
    mScrollOffset += mSpeed * mTimeDelta;
    // Whole repeats are dropped, which a repeating texture does not show and which keeps the
    // offset small. The rounding follows the sign of the speed: 1.25 becomes 0.25, and at negative
    // speed -1.25 becomes -0.25.
    mScrollOffset.x -= mSpeed.x < 0.0f ? std::ceil(mScrollOffset.x) : std::floor(mScrollOffset.x);
    mScrollOffset.y -= mSpeed.y < 0.0f ? std::ceil(mScrollOffset.y) : std::floor(mScrollOffset.y);
    for (S32 r = 0; r < GridSize; r++)
        for (S32 c = 0; c < GridSize; c++)
            mTexCoords[r * GridSize + c].set(c * mTextureScale.x + mScrollOffset.x,
                                             r * mTextureScale.y - mScrollOffset.y);
}

void Cloud::setRenderPoints(Point3F* points, Point2F* texCoords, F32* alpha, F32* stormAlpha, S32 index) const {
    // The corners go round the quad's edge, as the clipper and the triangle fan need: index 0
    // yields 0, 5, 6, 1.
    const S32 order[4] = {index, index + 5, index + 6, index + 1};
    for (S32 k = 0; k < 4; k++) {
        points[k] = mPoints[order[k]];
        texCoords[k] = mTexCoords[order[k]];
        alpha[k] = mAlpha[order[k]];
        stormAlpha[k] = mStormAlpha[order[k]];
    }
}

void Cloud::clipToPlane(Point3F* points, Point2F* texCoords, F32* alpha, F32* stormAlpha, U32& count,
                        const PlaneF& plane) {
    const U32 n = count;
    if (n == 0)
        return;
    if (n > MaxClipPoints) {
        Con::errorf("MaxWindingPoints exceeded in scenegraph.  Fatal error.");
        count = 0;
        return;
    }
    S8 sides[MaxClipPoints + 1];
    U32 start = n;
    for (U32 i = 0; i < n; i++) {
        const F32 d = plane.distToPlane(points[i]);
        sides[i] = S8(d >= kOnPlane ? 1 : (d <= -kOnPlane ? -1 : 0));
        if (start == n && sides[i] > 0)
            start = i;
    }
    // With no vertex strictly in front the polygon is dropped, even if some of its vertices lie on
    // the plane.
    if (start == n) {
        count = 0;
        return;
    }

    struct Vertex {
        Point3F p;
        Point2F t;
        F32 a, s;
    };
    auto at = [&](U32 i) { return Vertex{points[i], texCoords[i], alpha[i], stormAlpha[i]}; };
    auto crossing = [&](U32 i, U32 j) {
        const Point3F ab = points[j] - points[i];
        // t is the fraction of the edge before the plane: distances 3 and -1 give -3 / -4 = 0.75.
        // The ends passed in have different side values, which keeps the divisor from being zero.
        const F32 t = -plane.distToPlane(points[i]) / mDot(plane.getNormal(), ab);
        return Vertex{points[i] + ab * t, texCoords[i] + (texCoords[j] - texCoords[i]) * t,
                      alpha[i] + (alpha[j] - alpha[i]) * t, stormAlpha[i] + (stormAlpha[j] - stormAlpha[i]) * t};
    };
    auto put = [&](U32 i, const Vertex& v) {
        points[i] = v.p;
        texCoords[i] = v.t;
        alpha[i] = v.a;
        stormAlpha[i] = v.s;
    };

    // A pass of the walk writes up to two vertices and one more follows after the loop, so 127
    // entries can grow to 130.
    Vertex out[MaxClipPoints + 2];
    U32 outCount = 0;
    U32 cur = start, next = (start + 1) % n;
    while (next != start) {
        if (outCount + 2 > MaxClipPoints + 1)
            break;
        const S32 sc = sides[cur], sn = sides[next];
        if (sc >= 0 && sn >= 0) {
            out[outCount++] = at(cur);
            cur = next;
            next = (next + 1) % n;
            continue;
        }
        if (sc < 0) {
            Con::errorf("LKUtil::clipToPlane: error in polygon clipper");
            count = 0;
            return;
        }
        out[outCount++] = at(cur);
        if (sc > 0)
            out[outCount++] = crossing(cur, next);
        next = (next + 1) % n;
        while (sides[next] < 0)
            next = (next + 1) % n;
        // The last vertex behind the plane is overwritten with the point where the outline comes
        // back, and the walk goes on from there. With A and B in front and C and D behind, the
        // result is A, B, the cut on BC, and the cut on DA held in D's slot.
        const U32 last = (next + n - 1) % n;
        put(last, crossing(last, next));
        sides[last] = 0;
        cur = last;
    }
    out[outCount++] = at(cur);
    if (outCount > MaxClipPoints) {
        Con::errorf("MaxWindingPoints exceeded in scenegraph.  Fatal error.");
        count = 0;
        return;
    }
    for (U32 i = 0; i < outCount; i++)
        put(i, out[i]);
    count = outCount;
}

void Cloud::render(U32 currentTime, U32 layer, S32 numLayers, const PlaneF* planes) {
    mGStormData.numCloudLayers = numLayers;
    mTimeDelta = 1.0f;
    if (mLastTime != 0.0f)
        mTimeDelta = (F32(currentTime) - mLastTime) / 32.0f;
    // The clock advances before the early returns, so a layer hidden by the storm does not leap
    // ahead when it is drawn again.
    mLastTime = F32(currentTime);

    if (!mCloudHandle)
        return;
    if (mGStormData.running && S32(layer) > mGStormData.layer)
        return;
    updateCoord();
    if (mGStormData.running && S32(layer) == mGStormData.layer)
        updateStorm();

    zuvedBindTexture(GL_TEXTURE_2D, mCloudHandle.getGLName());
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    Point3F pts[MaxClipPoints + 1];
    Point2F tex[MaxClipPoints + 1];
    F32 alpha[MaxClipPoints + 1], storm[MaxClipPoints + 1];
    for (S32 row = 0; row < 4; row++)
        for (S32 col = 0; col < 4; col++) {
            setRenderPoints(pts, tex, alpha, storm, row * GridSize + col);
            U32 count = 4;
            for (S32 p = 0; p < 4 && count; p++)
                clipToPlane(pts, tex, alpha, storm, count, planes[p]);
            if (!count)
                continue;
            zuvedBegin(GL_TRIANGLE_FAN);
            for (U32 k = 0; k < count; k++) {
                zuvedColor4f(1.0f, 1.0f, 1.0f, alpha[k] * storm[k]);
                zuvedTexCoord2f(tex[k].x, tex[k].y);
                zuvedVertex3f(pts[k].x, pts[k].y, pts[k].z);
            }
            zuvedEnd();
        }
    zuvedDisable(GL_BLEND);
}

// ---------------------------------------------------------------------------------------------
// The cloud storm

void Cloud::startStorm(SkyState state) {
    mGStormData.running = true;
    mGStormData.stormState = state;
    if (state == goingOut) {
        mGStormData.fadingOut = true;
        mGStormData.fadingIn = false;
        // Clearing begins at the top layer, found from the layer count that the last render
        // stored.
        mGStormData.layer = mGStormData.numCloudLayers - 1;
    } else {
        mGStormData.fadingIn = mGStormData.fadingOut = false;
        mGStormData.layer = 0;
    }
}

void Cloud::calcStorm(F32 speed, F32 fadeRate) {
    const F32 r = mRadius;
    const F32 slope = mSpeed.x != 0.0f ? mSpeed.y / mSpeed.x : 0.0f;
    if (std::fabs(mSpeed.x) >= std::fabs(mSpeed.y)) {
        // The patch begins two radii out on the axis of the faster scroll and heads for the centre
        // along it; updateStorm watches just that axis.
        mStormCentre.x = mSpeed.x >= 0.0f ? 2.0f * r : -2.0f * r;
        mStormCentre.y = slope * mStormCentre.x;
        mStormSpeed.x = mStormCentre.x > 0.0f ? -speed : speed;
        mStormSpeed.y = slope * (mStormCentre.y > 0.0f ? -speed : speed);
        mGStormData.travelAxis = 120.0f;
    } else {
        mStormCentre.y = mSpeed.y >= 0.0f ? -2.0f * r : 2.0f * r;
        mStormCentre.x = slope * mStormCentre.y;
        mStormSpeed.y = mStormCentre.y > 0.0f ? -speed : speed;
        // Straight along y the slope is 0 and the patch does not drift sideways.
        const F32 across = mStormCentre.x > 0.0f ? -speed : speed;
        mStormSpeed.x = slope != 0.0f ? across / slope : 0.0f;
        mGStormData.travelAxis = 121.0f;
    }
    mGStormData.fadeRate = fadeRate;
    for (S32 i = 0; i < PointCount; i++)
        mStormAlphaGoal[i] = clamp01(1.0f - mPoints[i].len() / r);
    if (mGStormData.stormState == goingOut)
        mStormCentre.set(0.0f, 0.0f);
}

void Cloud::updateStorm() {
    StormData& s = mGStormData;
    if (!s.fadingIn && !s.fadingOut) {
        mStormCentre += mStormSpeed * mTimeDelta;
        const bool alongX = s.travelAxis == 120.0f;
        const F32 o = alongX ? mStormCentre.x : mStormCentre.y;
        const F32 v = alongX ? mStormSpeed.x : mStormSpeed.y;
        const F32 r = mRadius;
        if (s.stormState == comingIn) {
            // Once an arriving patch has passed the origin it stops drifting, and the whole layer
            // fades up to full.
            if ((v > 0.0f && o > 0.0f) || (v < 0.0f && o < 0.0f))
                s.fadingIn = true;
        } else if ((v > 0.0f && o > 2.0f * r) || (v < 0.0f && o < -2.0f * r)) {
            s.layer -= 1;
            s.running = s.layer >= 0;
            if (s.running) {
                s.fadingOut = true;
                // By now fadingOut belongs to the layer below. Going on would test this layer's
                // nearly empty alphas against their goals, which could end that fade before it
                // began.
                return;
            }
        }
    }
    calcStormAlpha();
}

void Cloud::calcStormAlpha() {
    StormData& s = mGStormData;
    const F32 step = s.fadeRate * mTimeDelta;
    if (s.fadingIn) {
        bool all = true;
        for (F32& a : mStormAlpha) {
            a = std::min(a + step, 1.0f);
            all = all && a >= 1.0f;
        }
        if (all) {
            // The next layer up takes its turn; past the last one the storm stops and render no
            // longer holds layers back.
            s.layer += 1;
            s.fadingIn = false;
            s.running = s.layer < s.numCloudLayers;
        }
    } else if (s.fadingOut) {
        bool all = true;
        for (S32 i = 0; i < PointCount; i++) {
            // Alphas only fall here; a point already at or under its goal is left alone and counts
            // as finished.
            if (mStormAlpha[i] > mStormAlphaGoal[i])
                mStormAlpha[i] = std::max(mStormAlpha[i] - step, mStormAlphaGoal[i]);
            all = all && mStormAlpha[i] <= mStormAlphaGoal[i];
        }
        if (all)
            s.fadingOut = false;
    } else {
        for (S32 i = 0; i < PointCount; i++) {
            const Point3F d(mPoints[i].x - mStormCentre.x, mPoints[i].y - mStormCentre.y, mPoints[i].z);
            mStormAlpha[i] = clamp01(1.0f - d.len() / mRadius);
        }
    }
}
