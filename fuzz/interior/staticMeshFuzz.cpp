// Feeds arbitrary bytes to the static-mesh reader, then runs the mesh's own walks over what was
// read. A mesh that loads is written back, read again and must write the same bytes.
#include "collision/collision.h"
#include "fuzzStart.h"
#include "interior/constructorSimpleMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    interiorfuzz::startUp();
    MemStream stream(U32(size), const_cast<U8*>(data), true, false);
    ConstructorSimpleMesh mesh;
    if (!mesh.read(stream))
        return 0;
    RayInfo info;
    mesh.castRay(Point3F(-10, -10, -10), Point3F(10, 10, 10), &info);
    mesh.castPlanes(PlaneF(1, 0, 0, -1), PlaneF(-1, 0, 0, -1), PlaneF(0, 1, 0, -1), PlaneF(0, -1, 0, -1));
    const std::vector<U8> first = interiorfuzz::written([&](Stream& s) { return mesh.write(s); });
    if (first.empty())
        return 0;
    MemStream again(U32(first.size()), const_cast<U8*>(first.data()), true, false);
    ConstructorSimpleMesh back;
    if (!back.read(again) || interiorfuzz::written([&](Stream& s) { return back.write(s); }) != first)
        __builtin_trap();
    return 0;
}
