// Diagnostic views of an interior: surfaces coloured by their flags, light maps, textures, zones
// and portals, collision fans, strips, null surfaces, texture sizes, hulls, detail level and
// vertex normals. Most walk the active surface list; the zone, hull, null-surface and
// vehicle-hull parts walk the interior's own lists.
#include "interior/interior.h"
#include "interior/interiorRender.h"

#include "gfx/gTexManager.h"
#include "gfx/materialList.h"
#include "gfx/zuvEd.h"
#include "interior/interiorLMManager.h"

namespace {

// Entry 0 is white; the zone and hull views use it for zone 0 alone and cycle the rest through
// entries 1 to 13. Entries 8 and 13 are equal, so a shared colour does not prove a shared zone or
// hull.
const U8 kPalette[14][3] = {{255, 255, 255}, {0, 0, 255},     {0, 255, 0},     {255, 0, 0},     {255, 255, 0},
                            {255, 0, 255},   {0, 255, 255},   {128, 128, 128}, {255, 128, 128}, {128, 255, 128},
                            {128, 128, 255}, {128, 255, 255}, {255, 128, 255}, {255, 128, 128}};

void paletteColour(U32 index) {
    const U8* c = kPalette[index % 14];
    zuvedColor3ub(c[0], c[1], c[2]);
}

// Sets up untextured drawing in the current colour. The ONE, ZERO blend function makes a fragment
// replace what is behind it even while blending is enabled.
void flatStart() {
    zuvedDisable(GL_TEXTURE_2D);
    zuvedBlendFunc(GL_ONE, GL_ZERO);
}

// Turns texturing back on only; the blend function stays as flatStart set it.
void flatEnd() {
    zuvedEnable(GL_TEXTURE_2D);
}

// Calls fn with the surface index of each entry in the shared active list, in list order. The list
// must have been filled for this interior before a view runs.
template <class Fn> void forActive(Fn fn) {
    for (U32 i = 0; i < lkActivePolyListSize; ++i)
        fn(U32(lkActivePolyList[i]));
}

} // namespace

// ---- drawing helpers shared by the views ----

namespace {

struct DebugDraw {
    const Interior& in;

    // Draws the surface's winding as a triangle strip. The winding values index the bound vertex
    // array, so that array must point at mPoints, as debugRender arranges.
    void fill(U32 surface) const {
        const Interior::Surface& s = in.mSurfaces[surface];
        zuvedDrawElements(GL_TRIANGLE_STRIP, GLsizei(s.windingCount), GL_UNSIGNED_INT,
                          in.mWindings.address() + s.windingStart);
    }
    void outline(U32 surface) const {
        U32 points[Interior::MaxSurfacePoints];
        U32 count = 0;
        // The stored winding is in strip order, which would zigzag across the surface as a line
        // loop, so it is first converted to the full polygon winding. The points are sent one by
        // one and do not depend on the vertex array.
        in.fullWindingFromSurface(in.mSurfaces[surface], points, &count);
        zuvedBegin(GL_LINE_LOOP);
        for (U32 k = 0; k < count; ++k)
            zuvedVertex3fv(&in.mPoints[points[k]].point.x);
        zuvedEnd();
    }
    // Texturing has to be off already, or the lines would pick up the bound texture. The current
    // colour is left black.
    void outlinePass() const {
        zuvedColor3f(0, 0, 0);
        forActive([&](U32 s) { outline(s); });
    }
    // Textured strips of the active surfaces, each texture bound only when it changed; tint picks
    // a colour from the texture's size when set.
    void textured(MaterialList* materials, GLenum env, bool tintBySize) const {
        zuvedBlendFunc(GL_ONE, GL_ZERO);
        zuvedEnable(GL_TEXTURE_2D);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(env));
        // Tells "nothing bound yet" apart from texture name 0. Without it, a first surface whose
        // name is 0 would match the initial last and skip its bind, leaving an earlier texture in
        // use.
        bool bound = false;
        U32 last = 0;
        forActive([&](U32 surface) {
            const Interior::Surface& s = in.mSurfaces[surface];
            // With no material list, or an index past its end, the handle is null and name 0 is
            // bound, which is GL's default texture.
            TextureHandle* handle =
                materials && s.textureIndex < materials->size() ? &materials->getMaterial(s.textureIndex) : nullptr;
            const U32 name = handle ? handle->getGLName() : 0;
            if (!bound || name != last) {
                bound = true, last = name;
                zuvedBindTexture(GL_TEXTURE_2D, name);
                if (tintBySize) {
                    const U32 w = handle ? handle->getWidth() : 0, h = handle ? handle->getHeight() : 0;
                    // Grey means both sides are below 256, blue is 256 x 256, red is 512 x 512,
                    // and green is the rest. A 256 x 128 texture is green because its width is not
                    // below 256. A missing texture counts as 0 x 0 and comes out grey.
                    if (w < 256 && h < 256)
                        zuvedColor3f(0.35f, 0.35f, 0.35f);
                    else if (w == 256 && h == 256)
                        zuvedColor3f(0.25f, 0.25f, 1);
                    else if (w == 512 && h == 512)
                        zuvedColor3f(1, 0.25f, 0.25f);
                    else
                        zuvedColor3f(0.25f, 1, 0.25f);
                }
            }
            const Interior::TexGenPlanes& gen = in.mTexGenEQs[s.texGenIndex];
            zuvedBegin(GL_TRIANGLE_STRIP);
            for (U32 k = s.windingStart; k < s.windingStart + s.windingCount; ++k) {
                const Point3F& p = in.mPoints[in.mWindings[k]].point;
                // Each coordinate is the point's dot product with a plane plus that plane's d:
                // with planeS (0.5, 0, 0), d 0.25 and a point at x = 2, s is 1.25.
                zuvedTexCoord2f(mDot(gen.planeS, p) + gen.planeS.d, mDot(gen.planeT, p) + gen.planeT.d);
                zuvedVertex3fv(&p.x);
            }
            zuvedEnd();
        });
    }
    // Draws null surfaces as red fans. The windings index whichever point table the vertex array
    // is set to, so the caller must pair them correctly. Texturing is left off for the caller to
    // restore.
    void nullFans(const Vector<Interior::NullSurface>& nulls, const Vector<U32>& windings) const {
        zuvedDisable(GL_TEXTURE_2D);
        zuvedBlendFunc(GL_ONE, GL_ZERO);
        zuvedColor3f(1, 0, 0);
        for (const Interior::NullSurface& n : nulls)
            zuvedDrawElements(GL_TRIANGLE_FAN, GLsizei(n.windingCount), GL_UNSIGNED_INT,
                              windings.address() + n.windingStart);
    }
};

} // namespace

// Draws the view chosen by smRenderMode. The vertex array is set up here once for the views that
// draw by index, so calling one of those directly needs the same setup.
void Interior::debugRender(MaterialList* materials, U32 lightMapHandle) {
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    // The stride is the size of the padded point, so GL steps over the padding between positions.
    zuvedVertexPointer(3, GL_FLOAT, sizeof(ItrPaddedPoint), mPoints.address());
    switch (smRenderMode) {
    case 1:
        debugNormalRenderLines();
        break;
    case 3:
        debugShowAmbiguous();
        break;
    case 4:
        debugShowOrphan();
        break;
    case 5:
        debugShowLightmaps(lightMapHandle);
        break;
    case 6:
        debugShowTexturesOnly(materials);
        break;
    case 7:
        debugShowPortalZones();
        break;
    case 8:
        debugShowOutsideVisible();
        break;
    case 9:
        debugShowCollisionFans();
        break;
    case 10:
        debugShowStrips();
        break;
    case 11:
        debugShowNullSurfaces(materials);
        break;
    case 12:
        debugShowLargeTextures(materials);
        break;
    case 13:
        debugShowHullSurfaces();
        break;
    case 14:
        debugShowVehicleHullSurfaces(materials);
        break;
    case 15:
        // Draws nothing, but still leaves the switch normally so that the vertex array is disabled
        // below.
        break;
    case 16:
        debugShowDetailLevel();
        break;
    case 17:
        debugShowVertexNormals();
        break;
    default: // 0, 2 and anything unknown
        debugShowDetail();
        break;
    }
    zuvedDisableClientState(GL_VERTEX_ARRAY);
}

void Interior::debugNormalRenderLines() {
    flatStart();
    zuvedColor3f(1, 0, 1);
    DebugDraw draw{*this};
    forActive([&](U32 s) { draw.outline(s); });
    flatEnd();
}

namespace {

// Paints the active surfaces carrying the flag in the given colour and the others white, then
// outlines them all. With smFocusedDebug set, only the flagged surfaces are drawn, without
// outlines.
void showFlag(const Interior& in, U8 flag, F32 r, F32 g, F32 b) {
    flatStart();
    DebugDraw draw{in};
    forActive([&](U32 s) {
        if (in.mSurfaces[s].surfaceFlags & flag) {
            zuvedColor3f(r, g, b);
        } else {
            // Leaves the callback for this surface only; forActive goes on to the next one.
            if (Interior::smFocusedDebug)
                return;
            zuvedColor3f(1, 1, 1);
        }
        draw.fill(s);
    });
    if (!Interior::smFocusedDebug)
        draw.outlinePass();
    flatEnd();
}

} // namespace

void Interior::debugShowDetail() {
    showFlag(*this, SurfaceDetail, 1, 0, 0);
}

void Interior::debugShowAmbiguous() {
    showFlag(*this, SurfaceAmbiguous, 0, 1, 0);
}

void Interior::debugShowOrphan() {
    showFlag(*this, SurfaceOrphan, 0, 0, 1);
}

void Interior::debugShowOutsideVisible() {
    showFlag(*this, SurfaceOutsideVisible, 1, 0, 0);
}

void Interior::debugShowLightmaps(U32 lightMapHandle) {
    zuvedBlendFunc(GL_ONE, GL_ZERO);
    zuvedEnable(GL_TEXTURE_2D);
    // Replace mode shows the light map's own colours, whatever the current vertex colour is.
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    bool bound = false;
    U32 last = 0;
    forActive([&](U32 surface) {
        const Surface& s = mSurfaces[surface];
        const U32 lightMap = mNormalLMapIndices[surface];
        // The light map is looked up again only when its index differs from the previous
        // surface's, so runs of surfaces sharing one map cost a single bind.
        if (!bound || lightMap != last) {
            bound = true, last = lightMap;
            TextureHandle* handle =
                mLMHandle != NoLMHandle ? gInteriorLMManager.getHandle(mLMHandle, lightMapHandle, lightMap) : nullptr;
            zuvedBindTexture(GL_TEXTURE_2D, InteriorRender::glNameOf(handle));
        }
        // Light map planes are stored one set per surface, unlike the texture planes, which
        // surfaces reach through texGenIndex.
        const TexGenPlanes& gen = mLMTexGenEQs[surface];
        zuvedBegin(GL_TRIANGLE_STRIP);
        for (U32 k = s.windingStart; k < s.windingStart + s.windingCount; ++k) {
            const Point3F& p = mPoints[mWindings[k]].point;
            zuvedTexCoord2f(mDot(gen.planeS, p) + gen.planeS.d, mDot(gen.planeT, p) + gen.planeT.d);
            zuvedVertex3fv(&p.x);
        }
        zuvedEnd();
    });
    // The black outlines need texturing off; it goes back on before the static meshes are drawn.
    zuvedDisable(GL_TEXTURE_2D);
    DebugDraw{*this}.outlinePass();
    zuvedEnable(GL_TEXTURE_2D);
    renderStaticMeshesSimple(false, true, lightMapHandle);
}

void Interior::debugShowTexturesOnly(MaterialList* materials) {
    DebugDraw{*this}.textured(materials, GL_REPLACE, false);
}

void Interior::debugShowPortalZones() {
    flatStart();
    DebugDraw draw{*this};
    for (U32 z = 0; z < mZones.size(); ++z) {
        // Zone 0 is white and the others cycle through the 13 remaining colours: zone 1 gets entry
        // 2, zone 13 entry 1, and zone 14 entry 2 again.
        paletteColour(z == 0 ? 0 : (z % 13) + 1);
        const Zone& zone = mZones[z];
        for (U32 j = zone.surfaceStart; j < zone.surfaceStart + zone.surfaceCount; ++j) {
            const U32 s = mZoneSurfaces[j];
            draw.fill(s);
            zuvedColor3f(0, 0, 0);
            draw.outline(s);
            // The outline left the colour black, so the zone's colour is set again before the next
            // fill.
            paletteColour(z == 0 ? 0 : (z % 13) + 1);
        }
    }
    zuvedEnable(GL_TEXTURE_2D);
    debugRenderPortals();
}

void Interior::debugRenderPortals() {
    zuvedDisable(GL_TEXTURE_2D);
    zuvedEnable(GL_BLEND);
    // Ordinary alpha blending: at alpha 0.45 a portal's fill keeps 55 percent of what was drawn
    // before it, so the zones stay visible through it. The border uses alpha 1 and is solid.
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (const Portal& portal : mPortals)
        for (U32 f = portal.triFanStart; f < portal.triFanStart + portal.triFanCount; ++f) {
            const TriFan& fan = mTriFans[f];
            zuvedColor4f(0.75f, 0.5f, 0.75f, 0.45f);
            zuvedBegin(GL_TRIANGLE_FAN);
            for (U32 k = fan.windingStart; k < fan.windingStart + fan.windingCount; ++k)
                zuvedVertex3fv(&mPoints[mWindings[k]].point.x);
            zuvedEnd();
            zuvedColor4f(0, 0, 1, 1);
            zuvedBegin(GL_LINE_LOOP);
            for (U32 k = fan.windingStart; k < fan.windingStart + fan.windingCount; ++k)
                zuvedVertex3fv(&mPoints[mWindings[k]].point.x);
            zuvedEnd();
        }
}

// Draws the collision fans in three passes: white fill, black borders, then red normals. Each pass
// rebuilds the fan in the same buffer, so points and count hold just the latest surface.
void Interior::debugShowCollisionFans() {
    flatStart();
    auto fanOf = [&](U32 surface, U32* points, U32* count) {
        collisionFanFromSurface(mSurfaces[surface], points, count);
    };
    U32 points[MaxSurfacePoints];
    U32 count = 0;
    zuvedColor3f(1, 1, 1);
    forActive([&](U32 s) {
        fanOf(s, points, &count);
        zuvedDrawElements(GL_TRIANGLE_FAN, GLsizei(count), GL_UNSIGNED_INT, points);
    });
    zuvedColor3f(0, 0, 0);
    forActive([&](U32 s) {
        fanOf(s, points, &count);
        // The fan's points run around the polygon, so the same indices also serve as its border
        // loop.
        zuvedDrawElements(GL_LINE_LOOP, GLsizei(count), GL_UNSIGNED_INT, points);
    });
    zuvedColor3f(1, 0, 0);
    forActive([&](U32 s) {
        fanOf(s, points, &count);
        const PlaneF plane = getFlippedPlane(mSurfaces[s].planeIndex);
        const Point3F n(plane.x, plane.y, plane.z);
        zuvedBegin(GL_LINES);
        for (U32 k = 0; k < count; ++k) {
            const Point3F& p = mPoints[points[k]].point;
            const Point3F q = p + n * 0.4f;
            zuvedVertex3fv(&p.x);
            zuvedVertex3fv(&q.x);
        }
        zuvedEnd();
    });
    flatEnd();
}

void Interior::debugShowStrips() {
    flatStart();
    DebugDraw draw{*this};
    forActive([&](U32 s) {
        // The colour follows the surface index, not the place in the active list, so a surface
        // keeps its colour when the list changes.
        paletteColour(s);
        draw.fill(s);
    });
    zuvedColor3f(0, 0, 0);
    forActive([&](U32 surface) {
        const Surface& s = mSurfaces[surface];
        auto point = [&](U32 position) { return &mPoints[mWindings[s.windingStart + position]].point.x; };
        // Each step outlines two strip triangles, the second with its first two points swapped to
        // follow the strip's alternating order. Five points give (0, 1, 2) and (2, 1, 3) at i = 2,
        // then (2, 3, 4) at i = 4, where the check below stops a read past the winding.
        for (U32 i = 2; i < s.windingCount; i += 2) {
            zuvedBegin(GL_LINE_LOOP);
            zuvedVertex3fv(point(i - 2));
            zuvedVertex3fv(point(i - 1));
            zuvedVertex3fv(point(i));
            zuvedEnd();
            if (i + 1 < s.windingCount) {
                zuvedBegin(GL_LINE_LOOP);
                zuvedVertex3fv(point(i));
                zuvedVertex3fv(point(i - 1));
                zuvedVertex3fv(point(i + 1));
                zuvedEnd();
            }
        }
    });
    flatEnd();
}

void Interior::debugShowNullSurfaces(MaterialList* materials) {
    DebugDraw draw{*this};
    draw.textured(materials, GL_REPLACE, false);
    // Drawn after the textured surfaces so the red goes over them. mWindings refers to mPoints,
    // which the vertex array still holds.
    draw.nullFans(mNullSurfaces, mWindings);
    zuvedEnable(GL_TEXTURE_2D);
}

void Interior::debugShowLargeTextures(MaterialList* materials) {
    // Modulate multiplies the texture by the size tint; replace mode would hide the tint.
    DebugDraw{*this}.textured(materials, GL_MODULATE, true);
}

void Interior::debugShowHullSurfaces() {
    flatStart();
    DebugDraw draw{*this};
    U32 points[MaxSurfacePoints];
    U32 count = 0;
    for (U32 h = 0; h < mConvexHulls.size(); ++h) {
        const ConvexHull& hull = mConvexHulls[h];
        for (U32 i = hull.surfaceStart; i < hull.surfaceStart + hull.surfaceCount; ++i) {
            const U32 ref = mHullSurfaceIndices[i];
            // A null surface reference does not index mSurfaces, so it has to be skipped before
            // the lookups below.
            if (isNullSurfaceIndex(ref))
                continue;
            paletteColour((h % 13) + 1);
            collisionFanFromSurface(mSurfaces[ref], points, &count);
            Point3F centroid(0, 0, 0);
            zuvedBegin(GL_TRIANGLE_FAN);
            for (U32 k = 0; k < count; ++k) {
                const Point3F& p = mPoints[points[k]].point;
                centroid += p;
                zuvedVertex3fv(&p.x);
            }
            zuvedEnd();
            // An empty fan keeps its centroid at the origin instead of dividing by zero.
            if (count)
                centroid /= F32(count);
            zuvedColor3f(0, 0, 0);
            draw.outline(ref);
            // The normal comes from the first three fan points and stays +z when there are fewer
            // than three or they lie on one line, since a zero cross product cannot be normalized.
            Point3F n(0, 0, 1);
            if (count >= 3) {
                const Point3F& p0 = mPoints[points[0]].point;
                const Point3F& p1 = mPoints[points[1]].point;
                const Point3F& p2 = mPoints[points[2]].point;
                Point3F cross;
                mCross(p0 - p1, p2 - p1, &cross);
                if (cross.lenSquared() > 0.0f) {
                    cross.normalize();
                    n = cross;
                }
            }
            const Point3F tip = centroid + n * 0.25f;
            zuvedBegin(GL_LINES);
            zuvedVertex3fv(&centroid.x);
            zuvedVertex3fv(&tip.x);
            zuvedEnd();
        }
    }
    flatEnd();
}

void Interior::debugShowVehicleHullSurfaces(MaterialList* materials) {
    DebugDraw draw{*this};
    draw.textured(materials, GL_REPLACE, false);
    zuvedDisable(GL_TEXTURE_2D);
    zuvedBlendFunc(GL_ONE, GL_ZERO);
    // Vehicle windings index the vehicle points, so the array is switched before the fans are
    // drawn. The textured pass above sends its points directly and is unaffected; debugRender sets
    // the array to mPoints again on its next call.
    zuvedVertexPointer(3, GL_FLOAT, sizeof(ItrPaddedPoint), mVehiclePoints.address());
    draw.nullFans(mVehicleNullSurfaces, mVehicleWindings);
    zuvedEnable(GL_TEXTURE_2D);
}

void Interior::debugShowDetailLevel() {
    flatStart();
    DebugDraw draw{*this};
    // One colour serves the whole interior: level 0 is white, level 1 blue, and level 14 wraps
    // round to white.
    paletteColour(mDetailLevel);
    forActive([&](U32 s) { draw.fill(s); });
    if (!smFocusedDebug)
        draw.outlinePass();
    flatEnd();
}

void Interior::debugShowVertexNormals() {
    flatStart();
    forActive([&](U32 surface) {
        const Surface& s = mSurfaces[surface];
        zuvedBegin(GL_TRIANGLE_STRIP);
        for (U32 k = 0; k < s.windingCount; ++k) {
            // getPointNormal is given the position within the surface's winding, not the index of
            // the point.
            const Point3F n = getPointNormal(surface, k);
            // Maps components from -1..1 to the colour range 0..1: a normal of (0, 0, 1) shows as
            // (0.5, 0.5, 1), a light blue.
            zuvedColor3f(n.x * 0.5f + 0.5f, n.y * 0.5f + 0.5f, n.z * 0.5f + 0.5f);
            zuvedVertex3fv(&mPoints[mWindings[s.windingStart + k]].point.x);
        }
        zuvedEnd();
    });
    DebugDraw{*this}.outlinePass();
    flatEnd();
}
