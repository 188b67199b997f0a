// Parsing brush maps: entities, the texture table, brushes and their faces in the Valve 220 or
// the classic texture form (decided once, by the first face), and writing them back.
#include "interior/interiorMapRes.h"

#include "collision/convexBrush.h"
#include "console/console.h"
#include "core/stream.h"
#include "core/tokenizer.h"
#include "platform/disc/fileStream.h"
#include "platform/platform.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

const char* const kBadPlanePoints =
    "This brush was exported improperly with badly formed plane points. Please validate "
    "the brushes in your modelling tool before export.";
constexpr U32 kBadPlanePointsStatus = 5;
constexpr U32 kDeletedStatus = 7;
// The map text is read whole and its brushes built beside it; both must fit MEM2.
constexpr U32 kMaxMapTextSize = 8u << 20;

// The next token (crossing lines when asked); false when none was there.
bool next(Tokenizer& toker, bool crossLine) {
    // An empty token counts as none, whether the text has ended or the line has. Callers that read
    // a fixed layout ignore the result.
    toker.advanceToken(crossLine);
    return toker.getToken()[0] != 0;
}

char first(const Tokenizer& toker) {
    return toker.getToken()[0];
}

F32 number(Tokenizer& toker) {
    // Stays on the current line, so a face line that is too short cannot take its numbers from the
    // next one. Text that is not a number reads as 0.
    next(toker, false);
    return F32(std::atof(toker.getToken()));
}

U32 brushTypeOf(const char* classname) {
    // The position in this list is the brush type itself, so "portal" gives 3. The order must not
    // change without the type values changing too.
    static const char* const names[] = {"worldspawn", "detail", "collision", "portal", "trigger"};
    for (U32 i = 0; i < 5; ++i)
        if (dStricmp(classname, names[i]) == 0)
            return i;
    return 0xFFFFFFFF;
}

void writeLine(Stream& stream, const char* text) {
    stream.write(U32(std::strlen(text)), text);
    stream.write(U32(2), "\r\n");
}

} // namespace

const char* InteriorMapResource::Entity::getValue(const char* name) const {
    // Names are compared without regard to case, and the first of several equal names wins.
    for (const Property& p : properties)
        if (dStricmp(p.name, name) == 0)
            return p.value;
    return nullptr;
}

InteriorMapResource::~InteriorMapResource() {
    clear();
}

void InteriorMapResource::clear() {
    for (Entity* e : mEntities)
        delete e;
    for (ConvexBrush* b : mBrushes)
        delete b;
    mEntities.clear();
    mBrushes.clear();
    // The names belong to the string table, so only the list is emptied. mWorldSpawn points at one
    // of the entities deleted above and must be cleared with them.
    mTextures.clear();
    mWorldSpawn = nullptr;
}

StringTableEntry InteriorMapResource::getTextureName(U32 index) const {
    if (index >= mTextures.size()) {
        Con::warnf("InteriorMapResource::getTextureName(): texture index is outside of range");
        return "error";
    }
    return mTextures[index];
}

U32 InteriorMapResource::textureIndex(const char* name) {
    // The index returned becomes the face's material and later the index into InteriorMap's
    // texture handles, so entries are never reordered. Case is ignored and the first spelling
    // stays: "Brick" followed by "BRICK" gives one entry.
    for (U32 i = 0; i < mTextures.size(); ++i)
        if (dStricmp(mTextures[i], name) == 0)
            return i;
    mTextures.push_back(StringTable->insert(name, true));
    return mTextures.size() - 1;
}

bool InteriorMapResource::read(Stream& stream) {
    // The size is checked before the tokenizer takes in the text, so a map that is too large costs
    // no memory.
    if (!resWholeFileFits("InteriorMapResource::read", "brush map", stream.getStreamSize(), kMaxMapTextSize))
        return false;
    Tokenizer toker;
    toker.setName("brush map");
    if (!toker.openFile(&stream))
        return false;
    parseMap(toker);
    // Broken text (a quote running over a line break) fails the whole map.
    if (toker.hasError()) {
        Con::errorf("InteriorMapResource::read() the brush map text is malformed near line %u", toker.getCurrentLine());
        clear();
        return false;
    }
    for (ConvexBrush* brush : mBrushes)
        brush->processBrush();
    // Brushes that failed to process get an id as well, so editing tools can still find them.
    for (ConvexBrush* brush : mBrushes)
        brush->id = S32(getNextBrushID());
    // A bad brush is reported but does not fail the map. It stays in the list, and users of the
    // list must look at its status.
    for (ConvexBrush* brush : mBrushes)
        if (brush->status != ConvexBrush::Processed)
            Con::errorf("%s", brush->statusMessage);
    return true;
}

bool InteriorMapResource::load(const char* path) {
    FileStream stream;
    if (!stream.open(path, FileStream::Read)) {
        Con::errorf("Unable to open %s", path);
        return false;
    }
    return read(stream);
}

// Each round skips to an opening brace, lets parseEntity read the entity and then makes sure its
// closing brace is reached. The first face in the map settles the format, and a Quake 3 face ends
// the parsing at once.
bool InteriorMapResource::parseMap(Tokenizer& toker) {
    toker.reset();
    bool ok = true;
    while (next(toker, true)) {
        while (first(toker) != '{')
            if (!next(toker, true))
                goto done;
        parseEntity(toker);
        if (mBrushFormat == Quake3) {
            Con::errorf("The latest Quake 3 format is incompatible with this version of brushbake. Please use an "
                        "older format.");
            ok = false;
            break;
        }
        // After a complete entity the current token is already the closing brace. This loop moves
        // on only when parseEntity stopped early.
        while (first(toker) != '}')
            if (!next(toker, true))
                goto done;
    }
done:
    // Runs however the loop ended, so mWorldSpawn is set whenever parseMap returns.
    if (!mWorldSpawn)
        addDefaultWorldSpawn();
    return ok;
}

void InteriorMapResource::addDefaultWorldSpawn() {
    static const char* const defaults[][2] = {
        {"classname", "worldspawn"},
        {"detail_number", "0"},
        {"min_pixels", "250"},
        {"geometry_scale", "1.0"},
        {"light_geometry_scale", "32.0"},
        {"ambient_color", "0 0 0"},
        {"emergency_ambient_color", "0 0 0"},
        {"mapversion", "220"},
    };
    Entity* e = new Entity;
    e->classname = StringTable->insert("worldspawn");
    for (const auto& kv : defaults)
        e->properties.push_back(Property{StringTable->insert(kv[0]), StringTable->insert(kv[1])});
    mEntities.push_back(e);
    mWorldSpawn = e;
}

// Reads one entity by brace depth: at depth 1 the tokens are pairs of key and value, and an
// opening brace that leads to depth 2 starts a brush or a patch. Those are read by their own
// methods, after which the depth is corrected here.
bool InteriorMapResource::parseEntity(Tokenizer& toker) {
    if (first(toker) != '{') {
        Con::errorf("InteriorMapResource::parseEntity() not at the beginning of an entity - token is %s line %d",
                    toker.getToken(), S32(toker.getCurrentLine()));
        return false;
    }
    Entity* entity = new Entity;
    entity->classname = StringTable->insert("unknown");
    // Added before its contents are read, because parseBrush takes the last entity in the list as
    // the owner.
    mEntities.push_back(entity);

    S32 depth = 1;
    while (depth != 0) {
        if (!next(toker, true))
            return true;
        const char c = first(toker);
        if (c == '{')
            depth++;
        else if (c == '}')
            depth--;

        // A closing brace that brings the depth back to 1 ends a subobject and must not be taken
        // for a key.
        if (depth == 1 && c != '}') {
            const StringTableEntry key = StringTable->insert(toker.getToken());
            next(toker, false);
            const StringTableEntry value = StringTable->insert(toker.getToken());
            entity->properties.push_back(Property{key, value});
            // The class name decides the type of the brushes that follow, so it has to stand
            // before them. Until it is read the entity is "unknown", and brushes met by then are
            // reported and skipped.
            if (dStricmp(key, "classname") == 0)
                entity->classname = value;
        } else if (depth == 2 && c == '{') {
            // Looks one token past the brace to tell a patch from a brush. A classic brush goes
            // straight into its first face, so a "(" marks a brush too.
            next(toker, true);
            const bool patch = toker.tokenICmp("patchDef2");
            const bool brush = toker.tokenICmp("brushDef") || first(toker) == '(';
            if (!patch && !brush)
                Con::errorf("InteriorMapResource::parseEntity() unknown brush entity - token is %s line %d",
                            toker.getToken(), S32(toker.getCurrentLine()));
            // Back to the brace: parsePatch counts it as its first level, and parseBrush expects
            // to move on from it.
            toker.regressToken(true);
            if (first(toker) != '{') {
                Con::errorf("InteriorMapResource::parseEntity() failed to return to the beginning of a subobject - "
                            "token is %s line %d",
                            toker.getToken(), S32(toker.getCurrentLine()));
                continue;
            }
            if (patch) {
                parsePatch(toker);
            } else {
                const U32 type = brushTypeOf(entity->classname);
                if (type == 0xFFFFFFFF)
                    Con::errorf("InteriorMapResource::parseEntity() unknown entity %s with brushes", entity->classname);
                else
                    parseBrush(toker, type);
                if (mBrushFormat == Quake3)
                    return false;
            }
            bool ended = false;
            // Reaches the closing brace of a subobject that was skipped or cut short; after a full
            // parse it is already the current token.
            while (first(toker) != '}')
                if (!next(toker, true)) {
                    ended = true;
                    break;
                }
            if (ended) {
                Con::errorf("InteriorMapResource::parseEntity() failure to parse to the end of a subobject");
                Con::errorf("InteriorMapResource::parseEntity() entity is %s token is %s line %d", entity->classname,
                            toker.getToken(), S32(toker.getCurrentLine()));
            } else {
                // The helper consumed the closing brace, so the loop above never counted it and
                // the level is taken off by hand.
                depth--;
            }
        }
    }

    // Done once the whole entity is read, so the order of its keys does not matter. With several
    // worldspawn entities the last one counts. Without a "geometry_scale" key the scale stays as
    // it was.
    if (dStricmp(entity->classname, "worldspawn") == 0) {
        mWorldSpawn = entity;
        if (const char* scale = entity->getValue("geometry_scale"))
            mBrushScale = F32(std::atof(scale));
    }
    if (first(toker) != '}') {
        Con::errorf("InteriorMapResource::parseEntity() not at the end of an entity - token is %s line %d",
                    toker.getToken(), S32(toker.getCurrentLine()));
        return false;
    }
    return true;
}

bool InteriorMapResource::parsePatch(Tokenizer& toker) {
    // Starts on the opening brace, so the first round raises the depth to 1. A patch written as "{
    // patchDef2 { ... } }" goes through depths 1, 2, 1 and 0 and ends on its own last brace. The
    // contents are dropped.
    S32 depth = 0;
    do {
        const char c = first(toker);
        if (c == '{')
            depth++;
        else if (c == '}')
            depth--;
        if (depth == 0)
            return true;
    } while (next(toker, true));
    return false;
}

bool InteriorMapResource::parseBrush(Tokenizer& toker, U32 type) {
    ConvexBrush* brush = new ConvexBrush;
    brush->type = type;
    brush->owner = mEntities.last();
    // Listed before its faces are read, so clear() frees the brush even when parsing stops
    // halfway.
    mBrushes.push_back(brush);
    S32 depth = 1;
    while (depth != 0) {
        if (!next(toker, true))
            break;
        const char c = first(toker);
        if (c == '{')
            depth++;
        else if (c == '}')
            depth--;
        else if (c == '(') {
            // parsePlane reads the face up to its scales. Further numbers on the line match none
            // of these cases and are passed over.
            parsePlane(toker, brush);
            if (mBrushFormat == Quake3)
                return false;
        }
    }
    return true;
}

// Called with the first point's "(" as the current token. Reads three points, works out the plane,
// settles the map's format if it is still unknown, and adds the face with its generators in
// texels.
bool InteriorMapResource::parsePlane(Tokenizer& toker, ConvexBrush* brush) {
    Point3F points[3];
    for (U32 i = 0; i < 3; ++i) {
        if (i > 0)
            next(toker, true); // the "(" of the next point may stand on the next line
        for (U32 k = 0; k < 3; ++k) {
            next(toker, false);
            points[i][k] = F32(std::atof(toker.getToken()));
        }
        next(toker, false); // ")"
    }

    Point3F normal;
    // The order of the points gives the direction: (1,0,8), (0,0,8) and (0,1,8) give the normal
    // (0,0,1) and, below, the distance -8, so points on the plane satisfy z - 8 = 0.
    mCross(points[0] - points[1], points[2] - points[1], &normal);
    PlaneF plane;
    // Points that coincide or lie on one line span no plane, and normalizing a zero vector has no
    // meaning. The brush is marked with its message, and a plane facing +x lets the rest of the
    // line be read as usual.
    if (normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f) {
        brush->status = kBadPlanePointsStatus;
        brush->statusMessage = StringTable->insert(kBadPlanePoints);
        plane = PlaneF(1, 0, 0, 0);
        normal = Point3F(1, 0, 0);
    } else {
        normal.normalize();
        plane = PlaneF(normal.x, normal.y, normal.z, -mDot(points[1], normal));
    }

    // After the three points a texture name is expected; another "(" means the Quake 3 layout. The
    // token is put back so that the normal path reads it again. Later faces skip this test, as the
    // format is fixed by then.
    if (mBrushFormat == Unknown) {
        next(toker, false);
        if (first(toker) == '(')
            mBrushFormat = Quake3;
        toker.regressToken(true);
    }
    if (mBrushFormat == Quake3)
        return false;

    next(toker, false);
    const U32 texture = textureIndex(toker.getToken());

    if (mBrushFormat == Unknown) {
        next(toker, false);
        // After the texture name, Valve 220 opens its first axis with a bracket, while the classic
        // form goes on with the shift.
        mBrushFormat = first(toker) == '[' ? Valve220 : Quake;
        toker.regressToken(true);
    }

    PlaneF texGens[2];
    F32 scale[2] = {1.0f, 1.0f};
    if (mBrushFormat == Valve220) {
        for (PlaneF& axis : texGens) {
            next(toker, false); // "["
            axis.x = number(toker);
            axis.y = number(toker);
            axis.z = number(toker);
            axis.d = number(toker);
            next(toker, false); // "]"
        }
        number(toker); // rotation, carried by the axes already
        scale[0] = number(toker);
        scale[1] = number(toker);
        // A smaller scale packs the texture tighter: axis (1,0,0) at scale 0.25 becomes (4,0,0).
        // The shift d is already in texels and is not divided.
        for (U32 i = 0; i < 2; ++i) {
            texGens[i].x /= scale[i];
            texGens[i].y /= scale[i];
            texGens[i].z /= scale[i];
        }
    } else {
        // Separate initialisers run from left to right, so the numbers are taken in the order they
        // stand on the line. As arguments of a single call they would have no fixed order.
        const F32 shiftS = number(toker), shiftT = number(toker), rotation = number(toker);
        scale[0] = number(toker);
        scale[1] = number(toker);
        quakeTextureVecs(normal, shiftS, shiftT, rotation, scale[0], scale[1], texGens);
    }
    brush->addFace(plane, texGens, scale, texture);
    return true;
}

// The classic form stores no axes. They are taken from the table row whose direction is closest to
// the face normal, turned by the rotation and divided by the scales.
void InteriorMapResource::quakeTextureVecs(const Point3F& normal, F32 shiftS, F32 shiftT, F32 rotation, F32 scaleS,
                                           F32 scaleT, PlaneF* texGens) {
    // Each row holds a facing direction, then the axis for s and the axis for t.
    static const F32 axes[6][3][3] = {
        {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    U32 best = 0;
    F32 bestDot = 0.0f;
    for (U32 i = 0; i < 6; ++i) {
        const F32 dot = normal.x * axes[i][0][0] + normal.y * axes[i][0][1] + normal.z * axes[i][0][2];
        // On a tie the earlier row stays: a face tilted equally towards +z and +x uses the +z row.
        if (dot > bestDot) {
            bestDot = dot;
            best = i;
        }
    }
    F32 vecs[2][3];
    for (U32 v = 0; v < 2; ++v)
        for (U32 k = 0; k < 3; ++k)
            vecs[v][k] = axes[best][v + 1][k];
    // Finds which coordinate an axis runs along. The table's axes each have one, so the fallback
    // is not reached.
    auto firstNonZero = [](const F32* v, U32 fallback) {
        for (U32 k = 0; k < 3; ++k)
            if (v[k] != 0.0f)
                return k;
        return fallback;
    };
    const U32 sv = firstNonZero(vecs[0], 2);
    const U32 tv = firstNonZero(vecs[1], 2);
    const F32 angle = 3.14159274f * (rotation / 180.0f);
    const F32 sinv = F32(std::sin(double(angle)));
    const F32 cosv = F32(std::cos(double(angle)));
    // Turns both axes within the plane of those two coordinates. On a +z face a rotation of 90
    // takes s from (1,0,0) to (0,1,0) and t from (0,-1,0) to (1,0,0). Both new values are worked
    // out before either is stored, since each needs both old ones.
    for (F32* v : {vecs[0], vecs[1]}) {
        const F32 ns = cosv * v[sv] - sinv * v[tv];
        const F32 nt = sinv * v[sv] + cosv * v[tv];
        v[sv] = ns;
        v[tv] = nt;
    }
    texGens[0] = PlaneF(vecs[0][0] / scaleS, vecs[0][1] / scaleS, vecs[0][2] / scaleS, shiftS);
    texGens[1] = PlaneF(vecs[1][0] / scaleT, vecs[1][1] / scaleT, vecs[1][2] / scaleT, shiftT);
}

// Writes the Valve 220 form whichever form was read. Structural brushes go inside the worldspawn
// entity and the others inside the entity that owns them. Planes are written as three points
// again, taken from the finished faces.
bool InteriorMapResource::write(Stream& stream) const {
    char line[1024];
    writeLine(stream, "// Brush map written by the interior map resource");
    writeLine(stream, "// Valve 220 texture axes");
    writeLine(stream, "");

    auto writeProperties = [&](const Entity* e) {
        for (const Property& p : e->properties) {
            std::snprintf(line, sizeof(line), "   \"%s\" \"%s\"", p.name, p.value);
            writeLine(stream, line);
        }
    };
    U32 brushNumber = 0;
    auto writeBrush = [&](const ConvexBrush* brush) {
        if (brush->status == kDeletedStatus)
            return;
        writeLine(stream, "");
        // The number goes up only for brushes that are written, so deleted ones leave no gaps in
        // the comments.
        std::snprintf(line, sizeof(line), "   // Brush %u", brushNumber++);
        writeLine(stream, line);
        writeLine(stream, "   {");
        const OptimizedPolyList& faces = brush->faces;
        for (U32 f = 0; f < faces.polyList.size() && f < brush->texInfos.size(); ++f) {
            const OptimizedPolyList::Poly& poly = faces.polyList[f];
            // Three points of the face's winding that span its plane, in map space.
            Point3F pts[3];
            bool found = false;
            // Vertex 0 stays fixed while the other two move along the outline, until the three are
            // not on one line. With five vertices the tries are 0-1-2, 0-2-3 and 0-3-4. A face
            // with no such three is left out.
            for (U32 a = 0; a + 2 < poly.vertexCount && !found; ++a) {
                pts[0] = faces.points[faces.indexList[poly.vertexStart]];
                pts[1] = faces.points[faces.indexList[poly.vertexStart + a + 1]];
                pts[2] = faces.points[faces.indexList[poly.vertexStart + a + 2]];
                Point3F n;
                mCross(pts[0] - pts[1], pts[2] - pts[1], &n);
                found = n.lenSquared() > 1e-12f;
            }
            if (!found)
                continue;
            // Ordered so that the reader's (P1 - P2) x (P3 - P2) points along the face's plane.
            Point3F n;
            mCross(pts[0] - pts[1], pts[2] - pts[1], &n);
            const PlaneF& facePlane = faces.planeList[U32(poly.plane)];
            if (mDot(n, Point3F(facePlane.x, facePlane.y, facePlane.z)) < 0.0f)
                std::swap(pts[0], pts[2]);
            for (Point3F& p : pts) {
                brush->transform.mulP(p);
                // Undoes the geometry scale: a coordinate of 2 at scale 32 is written as 64.
                p *= mBrushScale;
            }
            const ConvexBrush::TexInfo& tex = brush->texInfos[f];
            const U32 material = poly.material;
            // A material outside the table, such as the -2 of faces that are not drawn, has no
            // name to write.
            const char* name = material < mTextures.size() ? mTextures[material] : "NULL";
            F32 len[2];
            for (U32 i = 0; i < 2; ++i) {
                const PlaneF& g = tex.texGens[i];
                // parsePlane divides an axis by its scale, so for a unit axis the length is one
                // over the scale. An axis of (4,0,0) has length 4 and is written as (1,0,0) with
                // scale 0.25.
                len[i] = std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
            }
            std::snprintf(line, sizeof(line),
                          "      ( %g %g %g ) ( %g %g %g ) ( %g %g %g ) %s [ %g %g %g %g ] [ %g %g %g %g ] %g %g %g",
                          pts[0].x, pts[0].y, pts[0].z, pts[1].x, pts[1].y, pts[1].z, pts[2].x, pts[2].y, pts[2].z,
                          name, tex.texGens[0].x / len[0], tex.texGens[0].y / len[0], tex.texGens[0].z / len[0],
                          tex.texGens[0].d, tex.texGens[1].x / len[1], tex.texGens[1].y / len[1],
                          tex.texGens[1].z / len[1], tex.texGens[1].d, tex.texRotation, 1.0f / len[0], 1.0f / len[1]);
            writeLine(stream, line);
        }
        writeLine(stream, "   }");
    };

    writeLine(stream, "{");
    if (mWorldSpawn) {
        writeProperties(mWorldSpawn);
    } else {
        static const char* const defaults[][2] = {
            {"classname", "worldspawn"},
            {"detail_number", "0"},
            {"min_pixels", "250"},
            {"geometry_scale", "32.0"},
            {"light_geometry_scale", "32.0"},
            {"ambient_color", "0 0 0"},
            {"emergency_ambient_color", "0 0 0"},
            {"mapversion", "220"},
        };
        for (const auto& kv : defaults) {
            std::snprintf(line, sizeof(line), "   \"%s\" \"%s\"", kv[0], kv[1]);
            writeLine(stream, line);
        }
    }
    for (const ConvexBrush* brush : mBrushes)
        if (brush->type == Structural)
            writeBrush(brush);
    writeLine(stream, "}");
    for (const Entity* e : mEntities) {
        if (e == mWorldSpawn)
            continue;
        writeLine(stream, "{");
        writeProperties(e);
        // Ownership is compared by pointer, so two entities of the same class keep their own
        // brushes.
        for (const ConvexBrush* brush : mBrushes)
            if (brush->type != Structural && brush->owner == e)
                writeBrush(brush);
        writeLine(stream, "}");
    }
    return stream.getStatus() == Stream::Ok;
}

ResourceInstance* constructInteriorMAP(Stream& stream) {
    InteriorMapResource* resource = new InteriorMapResource;
    // On failure the half-built resource is deleted here and null tells the caller that the load
    // failed. On success the caller takes the object over.
    if (!resource->read(stream)) {
        delete resource;
        return nullptr;
    }
    return resource;
}

void registerInteriorMapResources() {
    // Does nothing until the resource manager exists, so it must be called after that. From then
    // on a ".map" file asked for by InteriorMap::onAdd is built by constructInteriorMAP.
    if (ResourceManager)
        ResourceManager->registerExtension(".map", constructInteriorMAP);
}
