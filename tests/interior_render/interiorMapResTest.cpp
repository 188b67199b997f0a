// Brush maps: Valve 220 and classic texture axes, the format decided once, patches skipped, a
// texture matrix ending the parse, collinear points, the default worldspawn, the texture table,
// broken quotes, and the writer's output read back to the same planes.
#include "renderFixture.h"

#include "../interior/interiorTestSupport.h"
#include "../scene/sceneStartUp.h"

#include "collision/convexBrush.h"
#include "interior/interiorMapRes.h"

#include <cmath>
#include <sstream>

using namespace rendertest;

namespace {

// Searches the captured log lines for a substring. The lines pile up until a test clears them, so
// a test that looks for a message empties the list first; otherwise a line from an earlier parse
// could answer for a later one.
bool logged(const std::string& text) {
    for (const std::string& line : scenetest::lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// The six faces of an axis-aligned box, each as three points whose (P1 - P2) x (P3 - P2) points
// out, followed by the texture part that `tail` gives for the face's axis.
std::string boxFaces(const Point3F& lo, const Point3F& hi, const std::function<std::string(U32)>& tail,
                     const char* texture = "stone") {
    // The normal n picks the side of the box, and a and b are steps along the face chosen so that
    // a x b = n. For the first entry (0,1,0) x (0,0,1) = (1,0,0). Swapping a and b would turn the
    // plane inwards.
    struct Face {
        Point3F n, a, b;
    };
    const Face faces[6] = {
        {Point3F(1, 0, 0), Point3F(0, 1, 0), Point3F(0, 0, 1)}, {Point3F(-1, 0, 0), Point3F(0, 0, 1), Point3F(0, 1, 0)},
        {Point3F(0, 1, 0), Point3F(0, 0, 1), Point3F(1, 0, 0)}, {Point3F(0, -1, 0), Point3F(1, 0, 0), Point3F(0, 0, 1)},
        {Point3F(0, 0, 1), Point3F(1, 0, 0), Point3F(0, 1, 0)}, {Point3F(0, 0, -1), Point3F(0, 1, 0), Point3F(1, 0, 0)},
    };
    std::ostringstream out;
    for (U32 i = 0; i < 6; ++i) {
        const Face& f = faces[i];
        // c is the centre of the face and serves as P2: the bound along the normal, the midpoint
        // on the other two axes. For the box (-16,-16,0) to (16,16,8) the +X face gives c =
        // (16,0,4), P1 = (16,1,4) and P3 = (16,0,5).
        Point3F c;
        for (U32 k = 0; k < 3; ++k)
            c[k] = f.n[k] > 0 ? hi[k] : (f.n[k] < 0 ? lo[k] : (lo[k] + hi[k]) / 2);
        const Point3F p1 = c + f.a, p3 = c + f.b;
        out << "( " << p1.x << " " << p1.y << " " << p1.z << " ) ( " << c.x << " " << c.y << " " << c.z << " ) ( "
            << p3.x << " " << p3.y << " " << p3.z << " ) " << texture << " " << tail(i) << "\n";
    }
    return out.str();
}

// Gives the two bracketed axes with their offsets 8 and 4, then rotation 0 and scales 2 and 0.5.
// The face index is ignored, so all six faces of a box carry the same mapping and a test may look
// at any texInfos entry without relying on face order.
std::string valveTail(U32) {
    return "[ 1 0 0 8 ] [ 0 -1 0 4 ] 0 2 0.5";
}

// The classic form has no axes: two offsets, a rotation and two scales. The axes then have to come
// from the face normal.
std::string quakeTail(U32) {
    return "0 0 0 1 1";
}

// The caller owns the result. A failed parse comes back as null and the cast keeps it null, so
// tests check the pointer before using the map. The stream lives only for the duration of this
// call.
std::unique_ptr<InteriorMapResource> parse(const std::string& text) {
    interiortest::ByteStream stream(text);
    return std::unique_ptr<InteriorMapResource>(static_cast<InteriorMapResource*>(constructInteriorMAP(stream)));
}

class MapResTest : public RenderTest {};

TEST_F(MapResTest, AValveBoxParsesIntoOneProcessedBrush) {
    const std::string text = "// a box\n{\n\"classname\" \"worldspawn\"\n\"geometry_scale\" \"32\"\n{\n" +
                             boxFaces(Point3F(-16, -16, 0), Point3F(16, 16, 8), valveTail) + "}\n}\n";
    auto map = parse(text);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->mBrushFormat, U32(InteriorMapResource::Valve220));
    // Taken from the worldspawn's geometry_scale property in the text above.
    EXPECT_EQ(map->mBrushScale, 32.0f);
    ASSERT_EQ(map->mBrushes.size(), 1u);
    const ConvexBrush& brush = *map->mBrushes[0];
    EXPECT_EQ(brush.status, U32(ConvexBrush::Processed)) << brush.statusMessage;
    EXPECT_EQ(brush.id, 0);
    EXPECT_EQ(brush.type, 0u);
    ASSERT_EQ(brush.texInfos.size(), 6u);
    // The X axis divided by its scale 2, the Y axis by 0.5; offsets kept.
    EXPECT_FLOAT_EQ(brush.texInfos[0].texGens[0].x, 0.5f);
    EXPECT_FLOAT_EQ(brush.texInfos[0].texGens[0].d, 8.0f);
    EXPECT_FLOAT_EQ(brush.texInfos[0].texGens[1].y, -2.0f);
    EXPECT_FLOAT_EQ(brush.texInfos[0].texScale[0], 2.0f);
    // Six faces naming the same texture add a single table entry.
    ASSERT_EQ(map->mTextures.size(), 1u);
    EXPECT_STREQ(map->getTextureName(0), "stone");
    ASSERT_NE(map->mWorldSpawn, nullptr);
    EXPECT_EQ(map->mEntities.size(), 1u);
}

TEST_F(MapResTest, ClassicAxesRotateOnTheFloor) {
    struct Case {
        Point3F normal;
        F32 rotation;
        Point3F s, t;
    };
    const Case cases[] = {
        {Point3F(0, 0, 1), 0, Point3F(1, 0, 0), Point3F(0, -1, 0)},
        {Point3F(0, 0, 1), 90, Point3F(0, 1, 0), Point3F(1, 0, 0)},
        {Point3F(1, 0, 0), 0, Point3F(0, 1, 0), Point3F(0, 0, -1)},
        {Point3F(0, -1, 0), 0, Point3F(1, 0, 0), Point3F(0, 0, -1)},
        // A tie between axes keeps the earlier one (floor before wall).
        {Point3F(0.70710677f, 0, 0.70710677f), 0, Point3F(1, 0, 0), Point3F(0, -1, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        PlaneF gens[2];
        // Offsets 3 and 5 and scales 2 and 4 are all different, so a mix-up between the two axes
        // would show. In the 90 degree case S becomes (0,1,0) / 2, giving y = 0.5, and T becomes
        // (1,0,0) / 4, giving x = 0.25.
        InteriorMapResource::quakeTextureVecs(c.normal, 3, 5, c.rotation, 2, 4, gens);
        EXPECT_NEAR(gens[0].x, c.s.x / 2, 1e-6f);
        EXPECT_NEAR(gens[0].y, c.s.y / 2, 1e-6f);
        EXPECT_NEAR(gens[0].z, c.s.z / 2, 1e-6f);
        EXPECT_NEAR(gens[1].x, c.t.x / 4, 1e-6f);
        EXPECT_NEAR(gens[1].y, c.t.y / 4, 1e-6f);
        EXPECT_NEAR(gens[1].z, c.t.z / 4, 1e-6f);
        // The offsets are neither divided by the scale nor affected by the rotation.
        EXPECT_EQ(gens[0].d, 3.0f);
        EXPECT_EQ(gens[1].d, 5.0f);
    }
    auto map = parse("{\n\"classname\" \"worldspawn\"\n{\n" + boxFaces(Point3F(0, 0, 0), Point3F(8, 8, 8), quakeTail) +
                     "}\n}\n");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->mBrushFormat, U32(InteriorMapResource::Quake));
    ASSERT_EQ(map->mBrushes.size(), 1u);
    EXPECT_EQ(map->mBrushes[0]->status, U32(ConvexBrush::Processed));
}

TEST_F(MapResTest, TheFirstFaceDecidesTheFormatForTheWholeFile) {
    // A Valve face first, then classic faces: those are read as Valve (the numbers shift).
    std::string faces =
        boxFaces(Point3F(0, 0, 0), Point3F(8, 8, 8), [](U32 i) { return i == 0 ? valveTail(i) : quakeTail(i); });
    // Only the format is checked. The five classic faces are read with the wrong layout, so
    // nothing is expected of the brush they produce.
    auto map = parse("{\n\"classname\" \"worldspawn\"\n{\n" + faces + "}\n}\n");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->mBrushFormat, U32(InteriorMapResource::Valve220));
}

TEST_F(MapResTest, PatchesAreSkippedAndATextureMatrixEndsTheParse) {
    const std::string box = boxFaces(Point3F(0, 0, 0), Point3F(8, 8, 8), valveTail);
    // The patch has braces nested inside its own, and it stands before the box. The box can only
    // come out as brush 0 if skipping stops at the patch's outer closing brace and not at the
    // inner one.
    const std::string patch = "{\npatchDef2\n{\nstone\n( 3 3 0 0 0 )\n(\n( ( 0 0 0 0 0 ) )\n)\n}\n}\n";
    auto map = parse("{\n\"classname\" \"worldspawn\"\n" + patch + "{\n" + box + "}\n}\n");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->mBrushes.size(), 1u) << "the patch is not a brush";
    EXPECT_EQ(map->mBrushes[0]->status, U32(ConvexBrush::Processed));

    // Drops what the patch map logged, so the message checked below comes from the maps parsed
    // after this point.
    scenetest::lines().clear();
    const std::string brushDef =
        "{\nbrushDef\n{\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) ( ( 1 0 0 ) ( 0 1 0 ) ) stone 0 0 0\n}\n}\n";
    auto q3 = parse("{\n\"classname\" \"worldspawn\"\n{\n" + box + "}\n" + brushDef + "{\n" + box + "}\n}\n");
    ASSERT_NE(q3, nullptr);
    EXPECT_EQ(q3->mBrushFormat, U32(InteriorMapResource::Valve220)) << "decided by the first brush";
    // A file whose first face carries a matrix stops at once with the message.
    auto first = parse("{\n\"classname\" \"worldspawn\"\n" + brushDef + "{\n" + box + "}\n}\n");
    // Stopping early is not a failed parse: the map is still returned, with the format that ended
    // it.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mBrushFormat, U32(InteriorMapResource::Quake3));
    EXPECT_TRUE(logged("The latest Quake 3 format is incompatible with this version of brushbake."));
    EXPECT_EQ(first->mBrushes.size(), 1u) << "the brush begun is kept, nothing after it";
}

TEST_F(MapResTest, CollinearPointsGiveStatusFiveReportedAfterProcessing) {
    std::string faces = boxFaces(Point3F(0, 0, 0), Point3F(8, 8, 8), valveTail);
    // P1 - P2 = (-1,-1,-1) and P3 - P2 = (1,1,1) have a zero cross product, so this seventh face
    // has no normal. The six faces before it form a complete box, which leaves the bad points as
    // the only reason for the status.
    faces += "( 0 0 0 ) ( 1 1 1 ) ( 2 2 2 ) stone [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 1\n";
    scenetest::lines().clear();
    auto map = parse("{\n\"classname\" \"worldspawn\"\n{\n" + faces + "}\n}\n");
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->mBrushes.size(), 1u);
    EXPECT_EQ(map->mBrushes[0]->status, 5u);
    EXPECT_TRUE(logged("badly formed plane points"));
}

namespace {

// A brush of `count` faces tangent to a sphere of radius 256, spread over it evenly.
std::string sphereFaces(U32 count) {
    std::ostringstream out;
    // Nine significant digits are enough to restore an F32 exactly; the stream's default of six
    // would round the points and tilt the planes.
    out.precision(9);
    const F64 golden = M_PI * (3.0 - std::sqrt(5.0));
    for (U32 i = 0; i < count; ++i) {
        const F64 z = 1.0 - 2.0 * (i + 0.5) / count, r = std::sqrt(1.0 - z * z);
        const Point3F n(F32(r * std::cos(golden * i)), F32(r * std::sin(golden * i)), F32(z));
        // The helper axis must not be nearly parallel to n, or the cross product would be close to
        // zero and could not be normalized reliably. Near the poles X replaces Z.
        Point3F u = mCross(n, std::fabs(n.z) < 0.9f ? Point3F(0, 0, 1) : Point3F(1, 0, 0));
        u.normalize();
        // With v = n x u, u x v equals n, so P1 - P2 and P3 - P2 give an outward normal as in
        // boxFaces. P2 is the point where the plane touches the sphere.
        const Point3F v = mCross(n, u), c = n * 256.0f, p1 = c + u * 16.0f, p3 = c + v * 16.0f;
        out << "( " << p1.x << " " << p1.y << " " << p1.z << " ) ( " << c.x << " " << c.y << " " << c.z << " ) ( "
            << p3.x << " " << p3.y << " " << p3.z << " ) stone [ 1 0 0 0 ] [ 0 1 0 0 ] 0 1 1\n";
    }
    return out.str();
}

} // namespace

// A brush's corners are searched among every triple of its planes: 2,000 planes took seconds.
// Beyond 128 the brush is refused with a message and the rest of the map still loads.
TEST_F(MapResTest, BrushesOfMoreThan128PlanesAreRefused) {
    // 128 is the largest accepted count and 129 the first refused one.
    for (U32 count : {100u, 128u, 129u, 2000u}) {
        SCOPED_TRACE(count);
        // Needed in each round: the refusal logged for 129 would otherwise satisfy the check for
        // 2000.
        scenetest::lines().clear();
        auto map = parse("{\n\"classname\" \"worldspawn\"\n{\n" + sphereFaces(count) + "}\n{\n" +
                         boxFaces(Point3F(0, 0, 0), Point3F(8, 8, 8), valveTail) + "}\n}\n");
        ASSERT_NE(map, nullptr);
        // A refused brush keeps its place in the list, so the box after it is still brush 1.
        ASSERT_EQ(map->mBrushes.size(), 2u);
        EXPECT_EQ(map->mBrushes[1]->status, U32(ConvexBrush::Processed));
        const bool refused = count > ConvexBrush::MaxPlanes;
        EXPECT_EQ(logged("planes, more than the 128 a brush may have"), refused) << scenetest::transcript();
        if (refused) {
            EXPECT_EQ(map->mBrushes[0]->status, U32(ConvexBrush::BadFaces));
        }
    }
}

TEST_F(MapResTest, WithoutAWorldspawnTheDefaultOneIsAdded) {
    auto map = parse("{\n\"classname\" \"light\"\n\"geometry_scale\" \"32\"\n}\n");
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->mEntities.size(), 2u);
    // The default worldspawn is appended behind the entities that were read, so the light stays at
    // index 0.
    ASSERT_EQ(map->mWorldSpawn, map->mEntities[1]);
    EXPECT_EQ(map->mBrushScale, 1.0f) << "geometry_scale counts only in the worldspawn";
    const InteriorMapResource::Entity& w = *map->mWorldSpawn;
    ASSERT_EQ(w.properties.size(), 8u);
    EXPECT_STREQ(w.getValue("MIN_PIXELS"), "250");
    EXPECT_STREQ(w.getValue("mapversion"), "220");
    // The default properties have a fixed order, checked here by position and above by name.
    EXPECT_STREQ(w.properties[3].name, "geometry_scale");
    EXPECT_STREQ(map->mEntities[0]->classname, "light");
    EXPECT_EQ(w.getValue("missing"), nullptr);
}

TEST_F(MapResTest, TexturesShareOneEntryIgnoringCase) {
    const std::string faces = boxFaces(Point3F(0, 0, 0), Point3F(8, 8, 8), valveTail, "Stone");
    auto map = parse("{\n\"classname\" \"worldspawn\"\n{\n" + faces + "}\n{\n" +
                     boxFaces(Point3F(8, 0, 0), Point3F(16, 8, 8), valveTail, "STONE") + "}\n}\n");
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->mTextures.size(), 1u);
    // The spelling met first is the one kept.
    EXPECT_STREQ(map->getTextureName(0), "Stone");
    scenetest::lines().clear();
    // An index past the end yields the name "error" and a log line, not a null pointer.
    EXPECT_STREQ(map->getTextureName(1), "error");
    EXPECT_TRUE(logged("texture index is outside of range"));
    // Ids count up in file order, starting from 0.
    EXPECT_EQ(map->mBrushes[1]->id, 1);
}

TEST_F(MapResTest, ALineBreakInsideQuotesFailsTheMap) {
    scenetest::lines().clear();
    auto map = parse("{\n\"classname\" \"world\nspawn\"\n}\n");
    EXPECT_EQ(map, nullptr);
    EXPECT_FALSE(scenetest::lines().empty());
    // Cut short inside an entity: what was read is kept and a worldspawn is added.
    auto cut = parse("{\n\"classname\" \"worldspawn\"\n{\n( 0 0 0 )");
    ASSERT_NE(cut, nullptr);
    EXPECT_NE(cut->mWorldSpawn, nullptr);
}

TEST_F(MapResTest, WrittenMapsReadBackToTheSamePlanes) {
    const std::string text = "{\n\"classname\" \"worldspawn\"\n{\n" +
                             boxFaces(Point3F(-16, -8, 0), Point3F(16, 8, 12), valveTail) +
                             "}\n}\n{\n\"classname\" \"detail\"\n{\n" +
                             boxFaces(Point3F(0, 0, 12), Point3F(4, 4, 16), valveTail, "brick") + "}\n}\n";
    // The map's brush list spans its entities: brush 0 comes from the worldspawn and brush 1 from
    // the detail entity, which is where type 1 below comes from.
    auto map = parse(text);
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->mBrushes.size(), 2u);
    interiortest::ByteStream out;
    ASSERT_TRUE(map->write(out));
    const std::string written = out.bytes();
    EXPECT_NE(written.find("   // Brush 0\r\n"), std::string::npos);
    EXPECT_NE(written.find("   // Brush 1\r\n"), std::string::npos);
    // An empty line ending in CR LF puts a CR between two line feeds, so two adjacent line feeds
    // can only come from a bare one.
    EXPECT_EQ(written.find("\n\n"), std::string::npos) << "every line ends with CR LF";

    auto again = parse(written);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->mBrushes.size(), 2u);
    EXPECT_EQ(again->mBrushes[1]->type, 1u);
    for (U32 b = 0; b < 2; ++b) {
        const ConvexBrush& x = *map->mBrushes[b];
        const ConvexBrush& y = *again->mBrushes[b];
        ASSERT_EQ(y.status, U32(ConvexBrush::Processed)) << y.statusMessage;
        // Equal counts are required first, because the search below goes only from the original
        // planes to those read back and would not notice extra ones.
        ASSERT_EQ(x.faces.planeList.size(), y.faces.planeList.size());
        // Every plane of the original is among the planes read back.
        for (const PlaneF& p : x.faces.planeList) {
            bool found = false;
            // Planes are matched by value, not by index, so their order may change. The distance
            // gets a looser tolerance than the normal because it grows with the coordinates, here
            // up to 16, while normal components stay within 1.
            for (const PlaneF& q : y.faces.planeList)
                found |= std::fabs(p.x - q.x) < 1e-5f && std::fabs(p.y - q.y) < 1e-5f && std::fabs(p.z - q.z) < 1e-5f &&
                         std::fabs(p.d - q.d) < 1e-4f;
            EXPECT_TRUE(found) << p.x << " " << p.y << " " << p.z << " " << p.d;
        }
        // Comparing by index is enough here, since all faces of a brush share one mapping: x is 1
        // / 2 = 0.5 and the second offset is 4.
        for (U32 f = 0; f < x.texInfos.size(); ++f) {
            EXPECT_NEAR(x.texInfos[f].texGens[0].x, y.texInfos[f].texGens[0].x, 1e-5f);
            EXPECT_NEAR(x.texInfos[f].texGens[1].d, y.texInfos[f].texGens[1].d, 1e-5f);
        }
    }
}

} // namespace
