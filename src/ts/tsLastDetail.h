// Billboard details: the lowest levels of a shape drawn as one camera-facing square textured with
// a picture of the shape taken beforehand from the direction nearest to the current view.
#pragma once

#include "math/mMatrix.h"
#include "math/mPoint.h"

#include <vector>

class TSShapeInstance;

// A billboard detail's word (a detail with no subtree keeps it in its object-detail slot): equator
// steps (bits 0-6), polar steps (7-12), polar angle in steps of pi/128 (13-18), detail level to
// photograph (19-22), picture size (23-30), both poles (31). What it asks is priced before any
// picture is taken: eq x (2 polar + 1) views (+2 with the poles), each a snapshot of size x size.
struct BillboardWord {
    U32 equatorSteps, polarSteps;
    F32 polarAngle;
    S32 detailLevel, size;
    bool poles;

    // At most this many views and this many pixels in all (16 MiB of pictures): a few seconds of
    // snapshots at most, where the word alone could ask 16,131 views of 255 x 255.
    enum : U32 { MaxViews = 1024, MaxPixels = 1u << 22 };

    explicit BillboardWord(U32 word);
    U32 views() const { return equatorSteps * (2 * polarSteps + 1) + (poles ? 2 : 0); }
    U64 pixels() const { return size > 0 ? U64(views()) * U64(size) * U64(size) : 0; }
    bool affordable() const { return views() <= MaxViews && pixels() <= MaxPixels; }
};

class TSLastDetail {
public:
    U32 equatorSteps = 0;
    U32 polarSteps = 0;
    F32 polarAngle = 0.0f;
    bool includePoles = false;
    Point3F center;
    S32 currentView = 0;
    F32 viewRotation = 0.0f;
    // One GL texture per snapshot, 0 where the snapshot failed.
    std::vector<U32> textures;
    Point3F corners[4];

    static const Point2F smTVerts[4];
    static const Point3F smNorms[4];
    static bool smDirtyMode;

    TSLastDetail(TSShapeInstance* si, U32 equatorSteps, U32 polarSteps, F32 polarAngle, bool includePoles, S32 dl,
                 S32 dim);
    // The view set up by hand (tests, tools): no snapshots are taken.
    TSLastDetail(U32 equatorSteps, U32 polarSteps, F32 polarAngle, bool includePoles, U32 textureCount);
    ~TSLastDetail();
    TSLastDetail(const TSLastDetail&) = delete;
    TSLastDetail& operator=(const TSLastDetail&) = delete;

    void render(TSShapeInstance* si, F32 alpha, bool fog);
    void chooseView(const MatrixF& mat, const Point3F& scale);
    void renderNoFog(TSShapeInstance* si, F32 alpha);
    void renderFog_MultiCombine(TSShapeInstance* si, F32 alpha);

private:
    void drawFan();
};

// Coverage and colour of a snapshot from the shape drawn over black and over white (RGB, W x H
// rows from the top), k x k samples per result pixel: RGBA of width x height.
void tsSnapshotCombine(const std::vector<U8>& black, const std::vector<U8>& white, U32 width, U32 height, U32 k,
                       bool hiQuality, std::vector<U8>& out);
