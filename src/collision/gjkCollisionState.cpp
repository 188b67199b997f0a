/*
 * Walks a simplex of up to four points of A - B toward the origin, whose distance from that set is
 * the distance between the shapes. Each round of distance or intersect picks a free slot with
 * nextBit, fills it through supportPoint, and lets closest reduce the simplex and update v, the
 * current nearest point. The slots of p, q, y, dp and det belong together, and bits tells which
 * are in use. getClosestPoints and getCollisionInfo read what the last query left there, so they
 * must follow one.
 */
#include "collision/gjkCollisionState.h"

#include <cmath>
#include <utility>

U32 GjkCollisionState::num_iterations = 0;
U32 GjkCollisionState::num_irregularities = 0;

GjkCollisionState::~GjkCollisionState() = default;

void GjkCollisionState::seed(const MatrixF& a2w, const MatrixF& b2w) {
    Point3F pa;
    Point3F pb;
    a2w.mulP(a->support(Point3F(0, 0, 0)), &pa);
    b2w.mulP(b->support(Point3F(0, 0, 0)), &pb);
    // Any point of A - B can start the search, so the supports for a zero direction are enough.
    v = pa - pb;
    dist = v.len();
}

void GjkCollisionState::set(Convex* ca, Convex* cb, const MatrixF& a2w, const MatrixF& b2w) {
    a = ca;
    b = cb;
    bits = all_bits = 0;
    seed(a2w, b2w);
    listA = CollisionStateList::alloc();
    listA->state = this;
    listB = CollisionStateList::alloc();
    listB->state = this;
}

void GjkCollisionState::reset(const MatrixF& a2w, const MatrixF& b2w) { seed(a2w, b2w); }

void GjkCollisionState::swap() {
    std::swap(a, b);
    std::swap(listA, listB);
    // v points from b to a, so it flips with the roles. The simplex slots keep their old order
    // until the next query rebuilds them.
    v.neg();
}

// Finds the lowest slot not in bits: 1011 in binary gives last 2 and last_bit 4. It needs a free
// slot, which the loops ensure by stopping at 15.
void GjkCollisionState::nextBit() {
    last = 0;
    last_bit = 1;
    while (bits & last_bit) {
        last++;
        last_bit <<= 1;
    }
}

// Refreshes only the products and determinants that involve the new point; those of older subsets
// are still valid from earlier rounds. det[s][i] is the unnormalised weight of point i in the
// point nearest the origin on the span of subset s.
void GjkCollisionState::compute_det() {
    for (S32 i = 0, bit = 1; i < 4; i++, bit <<= 1) {
        if (bits & bit)
            dp[i][last] = dp[last][i] = mDot(y[i], y[last]);
    }
    dp[last][last] = mDot(y[last], y[last]);
    det[last_bit][last] = 1.0f;
    for (S32 j = 0, sj = 1; j < 4; j++, sj <<= 1) {
        if (!(bits & sj))
            continue;
        const S32 s2 = sj | last_bit;
        // For (1, 3, 0) and a new (1, -1, 0) the products are 10, 2 and -2, giving weights 4 and
        // 12. Divided by 16, they place the nearest point at (1, 0, 0).
        det[s2][j] = dp[last][last] - dp[last][j];
        det[s2][last] = dp[j][j] - dp[j][last];
        for (S32 k = 0, sk = 1; k < j; k++, sk <<= 1) {
            if (!(bits & sk))
                continue;
            const S32 s3 = sk | s2;
            det[s3][k] = det[s2][j] * (dp[j][j] - dp[j][k]) + det[s2][last] * (dp[last][j] - dp[last][k]);
            // The pair of k with the new point was filled when the outer loop stood at k, so j
            // must run upward.
            det[s3][j] = det[sk | last_bit][k] * (dp[k][k] - dp[k][j]) +
                         det[sk | last_bit][last] * (dp[last][k] - dp[last][j]);
            det[s3][last] = det[sk | sj][k] * (dp[k][k] - dp[k][last]) + det[sk | sj][j] * (dp[j][k] - dp[j][last]);
        }
    }
    if (all_bits == 15) {
        det[15][0] = det[14][1] * (dp[1][1] - dp[1][0]) + det[14][2] * (dp[2][1] - dp[2][0]) +
                     det[14][3] * (dp[3][1] - dp[3][0]);
        det[15][1] = det[13][0] * (dp[0][0] - dp[0][1]) + det[13][2] * (dp[2][0] - dp[2][1]) +
                     det[13][3] * (dp[3][0] - dp[3][1]);
        det[15][2] = det[11][0] * (dp[0][0] - dp[0][2]) + det[11][1] * (dp[1][0] - dp[1][2]) +
                     det[11][3] * (dp[3][0] - dp[3][2]);
        det[15][3] = det[7][0] * (dp[0][0] - dp[0][3]) + det[7][1] * (dp[1][0] - dp[1][3]) +
                     det[7][2] * (dp[2][0] - dp[2][3]);
    }
}

// A subset holds the nearest point when each member has a positive weight and adding any other
// current point would give that point a weight of zero or less.
bool GjkCollisionState::valid(S32 s) {
    for (S32 i = 0, bit = 1; i < 4; i++, bit <<= 1) {
        if (!(all_bits & bit))
            continue;
        if (s & bit) {
            if (det[s][i] <= 0.0f)
                return false;
        } else if (det[s | bit][i] > 0.0f) {
            return false;
        }
    }
    return true;
}

void GjkCollisionState::compute_vector(S32 s, Point3F& out) {
    F32 sum = 0.0f;
    out.set(0, 0, 0);
    for (S32 i = 0, bit = 1; i < 4; i++, bit <<= 1) {
        if (s & bit) {
            sum += det[s][i];
            out += y[i] * det[s][i];
        }
    }
    out *= 1.0f / sum;
}

bool GjkCollisionState::closest(Point3F& out) {
    compute_det();
    // Each candidate is a subset of the old simplex plus the new point. On failure both bits and
    // out stay as they were, so the caller's v still matches its dist.
    for (S32 s = bits; s; --s) {
        if ((s & bits) == s && valid(s | last_bit)) {
            bits = s | last_bit;
            // With all four points in use the origin is enclosed, and out keeps its previous
            // value.
            if (bits != 15)
                compute_vector(bits, out);
            return true;
        }
    }
    if (valid(last_bit)) {
        bits = last_bit;
        out = y[last];
        return true;
    }
    return false;
}

bool GjkCollisionState::degenerate(const Point3F& w) {
    // Compares with points dropped last round too, since all_bits still covers them. A repeat
    // means no further progress, and the test must come before y[last] is overwritten.
    for (S32 i = 0, bit = 1; i < 4; i++, bit <<= 1)
        if ((all_bits & bit) && y[i] == w)
            return true;
    return false;
}

Point3F GjkCollisionState::supportPoint(const MatrixF& a2w, const MatrixF& b2w, const MatrixF& w2a,
                                        const MatrixF& w2b) {
    Point3F va;
    // The point of A - B furthest along -v comes from a's support along -v and b's along v.
    // Directions are rotated into each object's space, where p and q are kept.
    w2a.mulV(-v, &va);
    p[last] = a->support(va);
    Point3F vb;
    w2b.mulV(v, &vb);
    q[last] = b->support(vb);
    Point3F pa;
    Point3F pb;
    a2w.mulP(p[last], &pa);
    b2w.mulP(q[last], &pb);
    return pa - pb;
}

F32 GjkCollisionState::distance(const MatrixF& a2w, const MatrixF& b2w, F32 dontCareDist, const MatrixF* w2a,
                                const MatrixF* w2b) {
    num_iterations = 0;
    MatrixF ownW2a;
    MatrixF ownW2b;
    if (!w2a || !w2b) {
        ownW2a = a2w;
        ownW2a.inverse();
        ownW2b = b2w;
        ownW2b.inverse();
        w2a = &ownW2a;
        w2b = &ownW2b;
    }
    seed(a2w, b2w);
    F32 mu = 0.0f;
    bits = all_bits = 0;
    do {
        nextBit();
        const Point3F w = supportPoint(a2w, b2w, *w2a, *w2b);
        // This projection is a lower bound on the true distance, while dist is an upper bound. mu
        // keeps the best lower bound, and the search ends when the two nearly meet.
        const F32 delta = mDot(v, w) / dist;
        if (delta > mu)
            mu = delta;
        // The result here is just a bound that already exceeds the caller's limit, not the exact
        // distance.
        if (mu > dontCareDist)
            return mu;
        if (std::fabs(dist - mu) <= dist * rel_error)
            return dist;
        num_iterations++;
        if (degenerate(w) || num_iterations > sIteration) {
            num_irregularities++;
            return dist;
        }
        y[last] = w;
        all_bits = bits | last_bit;
        if (!closest(v)) {
            num_irregularities++;
            return dist;
        }
        dist = v.len();
    } while (bits < 15 && dist > sTolerance);
    // An enclosing simplex counts as contact only if no round found a positive lower bound.
    if (bits == 15 && mu <= 0.0f)
        dist = 0.0f;
    return dist;
}

bool GjkCollisionState::intersect(const MatrixF& a2w, const MatrixF& b2w) {
    num_iterations = 0;
    MatrixF w2a = a2w;
    w2a.inverse();
    MatrixF w2b = b2w;
    w2b.inverse();
    seed(a2w, b2w);
    bits = all_bits = 0;
    do {
        nextBit();
        const Point3F w = supportPoint(a2w, b2w, w2a, w2b);
        // The plane through the origin across v has all of A - B on its far side, so the shapes
        // are apart.
        if (mDot(v, w) > 0.0f)
            return false;
        if (degenerate(w)) {
            num_irregularities++;
            return false;
        }
        y[last] = w;
        all_bits = bits | last_bit;
        num_iterations++;
        if (!closest(v) || num_iterations > sIteration) {
            num_irregularities++;
            return false;
        }
    } while (bits < 15 && v.lenSquared() > sEpsilon2);
    return true;
}

// Applies the weights that produced v to each shape's own support points, leaving pa in a's space
// and pb in b's. bits must not be 0, or the sum would be zero.
void GjkCollisionState::getClosestPoints(Point3F& pa, Point3F& pb) {
    F32 sum = 0.0f;
    pa.set(0, 0, 0);
    pb.set(0, 0, 0);
    for (S32 i = 0, bit = 1; i < 4; i++, bit <<= 1) {
        if (bits & bit) {
            sum += det[bits][i];
            pa += p[i] * det[bits][i];
            pb += q[i] * det[bits][i];
        }
    }
    const F32 inv = 1.0f / sum;
    pa *= inv;
    pb *= inv;
}

void GjkCollisionState::getCollisionInfo(const MatrixF& a2w, Collision* info) {
    if (bits) {
        Point3F pa;
        Point3F pb;
        getClosestPoints(pa, pb);
        a2w.mulP(pa, &info->point);
        Point3F wb;
        b->getTransform().mulP(pb, &wb);
        info->normal = info->point - wb;
    } else {
        // No simplex was built because the query ended in its first round, so the last support
        // point and v stand in.
        a2w.mulP(p[last], &info->point);
        info->normal = v;
    }
    info->normal.normalize();
    info->object = b->getObject();
}
