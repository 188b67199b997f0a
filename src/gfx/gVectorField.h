// A regular grid of points over a rectangle of texture space, each with a texture coordinate a
// callback may displace: drawn as a textured mesh over the viewport it shows the bound texture
// warped. Point (i, j), i across and j down, is element i + j * x of every array.
#pragma once

#include "math/mPoint.h"

#include <vector>

class VectorField {
public:
    // Bit 0 mirrors the texture's x coordinate, bit 1 its y coordinate.
    enum TextureCoordFlip { Flip_None = 0, Flip_X = BIT(0), Flip_Y = BIT(1), Flip_XY = Flip_X | Flip_Y };
    typedef void (*FieldFunction)(S32 i, S32 j, const Point2I& resolution, F32 maxX, F32 maxY, Point2F* texCoord);

    VectorField() = default;
    VectorField(const Point2I& resolution, F32 maxX, F32 maxY, TextureCoordFlip flip = Flip_None,
                FieldFunction callback = nullptr);

    // Resolutions below 2 x 2 are raised to 2 in each direction.
    void allocVectorField(const Point2I& resolution);
    void initVectorField(F32 maxX, F32 maxY, TextureCoordFlip flip = Flip_None, FieldFunction callback = nullptr);

    const Point2I& getResolution() const { return mResolution; }
    const std::vector<Point2F>& getTexCoords() const { return mTexCoords; }
    const std::vector<Point2F>& getVerts() const { return mVerts; }
    const std::vector<Point2F>& getDisplaced() const { return mDisplaced; }
    const std::vector<U16>& getIndices() const { return mIndices; }
    F32 getMaxX() const { return mMaxX; }
    F32 getMaxY() const { return mMaxY; }

    // Draws the field over the whole viewport; the caller binds the texture and enables texturing.
    void renderField(bool textured) const;
    // The debug view: the grid in white, each point's displacement in green, the points in red.
    void visualizeField(F32 alpha) const;

private:
    Point2I mResolution;
    std::vector<Point2F> mTexCoords;
    std::vector<Point2F> mVerts;
    std::vector<U16> mIndices; // one strip between neighbouring rows: 0, x, 1, x + 1, ...
    F32 mMaxX = 0.0f;
    F32 mMaxY = 0.0f;
    std::vector<Point2F> mDisplaced; // the callback's coordinates before any flip
};
