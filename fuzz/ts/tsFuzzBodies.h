// What the shape fuzz targets feed their input to; the corpus replay test runs the same code.
#pragma once

#include "core/memStream.h"
#include "core/stringTable.h"
#include "ts/tsMaterialList.h"
#include "ts/tsMesh.h"
#include "ts/tsShape.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tsfuzz {

inline void setup() {
    if (!StringTable)
        _StringTable::create();
}

inline MemStream streamOf(const uint8_t* data, size_t size) {
    MemStream s(U32(size), const_cast<uint8_t*>(data), true, false);
    s.setStatus(Stream::Ok);
    return s;
}

// What a loaded shape promises the code that animates and draws it: an object and a decal state
// for every object and decal, every index of a drawn mesh within one vertex frame (merged vertices
// too), and every material index within the material list. Empty when it holds; else the broken rule.
inline std::string brokenRule(const TSShape& shape) {
    if (shape.objectStates.size() < shape.objects.size())
        return "fewer object states than objects";
    if (shape.decalStates.size() < shape.decals.size())
        return "fewer decal states than decals";
    const U32 materials = shape.materialList ? shape.materialList->getMaterialCount() : 0;
    for (const TSMesh* m : shape.meshes) {
        if (!m)
            continue;
        for (const TSDrawPrimitive& p : m->primitives)
            if (!(p.materialAndType & TSDrawPrimitive::NoMaterial) &&
                (p.materialAndType & TSDrawPrimitive::MaterialMask) >= materials)
                return "material index past the list";
        const U32 type = m->getMeshType();
        if ((type != TSMesh::StandardMeshType && type != TSMesh::SkinMeshType) || m->frameVertexCount <= 0)
            continue;
        const U32 perFrame = U32(m->frameVertexCount);
        if (U64(m->frameCount) * perFrame > m->vertices.size())
            return "frames past the vertices";
        if (m->mergeTargets.size() > perFrame)
            return "more merged vertices than a frame";
        for (S16 i : m->indices)
            if (U16(i) >= perFrame)
                return "vertex index past its frame";
    }
    return {};
}

// A whole shape file; a loaded shape is also written back and read again. False when a loaded
// shape breaks one of the rules above.
inline bool shape(const uint8_t* data, size_t size) {
    setup();
    MemStream s = streamOf(data, size);
    TSShape shape;
    if (!shape.read(&s))
        return true;
    if (!brokenRule(shape).empty())
        return false;
    std::vector<char> out(size * 4 + 4096);
    MemStream w(U32(out.size()), out.data(), false, true);
    w.setStatus(Stream::Ok);
    if (shape.write(&w)) {
        MemStream r(w.getPosition(), out.data(), true, false);
        r.setStatus(Stream::Ok);
        TSShape again;
        if (again.read(&r) && !brokenRule(again).empty())
            return false;
    }
    return true;
}

// A sequence file imported into the base shape given as bytes.
inline void sequences(const std::string& base, const uint8_t* data, size_t size) {
    setup();
    MemStream b = streamOf(reinterpret_cast<const uint8_t*>(base.data()), base.size());
    TSShape shape;
    if (!shape.read(&b))
        return;
    MemStream s = streamOf(data, size);
    shape.importSequences(&s);
}

// A material list: the first byte picks the version of the layout.
inline void materialList(const uint8_t* data, size_t size) {
    if (size < 1)
        return;
    MemStream s = streamOf(data + 1, size - 1);
    TSMaterialList list;
    list.read(s, data[0] % 32);
}

} // namespace tsfuzz
