/*
 * Works out, frame by frame, which detail each prepared instance shows and what that costs in
 * polygons. begin() advances a tag and clears the counts, selectPotential() fills the instance's
 * record and stamps it with the tag, selectCurrent() copies the recorded detail into the instance,
 * and end() recycles records left with an older tag. Instance and record point at each other, and
 * the record counts as the instance's own while both pointers agree. The static wrappers forward
 * to one shared manager and do nothing, or return false, while it does not exist.
 */
#include "ts/detailManager.h"

#include "console/console.h"
#include "sim/consoleTypes.h"
#include "ts/tsPartInstance.h"
#include "ts/tsShapeInstance.h"

#include <type_traits>

DetailManager* DetailManager::smDetailManager = nullptr;
F32 DetailManager::smDetailScale = 1.0f;
S32 DetailManager::smMaxPolyLimit = 20000;
S32 DetailManager::smMinPolyLimit = 2000;
S32 DetailManager::smLimitRange = 1000;
S32 DetailManager::smPolysTriedToRender = 0;
S32 DetailManager::smPolysDidRender = 0;
// With {0, 0, 2} each fallback goes one detail lower at once, and the lowest visible detail is
// held for two further levels before the instance is dropped.
DetailManager::DetailProfile DetailManager::smDefaultProfile = {0, 0, 2};

DetailManager::DetailManager() = default;

// The manager owns the records. Each sits in one of the two lists, so this frees it once.
DetailManager::~DetailManager() {
    for (U32 i = 0; i < mActiveRecords.size(); i++)
        delete mActiveRecords[i];
    for (U32 i = 0; i < mFreeRecords.size(); i++)
        delete mFreeRecords[i];
}

void DetailManager::init() {
    if (!smDetailManager)
        smDetailManager = new DetailManager;
}

void DetailManager::shutdown() {
    delete smDetailManager;
    smDetailManager = nullptr;
}

void DetailManager::consoleInit() { Con::addVariable("$pref::TS::autoDetail", TypeF32, &smDetailScale); }

void DetailManager::beginPrepRender() {
    if (smDetailManager)
        smDetailManager->begin();
}

void DetailManager::endPrepRender() {
    if (smDetailManager)
        smDetailManager->end();
}

void DetailManager::selectPotentialDetails(TSShapeInstance* inst, F32 size, F32 scale) {
    if (smDetailManager)
        smDetailManager->selectPotential(inst, size, scale, &smDefaultProfile);
}

void DetailManager::selectPotentialDetails(TSPartInstance* inst, F32 size, F32 scale) {
    if (smDetailManager)
        smDetailManager->selectPotential(inst, size, scale, &smDefaultProfile);
}

bool DetailManager::selectCurrentDetail(TSShapeInstance* inst) {
    return smDetailManager && smDetailManager->selectCurrent(inst);
}

bool DetailManager::selectCurrentDetail(TSPartInstance* inst) {
    return smDetailManager && smDetailManager->selectCurrent(inst);
}

void DetailManager::begin() {
    mInPrepRender = true;
    mTag++;
    mPolyCount = 0;
    for (S32& b : mBumpPolys)
        b = 0;
    // Scale 0 gives a limit of 2000, 0.5 gives 11000 and 1 gives 20000. The scale is not clamped
    // here, so a larger one goes past smMaxPolyLimit.
    mPolyLimit = S32(smDetailScale * F32(smMaxPolyLimit - smMinPolyLimit)) + smMinPolyLimit;
}

void DetailManager::end() {
    mInPrepRender = false;
    smPolysDidRender = smPolysTriedToRender = mPolyCount;
    // Released from the end of the list, the kept records closing up in their order: one pass,
    // however many instances left the view at once.
    for (S32 i = S32(mActiveRecords.size()) - 1; i >= 0; i--) {
        DetailData* rec = mActiveRecords[U32(i)];
        if (rec->tag == mTag)
            continue;
        // The instance may still point at this record. With the back pointers cleared,
        // selectCurrent() refuses it and record() takes another one, even before this one is
        // reused.
        rec->shapeInstance = nullptr;
        rec->partInstance = nullptr;
        mFreeRecords.push_back(rec);
    }
    // Released records keep their old tag, so this pass can still tell them from the kept ones.
    U32 kept = 0;
    for (U32 i = 0; i < mActiveRecords.size(); i++)
        if (mActiveRecords[i]->tag == mTag)
            mActiveRecords[kept++] = mActiveRecords[i];
    mActiveRecords.setSize(kept);
}

// A reused record still holds its last owner's values, so the caller has to fill it. record() sets
// everything but priority, which is computePriority()'s.
DetailManager::DetailData* DetailManager::getNewDetailData() {
    DetailData* rec;
    if (!mFreeRecords.empty()) {
        rec = mFreeRecords.last();
        mFreeRecords.decrement();
    } else {
        rec = new DetailData;
    }
    mActiveRecords.push_back(rec);
    return rec;
}

template <class Inst, class Polys>
void DetailManager::record(Inst* inst, DetailData*& slot, S32 d, F32 s, F32 intra, S32 lastDetail, Polys polys,
                           const DetailProfile* profile) {
    constexpr bool isShape = std::is_same_v<Inst, TSShapeInstance>;
    DetailData* rec = slot;
    bool own;
    if constexpr (isShape)
        own = rec && rec->shapeInstance == inst;
    else
        own = rec && rec->partInstance == inst;
    if (own) {
        rec->prevDetail = rec->detail;
    } else {
        rec = getNewDetailData();
        slot = rec;
        // -2 stands for no earlier detail. It differs from -1, which a fallback uses for not drawn
        // at all.
        rec->prevDetail = -2;
    }
    if constexpr (isShape) {
        rec->shapeInstance = inst;
        rec->partInstance = nullptr;
    } else {
        rec->shapeInstance = nullptr;
        rec->partInstance = inst;
    }
    rec->tag = mTag;
    rec->detail = d;
    rec->size = -s;
    rec->intraDetail = intra;

    const S32 p = polys(d);
    mPolyCount += p;
    const DetailProfile prof = profile ? *profile : smDefaultProfile;
    S32 first = 0, middle = 0, last = 0;
    S32 detail = d;
    // Each fallback starts from the one before it. With the default profile and lowest detail 3,
    // detail 0 gives 1, 2, 3, 3 and detail 2 gives 3, 3, 3, -1. Once reached, -1 stays, and such a
    // level saves all p polygons.
    for (U32 k = 0; k < 4; k++) {
        if (detail >= 0) {
            if (detail == 0 && first < prof.skipFirst) {
                first++;
            } else if (detail == lastDetail && last < prof.skipLast) {
                last++;
            } else if (middle < prof.skipMiddle) {
                middle++;
            } else {
                middle = 0;
                detail = detail == lastDetail ? -1 : detail + 1;
            }
        }
        const S32 saved = detail < 0 ? p : p - polys(detail);
        rec->bumpDetail[k] = S16(detail);
        rec->bumpPolys[k] = S16(saved);
        mBumpPolys[k] += saved;
    }
}

// When the size selects no detail, the old record keeps its old tag and end() releases it.
// detailData goes to record() by reference, so a newly taken record is stored in the instance.
void DetailManager::selectPotential(TSShapeInstance* inst, F32 size, F32 scale, const DetailProfile* profile) {
    const F32 s = size * scale;
    const S32 d = inst->selectCurrentDetail2(s);
    if (d < 0)
        return;
    const TSShape* shape = inst->getShape();
    auto polys = [shape](S32 dl) {
        return dl >= 0 && U32(dl) < shape->details.size() ? shape->details[U32(dl)].polyCount : 0;
    };
    record(inst, inst->detailData, d, s, inst->getCurrentIntraDetail(), shape->smallestVisibleDetail, polys,
           profile);
}

void DetailManager::selectPotential(TSPartInstance* inst, F32 size, F32 scale, const DetailProfile* profile) {
    const F32 s = size * scale;
    const S32 d = inst->selectCurrentDetail2(s);
    if (d < 0)
        return;
    auto polys = [inst](S32 dl) { return inst->getPolyCount(dl); };
    record(inst, inst->detailData, d, s, inst->currentIntraDetail, inst->getNumDetails() - 1, polys, profile);
}

bool DetailManager::selectCurrent(TSShapeInstance* inst) {
    DetailData* rec = inst->detailData;
    // The pointer can be left from an earlier frame, its record now free or given to another
    // instance, so the back pointer decides.
    if (!rec || rec->shapeInstance != inst)
        return false;
    inst->setCurrentDetail(rec->detail, rec->intraDetail);
    return true;
}

bool DetailManager::selectCurrent(TSPartInstance* inst) {
    DetailData* rec = inst->detailData;
    if (!rec || rec->partInstance != inst)
        return false;
    inst->currentDetail = rec->detail;
    inst->currentIntraDetail = rec->intraDetail;
    return true;
}

// Savings are re-measured from the new detail: 120, 120, 120, 200 bumped at level 0 takes 120 off
// the count and leaves 0, 0, 0, 80.
void DetailManager::bumpOne(DetailData* rec, S32 level) {
    if (!rec || level < 0 || level >= 4)
        return;
    // Copied first, since the loop below changes this entry too.
    const S16 saved = rec->bumpPolys[level];
    rec->detail = rec->bumpDetail[level];
    rec->intraDetail = 1.0f;
    mPolyCount -= saved;
    for (S16& b : rec->bumpPolys)
        b = S16(b - saved);
}

void DetailManager::bumpAll(S32 level) {
    for (U32 i = 0; i < mActiveRecords.size(); i++)
        bumpOne(mActiveRecords[i], level);
}

// Size -50 with 120 polygons saved gives -6000; size -10 gives -1200 and sorts later.
void DetailManager::computePriority(DetailData* rec, S32 level) {
    if (!rec || level < 0 || level >= 4)
        return;
    // size is minus the scaled distance: the product is negative for a level that saves polygons.
    rec->priority = rec->size * F32(rec->bumpPolys[level]);
}

// The array holds pointers, hence the double indirection. Comparing, not subtracting, keeps
// differences below 1 that a conversion to int would lose.
int DetailManager::compareDetailData(const void* a, const void* b) {
    const F32 pa = (*static_cast<DetailData* const*>(a))->priority;
    const F32 pb = (*static_cast<DetailData* const*>(b))->priority;
    return pa < pb ? -1 : pa > pb ? 1 : 0;
}
