/*
 * Builds a chess set from shape files and draws it directly through GL, with small generated
 * textures. install() fills process-wide hooks for texture making and the lighting stage.
 * makeSet() creates the instances, camera() sets viewport, projection, light and view, and
 * drawSet() hands that view to draw() for the board and each piece.
 */
#include "chessScene.h"

#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "ts/tsMaterialList.h"

#include <cmath>
#include <string>

namespace chessScene {

U32 checkerTexture(const U8 (&a)[3], const U8 (&b)[3]) {
    std::vector<U8> px(16 * 16 * 4);
    for (U32 y = 0; y < 16; ++y)
        for (U32 x = 0; x < 16; ++x) {
            // Integer division finds the square and the parity of column plus row its colour: x 5,
            // y 2 gives 1 + 0, so b; x 5, y 6 gives 1 + 1, so a.
            const U8* c = ((x / 4 + y / 4) & 1) ? b : a;
            U8* p = &px[(y * 16 + x) * 4];
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    GLuint tex = 0;
    zuvedGenTextures(1, &tex);
    zuvedBindTexture(GL_TEXTURE_2D, tex);
    zuvedTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    zuvedBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

// A 16 x 16 texture made from the material's name: squares, frame and pieces each their pattern.
U32 makeTexture(const char* name, U32, bool) {
    std::string n(name);
    U8 a[3] = {200, 200, 200}, b[3] = {180, 180, 180};
    auto set = [](U8* c, U8 r, U8 g, U8 bl) { c[0] = r, c[1] = g, c[2] = bl; };
    // The first match wins, so a name holding both dark and black gets the dark colours.
    if (n.find("dark") != std::string::npos)
        set(a, 90, 60, 40), set(b, 80, 52, 34);
    else if (n.find("light") != std::string::npos)
        set(a, 230, 210, 170), set(b, 220, 198, 160);
    else if (n.find("frame") != std::string::npos)
        set(a, 120, 70, 30), set(b, 100, 55, 20);
    else if (n.find("black") != std::string::npos)
        set(a, 50, 50, 60), set(b, 35, 35, 45);
    else if (n.find("tube") != std::string::npos)
        set(a, 60, 160, 90), set(b, 220, 220, 220);
    else
        set(a, 240, 235, 220), set(b, 225, 220, 205);
    return checkerTexture(a, b);
}

// The lighting kit's stand-in: the base texture modulated by the lit colour.
void exposure() {
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void install() {
    TSMaterialList::smTextureHooks.load = makeTexture;
    TSShapeInstance::smLighting.setupExposure = exposure;
}

void remove() {
    TSMaterialList::smTextureHooks.load = nullptr;
    TSShapeInstance::smLighting.setupExposure = nullptr;
}

MatrixF lookFrom(const Point3F& eye, const Point3F& target) {
    Point3F fwd = target - eye;
    fwd.normalize();
    // With forward close to z, its cross product with a z up would almost vanish, so y stands in.
    // eye and target must differ, or there is no direction to normalize.
    Point3F up = std::fabs(fwd.z) > 0.99f ? Point3F(0, 1, 0) : Point3F(0, 0, 1), right;
    mCross(fwd, up, &right);
    right.normalize();
    // Up is taken again from right and forward, so the axes stay perpendicular when the camera
    // looks down at a slant.
    mCross(right, fwd, &up);
    MatrixF cam(true);
    cam.setColumn(0, right);
    cam.setColumn(1, fwd);
    cam.setColumn(2, up);
    cam.setPosition(eye);
    // The columns map camera space (x right, y forward, z up) to the world; the inverse maps the
    // world to the camera.
    cam.inverse();
    return cam;
}

MatrixF camera(const Point3F& eye, const Point3F& target, U32 width, U32 height, F32 halfWidth) {
    dglSetViewport(RectI(0, 0, S32(width), S32(height)));
    zuvedMatrixMode(GL_PROJECTION);
    zuvedLoadIdentity();
    // halfWidth is measured at distance 1 and scaled to the near plane at 0.1: 0.5 gives hw 0.05,
    // and then 160 x 120 gives hh 0.0375.
    const F64 hw = halfWidth * 0.1, hh = hw * height / width;
    dglSetFrustum(-hw, hw, -hh, hh, 0.1, 100.0, false);
    zuvedMatrixMode(GL_MODELVIEW);
    const MatrixF view = lookFrom(eye, target);
    // The frame buffer is cleared as a frame is copied out: one swap starts a clean frame.
    zuvedClearColor(0.25f, 0.3f, 0.4f, 1.0f);
    zuvedSwapBuffers();
    zuvedEnable(GL_DEPTH_TEST);
    zuvedDepthFunc(GL_LEQUAL);
    // One directional light from above and behind the camera.
    dglLoadMatrix(&view);
    const F32 dir[4] = {0.4f, -0.6f, 0.7f, 0.0f}, diffuse[4] = {0.8f, 0.8f, 0.8f, 1},
              ambient[4] = {0.35f, 0.35f, 0.35f, 1};
    // GL transforms a light position by the current modelview matrix, so with the view loaded dir
    // is a world direction; its w of 0 makes the light directional.
    zuvedLightfv(GL_LIGHT0, GL_POSITION, dir);
    zuvedLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    zuvedLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    zuvedEnable(GL_LIGHT0);
    return view;
}

void draw(TSShapeInstance& inst, const MatrixF& view, const Point3F& at, S32 detail, F32 intra) {
    // No environment map is set for these shapes.
    inst.setEnvironmentMapOn(false, 0.0f);
    MatrixF world(true);
    world.setPosition(at);
    MatrixF mv = view * world;
    dglLoadMatrix(&mv);
    // intra counts only for a given detail; -2 ignores it.
    if (detail == -2)
        inst.selectCurrentDetail();
    else
        inst.setCurrentDetail(detail, intra);
    inst.animate();
    inst.setupFog(0.0f, ColorF(1, 1, 1, 1));
    inst.render();
}

Set makeSet(TSShape* (*load)(const char*), U32 blackTexture) {
    Set s;
    s.board = std::make_unique<TSShapeInstance>(load("board.dts"), true);
    const char* back[8] = {"rook", "knight", "bishop", "queen", "king", "bishop", "knight", "rook"};
    for (int side = 0; side < 2; ++side) {
        const F32 backRank = side == 0 ? -3.5f : 3.5f, pawnRank = side == 0 ? -2.5f : 2.5f;
        for (int file = 0; file < 8; ++file) {
            for (int row = 0; row < 2; ++row) {
                const std::string name = std::string(row == 0 ? back[file] : "pawn") + ".dts";
                auto p = std::make_unique<TSShapeInstance>(load(name.c_str()), true);
                if (side == 1)
                    p->setOverrideTexture(blackTexture);
                // Each file adds its piece, then its pawn, so the index is side * 16 + file * 2 +
                // row: the first king is 8. pieces and places must stay in step, as drawSet()
                // pairs them by index.
                s.pieces.push_back(std::move(p));
                s.places.emplace_back(F32(file) - 3.5f, row == 0 ? backRank : pawnRank, 0.0f);
            }
        }
    }
    return s;
}

void drawSet(Set& s, const MatrixF& view, S32 detail, F32 intra) {
    draw(*s.board, view, Point3F(0, 0, 0), detail, intra);
    for (size_t i = 0; i < s.pieces.size(); ++i)
        draw(*s.pieces[i], view, s.places[i], detail, intra);
}

} // namespace chessScene
