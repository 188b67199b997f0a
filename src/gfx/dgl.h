// The 2-D drawing layer: rectangles, lines, bitmaps and text in screen pixels, the clip rectangle,
// the viewport and the projection, all through the GL emulation.
#pragma once

#include "core/color.h"
#include "math/mMatrix.h"
#include "math/mPoint.h"
#include "math/mRect.h"
#include "platform/types.h"

class GFont;
struct TextureObject;

enum DGLFlip { GFlip_None = 0, GFlip_X = 1, GFlip_Y = 2 };

// Colours.
void dglSetBitmapModulation(const ColorF& colour);
void dglSetTextAnchorColor(const ColorF& colour);
void dglGetBitmapModulation(ColorF* colour);
void dglGetBitmapModulation(ColorI* colour);
void dglClearBitmapModulation();
// The blend factors bitmaps are drawn with (GL factor names); cleared back to source alpha over
// one minus source alpha.
void dglSetBitmapBlend(U32 srcFactor, U32 dstFactor);
void dglClearBitmapBlend();

// Bitmaps.
void dglDrawBitmapStretchSR(TextureObject* texture, const RectI& dst, const RectI& src, U32 flip = GFlip_None,
                            F32 spin = 0.0f, bool silhouette = false);
void dglDrawBitmap(TextureObject* texture, const Point2I& pos, U32 flip = GFlip_None);
void dglDrawBitmapStretch(TextureObject* texture, const RectI& dst, U32 flip = GFlip_None, F32 spin = 0.0f,
                          bool silhouette = false);
void dglDrawBitmapSR(TextureObject* texture, const Point2I& pos, const RectI& src, U32 flip = GFlip_None);
void dglDrawBitmapRotated(TextureObject* texture, const RectI& dst, const RectI& src, U32 flip, F32 angle,
                          const Point2I& pivot);

// Text; each returns the advance in pixels.
U32 dglDrawTextN(GFont* font, const Point2I& pt, const U16* str, U32 n, const ColorI* colorTable = nullptr,
                 U32 maxColorIndex = 9, F32 rot = 0.0f);
U32 dglDrawTextN(GFont* font, const Point2I& pt, const char* str, U32 n, const ColorI* colorTable = nullptr,
                 U32 maxColorIndex = 9, F32 rot = 0.0f);
U32 dglDrawText(GFont* font, const Point2I& pt, const U16* str, const ColorI* colorTable = nullptr,
                U32 maxColorIndex = 9, F32 rot = 0.0f);
U32 dglDrawText(GFont* font, const Point2I& pt, const char* str, const ColorI* colorTable = nullptr,
                U32 maxColorIndex = 9, F32 rot = 0.0f);

// Primitives.
void dglDrawLine(int x1, int y1, int x2, int y2, const ColorI& colour);
void dglDrawLine(const Point2I& start, const Point2I& end, const ColorI& colour);
void dglDrawRect(const Point2I& upperL, const Point2I& lowerR, const ColorI& colour);
void dglDrawRect(const RectI& rect, const ColorI& colour);
void dglDrawRectFill(const Point2I& upperL, const Point2I& lowerR, const ColorI& colour);
void dglDrawRectFill(const RectI& rect, const ColorI& colour);
void dglDraw2DSquare(const Point2F& center, F32 width, F32 spin);

// 3-D helpers: a camera-facing square and axis-aligned cubes in world space.
void dglDrawBillboard(const Point3F& center, F32 width, F32 spin);
void dglWireCube(const Point3F& halfExtent, const Point3F& center);
void dglSolidCube(const Point3F& halfExtent, const Point3F& center);

// Clip rectangle, viewport and projection.
void dglSetClipRect(const RectI& clip);
const RectI& dglGetClipRect();
void dglSetViewport(const RectI& viewport);
void dglGetViewport(RectI* viewport);
void dglSetFrustum(F64 left, F64 right, F64 bottom, F64 top, F64 nearPlane, F64 farPlane, bool ortho = false);
void dglGetFrustum(F64* left, F64* right, F64* bottom, F64* top, F64* nearPlane, F64* farPlane);
bool dglIsOrtho();
F32 dglGetPixelScale();
F32 dglGetWorldToScreenScale();
F32 dglProjectRadius(F32 dist, F32 radius);
void dglLoadMatrix(const MatrixF* m);
void dglMultMatrix(const MatrixF* m);
void dglGetModelview(MatrixF* m);
void dglGetProjection(MatrixF* m);
bool dglDoesSupportTransposeMatrix();
// Projects a world point to screen pixels (y down) with the current matrices and viewport.
bool dglPointToScreen(const Point3F& world, Point3F& screen);

// State.
void dglSetEnable(U32 cap, bool on);
void dglSetClientEnable(U32 array, bool on);
void dglSetCanonicalState();
bool dglIsInCanonicalState();
// Diagnostics: the matrix stack depths, the texture matrices of units 0 and 1 and the viewport,
// read and later compared to catch unbalanced pushes and stray matrix changes.
void dglGetTransformState(int* modelviewDepth, int* projectionDepth, int* texture0Depth, F32* texture0Matrix,
                          int* texture1Depth, F32* texture1Matrix, RectI* viewport);
bool dglCheckState(int modelviewDepth, int projectionDepth, int texture0Depth, const F32* texture0Matrix,
                   int texture1Depth, const F32* texture1Matrix, const RectI& viewport);

// A copy of the GL state 2-D drawing disturbs, taken on construction and put back on destruction.
struct DGLStateSaver {
    static constexpr U32 kColorChannels = 2;
    static constexpr U32 kTextureUnits = 8;

    bool lighting = false, blend = false, polygonOffsetFill = false, cullFace = false, depthTest = false,
         alphaTest = false;
    bool vertexArray = false, normalArray = false;
    bool depthMask = true;
    S32 blendSrc = 0, blendDst = 0;
    bool colorArray[kColorChannels] = {};
    S32 texEnvMode[kTextureUnits] = {};
    bool texCoordArray[kTextureUnits] = {}, texture2D[kTextureUnits] = {}, texGenS[kTextureUnits] = {},
         texGenT[kTextureUnits] = {};
    F32 color[kColorChannels][4] = {};
    bool saved = false;

    DGLStateSaver() { save(); }
    ~DGLStateSaver() { restore(); }
    DGLStateSaver(const DGLStateSaver&) = delete;
    DGLStateSaver& operator=(const DGLStateSaver&) = delete;
    void save();
    void restore();
};

// Characters one text call draws per batch buffer: longer texts are drawn in several batches.
constexpr U32 kDGLTextChunk = 1024;
