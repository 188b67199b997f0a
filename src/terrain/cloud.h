// A cloud layer: a textured dome of 5 x 5 points centred on the camera, fading out towards its rim,
// scrolled along the wind and clipped above the sky's fog line; and the cloud storm, one record
// shared by every layer, which makes the layers appear one after another or clear from the top.
#pragma once

#include "gfx/gTexManager.h"
#include "math/mPlane.h"
#include "math/mPoint.h"

// The state of a storm: coming in is clouds appearing or fog thickening, going out is clearing.
enum SkyState : S32 { isDone = 0, comingIn = 1, goingOut = 2 };

class Cloud {
public:
    enum { GridSize = 5, PointCount = 25, MaxClipPoints = 128 };

    // The cloud storm's progress, shared by all layers of all skies.
    struct StormData {
        bool running = false;
        bool fadingIn = false;
        bool fadingOut = false;
        S32 layer = 3;
        F32 travelAxis = 120.0f; // 'x' (120) when the patch moves mainly along x, else 'y' (121)
        S32 numCloudLayers = 0;
        F32 fadeRate = 0.0f;
        SkyState stormState = isDone;
    };

    Cloud();
    ~Cloud();
    Cloud(const Cloud&) = delete;
    Cloud& operator=(const Cloud&) = delete;

    void setHeights(F32 center, F32 inner, F32 edge);
    void setTexture(const TextureHandle& texture);
    void setSpeed(const Point2F& speed) { mSpeed = speed; }
    void setTextPer(F32 per) { mTextureScale.set(0.25f * per, 0.25f * per); }
    static void setRadius(F32 radius) { mRadius = radius; }

    // Builds the grid and its alphas from the heights and the shared radius.
    void setPoints();
    void calcAlpha();
    // Advances the scroll offset by the elapsed steps and rebuilds the texture coordinates.
    void updateCoord();
    // Draws the layer clipped by the four planes (the kept side is the one the normals point to).
    void render(U32 currentTime, U32 layer, S32 numLayers, const PlaneF* planes);

    void setRenderPoints(Point3F* points, Point2F* texCoords, F32* alpha, F32* stormAlpha, S32 index) const;
    // Clips the polygon in place to the front of the plane, carrying every vertex attribute along.
    // The arrays need room for MaxClipPoints + 1 entries. A polygon that breaks the walk or would
    // pass MaxClipPoints is reported and dropped (count 0).
    static void clipToPlane(Point3F* points, Point2F* texCoords, F32* alpha, F32* stormAlpha, U32& count,
                            const PlaneF& plane);

    static void startStorm(SkyState state);
    void calcStorm(F32 speed, F32 fadeRate);
    void updateStorm();
    void calcStormAlpha();

    // ---- state ----
    Point3F mPoints[PointCount];
    Point2F mSpeed{1.0f, 1.0f};
    F32 mApexHeight = 0.5f;
    F32 mMidHeight = 0.45f;
    F32 mRimHeight = 0.4f;
    F32 mAlpha[PointCount] = {};
    F32 mLastTime = 0.0f;
    F32 mTimeDelta = 0.0f;
    Point2F mScrollOffset{0.0f, 0.0f};
    Point2F mTexCoords[PointCount];
    Point2F mTextureScale{1.0f, 1.0f};
    TextureHandle mCloudHandle;
    Point2F mStormCentre;
    Point2F mStormSpeed;
    F32 mStormAlpha[PointCount];
    F32 mStormAlphaGoal[PointCount] = {};

    static F32 mRadius;
    static StormData mGStormData;
};
