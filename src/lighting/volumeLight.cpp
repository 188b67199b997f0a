/*
 * Draws a textured, additively blended shaft of light whose shape and colours scripts can change
 * while it is in the scene. Setters on the server object store a value and flag it through
 * changed(); packUpdate then sends the whole description and unpackUpdate rebuilds the client's
 * copy from it. On the client, prepRenderImage queues the object for drawing, and renderObject has
 * VolumeLightShaft build the vertices anew each time. The extents and shoot distance also
 * determine the object box, which has to be rebuilt whenever they change.
 */
#include "lighting/volumeLight.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "core/stringTable.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "platform/platformString.h"
#include "scene/sceneState.h"
#include "sim/consoleTypes.h"
#include "sim/scriptNumber.h"

IMPLEMENT_NET_CLASS_RECORD(volumeLight, 1, AbstractClassRep::NetTypeObject, 0);

ConsoleMethod(volumeLight, setLTexture, void, 3, 3, "vlight.setTexture(bitmap)") {
    object->setLtexture(argv[2]);
}
// The setter runs only when the text converts to a number; otherwise the old value stays and
// nothing is sent.
ConsoleMethod(volumeLight, setlpDistance, void, 3, 3, "vlight.setlpDistance(value)") {
    F32 value;
    if (ScriptNumber::toFloat(argv[2], "volumeLight::setlpDistance value", &value))
        object->setlpDistance(value);
}
ConsoleMethod(volumeLight, setShootDistance, void, 3, 3, "vlight.setShootDistance(value)") {
    F32 value;
    if (ScriptNumber::toFloat(argv[2], "volumeLight::setShootDistance value", &value))
        object->setShootDistance(value);
}
ConsoleMethod(volumeLight, setXextent, void, 3, 3, "vlight.setXextent(value)") {
    F32 value;
    if (ScriptNumber::toFloat(argv[2], "volumeLight::setXextent value", &value))
        object->setXextent(value);
}
ConsoleMethod(volumeLight, setYextent, void, 3, 3, "vlight.setYextent(value)") {
    F32 value;
    if (ScriptNumber::toFloat(argv[2], "volumeLight::setYextent value", &value))
        object->setYextent(value);
}
// The count passes through U32 and back to S32 in the setter, so -1 arrives in the member as -1.
ConsoleMethod(volumeLight, setSubdivideU, void, 3, 3, "vlight.setSubdivideU(value)") {
    object->setSubdivideU(U32(dAtoi(argv[2])));
}
ConsoleMethod(volumeLight, setSubdivideV, void, 3, 3, "vlight.setSubdivideV(value)") {
    object->setSubdivideV(U32(dAtoi(argv[2])));
}
// All four components must convert, or the colour is left as it was.
ConsoleMethod(volumeLight, setfootColour, void, 6, 6, "vlight.setfootColour(r, g, b, a)") {
    F32 c[4];
    if (ScriptNumber::toFloats(argv + 2, 4, "volumeLight::setfootColour colour", c))
        object->setfootColour(ColorF(c[0], c[1], c[2], c[3]));
}
ConsoleMethod(volumeLight, settailColour, void, 6, 6, "vlight.settailColour(r, g, b, a)") {
    F32 c[4];
    if (ScriptNumber::toFloats(argv + 2, 4, "volumeLight::settailColour colour", c))
        object->settailColour(ColorF(c[0], c[1], c[2], c[3]));
}

// Only the first call registers the class, so callers may repeat it.
void volumeLight::registerClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&volumeLight::dynClassRep);
}

// Fields are written straight to the members by offset, without the setters, so no box is rebuilt
// and no update flagged at that moment. onAdd and inspectPostApply do follow-up work.
void volumeLight::initPersistFields() {
    Parent::initPersistFields();
    addField("Texture", TypeFilename, FIELD_OFFSET(mTextureName, volumeLight));
    addField("lpDistance", TypeF32, FIELD_OFFSET(mlpDistance, volumeLight));
    addField("ShootDistance", TypeF32, FIELD_OFFSET(mShootDistance, volumeLight));
    addField("Xextent", TypeF32, FIELD_OFFSET(mXextent, volumeLight));
    addField("Yextent", TypeF32, FIELD_OFFSET(mYextent, volumeLight));
    addField("SubdivideU", TypeS32, FIELD_OFFSET(mSubdivideU, volumeLight));
    addField("SubdivideV", TypeS32, FIELD_OFFSET(mSubdivideV, volumeLight));
    addField("FootColour", TypeColorF, FIELD_OFFSET(mFootColour, volumeLight));
    addField("TailColour", TypeColorF, FIELD_OFFSET(mTailColour, volumeLight));
}

VolumeLightShaft volumeLight::shaft() const {
    VolumeLightShaft s;
    s.lpDistance = mlpDistance;
    s.shootDistance = mShootDistance;
    s.xExtent = mXextent;
    s.yExtent = mYextent;
    s.subdivideU = mSubdivideU;
    s.subdivideV = mSubdivideV;
    s.footColour = mFootColour;
    s.tailColour = mTailColour;
    return s;
}

// Only the server's object sends updates, so on a client a setter changes just the local copy.
void volumeLight::changed() {
    if (isServerObject())
        setMaskBits(ShaftMask);
}

// The old handle is released first. An empty name leaves it null, and prepRenderImage then draws
// nothing.
void volumeLight::reloadTexture() {
    mTextureHandle = TextureHandle();
    if (mTextureName && *mTextureName)
        mTextureHandle = TextureHandle(mTextureName, PlainTexture, true);
}

void volumeLight::setLtexture(const char* name) {
    // The string table keeps its own copy, so the member stays valid after the script's argument
    // is gone.
    mTextureName = StringTable->insert(name ? name : "");
    reloadTexture();
    changed();
}
// The object box does not depend on this distance, so unlike the next three setters it has only
// the change to flag.
void volumeLight::setlpDistance(F32 d) {
    mlpDistance = d;
    changed();
}
void volumeLight::setShootDistance(F32 d) {
    mShootDistance = d;
    buildObjectBox();
    setRenderTransform(mObjToWorld);
    changed();
}
void volumeLight::setXextent(F32 x) {
    mXextent = x;
    buildObjectBox();
    setRenderTransform(mObjToWorld);
    changed();
}
void volumeLight::setYextent(F32 y) {
    mYextent = y;
    buildObjectBox();
    setRenderTransform(mObjToWorld);
    changed();
}
void volumeLight::setSubdivideU(U32 n) {
    mSubdivideU = S32(n);
    changed();
}
void volumeLight::setSubdivideV(U32 n) {
    mSubdivideV = S32(n);
    changed();
}
void volumeLight::setfootColour(const ColorF& c) {
    mFootColour = c;
    changed();
}
void volumeLight::settailColour(const ColorF& c) {
    mTailColour = c;
    changed();
}

// The box reaches equally far both ways on each axis: extents 2 and 3 with distance 10 give -2,
// -3, -10 to 2, 3, 10. The world box is derived from it and must be refreshed after it.
void volumeLight::buildObjectBox() {
    mObjBox.min.set(-mXextent, -mYextent, -mShootDistance);
    mObjBox.max.set(mXextent, mYextent, mShootDistance);
    resetWorldBox();
}

bool volumeLight::onAdd() {
    if (!Parent::onAdd())
        return false;
    buildObjectBox();
    setRenderTransform(mObjToWorld);
    // Only the client draws, so adding a server object loads no texture.
    if (isClientObject())
        reloadTexture();
    return true;
}

void volumeLight::onRemove() {
    mTextureHandle = TextureHandle();
    Parent::onRemove();
}

void volumeLight::inspectPostApply() {
    resetWorldBox();
    setRenderTransform(mObjToWorld);
    Parent::inspectPostApply();
    setMaskBits(ShaftMask);
}

// The mask is not consulted: every update carries all values. Order and types must match
// unpackUpdate exactly, because the stream holds no markers and one extra field would shift
// everything after it.
U32 volumeLight::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    stream->writeAffineTransform(mObjToWorld);
    stream->writeString(mTextureName ? mTextureName : "");
    stream->write(mlpDistance);
    stream->write(mShootDistance);
    stream->write(mXextent);
    stream->write(mYextent);
    stream->write(mSubdivideU);
    stream->write(mSubdivideV);
    stream->write(mFootColour);
    stream->write(mTailColour);
    return retMask;
}

void volumeLight::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    MatrixF mat;
    stream->readAffineTransform(&mat);
    mTextureName = stream->readSTString();
    reloadTexture();
    stream->read(&mlpDistance);
    stream->read(&mShootDistance);
    stream->read(&mXextent);
    stream->read(&mYextent);
    stream->read(&mSubdivideU);
    stream->read(&mSubdivideV);
    stream->read(&mFootColour);
    stream->read(&mTailColour);
    // The transform waits in a local until the sizes have been read. The box is rebuilt after it
    // is set, so the world box combines the new place with the new size.
    setTransform(mat);
    buildObjectBox();
    setRenderTransform(mObjToWorld);
}

bool volumeLight::prepRenderImage(SceneState* state, U32 stateKey, U32 startZone, bool) {
    // Lets the object through once per state key and start zone, so being reached again through
    // the same zone does not queue it twice.
    if (isLastState(state, stateKey) && mLastRenderZone == startZone)
        return false;
    setLastState(state, stateKey);
    mLastRenderZone = startZone;
    if (!mEnable || !mTextureHandle || !state->isObjectRendered(this))
        return false;
    auto* image = new SceneRenderImage;
    image->object = this;
    image->isTranslucent = true;
    image->sortType = SceneRenderImage::SortPoint;
    state->setImageRefPoint(this, image);
    state->insertRenderImage(image);
    return false;
}

// Both matrices and the viewport are saved here and restored at the end, so later objects do not
// inherit this one's transform or projection.
void volumeLight::renderObject(SceneState* state, SceneRenderImage* image) {
    Parent::renderObject(state, image);
    RectI viewport;
    dglGetViewport(&viewport);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    state->setupBaseProjection();
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    dglMultMatrix(&mObjToWorld);

    Vector<VolumeLightShaft::Vertex> verts;
    U32 firstFin = 0;
    shaft().build(verts, &firstFin);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    zuvedEnable(GL_BLEND);
    // The shaft's colour, scaled by its alpha, is added to what is already there, so it brightens
    // the background and never darkens it.
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE);
    zuvedBindTexture(GL_TEXTURE_2D, mTextureHandle.getGLName());
    zuvedEnable(GL_DEPTH_TEST);
    zuvedDepthMask(GL_TRUE);
    auto quads = [&](U32 from, U32 to) {
        zuvedBegin(GL_QUADS);
        for (U32 i = from; i < to; ++i) {
            const VolumeLightShaft::Vertex& v = verts[i];
            zuvedColor4f(v.colour.red, v.colour.green, v.colour.blue, v.colour.alpha);
            zuvedTexCoord2f(v.texCoord.x, v.texCoord.y);
            zuvedVertex3f(v.position.x, v.position.y, v.position.z);
        }
        zuvedEnd();
    };
    quads(0, firstFin);
    // Vertices from firstFin on are drawn without depth writes, so the fins do not hide one
    // another where they cross. Depth writes are switched on again for whatever is drawn next.
    if (verts.size() > firstFin) {
        zuvedDepthMask(GL_FALSE);
        quads(firstFin, verts.size());
        zuvedDepthMask(GL_TRUE);
    }

    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    zuvedEnable(GL_DEPTH_TEST);
    zuvedDisable(GL_TEXTURE_2D);
    zuvedDisable(GL_BLEND);
    // The modelview matrix is popped first because its stack is still the current one; the mode
    // ends on modelview again.
    zuvedPopMatrix();
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    dglSetViewport(viewport);
}
