/*
 * Carries a turning textured quad from its settings to the screen. The object that packs the
 * update sends transform, texture name, size and speed together; the ghost unpacks them, loads the
 * texture and rebuilds its box, and renderObject then advances an angle by the time since its last
 * call. The box and the drawn square both derive from mQuadSize, so setBoxFromSize has to run
 * again after a new size arrives.
 */
#include "game/fx/fxRenderObject.h"

#include "console/stringTableEntry.h"
#include "core/bitStream.h"
#include "game/fx/keyAnimation.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "scene/objectTypes.h"
#include "scene/sceneState.h"
#include "sim/consoleTypes.h"

#include <cmath>

IMPLEMENT_NET_CLASS_RECORD(fxRenderObject, 1, AbstractClassRep::NetTypeObject, 0);

void fxRenderObject::registerClass() {
    static bool done = false;
    if (!done) {
        done = true;
        AbstractClassRep::registerClassRep(&fxRenderObject::dynClassRep);
    }
}

fxRenderObject::fxRenderObject() : mTextureName(Con::intern("")) {
    mTypeMask |= StaticObjectType | StaticTSObjectType | StaticRenderedObjectType;
    mNetFlags |= Ghostable;
}

fxRenderObject::~fxRenderObject() {
    mTexture = TextureHandle();
}

void fxRenderObject::initPersistFields() {
    Parent::initPersistFields();
    addField("QuadSize", TypeF32, FIELD_OFFSET(mQuadSize, fxRenderObject));
    addField("QuadRotateSpeed", TypeF32, FIELD_OFFSET(mQuadRotateSpeed, fxRenderObject));
    addField("Texture", TypeFilename, FIELD_OFFSET(mTextureName, fxRenderObject));
    addField("ObjColor", TypeColorI, FIELD_OFFSET(mObjColor, fxRenderObject));
}

void fxRenderObject::setBoxFromSize() {
    // With the default size of 5, h is 2.5, so the box runs from -2.5 to 2.5 in x and z, while its
    // y depth stays 1 whatever the size. The world box follows from mObjBox, so it is reset only
    // after both corners are set.
    const F32 h = mQuadSize * 0.5f;
    mObjBox.min.set(-h, -0.5f, -h);
    mObjBox.max.set(h, 0.5f, h);
    resetWorldBox();
    setRenderTransform(mObjToWorld);
}

bool fxRenderObject::onAdd() {
    if (!Parent::onAdd())
        return false;
    setBoxFromSize();
    addToScene();
    return true;
}

void fxRenderObject::onRemove() {
    removeFromScene();
    Parent::onRemove();
}

void fxRenderObject::inspectPostApply() {
    Parent::inspectPostApply();
    setMaskBits(fxRenderObjectMask);
}

U32 fxRenderObject::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    if (stream->writeFlag(mask & fxRenderObjectMask)) {
        // The order here is the wire format: unpackUpdate reads the same five values in the same
        // order, so both sides must change together.
        stream->writeAffineTransform(mObjToWorld);
        stream->writeString(mTextureName);
        stream->write(mQuadSize);
        stream->write(mQuadRotateSpeed);
        stream->write(mObjColor);
    }
    return retMask;
}

void fxRenderObject::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    if (!stream->readFlag())
        return;
    MatrixF mat;
    stream->readAffineTransform(&mat);
    mTextureName = stream->readSTString();
    stream->read(&mQuadSize);
    stream->read(&mQuadRotateSpeed);
    stream->read(&mObjColor);
    setTransform(mat);
    // The old texture is dropped first, so an empty name leaves the handle empty and renderObject
    // draws nothing.
    mTexture = TextureHandle();
    if (mTextureName && mTextureName[0])
        mTexture = TextureHandle(mTextureName, PlainTexture, true);
    setBoxFromSize();
}

bool fxRenderObject::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    return prepOwnRenderImage(state, stateKey, false, SceneRenderImage::SortNormal);
}

void fxRenderObject::renderObject(SceneState* state, SceneRenderImage*) {
    const U32 now = FxClock::virtualMilliseconds();
    // The unsigned difference stays right when the millisecond counter wraps. The stamp is renewed
    // before the texture test, so time spent without a texture is not added to the angle later.
    const F32 step = 0.001f * F32(S32(now - mLastRenderTime));
    mLastRenderTime = now;
    if (!mTexture)
        return;

    RectI viewport;
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    dglGetViewport(&viewport);
    state->setupBaseProjection();
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    dglMultMatrix(&mObjToWorld);

    // At 90 degrees per second a 20 ms step adds 1.8 degrees. The fmod keeps one increment below a
    // full turn, which matters on the first draw, when mLastRenderTime is still 0 and the step
    // spans the whole clock reading.
    mAngle += std::fmod(mQuadRotateSpeed * step, 360.0f);
    zuvedRotatef(mAngle, 0.0f, 0.0f, 1.0f);

    zuvedEnable(GL_BLEND);
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedBindTexture(GL_TEXTURE_2D, mTexture.getGLName());
    zuvedColor4f(1, 1, 1, 1);
    const F32 s = mQuadSize * 0.5f;
    zuvedBegin(GL_QUADS);
    zuvedTexCoord2f(0, 0);
    zuvedVertex3f(-s, 0, s);
    zuvedTexCoord2f(1, 0);
    zuvedVertex3f(s, 0, s);
    zuvedTexCoord2f(1, 1);
    zuvedVertex3f(s, 0, -s);
    zuvedTexCoord2f(0, 1);
    zuvedVertex3f(-s, 0, -s);
    zuvedEnd();

    zuvedDisable(GL_BLEND);
    zuvedDisable(GL_TEXTURE_2D);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    dglSetViewport(viewport);
}
