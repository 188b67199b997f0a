#include "game/vehicles/rigidContact.h"

#include "game/shapes/shapeBase.h"
#include "scene/objectTypes.h"

#include <cmath>

namespace RigidContact {

namespace {

// Normals this close count as one face.
constexpr F32 SameNormal = 0.9999f;
// Passes that take away what is left of an approach at touching contacts.
constexpr U32 MaxEnteringPasses = 4;

void queue(ShapeBase* self, const Collision& c, const Point3F& v) {
    if (self && c.object && (c.object->getTypeMask() & ShapeBaseObjectType)) {
        ShapeBase* other = static_cast<ShapeBase*>(c.object);
        self->queueCollision(other, v - other->getVelocity());
    }
}

// Contacts the body already touches or has entered (distance 0 or less) that share c's normal;
// true when c is the first of them in the list, which speaks for the group.
bool touchingGroup(const CollisionList& list, S32 i, Point3F* middle) {
    const Collision& c = list.collision[i];
    Point3F sum(0, 0, 0);
    S32 count = 0;
    for (S32 j = 0; j < list.count; j++) {
        const Collision& o = list.collision[j];
        if (o.distance > 0.0f || mDot(o.normal, c.normal) <= SameNormal)
            continue;
        if (j < i)
            return false;
        sum += o.point;
        count++;
    }
    // An edge contact at distance 0 carries no normal and makes no group.
    if (count == 0)
        return false;
    *middle = sum / F32(count);
    return true;
}

// Whatever approach is left at a contact the body touches is taken away, without bounce or
// friction. The resting spring alone is far weaker than a steady push (an engine, a thruster), so
// without this a pushed body walks into what it rests on a little every step until it is through.
// As with impacts, contacts sharing a normal are met at their middle so that nothing spins.
void stopEntering(Rigid& body, const CollisionList& list, U32 maxPasses) {
    for (U32 pass = 0; pass < maxPasses; pass++) {
        bool applied = false;
        for (S32 i = 0; i < list.count; i++) {
            const Collision& c = list.collision[i];
            Point3F middle;
            if (c.distance > 0.0f || !touchingGroup(list, i, &middle))
                continue;
            Point3F r, v;
            body.getOriginVector(middle, &r);
            body.getVelocity(r, &v);
            const F32 vn = mDot(v, c.normal);
            if (!(vn < 0.0f))
                continue;
            body.applyImpulse(r, c.normal * (-vn * body.getZeroImpulse(r, c.normal)));
            applied = true;
        }
        if (!applied)
            break;
    }
}

} // namespace

bool resolveImpacts(Rigid& body, const CollisionList& list, F32 collisionTol, F32 contactTol, U32 maxPasses,
                    ShapeBase* queueFor) {
    bool collided = false;
    bool taken[CollisionList::MaxCollisions];
    Point3F velocity[CollisionList::MaxCollisions];
    for (U32 pass = 0; pass < maxPasses; pass++) {
        // The contacts approaching at the start of the pass, with their speeds before any impulse.
        S32 approaching = 0;
        for (S32 i = 0; i < list.count; i++) {
            const Collision& c = list.collision[i];
            taken[i] = true;
            if (c.distance >= collisionTol)
                continue;
            Point3F r;
            body.getOriginVector(c.point, &r);
            body.getVelocity(r, &velocity[i]);
            if (mDot(velocity[i], c.normal) >= -contactTol)
                continue;
            taken[i] = false;
            approaching++;
        }
        if (approaching == 0)
            break;
        collided = true;
        for (S32 i = 0; i < list.count; i++) {
            if (taken[i])
                continue;
            const Point3F& n = list.collision[i].normal;
            Point3F middle(0, 0, 0);
            S32 count = 0;
            for (S32 j = i; j < list.count; j++)
                if (!taken[j] && mDot(list.collision[j].normal, n) > SameNormal) {
                    middle += list.collision[j].point;
                    count++;
                }
            middle /= F32(count);
            Point3F r, v;
            body.getOriginVector(middle, &r);
            body.getVelocity(r, &v);
            const bool together = count > 1 && mDot(v, n) < 0.0f;
            if (together)
                body.resolveCollision(middle, n);
            for (S32 j = i; j < list.count; j++) {
                const Collision& c = list.collision[j];
                if (taken[j] || mDot(c.normal, n) <= SameNormal)
                    continue;
                taken[j] = true;
                if (!together)
                    body.resolveCollision(c.point, c.normal);
                queue(queueFor, c, velocity[j]);
            }
        }
    }
    return collided;
}

void resolveRestingContacts(Rigid& body, const Rigid& own, const CollisionList& list, F32 collisionTol, F32 contactTol,
                            F32 dt) {
    Point3F F(0, 0, 0), T(0, 0, 0);
    for (S32 i = 0; i < list.count; i++) {
        const Collision& c = list.collision[i];
        if (c.distance >= collisionTol)
            continue;
        Point3F r, v;
        body.getOriginVector(c.point, &r);
        body.getVelocity(r, &v);
        const F32 vn = mDot(v, c.normal);
        if (!(std::fabs(vn) < contactTol))
            continue;
        const F32 k = 2.0f * std::fabs(own.getZeroImpulse(r, c.normal));
        const F32 fn = k * (collisionTol - c.distance) - k * (vn / contactTol);
        Point3F f = c.normal * fn;
        if (fn > 0.0f) {
            const Point3F vt = v - c.normal * vn;
            const F32 t = vt.len();
            if (t != 0.0f) {
                const Point3F u = vt * F32(1.0 / -double(t));
                F32 ft = t * body.getZeroImpulse(r, u);
                const F32 limit = fn * body.friction;
                if (ft > limit)
                    ft = limit;
                f += u * ft;
            }
        }
        F += f;
        T += mCross(r, f);
    }
    body.linearMomentum += F * dt;
    body.angularMomentum += T * dt;
    body.updateVelocity();
    stopEntering(body, list, MaxEnteringPasses);
}

} // namespace RigidContact
