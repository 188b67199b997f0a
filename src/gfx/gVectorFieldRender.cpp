// Drawing of the vector field through the GL emulation.
#include "gfx/gVectorField.h"

#include "gfx/dgl.h"
#include "gfx/zuvEd.h"

namespace {

// Saves both matrices and stretches 0 to maxX by 0 to maxY over the viewport, so vertices need no
// conversion. Each call needs an endField, or the matrix stacks keep growing.
void beginField(F32 maxX, F32 maxY) {
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    zuvedLoadIdentity();
    zuvedOrtho(0, maxX, 0, maxY, -1, 1);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    zuvedLoadIdentity();
}

void endField() {
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    // Modelview comes last and so is the current mode afterwards, whatever it was before.
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();
}

} // namespace

void VectorField::renderField(bool textured) const {
    const S32 x = mResolution.x;
    if (mVerts.empty() || mIndices.empty())
        return;
    beginField(mMaxX, mMaxY);
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (textured)
        zuvedEnableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedColor4f(1, 1, 1, 1);
    // Each pass draws the strip between rows j and j + 1. Moving the array pointers lets one index
    // list serve them all: with x = 3 and j = 2 they start at element 6, and index 3 reaches
    // element 9 in the next row.
    for (S32 j = 0; j + 1 < mResolution.y; j++) {
        if (textured)
            zuvedTexCoordPointer(2, GL_FLOAT, 0, &mTexCoords[size_t(j) * x]);
        zuvedVertexPointer(2, GL_FLOAT, 0, &mVerts[size_t(j) * x]);
        zuvedDrawElements(GL_QUAD_STRIP, GLsizei(2 * x), GL_UNSIGNED_SHORT, mIndices.data());
    }
    zuvedDisableClientState(GL_VERTEX_ARRAY);
    zuvedDisableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedDisable(GL_BLEND);
    endField();
}

void VectorField::visualizeField(F32 alpha) const {
    const S32 x = mResolution.x, y = mResolution.y;
    if (mVerts.empty())
        return;
    beginField(mMaxX, mMaxY);
    zuvedDisable(GL_TEXTURE_2D);
    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The emulation has no line polygon mode: the strips' edges are drawn as lines.
    zuvedColor4f(1, 1, 1, alpha);
    zuvedBegin(GL_LINES);
    for (S32 j = 0; j < y; j++)
        for (S32 i = 0; i < x; i++) {
            const Point2F& p = mVerts[size_t(i + j * x)];
            // Each point draws only its edges towards i + 1 and j + 1, so no edge is drawn twice
            // and the last column and row stay in bounds.
            if (i + 1 < x) {
                zuvedVertex2f(p.x, p.y);
                zuvedVertex2f(mVerts[size_t(i + 1 + j * x)].x, mVerts[size_t(i + 1 + j * x)].y);
            }
            if (j + 1 < y) {
                zuvedVertex2f(p.x, p.y);
                zuvedVertex2f(mVerts[size_t(i + (j + 1) * x)].x, mVerts[size_t(i + (j + 1) * x)].y);
            }
        }
    zuvedEnd();
    zuvedColor4f(0, 1, 0, 1);
    zuvedBegin(GL_LINES);
    // Uses the coordinates from before the flip; mirroring would otherwise show up as
    // displacement. A point the callback left alone gives a line of no length.
    for (size_t k = 0; k < mVerts.size(); k++) {
        zuvedVertex2f(mVerts[k].x, mVerts[k].y);
        zuvedVertex2f(mDisplaced[k].x, mDisplaced[k].y);
    }
    zuvedEnd();
    // Nor point sizes: each point is a square three pixels wide on the viewport.
    RectI viewport;
    dglGetViewport(&viewport);
    // Half of three pixels in field units: with mMaxX 1 and a viewport 640 wide, 1.5 / 640 is
    // about 0.0023. The fixed sizes avoid dividing by 0 when the viewport is empty.
    const F32 hx = 1.5f * mMaxX / F32(viewport.extent.x > 0 ? viewport.extent.x : 640);
    const F32 hy = 1.5f * mMaxY / F32(viewport.extent.y > 0 ? viewport.extent.y : 480);
    zuvedColor4f(1, 0, 0, alpha);
    zuvedBegin(GL_QUADS);
    for (const Point2F& p : mVerts) {
        zuvedVertex2f(p.x - hx, p.y - hy);
        zuvedVertex2f(p.x + hx, p.y - hy);
        zuvedVertex2f(p.x + hx, p.y + hy);
        zuvedVertex2f(p.x - hx, p.y + hy);
    }
    zuvedEnd();
    zuvedDisable(GL_BLEND);
    endField();
}
