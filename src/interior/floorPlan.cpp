#include "interior/floorPlan.h"

#include "console/console.h"
#include "core/stream.h"

U32 FloorPlanResource::smFileVersion = 0;

namespace {

// Reads a table of count elements of elementBytes each. A count beyond the bytes left stops at
// the first element that cannot be there, with the same message as a short element, and takes
// the rest of the data with it as reading those elements would; the table is left empty rather
// than sized to a count the data cannot hold. A table whose count cannot be read is empty.
template <class T, class ReadFn>
bool readTable(Stream& stream, Vector<T>& table, U32 elementBytes, const char* label, ReadFn readOne) {
    U32 count = 0;
    if (!stream.read(&count)) {
        table.clear();
        return false;
    }
    const U32 left = stream.getStreamSize() - stream.getPosition();
    if (U64(count) * elementBytes > left) {
        Con::errorf("math vec read error (%s) on elem %d", label, S32(left / elementBytes));
        table.clear();
        stream.setPosition(stream.getStreamSize());
        return false;
    }
    table.setSize(count);
    for (U32 i = 0; i < count; ++i)
        if (!readOne(table[i])) {
            Con::errorf("math vec read error (%s) on elem %d", label, S32(i));
            return false;
        }
    return true;
}

template <class T, class WriteFn>
void writeTable(Stream& stream, const Vector<T>& table, const char* label, WriteFn writeOne) {
    stream.write(U32(table.size()));
    for (U32 i = 0; i < table.size(); ++i)
        if (!writeOne(table[i])) {
            Con::errorf("math vec write error (%s) on elem %d", label, S32(i));
            return;
        }
}

} // namespace

bool FloorPlanResource::read(Stream& s) {
    U32 version = 0;
    if (!s.read(&version) || version != smFileVersion)
        return false;
    U32 reserved;
    for (U32 i = 0; i < 3; ++i)
        s.read(&reserved);
    // A table that fails stops only itself; every table is read in turn.
    bool ok = readTable(s, mPlaneTable, 16, "FLR: mPlaneTable",
                        [&](PlaneF& p) { return s.read(&p.x) && s.read(&p.y) && s.read(&p.z) && s.read(&p.d); });
    ok &= readTable(s, mPointTable, 12, "FLR: mPointTable",
                    [&](Point3F& p) { return s.read(&p.x) && s.read(&p.y) && s.read(&p.z); });
    ok &= readTable(s, mPointLists, 4, "FLR: mPointLists", [&](S32& v) { return s.read(&v); });
    ok &= readTable(s, mAreas, 10, "FLR: mAreas",
                    [&](Area& a) { return s.read(&a.pointCount) && s.read(&a.pointStart) && s.read(&a.plane); });
    return ok && s.getStatus() == Stream::Ok;
}

bool FloorPlanResource::write(Stream& s) const {
    s.write(smFileVersion);
    for (U32 i = 0; i < 3; ++i)
        s.write(ReservedWord);
    writeTable(s, mPlaneTable, "FLR: mPlaneTable",
               [&](const PlaneF& p) { return s.write(p.x) && s.write(p.y) && s.write(p.z) && s.write(p.d); });
    writeTable(s, mPointTable, "FLR: mPointTable",
               [&](const Point3F& p) { return s.write(p.x) && s.write(p.y) && s.write(p.z); });
    writeTable(s, mPointLists, "FLR: mPointLists", [&](S32 v) { return s.write(v); });
    writeTable(s, mAreas, "FLR: mAreas",
               [&](const Area& a) { return s.write(a.pointCount) && s.write(a.pointStart) && s.write(a.plane); });
    return s.getStatus() == Stream::Ok;
}

ResourceInstance* constructFloorPlanFLR(Stream& stream) {
    auto* plan = new FloorPlanResource;
    if (plan->read(stream))
        return plan;
    delete plan;
    return nullptr;
}
