// Prints the reference distances of the collision tests' random box and hull pairs, computed by
// FCL in double precision: fcl-distance-table > tests/collision/gjkReference.inc
#include <cstdio>
#include <memory>
#include <vector>

#include <fcl/fcl.h>

#include "convexPairs.h"
#include "fclTransform.h"

namespace {

// Distance between two placed shapes; a negative result, which stands for overlap, is reported as
// 0.
double distance(const std::shared_ptr<fcl::CollisionGeometryd>& a, const fcl::Transform3d& ta,
                const std::shared_ptr<fcl::CollisionGeometryd>& b, const fcl::Transform3d& tb) {
    fcl::CollisionObjectd oa(a, ta);
    fcl::CollisionObjectd ob(b, tb);
    fcl::DistanceRequestd request;
    request.gjk_solver_type = fcl::GST_LIBCCD;
    request.distance_tolerance = 1e-9;
    fcl::DistanceResultd result;
    fcl::distance(&oa, &ob, request, result);
    return result.min_distance < 0 ? 0.0 : result.min_distance;
}

// The shape gets its points but a face count of 0 and an empty face list: GJK asks only for the
// farthest point in a direction, which the vertices alone can answer.
std::shared_ptr<fcl::CollisionGeometryd> hullGeometry(const convexpairs::Hull& h) {
    auto points = std::make_shared<std::vector<fcl::Vector3d>>();
    for (const Point3F& p : h.point)
        points->emplace_back(p.x, p.y, p.z);
    return std::make_shared<fcl::Convexd>(points, 0, std::make_shared<std::vector<int>>());
}

} // namespace

int main() {
    using namespace convexpairs;
    std::printf("// Made by tools/collision/fcl-distance-table (FCL, libccd solver, double precision).\n");
    std::printf("static const double kBoxPairDistance[%u] = {\n", BoxPairCount);
    // Entry i belongs to the i-th pair drawn from this seed. Both boxes come from one generator,
    // so drawing b before a, or making one extra draw, would change the pairs that follow.
    Rng boxRng(BoxSeed);
    for (U32 i = 0; i < BoxPairCount; i++) {
        const Box a = randomBox(boxRng);
        const Box b = randomBox(boxRng);
        // Boxd takes full side lengths, so a half extent of 0.5 becomes a side of 1.
        auto ga = std::make_shared<fcl::Boxd>(2.0 * a.half.x, 2.0 * a.half.y, 2.0 * a.half.z);
        auto gb = std::make_shared<fcl::Boxd>(2.0 * b.half.x, 2.0 * b.half.y, 2.0 * b.half.z);
        std::printf("    %.9g,\n", distance(ga, toFcl(a.transform()), gb, toFcl(b.transform())));
    }
    std::printf("};\nstatic const double kHullPairDistance[%u] = {\n", HullPairCount);
    // A generator of its own keeps the hull pairs independent of how many boxes were drawn.
    Rng hullRng(HullSeed);
    for (U32 i = 0; i < HullPairCount; i++) {
        const Hull a = randomHull(hullRng);
        const Hull b = randomHull(hullRng);
        // Hull points are used as drawn, with no placement of their own, hence the identity
        // transforms.
        std::printf("    %.9g,\n", distance(hullGeometry(a), fcl::Transform3d::Identity(), hullGeometry(b),
                                          fcl::Transform3d::Identity()));
    }
    std::printf("};\n");
    return 0;
}
