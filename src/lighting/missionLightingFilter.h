// A mission lighting filter: an invisible ghosted object whose datablock tints and scales every
// light colour the light manager filters for the filter's zone, with an optional cinematic tint.
// Client filters are members of Sim::glkMissionLightingFilterSet.
//
// lkMissionLightingFilterData::packData (after GameBaseData's, which writes nothing):
//    U8     CinematicFilter (1 or 0)
//    F32    LightingIntensity
//    ColorF LightingFilter, 4 bytes (each channel clamped to 0..1, then rounded to 8 bits)
//    F32    CinematicFilterAmount
//    F32    CinematicFilterReferenceIntensity
//    ColorF CinematicFilterReferenceColor, 4 bytes (clamped likewise)
//
// lkMissionLightingFilter::packUpdate (after GameBase's), every update, no flag:
//    affine transform
#pragma once

#include "core/color.h"
#include "game/gameBase.h"
#include "light/lightingFilterHook.h"

class lkMissionLightingFilterData : public GameBaseData {
    typedef GameBaseData Parent;

public:
    DECLARE_CLASS_RECORD(lkMissionLightingFilterData)
    static void initPersistFields();

    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;

    bool CinematicFilter = false;
    F32 LightingIntensity = 1.0f;
    ColorF LightingFilter{1, 1, 1, 1};
    F32 CinematicFilterAmount = 1.0f;
    F32 CinematicFilterReferenceIntensity = 1.0f;
    ColorF CinematicFilterReferenceColor{1, 1, 1, 1};
};

class lkMissionLightingFilter : public GameBase {
    typedef GameBase Parent;

public:
    DECLARE_CLASS_RECORD(lkMissionLightingFilter)
    static void initPersistFields();
    // The two classes, and the light manager's way to the filters.
    static void registerClasses();

    lkMissionLightingFilter();

    bool onAdd() override;
    void onRemove() override;
    void inspectPostApply() override;
    U32 packUpdate(NetConnection* conn, U32 mask, BitStream* stream) override;
    void unpackUpdate(NetConnection* conn, BitStream* stream) override;
    // A datablock of another class is refused.
    bool onNewDataBlock(GameBaseData* dptr) override;

    lkMissionLightingFilterData* getFilterData() const { return mFilterData; }
    // The zone the filter stands in: the first of the zones it occupies, 0 outdoors.
    S32 getFilterZone() const;
    // The light manager's filter lookup over the client filter set.
    static bool findFilter(S32 zone, lkLightingFilterSettings* out);

private:
    lkMissionLightingFilterData* mFilterData = nullptr;
};
