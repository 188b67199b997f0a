/*
 * Animates the bitmap control it derives from by driving its angle, colour, alpha, pivot and scale
 * with periodic waves, one per channel. Before each draw the active waves are evaluated at the
 * current virtual time and stored through the parent's setters, replacing whatever a script or
 * field had put there. Channels without an active wave keep their values. The fields and script
 * methods that set the waves are generated per channel.
 */
#include "gui/game/guiBitmapFxCtrl.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/stringTable.h"
#include "gui/guiServices.h"
#include "platform/platformString.h"
#include "sim/consoleTypes.h"
#include "sim/scriptNumber.h"

#include <cmath>
#include <cstdio>

IMPLEMENT_CLASS_RECORD(GuiBitmapFxCtrl);

namespace {

// WaveFunctionToString uses the function's value as an index here, so the rows must stay in the
// order of the enum's values.
const EnumTable::Enums kWaveFunctionEnums[] = {
    {GuiBitmapFxCtrl::None, "None"},
    {GuiBitmapFxCtrl::Sin, "Sin"},
    {GuiBitmapFxCtrl::Triangle, "Triangle"},
    {GuiBitmapFxCtrl::Square, "Square"},
    {GuiBitmapFxCtrl::Sawtooth, "Sawtooth"},
    {GuiBitmapFxCtrl::Inversesawtooth, "Inversesawtooth"},
};
EnumTable waveFunctionTypeEnums(6, kWaveFunctionEnums);

// Indexed by channel, so the order must follow Channel. These are also the beginnings of the
// script field names, such as AngleFunction.
const char* const kChannelNames[GuiBitmapFxCtrl::WaveCount] = {"Angle",  "Color",  "Alpha", "PivotX",
                                                               "PivotY", "ScaleX", "ScaleY"};

} // namespace

// Letter case is ignored; a null or unknown name gives None.
GuiBitmapFxCtrl::WaveFunction StringToWaveFunction(const char* name) {
    for (const EnumTable::Enums& e : kWaveFunctionEnums)
        if (name && dStricmp(name, e.enumName) == 0)
            return GuiBitmapFxCtrl::WaveFunction(e.enumValue);
    return GuiBitmapFxCtrl::None;
}

const char* WaveFunctionToString(S32 function) {
    // The range check keeps a stray stored value from indexing outside the table.
    return function >= GuiBitmapFxCtrl::Sin && function <= GuiBitmapFxCtrl::Inversesawtooth
               ? kWaveFunctionEnums[function].enumName
               : "None";
}

F32 GuiBitmapFxCtrl::WaveForm::evaluate(F32 t) const {
    const F32 v = t * frequency + phase;
    // The position within the cycle, with phase counted in cycles: t 2.25, frequency 2 and phase
    // 0.25 give v 4.75 and x 0.75. Rounding down rather than toward zero keeps negative times in
    // step: -0.25 also gives 0.75.
    const F32 x = v - std::floor(v);
    F32 f;
    switch (function) {
    case None:
        // None ignores the base as well.
        return 0.0f;
    case Sin:
        f = F32(std::sin(6.283185307179586 * F64(x)));
        break;
    case Triangle:
        // Rises from -1 at x 0 to 1 at x 0.5, then falls back.
        f = x < 0.5f ? 4.0f * x - 1.0f : 3.0f - 4.0f * x;
        break;
    case Square:
        f = x < 0.5f ? 1.0f : -1.0f;
        break;
    case Inversesawtooth:
        // Both sawtooths run between 0 and 1, not -1 and 1, so they stay on one side of the base.
        // With base 10 and amplitude 4, x 0.25 gives 13 here and 11 for Sawtooth, while Square
        // switches between 14 and 6.
        f = 1.0f - x;
        break;
    default: // Sawtooth, and any other stored value
        f = x;
        break;
    }
    return base + amplitude * f;
}

void GuiBitmapFxCtrl::initPersistFields() {
    Parent::initPersistFields();
    addGroup("FX");
    // Field names live as long as the program: the string table keeps them.
    for (S32 c = 0; c < WaveCount; c++) {
        // Each channel's fields point into its own element of mWaves.
        const size_t at = FIELD_OFFSET(mWaves, GuiBitmapFxCtrl) + size_t(c) * sizeof(WaveForm);
        auto name = [c](const char* suffix) {
            char buffer[64];
            std::snprintf(buffer, sizeof(buffer), "%s%s", kChannelNames[c], suffix);
            return StringTable->insert(buffer);
        };
        addField(name("Function"), TypeEnum, at + offsetof(WaveForm, function), 1, &waveFunctionTypeEnums);
        addField(name("Base"), TypeF32, at + offsetof(WaveForm, base));
        addField(name("Amplitude"), TypeF32, at + offsetof(WaveForm, amplitude));
        addField(name("Frequency"), TypeF32, at + offsetof(WaveForm, frequency));
        addField(name("Phase"), TypeF32, at + offsetof(WaveForm, phase));
    }
    endGroup("FX");
}

GuiBitmapFxCtrl::~GuiBitmapFxCtrl() = default;

bool GuiBitmapFxCtrl::onWake() {
    return Parent::onWake();
}

void GuiBitmapFxCtrl::onSleep() {
    Parent::onSleep();
}

void GuiBitmapFxCtrl::setWave(Channel c, const WaveForm& wave) {
    mWaves[c] = wave;
    setUpdate();
}

void GuiBitmapFxCtrl::setWave(Channel c, WaveFunction f, F32 base, F32 amplitude, F32 frequency, F32 phase) {
    mWaves[c].set(f, base, amplitude, frequency, phase);
    setUpdate();
}

void GuiBitmapFxCtrl::setWaveAlphaPhaseRand(F32 phase) {
    // The phase is stored as given, with nothing random added; 0.5 shifts the alpha wave by half a
    // cycle.
    mWaves[AlphaWave].phase = phase;
    setUpdate();
}

void GuiBitmapFxCtrl::applyWaves(F32 t) {
    const WaveForm* w = mWaves;
    if (w[AngleWave].active())
        setAngle(w[AngleWave].evaluate(t));
    if (w[ColorWave].active() || w[AlphaWave].active()) {
        // Starts from the present colour, so an alpha wave alone keeps red, green and blue, and a
        // colour wave alone keeps alpha.
        ColorF c = mColor;
        if (w[AlphaWave].active())
            c.alpha = w[AlphaWave].evaluate(t);
        // One value for all three, so the wave gives a grey tint.
        if (w[ColorWave].active())
            c.red = c.green = c.blue = w[ColorWave].evaluate(t);
        setColor(c);
    }
    if (w[PivotXWave].active() || w[PivotYWave].active()) {
        Point2I p = mPivot;
        // Truncated toward zero: 2.9 and -2.9 become 2 and -2.
        if (w[PivotXWave].active())
            p.x = truncToInt(w[PivotXWave].evaluate(t));
        if (w[PivotYWave].active())
            p.y = truncToInt(w[PivotYWave].evaluate(t));
        setPivot(p);
    }
    if (w[ScaleXWave].active() || w[ScaleYWave].active()) {
        Point2F s = mScale;
        if (w[ScaleXWave].active())
            s.x = w[ScaleXWave].evaluate(t);
        if (w[ScaleYWave].active())
            s.y = w[ScaleYWave].evaluate(t);
        // The point overload lets a wave pass through zero and below; the two-number one would
        // turn those values into 1.
        setScale(s);
    }
}

void GuiBitmapFxCtrl::onRender(Point2I offset, const RectI& updateRect) {
    // Converted to seconds, so a frequency counts cycles per virtual second. This must come before
    // the parent's render, which draws with the values stored here.
    applyWaves(F32(F64(Gui::virtualMilliseconds()) * 0.001));
    Parent::onRender(offset, updateRect);
}

// ---- script methods ----

namespace {

// Every value whole, however large.
const char* waveText(const GuiBitmapFxCtrl::WaveForm& w) {
    const char* name = WaveFunctionToString(w.function);
    // Same order as the setWave arguments. The first call measures, so the buffer fits the text
    // exactly.
    const int n = std::snprintf(nullptr, 0, "%s %f %f %f %f", name, w.base, w.amplitude, w.frequency, w.phase) + 1;
    char* buffer = Con::getReturnBuffer(U32(n));
    std::snprintf(buffer, size_t(n), "%s %f %f %f %f", name, w.base, w.amplitude, w.frequency, w.phase);
    return buffer;
}

void setWaveFromArgs(GuiBitmapFxCtrl* object, GuiBitmapFxCtrl::Channel c, const char** argv) {
    F32 wave[4];
    // One refused number leaves the whole wave as it was, its function included.
    if (ScriptNumber::toFloats(argv + 3, 4, "GuiBitmapFxCtrl wave", wave))
        object->setWave(c, StringToWaveFunction(argv[2]), wave[0], wave[1], wave[2], wave[3]);
}

} // namespace

// The 7 counts two leading entries before the five arguments, which is why the function name is
// argv[2] and the numbers start at argv[3].
#define WAVE_METHODS(channel, name)                                                                                    \
    ConsoleMethod(GuiBitmapFxCtrl, getWave##name, const char*, 2, 2, "GuiBitmapFxCtrl.getWave" #name "()") {          \
        return waveText(object->getWave(GuiBitmapFxCtrl::channel));                                                    \
    }                                                                                                                  \
    ConsoleMethod(GuiBitmapFxCtrl, setWave##name, void, 7, 7,                                                         \
                  "GuiBitmapFxCtrl.setWave" #name "(function, base, amplitude, frequency, phase)") {                  \
        setWaveFromArgs(object, GuiBitmapFxCtrl::channel, argv);                                                       \
    }

// Makes getWaveAngle and setWaveAngle; the lines below do the same for their channels.
WAVE_METHODS(AngleWave, Angle)
WAVE_METHODS(ColorWave, Color)
WAVE_METHODS(AlphaWave, Alpha)
WAVE_METHODS(PivotXWave, PivotX)
WAVE_METHODS(PivotYWave, PivotY)
WAVE_METHODS(ScaleXWave, ScaleX)
WAVE_METHODS(ScaleYWave, ScaleY)

ConsoleMethod(GuiBitmapFxCtrl, setWaveAlphaPhase, void, 3, 3, "GuiBitmapFxCtrl.setWaveAlphaPhaseRand()") {
    F32 phase;
    // A refused number keeps the old phase.
    if (ScriptNumber::toFloat(argv[2], "GuiBitmapFxCtrl::setWaveAlphaPhase phase", &phase))
        object->setWaveAlphaPhaseRand(phase);
}
