/*
 * Writes a shape as readable text to a stream: details, the node tree of each subtree, skins,
 * sequences and, where there is a list, materials. The walk goes from the detail table to the root
 * nodes of a subtree and then down through dumpNode, which calls itself for child nodes and
 * dumpDecals for the objects it meets. The shape is only read, and no state is kept between calls.
 */
#include "ts/tsShapeDump.h"

#include "core/stream.h"
#include "ts/tsShape.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Formats into a fixed buffer, so one call writes at most 1023 characters and longer text is cut
// there. vsnprintf returns the length it wanted, which is why the count is capped before the
// write; an error or an empty result writes nothing.
void put(Stream& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void put(Stream& s, const char* fmt, ...) {
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    if (n > 0)
        s.write(U32(n < int(sizeof(buf)) ? n : int(sizeof(buf)) - 1), buf);
}

void spaces(Stream& s, S32 n) {
    for (S32 i = 0; i < n; ++i)
        s.write(U8(' '));
}

// Unnamed items have a negative index and print as an empty name.
const char* nameOf(const TSShape& shape, S32 index) {
    return index >= 0 ? shape.getName(index) : "";
}

} // namespace

namespace TSShapeDump {

void dumpDecals(const TSShape& shape, Stream& s, S32 indent, S32 object) {
    for (const TSShape::Decal& d : shape.decals)
        if (d.object == object) {
            spaces(s, indent);
            put(s, "  Decal named \"%s\" on above object.\r\n", nameOf(shape, d.nameIndex));
        }
}

void dumpNode(const TSShape& shape, Stream& s, S32 level, S32 node, const std::vector<S32>& detailSizes) {
    if (node < 0)
        return;
    // The first object goes on the node's own line and later ones on lines padded to the same
    // column: at level 3 a node called "arm" is indented by 9 spaces and its second object by 9 +
    // 3 = 12.
    S32 indent = 3 * level;
    const char* name = nameOf(shape, shape.nodes[U32(node)].nameIndex);
    spaces(s, indent);
    put(s, "%s", name);
    bool first = true;
    for (U32 o = 0; o < shape.objects.size(); ++o) {
        const TSShape::Object& obj = shape.objects[o];
        if (obj.node != node)
            continue;
        if (!first)
            spaces(s, indent + S32(std::strlen(name)));
        first = false;
        put(s, " --> Object %s with following details: ", nameOf(shape, obj.nameIndex));
        // Mesh slot j belongs to the j-th detail of the subtree, so its size is read at the same
        // index; empty slots and slots beyond the list print nothing.
        for (S32 j = 0; j < obj.meshCount; ++j)
            if (shape.meshes[U32(obj.firstMesh + j)] && size_t(j) < detailSizes.size())
                put(s, " %i", detailSizes[size_t(j)]);
        put(s, "\r\n");
        dumpDecals(shape, s, indent + S32(std::strlen(name)) + 3, S32(o));
    }
    if (first)
        put(s, "\r\n");
    // Starting after the node relies on parents being stored before their children. It also makes
    // the recursion end, since the index grows with each step down.
    for (U32 child = U32(node) + 1; child < shape.nodes.size(); ++child)
        if (shape.nodes[child].parent == node)
            dumpNode(shape, s, level + 1, S32(child), detailSizes);
}

void dump(const TSShape& shape, Stream& s) {
    put(s, "\r\nShape Hierarchy:\r\n");
    put(s, "\r\n   Details:\r\n");
    for (const TSShape::Detail& d : shape.details)
        put(s, "      %s, Subtree %i, objectDetail %i, size %i\r\n", nameOf(shape, d.nameIndex), d.subtree,
            d.objectDetail, truncToS32(d.size));
    put(s, "\r\n   Subtrees:\r\n");
    for (U32 st = 0; st < shape.subtreeFirstNode.size(); ++st) {
        put(s, "      Subtree %i\r\n", S32(st));
        // Sizes are gathered in detail order, which gives dumpNode the index it needs for an
        // object's mesh slots.
        std::vector<S32> sizes;
        for (const TSShape::Detail& d : shape.details)
            if (d.subtree == S32(st))
                sizes.push_back(truncToS32(d.size));
        S32 first = shape.subtreeFirstNode[st];
        for (S32 n = first; n < first + shape.subtreeNumNodes[st]; ++n)
            if (shape.nodes[U32(n)].parent < 0)
                dumpNode(shape, s, 3, n, sizes);
    }
    bool skins = false;
    for (const TSShape::Object& obj : shape.objects) {
        if (obj.node >= 0)
            continue;
        if (!skins)
            put(s, "\r\n   Skins:\r\n");
        skins = true;
        put(s, "      Skin %s with following details: ", nameOf(shape, obj.nameIndex));
        // A skin has no node, so its slots are matched against the shape's whole detail list
        // instead of one subtree's.
        for (S32 k = 0; k < obj.meshCount; ++k)
            if (shape.meshes[U32(obj.firstMesh + k)] && U32(k) < shape.details.size())
                put(s, " %i", truncToS32(shape.details[U32(k)].size));
        put(s, "\r\n");
    }
    if (skins)
        put(s, "\r\n");
    put(s, "\r\n   Sequences:\r\n");
    for (size_t i = 0; i < shape.sequences.size(); ++i) {
        S32 name = shape.sequences[i].nameIndex;
        put(s, "      %3d: %s\r\n", S32(i), name >= 0 ? shape.getName(name) : "(none)");
    }
    const TSMaterialList* list = shape.materialList;
    if (!list)
        return;
    put(s, "\r\n   Material list:\r\n");
    for (U32 i = 0; i < list->getMaterialCount(); ++i) {
        U32 f = list->getFlags(i);
        const char* name = list->getMaterialName(i);
        put(s, "   material #%i: \"%s\"%s.", S32(i), name ? name : "",
            (f & (TSMaterialList::S_Wrap | TSMaterialList::T_Wrap)) ? "" : " not tiled");
        if (f & TSMaterialList::IflMaterial)
            put(s, "  Place holder for ifl.");
        if (f & TSMaterialList::IflFrame)
            put(s, "  Ifl frame.");
        if (f & TSMaterialList::DetailMapOnly)
            put(s, "  Used as a detail map.");
        if (f & TSMaterialList::BumpMapOnly)
            put(s, "  Used as a bump map.");
        if (f & TSMaterialList::ReflectanceMapOnly)
            put(s, "  Used as a reflectance map.");
        if (f & TSMaterialList::Translucent) {
            if (f & TSMaterialList::Additive)
                put(s, "  Additive-translucent.");
            else if (f & TSMaterialList::Subtractive)
                put(s, "  Subtractive-translucent.");
            else
                put(s, "  Translucent.");
        }
        put(s, "\r\n");
    }
}

} // namespace TSShapeDump
