// Debug drawing of the collision pieces through the GL emulation: poly lists, polyhedra,
// polytopes, the sort list, GJK simplices and brushes. Nothing in the game draws them; test
// overlays and tools do.
#include <algorithm>
#include <cstdio>

#include "collision/clippedPolyList.h"
#include "collision/convexBrush.h"
#include "collision/depthSortList.h"
#include "collision/extrudedPolyList.h"
#include "collision/gjkCollisionState.h"
#include "collision/optimizedPolyList.h"
#include "collision/polyhedron.h"
#include "collision/polytope.h"
#include "console/console.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "math/mRandom.h"

namespace {

// Opens and closes its own GL_LINES batch, so it must not be called between another zuvedBegin()
// and zuvedEnd().
void line(const Point3F& a, const Point3F& b) {
    zuvedBegin(GL_LINES);
    zuvedVertex3fv(&a.x);
    zuvedVertex3fv(&b.x);
    zuvedEnd();
}

// Filled polygons from index runs, then their outlines.
template <class PolyT>
void fillAndOutline(const Vector<PolyT>& polys, const Vector<U32>& indices, bool (*filled)(const PolyT&)) {
    // The caller must already have set the vertex pointer and enabled the vertex array, which is
    // switched off again at the end. The filled test holds back the fill alone; a polygon it
    // rejects still shows as an outline.
    zuvedColor4f(1, 0, 0, 0.25f);
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    zuvedDisable(GL_CULL_FACE);
    for (U32 i = 0; i < polys.size(); i++)
        if (filled(polys[i]) && polys[i].vertexStart + polys[i].vertexCount <= indices.size())
            zuvedDrawElements(GL_POLYGON, GLsizei(polys[i].vertexCount), GL_UNSIGNED_INT,
                              &indices[polys[i].vertexStart]);
    zuvedColor3f(0.6f, 0.6f, 0.6f);
    zuvedDisable(GL_BLEND);
    for (U32 i = 0; i < polys.size(); i++)
        if (polys[i].vertexStart + polys[i].vertexCount <= indices.size())
            zuvedDrawElements(GL_LINE_LOOP, GLsizei(polys[i].vertexCount), GL_UNSIGNED_INT,
                              &indices[polys[i].vertexStart]);
    zuvedDisableClientState(GL_VERTEX_ARRAY);
}

// Takes three draws from the shared gRandGen, in separate initialisers so that their order is
// fixed and a given seed repeats the same colours. Setting the material as well makes the colour
// show with lighting on.
void randomColour() {
    const F32 r = gRandGen.randF(), g = gRandGen.randF(), b = gRandGen.randF();
    const F32 c[4] = {r, g, b, 1};
    zuvedColor4fv(c);
    zuvedMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, c);
}

} // namespace

void ConcretePolyList::render() {
    if (pointList.empty())
        return;
    zuvedVertexPointer(3, GL_FLOAT, sizeof(Point3F), pointList.address());
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    fillAndOutline<Poly>(polyList, indexList, [](const Poly& p) { return p.material != 0xFFFFFFFF; });
}

void ClippedPolyList::render() {
    if (vertexList.empty())
        return;
    // The stride is a whole Vertex and the pointer is the element's own start, so the position has
    // to stay the first member of Vertex.
    zuvedVertexPointer(3, GL_FLOAT, sizeof(Vertex), vertexList.address());
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    fillAndOutline<Poly>(polyList, indexList, [](const Poly&) { return true; });
}

void ExtrudedPolyList::render() {
    if (!collisionList)
        return;
    zuvedColor3f(1, 1, 0);
    const S32 n = std::min<S32>(collisionList->count, CollisionList::MaxCollisions);
    for (S32 i = 0; i < n; i++) {
        const Collision& c = collisionList->collision[i];
        line(c.point, c.point + c.normal);
    }
}

void OptimizedPolyList::render() {
    if (polyList.empty() || points.empty())
        return;
    for (U32 i = 0; i < polyList.size(); i++) {
        const Poly& poly = polyList[i];
        if (poly.vertexCount < 3 || poly.vertexStart + poly.vertexCount > indexList.size())
            continue;
        randomColour();
        const Point3F normal = poly.plane >= 0 && U32(poly.plane) < planeList.size()
                                   ? planeList[poly.plane].getNormal()
                                   : Point3F(0, 0, 1);
        zuvedBegin(GL_TRIANGLES);
        // Splits the polygon into a fan around its first corner: five corners run k from 1 to 3
        // and give 0-1-2, 0-2-3 and 0-3-4. This relies on the polygon being convex.
        for (U32 k = 1; k + 1 < poly.vertexCount; k++)
            for (U32 idx : {0u, k, k + 1}) {
                const U32 pi = indexList[poly.vertexStart + idx];
                if (pi >= points.size())
                    continue;
                zuvedNormal3fv(&normal.x);
                zuvedVertex3fv(&points[pi].x);
            }
        zuvedEnd();
    }
}

void Polyhedron::render() {
    zuvedColor3f(1, 0, 1);
    for (U32 e = 0; e < edgeList.size(); e++)
        if (edgeList[e].vertex[0] < pointList.size() && edgeList[e].vertex[1] < pointList.size())
            line(pointList[edgeList[e].vertex[0]], pointList[edgeList[e].vertex[1]]);
    zuvedColor3f(1, 1, 1);
    for (U32 j = 0; j < planeList.size(); j++) {
        Point3F sum(0, 0, 0);
        U32 count = 0;
        // A face has no corner list here, so its centre comes from the edges that name it. In a
        // closed face each corner ends two edges and so weighs the same: a square gives four
        // edges, a count of 8 and each corner twice.
        for (U32 e = 0; e < edgeList.size(); e++)
            if ((edgeList[e].face[0] == j || edgeList[e].face[1] == j) && edgeList[e].vertex[0] < pointList.size() &&
                edgeList[e].vertex[1] < pointList.size()) {
                sum += pointList[edgeList[e].vertex[0]] + pointList[edgeList[e].vertex[1]];
                count += 2;
            }
        if (count) {
            const Point3F c = sum / F32(count);
            line(c, c + planeList[j].getNormal() * 0.2f);
        }
    }
}

// Shows the volume swept by the move: an edge bordering a face that looks along the move is
// stretched into the quad between its start and end positions. A fraction of 0.25 adds a line a
// quarter of the way along; a fraction above 1 adds none.
void Polyhedron::render(const Point3F& move, F32 fraction) {
    for (U32 e = 0; e < edgeList.size(); e++) {
        const Edge& edge = edgeList[e];
        if (edge.vertex[0] >= pointList.size() || edge.vertex[1] >= pointList.size())
            continue;
        // A face index may name no plane, so the range is tested first. The strict comparison
        // leaves out faces parallel to the move, and a zero move marks none.
        auto marked = [&](U32 f) { return f < planeList.size() && mDot(planeList[f].getNormal(), move) > 0; };
        if (!marked(edge.face[0]) && !marked(edge.face[1]))
            continue;
        const Point3F& a = pointList[edge.vertex[0]];
        const Point3F& b = pointList[edge.vertex[1]];
        zuvedColor3f(0.5f, 0.5f, 0.5f);
        zuvedBegin(GL_LINE_LOOP);
        for (const Point3F& p : {a, b, b + move, a + move})
            zuvedVertex3fv(&p.x);
        zuvedEnd();
        if (fraction <= 1) {
            zuvedColor3f(0.5f, 0.5f, 0);
            line(a + move * fraction, b + move * fraction);
        }
    }
}

void Polytope::render() {
    for (U32 v = 0; v < volumeList.size(); v++) {
        if (v == 0)
            zuvedColor3f(0.5f, 0.5f, 0.5f);
        else
            zuvedColor3f(1, 1, 1);
        // An edge chain ends at a negative index; the bound guards against a broken chain.
        U32 guard = 0;
        // The bound allows one step more than there are edges, so a chain that visits each edge
        // once is never cut short.
        for (S32 e = volumeList[v].edgeList; e >= 0 && U32(e) < edgeList.size() && guard++ <= edgeList.size();
             e = edgeList[e].next) {
            const Edge& edge = edgeList[e];
            if (edge.vertex[0] >= 0 && edge.vertex[1] >= 0 && U32(edge.vertex[0]) < vertexList.size() &&
                U32(edge.vertex[1]) < vertexList.size())
                line(vertexList[edge.vertex[0]].point, vertexList[edge.vertex[1]].point);
        }
    }
}

void GjkCollisionState::renderCross(const Point3F& p) {
    for (U32 axis = 0; axis < 3; axis++) {
        Point3F d(0, 0, 0);
        (&d.x)[axis] = 0.1f;
        line(p - d, p + d);
    }
}

void GjkCollisionState::render() {
    zuvedColor3f(1, 1, 0);
    // Bit i of bits says whether slot i of both arrays is drawn: a value of 5 draws slots 0 and 2
    // and skips the other two.
    for (U32 i = 0, bit = 1; i < 4; i++, bit <<= 1)
        if (bits & S32(bit)) {
            renderCross(p[i]);
            renderCross(q[i]);
        }
    Point3F pa, pb;
    getClosestPoints(pa, pb);
    zuvedColor3f(0, 1, 1);
    renderCross(pa);
    renderCross(pb);
}

namespace {
// The corners of the debug box, its faces as corner loops and a colour per corner.
const Point3F kCubePoints[8] = {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, -1}, {-1, 1, 1},
                                {1, -1, -1},  {1, -1, 1},  {1, 1, -1},  {1, 1, 1}};
// The bits of a corner number give its signs: 4 for +x, 2 for +y, 1 for +z, so corner 5 is (1, -1,
// 1). Neighbours in a loop differ in one bit, which keeps each line on a box edge; another order
// could draw diagonals.
const U32 kCubeFaces[6][4] = {{0, 2, 6, 4}, {0, 2, 3, 1}, {0, 1, 5, 4}, {3, 2, 6, 7}, {7, 6, 4, 5}, {3, 7, 5, 1}};
const F32 kCubeColors[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};

// size is a half-size, since the corners lie at plus and minus 1: a size of (2, 3, 4) puts corner
// 5 at (2, -3, 4) before pos is added. Each edge belongs to two faces and is drawn twice.
void cubeLoops(const Point3F& size, const Point3F& pos) {
    for (const auto& face : kCubeFaces) {
        zuvedBegin(GL_LINE_LOOP);
        for (U32 k = 0; k < 4; k++) {
            zuvedColor3fv(kCubeColors[face[k]]);
            Point3F p = kCubePoints[face[k]];
            p.convolve(size);
            p += pos;
            zuvedVertex3fv(&p.x);
        }
        zuvedEnd();
    }
}
} // namespace

void DepthSortList::render() {
    zuvedPushMatrix();
    // Saves the depth test and depth mask for zuvedPopAttrib(). Blending and culling are outside
    // that group, so blending is switched off by hand and culling stays off after the call.
    zuvedPushAttrib(GL_DEPTH_BUFFER_BIT);
    // The vertices are stored in the list's space, and the inverse of baseTransform takes them
    // back out. A copy is used because inverse() changes the matrix in place.
    MatrixF toWorld = baseTransform;
    toWorld.inverse();
    dglMultMatrix(&toWorld);
    if (!vertexList.empty()) {
        zuvedVertexPointer(3, GL_FLOAT, sizeof(Vertex), vertexList.address());
        zuvedEnableClientState(GL_VERTEX_ARRAY);
    }
    zuvedColor4f(1, 0, 0, 0.25f);
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    zuvedEnable(GL_DEPTH_TEST);
    zuvedDepthMask(renderWithDepth ? GL_TRUE : GL_FALSE);
    zuvedDisable(GL_CULL_FACE);
    const S32 only = Con::getIntVariable("$only", -1);
    // Follows sortList, so the drawing order is the sorted one once sort() has run. $only picks a
    // position in that order, not a polygon number; the default of -1 draws the whole list.
    for (U32 i = 0; i < sortList.size(); i++) {
        // $only past the list draws nothing rather than reading beyond it.
        if (only >= 0 && U32(only) != i)
            continue;
        if (sortList[i] >= polyList.size())
            continue;
        const Poly& poly = polyList[sortList[i]];
        if (poly.vertexStart + poly.vertexCount <= indexList.size())
            zuvedDrawElements(GL_POLYGON, GLsizei(poly.vertexCount), GL_UNSIGNED_INT, &indexList[poly.vertexStart]);
    }
    zuvedDisable(GL_BLEND);
    zuvedDisable(GL_CULL_FACE);
    zuvedDisableClientState(GL_VERTEX_ARRAY);
    cubeLoops(extent, Point3F(0, 0.5f * extent.y, 0));
    zuvedPopAttrib();
    zuvedPopMatrix();
}

void DepthSortList::wireCube(const Point3F& size, const Point3F& pos) {
    zuvedDisable(GL_CULL_FACE);
    cubeLoops(size, pos);
}

bool ConvexBrush::renderFace(U32 face, bool lightMapped) {
    if (face >= faces.polyList.size()) {
        Con::errorf("ConvexBrush::debugRenderFace(): face is outside range");
        return false;
    }
    const OptimizedPolyList::Poly& poly = faces.polyList[face];
    if (poly.vertexCount < 3 || poly.vertexStart + poly.vertexCount > faces.indexList.size())
        return false;
    // Unit 1 is selected after the early returns, so a rejected face leaves the texture state
    // alone.
    if (lightMapped)
        zuvedActiveTextureARB(GLenum(GL_TEXTURE0_ARB + 1));
    const Point3F normal = poly.plane >= 0 && U32(poly.plane) < faces.planeList.size()
                               ? faces.planeList[poly.plane].getNormal()
                               : Point3F(0, 0, 1);
    const TexInfo tex = face < texInfos.size() ? texInfos[face] : TexInfo();
    for (U32 k = 1; k + 1 < poly.vertexCount; k++) {
        const OptimizedPolyList::TriangleLighting* lm = nullptr;
        // Each fan triangle has a lighting record of its own: with lightingStart 10 and five
        // corners, k runs from 1 to 3 and uses records 10, 11 and 12. Past the end of the list lm
        // stays null and the triangle goes out without a bind or lightmap coordinates.
        if (lightMapped && poly.lightingStart + k - 1 < faces.triangleLighting.size()) {
            lm = &faces.triangleLighting[poly.lightingStart + k - 1];
            zuvedBindTexture(GL_TEXTURE_2D, lm->texture);
        }
        // A texture cannot be bound between begin and end, so each triangle is its own batch.
        zuvedBegin(GL_TRIANGLES);
        for (U32 idx : {0u, k, k + 1}) {
            const U32 pi = faces.indexList[poly.vertexStart + idx];
            if (pi >= faces.points.size())
                continue;
            const Point3F& p = faces.points[pi];
            zuvedNormal3fv(&normal.x);
            zuvedMultiTexCoord2fARB(GL_TEXTURE0_ARB, tex.texGens[0].distToPlane(p), tex.texGens[1].distToPlane(p));
            if (lm) {
                Point3F lp;
                lightMapTransform.mulP(p, &lp);
                zuvedMultiTexCoord2fARB(GLenum(GL_TEXTURE0_ARB + 1), lm->sPlane.distToPlane(lp), lm->tPlane.distToPlane(lp));
            }
            // The vertex goes last because it takes up the normal and texture coordinates current
            // at that moment.
            zuvedVertex3fv(&p.x);
        }
        zuvedEnd();
    }
    if (lightMapped)
        zuvedActiveTextureARB(GL_TEXTURE0_ARB);
    return true;
}

// With randomColours the shared generator is reseeded to a fixed value, so an unchanged brush
// keeps its colours from frame to frame, but other users of gRandGen see its sequence restart.
// Otherwise one random colour, picked on each call, covers the brush. The result is true even when
// nothing was drawn.
bool ConvexBrush::render(bool randomColours) {
    if (randomColours)
        gRandGen.setSeed(1978);
    else
        randomColour();
    zuvedEnable(GL_CULL_FACE);
    for (U32 f = 0; f < faces.polyList.size(); f++) {
        const OptimizedPolyList::Poly& poly = faces.polyList[f];
        if (poly.material == U32(-2) || poly.vertexCount < 3 ||
            poly.vertexStart + poly.vertexCount > faces.indexList.size())
            continue;
        const Point3F normal = poly.plane >= 0 && U32(poly.plane) < faces.planeList.size()
                                   ? faces.planeList[poly.plane].getNormal()
                                   : Point3F(0, 0, 1);
        const TexInfo tex = f < texInfos.size() ? texInfos[f] : TexInfo();
        for (U32 k = 1; k + 1 < poly.vertexCount; k++) {
            if (randomColours)
                randomColour();
            zuvedBegin(GL_TRIANGLES);
            for (U32 idx : {0u, k, k + 1}) {
                const U32 pi = faces.indexList[poly.vertexStart + idx];
                if (pi >= faces.points.size())
                    continue;
                // The scaled point serves the texture coordinates alone; the vertex is sent
                // unscaled, so a scale on screen has to come from the current matrix.
                const Point3F p = faces.points[pi] * geometryScale;
                zuvedNormal3fv(&normal.x);
                zuvedTexCoord2f(tex.texGens[0].distToPlane(p), tex.texGens[1].distToPlane(p));
                zuvedVertex3fv(&faces.points[pi].x);
            }
            zuvedEnd();
        }
    }
    return true;
}

// Applies the brush transform itself, unlike render() and renderFace(), so a caller that has
// already applied it would get it twice.
bool ConvexBrush::renderEdges(const ColorF& colour) {
    zuvedPushMatrix();
    dglMultMatrix(&transform);
    zuvedColor4f(colour.red, colour.green, colour.blue, colour.alpha);
    for (U32 e = 0; e < faces.edgeList.size(); e++) {
        const OptimizedPolyList::Edge& edge = faces.edgeList[e];
        if (edge.vertex[0] < faces.points.size() && edge.vertex[1] < faces.points.size())
            line(faces.points[edge.vertex[0]], faces.points[edge.vertex[1]]);
    }
    zuvedPopMatrix();
    return true;
}
