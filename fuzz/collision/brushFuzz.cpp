// Feeds arbitrary plane sets to brush processing, as brush-map files give them: up to 24 planes of
// four raw floats each (any bit pattern, NaN and infinities included), then casts a ray through
// and collects the polygons of whatever processed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "collision/abstractPolyList.h"
#include "collision/convexBrush.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t planeBytes = 4 * sizeof(F32);
    const size_t count = size / planeBytes < 24 ? size / planeBytes : 24;
    ConvexBrush brush;
    for (size_t i = 0; i < count; i++) {
        F32 v[4];
        std::memcpy(v, data + i * planeBytes, planeBytes);
        brush.addPlane(PlaneF(v[0], v[1], v[2], v[3]));
    }
    if (!brush.processBrush())
        return 0;
    RayInfo info;
    brush.castRay(Point3F(-1000, -3, 7), Point3F(1000, 5, -2), &info);
    ConcretePolyList list;
    brush.getPolyList(&list);
    brush.whichSide(PlaneF(0, 0, 1, 0));
    brush.setScale(32.0f);
    return 0;
}
