// Writing a shape with some of its tables swapped for a test's own: the objects, their states,
// the mesh slots and (when given) the count of objects under each subtree stand in for the shape's
// during the write only, and the shape is left as it was.
#pragma once

#include "core/memStream.h"
#include "ts/tsShape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline std::string writeShapeWith(TSShape& shape, std::vector<TSShape::Object>& objects,
                                  std::vector<TSShape::ObjectState>& states, std::vector<TSMesh*>& meshes,
                                  std::vector<S32>* subtreeNumObjects, size_t bufferBytes) {
    const auto keptObjects = shape.objects;
    const auto keptStates = shape.objectStates;
    const auto keptMeshes = shape.meshes;
    const auto keptNumObjects = shape.subtreeNumObjects;
    shape.objects.set(objects.data(), U32(objects.size()));
    shape.objectStates.set(states.data(), U32(states.size()));
    shape.meshes.set(meshes.data(), U32(meshes.size()));
    if (subtreeNumObjects)
        shape.subtreeNumObjects.set(subtreeNumObjects->data(), U32(subtreeNumObjects->size()));
    std::vector<char> buf(bufferBytes);
    MemStream out(U32(buf.size()), buf.data(), false, true);
    out.setStatus(Stream::Ok);
    EXPECT_TRUE(shape.write(&out));
    shape.objects = keptObjects;
    shape.objectStates = keptStates;
    shape.meshes = keptMeshes;
    shape.subtreeNumObjects = keptNumObjects;
    return std::string(buf.data(), out.getPosition());
}
