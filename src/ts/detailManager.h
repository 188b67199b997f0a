// The detail manager: per frame, the detail level each prepared shape or part instance chose by
// its size, the frame's polygon count, a table of cheaper fallback details per record and the
// polygon budget from the preferences. The budget is computed but never enforced: the detail
// drawn is the one chosen by size. Records are pooled and recycled when an instance was not
// prepared in a frame.
#pragma once

#include "core/tVector.h"
#include "platform/types.h"

class TSShapeInstance;
class TSPartInstance;

class DetailManager {
public:
    struct DetailData {
        U32 tag = 0;
        TSShapeInstance* shapeInstance = nullptr;
        TSPartInstance* partInstance = nullptr;
        S16 bumpPolys[4] = {0, 0, 0, 0};
        S16 bumpDetail[4] = {0, 0, 0, 0};
        S32 detail = 0;
        F32 intraDetail = 1.0f;
        S32 prevDetail = -2;
        F32 size = 0.0f;
        F32 priority = 0.0f;
    };
    // How many fallback levels keep the highest detail, how many consecutive levels keep any
    // detail before it is lowered once, and how many keep the lowest visible one before dropping.
    struct DetailProfile {
        S32 skipFirst;
        S32 skipMiddle;
        S32 skipLast;
    };

    static DetailManager* smDetailManager;
    static F32 smDetailScale;
    static S32 smMaxPolyLimit;
    static S32 smMinPolyLimit;
    static S32 smLimitRange;
    static S32 smPolysTriedToRender;
    static S32 smPolysDidRender;
    static DetailProfile smDefaultProfile;

    DetailManager();
    ~DetailManager();
    DetailManager(const DetailManager&) = delete;
    DetailManager& operator=(const DetailManager&) = delete;

    static void init();
    static void shutdown();
    static DetailManager* get() { return smDetailManager; }
    // Binds $pref::TS::autoDetail, the budget scale.
    static void consoleInit();
    static void beginPrepRender();
    static void endPrepRender();
    static void selectPotentialDetails(TSShapeInstance* inst, F32 size, F32 scale);
    static void selectPotentialDetails(TSPartInstance* inst, F32 size, F32 scale);
    static bool selectCurrentDetail(TSShapeInstance* inst);
    static bool selectCurrentDetail(TSPartInstance* inst);

    void begin();
    void end();
    void selectPotential(TSShapeInstance* inst, F32 size, F32 scale, const DetailProfile* profile);
    void selectPotential(TSPartInstance* inst, F32 size, F32 scale, const DetailProfile* profile);
    // Applies the recorded detail; false when the instance has no record of its own.
    bool selectCurrent(TSShapeInstance* inst);
    bool selectCurrent(TSPartInstance* inst);
    DetailData* getNewDetailData();

    // The budget operations; nothing in the frame calls them (the budget is not enforced).
    // bumpOne lowers a record to its fallback detail of the level and takes the saved polygons off
    // the frame's count and off the record's other levels; bumpAll does so for every active record.
    void bumpOne(DetailData* rec, S32 level);
    void bumpAll(S32 level);
    // A record's priority for lowering at a level: minus its scaled distance times the polygons
    // the level saves, so that far instances saving many polygons come first in ascending order
    // and (at any distance above 0) a level saving nothing comes after every level saving some.
    void computePriority(DetailData* rec, S32 level);
    // Ascending priority over an array of record pointers (dQsort).
    static int compareDetailData(const void* a, const void* b);

    S32 getPolyLimit() const { return mPolyLimit; }
    S32 getPolyCount() const { return mPolyCount; }
    const S32* getBumpPolys() const { return mBumpPolys; }
    bool inPrepRender() const { return mInPrepRender; }
    U32 getTag() const { return mTag; }
    const Vector<DetailData*>& getActiveRecords() const { return mActiveRecords; }
    const Vector<DetailData*>& getFreeRecords() const { return mFreeRecords; }

private:
    // Records the chosen detail d of an instance and fills its fallback table; polys(k) gives the
    // polygon count of detail k and lastDetail is the lowest visible detail.
    template <class Inst, class Polys>
    void record(Inst* inst, DetailData*& slot, S32 d, F32 s, F32 intra, S32 lastDetail, Polys polys,
                const DetailProfile* profile);

    U32 mTag = 0;
    S32 mPolyLimit = 0;
    bool mInPrepRender = false;
    S32 mPolyCount = 0;
    S32 mBumpPolys[4] = {0, 0, 0, 0};
    Vector<DetailData*> mActiveRecords;
    Vector<DetailData*> mFreeRecords;
};
