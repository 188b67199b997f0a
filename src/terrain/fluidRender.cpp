// Drawing one water block's surface: one walk feeds every pass. The depth-textured path blends
// two drifting surface layers, the shore, a specular highlight, the environment reflection and
// the fog, each through the depth textures' alpha; the single-texture path draws the surface
// twice with generated coordinates, the environment and the fog.
#include "terrain/fluid.h"

#include "console/console.h"
#include "gfx/glState.h"
#include "gfx/zuvEd.h"
#include "light/lightManager.h"
#include "scene/lightInfo.h"
#include "scene/sceneGraph.h"
#include "sim/sim.h"

#include <cmath>

namespace {

// Draws a fluid from the pools its walk has just filled, sending the same triangles through
// several blended passes. Render sets the time, runs the walk, adds the specular colours and only
// then points the arrays at the pool, which may have moved while growing. Each pass differs in
// textures, coordinates, texture matrix and colour source. The helpers change the selected texture
// unit and matrix mode as they go, so the order of their calls matters.
constexpr GLsizei Stride = sizeof(fluid::vertex);
constexpr GLenum Unit0 = GL_TEXTURE0_ARB;
constexpr GLenum Unit1 = GLenum(GL_TEXTURE0_ARB + 1);

// The address of a vertex field in the shared pool, for an array pointer.
const void* field(const F32 fluid::vertex::*member) {
    // The address inside the pool's first vertex; Stride carries the array on from there. It must
    // be taken after the walk, because growth may move the pool.
    return fluid::m_pVertex ? &(fluid::m_pVertex->*member) : nullptr;
}

void drawTriangles() {
    // The pool holds signed indices but none above 32766, so reading them as unsigned gives the
    // same numbers.
    zuvedDrawElements(GL_TRIANGLES, fluid::m_IUsed, GL_UNSIGNED_SHORT, fluid::m_pIndex);
}

// The triangles' edges as lines: the graphics processor has no line polygon mode.
void drawWire() {
    zuvedBegin(GL_LINES);
    // Edges run 0-1, 1-2 and 2-0, the last closed by the remainder. An edge shared by two
    // triangles is drawn twice.
    for (S32 i = 0; i + 2 < fluid::m_IUsed; i += 3)
        for (S32 e = 0; e < 3; e++) {
            const fluid::vertex& a = fluid::m_pVertex[fluid::m_pIndex[i + e]];
            const fluid::vertex& b = fluid::m_pVertex[fluid::m_pIndex[i + (e + 1) % 3]];
            zuvedVertex3f(a.x, a.y, a.z);
            zuvedVertex3f(b.x, b.y, b.z);
        }
    zuvedEnd();
}

void bind(const TextureHandle& texture) {
    zuvedBindTexture(GL_TEXTURE_2D, texture.getGLName());
}

// A texture unit set up to modulate the texture and blend by source alpha.
void setUpUnit(GLenum unit, const TextureHandle& texture, const F32 fluid::vertex::*coords,
               GLenum blendDst = GL_ONE_MINUS_SRC_ALPHA) {
    // Both the server and the client unit are selected, since texture state follows the first and
    // the coordinate array the second. The unit stays selected on return.
    zuvedActiveTextureARB(unit);
    zuvedClientActiveTextureARB(unit);
    zuvedEnableClientState(GL_VERTEX_ARRAY);
    zuvedEnableClientState(GL_TEXTURE_COORD_ARRAY);
    bind(texture);
    zuvedVertexPointer(3, GL_FLOAT, Stride, field(&fluid::vertex::x));
    zuvedTexCoordPointer(2, GL_FLOAT, Stride, field(coords));
    zuvedEnable(GL_TEXTURE_2D);
    zuvedEnable(GL_BLEND);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    zuvedBlendFunc(GL_SRC_ALPHA, blendDst);
}

// Leaves this unit selected, so callers take down unit 1 first and finish on unit 0, where the
// untextured and single-texture drawing expects to be.
void takeDownUnit(GLenum unit) {
    zuvedActiveTextureARB(unit);
    zuvedClientActiveTextureARB(unit);
    zuvedDisable(GL_TEXTURE_2D);
    zuvedDisable(GL_BLEND);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    zuvedDisableClientState(GL_TEXTURE_COORD_ARRAY);
    zuvedDisableClientState(GL_VERTEX_ARRAY);
}

// Unit 0's texture matrix, pushed, as identity translated by (u, v); with `parallax` the layer
// is first turned 30 degrees.
void pushTextureShift(F32 u, F32 v, bool turned) {
    // Each unit has its own texture matrix, so unit 0 is chosen explicitly. The matrix mode stays
    // GL_TEXTURE until popTextureMatrix.
    zuvedActiveTextureARB(Unit0);
    zuvedMatrixMode(GL_TEXTURE);
    zuvedPushMatrix();
    zuvedLoadIdentity();
    if (turned)
        zuvedRotatef(30, 0, 0, 1);
    // GL multiplies on the right: a coordinate is shifted first and then turned, so the drift
    // direction turns with the layer.
    zuvedTranslatef(u, v, 0);
}

void popTextureMatrix() {
    // Unit 1 is often the selected one by now, and popping there would hit the wrong stack.
    zuvedActiveTextureARB(Unit0);
    zuvedMatrixMode(GL_TEXTURE);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
}

bool prefOff(const char* name) {
    // The names passed in are disable switches, so true means the feature is turned off.
    return Con::getBoolVariable(name, false);
}

} // namespace

void fluid::Render(bool& eyeSubmerged) {
    // The simulation time is in milliseconds; the walk reads m_Seconds, so it has to be set first.
    m_Seconds = F32(Sim::getCurrentTime()) * 0.001f - m_StartSeconds;
    // Sets eyeSubmerged even when nothing turns out to be in view and the function returns early.
    RunQuadTree(eyeSubmerged);
    // Needs the finished walk, since the morphing still changes vertex heights while blocks are
    // built.
    CalcVertSpecular();

    F32 u, v;
    if (m_DepthTextured) {
        const F32 angle = m_FlowDegrees * F32(M_PI) / 180;
        // Degrees counted from the u axis: speed 0.5 at 0 degrees gives u = 5 and v = 0 after 10
        // seconds.
        m_FlowOffsetU = m_FlowSpeed * m_Seconds * std::cos(angle);
        m_FlowOffsetV = m_FlowSpeed * m_Seconds * std::sin(angle);
        u = m_FlowOffsetU;
        v = m_FlowOffsetV;
    } else {
        u = 0.02f * m_Seconds;
        // Swings between -0.03 and 0.03 once in 8 seconds, as 8 * pi / 4 is a full turn.
        v = 0.03f * std::cos(std::fmod(F32(M_PI) / 4 * m_Seconds, 2 * F32(M_PI)));
    }
    // Nothing of the block in view: no pass, so no array is locked or drawn empty.
    if (m_IUsed == 0)
        return;

    if (m_DrawWire) {
        // Drawn twice: faint grey without the depth test shows hidden edges too, then opaque
        // yellow with the test marks the visible ones.
        zuvedDisable(GL_TEXTURE_2D);
        zuvedDisable(GL_DEPTH_TEST);
        zuvedEnable(GL_BLEND);
        zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        zuvedColor4f(0.5f, 0.5f, 0.5f, 0.5f);
        drawWire();
        zuvedDisable(GL_BLEND);
        zuvedEnable(GL_DEPTH_TEST);
        zuvedColor4f(1, 1, 0, 1);
        drawWire();
    }

    // The passes lay the same blended triangles over each other, so depth writes stay off until
    // the end.
    zuvedDepthMask(GL_FALSE);
    zuvedEnable(GL_CULL_FACE);
    // The surface's triangles turn counter-clockwise seen from above, and clockwise faces are
    // front faces here, as for shapes; set it rather than rely on a shape having drawn first.
    zuvedFrontFace(GL_CW);
    // Seen from above the triangles count as back faces, so culling front faces keeps the top
    // side; for an eye under water the choice is reversed and the underside remains.
    zuvedCullFace(eyeSubmerged ? GL_BACK : GL_FRONT);
    const TextureHandle& environment = eyeSubmerged ? m_EnvUnderTex : m_EnvOverTex;

    const bool multitexture = gGLState.suppARBMultitexture && !prefOff("$pref::OpenGL::disableARBMultitexture");
    if (m_DepthTextured && multitexture) {
        // Kept in a variable because the unlock after the fog must follow the same decision.
        const bool lock = gGLState.suppLockedArrays && !prefOff("$pref::OpenGL::disableEXTCompiledVertexArray");
        if (lock)
            zuvedLockArraysEXT(0, m_VUsed);
        m_SurfaceAlpha = 1;
        zuvedColor4f(1, 1, 1, m_SurfaceAlpha);

        // Surface, first layer.
        setUpUnit(GL_TEXTURE0_ARB, m_SurfaceTex, &vertex::surfaceS);
        pushTextureShift(u, v, false);
        setUpUnit(Unit1, m_DepthTex, &vertex::depthS);
        drawTriangles();
        popTextureMatrix();

        // Surface, second layer, turned and drifting by the parallax.
        setUpUnit(GL_TEXTURE0_ARB, m_SurfaceTex, &vertex::surfaceS);
        // The drift is scaled as well as turned, so the two layers slide over each other instead
        // of moving as one.
        pushTextureShift(u * m_ParallaxFactor, v * m_ParallaxFactor, true);
        setUpUnit(Unit1, m_DepthTex, &vertex::depthS);
        drawTriangles();
        takeDownUnit(Unit1);
        takeDownUnit(Unit0);
        popTextureMatrix();

        // Shore.
        setUpUnit(GL_TEXTURE0_ARB, m_ShoreTex, &vertex::shoreS);
        pushTextureShift(u, v, false);
        setUpUnit(Unit1, m_ShoreDepthTex, &vertex::depthS);
        drawTriangles();
        takeDownUnit(Unit1);
        takeDownUnit(Unit0);
        popTextureMatrix();

        // Specular highlight through its mask, added.
        setUpUnit(GL_TEXTURE0_ARB, m_SpecMaskTex, &vertex::surfaceS, GL_ONE);
        zuvedEnableClientState(GL_COLOR_ARRAY);
        zuvedColorPointer(4, GL_FLOAT, Stride, field(&vertex::specR));
        // Must come before unit 1 is set up: the matrix calls act on the selected unit, still unit
        // 0 here.
        zuvedMatrixMode(GL_TEXTURE);
        zuvedPushMatrix();
        zuvedLoadIdentity();
        zuvedRotatef(30, 0, 0, 1);
        zuvedScalef(0.2f, 0.2f, 0.2f);
        setUpUnit(Unit1, m_DepthTex, &vertex::depthS);
        drawTriangles();
        takeDownUnit(Unit1);
        takeDownUnit(Unit0);
        zuvedDisableClientState(GL_COLOR_ARRAY);
        popTextureMatrix();

        // Environment reflection, added.
        if (m_EnvIntensity > 0) {
            setUpUnit(GL_TEXTURE0_ARB, environment, &vertex::envS, GL_ONE);
            zuvedEnableClientState(GL_COLOR_ARRAY);
            // The vertex colour multiplies the texture, and its alpha already contains
            // m_EnvIntensity.
            zuvedColorPointer(4, GL_FLOAT, Stride, field(&vertex::envR));
            setUpUnit(Unit1, m_DepthTex, &vertex::depthS);
            drawTriangles();
            takeDownUnit(Unit1);
            takeDownUnit(Unit0);
            zuvedDisableClientState(GL_COLOR_ARRAY);
        }

        // Fog.
        zuvedEnableClientState(GL_VERTEX_ARRAY);
        // The take-downs switched the vertex array off, so it is set up again here.
        zuvedVertexPointer(3, GL_FLOAT, Stride, field(&vertex::x));
        zuvedEnableClientState(GL_COLOR_ARRAY);
        zuvedColorPointer(4, GL_FLOAT, Stride, field(&vertex::fogR));
        // Without texture the fog colour and alpha of each vertex are drawn as they are.
        zuvedDisable(GL_TEXTURE_2D);
        zuvedEnable(GL_BLEND);
        zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        drawTriangles();
        zuvedDisable(GL_BLEND);
        zuvedDisableClientState(GL_COLOR_ARRAY);
        zuvedDisableClientState(GL_VERTEX_ARRAY);
        zuvedMatrixMode(GL_MODELVIEW);

        if (lock)
            zuvedUnlockArraysEXT();
    } else {
        // Also taken by a depth-textured fluid when multitexturing is unavailable or turned off; u
        // and v then still come from its flow.
        zuvedEnableClientState(GL_VERTEX_ARRAY);
        zuvedVertexPointer(3, GL_FLOAT, Stride, field(&vertex::x));
        zuvedEnable(GL_TEXTURE_2D);
        zuvedEnable(GL_BLEND);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

        // The surface repeats every 6 terrain squares.
        zuvedMatrixMode(GL_TEXTURE);
        zuvedPushMatrix();
        zuvedLoadIdentity();
        // With squares of 8 units the repeat is 1/48, so x = 96 generates s = 2. A square size of
        // 0 counts as 1 to avoid dividing by zero.
        const F32 repeat = 1.0f / (6.0f * F32(m_SquareSize ? m_SquareSize : 1));
        const GLfloat planeS[4] = {repeat, 0, 0, 0};
        const GLfloat planeT[4] = {0, repeat, 0, 0};
        zuvedTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        zuvedTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        zuvedTexGenfv(GL_S, GL_OBJECT_PLANE, planeS);
        zuvedTexGenfv(GL_T, GL_OBJECT_PLANE, planeT);
        zuvedEnable(GL_TEXTURE_GEN_S);
        zuvedEnable(GL_TEXTURE_GEN_T);

        bind(m_SurfaceTex);
        zuvedTranslatef(u, v, 0);
        zuvedColor4f(1, 1, 1, m_SurfaceAlpha);
        drawTriangles();
        // Added to the matrix already in place, so the second layer carries the first one's shift
        // besides its own turn and drift.
        zuvedRotatef(30, 0, 0, 1);
        zuvedTranslatef(u * m_ParallaxFactor, v * m_ParallaxFactor, 0);
        drawTriangles();

        // Popped before the environment pass, whose coordinates come from the vertices and must
        // not be turned or shifted.
        zuvedPopMatrix();
        zuvedMatrixMode(GL_MODELVIEW);
        zuvedDisable(GL_TEXTURE_GEN_S);
        zuvedDisable(GL_TEXTURE_GEN_T);

        // Environment, added; drawn even at intensity 0 on this path.
        zuvedEnableClientState(GL_TEXTURE_COORD_ARRAY);
        zuvedTexCoordPointer(2, GL_FLOAT, Stride, field(&vertex::envS));
        zuvedEnable(GL_TEXTURE_2D);
        zuvedEnable(GL_BLEND);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE);
        // No colour array is on yet, so the intensity comes from this one colour and the vertices'
        // envA is not used.
        zuvedColor4f(1, 1, 1, m_EnvIntensity);
        bind(environment);
        drawTriangles();

        // Fog.
        zuvedDisable(GL_TEXTURE_2D);
        zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        zuvedEnableClientState(GL_COLOR_ARRAY);
        zuvedColorPointer(4, GL_FLOAT, Stride, field(&vertex::fogR));
        zuvedDisableClientState(GL_TEXTURE_COORD_ARRAY);
        drawTriangles();
    }

    // Puts back GL's usual facing and turns depth writes on again, which later opaque drawing and
    // depth clears depend on.
    zuvedCullFace(GL_BACK);
    zuvedFrontFace(GL_CCW);
    zuvedDisable(GL_CULL_FACE);
    zuvedDepthMask(GL_TRUE);
    zuvedDisable(GL_BLEND);
    zuvedDisableClientState(GL_VERTEX_ARRAY);
    zuvedDisableClientState(GL_COLOR_ARRAY);
}

void fluid::CalcVertSpecular() {
    // Light straight down, kept when there is no scene graph or its light manager is of another
    // type.
    Point3F light(0, 0, -1);
    if (gClientSceneGraph)
        if (const auto* lights = dynamic_cast<const LightManager*>(gClientSceneGraph->getLightManager()))
            light = lights->lkGetSpecialLight(LightManager::slSunLightType)->mDirection;
    if (light.lenSquared() > 0)
        light.normalize();
    // Goes through the indices, so a shared vertex is computed several times with the same result:
    // a coarse block has 12 indices for 5 vertices.
    for (S32 i = 0; i < m_IUsed; i++) {
        vertex& vert = m_pVertex[m_pIndex[i]];
        Point3F view = m_EyePos - Point3F(vert.x, vert.y, vert.z);
        if (view.lenSquared() > 0)
            view.normalize();
        // The light direction points away from the sun, so subtracting it adds the direction
        // toward the sun. The sum can be zero when the two cancel, hence the length test.
        Point3F half = view - light;
        if (half.lenSquared() > 0)
            half.normalize();
        // The half vector's z is its cosine with straight up: the highlight treats the water as
        // flat and ignores the waves' slope. Eye overhead and light straight down give 1, the full
        // colour.
        const F32 s = half.z > 0 ? half.z : 0;
        const F32 p = std::pow(s, m_SpecularExponent);
        vert.specR = m_SpecularColor.red * p;
        vert.specG = m_SpecularColor.green * p;
        vert.specB = m_SpecularColor.blue * p;
        vert.specA = m_SpecularColor.alpha * p;
    }
}
