/*
 * Keeps one rigid body's state and moves it through time. Pose and momenta are the primary state;
 * velocities, the world inverse inertia and the world centre of mass are derived from them and
 * must be refreshed after a direct write. Owners set mass before inertia, fill force and torque,
 * then call integrate, which refreshes the derived values last. Impulses change momenta and
 * velocities at once without moving the body, so contacts can be resolved one after another.
 */
#include "game/vehicles/rigid.h"

#include <cmath>

void setCrossProduct(MatrixF* m, const Point3F& p) {
    m->setRow(0, Point4F(0.0f, -p.z, p.y, 0.0f));
    m->setRow(1, Point4F(p.z, 0.0f, -p.x, 0.0f));
    m->setRow(2, Point4F(-p.y, p.x, 0.0f, 0.0f));
    m->setRow(3, Point4F(0.0f, 0.0f, 0.0f, 1.0f));
}

void Rigid::setAtRest() {
    atRest = true;
    linearMomentum.zero();
    linearVelocity.zero();
    angularMomentum.zero();
    angularVelocity.zero();
}

void Rigid::getTransform(MatrixF* out) const {
    orientation.setMatrix(out);
    out->setPosition(position);
}

void Rigid::setTransform(const MatrixF& m) {
    orientation.set(m);
    position = m.getPosition();
    updateCenterOfMass();
}

void Rigid::setCenterOfMass(const Point3F& c) {
    centerOfMass = c;
    updateCenterOfMass();
}

// Mass must be set first, as it scales the moments. Mass 12 and sides (1, 2, 3) give k = 1 and
// moments 13, 10 and 5.
void Rigid::setObjectInertia(const Point3F& box) {
    const F32 k = mass / 12.0f;
    objectInertia.identity();
    objectInertia(0, 0) = k * (box.y * box.y + box.z * box.z);
    objectInertia(1, 1) = k * (box.z * box.z + box.x * box.x);
    objectInertia(2, 2) = k * (box.x * box.x + box.y * box.y);
    invertObjectInertia();
    updateInertialTensor();
}

void Rigid::setObjectInertia() {
    const F32 moment = 0.4f * mass * 1.0f * 1.0f;
    objectInertia.identity();
    objectInertia(0, 0) = moment;
    objectInertia(1, 1) = moment;
    objectInertia(2, 2) = moment;
    invertObjectInertia();
    updateInertialTensor();
}

void Rigid::invertObjectInertia() {
    // A singular tensor (no mass, a box without extent) is left as it is rather than filled
    // with infinities.
    objectInertiaInverse = objectInertia;
    objectInertiaInverse.fullInverse();
}

void Rigid::translateCenterOfMass(const Point3F& oldOffset, const Point3F& newOffset) {
    MatrixF a, b;
    setCrossProduct(&a, oldOffset);
    setCrossProduct(&b, newOffset);
    for (S32 row = 0; row < 3; row++)
        for (S32 col = 0; col < 3; col++)
            objectInertia(row, col) += mass * (a(row, col) * a(row, col) - b(row, col) * b(row, col));
    objectInertia(1, 0) = objectInertia(0, 1);
    objectInertia(2, 0) = objectInertia(0, 2);
    objectInertia(2, 1) = objectInertia(1, 2);
}

// Computes R * inverse * R^T, so a turn needs no new matrix inversion. It must follow a change of
// orientation and precede updateVelocity, which reads the result.
void Rigid::updateInertialTensor() {
    MatrixF r;
    orientation.setMatrix(&r);
    MatrixF rt = r;
    rt.transpose();
    MatrixF t;
    t.mul(r, objectInertiaInverse);
    worldInertiaInverse.mul(t, rt);
}

void Rigid::updateVelocity() {
    linearVelocity = linearMomentum * inverseMass;
    worldInertiaInverse.mulV(angularMomentum, &angularVelocity);
}

void Rigid::updateCenterOfMass() {
    Point3F c;
    orientation.mulP(centerOfMass, &c);
    worldCenterOfMass = c + position;
}

Point3F Rigid::angularTerm(const Point3F& r, const Point3F& n) const {
    Point3F a;
    worldInertiaInverse.mulV(mCross(r, n), &a);
    return mCross(a, r);
}

// The impulse along unit vector n that changes the speed at r by one unit. With r parallel to n
// the angular term vanishes and the result is the plain mass.
F32 Rigid::getZeroImpulse(const Point3F& r, const Point3F& n) const {
    return 1.0f / (inverseMass + mDot(angularTerm(r, n), n));
}

// Angular velocity is turned into object space, where the inertia is taken as diagonal; dividing
// by the inverse's diagonal multiplies by each moment.
F32 Rigid::getKineticEnergy() const {
    QuatF inv = orientation;
    inv.inverse();
    Point3F w;
    inv.mulP(angularVelocity, &w);
    const F32 angular = w.x * w.x / objectInertiaInverse(0, 0) + w.y * w.y / objectInertiaInverse(1, 1) +
                        w.z * w.z / objectInertiaInverse(2, 2);
    return 0.5f * (mass * linearVelocity.lenSquared() + angular);
}

void Rigid::integrate(F32 dt) {
    // Rotation from the state before the step; the origin swings about the old centre of mass.
    const F32 m = angularVelocity.len();
    if (m != 0.0f) {
        // A quaternion stores the sine and cosine of half the angle: 2 rad/s over 0.03 s gives h =
        // -0.03.
        const F32 h = F32(-0.5 * (double(m) * double(dt)));
        const F32 s = std::sin(h);
        const F32 c = std::cos(h);
        const F32 k = s * (1.0f / m);
        const QuatF d(angularVelocity.x * k, angularVelocity.y * k, angularVelocity.z * k, c);
        QuatF o;
        o.mul(orientation, d);
        orientation = o;
        orientation.normalize();
        Point3F swung;
        d.mulP(position - worldCenterOfMass, &swung);
        position = worldCenterOfMass + swung;
    }

    angularMomentum += torque * dt;
    position += linearVelocity * dt; // the old velocity: momenta change after the move
    linearMomentum += force * dt;
    linearVelocity = linearMomentum * inverseMass;

    // The tensor must match the new orientation before updateVelocity applies it to the new
    // angular momentum.
    updateInertialTensor();
    updateVelocity();
    updateCenterOfMass();
}

void Rigid::applyImpulse(const Point3F& r, const Point3F& impulse) {
    atRest = false;
    linearMomentum += impulse;
    linearVelocity = linearMomentum * inverseMass;
    angularMomentum += mCross(r, impulse);
    worldInertiaInverse.mulV(angularMomentum, &angularVelocity);
}

bool Rigid::resolveCollision(const Point3F& p, Point3F normal) {
    atRest = false;
    Point3F r, v;
    getOriginVector(p, &r);
    getVelocity(r, &v);
    const F32 n = -mDot(v, normal);
    if (n < 0.0f)
        return true;

    const F32 e = mDot(angularTerm(r, normal), normal);
    // With unit mass, no angular share, approach speed 4 and restitution 0.3, j is 5.2 and the
    // body leaves at 1.2.
    const F32 j = (1.0f / (inverseMass + e)) * (n * (1.0f + restitution));
    Point3F impulse = normal * j;

    const Point3F vt = v + normal * n;
    const F32 t = vt.len();
    if (t != 0.0f) {
        // u opposes the slide, and f is the impulse that would stop it. Friction caps it at g: for
        // a slide of 3, j = 5.2 and friction 0.5, only 2.6 of the 3 is applied.
        const Point3F u = vt * F32(1.0 / -double(t));
        const F32 et = mDot(angularTerm(r, u), u);
        const F32 f = t * (1.0f / (inverseMass + et));
        const F32 g = j * friction;
        impulse += u * (f <= g ? f : g);
    }

    applyImpulse(r, impulse);
    return true;
}

bool Rigid::resolveCollision(const Point3F& p, Point3F normal, Rigid* other) {
    atRest = false;
    Point3F ra, va, rb, vb;
    getOriginVector(p, &ra);
    getVelocity(ra, &va);
    other->getOriginVector(p, &rb);
    other->getVelocity(rb, &vb);

    const F32 vn = mDot(va, normal) - mDot(vb, normal);
    if (vn > 0.0f)
        return false;

    // The two restitutions are multiplied, and no friction acts between bodies. Equal and opposite
    // impulses keep the total momentum unchanged.
    const F32 num = -vn * (1.0f + restitution * other->restitution);
    const Point3F ca = angularTerm(ra, normal);
    const Point3F cb = other->angularTerm(rb, normal);
    const F32 den = inverseMass + other->inverseMass + mDot(ca + cb, normal);
    const Point3F impulse = normal * (num / den);
    applyImpulse(ra, impulse);
    other->applyImpulse(rb, -impulse);
    return true;
}
