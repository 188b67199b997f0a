/*
 * Builds the grid in two steps: allocVectorField fixes the resolution and strip indices, then
 * initVectorField fills positions and texture coordinates, so they must run in that order. The
 * second step can be repeated alone for another size, flip or displacement.
 */
#include "gfx/gVectorField.h"

VectorField::VectorField(const Point2I& resolution, F32 maxX, F32 maxY, TextureCoordFlip flip, FieldFunction callback) {
    allocVectorField(resolution);
    initVectorField(maxX, maxY, flip, callback);
}

void VectorField::allocVectorField(const Point2I& resolution) {
    // Strip indices are 16-bit: two rows of the widest field must stay addressable.
    const S32 x = resolution.x < 2 ? 2 : resolution.x > 32767 ? 32767 : resolution.x;
    // Rows need no upper limit, because the indices span only two of them.
    const S32 y = resolution.y < 2 ? 2 : resolution.y;
    mResolution.set(x, y);
    mTexCoords.assign(size_t(x) * size_t(y), Point2F());
    mDisplaced.assign(size_t(x) * size_t(y), Point2F());
    // Empty vertices make both drawing methods return until initVectorField has run.
    mVerts.clear();
    mIndices.resize(size_t(2 * x));
    for (S32 i = 0; i < x; i++) {
        mIndices[2 * i] = U16(i);
        mIndices[2 * i + 1] = U16(x + i);
    }
}

void VectorField::initVectorField(F32 maxX, F32 maxY, TextureCoordFlip flip, FieldFunction callback) {
    mMaxX = maxX;
    mMaxY = maxY;
    const S32 x = mResolution.x, y = mResolution.y;
    mVerts.assign(size_t(x) * size_t(y), Point2F());
    for (S32 j = 0; j < y; j++)
        for (S32 i = 0; i < x; i++) {
            // The minimum resolution of 2 keeps both divisors above 0.
            Point2F p(maxX * F32(i) / F32(x - 1), maxY * F32(j) / F32(y - 1));
            const size_t k = size_t(i) + size_t(j) * size_t(x);
            mVerts[k] = p;
            mTexCoords[k] = p;
            if (callback)
                callback(i, j, mResolution, maxX, maxY, &mTexCoords[k]);
        }
    mDisplaced = mTexCoords;
    if (flip == Flip_None)
        return;
    // Each point takes the coordinate of the point mirrored onto it, displacement and all.
    const std::vector<Point2F> copy = mTexCoords;
    // Reading from the copy matters, since the loop overwrites its own sources: in a 3 x 2 field,
    // element 0 reads 5 and element 5 reads 0.
    const size_t n = copy.size();
    for (size_t k = 0; k < n; k++) {
        if (flip & Flip_X)
            mTexCoords[k].x = copy[n - 1 - k].x;
        if (flip & Flip_Y)
            mTexCoords[k].y = copy[n - 1 - k].y;
    }
}
