// Contacts of a rigid body with the world, shared by rigid shapes and vehicles: impacts answered
// with impulses, resting contacts with a damped spring and friction.
#pragma once

#include "collision/collision.h"
#include "game/vehicles/rigid.h"

class ShapeBase;

namespace RigidContact {

// Passes over the contacts closer than collisionTol until a pass applies nothing, at most
// maxPasses: each contact approaching faster than contactTol gets an impulse. Contacts that share
// a normal and approach together (a face landing flat) are met by one impulse at their middle, so
// that a flat landing neither spins nor drifts. When `queueFor` is given, each impact with a shape
// is queued on it as a collision. True when any impulse was applied.
bool resolveImpacts(Rigid& body, const CollisionList& list, F32 collisionTol, F32 contactTol, U32 maxPasses,
                    ShapeBase* queueFor);

// The resting contacts' spring, damping and friction over dt; `own` gives the stiffness. Then no
// contact the body touches is left approaching.
void resolveRestingContacts(Rigid& body, const Rigid& own, const CollisionList& list, F32 collisionTol, F32 contactTol,
                            F32 dt);

} // namespace RigidContact
