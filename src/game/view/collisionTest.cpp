/*
 * Gathers collision geometry around the camera from the client's objects and draws it, as a visual
 * check of the collision queries. Console switches select up to four tests: a BSP polytope, a
 * clipped polygon list, an extruded list for a moving box and a depth-sorted list. Collide
 * prepares the structures for the tests that are on, then walks the client container once and lets
 * each object add to them. Render draws what the latest collide left, and a test that is off keeps
 * its old contents, which renderAlways can still show.
 */
#include "game/view/collisionTest.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "gfx/zuvEd.h"
#include "scene/container.h"
#include "scene/sceneObject.h"
#include "sim/consoleTypes.h"

#include <algorithm>

CollisionTest collisionTest;

// Half the cube's edge, since collide adds and subtracts it around the centre: 2 gives a cube 4
// units wide. These defaults are repeated in resetSwitches and must be changed together.
F32 CollisionTest::smBoxSize = 2.0f;
bool CollisionTest::smTestPolytope = false;
bool CollisionTest::smTestClippedPolyList = false;
bool CollisionTest::smTestExtrudedPolyList = false;
bool CollisionTest::smTestDepthSortList = false;
bool CollisionTest::smDepthSort = false;
bool CollisionTest::smDepthRender = false;
bool CollisionTest::smRenderAlways = false;

CollisionTest::CollisionTest() = default;

// Binds the console variables to the statics' addresses, so a script's change takes effect at the
// next collide or render without any notification.
void CollisionTest::consoleInit() {
    Con::addVariable("Collision::boxSize", TypeF32, &smBoxSize);
    Con::addVariable("Collision::testPolytope", TypeBool, &smTestPolytope);
    Con::addVariable("Collision::testClippedPolyList", TypeBool, &smTestClippedPolyList);
    Con::addVariable("Collision::testExtrudedPolyList", TypeBool, &smTestExtrudedPolyList);
    Con::addVariable("Collision::testDepthSortList", TypeBool, &smTestDepthSortList);
    Con::addVariable("Collision::depthSort", TypeBool, &smDepthSort);
    Con::addVariable("Collision::depthRender", TypeBool, &smDepthRender);
    Con::addVariable("Collision::renderAlways", TypeBool, &smRenderAlways);
}

void CollisionTest::resetSwitches() {
    smBoxSize = 2.0f;
    smTestPolytope = smTestClippedPolyList = smTestExtrudedPolyList = smTestDepthSortList = false;
    smDepthSort = smDepthRender = smRenderAlways = false;
}

// The depthSort, depthRender and renderAlways switches are left out because they only affect
// drawing; on their own they cause no object queries.
bool CollisionTest::anyTest() const {
    return smTestPolytope || smTestClippedPolyList || smTestExtrudedPolyList || smTestDepthSortList;
}

void CollisionTest::collide(const MatrixF& camera) {
    camera.getColumn(3, &boxCenter);
    const Point3F half(smBoxSize, smBoxSize, smBoxSize);
    boundingBox = Box3F(boxCenter - half, boxCenter + half);
    boundingSphere = SphereF(boxCenter, 1.5f * smBoxSize);

    if (smTestPolytope) {
        // The box is already in world space, so the transform is the identity.
        polytope.buildBox(MatrixF(true), boundingBox);
        tree.clear();
    }

    if (smTestClippedPolyList) {
        clippedList.clear();
        const Point3F& lo = boundingBox.min;
        const Point3F& hi = boundingBox.max;
        // Six planes with outward normals bound the box. The low corner lies on three faces and
        // the high corner on the other three, so two points are enough: with lo.x = -2 the first
        // plane is x = -2, facing away from the box.
        clippedList.clipPlaneList.push_back(PlaneF(lo, Point3F(-1, 0, 0)));
        clippedList.clipPlaneList.push_back(PlaneF(lo, Point3F(0, -1, 0)));
        clippedList.clipPlaneList.push_back(PlaneF(lo, Point3F(0, 0, -1)));
        clippedList.clipPlaneList.push_back(PlaneF(hi, Point3F(1, 0, 0)));
        clippedList.clipPlaneList.push_back(PlaneF(hi, Point3F(0, 1, 0)));
        clippedList.clipPlaneList.push_back(PlaneF(hi, Point3F(0, 0, 1)));
    }

    if (smTestDepthSortList) {
        depthSortList.clear();
        // Inverted on a copy, because the original camera transform is still needed below to take
        // corners and the velocity into world space.
        MatrixF toCamera = camera;
        toCamera.inverse();
        depthSortList.set(toCamera, depthExtent);
        // The region ahead of the camera, extent wide along its right and up axes and extent deep
        // along its view axis, in world space.
        depthBox.min.set(1e30f, 1e30f, 1e30f);
        depthBox.max.set(-1e30f, -1e30f, -1e30f);
        // The bits of k pick the corner: k = 5 gives +x, y = 0 and +z. The world box encloses all
        // eight corners, so under a turned camera it is larger than the region itself.
        for (U32 k = 0; k < 8; k++) {
            Point3F corner((k & 4) ? depthExtent.x : -depthExtent.x, (k & 2) ? depthExtent.y : 0.0f,
                           (k & 1) ? depthExtent.z : -depthExtent.z);
            camera.mulP(corner);
            depthBox.min.setMin(corner);
            depthBox.max.setMax(corner);
        }
        depthBox.getCenter(&depthSphere.center);
        depthSphere.radius = (depthBox.max - depthSphere.center).len();
    }

    // This block must come last, because it enlarges the shared box and sphere to cover the sweep.
    // The clip planes and the polytope were built from the unswept box; only the query bounds
    // passed to the objects grow.
    if (smTestExtrudedPolyList) {
        polyhedron.buildBox(MatrixF(true), boundingBox);
        velocity.set(0.0f, 3.0f, 0.0f);
        // Rotates without translating, turning 3 units along the camera's y axis into a world
        // displacement. Looking along world +y with box size 2, the box grows from 4 to 7 units in
        // y and the sphere's radius from 3 to 6.
        camera.mulV(velocity);
        extrudedList.extrude(polyhedron, velocity);
        extrudedList.setVelocity(velocity);
        collisionList.count = 0;
        extrudedList.setCollisionList(&collisionList);
        Box3F moved(boundingBox.min + velocity, boundingBox.max + velocity);
        boundingBox.min.setMin(moved.min);
        boundingBox.max.setMax(moved.max);
        boundingSphere.radius += velocity.len();
    }

    if (anyTest()) {
        // The container's list of all objects; a query may not add or remove objects.
        Container::Link* end = &gClientContainer.getEndLink();
        for (Container::Link* link = gClientContainer.getStartLink().next; link != end; link = link->next) {
            // The cast holds only for links between the two end markers, which the loop never
            // visits as objects.
            SceneObject* object = static_cast<SceneObject*>(link);
            if (object->getTypeMask() == 0 || !object->isCollisionEnabled())
                continue;
            if (smTestPolytope)
                if (const BSPNode* root = object->buildCollisionBSPTree(&tree, boundingBox, boundingSphere))
                    polytope.intersect(object, root);
            if (smTestClippedPolyList)
                object->buildPolyList(&clippedList, boundingBox, boundingSphere);
            if (smTestExtrudedPolyList)
                object->buildPolyList(&extrudedList, boundingBox, boundingSphere);
            // Uses its own box ahead of the camera, not the one around it.
            if (smTestDepthSortList)
                object->buildPolyList(&depthSortList, depthBox, depthSphere);
        }
    }

    // Waits until the loop is done so that the adjustment covers the contacts from every object.
    if (smTestExtrudedPolyList)
        extrudedList.adjustCollisionTime();
}

void CollisionTest::render() {
    if (smTestPolytope || smRenderAlways)
        if (polytope.volumeList.size() > 1)
            polytope.render();
    if (smTestClippedPolyList || smRenderAlways)
        clippedList.render();
    if (smTestExtrudedPolyList || smRenderAlways) {
        extrudedList.render();
        // Depth testing is on for the polyhedron only and is off again for whatever is drawn next.
        zuvedEnable(GL_DEPTH_TEST);
        polyhedron.render(velocity, collisionList.t);
        zuvedDisable(GL_DEPTH_TEST);
    }
    if (smTestDepthSortList || smRenderAlways) {
        // Sorts only while the test is on; a list shown through renderAlways alone is drawn in the
        // order it already has.
        if (smDepthSort && smTestDepthSortList)
            depthSortList.sort();
        // A static of DepthSortList, so it is set before each draw rather than kept per list.
        DepthSortList::renderWithDepth = smDepthRender;
        depthSortList.render();
    }
    // Depends on results rather than switches: clipped polygons or extruded contacts bring up the
    // cube, while the polytope and depth tests alone don't.
    if (!clippedList.polyList.empty() || collisionList.count > 0 || smRenderAlways)
        wireCube(smBoxSize, boxCenter);
}

void wireCube(F32 size, const Point3F& position) {
    DepthSortList::wireCube(Point3F(size, size, size), position);
}
