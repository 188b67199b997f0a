// TSThread: one sequence playing on one shape instance. Positions run from 0 (start of the
// sequence) to 1 (its end); while a thread blends into a new sequence it is in transition.
#pragma once

#include "math/mMatrix.h"
#include "ts/tsShape.h"

class TSShapeInstance;

class TSThread {
public:
    S32 priority = 0;
    TSShapeInstance* shapeInstance = nullptr;
    const TSShape::Sequence* sequence = nullptr;
    F32 pos = 0.0f;
    F32 timeScale = 1.0f;
    S32 keyNum1 = 0, keyNum2 = 0;
    F32 keyPos = 0.0f;
    bool blendDisabled = false;
    bool inTransition = false;
    F32 transitionDuration = 0.0f;
    F32 transitionPos = 0.0f;
    F32 transitionDirection = 1.0f;
    F32 transitionTargetScale = 1.0f;
    TSIntegerSet oldRotationNodes, oldTranslationNodes, oldScaleNodes;
    S32 oldSequence = 0;
    F32 oldPos = 0.0f;
    F32 pathStart = 0.0f, pathEnd = 0.0f;
    S32 pathLoop = 0;
    bool makePath = false;

    explicit TSThread(TSShapeInstance* inst);

    void setSequence(S32 seq, F32 pos);
    void transitionToSequence(S32 seq, F32 pos, F32 duration, bool continuePlay);
    void advancePos(F32 delta);
    void advanceTime(F32 seconds);
    // Seconds the thread's position spans: the transition's while in transition.
    F32 getDuration() const;
    static void selectKeyframes(F32 pos, const TSShape::Sequence* seq, S32* k1, S32* k2, F32* kpos);
    void selectKeyframes(F32 p) { selectKeyframes(p, sequence, &keyNum1, &keyNum2, &keyPos); }
    void animateTriggers();
    void activateTriggers(F32 a, F32 b);
    void getGround(F32 p, MatrixF* out) const;
    void setKeyframeNumber(S32 k) {
        keyNum1 = keyNum2 = k;
        keyPos = 0.0f;
        pos = 0.0f;
    }
    // Thread order: non-blend first, then higher priority first.
    S32 operator<(const TSThread& o) const;

private:
    // Sets the sequence fields without touching a running transition.
    void assignSequence(S32 seq, F32 pos);
};
