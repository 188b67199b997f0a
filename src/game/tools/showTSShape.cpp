/*
 * An interactive viewer for animated shapes: script functions load a shape in front of a camera,
 * and lists and sliders found by object name drive its animation threads, detail level and
 * lighting. advanceTime moves the threads, exchanges values with the sliders and then moves the
 * shape or the camera; the view builds its camera from the same variables and renders the scene,
 * in which the shape draws itself. Camera, input and light values are namespace variables shared
 * between shapes, while currentShow picks the shape the controls act on. ShowInit has to run
 * before script can reach the movement variables.
 */
#include "game/tools/showTSShape.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/stringTable.h"
#include "gfx/dgl.h"
#include "gfx/gTexManager.h"
#include "gfx/zuvEd.h"
#include "gui/guiCanvas.h"
#include "gui/lists/guiTextListCtrl.h"
#include "platform/platformString.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "scene/sceneEnvironment.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"
#include "sim/consoleTypes.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"
#include "sim/simObjectPtr.h"
#include "sim/simSet.h"
#include "ts/tsShapeConstruct.h"
#include "ts/tsShapeInstance.h"
#include "ts/tsThread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

IMPLEMENT_CLASS_RECORD(ShowTSShape);
IMPLEMENT_CLASS_RECORD(ShowTSCtrl);

// The shape added last, set at the end of onAdd. Removing it leaves null; no earlier member of
// showSet takes its place.
ShowTSShape* ShowTSShape::currentShow = nullptr;

namespace {

Point3F camPos(10, 10, 10);
// Angles in radians: x is pitch and z is yaw. cameraRotation does not read y.
Point3F camRot(0, 0, 0);
// Holds the camera as of the last processCameraQuery (or ShowInit). Movement changes camPos and
// camRot but not this matrix, so code that needs the new rotation at once has to call
// cameraRotation.
MatrixF cameraMatrix(true);
// Borrowed pointer to the point being orbited; null means free flight. orbitUs aims it at a
// shape's mCenterPos, so the camera follows that shape without further calls, and the shape must
// clear it before it goes away.
const Point3F* orbitPos = nullptr;
F32 orbitDist = 10.0f;
// Raised or lowered to the shape's radius by orbitUs, which keeps the camera from entering the
// shape's bounding sphere.
F32 minOrbitDist = 1.0f;
// Limits the sine of the angle turned in one step, so one long frame turns the orbit by at most
// asin(0.2), about 0.2 radians.
const F32 maxOrbitASin = 0.2f;
const F32 initialShowDistance = 20.0f;

// This speed and the six actions below are written by script through the variables that ShowInit
// binds; advanceTime only reads them.
F32 gShowMovementSpeed = 1.0f;
F32 gShowForwardAction = 0.0f;
F32 gShowBackwardAction = 0.0f;
F32 gShowUpAction = 0.0f;
F32 gShowDownAction = 0.0f;
F32 gShowLeftAction = 0.0f;
F32 gShowRightAction = 0.0f;
bool keyboardControlsShape = false;
F32 gShowShapeLeftSpeed = 0.0f;
F32 gShowShapeRightSpeed = 0.0f;

// The fourth component is 0, which makes OpenGL take the first three as a direction towards a
// distant light and not as a place.
F32 lightDir[4] = {0.57f, 0.57f, -0.57f, 0.0f};
const char* const emapName = "emap.bmp";
F32 emapAlpha = 0.0f;
F32 ambR = 0.7f, ambG = 0.7f, ambB = 0.7f;
F32 diffR = 0.9f, diffG = 0.9f, diffB = 0.9f;
bool gInitLightingSliders = false;

// Gives null both when no object has the name and when the object is of another type, so one test
// at the caller covers both.
template <class T> T* findNamed(const char* name) {
    return dynamic_cast<T*>(Sim::findObject(name));
}

F32 fieldValue(SimObject* object, const char* field) {
    return F32(dAtof(object->getDataField(StringTable->insert(field), nullptr)));
}

void setField(SimObject* object, const char* field, const char* value) {
    object->setDataField(StringTable->insert(field), nullptr, value);
}

// The format must consume exactly one double. The text is cut at 63 characters.
void setFieldf(SimObject* object, const char* field, const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof(text), format, value);
    setField(object, field, text);
}

void setFieldi(SimObject* object, const char* field, S32 value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%i", value);
    setField(object, field, text);
}

// Returns null when the set is absent and create is false, or when registration fails. A set that
// failed to register has no other owner, so it is deleted here.
SimSet* showSet(bool create) {
    SimSet* set = findNamed<SimSet>("showSet");
    if (set || !create)
        return set;
    set = new SimSet;
    if (!set->registerObject("showSet")) {
        delete set;
        return nullptr;
    }
    Sim::getRootGroup()->addObject(set);
    return set;
}

// Orbit distance: the target's distance along the camera's forward axis, at least the minimum.
F32 distanceAlongView(const Point3F& point) {
    // A point behind the camera gives a negative product and so ends up at the minimum distance.
    return std::max(mDot(point - camPos, cameraMatrix.getColumn3F(1)), minOrbitDist);
}

MatrixF cameraRotation() {
    MatrixF xRot, zRot, rotation;
    xRot.set(Point3F(camRot.x, 0, 0));
    zRot.set(Point3F(0, 0, camRot.z));
    // Pitch is applied first and yaw second, about the vertical axis, so the horizon stays level
    // whatever the two angles are.
    rotation.mul(zRot, xRot);
    return rotation;
}

Point3F flattened(Point3F v) {
    v.z = 0;
    // A vector pointing straight up or down has no horizontal part; it stays zero, since
    // normalizing it would divide by zero.
    if (v.lenSquared() > 0)
        v.normalize();
    return v;
}

// Fits the slider to the current shape. The upper end stays 0.01 below the number of details: with
// 3 details the range is 0 to 2.99, so the floor that render takes of the value is at most 2, the
// last index.
void setDetailSlider() {
    ShowTSShape* shape = ShowTSShape::currentShow;
    GuiControl* slider = findNamed<GuiControl>("showDetailSlider");
    if (!shape || !slider)
        return;
    const S32 details = shape->getNumDetails();
    char range[64];
    std::snprintf(range, sizeof(range), "0 %g", F32(details) - 0.01f);
    setField(slider, "range", range);
    setFieldi(slider, "ticks", details);
    setFieldi(slider, "value", shape->getCurrentDetail());
}

S32 threadArg(const char* text) {
    return dAtoi(text);
}

// Advances a thread by a whole number of sequences less: a cyclic position repeats every 1 and a
// plain one stops at its ends, so the result is the same while the position stays in range.
void advanceThread(TSThread* thread, F32 delta) {
    // fmod of an infinite delta is NaN and clamp lets NaN through, so both are dropped before they
    // can reach the thread's position.
    if (!std::isfinite(delta))
        return;
    // A delta of 2.75 becomes 0.75 on a cyclic sequence and 1 on a plain one. A thread without a
    // sequence is treated as plain.
    delta = thread->sequence && thread->sequence->isCyclic() ? std::fmod(delta, 1.0f) : std::clamp(delta, -1.0f, 1.0f);
    thread->advancePos(delta);
}

} // namespace

// ---- the shape ----

void ShowTSShape::registerClass() {
    AbstractClassRep::registerClassRep(&ShowTSShape::dynClassRep);
}

// Loads the shape in stages and returns at the first one that fails, before an instance is made.
// The constructor cannot report this itself; onAdd does, by refusing a shape without an instance.
ShowTSShape::ShowTSShape(const char* shapeName) {
    mTypeMask = StaticObjectType;
    if (!shapeName || std::strlen(shapeName) >= NameSize) {
        if (shapeName)
            Con::errorf("ShowTSShape: shape name too long: %.64s...", shapeName);
        return;
    }
    std::snprintf(mShapeName, sizeof(mShapeName), "%s", shapeName);
    if (!*mShapeName)
        return;

    // Runs the script that lies beside the shape before the shape is loaded: "a/b.dts" runs
    // "a/b.cs". Text after the extension is kept. The result is not examined, so loading goes on
    // either way.
    if (const char* ext = std::strstr(mShapeName, ".dts")) {
        std::string script(mShapeName, size_t(ext - mShapeName));
        script += ".cs";
        script += ext + 4;
        // Called, not evaluated: the name cannot become script text.
        const char* argv[] = {"exec", script.c_str()};
        Con::execute(2, argv);
    }

    if (!ResourceManager)
        return;
    mShape = ResourceManager->load(mShapeName);
    if (!bool(mShape))
        return;
    mShapeInstance = new TSShapeInstance(mShape, true);

    mEmap = TextureHandle(emapName);
    // Texture name 0 stands for no texture when the environment map did not load.
    mShapeInstance->setEnvironmentMap(mEmap ? mEmap.getGLName() : 0);

    // A shape with sequences starts with one playing thread, so there is something to see and to
    // select at once.
    if (!mShape->sequences.empty())
        newThread();

    // The centre is set to the middle of the bounding box, in the loaded shape itself and not in a
    // copy. It has to come before setPosition, which adds it to get the orbit centre.
    TSShape* shape = mShape.getObject();
    shape->center = shape->bounds.getCenter();
    setPosition(camPos);
}

// Clears the same globals as onRemove, because a shape that failed to register is deleted
// directly; neither pointer may outlive the object it points into.
ShowTSShape::~ShowTSShape() {
    delete mShapeInstance;
    mShapeInstance = nullptr;
    if (orbitPos == &mCenterPos)
        orbitPos = nullptr;
    if (currentShow == this)
        currentShow = nullptr;
}

// The world box is computed before the parent call from the box the object has so far, and again
// once mObjBox holds the shape's bounds. currentShow is set last, so a shape whose registration
// fails never becomes current.
bool ShowTSShape::onAdd() {
    mWorldToObj = mObjToWorld;
    mWorldToObj.affineInverse();
    resetWorldBox();
    if (!Parent::onAdd() || !mShapeInstance)
        return false;
    orbitUs();
    gClientContainer.addObject(this);
    if (gClientSceneGraph)
        gClientSceneGraph->addObjectToScene(this);
    mObjBox = mShape->bounds;
    resetWorldBox();
    setRenderTransform(mObjToWorld);
    if (SimSet* set = showSet(true))
        set->addObject(this);
    currentShow = this;
    return true;
}

// currentShow has to be null before the controls are refreshed: showUpdateThreadControl then
// empties both lists instead of reading the shape that is leaving.
void ShowTSShape::onRemove() {
    removeFromScene();
    if (currentShow == this) {
        currentShow = nullptr;
        showUpdateThreadControl();
    }
    if (orbitPos == &mCenterPos)
        orbitPos = nullptr;
    Parent::onRemove();
}

S32 ShowTSShape::getCurrentDetail() const {
    return mShapeInstance ? mShapeInstance->getCurrentDetail() : 0;
}

S32 ShowTSShape::getNumDetails() const {
    return mShapeInstance ? mShapeInstance->getNumDetails() : 0;
}

S32 ShowTSShape::getSequenceCount() const {
    return mShapeInstance ? S32(mShape->sequences.size()) : 0;
}

// An index out of range and a sequence without a name both give an empty string, so the result can
// be used as text without a test.
const char* ShowTSShape::getSequenceName(S32 seq) const {
    if (seq < 0 || seq >= getSequenceCount())
        return "";
    const char* name = mShape->getName(mShape->sequences[size_t(seq)].nameIndex);
    return name ? name : "";
}

// An invalid thread gives -1, which showUpdateThreadControl can pass on as a row meaning no
// selection.
S32 ShowTSShape::getSequenceNum(S32 thread) const {
    return validThread(thread) ? mShapeInstance->getSequence(mThreads[size_t(thread)]) : -1;
}

bool ShowTSShape::isBlend(S32 seq) const {
    return seq >= 0 && seq < getSequenceCount() && mShape->sequences[size_t(seq)].isBlend();
}

// During a transition this is the progress of the transition, not the position in the sequence, so
// the slider shows the blend running from 0 to 1.
F32 ShowTSShape::getPos(S32 thread) const {
    if (!validThread(thread))
        return 0.0f;
    TSThread* t = mThreads[size_t(thread)];
    return t->inTransition ? t->transitionPos : t->pos;
}

void ShowTSShape::setPos(S32 thread, F32 pos) {
    if (!validThread(thread))
        return;
    if (!std::isfinite(pos))
        return;
    // The thread is moved by the difference and not assigned, so the change goes through the same
    // advance as playback: from 0.25 to 0.75 is a step of 0.5.
    advanceThread(mThreads[size_t(thread)], pos - getPos(thread));
}

bool ShowTSShape::isInTransition(S32 thread) const {
    return validThread(thread) && mThreads[size_t(thread)]->inTransition;
}

// The thread keeps its position when the sequence changes. An invalid thread or sequence leaves it
// as it was.
void ShowTSShape::setSequence(S32 thread, S32 seq) {
    if (validThread(thread) && seq >= 0 && seq < getSequenceCount())
        mShapeInstance->setSequence(mThreads[size_t(thread)], seq, mThreads[size_t(thread)]->pos);
}

void ShowTSShape::transitionToSequence(S32 thread, S32 seq, F32 pos, F32 duration, bool play) {
    if (validThread(thread) && seq >= 0 && seq < getSequenceCount())
        mShapeInstance->transitionToSequence(mThreads[size_t(thread)], seq, pos, duration, play);
}

F32 ShowTSShape::getRadius() const {
    return mShapeInstance ? mShape->radius : 0.0f;
}

// mThreads, mPlay and mThreadScale are parallel: entry i of each belongs to thread i. They must
// grow and shrink together, so nothing is pushed when the instance gives no thread.
void ShowTSShape::newThread() {
    if (!mShapeInstance)
        return;
    TSThread* thread = mShapeInstance->addThread();
    if (!thread)
        return;
    mThreads.push_back(thread);
    mPlay.push_back(true);
    mThreadScale.push_back(1.0f);
}

// Threads after the deleted one move down by one: after deleting thread 1 of three, the former
// thread 2 answers to 1. Indices kept by a caller have to be read again.
void ShowTSShape::deleteThread(S32 thread) {
    if (!validThread(thread))
        return;
    mShapeInstance->destroyThread(mThreads[size_t(thread)]);
    mThreads.erase(mThreads.begin() + thread);
    mPlay.erase(mPlay.begin() + thread);
    mThreadScale.erase(mThreadScale.begin() + thread);
}

// Moves the shape and, with it, the centre that the camera may be orbiting. With stick-to-ground
// on, the given height is replaced by the terrain's; where the terrain reports no height, the
// given one stays.
void ShowTSShape::setPosition(const Point3F& feet) {
    Point3F p = feet;
    if (mStickToGround && gClientSceneGraph) {
        F32 height;
        if (SceneTerrain* terrain = gClientSceneGraph->getCurrentTerrain())
            if (terrain->getHeight(Point2F(p.x, p.y), &height))
                p.z = height;
    }
    mCenterPos = p + (mShapeInstance ? mShape->center : Point3F(0, 0, 0));
    mMat.setPosition(p);
    setTransform(mMat);
}

void ShowTSShape::addGroundTransform(const MatrixF& ground) {
    MatrixF moved;
    // The ground motion is the right-hand factor, so it acts in the shape's own frame and a turned
    // shape walks the way it faces. setPosition then applies terrain height and orbit centre to
    // the result.
    moved.mul(mMat, ground);
    mMat = moved;
    setPosition(mMat.getPosition());
}

void ShowTSShape::orbitUs() {
    if (!mShapeInstance)
        return;
    // The minimum goes first because setOrbit measures the distance and clamps it against this
    // value.
    minOrbitDist = mShape->radius;
    setOrbit(&mCenterPos, false);
}

// Turns and moves the current shape, then moves the camera around the orbit point. True means the
// camera has been placed; false tells advanceTime to fly it freely.
bool ShowTSShape::handleMovement(F32 left, F32 right, F32 forward, F32 backward, F32 up, F32 down, F32 step) {
    ShowTSShape* shape = currentShow;
    if (!shape)
        return false;

    // With a step of 1 and a right speed of 1 the shape turns by 0.1 radians; equal left and right
    // speeds cancel out.
    const F32 angle = 0.1f * step * (gShowShapeRightSpeed - gShowShapeLeftSpeed);
    if (std::isfinite(angle)) {
        MatrixF turn;
        turn.set(Point3F(0, 0, angle));
        MatrixF turned;
        turned.mul(shape->mMat, turn);
        shape->mMat = turned;
    }
    // Runs even when nothing turned: it passes mMat on to the object's transform and brings
    // terrain height and orbit centre up to date.
    shape->setPosition(shape->mMat.getPosition());

    if (keyboardControlsShape) {
        // The camera's side and forward axes are levelled first, so a camera that looks down still
        // pushes the shape along the ground at full speed. Height changes only through up and
        // down.
        const Point3F move = flattened(cameraMatrix.getColumn3F(0)) * ((right - left) * step) +
                             flattened(cameraMatrix.getColumn3F(1)) * ((forward - backward) * step) +
                             Point3F(0, 0, 1) * ((up - down) * step);
        if (!orbitPos)
            camPos += move;
        shape->setPosition(shape->mMat.getPosition() + move);
        // The shape has used up the input. With zeros the code below keeps distance and angles and
        // merely carries the camera along with the moved centre.
        if (orbitPos)
            left = right = forward = backward = up = down = 0;
    }

    if (!orbitPos)
        return false;

    // Moving forward shortens the distance, down to the minimum.
    orbitDist = std::max(orbitDist - step * (forward - backward), minOrbitDist);
    // Dividing by the distance turns a step along the orbit into an angle, so the camera moves at
    // about the same speed near and far. A step of 1 at distance 10 gives a sine of 0.1; at
    // distance 2 it would be 0.5 and is cut to 0.2. A distance near zero gives no turn instead of
    // a division by zero.
    const F32 k = orbitDist > 0.001f ? 1.0f / orbitDist : 0.0f;
    const F32 a = std::clamp(step * k * (up - down), -maxOrbitASin, maxOrbitASin);
    const F32 b = std::clamp(step * k * (left - right), -maxOrbitASin, maxOrbitASin);
    camRot.x += std::asin(a);
    camRot.z += std::asin(b);
    // Built afresh from the angles just changed, since cameraMatrix still holds the old ones. The
    // camera is then set back from the centre along the new forward axis.
    const MatrixF rotation = cameraRotation();
    camPos = *orbitPos - rotation.getColumn3F(1) * orbitDist;
    return true;
}

// One frame's update for ms milliseconds. Threads go first, so that the position slider shows the
// new positions; the camera goes last, so that an orbit follows a shape moved by its own
// animation.
void ShowTSShape::advanceTime(U32 ms) {
    if (SimSet* set = showSet(false)) {
        // By reference: script run meanwhile may delete members.
        std::vector<SimObjectPtr<ShowTSShape>> shapes;
        for (U32 i = 0; i < set->size(); ++i)
            if (ShowTSShape* shape = dynamic_cast<ShowTSShape*>((*set)[i]))
                shapes.emplace_back(shape);
        for (auto& ptr : shapes) {
            ShowTSShape* shape = ptr;
            // The reference reads as null when the shape was deleted after the list was made.
            if (!shape || !shape->mShapeInstance)
                continue;
            const F32 dt = 0.001f * shape->mTimeScale * F32(ms);
            for (size_t t = 0; t < shape->mThreads.size(); ++t) {
                if (!shape->mPlay[t])
                    continue;
                TSThread* thread = shape->mThreads[t];
                // A thread's position is a fraction of its sequence, so elapsed seconds are
                // divided by the duration: 40 ms of a 2 second sequence at scale 1 is a step of
                // 0.02. A duration of zero is skipped, as it would divide by zero.
                const F32 duration = thread->getDuration();
                if (duration > 0)
                    advanceThread(thread, thread->timeScale * shape->mThreadScale[t] * dt / duration);
            }
            // The ground motion is computed after the threads have advanced and read straight
            // afterwards, so the shape moves by what this step of animation covers.
            if (shape->mAnimateRoot) {
                shape->mShapeInstance->animateGround();
                shape->addGroundTransform(shape->mShapeInstance->getGroundTransform());
            }
            shape->mShapeInstance->animate();
        }
    }

    // The thread slider follows a playing thread and scrubs a stopped one.
    ShowTSShape* current = currentShow;
    GuiTextListCtrl* threadList = findNamed<GuiTextListCtrl>("threadList");
    GuiControl* threadPosition = findNamed<GuiControl>("threadPosition");
    // The selected row is used directly as the thread index, which holds because
    // showUpdateThreadControl lists threads in order.
    if (current && threadList && threadPosition && threadPosition->isAwake() && threadList->getSelectedRow() >= 0) {
        const S32 thread = threadList->getSelectedRow();
        if (current->getPlay(thread))
            setFieldf(threadPosition, "value", "%g", current->getPos(thread));
        else
            current->setPos(thread, fieldValue(threadPosition, "value"));
        if (GuiControl* signal = findNamed<GuiControl>("transitionSignal"))
            signal->setScriptValue(current->isInTransition(thread) ? "T" : " ");
    }

    // Lighting sliders: filled once, then read every frame.
    struct Slider {
        const char* name;
        F32* value;
    };
    const Slider sliders[] = {{"emapAlpha", &emapAlpha}, {"ambR", &ambR},   {"ambG", &ambG},  {"ambB", &ambB},
                              {"diffR", &diffR},         {"diffG", &diffG}, {"diffB", &diffB}};
    // The starting values must be written to the sliders before the loop below reads them back;
    // otherwise whatever the controls held would replace the defaults.
    if (!gInitLightingSliders) {
        gInitLightingSliders = true;
        for (const Slider& s : sliders)
            if (GuiControl* control = findNamed<GuiControl>(s.name))
                setFieldf(control, "value", "%g", *s.value);
    }
    for (const Slider& s : sliders)
        if (GuiControl* control = findNamed<GuiControl>(s.name))
            *s.value = fieldValue(control, "value");

    // 25 units per second at speed 1, so a 40 ms frame gives a step of 1.
    const F32 step = 25.0f * gShowMovementSpeed * F32(ms) / 1000.0f;
    if (!current || !current->handleMovement(gShowLeftAction, gShowRightAction, gShowForwardAction, gShowBackwardAction,
                                             gShowUpAction, gShowDownAction, step)) {
        // Free flight follows the camera's own axes, unlevelled: forward goes where the camera
        // looks, up and down included. The axes are those of the last camera query.
        camPos += cameraMatrix.getColumn3F(0) * ((gShowRightAction - gShowLeftAction) * step);
        camPos += cameraMatrix.getColumn3F(1) * ((gShowForwardAction - gShowBackwardAction) * step);
        camPos += cameraMatrix.getColumn3F(2) * ((gShowUpAction - gShowDownAction) * step);
    }
}

// ---- rendering ----

bool ShowTSShape::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    // The same state key can arrive more than once in one pass over the scene; only the first
    // visit may insert an image, or the shape would be drawn repeatedly.
    if (isLastState(state, stateKey))
        return false;
    setLastState(state, stateKey);
    if (!mShapeInstance || !state->isObjectRendered(this))
        return false;
    auto* image = new SceneRenderImage;
    image->object = this;
    image->isTranslucent = true;
    image->sortType = SceneRenderImage::SortPoint;
    state->setImageRefPoint(this, image);
    state->insertRenderImage(image);
    return false;
}

// Draws the shape with its own projection and transform, then puts back both matrix stacks and the
// viewport. Each push has a pop made in the same matrix mode, so an early return added in between
// would leave the stacks unbalanced.
void ShowTSShape::renderObject(SceneState* state, SceneRenderImage*) {
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    RectI viewport;
    dglGetViewport(&viewport);
    state->setupObjectProjection(this);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPushMatrix();
    dglMultMatrix(&getRenderTransform());
    // Scale comes after the transform in the calls and therefore acts first on the vertices, along
    // the shape's own axes.
    zuvedScalef(mObjScale.x, mObjScale.y, mObjScale.z);
    render();
    // Leaves texturing and blending off and the texture mode at replace for whatever is drawn
    // next.
    zuvedDisable(GL_TEXTURE_2D);
    zuvedDisable(GL_BLEND);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    zuvedMatrixMode(GL_MODELVIEW);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    dglSetViewport(viewport);
}

void ShowTSShape::render() {
    if (!mShapeInstance)
        return;
    // Only these two switches are restored at the end; the light, material and light model values
    // set below stay in force.
    const bool lightingWasOn = zuvedIsEnabled(GL_LIGHTING);
    const bool light0WasOn = zuvedIsEnabled(GL_LIGHT0);
    zuvedEnable(GL_LIGHTING);
    zuvedEnable(GL_LIGHT0);
    const F32 black[4] = {0, 0, 0, 1};
    const F32 white[4] = {1, 1, 1, 1};
    const F32 diffuse[4] = {diffR, diffG, diffB, 1};
    const F32 ambient[4] = {ambR, ambG, ambB, 0};
    zuvedLightfv(GL_LIGHT0, GL_POSITION, lightDir);
    zuvedLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    // The light's own ambient term is black, so ambient light comes only from the light model,
    // which takes the amb sliders. The white material below leaves the colour to light and
    // texture.
    zuvedLightfv(GL_LIGHT0, GL_AMBIENT, black);
    zuvedLightfv(GL_LIGHT0, GL_SPECULAR, black);
    zuvedLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    zuvedMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
    zuvedMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
    zuvedMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    mShapeInstance->setEnvironmentMapOn(true, emapAlpha);

    GuiControl* slider = findNamed<GuiControl>("showDetailSlider");
    if (Con::getBoolVariable("$showAutoDetail", false)) {
        mShapeInstance->selectCurrentDetail();
        // In automatic mode the slider displays the choice, by the inverse of the formula below:
        // detail 1 with intra-detail 0.75 shows as 1.25.
        if (slider && slider->isAwake())
            setFieldf(slider, "value", "%g",
                      F32(mShapeInstance->getCurrentDetail()) + 1.0f - mShapeInstance->getCurrentIntraDetail());
    } else if (slider) {
        // The whole part of the value selects the detail and the fraction counts down the
        // intra-detail: 1.25 gives detail 1 and 0.75. Clamping keeps the conversion to an integer
        // within range whatever text the field holds.
        const F32 v = std::clamp(fieldValue(slider, "value"), -1.0f, F32(mShape->details.size()));
        const F32 whole = std::floor(v);
        mShapeInstance->setCurrentDetail(S32(whole), 1.0f - (v - whole));
    }

    GuiControl* info1 = findNamed<GuiControl>("showDetailInfoText1");
    GuiControl* info2 = findNamed<GuiControl>("showDetailInfoText2");
    if (info1 && info2) {
        const S32 dl = mShapeInstance->getCurrentDetail();
        // The current detail can lie outside the list, for instance at -1; the labels then show
        // zeros and no entry is read.
        const bool chosen = dl >= 0 && dl < S32(mShape->details.size());
        const TSShape::Detail* detail = chosen ? &mShape->details[size_t(dl)] : nullptr;
        char text[128];
        std::snprintf(text, sizeof(text), "detail level: %i, detail size: %i", chosen ? dl : 0,
                      detail ? S32(detail->size) : 0);
        info1->setScriptValue(text);
        const F32 dist = (getRenderTransform().getPosition() - camPos).len();
        const F32 size = dglProjectRadius(dist, mShape->radius) * dglGetPixelScale() * TSShapeInstance::smDetailAdjust;
        std::snprintf(text, sizeof(text), "size: %g, polys: %i, dist: %g", size, detail ? detail->polyCount : 0, dist);
        info2->setScriptValue(text);
    }

    // Animated again although advanceTime has done so, because the detail level may have changed
    // just above.
    mShapeInstance->animate();
    mShapeInstance->render();
    if (!lightingWasOn)
        zuvedDisable(GL_LIGHTING);
    if (!light0WasOn)
        zuvedDisable(GL_LIGHT0);
}

// ---- the view ----

void ShowTSCtrl::registerClass() {
    AbstractClassRep::registerClassRep(&ShowTSCtrl::dynClassRep);
}

bool ShowTSCtrl::processCameraQuery(CameraQuery* query) {
    // Assigning the rotation replaces the whole matrix, so the position has to be set afterwards.
    // The movement code uses this matrix until the next query.
    cameraMatrix = cameraRotation();
    cameraMatrix.setPosition(camPos);
    query->nearPlane = 0.1f;
    query->farPlane = 2100.0f;
    query->fov = 1.57075f;
    query->cameraMatrix = cameraMatrix;
    return true;
}

void ShowTSCtrl::onRender(Point2I offset, const RectI& updateRect) {
    // With the depth test off the fill covers the whole area whatever the depth buffer holds, and
    // leaves that buffer alone.
    zuvedDisable(GL_DEPTH_TEST);
    dglDrawRectFill(updateRect, ColorI(0, 0, 0));
    Parent::onRender(offset, updateRect);
}

void ShowTSCtrl::renderWorld(const RectI& updateRect) {
    zuvedClear(GL_DEPTH_BUFFER_BIT);
    // Without culling, faces turned away from the camera are drawn too, so a shape can be looked
    // at from inside.
    zuvedDisable(GL_CULL_FACE);
    zuvedEnable(GL_DEPTH_TEST);
    zuvedDepthFunc(GL_LEQUAL);
    dglSetCanonicalState();
    if (gClientSceneGraph)
        gClientSceneGraph->renderScene(0xFFFFFFFF);
    // Scene rendering changes the GL state, so the canonical state, the depth test and the clip
    // rectangle are set again for the controls drawn afterwards.
    dglSetCanonicalState();
    zuvedDisable(GL_DEPTH_TEST);
    dglSetClipRect(updateRect);
}

// ---- start-up, camera, thread controls ----

void ShowInit() {
    // Script variables are tied to the addresses of the variables above, which exist for the whole
    // run. Writing showPitch or showYaw therefore turns the camera directly.
    const struct {
        const char* name;
        F32* address;
    } variables[] = {
        {"showMovementSpeed", &gShowMovementSpeed},
        {"showForwardAction", &gShowForwardAction},
        {"showBackwardAction", &gShowBackwardAction},
        {"showUpAction", &gShowUpAction},
        {"showDownAction", &gShowDownAction},
        {"showLeftAction", &gShowLeftAction},
        {"showRightAction", &gShowRightAction},
        {"showPitch", &camRot.x},
        {"showYaw", &camRot.z},
    };
    for (const auto& v : variables)
        Con::addVariable(v.name, TypeF32, v.address);
    // Matrix, angles and position are reset together so that they agree before the first camera
    // query; showShapeLoad places shapes by this matrix.
    cameraMatrix.identity();
    cameraMatrix.setPosition(Point3F(10, 10, 10));
    camRot.set(0, 0, 0);
    camPos.set(10, 10, 10);
}

ShowCamera showCamera() {
    return {camPos, camRot, cameraMatrix, orbitPos, orbitDist, minOrbitDist};
}

// Stores the pointer and not the point, so the target must stay alive until the orbit is changed
// or ended. Null ends the orbit. With keepDistance the old distance is kept, though still raised
// to the minimum.
void setOrbit(const Point3F* point, bool keepDistance) {
    orbitPos = point;
    if (!keepDistance && point)
        orbitDist = distanceAlongView(*point);
    orbitDist = std::max(orbitDist, minOrbitDist);
}

void setOrbit(const Point3F* point, F32 distance) {
    orbitPos = point;
    orbitDist = std::max(distance, minOrbitDist);
}

// Brings the thread and sequence lists into line with the current shape, changing only what
// differs so that the user's selection survives. Does nothing unless both lists exist.
void showUpdateThreadControl() {
    GuiTextListCtrl* threadList = findNamed<GuiTextListCtrl>("threadList");
    GuiTextListCtrl* sequenceList = findNamed<GuiTextListCtrl>("sequenceList");
    if (!threadList || !sequenceList)
        return;
    ShowTSShape* shape = ShowTSShape::currentShow;
    if (!shape) {
        threadList->clear();
        sequenceList->clear();
        return;
    }
    threadList->setCellSize(Point2I(threadList->getExtent().x, 16));
    const S32 threads = shape->getThreadCount();
    // Rows are plain thread numbers, so an equal count means equal rows and the list can stay.
    if (S32(threadList->getNumEntries()) != threads) {
        threadList->clear();
        for (S32 i = 0; i < threads; ++i) {
            char id[16];
            std::snprintf(id, sizeof(id), "%i", i);
            threadList->addEntry(U32(i), id);
        }
    }
    if (threadList->getNumEntries() == 0)
        threadList->setSelectedCell(Point2I(-1, -1));
    else if (threadList->getSelectedRow() < 0)
        threadList->setSelectedCell(Point2I(0, 0));

    sequenceList->setCellSize(Point2I(sequenceList->getExtent().x, 16));
    const S32 sequences = shape->getSequenceCount();
    S32 kept = 0;
    // Keeps the leading rows that already match and replaces the rest: "run, jump" against a shape
    // with "run, walk, jump" keeps "run", removes "jump" and adds "walk" and "jump".
    while (kept < S32(sequenceList->getNumEntries()) && kept < sequences &&
           sequenceList->entry(U32(kept)).text == shape->getSequenceName(kept))
        ++kept;
    // Removing from the end leaves the indices of the kept rows unchanged.
    while (S32(sequenceList->getNumEntries()) > kept)
        sequenceList->removeEntryByIndex(S32(sequenceList->getNumEntries()) - 1);
    for (S32 i = kept; i < sequences; ++i)
        sequenceList->addEntry(U32(i), shape->getSequenceName(i));

    const S32 thread = threadList->getSelectedRow();
    if (thread >= 0 && thread < threads) {
        const S32 seq = shape->getSequenceNum(thread);
        // The sequence list follows the selected thread. An unchanged row is not selected again,
        // which matters because showSelectSequence itself ends by calling this function.
        if (sequenceList->getSelectedRow() != seq)
            sequenceList->setSelectedCell(Point2I(0, seq));
        if (GuiControl* scale = findNamed<GuiControl>("showScaleValue")) {
            char text[64];
            std::snprintf(text, sizeof(text), "scale = %2.2f", shape->getThreadScale(thread));
            scale->setScriptValue(text);
        }
    } else {
        sequenceList->setSelectedCell(Point2I(-1, -1));
    }
}

// ---- script functions ----

ConsoleFunction(showShapeLoad, void, 2, 3, "(shapeFile, [ignored])") {
    ShowTSShape* shape = new ShowTSShape(argv[1]);
    // A shape that failed to register is in no group, so it is deleted here. The controls are
    // refreshed in either case.
    if (!shape->registerObject()) {
        delete shape;
    } else {
        Sim::getRootGroup()->addObject(shape);
        // Placed 20 units ahead of the camera: from (10, 10, 10) looking along y that is (10, 30,
        // 10).
        shape->setPosition(camPos + cameraMatrix.getColumn3F(1) * initialShowDistance);
    }
    showUpdateThreadControl();
    setDetailSlider();
}

// Builds the constructor datablock from the names themselves: no script text is made of them.
ConsoleFunction(showSequenceLoad, void, 2, 3, "(sequenceFile, [name])") {
    ShowTSShape* shape = ShowTSShape::currentShow;
    if (!shape)
        return;
    // File and optional name are joined by one space into a single sequence entry, as in "run.dsq
    // run".
    std::string sequence = argv[1];
    if (argc > 2)
        sequence += std::string(" ") + argv[2];
    if (sequence.size() > 255 || std::strlen(shape->getShapeName()) > 255) {
        Con::errorf("showSequenceLoad: name too long: %.64s...", sequence.c_str());
        return;
    }
    TSShapeConstructor* ctor = new TSShapeConstructor;
    ctor->baseShape = StringTable->insert(shape->getShapeName());
    ctor->sequence[0] = StringTable->insert(sequence.c_str());
    if (!ctor->registerObject()) {
        // Before registration a plain delete is right; once registered, as in the preload failure
        // below, the object has to leave through deleteObject.
        delete ctor;
        return;
    }
    char error[256] = {};
    if (!ctor->preloadInScope(true, error)) {
        // Forces an end to the text, so printing stays inside the buffer whatever the preload
        // wrote there.
        error[sizeof(error) - 1] = 0;
        Con::errorf("showSequenceLoad: preload failed: %s.", error);
        ctor->deleteObject();
        return;
    }
    // The datablock joins the group named by instantGroup, or the root group when that names no
    // group.
    SimGroup* group = dynamic_cast<SimGroup*>(Sim::findObject(Con::getVariable("instantGroup")));
    (group ? group : Sim::getRootGroup())->addObject(ctor);
}

ConsoleFunction(showSelectSequence, void, 1, 1, "()") {
    ShowTSShape* shape = ShowTSShape::currentShow;
    GuiTextListCtrl* threadList = findNamed<GuiTextListCtrl>("threadList");
    GuiTextListCtrl* sequenceList = findNamed<GuiTextListCtrl>("sequenceList");
    if (!shape || !threadList || !sequenceList)
        return;
    const S32 thread = threadList->getSelectedRow();
    const S32 seq = sequenceList->getSelectedRow();
    if (thread < 0 || seq < 0 || thread >= shape->getThreadCount() || seq >= shape->getSequenceCount())
        return;
    // Blend sequences are switched to directly, without a transition, even when transitions are
    // turned on.
    if (Con::getBoolVariable("$showTransition", false) && !shape->isBlend(seq)) {
        GuiControl* transitionPosition = findNamed<GuiControl>("transitionPosition");
        const F32 duration = Con::getFloatVariable("$showTransitionDuration", 0.2f);
        // A synchronized transition enters the new sequence at the thread's present position;
        // otherwise the slider gives the entry point. Without that slider the present position is
        // used.
        const F32 pos = Con::getBoolVariable("$showTransitionSynched", true) || !transitionPosition
                            ? shape->getPos(thread)
                            : fieldValue(transitionPosition, "value");
        shape->transitionToSequence(thread, seq, pos, duration,
                                    Con::getBoolVariable("$showTransitionTargetPlay", true));
    } else {
        shape->setSequence(thread, seq);
    }
    // The slider must take over the thread's position here: for a stopped thread advanceTime
    // copies the slider into the thread, and an old value would pull it back.
    GuiControl* threadPosition = findNamed<GuiControl>("threadPosition");
    if (threadPosition && threadPosition->getRoot())
        setFieldf(threadPosition, "value", "%g", shape->getPos(thread));
    showUpdateThreadControl();
}

ConsoleFunction(showSetDetailSlider, void, 1, 1, "()") {
    setDetailSlider();
}

ConsoleFunction(showUpdateThreadControl, void, 1, 1, "()") {
    showUpdateThreadControl();
}

ConsoleFunction(showPlay, void, 1, 2, "([thread])") {
    ShowTSShape* shape = ShowTSShape::currentShow;
    if (!shape)
        return;
    // argc counts the function name, so 1 means that no thread was given and every thread is
    // meant.
    if (argc == 1)
        for (S32 i = 0; i < shape->getThreadCount(); ++i)
            shape->setPlay(i, true);
    else
        shape->setPlay(threadArg(argv[1]), true);
}

ConsoleFunction(showStop, void, 1, 2, "([thread])") {
    ShowTSShape* shape = ShowTSShape::currentShow;
    if (!shape)
        return;
    if (argc == 1)
        for (S32 i = 0; i < shape->getThreadCount(); ++i)
            shape->setPlay(i, false);
    else
        shape->setPlay(threadArg(argv[1]), false);
}

ConsoleFunction(showSetScale, void, 3, 3, "(thread, scale)") {
    F32 scale;
    ShowTSShape* shape = ShowTSShape::currentShow;
    // The scale is used only when the text parses as a number; otherwise the thread keeps its old
    // one.
    if (shape && ScriptNumber::toFloat(argv[2], "showSetScale scale", &scale))
        shape->setThreadScale(threadArg(argv[1]), scale);
    showUpdateThreadControl();
}

ConsoleFunction(showSetPos, void, 3, 3, "(thread, position)") {
    F32 pos;
    ShowTSShape* shape = ShowTSShape::currentShow;
    if (shape && ScriptNumber::toFloat(argv[2], "showSetPos position", &pos))
        shape->setPos(threadArg(argv[1]), pos);
}

ConsoleFunction(showNewThread, void, 1, 1, "()") {
    if (ShowTSShape* shape = ShowTSShape::currentShow)
        shape->newThread();
    showUpdateThreadControl();
}

ConsoleFunction(showDeleteThread, void, 2, 2, "(thread)") {
    if (ShowTSShape* shape = ShowTSShape::currentShow)
        shape->deleteThread(threadArg(argv[1]));
    // Deleting renumbers the later threads, so the list and the selected sequence have to be
    // refreshed.
    showUpdateThreadControl();
}

ConsoleFunction(showToggleRoot, void, 1, 1, "()") {
    if (ShowTSShape* shape = ShowTSShape::currentShow)
        shape->setAnimateRoot(!shape->getAnimateRoot());
}

ConsoleFunction(showToggleStick, void, 1, 1, "()") {
    if (ShowTSShape* shape = ShowTSShape::currentShow)
        shape->setStickToGround(!shape->getStickToGround());
}

ConsoleFunction(showSetCamera, void, 2, 2, "(orbit)") {
    ShowTSShape* shape = ShowTSShape::currentShow;
    // Only the first letter counts: "true" or "T" orbits the current shape, while other text, "1"
    // included, gives free flight, as does having no shape.
    if ((argv[1][0] == 't' || argv[1][0] == 'T') && shape)
        shape->orbitUs();
    else
        orbitPos = nullptr;
}

ConsoleFunction(showSetKeyboard, void, 2, 2, "(moveShape)") {
    keyboardControlsShape = argv[1][0] == 't' || argv[1][0] == 'T';
}

ConsoleFunction(showTurnLeft, void, 2, 2, "(speed)") {
    F32 speed;
    // A value that is not a number leaves the old speed. handleMovement uses the difference of the
    // two turn speeds.
    if (ScriptNumber::toFloat(argv[1], "showTurnLeft speed", &speed))
        gShowShapeLeftSpeed = speed;
}

ConsoleFunction(showTurnRight, void, 2, 2, "(speed)") {
    F32 speed;
    if (ScriptNumber::toFloat(argv[1], "showTurnRight speed", &speed))
        gShowShapeRightSpeed = speed;
}

ConsoleFunction(showSetLightDirection, void, 1, 1, "()") {
    // The light is given as the direction towards its source, so the negated view direction makes
    // it shine from the camera the way the camera looks.
    const Point3F forward = cameraMatrix.getColumn3F(1);
    lightDir[0] = -forward.x;
    lightDir[1] = -forward.y;
    lightDir[2] = -forward.z;
    lightDir[3] = 0.0f;
}
