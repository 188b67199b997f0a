// The script methods of shape objects and the global shadow detail function. Slots are 0..3;
// other numbers give false, 0, -1 or a fixed text.
#include "game/shapes/shapeBase.h"

#include "audio/audioDataBlock.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "math/mQuat.h"
#include "platform/platformString.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"
#include "ts/tsShapeInstance.h"

#include <cstdio>

namespace {

// Slot numbers as the methods read them: anything that is not 0..3 is out of range.
U32 slotOf(const char* text) {
    // The cast to unsigned folds negative numbers into the out-of-range case: -1 becomes
    // 4294967295. That is why callers need only one upper-bound test and no separate check for
    // below zero.
    return U32(dAtoi(text));
}

// Writes the three components into a console return buffer, so the caller has nothing to free.
// Plain %g keeps six significant digits, so 1234.5678 reaches the script as 1234.57. A float takes
// at most 12 characters this way, so three of them with spaces fit easily in 100.
const char* vectorText(const Point3F& v) {
    char* buf = Con::getReturnBuffer(100);
    dSprintf(buf, 100, "%g %g %g", v.x, v.y, v.z);
    return buf;
}

// Gives seven numbers: the position from column 3 of the matrix, then the rotation as an axis and
// an angle. At 12 characters each plus separators the text stays under 100 characters, well inside
// the 200 asked for.
const char* transformText(const MatrixF& mat) {
    Point3F pos;
    mat.getColumn(3, &pos);
    AngAxisF aa(mat);
    char* buf = Con::getReturnBuffer(200);
    dSprintf(buf, 200, "%g %g %g %g %g %g %g", pos.x, pos.y, pos.z, aa.axis.x, aa.axis.y, aa.axis.z, aa.angle);
    return buf;
}

// A failed lookup and an object of another class both end as null, because dynamic_cast passes
// null through and refuses unrelated types. Callers therefore test once for both cases.
ShapeBase* findShape(const char* text) {
    return dynamic_cast<ShapeBase*>(Sim::findObject(text));
}

} // namespace

// The classes and their script methods are registered together.
void ShapeBase::registerClasses() {
    // Keeps the registration to a single run, however often this is called; later calls return
    // without touching the class list.
    static bool done = false;
    if (done)
        return;
    // Set before the calls below rather than after them, so a call that came back here during
    // registration would return at once instead of registering twice.
    done = true;
    ShapeBaseData::registerTypes();
    AbstractClassRep::registerClassRep(&ShapeBaseData::dynClassRep);
    AbstractClassRep::registerClassRep(&ShapeBase::dynClassRep);
    ShapeBaseImageData::registerClasses();
}

// ---- visibility and sound ----

ConsoleMethod(ShapeBase, setHidden, void, 3, 3, "(bool hidden)") {
    object->setHidden(dAtob(argv[2]));
}

ConsoleMethod(ShapeBase, isHidden, bool, 2, 2, "()") {
    return object->isHidden();
}

ConsoleMethod(ShapeBase, playAudio, bool, 4, 4, "(slot, AudioProfile)") {
    const U32 slot = slotOf(argv[2]);
    if (slot >= ShapeBase::MaxSoundThreads)
        return false;
    // An unknown name and an object that is not an AudioProfile both give null here, so the one
    // test below covers them and nothing is played.
    AudioProfile* profile = dynamic_cast<AudioProfile*>(Sim::findObject(argv[3]));
    if (!profile)
        return false;
    object->playAudio(slot, profile);
    return true;
}

ConsoleMethod(ShapeBase, stopAudio, bool, 3, 3, "(slot)") {
    const U32 slot = slotOf(argv[2]);
    if (slot >= ShapeBase::MaxSoundThreads)
        return false;
    object->stopAudio(slot);
    return true;
}

// ---- threads ----

ConsoleMethod(ShapeBase, playThread, bool, 3, 4, "(slot [, sequenceName])") {
    const U32 slot = slotOf(argv[2]);
    if (slot >= ShapeBase::MaxScriptThreads)
        return false;
    // argc counts the method name and the object as well, so the slot is argv[2] and a count of 4
    // means a sequence name was passed. With a count of 3 the code skips the lookup and plays
    // whatever the slot already holds.
    if (argc == 4) {
        TSShape* shape = object->getShape();
        if (!shape)
            return false;
        // The name is resolved against this object's own shape, so the same name can work on one
        // object and fail on another. The -1 for an unknown name must be stopped here, before it
        // is used as a sequence number.
        const S32 seq = shape->findSequence(argv[3]);
        if (seq == -1)
            return false;
        return object->setThreadSequence(slot, seq, true);
    }
    return object->playThread(slot);
}

ConsoleMethod(ShapeBase, setThreadDir, bool, 4, 4, "(slot, isForward)") {
    const U32 slot = slotOf(argv[2]);
    // The && stops at a bad slot, so the object is never called with one. False can thus mean
    // either a bad slot or a refusal by the object itself; stopThread and pauseThread work the
    // same way.
    return slot < ShapeBase::MaxScriptThreads && object->setThreadDir(slot, dAtob(argv[3]));
}

ConsoleMethod(ShapeBase, stopThread, bool, 3, 3, "(slot)") {
    const U32 slot = slotOf(argv[2]);
    return slot < ShapeBase::MaxScriptThreads && object->stopThread(slot);
}

ConsoleMethod(ShapeBase, pauseThread, bool, 3, 3, "(slot)") {
    const U32 slot = slotOf(argv[2]);
    return slot < ShapeBase::MaxScriptThreads && object->pauseThread(slot);
}

// ---- mounting ----

ConsoleMethod(ShapeBase, mountObject, bool, 4, 4, "(ShapeBase object, node)") {
    ShapeBase* target = findShape(argv[2]);
    if (!target)
        return false;
    // sscanf is used here instead of dAtoi because its result tells text without a number apart
    // from a real 0. "abc" leaves -1 and mounts nothing, while "0" names the first mount point.
    S32 node = -1;
    if (std::sscanf(argv[3], "%d", &node) != 1)
        node = -1;
    // The comparison is done signed, so that -1 fails the first half. The cast to U32 follows only
    // once the node is known to be in range.
    if (node >= 0 && node < S32(ShapeBaseData::NumMountPoints))
        object->mountObject(target, U32(node));
    return true;
}

ConsoleMethod(ShapeBase, unmountObject, bool, 3, 3, "(ShapeBase object)") {
    ShapeBase* target = findShape(argv[2]);
    if (!target)
        return false;
    object->unmountObject(target);
    return true;
}

ConsoleMethod(ShapeBase, unmount, void, 2, 2, "()") {
    object->unmount();
}

ConsoleMethod(ShapeBase, isMounted, bool, 2, 2, "()") {
    return object->isMounted();
}

ConsoleMethod(ShapeBase, getObjectMount, S32, 2, 2, "()") {
    // Object ids go to the script as numbers, with 0 standing for no object. The other id getters
    // here follow the same convention.
    return object->getObjectMount() ? S32(object->getObjectMount()->getId()) : 0;
}

ConsoleMethod(ShapeBase, getMountedObjectCount, S32, 2, 2, "()") {
    return object->getMountedObjectCount();
}

ConsoleMethod(ShapeBase, getMountedObject, S32, 3, 3, "(index)") {
    // The index is handed on signed and without a range test, unlike the slots above. A null
    // answer from getMountedObject turns into 0.
    ShapeBase* mounted = object->getMountedObject(dAtoi(argv[2]));
    return mounted ? S32(mounted->getId()) : 0;
}

ConsoleMethod(ShapeBase, getMountedObjectNode, S32, 3, 3, "(index)") {
    return object->getMountedObjectNode(dAtoi(argv[2]));
}

ConsoleMethod(ShapeBase, getMountNodeObject, S32, 3, 3, "(node)") {
    ShapeBase* mounted = object->getMountNodeObject(dAtoi(argv[2]));
    return mounted ? S32(mounted->getId()) : 0;
}

// ---- images ----

ConsoleMethod(ShapeBase, mountImage, bool, 4, 6, "(image, slot [, loaded = true [, skinTag]])") {
    ShapeBaseImageData* image = dynamic_cast<ShapeBaseImageData*>(Sim::findObject(argv[2]));
    if (!image)
        return false;
    const U32 slot = slotOf(argv[3]);
    // The optional arguments are recognised by count alone: argc is 4 with only image and slot, 5
    // with loaded, 6 with the skin tag. Leaving out loaded means true.
    const bool loaded = argc > 4 ? dAtob(argv[4]) : true;
    StringHandle skin;
    // The count must be tested first, since argv[5] exists only when a sixth argument was passed.
    // Text that does not begin with the tag prefix byte is ignored, and mountImage then gets the
    // default-constructed handle.
    if (argc > 5 && argv[5][0] == StringTagPrefixByte)
        skin = ShapeBase::skinHandleFromTag(argv[5]);
    if (slot < ShapeBase::MaxMountedImages)
        object->mountImage(image, slot, loaded, skin);
    return false;
}

ConsoleMethod(ShapeBase, unmountImage, bool, 3, 3, "(slot)") {
    const U32 slot = slotOf(argv[2]);
    return slot < ShapeBase::MaxMountedImages && object->unmountImage(slot);
}

ConsoleMethod(ShapeBase, getMountedImage, S32, 3, 3, "(slot)") {
    const U32 slot = slotOf(argv[2]);
    // A bad slot yields null here just as an empty one may, so a single test below turns both into
    // 0.
    ShapeBaseImageData* image = slot < ShapeBase::MaxMountedImages ? object->getMountedImageData(slot) : nullptr;
    return image ? S32(image->getId()) : 0;
}

ConsoleMethod(ShapeBase, getPendingImage, S32, 3, 3, "(slot)") {
    const U32 slot = slotOf(argv[2]);
    ShapeBaseImageData* image = slot < ShapeBase::MaxMountedImages ? object->getPendingImage(slot) : nullptr;
    return image ? S32(image->getId()) : 0;
}

ConsoleMethod(ShapeBase, isImageFiring, bool, 3, 3, "(slot)") {
    const U32 slot = slotOf(argv[2]);
    return slot < ShapeBase::MaxMountedImages && object->isImageFiring(slot);
}

ConsoleMethod(ShapeBase, isImageMounted, bool, 3, 3, "(image)") {
    ShapeBaseImageData* image = dynamic_cast<ShapeBaseImageData*>(Sim::findObject(argv[2]));
    return image && object->isImageMounted(image);
}

ConsoleMethod(ShapeBase, getMountSlot, S32, 3, 3, "(image)") {
    ShapeBaseImageData* image = dynamic_cast<ShapeBaseImageData*>(Sim::findObject(argv[2]));
    // The miss value is -1 and not 0, because 0 is a valid slot number.
    return image ? object->getMountSlot(image) : -1;
}

ConsoleMethod(ShapeBase, getImageSkinTag, S32, 3, 3, "(slot)") {
    const U32 slot = slotOf(argv[2]);
    if (slot >= ShapeBase::MaxMountedImages)
        return -1;
    return S32(object->getImageSkinTag(slot).getIndex());
}

ConsoleMethod(ShapeBase, getImageState, const char*, 3, 3, "(slot)") {
    const U32 slot = slotOf(argv[2]);
    // The script can tell two cases apart: "Error" means the slot number is out of range, while an
    // empty text means the slot is valid but has no state name.
    if (slot >= ShapeBase::MaxMountedImages)
        return "Error";
    const char* name = object->getImageState(slot);
    return name ? name : "";
}

ConsoleMethod(ShapeBase, getImageTrigger, bool, 3, 3, "(slot)") {
    const U32 slot = slotOf(argv[2]);
    return slot < ShapeBase::MaxMountedImages && object->getImageTriggerState(slot);
}

ConsoleMethod(ShapeBase, setImageTrigger, bool, 4, 4, "(slot, isTriggered)") {
    const U32 slot = slotOf(argv[2]);
    if (slot >= ShapeBase::MaxMountedImages)
        return false;
    object->setImageTriggerState(slot, dAtob(argv[3]));
    // Returns the state read back from the object, not the value asked for, so a trigger the
    // object did not accept shows up as false. The deletion test has to come first: if the object
    // was deleted during the set call, its image state is no longer read.
    return !object->isDeleted() && object->getImageTriggerState(slot);
}

ConsoleMethod(ShapeBase, getImageAmmo, bool, 3, 3, "(slot)") {
    const U32 slot = slotOf(argv[2]);
    return slot < ShapeBase::MaxMountedImages && object->getImageAmmoState(slot);
}

ConsoleMethod(ShapeBase, setImageAmmo, bool, 4, 4, "(slot, hasAmmo)") {
    const U32 slot = slotOf(argv[2]);
    if (slot >= ShapeBase::MaxMountedImages)
        return false;
    const bool ammo = dAtob(argv[3]);
    // The requested value is returned, not one read back as in setImageTrigger. Setting false
    // therefore gives false, the same answer as a bad slot. setImageLoaded does likewise.
    object->setImageAmmoState(slot, ammo);
    return ammo;
}

ConsoleMethod(ShapeBase, getImageLoaded, bool, 3, 3, "(slot)") {
    const U32 slot = slotOf(argv[2]);
    return slot < ShapeBase::MaxMountedImages && object->getImageLoadedState(slot);
}

ConsoleMethod(ShapeBase, setImageLoaded, bool, 4, 4, "(slot, loaded)") {
    const U32 slot = slotOf(argv[2]);
    if (slot >= ShapeBase::MaxMountedImages)
        return false;
    const bool loaded = dAtob(argv[3]);
    object->setImageLoadedState(slot, loaded);
    return loaded;
}

ConsoleMethod(ShapeBase, getMuzzleVector, const char*, 3, 3, "(slot)") {
    const U32 slot = slotOf(argv[2]);
    // The fallback is the unit vector along y, the same axis that getEyeVector takes as its
    // direction, so a script still gets a usable direction of length 1.
    if (slot >= ShapeBase::MaxMountedImages)
        return "0 1 0";
    Point3F v;
    object->getMuzzleVector(slot, &v);
    return vectorText(v);
}

ConsoleMethod(ShapeBase, getMuzzlePoint, const char*, 3, 3, "(slot)") {
    const U32 slot = slotOf(argv[2]);
    if (slot >= ShapeBase::MaxMountedImages)
        return "0 0 0";
    Point3F p;
    object->getMuzzlePoint(slot, &p);
    return vectorText(p);
}

ConsoleMethod(ShapeBase, getSlotTransform, const char*, 3, 3, "(slot)") {
    const U32 slot = slotOf(argv[2]);
    // Starts as the identity matrix, so a bad slot still gives a full seven-number transform, with
    // position 0 0 0 and no rotation.
    MatrixF mat(true);
    if (slot < ShapeBase::MaxMountedImages)
        object->getMountTransform(slot, &mat);
    return transformText(mat);
}

ConsoleMethod(ShapeBase, getAIRepairPoint, const char*, 2, 2, "()") {
    return vectorText(object->getAIRepairPoint());
}

// ---- motion ----

ConsoleMethod(ShapeBase, getVelocity, const char*, 2, 2, "()") {
    return vectorText(object->getVelocity());
}

ConsoleMethod(ShapeBase, setVelocity, bool, 3, 3, "(Vector3F velocity)") {
    Point3F velocity;
    // The object is touched only after the whole text has been converted. If that fails, the old
    // velocity stays and the script gets false.
    if (!ScriptNumber::toPoint(argv[2], "ShapeBase::setVelocity velocity", &velocity))
        return false;
    object->setVelocity(velocity);
    return true;
}

ConsoleMethod(ShapeBase, applyImpulse, bool, 4, 4, "(Point3F pos, VectorF vel)") {
    Point3F pos, impulse;
    // Both vectors are converted before anything is applied, so a bad impulse text cannot lead to
    // a push with a half-read argument. If the position fails, the impulse is not parsed at all.
    if (!ScriptNumber::toPoint(argv[2], "ShapeBase::applyImpulse position", &pos) ||
        !ScriptNumber::toPoint(argv[3], "ShapeBase::applyImpulse impulse", &impulse))
        return false;
    object->applyImpulse(pos, impulse);
    return true;
}

// ---- eye ----

ConsoleMethod(ShapeBase, getEyeVector, const char*, 2, 2, "()") {
    MatrixF mat;
    object->getEyeTransform(&mat);
    Point3F y;
    // Column 1 is the y axis of the eye matrix, the direction it looks along. The position is in
    // column 3 of the same matrix and is what getEyePoint returns.
    mat.getColumn(1, &y);
    return vectorText(y);
}

ConsoleMethod(ShapeBase, getEyePoint, const char*, 2, 2, "()") {
    MatrixF mat;
    object->getEyeTransform(&mat);
    return vectorText(mat.getPosition());
}

ConsoleMethod(ShapeBase, getEyeTransform, const char*, 2, 2, "()") {
    MatrixF mat;
    object->getEyeTransform(&mat);
    return transformText(mat);
}

// ---- energy and damage ----

ConsoleMethod(ShapeBase, setEnergyLevel, void, 3, 3, "(float level)") {
    // Left without a value on purpose of the pattern below: it is read only when toFloat has
    // returned true. Text that does not convert leaves the energy as it was; the other float
    // setters follow the same pattern.
    F32 level;
    if (ScriptNumber::toFloat(argv[2], "ShapeBase::setEnergyLevel level", &level))
        object->setEnergyLevel(level);
}

ConsoleMethod(ShapeBase, getEnergyLevel, F32, 2, 2, "()") {
    return object->getEnergyLevel();
}

ConsoleMethod(ShapeBase, getEnergyPercent, F32, 2, 2, "()") {
    return object->getEnergyValue();
}

ConsoleMethod(ShapeBase, setDamageLevel, void, 3, 3, "(float level)") {
    F32 level;
    if (ScriptNumber::toFloat(argv[2], "ShapeBase::setDamageLevel level", &level))
        object->setDamageLevel(level);
}

ConsoleMethod(ShapeBase, getDamageLevel, F32, 2, 2, "()") {
    return object->getDamageLevel();
}

ConsoleMethod(ShapeBase, getDamagePercent, F32, 2, 2, "()") {
    return object->getDamageValue();
}

ConsoleMethod(ShapeBase, setDamageState, bool, 3, 3, "(string state)") {
    return object->setDamageState(argv[2]);
}

ConsoleMethod(ShapeBase, getDamageState, const char*, 2, 2, "()") {
    return object->getDamageStateName();
}

ConsoleMethod(ShapeBase, isDestroyed, bool, 2, 2, "()") {
    return object->isDestroyed();
}

ConsoleMethod(ShapeBase, isDisabled, bool, 2, 2, "()") {
    // Every state other than Enabled counts as disabled, so this and isEnabled are exact
    // opposites. A state added to the enum later would be reported as disabled without any change
    // here.
    return object->getDamageState() != ShapeBase::Enabled;
}

ConsoleMethod(ShapeBase, isEnabled, bool, 2, 2, "()") {
    return object->getDamageState() == ShapeBase::Enabled;
}

ConsoleMethod(ShapeBase, applyDamage, void, 3, 3, "(float amount)") {
    F32 amount;
    if (ScriptNumber::toFloat(argv[2], "ShapeBase::applyDamage amount", &amount))
        object->applyDamage(amount);
}

ConsoleMethod(ShapeBase, applyRepair, void, 3, 3, "(float amount)") {
    F32 amount;
    if (ScriptNumber::toFloat(argv[2], "ShapeBase::applyRepair amount", &amount))
        object->applyRepair(amount);
}

ConsoleMethod(ShapeBase, setRepairRate, void, 3, 3, "(float amount)") {
    F32 rate;
    // A negative rate is raised to 0, so -0.5 stops the repair instead of turning it into steady
    // damage.
    if (ScriptNumber::toFloat(argv[2], "ShapeBase::setRepairRate amount", &rate))
        object->setRepairRate(rate < 0 ? 0 : rate);
}

ConsoleMethod(ShapeBase, getRepairRate, F32, 2, 2, "()") {
    return object->getRepairRate();
}

ConsoleMethod(ShapeBase, setRechargeRate, void, 3, 3, "(float rate)") {
    F32 rate;
    // The rate is passed on with its sign, without the lower limit that setRepairRate applies, so
    // a negative value reaches the object.
    if (ScriptNumber::toFloat(argv[2], "ShapeBase::setRechargeRate rate", &rate))
        object->setRechargeRate(rate);
}

ConsoleMethod(ShapeBase, getRechargeRate, F32, 2, 2, "()") {
    return object->getRechargeRate();
}

// ---- control ----

ConsoleMethod(ShapeBase, getControllingClient, S32, 2, 2, "()") {
    return S32(ShapeBase::connectionId(object->getControllingClient()));
}

ConsoleMethod(ShapeBase, getControllingObject, S32, 2, 2, "()") {
    return object->getControllingObject() ? S32(object->getControllingObject()->getId()) : 0;
}

// ---- visual state ----

ConsoleMethod(ShapeBase, canCloak, bool, 2, 2, "()") {
    return true;
}

ConsoleMethod(ShapeBase, setCloaked, void, 3, 3, "(bool isCloaked)") {
    // On a client object the call does nothing and reports nothing; the cloak state is changed
    // from script only on the server side.
    if (object->isServerObject())
        object->setCloakedState(dAtob(argv[2]));
}

ConsoleMethod(ShapeBase, isCloaked, bool, 2, 2, "()") {
    return object->getCloakedState();
}

ConsoleMethod(ShapeBase, setDamageFlash, void, 3, 3, "(float level)") {
    F32 level;
    // The server test comes first, so on a client object the text is not even parsed. setWhiteOut
    // and setCameraFov use the same order.
    if (object->isServerObject() && ScriptNumber::toFloat(argv[2], "ShapeBase::setDamageFlash level", &level))
        object->setDamageFlash(level);
}

ConsoleMethod(ShapeBase, getDamageFlash, F32, 2, 2, "()") {
    return object->getDamageFlash();
}

ConsoleMethod(ShapeBase, setWhiteOut, void, 3, 3, "(float flashLevel)") {
    F32 flashLevel;
    if (object->isServerObject() && ScriptNumber::toFloat(argv[2], "ShapeBase::setWhiteOut flashLevel", &flashLevel))
        object->setWhiteOut(flashLevel);
}

ConsoleMethod(ShapeBase, getWhiteOut, F32, 2, 2, "()") {
    return object->getWhiteOut();
}

ConsoleMethod(ShapeBase, getCameraFov, F32, 2, 2, "()") {
    // A client object always answers 0, so a script should read 0 as no answer and not as a real
    // angle.
    return object->isServerObject() ? object->getCameraFov() : 0.0f;
}

ConsoleMethod(ShapeBase, setCameraFov, void, 3, 3, "(float fov)") {
    F32 fov;
    if (object->isServerObject() && ScriptNumber::toFloat(argv[2], "ShapeBase::setCameraFov fov", &fov))
        object->setCameraFov(fov);
}

ConsoleMethod(ShapeBase, setInvincibleMode, void, 4, 4, "(float time, float speed)") {
    F32 timeAndSpeed[2];
    // argv + 2 skips the method name and the object, so entry 0 is the time and entry 1 the speed.
    // Both are converted in one call, and the effect is set up only if that call succeeds.
    if (ScriptNumber::toFloats(argv + 2, 2, "ShapeBase::setInvincibleMode time and speed", timeAndSpeed))
        object->setupInvincibleEffect(timeAndSpeed[0], timeAndSpeed[1]);
}

// Whole milliseconds; a negative time or delay counts as 0, as it does for the native call
// (read as unsigned it would be a wait of about 49 days).
ConsoleMethod(ShapeBase, startFade, void, 5, 5, "(fadeTimeMS, fadeDelayMS, fadeOut)") {
    // The zeros matter: sscanf leaves a variable untouched when it finds no number, so "abc"
    // counts as 0. Reading stops at a decimal point, so "1500.7" gives 1500.
    S32 time = 0, delay = 0;
    std::sscanf(argv[2], "%d", &time);
    std::sscanf(argv[3], "%d", &delay);
    // Negative values are raised to 0 before the division, and startFade receives seconds: 1500
    // becomes 1.5 and -200 becomes 0.
    object->startFade(F32(time < 0 ? 0 : time) / 1000.0f, F32(delay < 0 ? 0 : delay) / 1000.0f, dAtob(argv[4]));
}

ConsoleMethod(ShapeBase, setDamageVector, void, 3, 3, "(Vector3F origin)") {
    Point3F v;
    if (!ScriptNumber::toPoint(argv[2], "ShapeBase::setDamageVector direction", &v))
        return;
    // Only the direction is kept, the length is dropped: "0 3 4" has length 5 and is stored as 0
    // 0.6 0.8.
    v.normalize();
    object->setDamageDir(v);
}

ConsoleMethod(ShapeBase, setShapeName, void, 3, 3, "(string tag)") {
    object->setShapeName(argv[2]);
}

ConsoleMethod(ShapeBase, setSkinName, void, 3, 3, "(string tag)") {
    object->setSkinName(argv[2]);
}

ConsoleMethod(ShapeBase, getShapeName, const char*, 2, 2, "()") {
    // A missing name becomes an empty text, so the console never receives a null pointer.
    // getSkinName does the same.
    const char* name = object->getShapeName();
    return name ? name : "";
}

ConsoleMethod(ShapeBase, getSkinName, const char*, 2, 2, "()") {
    const char* name = object->getSkinName();
    return name ? name : "";
}

// ---- global ----

ConsoleFunction(setShadowDetailLevel, void, 2, 2, "(val 0...1)") {
    F32 level;
    // A plain function has no object in its arguments, so the first one is argv[1] here and not
    // argv[2]. If the conversion fails, both the level and the preference stay as they are.
    if (!ScriptNumber::toFloatIn(argv[1], "setShadowDetailLevel level", 0, 1, &level))
        return;
    const F32 diff = level - ShapeBase::getGlobalShadowDetailLevel();
    // Changes below 0.001 count as none: going from 0.5 to 0.5004 returns here, while 0.502 goes
    // on. The comparison is with the level in force, so repeating the same tiny step does not move
    // it, but small steps that add up in the requested value do get through.
    if (diff > -0.001f && diff < 0.001f)
        return;
    ShapeBase::setGlobalShadowDetailLevel(level);
    // Written only when the level has really been set, so the preference variable follows the
    // level in use and is not touched by rejected or negligible changes.
    Con::setFloatVariable("$pref::Shadows", level);
}
