// The collision overlay: every client frame it runs the collision queries switched on by the
// Collision:: variables in a box around the control camera, against the client's objects, and
// draws what they found over the world. All switches start off.
#pragma once

#include "collision/clippedPolyList.h"
#include "collision/collision.h"
#include "collision/depthSortList.h"
#include "collision/extrudedPolyList.h"
#include "collision/polyhedron.h"
#include "collision/polytope.h"
#include "core/dataChunker.h"
#include "math/mBox.h"
#include "math/mMatrix.h"
#include "math/mSphere.h"

class CollisionTest {
public:
    // The switches, as scripts see them.
    static F32 smBoxSize;
    static bool smTestPolytope;
    static bool smTestClippedPolyList;
    static bool smTestExtrudedPolyList;
    static bool smTestDepthSortList;
    static bool smDepthSort;
    static bool smDepthRender;
    static bool smRenderAlways;

    CollisionTest();
    static void consoleInit();
    // Switches off and box size 2.
    static void resetSwitches();

    void collide(const MatrixF& camera);
    void render();

    Box3F boundingBox;
    SphereF boundingSphere;
    Point3F boxCenter;
    Box3F depthBox;
    SphereF depthSphere;
    Point3F depthExtent{5.0f, 20.0f, 5.0f};
    Chunker<BSPNode> tree{16376};
    Polytope polytope;
    ClippedPolyList clippedList;
    DepthSortList depthSortList;
    CollisionList collisionList;
    Polyhedron polyhedron;
    ExtrudedPolyList extrudedList;
    Point3F velocity{0.0f, 0.0f, 0.0f};

private:
    bool anyTest() const;
};

extern CollisionTest collisionTest;

// Six coloured line loops around position, half size `size` on each axis: corner k has x as its
// high bit, y as the middle and z as the low one, coloured black, red, green, blue, yellow,
// magenta, cyan and white in that order.
void wireCube(F32 size, const Point3F& position);
