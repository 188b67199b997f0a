// A readable description of a shape: detail levels, node hierarchy with the objects on each node,
// skins, sequences and materials. Lines end with CR LF.
//
// A shape instance keeps one mesh object per shape object and one decal instance per shape decal,
// in shape order, so the text is written from the shape itself; an instance's dump calls this.
#pragma once

#include "platform/types.h"

#include <vector>

class Stream;
class TSShape;

namespace TSShapeDump {
void dump(const TSShape& shape, Stream& s);
void dumpNode(const TSShape& shape, Stream& s, S32 level, S32 node, const std::vector<S32>& detailSizes);
void dumpDecals(const TSShape& shape, Stream& s, S32 indent, S32 object);
} // namespace TSShapeDump
