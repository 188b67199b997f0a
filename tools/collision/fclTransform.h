// An engine matrix as an FCL transform (rotation and translation), for the tools and benchmarks
// that run FCL on the same shapes as the collision code.
#pragma once

#include <fcl/fcl.h>

#include "math/mMatrix.h"

inline fcl::Transform3d toFcl(const MatrixF& m) {
    fcl::Transform3d t = fcl::Transform3d::Identity();
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++)
            t.linear()(r, c) = m(r, c);
        t.translation()(r) = m(r, 3);
    }
    return t;
}
