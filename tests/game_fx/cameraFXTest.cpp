// Camera shakes against the closed form: amplitude x 1 / (1 + t x falloff)^2 and a sine per axis,
// computed here in double precision from the same inputs.
#include "game/fx/cameraFXMgr.h"
#include "math/mRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// The fade uses the elapsed time as a fraction of the duration, capped at 1, while the sine runs
// on the uncapped time. With falloff 10 and duration 1, 0.016 s gives a fade of 1 / 1.16^2, about
// 0.743.
MatrixF expectedShake(const Point3F& freq, const Point3F& amp, F32 falloff, F32 duration, const Point3F& phase,
                      F32 elapsed) {
    const F64 t = std::min(1.0, F64(elapsed) / F64(duration));
    const F64 fade = 1.0 / ((1.0 + t * falloff) * (1.0 + t * falloff));
    const F32 f[3] = {freq.x, freq.y, freq.z}, a[3] = {amp.x, amp.y, amp.z}, p[3] = {phase.x, phase.y, phase.z};
    F32 off[3], ang[3];
    for (int i = 0; i < 3; ++i) {
        off[i] = F32(a[i] * fade * std::sin(f[i] * 2 * M_PI * F64(p[i] + elapsed)));
        // Each axis turns by ten degrees per unit of offset: an offset of 0.5 is 5 degrees, about
        // 0.087 radians.
        ang[i] = F32(10.0 * off[i] * M_PI / 180.0);
    }
    MatrixF m(Point3F(ang[0], ang[1], ang[2]));
    m.setColumn(3, Point3F(off[0], off[1], off[2]));
    return m;
}

void expectNear(const MatrixF& a, const MatrixF& b, F32 tol) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], b[i], tol) << "element " << i;
}

// The fields are filled in before init(). Each call also advances gRandGen, so tests seed it first
// and the order of calls decides the phases.
CameraShake* shake(const Point3F& freq, const Point3F& amp, F32 duration, F32 falloff) {
    auto* s = new CameraShake;
    s->frequency = freq;
    s->startAmplitude = amp;
    s->duration = duration;
    s->falloff = falloff;
    s->init();
    return s;
}

TEST(CameraFX, AShakeFollowsTheClosedFormAndDrawsItsPhasesFromTheGlobalGenerator) {
    gRandGen.setSeed(7);
    std::minstd_rand0 ref(7);
    // The declarators are evaluated left to right, so y takes the first draw and z the second. The
    // factor is 2^-31, which brings a draw into 0 to 1.
    const F32 py = F32(F64(ref()) * 4.656612873077393e-10), pz = F32(F64(ref()) * 4.656612873077393e-10);
    CameraShake* s = shake(Point3F(3, 5, 0), Point3F(1, 2, 4), 1.0f, 10.0f);
    // The x phase is fixed at zero and uses no draw; z uses one even though its frequency is zero.
    EXPECT_EQ(s->phaseOffset, Point3F(0, py, pz));
    CameraFXManager mgr;
    mgr.addFX(s);
    F32 elapsed = 0;
    // The steps add up to 0.666 s, short of the 1 s duration, so the shake is still held by the
    // manager whenever s is read.
    for (F32 dt : {0.016f, 0.1f, 0.25f, 0.3f}) {
        elapsed += dt;
        mgr.update(dt);
        SCOPED_TRACE(elapsed);
        const F32 t = elapsed;
        EXPECT_NEAR(s->amplitude.y, 2.0 / ((1 + t * 10.0) * (1 + t * 10.0)), 1e-6);
        expectNear(mgr.getTrans(), expectedShake(s->frequency, s->startAmplitude, 10, 1, s->phaseOffset, elapsed),
                   1e-5f);
    }
    // No frequency on z: no offset there whatever the amplitude; x starts at zero phase.
    EXPECT_EQ(mgr.getTrans()[11], 0.0f);
}

TEST(CameraFX, TheFadeStopsAtItsFinalValueAndAnExpiredShakeContributesOnceMore) {
    gRandGen.setSeed(1);
    CameraFXManager mgr;
    CameraShake* s = shake(Point3F(2, 2, 2), Point3F(1, 1, 1), 0.5f, 4.0f);
    mgr.addFX(s);
    // Half the duration: the fade is 1 / (1 + 0.5 x 4)^2 = 1/9 and the shake stays in the list.
    mgr.update(0.25f);
    EXPECT_EQ(mgr.getCount(), 1u);
    mgr.update(0.25f); // reaches the duration: fade exactly 1/25, still applied, then gone
    EXPECT_EQ(mgr.getCount(), 0u);
    const MatrixF last = mgr.getTrans();
    EXPECT_FALSE(last.isIdentity());
    mgr.update(0.1f);
    EXPECT_TRUE(mgr.getTrans().isIdentity());
    mgr.clear(); // empty: nothing happens
}

TEST(CameraFX, TwoShakesCombineInTheOrderTheyWereAdded) {
    gRandGen.setSeed(3);
    CameraFXManager mgr;
    CameraShake* a = shake(Point3F(1, 3, 5), Point3F(2, 1, 3), 2.0f, 10.0f);
    CameraShake* b = shake(Point3F(4, 1, 2), Point3F(1, 3, 2), 2.0f, 5.0f);
    mgr.addFX(a);
    mgr.addFX(b);
    // Well inside both durations, so a and b are still there to be read below.
    mgr.update(0.137f);
    MatrixF ab;
    ab.mul(a->getTrans(), b->getTrans());
    MatrixF ba;
    ba.mul(b->getTrans(), a->getTrans());
    expectNear(mgr.getTrans(), ab, 1e-6f);
    // Guards the comparison above: if both products were equal, a match with ab would say nothing
    // about the order.
    bool differs = false;
    for (int i = 0; i < 16; ++i)
        differs = differs || std::fabs(ab[i] - ba[i]) > 1e-4f;
    EXPECT_TRUE(differs);
    // Clearing keeps the last combined transform.
    mgr.clear();
    EXPECT_EQ(mgr.getCount(), 0u);
    expectNear(mgr.getTrans(), ab, 1e-6f);
}

} // namespace
