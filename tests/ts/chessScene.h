// The chess set drawn instance by instance from a fixed camera, without a scene graph: generated
// textures, a stand-in for the lighting kit's exposure stage, the board and the 32 pieces in their
// starting squares. Shared by the drawing tests and the frame benchmark.
#pragma once

#include "math/mMatrix.h"
#include "ts/tsShapeInstance.h"

#include <memory>
#include <vector>

namespace chessScene {

// A 16 x 16 GL texture checked in 4 x 4 squares of two colours (RGB); its GL name.
U32 checkerTexture(const U8 (&a)[3], const U8 (&b)[3]);
// A 16 x 16 texture made from the material's name (the texture hooks' loader).
U32 makeTexture(const char* name, U32 type, bool clamp);
// Installs the texture loader and the exposure stage; remove() takes them out again.
void install();
void remove();

// The world-to-camera matrix of a camera at eye looking at target, z up (y up when looking
// straight up or down).
MatrixF lookFrom(const Point3F& eye, const Point3F& target);
// Camera at eye looking at target over a viewport of width x height at the top left, with one
// directional light; starts a clean frame. Returns the world-to-camera matrix.
MatrixF camera(const Point3F& eye, const Point3F& target, U32 width, U32 height, F32 halfWidth = 0.5f);
// One instance at a world position: its detail chosen from the camera (detail -2) or given.
void draw(TSShapeInstance& inst, const MatrixF& view, const Point3F& at, S32 detail = -2, F32 intra = 1.0f);

struct Set {
    std::unique_ptr<TSShapeInstance> board;
    std::vector<std::unique_ptr<TSShapeInstance>> pieces;
    std::vector<Point3F> places;
};
// `load` opens a shape of the disc by file name; black pieces take `blackTexture`.
Set makeSet(TSShape* (*load)(const char* file), U32 blackTexture);
void drawSet(Set& s, const MatrixF& view, S32 detail = -2, F32 intra = 1.0f);

} // namespace chessScene
