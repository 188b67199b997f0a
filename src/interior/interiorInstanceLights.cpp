// Animated interior lights: each light walks its timed colour states (looping, ramping once or
// flickering at random) and, when its state or colour changes, marks the surfaces its intensity
// maps touch for recomposition. A light whose animation is undefined (no state, a looping light of
// duration 0, a flicker light with a single state) keeps its state.
#include "interior/interiorInstance.h"

#include "console/console.h"
#include "interior/interior.h"
#include "interior/lightUpdateGrouper.h"
#include "math/mRandom.h"
#include "platform/platformString.h"

#include <algorithm>

namespace {

bool validLight(const Interior* interior, const InteriorInstance::LightInfo& info, U32 index) {
    return index < interior->mAnimatedLights.size() && index < info.lights.size();
}

// The state reached at time t: the last state whose time is at most t, scanning from the first.
U32 findState(const Interior* interior, const Interior::AnimatedLight& animated, U32 t) {
    // Relies on the state times rising. With times 0, 100 and 250, t = 180 gives state 1 and t =
    // 250 gives state 2; before the second state's time the answer is state 0, whatever time state
    // 0 itself carries.
    U32 state = 0;
    for (U32 i = 1; i < animated.stateCount; ++i) {
        if (interior->mLightStates[animated.stateIndex + i].stateTime > t)
            break;
        state = i;
    }
    return state;
}

ColorI stateColor(const Interior::LightState& state) {
    return ColorI(state.red, state.green, state.blue, 255);
}

ColorI interpolate(const Interior::LightState& a, const Interior::LightState& b, U32 t, S64 span) {
    // A span of zero or less yields the first colour instead of a division by zero, and the clamp
    // keeps the mix within a byte. Red going from 0 to 200 over a span of 200 is at 0.25 after 50,
    // which gives 50; the added 0.5 rounds to nearest.
    F32 f = span > 0 ? F32(S64(t) - S64(a.stateTime)) / F32(span) : 0.0f;
    f = std::clamp(f, 0.0f, 1.0f);
    auto mix = [f](U8 x, U8 y) { return U8(F32(x) * (1.0f - f) + F32(y) * f + 0.5f); };
    return ColorI(mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue), 255);
}

void resetLight(const Interior* interior, U32 index, InteriorInstance::LightInfo::Light& light) {
    const Interior::AnimatedLight& animated = interior->mAnimatedLights[index];
    light.curState = 0;
    light.curTime = 0;
    if (animated.stateCount > 0)
        light.curColor = stateColor(interior->mLightStates[animated.stateIndex]);
    else
        light.curColor.set(0, 0, 0, 255);
}

} // namespace

void InteriorInstance::activateLight(const char* name) {
    switchLight(name, true);
}

void InteriorInstance::deactivateLight(const char* name) {
    switchLight(name, false);
}

void InteriorInstance::activateLight(U32 detail, U32 index) {
    switchLight(detail, index, true);
}

void InteriorInstance::deactivateLight(U32 detail, U32 index) {
    switchLight(detail, index, false);
}

// On every level, the first triggerable light of that name; ambient lights are not switched by name.
void InteriorInstance::switchLight(const char* name, bool on) {
    if (!isLoaded() || !name)
        return;
    for (U32 d = 0; d < getNumDetailLevels(); ++d) {
        Interior* interior = getDetailLevel(d);
        // The triggerable lights lie first in the level's array, so the bound alone leaves out the
        // ambient ones. The index is looked up afresh on each level because the same name may sit
        // elsewhere there.
        for (U32 j = 0; j < interior->getTriggerableLightCount(); ++j)
            if (!dStricmp(interior->getName(interior->mAnimatedLights[j].nameIndex), name)) {
                switchLight(d, j, on);
                break;
            }
    }
}

// Either way the light starts again from its first state, which is installed on its surfaces; a
// light already in the wanted state is left alone.
void InteriorInstance::switchLight(U32 detail, U32 index, bool on) {
    if (!isLoaded() || detail >= getNumDetailLevels() || detail >= mLightInfo.size())
        return;
    Interior* interior = getDetailLevel(detail);
    if (!validLight(interior, mLightInfo[detail], index))
        return;
    LightInfo::Light& light = mLightInfo[detail].lights[index];
    if (light.active == on)
        return;
    light.active = on;
    // The reset has to come first: installLight copies the state and colour it finds in the light.
    resetLight(interior, index, light);
    installLight(detail, index);
    // Only the server flags the change for sending, under the mask the grouper keeps for this
    // level and light; ambient lights are left out.
    if (isServerObject() && index < interior->mTriggerableLightCount && mUpdateGrouper)
        setMaskBits(mUpdateGrouper->getKeyMask(makeUpdateKey(detail, index)));
}

void InteriorInstance::updateAllLights(U32 ms) {
    if (!isLoaded())
        return;
    for (U32 d = 0; d < getNumDetailLevels() && d < mLightInfo.size(); ++d) {
        LightInfo& info = mLightInfo[d];
        for (U32 j = 0; j < info.lights.size(); ++j) {
            const LightInfo::Light& light = info.lights[j];
            // During an alarm every alarm light runs, switched on or not; otherwise only
            // switched-on lights that are not alarm lights do. A light that is not run keeps its
            // time and resumes from there.
            const bool run = mAlarmState ? light.alarm : (light.active && !light.alarm);
            if (run)
                updateLightTime(d, j, ms);
        }
    }
}

void InteriorInstance::updateLightTime(U32 detail, U32 index, U32 ms) {
    if (!isLoaded() || detail >= getNumDetailLevels() || detail >= mLightInfo.size())
        return;
    Interior* interior = getDetailLevel(detail);
    if (!validLight(interior, mLightInfo[detail], index))
        return;
    LightInfo::Light& light = mLightInfo[detail].lights[index];
    const U32 oldState = light.curState;
    const ColorI oldColor = light.curColor;
    switch (interior->mAnimatedLights[index].flags & Interior::LightTypeMask) {
    case Interior::TriggerableLoop:
    case Interior::AmbientLooping:
        updateLoopingLight(interior, light, index, ms);
        break;
    case Interior::TriggerableFlicker:
    case Interior::AmbientFlicker:
        updateFlickerLight(interior, light, index, ms);
        break;
    case Interior::TriggerableRamp:
        updateRampLight(interior, light, index, ms);
        break;
    default:
        break;
    }
    // A step too small to change the rounded colour marks nothing, which spares the surfaces a
    // recomposition and an upload.
    if (light.curState != oldState || light.curColor.red != oldColor.red || light.curColor.green != oldColor.green ||
        light.curColor.blue != oldColor.blue || light.curColor.alpha != oldColor.alpha)
        installLight(detail, index);
}

void InteriorInstance::updateLoopingLight(Interior* interior, LightInfo::Light& light, U32 index, U32 ms) {
    if (index >= interior->mAnimatedLights.size())
        return;
    const Interior::AnimatedLight& animated = interior->mAnimatedLights[index];
    if (animated.duration == 0 || animated.stateCount == 0)
        return;
    // The sum is made in 64 bits so that it cannot wrap before the remainder is taken. With a
    // duration of 1000, time 900 plus 250 ms lands on 150.
    const U32 t = U32((U64(light.curTime) + ms) % animated.duration);
    light.curTime = t;
    light.curState = findState(interior, animated, t);
    const Interior::LightState& a = interior->mLightStates[animated.stateIndex + light.curState];
    // The last state blends back into the first over what is left of the duration. With states at
    // 0, 400 and 700 and a duration of 1000, t = 850 is halfway from state 2 to state 0.
    const bool last = light.curState + 1 >= animated.stateCount;
    const Interior::LightState& b = interior->mLightStates[animated.stateIndex + (last ? 0 : light.curState + 1)];
    const S64 span = last ? S64(animated.duration) - S64(a.stateTime) : S64(b.stateTime) - S64(a.stateTime);
    light.curColor = interpolate(a, b, t, span);
}

void InteriorInstance::updateFlickerLight(Interior* interior, LightInfo::Light& light, U32 index, U32 ms) {
    if (index >= interior->mAnimatedLights.size())
        return;
    const Interior::AnimatedLight& animated = interior->mAnimatedLights[index];
    if (animated.stateCount < 2)
        return;
    static MRandomLCG flickerRandom;
    light.curTime += ms;
    // The second state's time serves as the pause between picks; until it has passed the light
    // keeps its colour.
    if (light.curTime < interior->mLightStates[animated.stateIndex + 1].stateTime)
        return;
    // Restarting at 0 drops the excess, so one update makes at most one pick however long it was.
    light.curTime = 0;
    // A random moment from 0 to the duration inclusive picks the state, so a state that spans more
    // time comes up more often. With times 0, 100 and 250 and a duration of 400, state 0 holds 100
    // of the 401 moments and state 2 holds 151. The colour then jumps without blending.
    const U32 r = U32(U64(flickerRandom.randI()) % (U64(animated.duration) + 1));
    light.curState = findState(interior, animated, r);
    light.curColor = stateColor(interior->mLightStates[animated.stateIndex + light.curState]);
}

void InteriorInstance::updateRampLight(Interior* interior, LightInfo::Light& light, U32 index, U32 ms) {
    if (index >= interior->mAnimatedLights.size())
        return;
    const Interior::AnimatedLight& animated = interior->mAnimatedLights[index];
    if (animated.stateCount == 0)
        return;
    // Time stops at the duration, so the ramp holds its end. If the duration falls short of the
    // last state's time the light halts between states: states at 0 and 500 with a duration of 400
    // end 80 percent of the way.
    const U32 t = U32(std::min<U64>(U64(light.curTime) + ms, animated.duration));
    light.curTime = t;
    light.curState = findState(interior, animated, t);
    const Interior::LightState& a = interior->mLightStates[animated.stateIndex + light.curState];
    if (light.curState + 1 >= animated.stateCount) {
        light.curColor = stateColor(a);
        return;
    }
    const Interior::LightState& b = interior->mLightStates[animated.stateIndex + light.curState + 1];
    light.curColor = interpolate(a, b, t, S64(b.stateTime) - S64(a.stateTime));
}

void InteriorInstance::installLight(U32 detail, U32 index) {
    if (!isLoaded() || detail >= getNumDetailLevels() || detail >= mLightInfo.size())
        return;
    Interior* interior = getDetailLevel(detail);
    LightInfo& info = mLightInfo[detail];
    if (!validLight(interior, info, index))
        return;
    const Interior::AnimatedLight& animated = interior->mAnimatedLights[index];
    const LightInfo::Light& light = info.lights[index];
    if (light.curState >= animated.stateCount)
        return;
    const Interior::LightState& state = interior->mLightStates[animated.stateIndex + light.curState];
    for (U32 k = state.dataIndex; k < U32(state.dataIndex) + state.dataCount; ++k) {
        const Interior::LightStateData& data = interior->mStateData[k];
        if (data.lightSlot >= info.stateDataInfo.size() || data.surfaceIndex >= info.surfaceChanged.getSize())
            continue;
        LightInfo::StateDataInfo& slot = info.stateDataInfo[data.lightSlot];
        // The map points into the level's shared intensity data and is not owned by the slot. Null
        // stands for no light on this surface, which still has to be flagged below so that the
        // earlier contribution disappears.
        slot.curMap = data.intensityMapOffset == Interior::NoIntensityMap
                          ? nullptr
                          : interior->mLightIntensityData.address() + data.intensityMapOffset;
        // This is the light's blended colour, not the colour of the state, so the surfaces follow
        // the passage between states.
        slot.curColor = light.curColor;
        slot.alarm = light.alarm;
        info.surfaceChanged.set(data.surfaceIndex);
    }
}

void InteriorInstance::intensityMapMerge(U8* lightMap, U32 width, U32 height, const U8* intensityMap,
                                         const ColorI& color) {
    const U32 channels[3] = {color.red, color.green, color.blue};
    for (U32 i = 0; i < width * height; ++i) {
        const U32 v = intensityMap[i];
        for (U32 c = 0; c < 3; ++c) {
            // The product is rounded and divided by 256: colour 200 with intensity 128 adds 100.
            // On a texel of 180 that makes 280, which is held at 255 rather than wrapping round to
            // a dark 24.
            const U32 sum = lightMap[3 * i + c] + ((channels[c] * v + 128) >> 8);
            lightMap[3 * i + c] = U8(sum > 255 ? 255 : sum);
        }
    }
}

void InteriorInstance::echoTriggerableLights() {
    if (!isLoaded() || getNumDetailLevels() == 0)
        return;
    Interior* interior = getDetailLevel(0);
    const U32 triggerable = interior->getTriggerableLightCount();
    Con::printf("Interior: %s", mInteriorFileName);
    Con::printf("  %d Triggerable lights:", S32(interior->mTriggerableLightCount));
    for (U32 j = 0; j < triggerable; ++j) {
        const Interior::AnimatedLight& light = interior->mAnimatedLights[j];
        Con::printf("  - %s [%s, Duration: %g, NumStates: %d]", interior->getName(light.nameIndex),
                    Interior::getLightTypeString(Interior::LightType(light.flags & Interior::LightTypeMask)),
                    F64(F32(light.duration)), S32(light.stateCount));
    }
}
