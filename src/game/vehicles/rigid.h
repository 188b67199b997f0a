// Rigid: one rigid body's state in world space and its integrator. The rigid shape and the
// vehicles embed one by value, gather their own contacts and forces, and read the transform back.
#pragma once

#include "math/mMatrix.h"
#include "math/mPoint.h"
#include "math/mQuat.h"

// Rows (0, -p.z, p.y), (p.z, 0, -p.x), (-p.y, p.x, 0) with no translation: m * v == p x v.
void setCrossProduct(MatrixF* m, const Point3F& p);

class Rigid {
public:
    Point3F force;
    Point3F torque;

    Point3F linearVelocity;
    Point3F position; // the owner's transform origin, not the centre of mass
    Point3F linearMomentum;

    Point3F angularVelocity;
    QuatF orientation;
    Point3F angularMomentum;

    MatrixF objectInertia{true};
    MatrixF objectInertiaInverse{true};
    MatrixF worldInertiaInverse{true};

    Point3F centerOfMass; // object space, relative to position
    Point3F worldCenterOfMass;

    F32 mass = 1.0f;
    F32 inverseMass = 1.0f; // the owner keeps it equal to 1 / mass
    F32 restitution = 0.3f;
    F32 friction = 0.5f;
    bool atRest = false;

    Rigid() = default;

    void clearForces() {
        force.zero();
        torque.zero();
    }
    void setAtRest();
    bool checkRestCondition() const { return atRest; }

    void getTransform(MatrixF* out) const;
    void setTransform(const MatrixF& m);

    void setCenterOfMass(const Point3F& c);
    // Solid box with the given side lengths.
    void setObjectInertia(const Point3F& box);
    // Solid sphere of radius 1.
    void setObjectInertia();
    void invertObjectInertia();
    void translateCenterOfMass(const Point3F& oldOffset, const Point3F& newOffset);

    void updateInertialTensor();
    void updateVelocity();
    void updateCenterOfMass();

    void getOriginVector(const Point3F& p, Point3F* r) const { *r = p - worldCenterOfMass; }
    void getVelocity(const Point3F& r, Point3F* v) const { *v = mCross(angularVelocity, r) + linearVelocity; }
    F32 getZeroImpulse(const Point3F& r, const Point3F& n) const;
    F32 getKineticEnergy() const;

    void integrate(F32 dt);
    void applyImpulse(const Point3F& r, const Point3F& impulse);
    // Contact with immovable geometry; normal points from the obstacle towards the body.
    bool resolveCollision(const Point3F& p, Point3F normal);
    // Contact with a second body; false when they already separate.
    bool resolveCollision(const Point3F& p, Point3F normal, Rigid* other);

private:
    // (worldInertiaInverse * (r x n)) x r, the rotational share of an impulse along n at r.
    Point3F angularTerm(const Point3F& r, const Point3F& n) const;
};
