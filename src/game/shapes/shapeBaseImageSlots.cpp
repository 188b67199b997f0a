// The four image slots of a shape object: mounting with deferred changes, the state machine each
// slot runs, image animation, emitters, shell casings and lights, where images and muzzles sit,
// and the slot section of the shape update.
#include "game/shapes/shapeBase.h"

#include "audio/audio.h"
#include "audio/audioDataBlock.h"
#include "collision/collision.h"
#include "console/console.h"
#include "core/bitStream.h"
#include "math/mRandom.h"
#include "math/mathUtils.h"
#include "net/netConnection.h"
#include "platform/platformString.h"
#include "scene/container.h"
#include "scene/lightInfo.h"
#include "sim/sim.h"
#include "ts/tsShapeInstance.h"
#include "ts/tsThread.h"

#include <cmath>

namespace {

// Width of fireCount on the wire. It must agree with the & 7 in setImageState: a count of 7 goes
// on to 0, which still differs from the last value a client holds.
constexpr U32 FireCountBits = 3;
constexpr F32 Pi = 3.14159265358979323846f;

using StateData = ShapeBaseImageData::StateData;

F32 clamp01(F32 v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

} // namespace

// ---- the slot record ----

ShapeBase::MountedImage::~MountedImage() {
    delete shapeInstance;
    shapeInstance = nullptr;
    // Only a looping sound has to be stopped here; a one-shot is left to play to its end.
    // resetImageSlot is stricter and stops either kind.
    if (animSound && animLoopingSound)
        alxStop(animSound);
    animSound = 0;
    for (ImageEmitter& e : emitter) {
        // The emitter outlives the slot until its last particles are gone, so the slot gives up
        // its pointer instead of deleting it.
        if (ParticleEmitter* pe = e.emitter)
            pe->deleteWhenEmpty();
        e.emitter = nullptr;
    }
    // The slot owns its light. registerLights creates it on first use, and resetImageSlot leaves
    // it in place, so it serves whatever image is mounted next.
    delete light;
    light = nullptr;
}

// ---- queries ----

ShapeBase::MountedImage* ShapeBase::getImageStruct(U32 slot) {
    return slot < MaxMountedImages ? &mMountedImageList[slot] : nullptr;
}

ShapeBaseImageData* ShapeBase::getMountedImageData(U32 slot) const {
    // Other methods use this as their test for a filled slot. A non-null result also means that
    // state can be followed: setImage sets dataBlock and state together and resetImageSlot clears
    // both, with state pointing into the datablock's own table.
    return slot < MaxMountedImages && mMountedImageList[slot].occupied() ? mMountedImageList[slot].dataBlock.get()
                                                                         : nullptr;
}

ShapeBaseImageData* ShapeBase::getPendingImage(U32 slot) const {
    if (slot >= MaxMountedImages || !mMountedImageList[slot].nextPending)
        return nullptr;
    return mMountedImageList[slot].nextImage;
}

bool ShapeBase::isImageFiring(U32 slot) const {
    const ShapeBaseImageData* data = getMountedImageData(slot);
    return data && mMountedImageList[slot].state->fire;
}

bool ShapeBase::isImageMounted(ShapeBaseImageData* image) const {
    return getMountSlot(image) != -1;
}

S32 ShapeBase::getMountSlot(ShapeBaseImageData* image) const {
    if (!image)
        return -1;
    // The lowest slot wins when the same image is mounted in several.
    for (U32 i = 0; i < MaxMountedImages; ++i)
        if (getMountedImageData(i) == image)
            return S32(i);
    return -1;
}

StringHandle ShapeBase::getImageSkinTag(U32 slot) const {
    return getMountedImageData(slot) ? mMountedImageList[slot].skinNameHandle : StringHandle();
}

const char* ShapeBase::getImageState(U32 slot) const {
    return getMountedImageData(slot) ? mMountedImageList[slot].state->name : nullptr;
}

bool ShapeBase::getImageTriggerState(U32 slot) const {
    // On a client this answers false even while the trigger is down, although the slot's own
    // triggerDown flag is filled in from the network there.
    return isServerObject() && getMountedImageData(slot) && mMountedImageList[slot].triggerDown;
}

void ShapeBase::setImageTriggerState(U32 slot, bool down) {
    if (!isServerObject() || !getMountedImageData(slot))
        return;
    MountedImage& image = mMountedImageList[slot];
    if (down == image.triggerDown)
        return;
    image.triggerDown = down;
    setMaskBits(ImageMaskN << slot);
    // A step of zero seconds lets the state machine react to the trigger now instead of at the
    // next update. A state that still waits for its timeout does not move, and the flag is then
    // seen once the timeout has run out.
    updateImageState(slot, 0);
}

bool ShapeBase::getImageFlag(U32 slot, bool MountedImage::*flag) const {
    return getMountedImageData(slot) && mMountedImageList[slot].*flag;
}

void ShapeBase::setImageFlag(U32 slot, bool MountedImage::*flag, bool value) {
    if (!getMountedImageData(slot) || mMountedImageList[slot].*flag == value)
        return;
    // Only a real change marks the slot for sending. Unlike the trigger, these flags do not run
    // the state machine here; the next updateImageState reads them.
    mMountedImageList[slot].*flag = value;
    setMaskBits(ImageMaskN << slot);
}

bool ShapeBase::getImageAmmoState(U32 slot) const {
    return getImageFlag(slot, &MountedImage::ammo);
}

void ShapeBase::setImageAmmoState(U32 slot, bool ammo) {
    const ShapeBaseImageData* data = getMountedImageData(slot);
    // For an image that uses energy, ammo is derived from the energy level in updateImageState, so
    // a value set from outside is ignored.
    if (data && !data->usesEnergy)
        setImageFlag(slot, &MountedImage::ammo, ammo);
}

bool ShapeBase::getImageLoadedState(U32 slot) const {
    return getImageFlag(slot, &MountedImage::loaded);
}

void ShapeBase::setImageLoadedState(U32 slot, bool loaded) {
    setImageFlag(slot, &MountedImage::loaded, loaded);
}

bool ShapeBase::getImageWetState(U32 slot) const {
    return getImageFlag(slot, &MountedImage::wet);
}

void ShapeBase::setImageWetState(U32 slot, bool wet) {
    setImageFlag(slot, &MountedImage::wet, wet);
}

U32 ShapeBase::getImageFireState(U32 slot) const {
    const ShapeBaseImageData* data = getMountedImageData(slot);
    // An image without a fire state yields 0, the same answer as one whose fire state is state 0.
    // unpackImageSlots passes the result straight to setImageState, so it has to be a valid index.
    return data && data->fireState != -1 ? U32(data->fireState) : 0;
}

S32 ShapeBase::getNodeIndex(U32 slot, const char* name) const {
    const ShapeBaseImageData* data = getMountedImageData(slot);
    return data && data->shape ? data->shape->findNode(name) : -1;
}

// Asks whether pulling the trigger could lead to a fire state, by a depth-first search along the
// transitions with the slot's present flags. A stateIndex of U32(-1) stands for the current state.
// The depth limit ends the search in cyclic tables: depths 0 to 5 are examined, so a fire state
// more than five transitions away is not found. Example: a state with no fire flag whose
// trigger-down transition leads to a firing state gives true at depth 1.
bool ShapeBase::isImageReady(U32 slot, U32 stateIndex, U32 depth) const {
    const ShapeBaseImageData* data = getMountedImageData(slot);
    if (depth > 5 || !data)
        return false;
    const MountedImage& image = mMountedImageList[slot];
    if (stateIndex != U32(-1) && stateIndex >= ShapeBaseImageData::MaxStates)
        return false;
    const StateData& r = stateIndex == U32(-1) ? *image.state : data->state[stateIndex];
    if (r.fire)
        return true;
    // In the paired transitions, index 1 is taken when the flag is set and index 0 when it is
    // clear. The trigger is assumed to be down whatever its real state, and ignoreLoadedForReady
    // makes the search assume a loaded image.
    const S32 next[] = {
        r.ignoreLoadedForReady ? r.transitionLoaded[1] : r.transitionLoaded[image.loaded],
        r.transitionAmmo[image.ammo],
        r.transitionTarget[image.target],
        r.transitionWet[image.wet],
        r.transitionTrigger[1],
        r.transitionTimeout,
    };
    for (S32 t : next)
        if (t != -1 && isImageReady(slot, U32(t), depth + 1))
            return true;
    return false;
}

void ShapeBase::scriptCallback(U32 slot, const char* method) {
    // The method is called on the datablock, with the object's id and the slot as arguments. The
    // script may delete this object or change the slot, so callers hold the object and check both
    // before they go on.
    ShapeBaseImageData* data = getMountedImageData(slot);
    if (!data)
        return;
    char slotText[16];
    dSprintf(slotText, sizeof(slotText), "%d", S32(slot));
    Con::executef(data, 3, method, getIdString(), slotText);
}

// ---- mounting ----

bool ShapeBase::mountImage(ShapeBaseImageData* image, U32 slot, bool loaded, StringHandle& skin) {
    if (slot >= MaxMountedImages)
        return true;
    MountedImage& current = mMountedImageList[slot];
    // Nothing is remounted when image and skin already match, so the running state goes on and the
    // loaded argument has no effect. A deferred change is dropped, because the latest request asks
    // for what is already there.
    if (image && current.occupied() && current.dataBlock == image && current.skinNameHandle == skin) {
        current.nextPending = false;
        current.nextImage = nullptr;
        return true;
    }
    Hold hold(this);
    setImage(slot, image, skin, loaded);
    // The object joins the light set even when setImage has only deferred the change, since the
    // later switch in setImageState does not touch the set. Joining early does no harm:
    // registerLights looks at what is mounted in each slot.
    if (!isDeleted() && image && image->lightType != ShapeBaseImageData::NoLight && Sim::gLightSet)
        Sim::gLightSet->addObject(this);
    return true;
}

bool ShapeBase::unmountImage(U32 slot) {
    if (slot >= MaxMountedImages)
        return false;
    // Read before the change, because the slot is normally empty afterwards.
    const bool held = getMountedImageData(slot) != nullptr;
    StringHandle none;
    Hold hold(this);
    // A null image passes by the deferral in setImage, so an unmount takes effect even in a state
    // that forbids image changes.
    setImage(slot, nullptr, none, false);
    if (isDeleted())
        return held;
    bool light = false;
    // The light set holds the object on behalf of all its slots, so it may leave only when no
    // remaining image has a light.
    for (U32 i = 0; i < MaxMountedImages; ++i) {
        const ShapeBaseImageData* data = getMountedImageData(i);
        light |= data && data->lightType != ShapeBaseImageData::NoLight;
    }
    if (!light && Sim::gLightSet)
        Sim::gLightSet->removeObject(this);
    return held;
}

// Empties a slot without any script call. The threads belong to the shape instance, so their
// pointers must be cleared along with it. wet, target and fireCount are left alone; the fire count
// therefore runs on from one image to the next, and a client can still compare it with the last
// one it saw.
void ShapeBase::resetImageSlot(U32 slot) {
    if (slot >= MaxMountedImages)
        return;
    MountedImage& image = mMountedImageList[slot];
    delete image.shapeInstance;
    image.shapeInstance = nullptr;
    image.ambientThread = image.animThread = image.flashThread = image.spinThread = nullptr;
    if (image.animSound) {
        alxStop(image.animSound);
        image.animSound = 0;
    }
    image.animLoopingSound = false;
    for (MountedImage::ImageEmitter& e : image.emitter) {
        if (ParticleEmitter* pe = e.emitter)
            pe->deleteWhenEmpty();
        e.emitter = nullptr;
        e.time = 0;
    }
    image.dataBlock = nullptr;
    image.state = nullptr;
    image.skinNameHandle = StringHandle();
    image.nextSkinNameHandle = StringHandle();
    image.delayTime = 0;
    image.ammo = false;
    image.triggerDown = false;
    image.loaded = false;
    image.nextImage = nullptr;
    image.nextPending = false;
    updateMass();
}

// Every change of a slot's image comes through here. The request either only updates the skin, is
// put off, or replaces the image: onUnmount, reset, new fields, state 0, onMount. The order
// matters, because scripts run at both ends and may delete the object, and because entering state
// 0 already reads the new flags. A null image stops after the reset and leaves the slot empty.
void ShapeBase::setImage(U32 slot, ShapeBaseImageData* data, StringHandle& skin, bool loaded, bool ammo,
                         bool triggerDown, bool target) {
    if (slot >= MaxMountedImages)
        return;
    MountedImage& image = mMountedImageList[slot];
    // mImageUnmounting has one bit per slot, set while onUnmount runs. Without this test a script
    // that mounts into the same slot from there would start a second change inside the first,
    // which would then go on to overwrite it.
    if (mImageUnmounting & BIT(slot)) {
        Con::warnf("ShapeBase::setImage: %u changes the image in slot %u from its onUnmount; the change is refused",
                   unsigned(getId()), unsigned(slot));
        return;
    }

    // 1. The same image: cancel a pending change and take the skin.
    if (data && image.occupied() && image.dataBlock == data) {
        image.nextPending = false;
        image.nextImage = nullptr;
        if (image.skinNameHandle != skin) {
            image.skinNameHandle = skin;
            // The server tells the clients about the skin; a client puts it on its own shape
            // instance directly.
            if (isServerObject())
                setMaskBits(ImageMaskN << slot);
            else if (image.shapeInstance && skin.isValidString())
                image.shapeInstance->reSkin(skin.getString());
        }
        return;
    }

    // 2. The current state forbids the change: it waits for one that allows it.
    if (isServerObject() && data && image.occupied() && !image.state->allowImageChange) {
        // Only the latest request is remembered, with its skin and loaded flag. setImageState
        // carries it out on entering a state whose allowImageChange is set. Clients do not defer:
        // they follow what the server has mounted.
        image.nextImage = data;
        image.nextPending = true;
        image.nextSkinNameHandle = skin;
        image.nextLoaded = loaded;
        return;
    }

    setMaskBits(ImageMaskN << slot);
    Hold hold(this);
    // The onUnmount script may delete the datablock as well. The smart pointer then reads null,
    // and taking data from it again after the reset ends the method with an empty slot instead of
    // a dangling pointer.
    SimObjectPtr<ShapeBaseImageData> keep(data);
    if (image.occupied() && isServerObject()) {
        mImageUnmounting |= BIT(slot);
        scriptCallback(slot, "onUnmount");
        mImageUnmounting &= ~BIT(slot);
        if (isDeleted())
            return;
    }
    resetImageSlot(slot);
    data = keep;
    if (!data)
        return;

    image.dataBlock = data;
    // State 0 is set here and then entered by setImageState below. That call has to be forced, or
    // it would take this for a re-entry of the current state and skip the threads, sound and
    // emitter.
    image.state = &data->state[0];
    image.skinNameHandle = skin;
    if (data->shape) {
        image.shapeInstance = new TSShapeInstance(data->shape, isClientObject(), this);
        if (isClientObject()) {
            // The instance gets a material list of its own before it is reskinned, so that the
            // skin does not show on other users of the same shape.
            image.shapeInstance->cloneMaterialList();
            if (skin.isValidString())
                image.shapeInstance->reSkin(skin.getString());
        }
    }
    // The flags must be in place before state 0 is entered, since its immediate transitions are
    // chosen by them.
    image.loaded = loaded;
    image.ammo = ammo;
    image.triggerDown = triggerDown;
    image.target = target;
    image.ambientThread = image.animThread = image.flashThread = image.spinThread = nullptr;

    // Threads exist on clients only. On the server the pointers stay null, and that is what makes
    // setImageState skip its animation and spin steps there.
    if (isClientObject() && image.shapeInstance) {
        if (data->isAnimated) {
            image.animThread = image.shapeInstance->addThread();
            // Time scale 0 holds the thread still until a state gives it a sequence and a speed.
            image.shapeInstance->setTimeScale(image.animThread, 0);
        }
        if (data->hasFlash) {
            image.flashThread = image.shapeInstance->addThread();
            image.shapeInstance->setTimeScale(image.flashThread, 0);
        }
        if (data->ambientSequence != -1) {
            image.ambientThread = image.shapeInstance->addThread();
            image.shapeInstance->setTimeScale(image.ambientThread, 1);
            image.shapeInstance->setSequence(image.ambientThread, data->ambientSequence, 0);
        }
        if (data->spinSequence != -1) {
            image.spinThread = image.shapeInstance->addThread();
            image.shapeInstance->setTimeScale(image.spinThread, 1);
            image.shapeInstance->setSequence(image.spinThread, data->spinSequence, 0);
        }
    }

    setImageState(slot, 0, true);
    if (isDeleted())
        return;
    updateMass();
    // A script run by state 0 may already have mounted something else. That inner setImage has
    // then made its own onMount call, so this one is left out.
    if (isServerObject() && image.dataBlock == data)
        scriptCallback(slot, "onMount");
}

// ---- the state machine ----

void ShapeBase::setImageState(U32 slot, U32 newState, bool force) {
    // Enters a state and follows immediate transitions by calling itself, so the slot may end up
    // in another state than the one asked for. With force set, the client's block on the fire
    // state and the shortcut for re-entry are both passed over; mounting and the network code need
    // this.
    ShapeBaseImageData* data = getMountedImageData(slot);
    if (!data || newState >= ShapeBaseImageData::MaxStates)
        return;
    MountedImage& image = mMountedImageList[slot];
    const bool server = isServerObject();

    // 2. A client enters its fire state only when the server's count tells it to.
    if (!server && !force && S32(newState) == data->fireState && image.state != &data->state[newState])
        return;

    // Transitions that stay true in a cycle would never settle: the chain is cut.
    if (mImageStateDepth >= MaxImageStateChain) {
        Con::errorf("ShapeBase: image \"%s\" in slot %u passed %u states at once; it stops in state \"%s\"",
                    data->getName() ? data->getName() : "", slot, U32(MaxImageStateChain),
                    image.state && image.state->name ? image.state->name : "");
        return;
    }
    // A script below may delete the object: the depth is given back only while it lives.
    Hold hold(this);
    // Counts nested state entries so that the limit above can cut a chain. Each way out below must
    // call leave(), unless the object has been deleted; a missed one would leave the count too
    // high and cut later chains early.
    ++mImageStateDepth;
    auto leave = [&]() {
        if (!isDeleted())
            --mImageStateDepth;
    };

    StateData& s = data->state[newState];

    // This comes before the re-entry check, so a state that leads back to itself ejects another
    // casing each time.
    if (!server && s.ejectShell)
        ejectShellCasing(slot);

    // Brings the shape's nodes up to date on the server before the fire state's script, further
    // down, can ask for a muzzle position.
    if (server && S32(newState) == data->fireState && mShapeInstance)
        mShapeInstance->animate();

    // 5. Re-entry of the current state.
    if (!force && image.state == &s) {
        // Re-entry starts the timeout again and repeats the script and the random flash frame. The
        // fire count, recoil, sound and emitter steps are not repeated.
        image.delayTime = s.timeoutValue;
        if (server && s.script) {
            scriptCallback(slot, s.script);
            if (isDeleted())
                return;
        }
        if (image.animThread && s.sequence != -1 && s.flashSequence) {
            image.shapeInstance->setPos(image.animThread, gRandGen.randF());
            image.shapeInstance->setTimeScale(image.animThread, 0);
            if (image.flashThread)
                image.shapeInstance->setPos(image.flashThread, 0);
        }
        leave();
        return;
    }

    // 6.
    const StateData* lastState = image.state;
    // Time that was left in the old state; the spin step needs it after delayTime has been
    // overwritten.
    const F32 lastDelay = image.delayTime;
    image.state = &s;
    if (image.animSound && image.animLoopingSound) {
        alxStop(image.animSound);
        image.animSound = 0;
        image.animLoopingSound = false;
    }
    if (image.nextPending && s.allowImageChange) {
        // The values are copied out first because setImage takes the skin by reference and its
        // reset clears nextSkinNameHandle, which would otherwise lose the skin on the way.
        SimObjectPtr<ShapeBaseImageData> next = image.nextImage;
        StringHandle skin = image.nextSkinNameHandle;
        const bool loaded = image.nextLoaded;
        image.nextPending = false;
        image.nextImage = nullptr;
        setImage(slot, next, skin, loaded);
        leave();
        return;
    }
    // Only a cyclic sequence is rewound and stopped. One that plays once keeps its position, so
    // the model stays in its last pose until a state sets another sequence.
    if (image.animThread && image.animThread->sequence && image.animThread->sequence->isCyclic()) {
        image.shapeInstance->setPos(image.animThread, 0);
        image.shapeInstance->setTimeScale(image.animThread, 0);
    }
    if (image.flashThread) {
        image.shapeInstance->setPos(image.flashThread, 0);
        image.shapeInstance->setTimeScale(image.flashThread, 0);
    }

    // 7. Immediate transitions.
    const S32 immediate[] = {s.transitionLoaded[image.loaded], s.transitionAmmo[image.ammo],
                             s.transitionTarget[image.target], s.transitionWet[image.wet],
                             s.transitionTrigger[image.triggerDown]};
    // The order of the list is the priority: loaded, ammo, target, wet, trigger. waitForTimeout is
    // not consulted on entry. Example: a state with a no-ammo transition, entered without ammo,
    // hands over at once, and its own timeout, sound and script never start. A state whose
    // transition leads to itself ends in the re-entry branch, as image.state is already set.
    for (S32 t : immediate) {
        if (t != -1) {
            setImageState(slot, U32(t), false);
            leave();
            return;
        }
    }

    // 8.
    image.delayTime = s.timeoutValue;
    // Set after the immediate transitions, so those still saw the old value. The new one counts
    // from the next update or the next state.
    if (s.loadedFlag == StateData::Loaded)
        image.loaded = true;
    else if (s.loadedFlag == StateData::NotLoaded)
        image.loaded = false;

    // 9.
    if (server && S32(newState) == data->fireState) {
        // Clients do not enter the fire state by themselves; a changed count is what sends them
        // there, in unpackImageSlots.
        setMaskBits(ImageMaskN << slot);
        image.fireCount = (image.fireCount + 1) & 7;
    }

    // 10.
    if (s.recoil != StateData::NoRecoil) {
        onImageRecoil(slot, StateData::RecoilState(s.recoil));
        if (isDeleted())
            return;
        // The recoil handler may have put another image in the slot. s then belongs to the old
        // datablock, and the remaining steps must not act on the new image.
        if (getMountedImageData(slot) != data) {
            leave();
            return;
        }
    }

    // 11.
    if (!server && s.sound) {
        const Point3F velocity = getVelocity();
        image.animSound = alxPlay(s.sound, &getRenderTransform(), &velocity);
        // Looping sounds are marked because they have to be stopped on the next change of state;
        // others end by themselves.
        const Audio::Description* desc = s.sound->getDescription();
        image.animLoopingSound = image.animSound && desc && desc->isLooping;
    }

    // 12.
    if (image.animThread && s.sequence != -1) {
        TSShapeInstance* si = image.shapeInstance;
        // Playing backwards starts from the end of the sequence, position 1, and uses a negative
        // time scale below.
        si->setSequence(image.animThread, s.sequence, s.direction ? 0.0f : 1.0f);
        const F32 duration = si->getShape()->sequences[U32(s.sequence)].duration;
        const bool scaled = s.scaleAnimation && s.timeoutValue != 0;
        if (!s.flashSequence) {
            // Fits the sequence to the timeout. A 0.5 second sequence in a state lasting 0.25
            // seconds gets scale 2, so both end together. A zero timeout gives the normal speed
            // and avoids a division by zero.
            F32 scale = scaled ? duration / s.timeoutValue : 1.0f;
            si->setTimeScale(image.animThread, s.direction ? scale : -scale);
        } else {
            // The main thread holds one random frame, so successive flashes look different, while
            // the flash thread plays sequenceVis to show and hide it over the state's time.
            si->setPos(image.animThread, gRandGen.randF());
            si->setTimeScale(image.animThread, 0);
            if (image.flashThread) {
                si->setSequence(image.flashThread, s.sequenceVis, 0);
                si->setTimeScale(image.flashThread, scaled ? duration / s.timeoutValue : 1.0f);
            }
        }
    }

    // 13.
    if (!server && s.emitter)
        startImageEmitter(image, s);

    // 14.
    if (image.spinThread) {
        switch (s.spin) {
        case StateData::NoSpin:
            image.shapeInstance->setTimeScale(image.spinThread, 0);
            break;
        case StateData::SpinUp:
            // Going from spin-down straight to spin-up must not make the speed jump. With timeouts
            // of 1 second and 0.25 left, the spin had slowed to 0.25. The new delay is 1 * (1 -
            // 0.25 / 1) = 0.75, and updateImageState turns that into 1 - 0.75 / 1 = 0.25, the same
            // speed. The opposite case below works in the same way.
            if (lastState && lastState->spin == StateData::SpinDown && s.timeoutValue != 0)
                image.delayTime *= 1.0f - lastDelay / s.timeoutValue;
            break;
        case StateData::SpinDown:
            if (lastState && lastState->spin == StateData::SpinUp && s.timeoutValue != 0)
                image.delayTime *= 1.0f - lastDelay / s.timeoutValue;
            break;
        case StateData::FullSpin:
            image.shapeInstance->setTimeScale(image.spinThread, 1);
            break;
        default:
            break;
        }
    }

    // 15.
    if (server && s.script && s.script[0]) {
        scriptCallback(slot, s.script);
        if (isDeleted())
            return;
        // If the script changed the image or the state, that call has already dealt with the new
        // state, so this state's timeout transition must not follow it.
        if (getMountedImageData(slot) != data || image.state != &s) {
            leave();
            return;
        }
    }

    // 16.
    if (image.delayTime == 0 && s.transitionTimeout != -1)
        setImageState(slot, U32(s.transitionTimeout), false);
    leave();
}

// Advances one slot by dt seconds: counts down the delay, drains energy, then starts at most one
// transition, although setImageState may chain further. A dt of 0 merely applies changed flags, as
// the trigger and network code do.
void ShapeBase::updateImageState(U32 slot, F32 dt) {
    ShapeBaseImageData* data = getMountedImageData(slot);
    if (!data)
        return;
    MountedImage& image = mMountedImageList[slot];
    StateData& s = *image.state;
    image.delayTime -= dt;

    if (data->usesEnergy) {
        F32 energy = getEnergyLevel() - s.energyDrain * dt;
        if (energy < 0)
            energy = 0;
        setEnergyLevel(energy);
        if (isServerObject()) {
            // The comparison is strict: energy equal to minEnergy counts as no ammo. Only the
            // server decides this; a client drains its own energy value but takes the ammo flag
            // from the network.
            const bool ammo = energy > data->minEnergy;
            if (ammo != image.ammo) {
                setMaskBits(ImageMaskN << slot);
                image.ammo = ammo;
            }
        }
    }

    // Without waitForTimeout the flag conditions can end a state early, but the timeout transition
    // below still needs the delay to have run out. When both are possible, the flag conditions
    // win.
    if (image.delayTime <= 0 || !s.waitForTimeout) {
        const S32 conditions[] = {s.transitionLoaded[image.loaded], s.transitionAmmo[image.ammo],
                                  s.transitionTarget[image.target], s.transitionWet[image.wet],
                                  s.transitionTrigger[image.triggerDown]};
        for (S32 t : conditions) {
            if (t != -1) {
                setImageState(slot, U32(t), false);
                return;
            }
        }
        if (image.delayTime <= 0 && s.transitionTimeout != -1) {
            setImageState(slot, U32(s.transitionTimeout), false);
            return;
        }
    }

    if (image.spinThread && s.timeoutValue != 0) {
        // The spin speed follows the time left. In a state of 2 seconds with 0.5 left, spin-up
        // runs at 1 - 0.25 = 0.75 and spin-down at 0.25.
        if (s.spin == StateData::SpinUp)
            image.shapeInstance->setTimeScale(image.spinThread, 1.0f - image.delayTime / s.timeoutValue);
        else if (s.spin == StateData::SpinDown)
            image.shapeInstance->setTimeScale(image.spinThread, image.delayTime / s.timeoutValue);
    }
}

void ShapeBase::updateImageAnimation(U32 slot, F32 dt) {
    if (!getMountedImageData(slot))
        return;
    MountedImage& image = mMountedImageList[slot];
    if (image.shapeInstance) {
        TSThread* threads[] = {image.ambientThread, image.animThread, image.spinThread, image.flashThread};
        for (TSThread* t : threads)
            if (t)
                image.shapeInstance->advanceTime(dt, t);
    }
    if (image.animSound)
        alxSourceMatrixF(image.animSound, &getRenderTransform());

    for (MountedImage::ImageEmitter& e : image.emitter) {
        ParticleEmitter* pe = e.emitter;
        if (!pe)
            continue;
        // The time is tested before it is reduced, so an emitter emits for the whole of its last
        // step and is released on the following call.
        if (e.time > 0) {
            e.time -= dt;
            MatrixF mat;
            getRenderImageTransform(slot, e.node, &mat);
            Point3F axis;
            mat.getColumn(1, &axis);
            // Particles leave along the node's y axis, the forward direction. The step is
            // converted to whole milliseconds and truncated: 0.0167 seconds becomes 16.
            pe->emitParticles(mat.getPosition(), true, axis, getVelocity(), U32(dt * 1000));
        } else {
            pe->deleteWhenEmpty();
            e.emitter = nullptr;
        }
    }
}

// Finds a place for the state's emitter. If one with the same datablock and node is already
// running, its time is extended, never shortened, and nothing new is made. Otherwise an empty
// entry is preferred, and failing that the one with the least time left is replaced. The loop does
// not stop at an empty entry, because a later one may still match.
void ShapeBase::startImageEmitter(MountedImage& image, StateData& s) {
    MountedImage::ImageEmitter* chosen = nullptr;
    for (MountedImage::ImageEmitter& e : image.emitter) {
        ParticleEmitter* pe = e.emitter;
        if (pe) {
            if (e.node == s.emitterNode && e.emitterData.get() == s.emitter.get()) {
                if (s.emitterTime > e.time)
                    e.time = s.emitterTime;
                return;
            }
            if (!chosen || (chosen->emitter && chosen->time > e.time))
                chosen = &e;
        } else
            chosen = &e;
    }
    if (!chosen)
        return;
    // The replaced emitter finishes its particles and goes.
    if (ParticleEmitter* old = chosen->emitter)
        old->deleteWhenEmpty();
    chosen->emitter = nullptr;
    chosen->time = s.emitterTime;
    chosen->node = s.emitterNode;
    chosen->emitterData = s.emitter;
    ParticleEmitter* pe = ShapeImageServices::get()->createEmitter(s.emitter);
    if (!pe)
        return;
    // An emitter that fails to register is still owned here and is deleted directly. The entry
    // then stays empty and can be chosen again.
    if (!pe->registerObject()) {
        delete pe;
        return;
    }
    chosen->emitter = pe;
}

void ShapeBase::ejectShellCasing(U32 slot) {
    ShapeBaseImageData* data = getMountedImageData(slot);
    if (!data || !data->casing)
        return;
    MatrixF eject;
    getRenderImageTransform(slot, data->ejectNode, &eject);
    Point3F dir = data->shellExitDir;
    dir.normalize();
    // Degrees to radians: a variance of 20 gives about 0.349, so u and v fall between -0.349 and
    // 0.349, and their sines reach at most about 0.342.
    const F32 spread = data->shellExitVariance * Pi / 180.0f;
    const F32 u = (gRandGen.randF() * 2 - 1) * spread;
    const F32 v = (gRandGen.randF() * 2 - 1) * spread;
    // The scatter is built around the y axis. orient then turns y into the exit direction, and the
    // object's transform turns the result into world space. Since r has unit length and rotations
    // keep it, the casing's speed is exactly shellVelocity.
    Point3F r(std::sin(u), 1, std::sin(v));
    r.normalize();
    MatrixF orient = MathUtils::createOrientFromDir(dir);
    orient.mulV(r);
    getTransform().mulV(r);
    ShapeImageServices::get()->ejectCasing(data->casing, getTransform(), eject.getPosition(), r * data->shellVelocity);
}

// ---- lights ----

bool ShapeBase::getImageLight(U32 slot, const Point3F& mountPosition, U32 time, LightInfo* out) const {
    const ShapeBaseImageData* data = getMountedImageData(slot);
    if (!data || data->lightType == ShapeBaseImageData::NoLight)
        return false;
    // The unsigned difference is read as signed, so a time slightly before mLightTime gives a
    // small negative number and not a huge one.
    const F32 t = F32(S32(time - mLightTime));
    F32 intensity = 1;
    // Guards the divisions below against a lightTime of zero or less.
    const F32 period = data->lightTime > 0 ? F32(data->lightTime) : 1.0f;
    switch (data->lightType) {
    case ShapeBaseImageData::ConstantLight:
        intensity = 1;
        break;
    case ShapeBaseImageData::PulsingLight:
        // Swings between 0.15 and 1, and a full cycle takes twice lightTime. With 1000: 0.575 at
        // time 0, 1 at 500, 0.15 at 1500, and 0.575 again at 2000.
        intensity = 0.15f + 0.85f * (0.5f + 0.5f * std::sin(Pi * t / period));
        break;
    case ShapeBaseImageData::WeaponFireLight:
        // The flash fades in a straight line from the moment of firing: with a lightTime of 1000
        // it is at 0.75 after 250 and gone after 1000.
        if (t > F32(data->lightTime))
            return false;
        intensity = 1 - t / period;
        break;
    default:
        return false;
    }
    const ColorF& c = data->lightColor;
    out->mColor = ColorF(clamp01(c.red * intensity), clamp01(c.green * intensity), clamp01(c.blue * intensity),
                         clamp01(c.alpha * intensity));
    out->mType = LightInfo::Point;
    out->mRadius = data->lightRadius;
    out->mPosition = mountPosition + data->mountTransform.getPosition();
    return true;
}

void ShapeBase::registerLights(void* lightManager, bool lightingScene) {
    if (lightingScene)
        return;
    for (U32 i = 0; i < MaxMountedImages; ++i) {
        const ShapeBaseImageData* data = getMountedImageData(i);
        if (!data || data->lightType == ShapeBaseImageData::NoLight)
            continue;
        MatrixF mount;
        getRenderMountTransform(U32(data->mountPoint), &mount);
        MountedImage& image = mMountedImageList[i];
        // Allocated once and reused for later frames. The light manager is handed this pointer, so
        // the light must outlive the call; a local would not do.
        if (!image.light)
            image.light = new LightInfo;
        if (getImageLight(i, mount.getPosition(), Sim::getCurrentTime(), image.light))
            ShapeImageServices::get()->registerGlobalLight(lightManager, image.light);
    }
}

// ---- transforms ----

// The tick and render forms of the image transforms differ only in which of the shape's own
// transforms (object, eye, mount) they start from.
void ShapeBase::imageTransform(U32 slot, bool render, MatrixF* mat) {
    const ShapeBaseImageData* data = getMountedImageData(slot);
    if (!data) {
        *mat = render ? getRenderTransform() : getTransform();
        return;
    }
    // In first person the image is placed relative to the eye, and the mount point plays no part.
    if (data->useEyeOffset && isFirstPerson()) {
        MatrixF eye;
        if (render)
            getRenderEyeTransform(&eye);
        else
            getEyeTransform(&eye);
        mat->mul(eye, data->eyeOffset);
        return;
    }
    MatrixF mount;
    if (render)
        getRenderMountTransform(U32(data->mountPoint), &mount);
    else
        getMountTransform(U32(data->mountPoint), &mount);
    // The order matters: mountTransform is applied inside the mount point's frame, so the image
    // turns with it.
    mat->mul(mount, data->mountTransform);
}

void ShapeBase::imageNodeTransform(U32 slot, S32 node, bool render, MatrixF* mat) {
    imageTransform(slot, render, mat);
    if (!getMountedImageData(slot))
        return;
    TSShapeInstance* si = mMountedImageList[slot].shapeInstance;
    // A node of -1 or outside the instance leaves the image's own transform in mat. Callers can
    // therefore pass on a failed node lookup without a check.
    if (node != -1 && si && node >= 0 && U32(node) < si->nodeTransforms.size()) {
        // Copied because mat is both an operand and the destination of the multiplication.
        MatrixF world = *mat;
        mat->mul(world, si->nodeTransforms[U32(node)]);
    }
}

void ShapeBase::getImageTransform(U32 slot, MatrixF* mat) {
    imageTransform(slot, false, mat);
}

void ShapeBase::getRenderImageTransform(U32 slot, MatrixF* mat) {
    imageTransform(slot, true, mat);
}

void ShapeBase::getImageTransform(U32 slot, S32 node, MatrixF* mat) {
    imageNodeTransform(slot, node, false, mat);
}

void ShapeBase::getRenderImageTransform(U32 slot, S32 node, MatrixF* mat) {
    imageNodeTransform(slot, node, true, mat);
}

void ShapeBase::getImageTransform(U32 slot, const char* nodeName, MatrixF* mat) {
    imageNodeTransform(slot, getNodeIndex(slot, nodeName), false, mat);
}

void ShapeBase::getRenderImageTransform(U32 slot, const char* nodeName, MatrixF* mat) {
    imageNodeTransform(slot, getNodeIndex(slot, nodeName), true, mat);
}

namespace {

// Falls back from the retraction node to the muzzle node; when both are -1, imageNodeTransform
// gives the image transform.
S32 retractionNode(const ShapeBaseImageData* data) {
    return data ? (data->retractNode != -1 ? data->retractNode : data->muzzleNode) : -1;
}

} // namespace

void ShapeBase::getMuzzleTransform(U32 slot, MatrixF* mat) {
    const ShapeBaseImageData* data = getMountedImageData(slot);
    imageNodeTransform(slot, data ? data->muzzleNode : -1, false, mat);
}

void ShapeBase::getRenderMuzzleTransform(U32 slot, MatrixF* mat) {
    const ShapeBaseImageData* data = getMountedImageData(slot);
    imageNodeTransform(slot, data ? data->muzzleNode : -1, true, mat);
}

void ShapeBase::getRetractionTransform(U32 slot, MatrixF* mat) {
    imageNodeTransform(slot, retractionNode(getMountedImageData(slot)), false, mat);
}

void ShapeBase::getRenderRetractionTransform(U32 slot, MatrixF* mat) {
    imageNodeTransform(slot, retractionNode(getMountedImageData(slot)), true, mat);
}

void ShapeBase::getMuzzlePoint(U32 slot, Point3F* point) {
    MatrixF mat;
    getMuzzleTransform(slot, &mat);
    *point = mat.getPosition();
}

void ShapeBase::getRenderMuzzlePoint(U32 slot, Point3F* point) {
    MatrixF mat;
    getRenderMuzzleTransform(slot, &mat);
    *point = mat.getPosition();
}

void ShapeBase::getMuzzleVector(U32 slot, Point3F* vec) {
    MatrixF mat;
    getMuzzleTransform(slot, &mat);
    const ShapeBaseImageData* data = getMountedImageData(slot);
    GameConnection* con = getControllingClient();
    // The correction applies while a client controls this shape in first person, where the shot
    // should go to what the view is centred on. getCorrectedAim comes last in the condition, so
    // its ray is cast only when needed, and it leaves vec alone when it fails.
    if (data && data->correctMuzzleVector && con && connectionControlsInFirstPerson(con, this) &&
        getCorrectedAim(mat, vec))
        return;
    mat.getColumn(1, vec);
}

void ShapeBase::getRenderMuzzleVector(U32 slot, Point3F* vec) {
    MatrixF mat;
    getRenderMuzzleTransform(slot, &mat);
    const ShapeBaseImageData* data = getMountedImageData(slot);
    GameConnection* con = getControllingClient();
    if (data && data->correctMuzzleVector && con && connectionControlsInFirstPerson(con, this) &&
        getCorrectedAim(mat, vec))
        return;
    mat.getColumn(1, vec);
}

// Turns the muzzle's direction towards the point under the centre of the view. A ray of 500 units
// from the eye finds that point, or its far end is used when nothing is hit. False means that no
// usable direction was found.
bool ShapeBase::getCorrectedAim(const MatrixF& muzzle, Point3F* result) {
    MatrixF eye;
    getEyeTransform(&eye);
    const Point3F p = eye.getPosition();
    Point3F reach(0, 500, 0);
    eye.mulV(reach);
    const Point3F aimEnd = p + reach;

    Point3F c = aimEnd;
    if (Container* container = getContainer()) {
        // Keeps the ray from hitting this shape itself. The matching enableCollision must be
        // reached on every path, so no return may be added between the two.
        disableCollision();
        RayInfo info;
        if (container->castRay(p, aimEnd, 0xFFFFFFFF, &info))
            c = info.point;
        enableCollision();
    }
    Point3F d = c - p;
    const F32 lenSq = d.lenSquared();
    // A very near hit would make the muzzle turn sharply sideways, so a point between 0.2 and 6
    // units from the eye is moved out along the same line to 6. A hit at 2 units has lenSq 4 and
    // is scaled by 6 / 2 = 3.
    if (lenSq < 36.0f && lenSq > 0.04f) {
        d *= 6.0f / std::sqrt(lenSq);
        c = p + d;
    }
    Point3F aim = c - muzzle.getPosition();
    // With the point within 0.2 units of the muzzle the direction means little, so the caller uses
    // the muzzle's own axis.
    if (aim.lenSquared() <= 0.04f)
        return false;
    aim.normalize();
    *result = aim;
    return true;
}

// ---- network ----

void ShapeBase::packImageSlots(NetConnection* con, U32 mask, BitStream* stream) {
    for (U32 i = 0; i < MaxMountedImages; ++i) {
        const MountedImage& image = mMountedImageList[i];
        // One flag per slot, then the slot's data. The order and widths must match
        // unpackImageSlots exactly, because the stream carries no markers by which a reader could
        // recover.
        if (!stream->writeFlag(mask & (ImageMaskN << i)))
            continue;
        const ShapeBaseImageData* data = getMountedImageData(i);
        // A clear flag tells the client that the slot is empty. The skin and flags still follow,
        // so the layout does not depend on it.
        if (stream->writeFlag(data != nullptr))
            writeDataBlockId(stream, data->getId());
        con->packStringHandleU(stream, image.skinNameHandle);
        stream->writeFlag(image.wet);
        stream->writeFlag(image.ammo);
        stream->writeFlag(image.loaded);
        stream->writeFlag(image.target);
        stream->writeFlag(image.triggerDown);
        stream->writeInt(S32(image.fireCount), FireCountBits);
        // The reader expects this bit when the object is not yet properly added, so the first
        // update has to be the one that is read before registration.
        if (mask & FirstUpdateMask)
            stream->writeFlag(isImageFiring(i));
    }
}

bool ShapeBase::unpackImageSlots(NetConnection* con, BitStream* stream) {
    Hold hold(this);
    for (U32 i = 0; i < MaxMountedImages; ++i) {
        if (!stream->readFlag())
            continue;
        MountedImage& image = mMountedImageList[i];
        ShapeBaseImageData* data = nullptr;
        if (stream->readFlag()) {
            const U32 id = readDataBlockId(stream);
            // An unknown id and an object of another class both end here as null. The rest of the
            // stream is then left unread and the update is reported as failed.
            data = dynamic_cast<ShapeBaseImageData*>(Sim::findObject(id));
            if (!data) {
                NetConnection::setLastError("Invalid packet (mounted images).");
                return false;
            }
        }
        StringHandle skin = con->unpackStringHandleU(stream);
        image.wet = stream->readFlag();
        image.ammo = stream->readFlag();
        image.loaded = stream->readFlag();
        image.target = stream->readFlag();
        image.triggerDown = stream->readFlag();
        const U32 count = U32(stream->readInt(FireCountBits));

        // An unchanged image is left running in its present state. For a new one the flags are
        // passed again, because the reset inside setImage clears those just read.
        if (data != getMountedImageData(i) || skin != image.skinNameHandle)
            setImage(i, data, skin, image.loaded, image.ammo, image.triggerDown);
        if (isDeleted())
            return false;

        if (isProperlyAdded()) {
            // Any difference counts as a shot, including 7 to 0. The fire state is entered once,
            // by force, since setImageState refuses it to a client otherwise.
            if (count != image.fireCount) {
                image.fireCount = count;
                setImageState(i, getImageFireState(i), true);
                const ShapeBaseImageData* held = getMountedImageData(i);
                if (held && held->lightType == ShapeBaseImageData::WeaponFireLight)
                    mLightTime = Sim::getCurrentTime();
            }
            // Lets the flags just read act at once, without using up any of the state's time.
            updateImageState(i, 0);
        } else {
            const bool firing = stream->readFlag();
            if (getMountedImageData(i)) {
                // On the first update the count is only taken over as the starting value.
                // Comparing it would show a shot for firing that happened before the object
                // arrived; the separate flag tells whether it is firing now.
                image.fireCount = count;
                if (firing) {
                    setImageState(i, getImageFireState(i), true);
                    const ShapeBaseImageData* held = getMountedImageData(i);
                    if (held && held->lightType == ShapeBaseImageData::WeaponFireLight)
                        mLightTime = Sim::getCurrentTime();
                }
            }
        }
        if (isDeleted())
            return false;
    }
    return true;
}
