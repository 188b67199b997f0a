/*
 * Keeps track of which convex pieces are near each other and turns close pairs into contacts. A
 * moving convex first refreshes its working list of nearby pieces through the object hooks, then
 * derives from it one collision state per overlapping pair, then measures the states and collides
 * the facing features. The lists are circular and intrusive, and each entry or state is reachable
 * from both convexes involved, so removing either one cleans up the other's lists. The free lists,
 * the retired chain and the tag counter are shared statics with no locking.
 */
#include "collision/convex.h"
#include "collision/convexHooks.h"

#include <new>

#include "collision/gjkCollisionState.h"
#include "core/dataChunker.h"

// Object hooks

CollisionObjectHooks::~CollisionObjectHooks() = default;

namespace {

class StandAloneHooks final : public CollisionObjectHooks {
public:
    const MatrixF& getTransform(const SceneObject*) override { return mIdentity; }
    const Point3F& getScale(const SceneObject*) override { return mUnit; }
    const Box3F& getWorldBox(const SceneObject*) override { return mEmpty; }
    const Box3F& getObjBox(const SceneObject*) override { return mEmpty; }
    bool isCollisionEnabled(const SceneObject*) override { return false; }
    void findObjects(SceneObject*, const Box3F&, U32, Vector<SceneObject*>&) override {}
    void buildConvex(SceneObject*, const Box3F&, Convex*) override {}

private:
    MatrixF mIdentity{true};
    Point3F mUnit{1.0f, 1.0f, 1.0f};
    Box3F mEmpty;
};

StandAloneHooks& standAloneHooks() {
    static StandAloneHooks hooks;
    return hooks;
}

CollisionObjectHooks* gHooks = nullptr;

// List entries of both kinds are carved from one chunker and never returned to it.
DataChunker& entryChunker() {
    static DataChunker chunker;
    return chunker;
}

} // namespace

// Only the pointer is kept and it is not deleted here, so the hooks must outlive their
// installation.
void setCollisionObjectHooks(CollisionObjectHooks* hooks) {
    gHooks = hooks;
}

CollisionObjectHooks* installedCollisionObjectHooks() {
    return gHooks;
}

CollisionObjectHooks& collisionObjectHooks() {
    return gHooks ? *gHooks : standAloneHooks();
}

// Working-list entries

CollisionWorkingList CollisionWorkingList::sFreeList;

// A link to itself means an empty ring for a list head and "on no ring" for an entry, which makes
// unlink harmless on an unlinked entry.
CollisionWorkingList::CollisionWorkingList() {
    wLink.next = wLink.prev = this;
    rLink.next = rLink.prev = this;
}

// The w ring runs through the working list of the convex that holds the entry; the r ring runs
// through the referenceList of the convex it names.
void CollisionWorkingList::wLinkAfter(CollisionWorkingList* head) {
    wLink.prev = head;
    wLink.next = head->wLink.next;
    head->wLink.next->wLink.prev = this;
    head->wLink.next = this;
}

void CollisionWorkingList::rLinkAfter(CollisionWorkingList* head) {
    rLink.prev = head;
    rLink.next = head->rLink.next;
    head->rLink.next->rLink.prev = this;
    head->rLink.next = this;
}

void CollisionWorkingList::unlink() {
    wLink.prev->wLink.next = wLink.next;
    wLink.next->wLink.prev = wLink.prev;
    wLink.next = wLink.prev = this;
    rLink.prev->rLink.next = rLink.next;
    rLink.next->rLink.prev = rLink.prev;
    rLink.next = rLink.prev = this;
}

// Reuses a freed entry before carving a new one. The free list's head is itself an entry, so
// meeting it means the list is empty.
CollisionWorkingList* CollisionWorkingList::alloc() {
    CollisionWorkingList* entry = sFreeList.wLink.next;
    if (entry != &sFreeList) {
        entry->unlink();
        entry->convex = nullptr;
        return entry;
    }
    return new (entryChunker().alloc(S32(sizeof(CollisionWorkingList)))) CollisionWorkingList;
}

// The free list is chained by the w links alone; the r links stay pointing at the entry itself.
void CollisionWorkingList::free() {
    unlink();
    wLinkAfter(&sFreeList);
}

// State-list entries

CollisionStateList CollisionStateList::sFreeList;

CollisionStateList::CollisionStateList() {
    next = prev = this;
}

void CollisionStateList::linkAfter(CollisionStateList* head) {
    prev = head;
    next = head->next;
    head->next->prev = this;
    head->next = this;
}

void CollisionStateList::unlink() {
    prev->next = next;
    next->prev = prev;
    next = prev = this;
}

CollisionStateList* CollisionStateList::alloc() {
    CollisionStateList* entry = sFreeList.next;
    if (entry != &sFreeList) {
        entry->unlink();
        entry->state = nullptr;
        return entry;
    }
    return new (entryChunker().alloc(S32(sizeof(CollisionStateList)))) CollisionStateList;
}

void CollisionStateList::free() {
    unlink();
    linkAfter(&sFreeList);
}

// Collision state

CollisionState::~CollisionState() {
    // Freeing the entries also takes the state off both convexes' state lists, so deleting a state
    // is all it takes to end a pair.
    if (listA)
        listA->free();
    if (listB)
        listB->free();
}

void CollisionState::set(Convex*, Convex*, const MatrixF&, const MatrixF&) {}

F32 CollisionState::distance(const MatrixF&, const MatrixF&, F32, const MatrixF*, const MatrixF*) {
    return 0.0f;
}

// Transforms

MatrixF scaledTransform(const MatrixF& mat, const Point3F& scale) {
    MatrixF m = mat;
    m.scale(scale);
    return m;
}

// The inverse of mat * S is S^-1 * mat^-1, hence the reciprocal scale on the left: a scale of (2,
// 1, 1) gives a diagonal of (0.5, 1, 1). No component of scale may be zero.
MatrixF inverseScaledTransform(const MatrixF& mat, const Point3F& scale) {
    MatrixF inv = mat;
    inv.affineInverse();
    MatrixF diag(true);
    diag.scale(Point3F(1.0f / scale.x, 1.0f / scale.y, 1.0f / scale.z));
    return diag * inv;
}

// Convex

U32 Convex::sTag = 0xFFFFFFFF;

Convex::Convex() {
    next = prev = this;
}

namespace {

// Off its ring, out of every collision state and working list, its own and others'.
void detachConvex(Convex& c) {
    c.prev->next = c.next;
    c.next->prev = c.prev;
    // Each of the three loops reads the head again on every turn, because the delete or free
    // unlinks the entry it was reached through.
    while (c.stateList.next != &c.stateList)
        delete c.stateList.next->state;
    // First the entries this convex holds on others, then the entries through which others hold
    // it.
    while (c.workingList.wLink.next != &c.workingList)
        c.workingList.wLink.next->free();
    while (c.referenceList.rLink.next != &c.referenceList)
        c.referenceList.rLink.next->free();
}

} // namespace

Convex::~Convex() {
    detachConvex(*this);
    next = prev = this;
}

const MatrixF& Convex::getTransform() const {
    return collisionObjectHooks().getTransform(object);
}

const Point3F& Convex::getScale() const {
    return collisionObjectHooks().getScale(object);
}

Box3F Convex::getBoundingBox() const {
    return collisionObjectHooks().getWorldBox(object);
}

Box3F Convex::getBoundingBox(const MatrixF& mat, const Point3F& scale) const {
    return scaledBox(collisionObjectHooks().getObjBox(object), mat, scale);
}

Point3F Convex::support(const Point3F&) const {
    return Point3F(0, 0, 0);
}

void Convex::getFeatures(const MatrixF&, const Point3F&, ConvexFeature* cf) {
    cf->object = nullptr;
}

void Convex::getPolyList(AbstractPolyList*) {}

void Convex::registerObject(Convex* c) {
    c->prev = this;
    c->next = next;
    next->prev = c;
    next = c;
}

// Puts one entry on both rings. It doesn't look for duplicates; workingListHasHull is there for
// callers that need to.
void Convex::addToWorkingList(Convex* c) {
    CollisionWorkingList* entry = CollisionWorkingList::alloc();
    entry->wLinkAfter(&workingList);
    entry->rLinkAfter(&c->referenceList);
    entry->convex = c;
}

namespace {

// The retired convexes, chained through their ring links until the end of the pass.
Convex*& retiredHead() {
    static Convex* head = nullptr;
    return head;
}

} // namespace

// Reuses next as the link of the retired chain and leaves prev null, so a retired convex must not
// be retired or detached again. Anyone walking the ring has to read next before calling this.
void Convex::retire() {
    detachConvex(*this);
    next = retiredHead();
    prev = nullptr;
    retiredHead() = this;
}

void Convex::freeRetired() {
    while (Convex* c = retiredHead()) {
        // The head moves on before the delete, so the chain never points at freed memory.
        retiredHead() = c->next;
        // Off every ring already: the destructor's unlink must find it alone.
        c->next = c->prev = c;
        delete c;
    }
}

U32 Convex::retiredCount() {
    U32 n = 0;
    for (Convex* c = retiredHead(); c; c = c->next)
        ++n;
    return n;
}

// A convex with an empty referenceList is in no working list, so nothing needs it. Retiring one
// also drops its own references, so a convex passed earlier in the walk may become collectable
// only on the next call.
void Convex::collectGarbage() {
    for (Convex* c = next; c != this;) {
        Convex* following = c->next;
        if (c->referenceList.rLink.next == &c->referenceList)
            c->retire();
        c = following;
    }
}

void Convex::nukeList() {
    // Retiring takes the convex off the ring, which moves next on until only this one is left.
    while (next != this)
        next->retire();
}

// Drops the entries that no longer overlap box or whose object has collision disabled, then has
// each object found add its pieces through buildConvex.
void Convex::updateWorkingList(const Box3F& box, U32 typeMask) {
    sTag++;
    CollisionObjectHooks& hooks = collisionObjectHooks();
    for (CollisionWorkingList* entry = workingList.wLink.next; entry != &workingList;) {
        // Read before the entry can be freed, since free relinks it into the free list.
        CollisionWorkingList* following = entry->wLink.next;
        Convex* c = entry->convex;
        c->tag = sTag;
        if (!(c->getBoundingBox().isOverlapped(box) && hooks.isCollisionEnabled(c->object)))
            entry->free();
        entry = following;
    }
    Vector<SceneObject*> found;
    hooks.findObjects(object, box, typeMask, found);
    for (SceneObject* obj : found)
        hooks.buildConvex(obj, box, this);
}

// Brings the states in line with the working list, which must already cover the area. The box
// grows by 1 on each side and is joined with its displaced copy: an x range of 0 to 2 with a
// displacement of 5 becomes -1 to 3, then -1 to 8.
void Convex::updateStateList(const MatrixF& mat, const Point3F& scale, const Point3F* displacement) {
    Box3F box = getBoundingBox(mat, scale);
    box.min -= Point3F(1, 1, 1);
    box.max += Point3F(1, 1, 1);
    if (displacement) {
        Box3F moved(box.min + *displacement, box.max + *displacement);
        box.min.setMin(moved.min);
        box.max.setMax(moved.max);
    }
    sTag++;
    for (CollisionStateList* entry = stateList.next; entry != &stateList;) {
        CollisionStateList* following = entry->next;
        CollisionState* state = entry->state;
        Convex* other = state->a == this ? state->b : state->a;
        // Marks the convexes that already had a state, so the second loop doesn't create another
        // for the same pair.
        other->tag = sTag;
        if (!other->getBoundingBox().isOverlapped(box)) {
            // Deleting frees both entries; the following one may be the other end of this state
            // when a convex collides with itself, so step past it.
            if (following == state->listA || following == state->listB)
                following = following->next;
            delete state;
        }
        entry = following;
    }
    for (CollisionWorkingList* entry = workingList.wLink.next; entry != &workingList; entry = entry->wLink.next) {
        Convex* c = entry->convex;
        if (c->tag == sTag || !c->getBoundingBox().isOverlapped(box))
            continue;
        GjkCollisionState* state = new GjkCollisionState;
        state->set(this, c, mat, c->getTransform());
        // Both entries must exist once set returns. From here the state is owned through the two
        // lists and goes when either convex is detached.
        state->listA->linkAfter(&stateList);
        state->listB->linkAfter(&c->stateList);
    }
}

// Returns the nearest state, or null when none is strictly closer than dontCareDist. The state
// still belongs to the lists, so the pointer holds only until a refresh or a detach deletes it.
CollisionState* Convex::findClosestState(const MatrixF& mat, const Point3F& scale, F32 dontCareDist) {
    updateStateList(mat, scale, nullptr);
    const MatrixF a2w = scaledTransform(mat, scale);
    const MatrixF w2a = inverseScaledTransform(mat, scale);
    CollisionState* best = nullptr;
    F32 bestDist = 1e30f;
    for (CollisionStateList* entry = stateList.next; entry != &stateList; entry = entry->next) {
        CollisionState* state = entry->state;
        // The state may have been made from the other convex's side; swapping puts this one at a,
        // to match the a2w and w2a passed below.
        if (state->listA != entry)
            state->swap();
        Convex* other = state->b;
        const MatrixF b2w = scaledTransform(other->getTransform(), other->getScale());
        const MatrixF w2b = inverseScaledTransform(other->getTransform(), other->getScale());
        const F32 d = state->distance(a2w, b2w, dontCareDist, &w2a, &w2b);
        if (d < bestDist) {
            bestDist = d;
            best = state;
        }
    }
    return bestDist < dontCareDist ? best : nullptr;
}

// Works from the dist and v stored in the states and refreshes neither them nor the state list, so
// both must be current for mat before the call.
bool Convex::getCollisionInfo(const MatrixF& mat, const Point3F& scale, CollisionList* list, F32 tol) {
    const MatrixF a2w = scaledTransform(mat, scale);
    const MatrixF w2a = inverseScaledTransform(mat, scale);
    for (CollisionStateList* entry = stateList.next; entry != &stateList; entry = entry->next) {
        CollisionState* state = entry->state;
        if (state->listA != entry)
            state->swap();
        // Written as a negation so that a NaN distance is skipped too.
        if (!(state->dist <= tol))
            continue;
        ConvexFeature fa;
        ConvexFeature fb;
        Point3F na;
        // v points from b towards a, so -v is the direction in which this convex faces the other.
        // Each direction goes into its own convex's object space, as getFeatures expects, while
        // the features come back in world space.
        w2a.mulV(-state->v, &na);
        getFeatures(a2w, na, &fa);
        Convex* other = state->b;
        const MatrixF b2w = scaledTransform(other->getTransform(), other->getScale());
        const MatrixF w2b = inverseScaledTransform(other->getTransform(), other->getScale());
        Point3F nb;
        w2b.mulV(state->v, &nb);
        other->getFeatures(b2w, nb, &fb);
        fa.collide(fb, list, tol);
    }
    // Contacts the list held before the call count as well.
    return list->count != 0;
}
