/*
 * Places lighting filters in the mission and answers which filter settings apply in a given scene
 * zone. The settings live in a datablock that is streamed to clients, while the object supplies
 * the place and therefore the zone. Client objects join a global set when added and leave it when
 * removed. findFilter, installed as a global hook by registerClasses, searches that set and copies
 * the chosen datablock's values to the caller.
 */
#include "lighting/missionLightingFilter.h"

#include "console/console.h"
#include "core/bitStream.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <algorithm>

IMPLEMENT_NET_CLASS_RECORD(lkMissionLightingFilterData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(lkMissionLightingFilter, 1, AbstractClassRep::NetTypeObject, 0);

namespace {

// A channel above 1 would keep only the low 8 bits of its rounded value on the way: 1.5 would
// arrive as about 0.5. Intensity carries the scale, so the colour is clamped first.
ColorF packable(const ColorF& c) {
    return ColorF(std::clamp(c.red, 0.0f, 1.0f), std::clamp(c.green, 0.0f, 1.0f), std::clamp(c.blue, 0.0f, 1.0f),
                  std::clamp(c.alpha, 0.0f, 1.0f));
}

} // namespace

void lkMissionLightingFilter::registerClasses() {
    // Repeated calls return early, so the class records are registered once.
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&lkMissionLightingFilterData::dynClassRep);
    AbstractClassRep::registerClassRep(&lkMissionLightingFilter::dynClassRep);
    // Lighting code reaches the filters through this pointer and needs no knowledge of the class.
    gFindLightingFilter = findFilter;
}

// ---- datablock ----

void lkMissionLightingFilterData::initPersistFields() {
    Parent::initPersistFields();
    addField("CinematicFilter", TypeBool, FIELD_OFFSET(CinematicFilter, lkMissionLightingFilterData));
    addField("LightingIntensity", TypeF32, FIELD_OFFSET(LightingIntensity, lkMissionLightingFilterData));
    addField("LightingFilter", TypeColorF, FIELD_OFFSET(LightingFilter, lkMissionLightingFilterData));
    addField("CinematicFilterAmount", TypeF32, FIELD_OFFSET(CinematicFilterAmount, lkMissionLightingFilterData));
    addField("CinematicFilterReferenceIntensity", TypeF32,
             FIELD_OFFSET(CinematicFilterReferenceIntensity, lkMissionLightingFilterData));
    addField("CinematicFilterReferenceColor", TypeColorF,
             FIELD_OFFSET(CinematicFilterReferenceColor, lkMissionLightingFilterData));
}

void lkMissionLightingFilterData::packData(BitStream* stream) {
    // Fields go out without names, so unpackData must read the same types in the same order.
    Parent::packData(stream);
    stream->write(CinematicFilter);
    stream->write(LightingIntensity);
    // Only the streamed copy is clamped; the datablock keeps the colour it was given. A filter of
    // (2, 1, 0) is sent as (1, 1, 0), so brightening belongs in LightingIntensity.
    stream->write(packable(LightingFilter));
    stream->write(CinematicFilterAmount);
    stream->write(CinematicFilterReferenceIntensity);
    stream->write(packable(CinematicFilterReferenceColor));
}

void lkMissionLightingFilterData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    stream->read(&CinematicFilter);
    stream->read(&LightingIntensity);
    stream->read(&LightingFilter);
    stream->read(&CinematicFilterAmount);
    stream->read(&CinematicFilterReferenceIntensity);
    stream->read(&CinematicFilterReferenceColor);
}

// ---- object ----

lkMissionLightingFilter::lkMissionLightingFilter() {
    mTypeMask |= StaticObjectType | StaticTSObjectType | StaticRenderedObjectType;
    // ScopeAlways keeps the filter ghosted to clients wherever they are, so a distant filter can
    // still be found for its zone.
    mNetFlags |= Ghostable | ScopeAlways;
}

void lkMissionLightingFilter::initPersistFields() {
    Parent::initPersistFields();
}

bool lkMissionLightingFilter::onNewDataBlock(GameBaseData* dptr) {
    // Stored before the check, so a datablock of the wrong type leaves null here and findFilter
    // reports no settings for this object.
    mFilterData = dynamic_cast<lkMissionLightingFilterData*>(dptr);
    if (!mFilterData) {
        Con::errorf("lkMissionLightingFilter: datablock is not an lkMissionLightingFilterData.");
        return false;
    }
    return Parent::onNewDataBlock(dptr);
}

bool lkMissionLightingFilter::onAdd() {
    if (!Parent::onAdd())
        return false;
    // A unit cube around the origin gives the filter an extent in the scene. The world box is
    // derived from it, so the reset has to follow.
    mObjBox = Box3F(Point3F(-0.5f, -0.5f, -0.5f), Point3F(0.5f, 0.5f, 0.5f));
    resetWorldBox();
    setRenderTransform(mObjToWorld);
    // Only client objects join the set, so on a host running both sides the server's copy of a
    // filter is not found as well.
    if (isClientObject() && Sim::glkMissionLightingFilterSet)
        Sim::glkMissionLightingFilterSet->addObject(this);
    addToScene();
    return true;
}

void lkMissionLightingFilter::onRemove() {
    // Undoes onAdd before the parent's removal runs, so the set no longer offers this filter to
    // findFilter.
    if (isClientObject() && Sim::glkMissionLightingFilterSet)
        Sim::glkMissionLightingFilterSet->removeObject(this);
    removeFromScene();
    Parent::onRemove();
}

void lkMissionLightingFilter::inspectPostApply() {
    Parent::inspectPostApply();
    setMaskBits(0xFFFFFFFF);
}

U32 lkMissionLightingFilter::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    // Written in every update whatever the mask says, with no flag before it. unpackUpdate
    // therefore reads it unconditionally, and the two must change together.
    stream->writeAffineTransform(mObjToWorld);
    return retMask;
}

void lkMissionLightingFilter::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    MatrixF mat;
    stream->readAffineTransform(&mat);
    setTransform(mat);
}

S32 lkMissionLightingFilter::getFilterZone() const {
    // Uses the first entry of the zone list, even if the box touches several zones. A filter with
    // no entry counts as zone 0, which findFilter uses as the fallback.
    const SceneObjectRef* ref = getZoneRefHead();
    return ref ? S32(ref->zone) : 0;
}

bool lkMissionLightingFilter::findFilter(S32 zone, lkLightingFilterSettings* out) {
    if (!Sim::glkMissionLightingFilterSet)
        return false;
    lkMissionLightingFilter* outdoor = nullptr;
    lkMissionLightingFilter* chosen = nullptr;
    // The first filter in the requested zone ends the search; otherwise the last one seen in zone
    // 0 serves. With filters in zones 0 and 3, a request for 3 gets the second and a request for 5
    // gets the first. With a filter in zone 3 alone, a request for 5 fails.
    for (U32 i = 0; i < Sim::glkMissionLightingFilterSet->size() && !chosen; ++i) {
        auto* filter = dynamic_cast<lkMissionLightingFilter*>((*Sim::glkMissionLightingFilterSet)[i]);
        if (!filter)
            continue;
        const S32 z = filter->getFilterZone();
        if (z == zone)
            chosen = filter;
        else if (z == 0)
            outdoor = filter;
    }
    if (!chosen)
        chosen = outdoor;
    // On failure the function returns before writing anything, so the caller's settings stay as
    // they were.
    if (!chosen || !chosen->mFilterData)
        return false;
    const lkMissionLightingFilterData* d = chosen->mFilterData;
    // The values are copied one by one, so the caller holds no pointer into the datablock. A new
    // setting has to be added here as well as in the streaming methods.
    out->cinematicFilter = d->CinematicFilter;
    out->lightingIntensity = d->LightingIntensity;
    out->lightingFilter = d->LightingFilter;
    out->cinematicFilterAmount = d->CinematicFilterAmount;
    out->cinematicFilterReferenceIntensity = d->CinematicFilterReferenceIntensity;
    out->cinematicFilterReferenceColor = d->CinematicFilterReferenceColor;
    return true;
}
