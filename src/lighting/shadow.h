// The dynamic shadow one shape casts from one light direction: the shape is rasterised from the
// light into a small square mask, the mask becomes a texture, and the texture is laid over the
// static geometry below by cutting a light-aligned quad against that geometry and drawing the
// pieces with a darkening blend. How much detail a shadow gets (mask size, refresh rate, blur,
// generic blob instead of the silhouette, simplified light direction and length) follows the
// distance, the shape's size on screen, the global shadow detail level and the quality preference.
#pragma once

#include "collision/depthSortList.h"
#include "core/tVector.h"
#include "gfx/gTexManager.h"
#include "math/mMatrix.h"
#include "math/mPoint.h"

class GBitmap;
class SceneObject;
class TSShapeInstance;

class Shadow {
public:
    struct DistanceDetail {
        F32 distance;
        F32 directionSkew;
        F32 lengthSkew;
    };
    struct PixelSizeDetail {
        F32 minPixels;
        U32 updateDelay; // ms between timed mask refreshes
        U32 bitmapSize;  // texels
        U32 blurMode;    // 1: soft 3x3 expansion
        bool useGeneric;
    };

    Shadow();
    ~Shadow();
    Shadow(const Shadow&) = delete;
    Shadow& operator=(const Shadow&) = delete;

    static void setGlobalShadowDetailLevel(F32 level);
    static F32 getGlobalShadowDetailLevel() { return smGlobalShadowDetail; }

    void setGeneric(bool b) { mGeneric = b; }
    void setMoving(bool b) { mNotMoving = !b; }
    void setAnimating(bool b) { mNotAnimating = !b; }
    bool needBitmap() const { return mNeedsBitmapRefresh; }
    void setRadius(F32 r) { mRadius = r; }
    void setRadius(TSShapeInstance* shapeInstance, const Point3F& scale);
    // A caster whose transform differs from the one its partition was built for gets a new
    // partition and mask even when it is marked as not moving (a chess piece moved to another
    // square takes its shadow along).
    void setCasterTransform(const MatrixF& objectToWorld, const Point3F& scale);

    void setDetailTables(const DistanceDetail* distance, S32 distanceCount, const PixelSizeDetail* pixel,
                         S32 pixelCount);
    void setDefaultDetailTables();
    void detectShadowDetailSizeChange();
    void findDistanceDetail(F32 distance, DistanceDetail& out) const;
    void findPixelSizeDetail(F32 pixels, PixelSizeDetail& out) const;
    S32 selectShapeDetail(TSShapeInstance* shapeInstance, F32 distance, F32 scale, S32 minDetail = -1);

    void setLightMatrices(const Point3F& lightDirection, const Point3F& position);
    void buildPartition(const Point3F& position, const Point3F& lightDirection, F32 radius, F32 shadowLength);
    static void collisionCallback(SceneObject* object, void* shadow);
    // False: no shadow this frame.
    bool prepare(const Point3F& position, Point3F lightDirection, F32 shadowLength, const Point3F& scale, F32 distance,
                 F32 fogAmount, TSShapeInstance* shapeInstance);
    void updatePartition(F32 fogAmount);

    void beginRenderToBitmap();
    void renderToBitmap(TSShapeInstance* shapeInstance, const MatrixF& objectToWorld, const Point3F& position,
                        const Point3F& scale);
    void endRenderToBitmap();
    void render();

    // A size x size luminance blob, 180 at the centre, 0 where the normalised square distance
    // from the centre exceeds 0.99. The caller owns it.
    static GBitmap* generateGenericShadowBitmap(S32 size);

    // ---- read by tests and the object shadows ----
    GBitmap* getBitmap() const { return mBitmap; }
    const TextureHandle& getTexture() const { return mTexture; }
    U32 getBitmapSize() const { return mBitmapSize; }
    U32 getBlurMode() const { return mBlurMode; }
    S32 getDetailQuality() const { return mDetailQuality; }
    bool isGeneric() const { return mGeneric; }
    F32 getRadius() const { return mRadius; }
    F32 getInvShadowLength() const { return mInvShadowLength; }
    const MatrixF& getLightToWorld() const { return mLightToWorld; }
    const MatrixF& getWorldToLight() const { return mWorldToLight; }
    const Vector<DepthSortList::Poly>& getPartition() const { return mPartition; }
    const Vector<Point3F>& getPartitionVerts() const { return mPartitionVerts; }
    const Vector<Point2F>& getPartitionTexCoords() const { return mPartitionTexCoords; }
    const Vector<Point4F>& getPartitionColors() const { return mPartitionColors; }
    U32 getPartitionBuilds() const { return mPartitionBuilds; }
    // The mask bits of the last mask rendered (size x size bits, row by row).
    static const U32* getShadowBits();

    // ---- detail tables ----
    static const DistanceDetail smDefaultDistanceDetails[4];
    static const PixelSizeDetail* const lkShadowDetailList[];
    static const S32 lkShadowDetailListCount;

    // ---- global settings ----
    static S32 smGenericShadowDim;
    static U32 smShadowMask;
    static F32 smShapeDetailScale;
    static S32 smShapeDetailMin;
    static F32 smSmallestVisibleSize;
    static F32 smGenericRadiusSkew;
    static F32 smGlobalShadowDetail;
    static F32 smLightDirSkew;
    static F32 smLightLenSkew;
    static bool smAlwaysUseGenericBmp;
    static TextureHandle* smGenericShadowTexture;
    static S32 smInstanceCount;
    static DepthSortList smDepthSortList;
    // The virtual clock of mask refreshes (the platform's; tests set their own).
    static U32 (*smVirtualTime)();

    // ---- written by the object shadows ----
    U32 mLastUsedTime = 0;
    U32 mLastDirectionTime = 0;
    Point3F mLightDirection{0, 0, -1};

private:
    static S32 clampedQuality();

    GBitmap* mBitmap = nullptr;
    TextureHandle mTexture;
    F32 mRadius = 0.0f;
    F32 mInvShadowLength = 1.0f;
    MatrixF mLightToWorld{true};
    MatrixF mWorldToLight{true};
    Vector<DepthSortList::Poly> mPartition;
    Vector<Point3F> mPartitionVerts;
    Vector<Point2F> mPartitionTexCoords;
    Vector<Point4F> mPartitionColors;
    bool mGeneric = false;
    bool mNotAnimating = false;
    bool mNotMoving = false;
    U32 mBitmapSize = 0;
    U32 mBlurMode = 0;
    U32 mLastBitmapUpdate = 0;
    bool mNeedsBitmapRefresh = false;
    S32 mDetailQuality = 0;
    const DistanceDetail* mDistanceDetails = nullptr;
    S32 mNumDistanceDetails = 0;
    const PixelSizeDetail* mPixelSizeDetails = nullptr;
    S32 mNumPixelSizeDetails = 0;

    MatrixF mCasterTransform{true};
    Point3F mCasterScale{1, 1, 1};
    bool mCasterKnown = false;
    bool mCasterMoved = false;
    U32 mPartitionBuilds = 0;
};
