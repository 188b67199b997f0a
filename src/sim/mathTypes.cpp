/*
 * Gives the console text conversions for points, rectangles, boxes and the two halves of a matrix.
 * Each type is one static MathConsoleType holding a pair of plain functions, and registerTypes
 * hands these objects to the console. A write arrives as one text or as several, goes through
 * setFloats or setInts for the points, rectangles and boxes, and reaches the field only if the
 * count fits. The matrix types parse for themselves, since each writes only its own part of a
 * shared MatrixF.
 */
#include "sim/mathTypes.h"

#include "console/console.h"
#include "math/mBox.h"
#include "math/mConstants.h"
#include "math/mMathFn.h"
#include "math/mMatrix.h"
#include "math/mPoint.h"
#include "math/mQuat.h"
#include "math/mRect.h"
#include "sim/consoleTypes.h"
#include "sim/textConvert.h"

#include <cstdio>

// These constants are in place before the type objects below are constructed, which matters
// because each object is given the address of its id.
S32 TypePoint2I = -1;
S32 TypePoint2F = -1;
S32 TypePoint3F = -1;
S32 TypePoint4F = -1;
S32 TypeRectI = -1;
S32 TypeRectF = -1;
S32 TypeMatrixPosition = -1;
S32 TypeMatrixRotation = -1;
S32 TypeBox3F = -1;

void mathLinkScriptFunctions();

namespace {

// One math type: the text conversions come as plain functions so each type stays a few lines.
class MathConsoleType : public ConsoleBaseType {
public:
    using Get = const char* (*)(void*);
    using Set = void (*)(void*, S32, const char**);

    // The class name is kept as a pointer and not copied, so it must outlive the type; the
    // definitions below pass literals.
    MathConsoleType(S32 size, S32* id, const char* name, const char* className, Get get, Set set)
        : ConsoleBaseType(size, id, name), mClassName(className), mGet(get), mSet(set) {}

    // The enum table and the flags play no part in math types, so only the data pointer and the
    // texts are passed on.
    void setData(void* dptr, S32 argc, const char** argv, EnumTable*, BitSet32) override { mSet(dptr, argc, argv); }
    const char* getData(void* dptr, EnumTable*, BitSet32) override { return mGet(dptr); }
    const char* getTypeClassName() override { return mClassName; }

private:
    const char* mClassName;
    Get mGet;
    Set mSet;
};

// Sets `count` floats from one text (fields it lacks keep their values) or from `count` texts.
bool setFloats(F32* out, S32 count, S32 argc, const char** argv) {
    if (argc == 1) {
        // Six slots suit the largest user, Box3F. The scan below names all six whatever the count,
        // so the array must not shrink to fit a smaller type.
        float v[6];
        // Starting from the current values is what lets a short text change only its leading
        // fields: "5" written to (1, 2) gives (5, 2).
        for (S32 i = 0; i < count; i++)
            v[i] = out[i];
        std::sscanf(argv[0], "%g %g %g %g %g %g", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        // Only the first count values go back, so surplus numbers are dropped: "1 2 3" sets a
        // two-float point to (1, 2).
        for (S32 i = 0; i < count; i++)
            out[i] = v[i];
        return true;
    }
    // Refused before anything is written, so the caller's values stand.
    if (argc != count)
        return false;
    for (S32 i = 0; i < count; i++)
        out[i] = textToFloat(argv[i]);
    return true;
}

// Works as setFloats does, with four slots for RectI as the largest user. In a single text %d
// stops at a decimal point: "1.5 2" written to (7, 8) reads 1, fails on ".5" and leaves (1, 8).
bool setInts(S32* out, S32 count, S32 argc, const char** argv) {
    if (argc == 1) {
        int v[4];
        for (S32 i = 0; i < count; i++)
            v[i] = out[i];
        std::sscanf(argv[0], "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]);
        for (S32 i = 0; i < count; i++)
            out[i] = v[i];
        return true;
    }
    if (argc != count)
        return false;
    for (S32 i = 0; i < count; i++)
        out[i] = textToInt(argv[i]);
    return true;
}

const char* getPoint2I(void* d) {
    const Point2I& p = *static_cast<Point2I*>(d);
    return Con::formatReturnBuffer(256, "%d %d", int(p.x), int(p.y));
}
void setPoint2I(void* d, S32 argc, const char** argv) {
    Point2I& p = *static_cast<Point2I*>(d);
    // The setters work on a local copy seeded with the present value: it supplies the fields a
    // short text lacks, and a refused write never touches the object.
    S32 v[2] = {p.x, p.y};
    if (!setInts(v, 2, argc, argv))
        return Con::printf("Point2I must be set as { x, y } or \"x y\"");
    p.set(v[0], v[1]);
}

const char* getPoint2F(void* d) {
    const Point2F& p = *static_cast<Point2F*>(d);
    return Con::formatReturnBuffer(256, "%g %g", double(p.x), double(p.y));
}
void setPoint2F(void* d, S32 argc, const char** argv) {
    Point2F& p = *static_cast<Point2F*>(d);
    F32 v[2] = {p.x, p.y};
    if (!setFloats(v, 2, argc, argv))
        return Con::printf("Point2F must be set as { x, y } or \"x y\"");
    p.set(v[0], v[1]);
}

const char* getPoint3F(void* d) {
    const Point3F& p = *static_cast<Point3F*>(d);
    return Con::formatReturnBuffer(256, "%g %g %g", double(p.x), double(p.y), double(p.z));
}
void setPoint3F(void* d, S32 argc, const char** argv) {
    Point3F& p = *static_cast<Point3F*>(d);
    F32 v[3] = {p.x, p.y, p.z};
    if (!setFloats(v, 3, argc, argv))
        return Con::printf("Point3F must be set as { x, y, z } or \"x y z\"");
    p.set(v[0], v[1], v[2]);
}

const char* getPoint4F(void* d) {
    const Point4F& p = *static_cast<Point4F*>(d);
    return Con::formatReturnBuffer(256, "%g %g %g %g", double(p.x), double(p.y), double(p.z), double(p.w));
}
void setPoint4F(void* d, S32 argc, const char** argv) {
    Point4F& p = *static_cast<Point4F*>(d);
    F32 v[4] = {p.x, p.y, p.z, p.w};
    if (!setFloats(v, 4, argc, argv))
        return Con::printf("Point4F must be set as { x, y, z, w } or \"x y z w\"");
    p.set(v[0], v[1], v[2], v[3]);
}

// The last two numbers are width and height, not the opposite corner: a rectangle from (10, 20) to
// (40, 60) reads "10 20 30 40".
const char* getRectI(void* d) {
    const RectI& r = *static_cast<RectI*>(d);
    return Con::formatReturnBuffer(256, "%d %d %d %d", int(r.point.x), int(r.point.y), int(r.extent.x),
                                   int(r.extent.y));
}
void setRectI(void* d, S32 argc, const char** argv) {
    RectI& r = *static_cast<RectI*>(d);
    S32 v[4] = {r.point.x, r.point.y, r.extent.x, r.extent.y};
    if (!setInts(v, 4, argc, argv))
        return Con::printf("RectI must be set as { x, y, w, h } or \"x y w h\"");
    r.set(v[0], v[1], v[2], v[3]);
}

const char* getRectF(void* d) {
    const RectF& r = *static_cast<RectF*>(d);
    return Con::formatReturnBuffer(256, "%g %g %g %g", double(r.point.x), double(r.point.y), double(r.extent.x),
                                   double(r.extent.y));
}
void setRectF(void* d, S32 argc, const char** argv) {
    RectF& r = *static_cast<RectF*>(d);
    F32 v[4] = {r.point.x, r.point.y, r.extent.x, r.extent.y};
    if (!setFloats(v, 4, argc, argv))
        return Con::printf("RectF must be set as { x, y, w, h } or \"x y w h\"");
    r.set(v[0], v[1], v[2], v[3]);
}

const char* getBox3F(void* d) {
    const Box3F& b = *static_cast<Box3F*>(d);
    return Con::formatReturnBuffer(256, "%g %g %g %g %g %g", double(b.min.x), double(b.min.y), double(b.min.z),
                                   double(b.max.x), double(b.max.y), double(b.max.z));
}
void setBox3F(void* d, S32 argc, const char** argv) {
    Box3F& b = *static_cast<Box3F*>(d);
    F32 v[6] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
    // A box is accepted only as one text; six separate values are refused here before setFloats
    // could take them.
    if (argc != 1 || !setFloats(v, 6, argc, argv))
        return Con::printf("Box3F must be set as \"xMin yMin zMin xMax yMax zMax\"");
    b.min.set(v[0], v[1], v[2]);
    b.max.set(v[3], v[4], v[5]);
}

const char* getMatrixPosition(void* d) {
    // The matrix is read as 16 floats in rows of four, so the translation, the last column of the
    // first three rows, sits at 3, 7 and 11, and the bottom right corner at 15.
    const F32* m = *static_cast<const MatrixF*>(d);
    // The fourth number is left out when it is 1, the value setMatrixPosition assumes for a text
    // without one, so such a position reads back the same.
    if (m[15] == 1.0f)
        return Con::formatReturnBuffer(256, "%g %g %g", double(m[3]), double(m[7]), double(m[11]));
    return Con::formatReturnBuffer(256, "%g %g %g %g", double(m[3]), double(m[7]), double(m[11]), double(m[15]));
}
void setMatrixPosition(void* d, S32 argc, const char** argv) {
    F32* m = *static_cast<MatrixF*>(d);
    if (argc == 1) {
        // Unlike the point types, a single text does not keep old values: fields it lacks become
        // 0, and the fourth becomes 1, so "5" gives the position (5, 0, 0).
        float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        std::sscanf(argv[0], "%g %g %g %g", &v[0], &v[1], &v[2], &v[3]);
        m[3] = v[0];
        m[7] = v[1];
        m[11] = v[2];
        m[15] = v[3];
    } else if (argc >= 2 && argc <= 4) {
        // Separate values write only the slots they cover: two of them set x and y and leave z and
        // the corner element as they were.
        F32* slots[4] = {&m[3], &m[7], &m[11], &m[15]};
        for (S32 i = 0; i < argc; i++)
            *slots[i] = textToFloat(argv[i]);
    } else if (argc > 4) {
        Con::printf("Matrix position must be set as { x, y, z, w } or \"x y z w\"");
    }
}

// Scripts see this angle in degrees, whereas the transform texts of the script functions carry
// radians. The axis is brought to unit length before printing.
const char* getMatrixRotation(void* d) {
    AngAxisF aa(*static_cast<MatrixF*>(d));
    m_point3F_normalize(&aa.axis.x);
    return Con::formatReturnBuffer(256, "%g %g %g %g", double(aa.axis.x), double(aa.axis.y), double(aa.axis.z),
                                   double(aa.angle * 180.0f / M_PI_F));
}
void setMatrixRotation(void* d, S32 argc, const char** argv) {
    MatrixF& target = *static_cast<MatrixF*>(d);
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (argc == 1)
        std::sscanf(argv[0], "%g %g %g %g", &v[0], &v[1], &v[2], &v[3]);
    else if (argc == 4)
        for (S32 i = 0; i < 4; i++)
            v[i] = textToFloat(argv[i]);
    else
        Con::printf("Matrix rotation must be set as { x, y, z, angle } or \"x y z angle\"");
    // The angle arrives in degrees and AngAxisF takes radians, so 90 becomes 1.5708.
    AngAxisF aa(Point3F(v[0], v[1], v[2]), M_PI_F * v[3] / 180.0f);
    // A separate matrix takes the result because setMatrix works on a whole MatrixF, while the
    // target must keep its position.
    MatrixF rot;
    aa.setMatrix(&rot);
    // Only the rotation block changes; translation and bottom row stay.
    for (S32 row = 0; row < 3; row++)
        for (S32 col = 0; col < 3; col++)
            target(row, col) = rot(row, col);
}

// The first argument is the size in bytes: two 4-byte integers here, and six 4-byte floats, 24
// bytes, for the box.
MathConsoleType gPoint2I(8, &TypePoint2I, "TypePoint2I", "Point2I", getPoint2I, setPoint2I);
MathConsoleType gPoint2F(8, &TypePoint2F, "TypePoint2F", "Point2F", getPoint2F, setPoint2F);
MathConsoleType gPoint3F(12, &TypePoint3F, "TypePoint3F", "Point3F", getPoint3F, setPoint3F);
MathConsoleType gPoint4F(16, &TypePoint4F, "TypePoint4F", "Point4F", getPoint4F, setPoint4F);
MathConsoleType gRectI(16, &TypeRectI, "TypeRectI", "RectI", getRectI, setRectI);
MathConsoleType gRectF(16, &TypeRectF, "TypeRectF", "RectF", getRectF, setRectF);
MathConsoleType gMatrixPosition(4, &TypeMatrixPosition, "TypeMatrixPosition", "MatrixPosition", getMatrixPosition,
                                setMatrixPosition);
// The size covers the whole matrix, 16 floats of 4 bytes, although the setter changes only nine of
// them.
MathConsoleType gMatrixRotation(64, &TypeMatrixRotation, "TypeMatrixRotation", "MatrixRotation", getMatrixRotation,
                                setMatrixRotation);
MathConsoleType gBox3F(24, &TypeBox3F, "TypeBox3F", "Box3F", getBox3F, setBox3F);

} // namespace

// Registers the types first and then sets the float counts on the same static objects. A new math
// type needs its id, its static object, an entry in the list and, if it holds floats, a count.
void MathTypes::registerTypes() {
    ConsoleBaseType* const order[] = {&gPoint2I, &gPoint2F,        &gPoint3F,        &gPoint4F, &gRectI,
                                      &gRectF,   &gMatrixPosition, &gMatrixRotation, &gBox3F};
    for (ConsoleBaseType* type : order)
        ConsoleBaseType::registerType(type);
    // The float types are checked for finite numbers on every write (ConsoleBaseType::writeElement);
    // both matrix types write into a whole MatrixF.
    gPoint2F.setFloatCount(2);
    gPoint3F.setFloatCount(3);
    gPoint4F.setFloatCount(4);
    gRectF.setFloatCount(4);
    gBox3F.setFloatCount(6);
    gMatrixPosition.setFloatCount(16);
    gMatrixRotation.setFloatCount(16);
    // Does nothing when run; the reference alone makes the linker keep the object file with the
    // script functions, which nothing here calls by name.
    mathLinkScriptFunctions();
}
