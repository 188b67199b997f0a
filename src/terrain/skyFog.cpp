// The sky's fog storms and pulsing fog. Percentages move in steps of 32 ms of simulation time; a
// storm of t seconds over n volumes gives each volume 32 t / n steps, and the volumes change one
// after another, upwards when the fog thickens and downwards when it thins.
#include "console/console.h"
#include "sim/sim.h"
#include "terrain/sky.h"

#include <algorithm>
#include <utility>

// Only records the order; startStormFog is what sets the volumes moving.
void Sky::stormFogOn(F32 percentage, F32 time) {
    mStormFogData.time = time;
    // A target of zero or more means an earlier order exists, and the new storm starts from that
    // target. After a target of 0.8, an order for 0.3 starts at 0.8 and is goingOut. The old
    // target must be read before it is overwritten below.
    if (mStormFogData.endPercentage >= 0.0f) {
        mStormFogData.state = mStormFogData.endPercentage <= percentage ? comingIn : goingOut;
        mStormFogPercentage = mStormFogData.endPercentage;
    } else {
        mStormFogData.state = mStormFogPercentage <= percentage ? comingIn : goingOut;
    }
    mStormFogData.endPercentage = percentage;
    setMaskBits(StormFogMask);
}

void Sky::startStormFog() {
    const U32 n = mNumFogVolumes;
    const F32 p = mStormFogPercentage;
    // Each volume takes at least one 32-ms step, as a cloud storm does: a time as small as 1e-40
    // passes as a number but would make the speeds infinite.
    const F32 steps = std::max(32.0f * mStormFogData.time / F32(n), 1.0f);
    // A storm still running is finished at once: every volume jumps to its old target before the
    // new speeds are worked out from where the volumes stand.
    if (mStormFogOn)
        for (U32 i = 0; i < n; i++)
            mFogVolumes[i].percentage = mStormFogData.volume[i].endPercentage;
    mStormFogOn = true;
    const S32 k = mStormFogVolume;
    // A negative volume number means the storm covers all volumes. With 10 seconds and two volumes
    // there are 160 steps, so going from 0.2 to 1.0 gives a speed of 0.005 a step.
    if (k < 0) {
        for (U32 i = 0; i < n; i++) {
            StormFogVolume& r = mStormFogData.volume[i];
            r.speed = (p - mFogVolumes[i].percentage) / steps;
            // Decided by the previous target, not by where the volume stands (kept as it was).
            r.state = r.endPercentage <= p ? comingIn : goingOut;
            // An inactive volume aims at the percentage it already has, so its turn leaves it
            // unchanged.
            r.endPercentage = r.active ? p : mFogVolumes[i].percentage;
            mStormFogData.current = r.state == comingIn ? 0 : S32(n) - 1;
        }
    } else if (U32(k) < n) {
        StormFogVolume& r = mStormFogData.volume[k];
        r.speed = (p - mFogVolumes[k].percentage) / steps;
        r.state = mFogVolumes[k].percentage <= p ? comingIn : goingOut;
        r.endPercentage = p;
        mStormFogData.current = k;
    }
}

void Sky::resumeStormFog(U32 elapsed) {
    const U32 now = Sim::getCurrentTime();
    Con::printf("Server Storm Time: %u", elapsed);
    Con::printf("Get Current Time: %u", now);
    mStormFogOn = true;
    // Back-dating the last update makes the next updateFog catch up in one call: 3200 ms elapsed
    // becomes 100 steps.
    mStormFogData.lastTime = now - elapsed;
    Con::printf("READ OFFSET: %g", F32(U32(now - mStormFogData.lastTime)) / 32.0f);
    const U32 n = mNumFogVolumes;
    const F32 s = mStormFogPercentage, p = mStormFogData.endPercentage;
    const F32 steps = 32.0f * mStormFogData.time / F32(n);
    for (U32 i = 0; i < n; i++) {
        StormFogVolume& r = mStormFogData.volume[i];
        // Active volumes return to the storm's starting percentage first, because the target and
        // speed below are taken from it.
        if (r.active)
            mFogVolumes[i].percentage = s;
        r.endPercentage = r.active ? p : mFogVolumes[i].percentage;
        r.speed = (p - mFogVolumes[i].percentage) / steps;
        r.state = mStormFogData.state;
        mStormFogData.current = r.state == comingIn ? 0 : S32(n) - 1;
    }
}

void Sky::updateFog() {
    StormFogData& d = mStormFogData;
    const U32 n = mNumFogVolumes;
    // With no volumes or an index outside them, the storm is ended before anything is indexed.
    if (n == 0 || d.current < 0 || U32(d.current) >= n) {
        mStormFogOn = false;
        return;
    }
    const U32 now = Sim::getCurrentTime();
    F32 steps = 1.0f;
    // A zero lastTime marks a storm that has just begun, which moves one step. Otherwise a gap of
    // 64 ms moves two.
    if (d.lastTime != 0)
        steps = F32(U32(now - d.lastTime)) / 32.0f;
    Con::printf("OFFSET: %g", steps);
    d.lastTime = now;

    mFogVolumes[d.current].percentage += steps * d.volume[d.current].speed;
    F32 carry = 0.0f;
    // What a volume overshoots goes to the next one, which is then tested in turn, so a long gap
    // can finish several volumes in one call. Reaching 1.25 with a target of 1.0 carries 0.25 on.
    // Landing exactly on the target carries nothing, and the next volume starts at the next call.
    do {
        carry = 0.0f;
        const S32 c = d.current;
        FogVolume& v = mFogVolumes[c];
        StormFogVolume& r = d.volume[c];
        if (r.state == comingIn && v.percentage >= r.endPercentage) {
            carry = v.percentage - r.endPercentage;
            v.percentage = r.endPercentage;
            r.state = isDone;
            d.current += 1;
            if (U32(d.current) >= n) {
                // The index is parked on a valid volume, and the cleared time lets the next storm
                // begin with a single step.
                d.current = S32(n) - 1;
                d.lastTime = 0;
                mStormFogOn = false;
                Con::printf("FOG IS DONE");
            } else {
                mFogVolumes[d.current].percentage += carry;
            }
        } else if (r.state == goingOut && v.percentage <= r.endPercentage) {
            carry = r.endPercentage - v.percentage;
            v.percentage = r.endPercentage;
            r.state = isDone;
            d.current -= 1;
            if (d.current < 0) {
                d.current = 0;
                d.lastTime = 0;
                mStormFogOn = false;
                Con::printf("FOG IS DONE");
            } else {
                mFogVolumes[d.current].percentage -= carry;
            }
        }
    } while (carry > 0.0f && mStormFogOn);
    if (SceneGraph* graph = getSceneManager())
        graph->setFogVolumes(mNumFogVolumes, mFogVolumes);
}

void Sky::setupRealFog() {
    const U32 n = mNumFogVolumes;
    for (U32 i = 0; i < n; i++) {
        StormFogVolume& r = mStormFogData.volume[i];
        r.startPercentage = mRealFogMax;
        r.endPercentage = mRealFogMin;
        // The speed grows with the square of the count from the top: three volumes get 9, 4 and 1
        // times the base. It is negative because the pulse first falls from the maximum to the
        // minimum.
        const F32 k = F32(n - i);
        r.speed = -(mRealFogSpeed * k * k);
    }
    // Lower volumes move faster, but the first two trade places.
    std::swap(mStormFogData.volume[0].speed, mStormFogData.volume[1].speed);
}

void Sky::updateRealFog() {
    for (U32 i = 0; i < mNumFogVolumes; i++) {
        FogVolume& v = mFogVolumes[i];
        StormFogVolume& r = mStormFogData.volume[i];
        // The speed is added once per call, without the clock that updateFog uses.
        v.percentage += r.speed;
        // The sign of the speed tells which side of the target counts as past it. There the volume
        // is held at the target, the two ends trade places and the speed turns round, so it swings
        // between minimum and maximum.
        if ((r.speed < 0.0f && v.percentage <= r.endPercentage) ||
            (r.speed > 0.0f && v.percentage >= r.endPercentage)) {
            v.percentage = r.endPercentage;
            std::swap(r.startPercentage, r.endPercentage);
            r.speed = -r.speed;
        }
    }
    if (SceneGraph* graph = getSceneManager())
        graph->setFogVolumes(mNumFogVolumes, mFogVolumes);
}
