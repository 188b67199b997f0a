// Drawing an emitter's particles: camera-facing or oriented quads in list order, additive or
// alpha-blended per particle, optionally lit through the light manager's exposure stage.
#include <cmath>

#include "game/fx/particleEmitter.h"
#include "game/fx/particleEngine.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "math/mRect.h"
#include "scene/sceneEnvironment.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"

// Queues at most one image for a given state and key; isLastState turns a repeated visit away, so
// the emitter is not drawn twice. The image is marked translucent and given a reference point to
// sort by. The result is false on both paths: the work is done by the inserted image, not by the
// return value.
bool ParticleEmitter::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    if (isLastState(state, stateKey))
        return false;
    setLastState(state, stateKey);
    if (state->isObjectRendered(this)) {
        auto* image = new SceneRenderImage;
        image->object = this;
        image->isTranslucent = true;
        image->sortType = SceneRenderImage::SortPoint;
        image->textureSortKey = 0;
        state->setImageRefPoint(this, image);
        state->insertRenderImage(image);
    }
    return false;
}

void ParticleEmitter::renderObject(SceneState* state, SceneRenderImage*) {
    RectI viewport;
    // Taken before setupObjectProjection, so that the last line can put back the viewport the
    // caller had. The two pushed matrices are likewise popped in reverse order at the end.
    dglGetViewport(&viewport);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    state->setupObjectProjection(this);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    dglMultMatrix(&getTransform());
    MatrixF camView;
    dglGetModelview(&camView);
    // Transposing a rotation inverts it, so mulV with camView turns an offset in camera axes into
    // one in the space the quads are drawn in. Only the billboards need it.
    camView.transpose();

    bool anyLit = false;
    // Each particle has its own ParticleData, so one list can mix lit and unlit ones. The costly
    // light setup is done once up front if even one of them wants it.
    for (const Particle* p = mParticleList; p; p = p->nextInEmitter)
        anyLit = anyLit || p->particleData->allowLighting;

    zuvedEnable(GL_BLEND);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Additive blending matches prevInvAlpha starting as false below. The two must agree, or the
    // first additive particles would be drawn with whatever blend function was set before.
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE);
    // Quads still test against the depth buffer but do not write to it; otherwise a nearer
    // particle drawn first would cut holes in those behind it.
    zuvedDepthMask(GL_FALSE);

    setupParticleLighting(anyLit);

    static const Point3F basePoints[4] = {Point3F(-1, 0, -1), Point3F(1, 0, -1), Point3F(1, 0, 1), Point3F(-1, 0, 1)};
    const Point3F camPos = state->getCameraPosition();
    FrameFill& fill = ParticleEngine::smFrameFill;
    fill.begin(viewport);
    bool prevInvAlpha = false;
    for (Particle* p = mParticleList; p; p = p->nextInEmitter) {
        const ParticleData* data = p->particleData;
        // The allowance is asked with the particle's distance and half its size. A refusal skips
        // only this particle: the loop goes on, and the warning is printed once per emitter rather
        // than once per skipped quad.
        if (!fill.take((p->position - camPos).len(), p->size * 0.5f)) {
            if (!mFillWarned) {
                Con::warnf("ParticleEmitter %d: the frame's particle fill is spent; its other particles are skipped",
                           S32(getId()));
                mFillWarned = true;
            }
            continue;
        }
        if (data->useInvAlpha != prevInvAlpha) {
            zuvedBlendFunc(GL_SRC_ALPHA, data->useInvAlpha ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE);
            prevInvAlpha = data->useInvAlpha;
        }
        GLuint texture = 0;
        if (data->animateTexture) {
            // No frames loaded: nothing to animate, no texture.
            if (data->frameCount) {
                // Age is in milliseconds, so age 1250 at 10 frames per second gives 12.5, cut to
                // 12; with 5 frames loaded, 12 % 5 shows frame 2. The animation loops for as long
                // as the particle lives.
                const U32 frame = U32((0.001f * F32(p->age)) * F32(data->framesPerSec)) % data->frameCount;
                texture = data->frameTextures[frame].getGLName();
            }
        } else {
            texture = data->frameTextures[0].getGLName();
        }
        zuvedBindTexture(GL_TEXTURE_2D, texture);

        // With lighting on, the primary colour belongs to the light calculation, so the particle's
        // own colour goes in as the texture environment constant, which stage 0 multiplies with
        // the texture. Without lighting it is simply the vertex colour.
        if (mLightingActive) {
            const GLfloat c[4] = {p->color.red, p->color.green, p->color.blue, p->color.alpha};
            zuvedTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, c);
            if (data->allowLighting != mLastAllowLighting) {
                if (data->allowLighting) {
                    zuvedEnable(GL_LIGHTING);
                } else {
                    zuvedDisable(GL_LIGHTING);
                    // Stage 1 still multiplies by the primary colour when GL_LIGHTING is off, so
                    // an unlit particle in a lit pass needs a fixed one: mid grey here. The alpha
                    // of 1 has no effect, as stage 1 passes the earlier alpha through.
                    zuvedColor4f(0.5f, 0.5f, 0.5f, 1.0f);
                }
                mLastAllowLighting = data->allowLighting;
            }
        } else {
            zuvedColor4f(p->color.red, p->color.green, p->color.blue, p->color.alpha);
        }

        if (mEmitterData && mEmitterData->orientParticles)
            renderOrientedParticle(*p, camPos);
        else
            renderBillboardParticle(*p, basePoints, camView, 0.0f);
    }

    // Undoes setupParticleLighting, including the second texture unit. Unit 0 must be the active
    // one again before the shared cleanup below, which would otherwise change unit 1.
    if (mLightingActive) {
        if (SceneLightManager* lights = gClientSceneGraph ? gClientSceneGraph->getLightManager() : nullptr)
            lights->lkResetLights();
        zuvedDisable(GL_LIGHTING);
        zuvedActiveTextureARB(GL_TEXTURE0_ARB + 1);
        if (ParticleEngine::smLighting.resetExposure)
            ParticleEngine::smLighting.resetExposure();
        zuvedDisable(GL_TEXTURE_2D);
        zuvedActiveTextureARB(GL_TEXTURE0_ARB);
        zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    }
    zuvedDisable(GL_TEXTURE_2D);
    zuvedDisable(GL_BLEND);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    zuvedDepthMask(GL_TRUE);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    dglSetViewport(viewport);
}

void ParticleEmitter::setupParticleLighting(bool anyLit) {
    const bool on = ParticleEngine::smLighting.particleLightingOn && ParticleEngine::smLighting.particleLightingOn();
    // mLastAllowLighting mirrors the GL_LIGHTING state for the draw loop. It starts true in a lit
    // pass, so lighting is taken as already on and the first switch comes with the first unlit
    // particle.
    mLightingActive = mLastAllowLighting = on && anyLit;
    if (!mLightingActive)
        return;
    // Loaded on the first lit pass and kept in the member for later ones.
    if (!mWhiteTexture.getGLName())
        mWhiteTexture = TextureHandle("common/lighting/whiteNoAlpha", HeldTexture, false);
    if (SceneLightManager* lights = gClientSceneGraph ? gClientSceneGraph->getLightManager() : nullptr)
        lights->lkSetupLights(this);
    // The quads set no normals of their own, so this one normal serves for every particle in the
    // pass.
    zuvedNormal3f(0, 0, 1);

    zuvedEnable(GL_TEXTURE_2D);
    zuvedBindTexture(GL_TEXTURE_2D, mWhiteTexture.getGLName());
    // Unit 0 yields texture times constant, for colour and alpha alike. The white texture is only
    // a first binding; the draw loop binds each particle's texture over it on this unit.
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_MODULATE);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_TEXTURE);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
    zuvedTexEnvi(GL_TEXTURE_ENV, GLenum(GL_SOURCE0_RGB_ARB + 1), GL_CONSTANT_ARB);
    zuvedTexEnvi(GL_TEXTURE_ENV, GLenum(GL_OPERAND0_RGB_ARB + 1), GL_SRC_COLOR);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, GL_MODULATE);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA_ARB, GL_TEXTURE);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA_ARB, GL_SRC_ALPHA);
    zuvedTexEnvi(GL_TEXTURE_ENV, GLenum(GL_SOURCE0_ALPHA_ARB + 1), GL_CONSTANT_ARB);
    zuvedTexEnvi(GL_TEXTURE_ENV, GLenum(GL_OPERAND0_ALPHA_ARB + 1), GL_SRC_ALPHA);

    // Unit 1 multiplies unit 0's colour by the primary colour, which holds the light. Its sources
    // never read its own texture, but a unit takes part only while it has a usable texture
    // enabled, hence the white one.
    zuvedActiveTextureARB(GL_TEXTURE0_ARB + 1);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedBindTexture(GL_TEXTURE_2D, mWhiteTexture.getGLName());
    if (ParticleEngine::smLighting.setupExposure)
        ParticleEngine::smLighting.setupExposure();
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB_ARB, GL_MODULATE);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB_ARB, GL_PREVIOUS_ARB);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
    zuvedTexEnvi(GL_TEXTURE_ENV, GLenum(GL_SOURCE0_RGB_ARB + 1), GL_PRIMARY_COLOR_ARB);
    zuvedTexEnvi(GL_TEXTURE_ENV, GLenum(GL_OPERAND0_RGB_ARB + 1), GL_SRC_COLOR);
    // Light changes only the colour: alpha passes through from unit 0, so a dark particle stays as
    // opaque as a bright one.
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA_ARB, GL_REPLACE);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA_ARB, GL_PREVIOUS_ARB);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA_ARB, GL_SRC_ALPHA);
    zuvedActiveTextureARB(GL_TEXTURE0_ARB);
}

void ParticleEmitter::renderBillboardParticle(Particle& part, const Point3F* basePoints, const MatrixF& camView, F32) {
    const F32 h = part.size * 0.5f;
    // Spin is in degrees per second and age in milliseconds, so 180000 is 1000 times 180. A spin
    // of 90 at age 2000 gives 180000 * pi / 180000, half a turn.
    const F32 a = F32(F64(part.spin) * F64(part.age) * M_PI / 180000.0);
    const F32 ca = std::cos(a), sa = std::sin(a);
    static const F32 tex[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    zuvedBegin(GL_QUADS);
    for (U32 i = 0; i < 4; ++i) {
        const Point3F& b = basePoints[i];
        // The unit corners lie in the camera's x-z plane, so the spin turns them about the view
        // axis. Only then are they rotated to face the camera, scaled by half the size and moved
        // to the particle.
        Point3F v(b.x * ca - b.z * sa, b.y, b.x * sa + b.z * ca);
        camView.mulV(v);
        v = v * h + part.position;
        zuvedTexCoord2f(tex[i][0], tex[i][1]);
        zuvedVertex3f(v.x, v.y, v.z);
    }
    zuvedEnd();
}

void ParticleEmitter::renderOrientedParticle(Particle& part, const Point3F& camPos) {
    Point3F dir;
    if (mEmitterData && mEmitterData->orientOnVelocity) {
        const Point3F& v = part.velocity;
        // A particle that hardly moves has no direction to align with and is not drawn. Each axis
        // is tested alone with a limit of 0.01: (0.005, 0, 0.008) is skipped, while (0, 0, 0.02)
        // is drawn.
        if (v.x * v.x <= 0.0001f && v.y * v.y <= 0.0001f && v.z * v.z <= 0.0001f)
            return;
        dir = v;
    } else {
        dir = part.ejectionDir;
    }
    // The width axis is at right angles to both the line of sight and the direction, so the quad
    // keeps its length along dir while rolling around it to show the camera its broad side.
    Point3F cross = mCross(part.position - camPos, dir);
    cross.normalize();
    dir.normalize();
    const F32 h = part.size * 0.5f;
    dir *= h;
    cross *= h;
    const Point3F s = part.position - dir;
    const Point3F e = part.position + dir;
    const Point3F corners[4] = {s + cross, s - cross, e - cross, e + cross};
    // The texture's u runs along the direction, 0 at the tail s and 1 at the head e; v runs
    // across. The order must match that of corners.
    static const F32 tex[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    zuvedBegin(GL_QUADS);
    for (U32 i = 0; i < 4; ++i) {
        zuvedTexCoord2f(tex[i][0], tex[i][1]);
        zuvedVertex3f(corners[i].x, corners[i].y, corners[i].z);
    }
    zuvedEnd();
}
