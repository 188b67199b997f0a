/*
 * Scatters copies of one shape around a point, using a seeded random generator to pick the places.
 * Only the settings and the seed cross the network: each ghost builds its own copies from them,
 * and the server builds a set only when Interactions is on. Outside the mission editor a ghost
 * holds its settings until StartClientReplication calls StartUp; after that, each configuration
 * update rebuilds the copies. RenewShapes is the way in for every rebuild, and mReplicatedShapes
 * with mItemCount records the copies this object owns and must delete.
 */
#include "game/fx/fxShapeReplicator.h"

#include "collision/collision.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/stringTableEntry.h"
#include "core/bitStream.h"
#include "core/stringTable.h"
#include "game/fx/replicatorPlacement.h"
#include "game/mission/missionMarker.h"
#include "game/shapes/staticShape.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "math/mQuat.h"
#include "scene/container.h"
#include "scene/objectTypes.h"
#include "scene/sceneState.h"
#include "sim/consoleTypes.h"
#include "sim/mathTypes.h"
#include "sim/sim.h"
#include "sim/simSet.h"
#include "ts/tsShapeInstance.h"

#include <cmath>

IMPLEMENT_NET_CLASS_RECORD(fxShapeReplicatedStatic, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(fxShapeReplicator, 1, AbstractClassRep::NetTypeObject, 0);

void fxShapeReplicator::registerClasses() {
    // The static flag lets this be called repeatedly while the two class records are handed over
    // once.
    static bool done = false;
    if (!done) {
        done = true;
        AbstractClassRep::registerClassRep(&fxShapeReplicatedStatic::dynClassRep);
        AbstractClassRep::registerClassRep(&fxShapeReplicator::dynClassRep);
    }
}

// ---- copies ----

void fxShapeReplicatedStatic::setTransform(const MatrixF& mat) {
    Parent::setTransform(mat);
    // Keeps the render transform equal to the object transform, so a copy is drawn where
    // CreateShapes puts it.
    setRenderTransform(mat);
}

TSShape* fxShapeReplicatedStatic::getShape() const {
    // Null when the copy has no shape instance, so callers have to test the result.
    return getShapeInstance() ? getShapeInstance()->getShape() : nullptr;
}

// ---- replicator ----

fxShapeReplicator::fxShapeReplicator() {
    mTypeMask |= StaticObjectType | StaticTSObjectType | StaticRenderedObjectType;
    // ScopeAlways sends the replicator to clients wherever their camera is, since its copies may
    // stand far from the object itself.
    mNetFlags |= Ghostable | ScopeAlways;
    mFieldData.mShapeFile = Con::intern("");
    // The remainder lies between 0 and 1000000000, which fits a positive S32. This is only the
    // starting value: the Seed field can replace it, and a ghost takes the seed from the update.
    mFieldData.mSeed = S32(gRandGen.randI() % 1000000001u);
}

void fxShapeReplicator::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Debugging");
    addField("HideReplications", TypeBool, FIELD_OFFSET(mFieldData.mHideReplications, fxShapeReplicator));
    addField("ShowPlacementArea", TypeBool, FIELD_OFFSET(mFieldData.mShowPlacementArea, fxShapeReplicator));
    addField("PlacementAreaHeight", TypeS32, FIELD_OFFSET(mFieldData.mPlacementBandHeight, fxShapeReplicator));
    addField("PlacementColour", TypeColorF, FIELD_OFFSET(mFieldData.mPlaceAreaColour, fxShapeReplicator));
    endGroup("Debugging");
    addGroup("Media");
    addField("ShapeFile", TypeFilename, FIELD_OFFSET(mFieldData.mShapeFile, fxShapeReplicator));
    endGroup("Media");
    addGroup("Replications");
    addField("Seed", TypeS32, FIELD_OFFSET(mFieldData.mSeed, fxShapeReplicator));
    addField("ShapeCount", TypeS32, FIELD_OFFSET(mFieldData.mShapeCount, fxShapeReplicator));
    addField("ShapeRetries", TypeS32, FIELD_OFFSET(mFieldData.mShapeRetries, fxShapeReplicator));
    endGroup("Replications");
    addGroup("Placement Radius");
    addField("InnerRadiusX", TypeS32, FIELD_OFFSET(mFieldData.mInnerRadiusX, fxShapeReplicator));
    addField("InnerRadiusY", TypeS32, FIELD_OFFSET(mFieldData.mInnerRadiusY, fxShapeReplicator));
    addField("OuterRadiusX", TypeS32, FIELD_OFFSET(mFieldData.mOuterRadiusX, fxShapeReplicator));
    addField("OuterRadiusY", TypeS32, FIELD_OFFSET(mFieldData.mOuterRadiusY, fxShapeReplicator));
    endGroup("Placement Radius");
    addGroup("Restraints");
    addField("AllowOnTerrain", TypeBool, FIELD_OFFSET(mFieldData.mAllowOnTerrain, fxShapeReplicator));
    addField("AllowOnInteriors", TypeBool, FIELD_OFFSET(mFieldData.mAllowOnInteriors, fxShapeReplicator));
    addField("AllowOnStatics", TypeBool, FIELD_OFFSET(mFieldData.mAllowStatics, fxShapeReplicator));
    addField("AllowOnWater", TypeBool, FIELD_OFFSET(mFieldData.mAllowOnWater, fxShapeReplicator));
    addField("AllowWaterSurface", TypeBool, FIELD_OFFSET(mFieldData.mAllowWaterSurface, fxShapeReplicator));
    addField("AlignToTerrain", TypeBool, FIELD_OFFSET(mFieldData.mAlignToTerrain, fxShapeReplicator));
    addField("Interactions", TypeBool, FIELD_OFFSET(mFieldData.mInteractions, fxShapeReplicator));
    addField("AllowedTerrainSlope", TypeS32, FIELD_OFFSET(mFieldData.mAllowedTerrainSlope, fxShapeReplicator));
    addField("TerrainAlignment", TypePoint3F, FIELD_OFFSET(mFieldData.mTerrainAlignment, fxShapeReplicator));
    endGroup("Restraints");
    addGroup("Object Transforms");
    addField("FixShapeAspect", TypeBool, FIELD_OFFSET(mFieldData.mFixShapeAspect, fxShapeReplicator));
    addField("ShapeScaleMin", TypePoint3F, FIELD_OFFSET(mFieldData.mShapeScaleMin, fxShapeReplicator));
    addField("ShapeScaleMax", TypePoint3F, FIELD_OFFSET(mFieldData.mShapeScaleMax, fxShapeReplicator));
    addField("ShapeRotateMin", TypePoint3F, FIELD_OFFSET(mFieldData.mShapeRotateMin, fxShapeReplicator));
    addField("ShapeRotateMax", TypePoint3F, FIELD_OFFSET(mFieldData.mShapeRotateMax, fxShapeReplicator));
    addField("OffsetZ", TypeS32, FIELD_OFFSET(mFieldData.mOffsetZ, fxShapeReplicator));
    endGroup("Object Transforms");
    addLightingFields();
}

bool fxShapeReplicator::onAdd() {
    if (!Parent::onAdd())
        return false;
    // Membership in this set is how StartClientReplication finds the replicators. Server objects
    // and ghosts both join it.
    if (Sim::gfxReplicatorSet)
        Sim::gfxReplicatorSet->addObject(this);
    mObjBox.min.set(-0.5f, -0.5f, -0.5f);
    mObjBox.max.set(0.5f, 0.5f, 0.5f);
    resetWorldBox();
    // The replicator itself needs to be in the scene only for editing, where it can show its
    // placement area. A ghost added while editing counts as started at once, so its next
    // configuration update builds the copies without waiting for StartUp.
    if (gEditingMission) {
        setRenderTransform(mObjToWorld);
        addToScene();
        mInScene = true;
        if (isGhost())
            mReplicationStarted = true;
    }
    // A ghost does not build here; its copies come from StartUp or from unpackUpdate. The server
    // builds now, though RenewShapes leaves it empty unless Interactions is on.
    if (!isGhost())
        RenewShapes();
    return true;
}

void fxShapeReplicator::onRemove() {
    if (Sim::gfxReplicatorSet)
        Sim::gfxReplicatorSet->removeObject(this);
    // The object can be in the scene through onAdd or onEditorEnable, and mInScene covers the case
    // where editing has ended since.
    if (gEditingMission || mInScene) {
        removeFromScene();
        mInScene = false;
    }
    // The copies belong to this object and are registered separately, so they have to go before it
    // does.
    DestroyShapes();
    Parent::onRemove();
}

void fxShapeReplicator::inspectPostApply() {
    Parent::inspectPostApply();
    // The local copies are rebuilt from the edited fields, then both mask bits are set so that
    // ghosts receive the settings and the lighting and rebuild theirs.
    RenewShapes();
    setMaskBits(ReplicationMask | LightingMask);
}

void fxShapeReplicator::onEditorEnable() {
    // mInScene guards against adding the object twice, as onAdd may already have done it.
    if (!mInScene) {
        addToScene();
        mInScene = true;
    }
}

void fxShapeReplicator::onEditorDisable() {
    if (mInScene) {
        removeFromScene();
        mInScene = false;
    }
}

void fxShapeReplicator::RenewShapes() {
    // Destroying first prevents doubled copies, and it also means that switching Interactions off
    // leaves the server with none.
    DestroyShapes();
    if (isGhost() || mFieldData.mInteractions)
        CreateShapes();
}

void fxShapeReplicator::StartUp() {
    // Set before building and never cleared here, so that later updates rebuild the copies through
    // unpackUpdate.
    mReplicationStarted = true;
    RenewShapes();
}

void fxShapeReplicator::releaseCopies() {
    // Takes back what CreateShapes did to each copy, in reverse: unlock, unregister, delete. The
    // loop trusts mItemCount to match the list, so the two are always changed together. Empty
    // entries are skipped.
    for (U32 i = 0; i < mItemCount; ++i) {
        fxShapeReplicatedStatic* copy = mReplicatedShapes[i];
        if (!copy)
            continue;
        copy->setLocked(false);
        copy->unregisterObject();
        delete copy;
    }
    mReplicatedShapes.clear();
    mItemCount = 0;
}

void fxShapeReplicator::DestroyShapes() {
    releaseCopies();
}

void fxShapeReplicator::CreateShapes() {
    // Builds the whole set from mFieldData and expects the old set to be gone, as RenewShapes
    // ensures. Each copy is created and registered first, then given a place, rotation and scale,
    // and only then recorded. Hidden replications or an empty shape name give no copies and no
    // message.
    const tagFieldData& f = mFieldData;
    if (f.mHideReplications || !f.mShapeFile || !f.mShapeFile[0])
        return;
    const char* name = getName() ? getName() : "";
    // AllowWaterSurface is not counted here: on its own it does not let the build proceed.
    if (!f.mAllowOnTerrain && !f.mAllowOnInteriors && !f.mAllowStatics && !f.mAllowOnWater) {
        Con::warnf("[%s] - Could not place object, All alloweds are off!", name);
        return;
    }
    // Reseeding on every build restarts the random sequence, so a rebuild with the same settings
    // and surroundings starts from the same choices instead of scattering the copies anew.
    mPlacementRandom.setSeed(f.mSeed);
    // Negative counts read as none; the list grows as copies are placed rather than being
    // reserved for a count taken from outside.
    const U32 count = ReplicatorPlacement::countFor(f.mShapeCount, MaxShapeCount, "fxShapeReplicator ShapeCount");
    // A ghost searches the client's world and a server object the server's, so copies are placed
    // against the objects of their own side.
    Container& container = isGhost() ? gClientContainer : gServerContainer;
    // One attempt budget covers the whole build, on top of the retry limit per copy, so a large
    // count in a spot with no valid ground cannot stall the game.
    U32 attemptsLeft = ReplicatorPlacement::MaxBuildAttempts;

    for (U32 i = 0; i < count; ++i) {
        // With a count of 100 and the budget gone at i = 40, the message reports 60 copies not
        // tried; the 40 earlier rounds keep whatever they placed.
        if (attemptsLeft == 0) {
            Con::errorf("[%s] - placement stopped after %u attempts; %u copies not tried", name,
                        ReplicatorPlacement::MaxBuildAttempts, count - i);
            break;
        }
        auto* copy = new fxShapeReplicatedStatic;
        // The lighting settings and the shape name are all filled in before registerObject, which
        // is where a bad shape file shows up as a failure.
        copy->receiveLMLighting = receiveLMLighting;
        copy->receiveSunLight = receiveSunLight;
        copy->useAdaptiveSelfIllumination = useAdaptiveSelfIllumination;
        copy->useCustomAmbientLighting = useCustomAmbientLighting;
        copy->customAmbientSelfIllumination = customAmbientSelfIllumination;
        copy->customAmbientLighting = customAmbientLighting;
        copy->lightGroupName = lightGroupName;
        copy->setDataField(StringTable->insert("shapeName"), nullptr, f.mShapeFile);
        // A ghost's copy is marked as a ghost too, so it counts as a client object. A server copy
        // loses Ghostable, since clients build their own and would otherwise receive it as well.
        if (isGhost())
            copy->touchNetFlags(IsGhost, true);
        else
            copy->touchNetFlags(Ghostable, false);
        // Every copy uses the same shape file, so one failure ends the build and releases the
        // copies already placed. This copy never got registered, hence the delete without
        // unregisterObject.
        if (!copy->registerObject()) {
            Con::warnf("[%s] - Could not load shape file '%s'!", name, f.mShapeFile);
            delete copy;
            releaseCopies();
            return;
        }

        RayInfo hit;
        if (!ReplicatorPlacement::findPlace(mPlacementRandom, f, ReplicatorPlacement::attemptsFor(f.mShapeRetries),
                                            getRenderTransform(), container, &hit, attemptsLeft)) {
            // Failing to find a place costs only this copy: it is unregistered, deleted and
            // skipped, so the final number can be lower than ShapeCount.
            Con::warnf("[%s: %d] - Could not find satisfactory position for shape '%s' on %s!", name, getId(),
                       f.mShapeFile, isGhost() ? "Client" : "Server");
            copy->unregisterObject();
            delete copy;
            continue;
        }

        Point3F position = hit.point;
        // The offset is along the world's z axis, not the surface normal: a hit at height 12.5
        // with OffsetZ -2 puts the copy at 10.5.
        position.z += F32(f.mOffsetZ);
        Point3F rotation;
        // With AlignToTerrain on, the rotation comes from the hit normal scaled per axis, and the
        // ShapeRotateMin and ShapeRotateMax fields are ignored.
        if (f.mAlignToTerrain) {
            rotation.set(hit.normal.x * f.mTerrainAlignment.x, hit.normal.y * f.mTerrainAlignment.y,
                         hit.normal.z * f.mTerrainAlignment.z);
        } else {
            // The fields hold degrees and are converted to radians, so 90 becomes about 1.571.
            // Separate statements fix the order of the draws as x, y, z; as arguments of one call
            // their order would be up to the compiler.
            rotation.x = F32(F64(randF(f.mShapeRotateMin.x, f.mShapeRotateMax.x)) * M_PI / 180.0);
            rotation.y = F32(F64(randF(f.mShapeRotateMin.y, f.mShapeRotateMax.y)) * M_PI / 180.0);
            rotation.z = F32(F64(randF(f.mShapeRotateMin.z, f.mShapeRotateMax.z)) * M_PI / 180.0);
        }
        MatrixF transform;
        QuatF(rotation).setMatrix(&transform);
        transform.setPosition(position);
        copy->setTransform(transform);

        Point3F scale;
        scale.x = randF(f.mShapeScaleMin.x, f.mShapeScaleMax.x);
        // One draw serves all three axes, so a drawn x of 1.5 gives 1.5, 1.5, 1.5 and the y and z
        // limits have no effect.
        if (f.mFixShapeAspect) {
            scale.y = scale.z = scale.x;
        } else {
            scale.y = randF(f.mShapeScaleMin.y, f.mShapeScaleMax.y);
            scale.z = randF(f.mShapeScaleMin.z, f.mShapeScaleMax.z);
        }
        copy->setScale(scale);

        copy->setLocked(true);
        // From here on releaseCopies is responsible for the copy. The count goes up with the list,
        // since the release loop runs on mItemCount.
        mReplicatedShapes.emplace_back(copy);
        mItemCount++;
    }
}

bool fxShapeReplicator::prepRenderImage(SceneState* state, U32 stateKey, U32, bool) {
    return prepOwnRenderImage(state, stateKey, false, SceneRenderImage::SortNormal);
}

void fxShapeReplicator::renderObject(SceneState* state, SceneRenderImage*) {
    const tagFieldData& f = mFieldData;
    // Only the placement rings are drawn here; the copies are scene objects of their own.
    if (!f.mShowPlacementArea)
        return;
    RectI viewport;
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    dglGetViewport(&viewport);
    state->setupBaseProjection();
    ReplicatorPlacement::drawRings(mObjToWorld, mPlacementRingAngle, f.mInnerRadiusX, f.mInnerRadiusY, f.mOuterRadiusX,
                                   f.mOuterRadiusY, f.mPlacementBandHeight, f.mPlaceAreaColour);
    // Advances 20 degrees per drawn frame and wraps after 340, so the pattern repeats every 18
    // frames and its speed follows the frame rate.
    mPlacementRingAngle = (mPlacementRingAngle + 20) % 360;
    // The mode is selected again so that the pop takes the projection matrix pushed above,
    // whichever mode the drawing left active.
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    dglSetViewport(viewport);
}

U32 fxShapeReplicator::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    // Lighting and placement settings have separate flags, so either can be sent without the
    // other. When neither bit is set, this class adds just two false flags.
    if (stream->writeFlag(mask & LightingMask))
        packLightingBlock(this, conn, stream);
    if (stream->writeFlag(mask & ReplicationMask)) {
        const tagFieldData& f = mFieldData;
        stream->writeAffineTransform(mObjToWorld);
        stream->writeInt(f.mSeed, 32);
        stream->writeInt(f.mShapeCount, 32);
        stream->writeInt(f.mShapeRetries, 32);
        stream->writeString(f.mShapeFile);
        stream->writeInt(f.mInnerRadiusX, 32);
        stream->writeInt(f.mInnerRadiusY, 32);
        stream->writeInt(f.mOuterRadiusX, 32);
        stream->writeInt(f.mOuterRadiusY, 32);
        stream->writeFlag(f.mFixShapeAspect);
        // Twelve floats, in the order scale min, scale max, rotate min, rotate max. The loop in
        // unpackUpdate lists the vectors in the same order.
        for (const Point3F* v : {&f.mShapeScaleMin, &f.mShapeScaleMax, &f.mShapeRotateMin, &f.mShapeRotateMax}) {
            stream->write(v->x);
            stream->write(v->y);
            stream->write(v->z);
        }
        // The offset and the terrain slope use the signed form, and unpackUpdate reads them with
        // readSignedInt to match.
        stream->writeSignedInt(f.mOffsetZ, 32);
        stream->writeFlag(f.mAllowOnTerrain);
        stream->writeFlag(f.mAllowOnInteriors);
        stream->writeFlag(f.mAllowStatics);
        stream->writeFlag(f.mAllowOnWater);
        stream->writeFlag(f.mAllowWaterSurface);
        stream->writeSignedInt(f.mAllowedTerrainSlope, 32);
        stream->writeFlag(f.mAlignToTerrain);
        stream->write(f.mTerrainAlignment.x);
        stream->write(f.mTerrainAlignment.y);
        stream->write(f.mTerrainAlignment.z);
        stream->writeFlag(f.mHideReplications);
        stream->writeFlag(f.mInteractions);
        stream->writeFlag(f.mShowPlacementArea);
        stream->writeInt(f.mPlacementBandHeight, 32);
        stream->write(f.mPlaceAreaColour);
    }
    return retMask;
}

void fxShapeReplicator::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    if (stream->readFlag())
        unpackLightingBlock(this, stream);
    // Without this flag no placement settings follow, so a lighting update on its own leaves the
    // existing copies as they are.
    if (!stream->readFlag())
        return;
    tagFieldData& f = mFieldData;
    MatrixF mat;
    stream->readAffineTransform(&mat);
    f.mSeed = stream->readInt(32);
    f.mShapeCount = stream->readInt(32);
    f.mShapeRetries = stream->readInt(32);
    f.mShapeFile = stream->readSTString();
    f.mInnerRadiusX = stream->readInt(32);
    f.mInnerRadiusY = stream->readInt(32);
    f.mOuterRadiusX = stream->readInt(32);
    f.mOuterRadiusY = stream->readInt(32);
    f.mFixShapeAspect = stream->readFlag();
    for (Point3F* v : {&f.mShapeScaleMin, &f.mShapeScaleMax, &f.mShapeRotateMin, &f.mShapeRotateMax}) {
        stream->read(&v->x);
        stream->read(&v->y);
        stream->read(&v->z);
    }
    f.mOffsetZ = stream->readSignedInt(32);
    f.mAllowOnTerrain = stream->readFlag();
    f.mAllowOnInteriors = stream->readFlag();
    f.mAllowStatics = stream->readFlag();
    f.mAllowOnWater = stream->readFlag();
    f.mAllowWaterSurface = stream->readFlag();
    f.mAllowedTerrainSlope = stream->readSignedInt(32);
    f.mAlignToTerrain = stream->readFlag();
    stream->read(&f.mTerrainAlignment.x);
    stream->read(&f.mTerrainAlignment.y);
    stream->read(&f.mTerrainAlignment.z);
    f.mHideReplications = stream->readFlag();
    f.mInteractions = stream->readFlag();
    f.mShowPlacementArea = stream->readFlag();
    f.mPlacementBandHeight = stream->readInt(32);
    stream->read(&f.mPlaceAreaColour);
    setTransform(mat);
    // Runs last because CreateShapes reads the fields unpacked above. Before StartUp the settings
    // are only stored, and StartUp then builds from the latest ones.
    if (mReplicationStarted)
        RenewShapes();
}

ConsoleFunction(StartClientReplication, void, 1, 1, "()") {
    (void)argv;
    if (!Sim::gfxReplicatorSet)
        return;
    for (U32 i = 0; i < Sim::gfxReplicatorSet->size(); ++i) {
        // The set may hold other kinds of object, which the cast filters out, and server
        // replicators when both sides share a process, which isGhost filters out.
        auto* r = dynamic_cast<fxShapeReplicator*>((*Sim::gfxReplicatorSet)[i]);
        if (r && r->isGhost())
            r->StartUp();
    }
    Con::printf("Client Replication Startup has Happened!");
}
