// A stand-in for the scene layer: objects with a transform, scale and box in one flat
// "container", each colliding as one box piece, answering the collision layer's object hooks.
#pragma once

#include <memory>
#include <vector>

#include "collision/boxConvex.h"

class SceneObject {
public:
    MatrixF transform{true};
    Point3F scale{1, 1, 1};
    Box3F objBox{-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    // Derived from the three members above; after changing one of them directly, call
    // resetWorldBox() or queries use the old box.
    Box3F worldBox;
    U32 typeMask = 1;
    bool collisionEnabled = true;
    Convex convexHead; // registration ring of the pieces it creates
    U32 buildCalls = 0;

    void resetWorldBox() {
        // Scale applies along the object's own axes, so it comes before the transform: a half
        // extent of 0.5 at scale 2 and x = 3 spans 2 to 4.
        worldBox = Box3F(Point3F(objBox.min.x * scale.x, objBox.min.y * scale.y, objBox.min.z * scale.z),
                         Point3F(objBox.max.x * scale.x, objBox.max.y * scale.y, objBox.max.z * scale.z));
        transform.mul(worldBox);
    }
    void setPosition(const Point3F& p) {
        transform.setPosition(p);
        resetWorldBox();
    }

    // The box-piece protocol: collect garbage, create the piece if missing, add it to the
    // body's working list unless already named.
    void buildConvex(const Box3F& box, Convex* convex) {
        buildCalls++;
        convexHead.collectGarbage();
        if (!worldBox.isOverlapped(box))
            return;
        CollisionWorkingList& wl = convex->getWorkingList();
        // The search covers this body's list, not the ring, so two bodies near one object get a
        // piece each.
        for (CollisionWorkingList* e = wl.wLink.next; e != &wl; e = e->wLink.next)
            if (e->convex->getObject() == this)
                return;
        BoxConvex* piece = new BoxConvex;
        piece->init(this);
        piece->center = objBox.getCenter();
        piece->size = (objBox.max - objBox.min) * 0.5f;
        // The ring owns the piece from here: collectGarbage() or nukeList() disposes of it, and no
        // caller deletes it.
        convexHead.registerObject(piece);
        convex->addToWorkingList(piece);
    }
    ~SceneObject() { convexHead.nukeList(); }
};

class FakeScene final : public CollisionObjectHooks {
public:
    // Held by pointer so that objects keep their address as the vector grows; bodies and the
    // convex rings point at them.
    std::vector<std::unique_ptr<SceneObject>> objects;

    // The hooks are global, so only one FakeScene may be alive at a time.
    FakeScene() { setCollisionObjectHooks(this); }
    ~FakeScene() override {
        // Cleared by hand because members are otherwise destroyed after this body, when the hooks
        // would already be null.
        objects.clear();
        setCollisionObjectHooks(nullptr);
    }
    SceneObject* add(const Point3F& pos, const Box3F& objBox = Box3F(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f)) {
        objects.push_back(std::make_unique<SceneObject>());
        SceneObject* obj = objects.back().get();
        obj->objBox = objBox;
        // Must follow the objBox assignment, since it computes the world box from it.
        obj->setPosition(pos);
        return obj;
    }

    const MatrixF& getTransform(const SceneObject* o) override { return o->transform; }
    const Point3F& getScale(const SceneObject* o) override { return o->scale; }
    const Box3F& getWorldBox(const SceneObject* o) override { return o->worldBox; }
    const Box3F& getObjBox(const SceneObject* o) override { return o->objBox; }
    bool isCollisionEnabled(const SceneObject* o) override { return o->collisionEnabled; }
    // The querying object is ignored, not excluded, so it finds itself unless its typeMask keeps
    // it out.
    void findObjects(SceneObject*, const Box3F& box, U32 typeMask, Vector<SceneObject*>& out) override {
        for (auto& o : objects)
            if ((o->typeMask & typeMask) && o->collisionEnabled && o->worldBox.isOverlapped(box))
                out.push_back(o.get());
    }
    void buildConvex(SceneObject* o, const Box3F& box, Convex* convex) override { o->buildConvex(box, convex); }
};
