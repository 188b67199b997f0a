// GuiBitmapFxCtrl: a transformed bitmap whose angle, grey level, alpha, pivot and scale follow
// periodic waves of virtual time, evaluated before each draw. Phases count from virtual time 0,
// so controls with the same waves move in step.
#pragma once

#include "gui/game/guiBitmapExCtrl.h"

class GuiBitmapFxCtrl : public GuiBitmapExCtrl {
    typedef GuiBitmapExCtrl Parent;

public:
    enum WaveFunction { None = 0, Sin, Triangle, Square, Sawtooth, Inversesawtooth };

    struct WaveForm {
        S32 function = None;
        F32 base = 0.0f;
        F32 amplitude = 0.0f;
        F32 frequency = 0.0f; // cycles per second
        F32 phase = 0.0f;     // cycles

        void set(WaveFunction f, F32 b, F32 a, F32 freq, F32 ph) {
            function = f, base = b, amplitude = a, frequency = freq, phase = ph;
        }
        bool active() const { return function != None; }
        // The value at t seconds; 0 for an inactive channel.
        F32 evaluate(F32 t) const;
    };

    // The channels, in the order of their fields.
    enum Channel { AngleWave = 0, ColorWave, AlphaWave, PivotXWave, PivotYWave, ScaleXWave, ScaleYWave, WaveCount };

    DECLARE_CLASS_RECORD(GuiBitmapFxCtrl)
    static void initPersistFields();

    ~GuiBitmapFxCtrl() override;
    bool onWake() override;
    void onSleep() override;
    void onRender(Point2I offset, const RectI& updateRect) override;

    const WaveForm& getWave(Channel c) const { return mWaves[c]; }
    void setWave(Channel c, const WaveForm& wave);
    void setWave(Channel c, WaveFunction f, F32 base, F32 amplitude, F32 frequency, F32 phase);
    void setWaveAlphaPhaseRand(F32 phase);

    // Writes the active channels' values at t seconds into the transform.
    void applyWaves(F32 t);

private:
    WaveForm mWaves[WaveCount];
};

// Names ignore letter case; any other text is "None".
GuiBitmapFxCtrl::WaveFunction StringToWaveFunction(const char* name);
// "None" for values outside the named functions.
const char* WaveFunctionToString(S32 function);
