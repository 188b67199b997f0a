// Portal traversal state and records. One traversal runs at a time: its results stay in the
// module's statics until the next traversal of any interior, and the zone visibility answer of
// mode 1 reads them, so it must be asked before then.
#pragma once

#include "core/tVector.h"
#include "math/mMatrix.h"
#include "math/mPlane.h"
#include "math/mRect.h"

class SceneState;

struct RectD {
    F64 x = 0, y = 0, width = 0, height = 0; // point, then extent
};

struct PortalRenderInfo {
    bool render = false;
    F64 frustum[4] = {0, 0, 0, 0}; // left, right, bottom, top
    RectI viewport;
};

struct ZoneRect {
    RectD rect; // the union of every rectangle the zone was reached through
    bool active = false;
};

struct PlaneRange {
    U32 start;
    U32 count;
};

// Which zones of an instance are drawn: from the scene state's zone states after prepRender
// (mode 0), from the traversal's own results after prepTempRender (mode 1).
class ZoneVisDeterminer {
public:
    enum Mode { FromState = 0, FromRects = 1 };

    void runFromState(SceneState* state, U32 zoneOffset, U32 parentZone);
    void runFromRects(SceneState* state, U32 zoneOffset, U32 parentZone);
    bool isZoneVisible(U32 zone) const;

private:
    U32 mMode = FromState;
    SceneState* mState = nullptr;
    U32 mZoneOffset = 0;
    U32 mParentZone = 0;
};

// The traversal's state (object space of the interior being traversed).
extern F64 lkStoredFrustum[6]; // left, right, bottom, top, near, far
extern RectI lkStoredViewport;
extern Point3F lkCamPoint;
extern MatrixF lkWSToOSMatrix;
extern MatrixF lkProjMatrix;
extern PlaneF lkOSPlaneFar, lkOSPlaneXMin, lkOSPlaneXMax, lkOSPlaneYMin, lkOSPlaneYMax;
extern Vector<PortalRenderInfo> lkZoneRenderInfo;
extern Vector<ZoneRect> lkZoneRects;
// Portal passes made by the last traversal or scoping walk: at most four per portal fan (twice
// each way), however the zones are joined.
extern U32 lkPortalPasses;

// The most points a portal fan or a clipped winding may hold; a portal whose fan or clip would
// need more is skipped with a warning.
constexpr U32 ItrMaxWindingPoints = 128;

// Keeps the part of a convex winding on the front side of the plane, in place; points must have
// room for ItrMaxWindingPoints entries. False (count left 0) when the result would not fit or the
// winding is inconsistent; an empty result is not a failure.
bool itrClipToPlane(Point3F* points, U32& count, const PlaneF& plane);

// Maps a frustum rectangle to whole pixels of the stored viewport (at least one pixel each way)
// and widens the frustum to match.
void itrFixupViewport(PortalRenderInfo& info);

// The bounding rectangle of a list of rectangles.
RectD outlineRects(const RectD* rects, U32 count);
// Frustum (left, right, bottom, top) to rectangle and back.
RectD convertToRectD(const F64* frustum);
void convertToFrustum(const RectD& rect, F64* frustum);
// Merges two ascending lists into one, a value present in both written once.
void mergeSurfaceVectors(const U16* a, U32 na, const U16* b, U32 nb, U16* out, U32* nOut);
