// Distance and intersection of two convex pieces by GJK over their support mappings, with
// Johnson's sub-algorithm on cached sub-determinants.
#pragma once

#include "collision/convex.h"

class GjkCollisionState : public CollisionState {
public:
    void render(); // debug crosses at the support and closest points
    static void renderCross(const Point3F& p);
    Point3F p[4]; // support points of a, in a's object space
    Point3F q[4]; // support points of b, in b's object space
    Point3F y[4]; // world points of A - B
    S32 bits = 0;
    S32 all_bits = 0;
    F32 det[16][4] = {};
    F32 dp[4][4] = {};
    S32 last = 0;
    S32 last_bit = 0;

    static constexpr F32 rel_error = 1e-5f;
    static constexpr F32 sTolerance = 1e-3f;
    static constexpr F32 sEpsilon2 = 1e-20f;
    static constexpr U32 sIteration = 15;
    static U32 num_iterations;
    static U32 num_irregularities;

    GjkCollisionState() = default;
    ~GjkCollisionState() override;

    void swap() override;
    void set(Convex* a, Convex* b, const MatrixF& a2w, const MatrixF& b2w) override;
    F32 distance(const MatrixF& a2w, const MatrixF& b2w, F32 dontCareDist, const MatrixF* w2a,
                 const MatrixF* w2b) override;
    bool intersect(const MatrixF& a2w, const MatrixF& b2w);
    void reset(const MatrixF& a2w, const MatrixF& b2w);
    void getClosestPoints(Point3F& pa, Point3F& pb);
    void getCollisionInfo(const MatrixF& a2w, Collision* info);

    void nextBit();
    void compute_det();
    bool valid(S32 s);
    void compute_vector(S32 s, Point3F& v);
    bool closest(Point3F& v);
    bool degenerate(const Point3F& w);

private:
    void seed(const MatrixF& a2w, const MatrixF& b2w);
    Point3F supportPoint(const MatrixF& a2w, const MatrixF& b2w, const MatrixF& w2a, const MatrixF& w2b);
};
