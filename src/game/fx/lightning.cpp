/*
 * Runs lightning storms on both ends of a connection. On the server a strike picks a random point
 * in the storm's box, may choose and damage a target there through script, and is then posted as a
 * fraction of the box plus an optional target. On the client the event becomes a Strike of several
 * jagged bolts with branches; advanceTime ages these and counts down the thunder queued with them,
 * and renderObject draws them. One live strike count is shared by all storms and caps how many are
 * shown, so every path that adds or drops a strike must adjust it.
 */
#include "game/fx/lightning.h"

#include "audio/audioDataBlock.h"
#include "collision/collision.h"
#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "game/connection/gameConnection.h"
#include "game/fx/weatherServices.h"
#include "game/player/player.h"
#include "game/shapes/shapeBase.h"
#include "gfx/dgl.h"
#include "gfx/zuvEd.h"
#include "math/mRect.h"
#include "math/mathUtils.h"
#include "net/netConnection.h"
#include "scene/container.h"
#include "scene/sceneEnvironment.h"
#include "scene/sceneGraph.h"
#include "scene/sceneState.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

IMPLEMENT_NET_CLASS_RECORD(LightningData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(Lightning, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_CO_NETEVENT(LightningStrikeEvent, NetEvent::DirServerToClient);

MRandomLCG Lightning::lkLightningRand;
// Sum of the sizes of all storms' strike lists. It is unsigned, so removing a strike without a
// matching earlier increment would wrap it round and block further strikes.
U32 Lightning::sLiveStrikes = 0;

namespace {

constexpr F64 Pi = 3.14159265358979323846;
// What the client's downward ray may land on when a strike has no target.
constexpr U32 GroundMask = StaticObjectType | TerrainObjectType | InteriorObjectType | WaterObjectType;

// A length counts as 0 when every component squared is at most 0.0001.
F32 ruleLength(const Point3F& v) {
    // The test is per component: (0.009, 0.009, 0.009) counts as 0 although its real length is
    // about 0.016.
    if (v.x * v.x <= 0.0001f && v.y * v.y <= 0.0001f && v.z * v.z <= 0.0001f)
        return 0.0f;
    return v.len();
}

// Normalised only when longer than 0.0001; shorter vectors stay as they are.
void ruleNormalize(Point3F& v) {
    const F32 l = ruleLength(v);
    if (l > 0.0001f)
        v *= 1.0f / l;
}

F32 randF() {
    return gRandGen.randF();
}

// The scale is applied in object space before the transform takes the point into the world; the
// other way round, a rotated object would be stretched along the wrong axes.
Point3F objectCentre(SceneObject* object) {
    Point3F c = object->getObjBox().getCenter();
    c.convolve(object->getScale());
    object->getTransform().mulP(c);
    return c;
}

} // namespace

// ---- LightningBolt ----

void LightningBolt::NodeManager::generateNodes() {
    // At least two nodes keep the division by nodeCount - 1 below valid and give the start and the
    // end a node each.
    nodeCount = std::clamp(nodeCount, 2u, 10u);
    const Point3F diff = endPoint - startPoint;
    const F32 length = ruleLength(diff);
    const F32 s = length / F32(nodeCount - 1);
    // s is an equal share of the length and m the longer step that covers the same ground when
    // turned by maxAngle. For length 90, 10 nodes and 30 degrees, s is 10 and m about 11.55.
    const F32 m = F32(F64(s) / std::cos(Pi * F64(maxAngle) / 180.0));
    Point3F mainDir = diff;
    ruleNormalize(mainDir);
    nodes[0].point = startPoint;
    nodes[0].direction = mainDir;
    for (U32 i = 1; i + 1 < nodeCount; ++i) {
        const Node& p = nodes[i - 1];
        // Uniform between s and m, whichever of the two is larger.
        const F32 step = s <= m ? s + randF() * (m - s) : m + randF() * (s - m);
        Point3F axis = p.direction;
        Point3F dir = MathUtils::randomDir(axis, 0, maxAngle, 0, 360);
        nodes[i].point = p.point;
        // A step of no length (a bolt of no length) stays put whatever the direction.
        if (step != 0.0f && std::isfinite(dir.x) && std::isfinite(dir.y) && std::isfinite(dir.z))
            nodes[i].point += dir * step;
        // Each node aims at the end point again, so the random turns do not add up and the path
        // keeps heading for its target.
        nodes[i].direction = endPoint - nodes[i].point;
        ruleNormalize(nodes[i].direction);
    }
    // The last node is put exactly on the end point instead of being stepped to. With no segment
    // after it, it takes over the direction of the node before.
    nodes[nodeCount - 1].point = endPoint;
    nodes[nodeCount - 1].direction = nodes[nodeCount - 2].direction;
}

void LightningBolt::generate() {
    // The major path must exist before the minor nodes, which are built between its neighbouring
    // points.
    majorNodes.startPoint = startPoint;
    majorNodes.endPoint = endPoint;
    majorNodes.nodeCount = majorNodeCount;
    majorNodes.maxAngle = majorAngle;
    majorNodes.generateNodes();
    generateMinorNodes();
}

void LightningBolt::generateMinorNodes() {
    // Rebuilds one finer path per major segment, so 10 major nodes give 9 paths. Each path ends
    // exactly where the next begins, which lets render join them in one strip.
    minorNodes.clear();
    for (U32 i = 0; i + 1 < majorNodes.nodeCount; ++i) {
        NodeManager path;
        path.startPoint = majorNodes.nodes[i].point;
        path.endPoint = majorNodes.nodes[i + 1].point;
        path.nodeCount = minorNodeCount;
        path.maxAngle = minorAngle;
        path.generateNodes();
        minorNodes.push_back(path);
    }
}

void LightningBolt::startSplits() {
    for (U32 i = 0; i + 1 < majorNodes.nodeCount; ++i) {
        // About three segments in ten grow a branch.
        if (randF() > 0.3f)
            continue;
        Point3F seg = majorNodes.nodes[i + 1].point - majorNodes.nodes[i].point;
        const F32 l = ruleLength(seg);
        ruleNormalize(seg);
        // The branch leaves its segment at 20 to 40 degrees and is 0.5 to 1.5 times as long. It
        // starts at the segment's first node, so it is attached to the bolt.
        Point3F branch = MathUtils::randomDir(seg, 20, 40, 0, 360);
        branch *= (randF() + 0.5f) * l;
        createSplit(majorNodes.nodes[i].point, majorNodes.nodes[i].point + branch, 4, 0.3f * width);
    }
}

// Adds one branch and then tries two more from its tip, each call going ahead with a chance of
// 0.7. The depth bounds the recursion: a start at 4 yields at most 1 + 2 + 4 + 8 = 15 branches.
// All of them land in this bolt's own flat list, so a split has no splits itself.
void LightningBolt::createSplit(const Point3F& start, const Point3F& end, U32 depth, F32 w) {
    if (depth == 0)
        return;
    if (randF() > 0.7f)
        return;
    // Keeps the thinning branches from vanishing: a bolt of width 10 gives 3, then 0.9, then 0.75
    // instead of 0.27.
    if (w < 0.75f)
        w = 0.75f;
    Point3F d = end - start;
    const F32 l = ruleLength(d);
    ruleNormalize(d);

    LightningBolt split;
    split.startPoint = start;
    split.endPoint = end;
    split.width = w;
    split.majorNodeCount = 3;
    split.majorAngle = 30;
    split.minorNodeCount = 3;
    split.minorAngle = 10;
    // update does not reach the splits, so nothing would make them visible later. They still wait
    // for the parent, whose render returns early while it is hidden.
    split.visible = true;
    split.generate();
    splits.push_back(std::move(split));

    Point3F ends[2];
    for (Point3F& childEnd : ends) {
        Point3F off = MathUtils::randomDir(d, 10, 45, 0, 360);
        // Again 0.5 to 1.5 times the length of the branch just made, measured before d was
        // normalised.
        off *= (randF() + 0.5f) * l;
        childEnd = end + off;
    }
    for (const Point3F& childEnd : ends)
        createSplit(end, childEnd, depth - 1, 0.3f * w);
}

void LightningBolt::update(F32 dt) {
    // The same clock first measures the start delay and then, set back to 0 when the bolt appears,
    // the time it has been shown.
    elapsed += dt;
    if (elapsed > fadeTime) {
        fading = true;
        fadeAmount = elapsed / lifetime + fadeTime / lifetime;
    }
    if (elapsed > startDelay && !visible) {
        visible = true;
        // A start delay longer than fadeTime, such as 0.24 against 0.2, has already set the fading
        // flag while the bolt was hidden; clearing it lets the bolt appear at full colour.
        fading = false;
        elapsed = 0;
    }
}

void LightningBolt::render(const Point3F& camera) {
    if (!visible)
        return;
    // New minor nodes on every draw make the bolt flicker around its fixed major nodes. Once it
    // fades, the last shape stays. This draws from the random generator during rendering.
    if (!fading)
        generateMinorNodes();
    zuvedBegin(GL_TRIANGLE_STRIP);
    // All paths share one strip. The last node of a path coincides with the first of the next, so
    // it is drawn for the final path alone.
    for (size_t i = 0; i < minorNodes.size(); ++i)
        renderSegment(minorNodes[i], camera, i + 1 == minorNodes.size());
    zuvedEnd();
    for (LightningBolt& split : splits) {
        // Splits are not updated on their own, so the parent hands down the fading state. They
        // also use whatever colour the caller set for the parent.
        if (fading)
            split.fading = true;
        split.render(camera);
    }
}

void LightningBolt::renderSegment(const NodeManager& path, const Point3F& camera, bool drawLastNode) {
    for (U32 i = 0; i < path.nodeCount; ++i) {
        Point3F dir;
        if (i + 1 == path.nodeCount) {
            // A last node has no segment ahead and uses the one behind it; with i at 0 there is
            // none behind either.
            if (!drawLastNode || i == 0)
                continue;
            dir = path.nodes[i].point - path.nodes[i - 1].point;
        } else {
            dir = path.nodes[i + 1].point - path.nodes[i].point;
        }
        dir.normalize();
        Point3F side;
        // The side vector is perpendicular to both the view line and the segment, which turns the
        // ribbon towards the camera. Half the width goes to each side of the node.
        mCross(path.nodes[i].point - camera, dir, &side);
        side.normalize();
        side *= 0.5f * width;
        const Point3F a = path.nodes[i].point - side;
        const Point3F b = path.nodes[i].point + side;
        zuvedTexCoord2f(F32(i), 1.0f);
        zuvedVertex3f(a.x, a.y, a.z);
        zuvedTexCoord2f(F32(i), 0.0f);
        zuvedVertex3f(b.x, b.y, b.z);
    }
}

// Looks up the terrain height under a point. A result of 0 also stands for no graph, no terrain or
// no height at that place, so callers cannot tell these from ground at 0.
F32 LightningBolt::findHeight(const Point3F& point, SceneGraph* graph) {
    SceneTerrain* terrain = graph ? graph->getCurrentTerrain() : nullptr;
    if (!terrain)
        return 0.0f;
    // Works on a copy because mulP changes the point in place.
    Point3F local = point;
    terrain->getWorldTransform().mulP(local);
    F32 height = 0.0f;
    if (!terrain->getHeight(Point2F(local.x, local.y), &height))
        return 0.0f;
    return height;
}

// ---- LightningData ----

LightningData::LightningData() {
    for (U32 i = 0; i < MaxThunders; ++i)
        thunderSoundId[i] = -1;
    for (U32 i = 0; i < MaxTextures; ++i)
        strikeTextures[i] = nullptr;
}

void LightningData::initPersistFields() {
    Parent::initPersistFields();
    addField("strikeSound", TypeAudioProfilePtr, FIELD_OFFSET(strikeSound, LightningData));
    addField("thunderSounds", TypeAudioProfilePtr, FIELD_OFFSET(thunderSounds, LightningData), MaxThunders, nullptr);
    addField("strikeTextures", TypeString, FIELD_OFFSET(strikeTextures, LightningData), MaxTextures, nullptr);
}

bool LightningData::onAdd() {
    if (!Parent::onAdd())
        return false;
    for (U32 i = 0; i < MaxThunders; ++i)
        resolveStormSound(thunderSounds[i], thunderSoundId[i], "LightningData");
    resolveStormSound(strikeSound, strikeSoundId, "LightningData");
    return true;
}

bool LightningData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    // Non-empty thunder slots first; each use draws one uniformly, so their order is free.
    thunderCount = gatherStormSounds(thunderSounds, MaxThunders);
    // Textures are loaded on the client side only. Each handle is emptied first, so a repeated
    // preload with a cleared name lets go of the earlier texture.
    if (!server) {
        for (U32 i = 0; i < MaxTextures; ++i) {
            strikeTextureHandle[i] = TextureHandle();
            if (strikeTextures[i] && strikeTextures[i][0]) {
                strikeTextureHandle[i] = TextureHandle(strikeTextures[i], HeldTexture, false);
                // The strip repeats the texture once per node.
                if (strikeTextureHandle[i])
                    strikeTextureHandle[i].setClamp(false);
            }
        }
    }
    return true;
}

void LightningData::packData(BitStream* stream) {
    // Parent data, thunder sounds, texture names, strike sound: unpackData reads in this same
    // order, and a change to one must be made in both.
    Parent::packData(stream);
    for (U32 i = 0; i < MaxThunders; ++i)
        packStormSound(stream, thunderSounds[i]);
    for (U32 i = 0; i < MaxTextures; ++i)
        stream->writeString(strikeTextures[i]);
    packStormSound(stream, strikeSound);
}

void LightningData::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    // Only the ids are filled in here; onAdd later passes them to resolveStormSound together with
    // the profile pointers.
    for (U32 i = 0; i < MaxThunders; ++i)
        thunderSoundId[i] = unpackStormSound(stream);
    for (U32 i = 0; i < MaxTextures; ++i)
        strikeTextures[i] = stream->readSTString();
    strikeSoundId = unpackStormSound(stream);
}

// ---- Lightning ----

Lightning::Lightning() : LightningStorm(12) {
    mNetFlags |= Ghostable | ScopeAlways;
    mTypeMask |= StaticObjectType | EnvironmentObjectType;
    // The scale is the storm's box: strikes fall within 512 by 512 units around the position, and
    // bolts start 150 above it.
    mObjScale.set(512, 512, 300);
}

void Lightning::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Strikes");
    addField("strikesPerMinute", TypeS32, FIELD_OFFSET(strikesPerMinute, Lightning));
    addField("strikeWidth", TypeF32, FIELD_OFFSET(strikeWidth, Lightning));
    addField("strikeRadius", TypeF32, FIELD_OFFSET(strikeRadius, Lightning));
    endGroup("Strikes");
    addGroup("Colors");
    addField("color", TypeColorF, FIELD_OFFSET(color, Lightning));
    addField("fadeColor", TypeColorF, FIELD_OFFSET(fadeColor, Lightning));
    endGroup("Colors");
    addGroup("Bolts");
    addField("chanceToHitTarget", TypeF32, FIELD_OFFSET(chanceToHitTarget, Lightning));
    addField("boltStartRadius", TypeF32, FIELD_OFFSET(boltStartRadius, Lightning));
    addField("useFog", TypeBool, FIELD_OFFSET(useFog, Lightning));
    endGroup("Bolts");
}

Lightning::~Lightning() {
    clearStrikes();
}

void Lightning::clearStrikes() {
    // The count is lowered before the list is emptied, while its size is still known. Both
    // onRemove and the destructor come here; the second call finds an empty list and subtracts 0.
    sLiveStrikes -= U32(strikes.size());
    strikes.clear();
}

void Lightning::onRemove() {
    // Queued thunder is dropped unplayed with the strikes.
    clearStrikes();
    thunders.clear();
    Parent::onRemove();
}

bool Lightning::onNewDataBlock(GameBaseData* dptr) {
    // A data block of another type casts to null and is refused.
    mDataBlock = dynamic_cast<LightningData*>(dptr);
    if (!mDataBlock || !Parent::onNewDataBlock(dptr))
        return false;
    scriptOnNewDataBlock();
    return true;
}

void Lightning::interpolateTick(F32 delta) {
    Parent::interpolateTick(delta);
}

NetEvent* Lightning::makeStrikeEvent(F32 fx, F32 fy, SceneObject* target) {
    auto* event = new LightningStrikeEvent;
    event->mLightning = this;
    // The point travels as two fractions of the box, which processEvent turns back into a position
    // with the ghost's own position and scale.
    event->mStrikePoint[0] = fx;
    event->mStrikePoint[1] = fy;
    event->mTarget = target;
    return event;
}

namespace {
// State that findObjects hands through its untyped key to considerCandidate, which keeps the best
// object found so far.
struct CandidateSearch {
    Lightning* storm;
    F32 top, bottom;
    SceneObject* best = nullptr;
    F32 bestZ = 0;
    Point3F bestCentre;
};

// Accepts an object only if a vertical ray through its centre, from the top of the storm's box to
// the bottom, hits it first; a player under a roof is therefore passed over. Among the accepted
// objects the one with the highest centre wins.
void considerCandidate(SceneObject* object, void* key) {
    auto* search = static_cast<CandidateSearch*>(key);
    const Point3F c = objectCentre(object);
    RayInfo info;
    if (!gServerContainer.castRay(Point3F(c.x, c.y, search->top), Point3F(c.x, c.y, search->bottom), 0xFFFFFFFF, &info))
        return;
    if (info.object != object)
        return;
    if (!search->best || c.z > search->bestZ) {
        search->best = object;
        search->bestZ = c.z;
        search->bestCentre = c;
    }
}
} // namespace

void Lightning::strikeRandomPoint() {
    // While the clients are owed too many strikes none is made, from the tick or from script: a
    // strike that damages must also be seen.
    if (isGhost() || strikesHeldBack())
        return;
    const F32 fx = randF();
    const F32 fy = randF();
    const Point3F pos = getPosition();
    const Point3F& s = mObjScale;
    // The fractions are centred on the storm: with a width of 512, fx 0.25 lies 128 units to the
    // negative side and 0.5 is the middle.
    const Point3F p = pos + Point3F(fx * s.x - 0.5f * s.x, fy * s.y - 0.5f * s.y, 0);

    SceneObject* target = nullptr;
    if (Container* container = getContainer()) {
        CandidateSearch search{this, pos.z + 0.5f * s.z, pos.z - 0.5f * s.z, nullptr, 0, Point3F(0, 0, 0)};
        // The search covers strikeRadius to each side of the point and the full height of the box.
        const Box3F box(p - Point3F(strikeRadius, strikeRadius, 0.5f * s.z),
                        p + Point3F(strikeRadius, strikeRadius, 0.5f * s.z));
        container->findObjects(box, PlayerObjectType | VehicleObjectType | DamagableItemObjectType, considerCandidate,
                               &search);
        // The chance is a fraction from 0 to 1, rolled only when there is a candidate.
        if (search.best && randF() <= chanceToHitTarget) {
            // A player that no client controls is neither damaged nor made the target; the strike
            // then goes to the random point.
            auto* player = dynamic_cast<Player*>(search.best);
            if (!player || player->getControllingClient()) {
                // Both objects are held because isDeleted is asked of them after script has run.
                Hold hold(this), holdHit(search.best);
                applyDamage(search.bestCentre, Point3F(0, 0, 1), search.best);
                // The callback may delete the storm or the target.
                if (isDeleted())
                    return;
                // If script deleted the target, the strike is still posted, at the random point.
                target = search.best->isDeleted() ? nullptr : search.best;
            }
        }
    }
    postStrike(fx, fy, target);
}

void Lightning::warningFlashes() {
    if (isGhost())
        return;
    // Posts a strike that only shows: there is no target search and no damage, and unlike
    // strikeRandomPoint it does not ask strikesHeldBack first.
    const F32 fx = randF();
    const F32 fy = randF();
    postStrike(fx, fy, nullptr);
}

void Lightning::strikeObject(const char* id) {
    if (isGhost())
        return;
    (void)dynamic_cast<ShapeBase*>(Sim::findObject(id));
}

void Lightning::applyDamage(const Point3F& position, const Point3F& normal, SceneObject* object) {
    if (isGhost() || !object || !mDataBlock)
        return;
    char self[16], target[16], pos[64], norm[64];
    std::snprintf(self, sizeof(self), "%u", getId());
    std::snprintf(target, sizeof(target), "%u", object->getId());
    std::snprintf(pos, sizeof(pos), "%g %g %g", position.x, position.y, position.z);
    std::snprintf(norm, sizeof(norm), "%g %g %g", normal.x, normal.y, normal.z);
    // Damage itself is left to the data block's script method. The 5 counts the method name and
    // the four text arguments.
    Con::executef(mDataBlock, 5, "applyDamage", self, target, pos, norm);
}

void Lightning::processEvent(LightningStrikeEvent* event) {
    // The limit holds over all storms together, while the warning is given once per storm so that
    // a long overload does not flood the console.
    if (sLiveStrikes >= MaxLiveStrikes) {
        if (!mStrikeRefusedSaid) {
            Con::warnf("Lightning %d: %u strikes are shown already; strikes beyond them are not shown", S32(getId()),
                       U32(MaxLiveStrikes));
            mStrikeRefusedSaid = true;
        }
        return;
    }
    const Point3F pos = getPosition();
    const Point3F& s = mObjScale;
    const F32 r = boltStartRadius;
    Point3F p;
    // A resolved target overrides the random point, and the bolts end at its centre as the client
    // sees it now.
    if (SceneObject* target = event->mTarget) {
        p = objectCentre(target);
    } else {
        p = pos + Point3F(event->mStrikePoint[0] * s.x - 0.5f * s.x, event->mStrikePoint[1] * s.y - 0.5f * s.y, 0);
        RayInfo info;
        // The ray runs from the top of the box to its bottom. When it meets nothing, the terrain
        // height is used, which may be 0.
        if (gClientContainer.castRay(Point3F(p.x, p.y, pos.z + 0.5f * s.z), Point3F(p.x, p.y, pos.z - 0.5f * s.z),
                                     GroundMask, &info))
            p.z = info.point.z;
        else
            p.z = LightningBolt::findHeight(p, getSceneManager() ? getSceneManager() : gClientSceneGraph);
    }

    Strike strike;
    strike.xVal = p.x;
    strike.yVal = p.y;
    // Outlasts the slowest bolt, which starts after at most 0.25 seconds and has a lifetime of 1.
    strike.deathAge = 1.6f;
    strike.age = 0;
    for (LightningBolt& bolt : strike.bolts) {
        // Uniform from the lower end of [-R, R] up, whichever sign R has.
        const F32 low = r < 0.0f ? r : -r, span = r < 0.0f ? -2.0f * r : 2.0f * r;
        const F32 a = low + randF() * span;
        const F32 b = low + randF() * span;
        // Bolts start on the top face of the box, up to boltStartRadius away from the strike along
        // x and y, and all meet at p.
        bolt.startPoint.set(strike.xVal + a, strike.yVal + b, pos.z + 0.5f * s.z);
        bolt.endPoint = p;
        bolt.width = strikeWidth;
        bolt.majorNodeCount = 10;
        bolt.majorAngle = 30;
        bolt.minorNodeCount = 4;
        bolt.minorAngle = 15;
        bolt.generate();
        // Needs the major nodes from generate, since branches grow from them.
        bolt.startSplits();
        bolt.lifetime = 1.0f;
        bolt.fadeTime = 0.2f;
        // Each bolt draws its own delay, so the bolts of one strike do not all flash at the same
        // moment.
        bolt.startDelay = 0.25f * randF();
    }
    // The local strike is moved from here and must not be read again, which is why the thunder
    // takes the stored one.
    strikes.push_front(std::move(strike));
    ++sLiveStrikes;
    scheduleThunder(strikes.front());

    if (mDataBlock && mDataBlock->strikeSound) {
        MatrixF at(true);
        at.setPosition(p);
        weatherHooks().playSound(mDataBlock->strikeSound, &at);
    }
}

void Lightning::playThunder() {
    // The count is also the divisor of the modulo below, so 0 has to leave first.
    if (!mDataBlock || mDataBlock->thunderCount == 0)
        return;
    const U32 index = lkLightningRand.randI() % mDataBlock->thunderCount;
    if (AudioProfile* profile = mDataBlock->thunderSounds[index])
        weatherHooks().playSound(profile, nullptr);
}

void Lightning::scheduleThunder(const Strike& strike) {
    if (!mDataBlock || mDataBlock->thunderCount == 0)
        return;
    auto* con = dynamic_cast<GameConnection*>(NetConnection::getConnectionToServer());
    MatrixF camera;
    if (!con || !con->getControlCameraTransform(0, &camera))
        return;
    // The delay is the distance in the x-y plane divided by 330: a strike 660 units away is heard
    // after 2 seconds, and one within about 9.9 units at once. Without a server connection or a
    // camera transform the strike has no thunder.
    const Point3F c = camera.getPosition();
    const F32 dx = c.x - strike.xVal, dy = c.y - strike.yVal;
    const F32 delay = std::sqrt(dx * dx + dy * dy) / 330.0f;
    if (delay <= 0.03f) {
        playThunder();
        return;
    }
    thunders.push_front(Thunder{delay});
}

void Lightning::advanceTime(F32 dt) {
    Parent::advanceTime(dt);
    for (auto it = strikes.begin(); it != strikes.end();) {
        for (LightningBolt& bolt : it->bolts)
            bolt.update(dt);
        it->age += dt;
        if (it->age > it->deathAge) {
            // erase returns the next element, so the iterator is advanced only when nothing was
            // removed. The shared count drops with each strike.
            it = strikes.erase(it);
            --sLiveStrikes;
        } else
            ++it;
    }
    // Playing a sound runs no script, so nothing here can delete the storm.
    for (auto it = thunders.begin(); it != thunders.end();) {
        it->delay -= dt;
        if (it->delay <= 0) {
            it = thunders.erase(it);
            playThunder();
        } else {
            ++it;
        }
    }
}

void Lightning::renderObject(SceneState* state, SceneRenderImage*) {
    const bool culling = zuvedIsEnabled(GL_CULL_FACE);
    RectI viewport;
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPushMatrix();
    dglGetViewport(&viewport);
    // This changes the projection, so the matrix was pushed and the viewport saved just before;
    // both are put back at the end.
    state->setupObjectProjection(this);
    zuvedMatrixMode(GL_MODELVIEW);

    zuvedDisable(GL_CULL_FACE);
    zuvedEnable(GL_TEXTURE_2D);
    zuvedEnable(GL_BLEND);
    // Additive blending makes overlapping bolts brighter, and with depth writes off they do not
    // cut one another out.
    zuvedBlendFunc(GL_SRC_ALPHA, GL_ONE);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    zuvedDepthMask(GL_FALSE);
    // Fog by fog coordinate needs the extension, which this GL layer does not report: no fog.

    const Point3F camera = state->getCameraPosition();
    for (Strike& strike : strikes) {
        const TextureHandle& texture = mDataBlock ? mDataBlock->strikeTextureHandle[0] : TextureHandle();
        zuvedBindTexture(GL_TEXTURE_2D, texture ? texture.getGLName() : 0);
        for (LightningBolt& bolt : strike.bolts) {
            // The colour is set once per bolt and covers its splits too. fadeAmount can pass 1
            // before the strike dies, so the alpha is held at 0 from then on.
            if (bolt.fading)
                zuvedColor4f(fadeColor.red, fadeColor.green, fadeColor.blue, std::max(0.0f, 1.0f - bolt.fadeAmount));
            else
                zuvedColor4f(color.red, color.green, color.blue, color.alpha);
            bolt.render(camera);
        }
    }

    zuvedDepthMask(GL_TRUE);
    zuvedDisable(GL_FOG);
    zuvedDisable(GL_TEXTURE_2D);
    zuvedDisable(GL_BLEND);
    zuvedTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    zuvedMatrixMode(GL_PROJECTION);
    zuvedPopMatrix();
    zuvedMatrixMode(GL_MODELVIEW);
    dglSetViewport(viewport);
    // Later drawing finds face culling as it was.
    if (culling)
        zuvedEnable(GL_CULL_FACE);
}

U32 Lightning::packUpdate(NetConnection* conn, U32 mask, BitStream* stream) {
    const U32 retMask = Parent::packUpdate(conn, mask, stream);
    // The settings follow only when packBox reports the box as written. Their order and widths
    // must match unpackUpdate exactly. The alpha of fadeColor is not sent, because drawing fades
    // with its own alpha.
    if (packBox(stream, mask & (U32(InitialMask) | U32(ExtendedInfoMask)))) {
        stream->write(strikeWidth);
        stream->write(chanceToHitTarget);
        stream->write(strikeRadius);
        stream->write(boltStartRadius);
        stream->write(color.red);
        stream->write(color.green);
        stream->write(color.blue);
        stream->write(color.alpha);
        stream->write(fadeColor.red);
        stream->write(fadeColor.green);
        stream->write(fadeColor.blue);
        stream->write(U8(useFog ? 1 : 0));
        stream->write(strikesPerMinute);
    }
    return retMask;
}

void Lightning::unpackUpdate(NetConnection* conn, BitStream* stream) {
    Parent::unpackUpdate(conn, stream);
    Point3F pos;
    if (!unpackBox(stream, pos))
        return;
    stream->read(&strikeWidth);
    stream->read(&chanceToHitTarget);
    stream->read(&strikeRadius);
    stream->read(&boltStartRadius);
    stream->read(&color.red);
    stream->read(&color.green);
    stream->read(&color.blue);
    stream->read(&color.alpha);
    stream->read(&fadeColor.red);
    stream->read(&fadeColor.green);
    stream->read(&fadeColor.blue);
    U8 fog = 0;
    stream->read(&fog);
    useFog = fog != 0;
    stream->read(&strikesPerMinute);
    // The position is applied last, once the whole block has been read from the stream.
    setPosition(pos);
}

void Lightning::registerClasses() {
    // Repeated calls do nothing, so each class record is registered once.
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&LightningData::dynClassRep);
    AbstractClassRep::registerClassRep(&Lightning::dynClassRep);
    AbstractClassRep::registerClassRep(&LightningStrikeEvent::dynClassRep);
}

// ---- LightningStrikeEvent ----

LightningStrikeEvent::LightningStrikeEvent() {
    mGuaranteeType = GuaranteedOrdered;
}

void LightningStrikeEvent::pack(NetConnection* connection, BitStream* stream) {
    if (!packStrike(connection, stream, mLightning))
        return;
    SceneObject* target = mTarget;
    // The index belongs to this one connection. A target that is not ghosted to the client gives
    // -1, and the client then strikes the random point.
    const S32 targetIndex = target ? connection->getGhostIndex(target) : -1;
    if (stream->writeFlag(targetIndex != -1))
        stream->writeInt(targetIndex, GhostIndexBits);
}

void LightningStrikeEvent::unpack(NetConnection* connection, BitStream* stream) {
    NetObject* storm = nullptr;
    if (!unpackStrike(connection, stream, storm))
        return;
    mLightning = dynamic_cast<Lightning*>(storm);
    if (stream->readFlag()) {
        // The index is read before the connection is looked at, so the stream stays in step even
        // when there is nothing to resolve it with.
        const S32 targetIndex = stream->readInt(GhostIndexBits);
        mTarget = connection ? dynamic_cast<SceneObject*>(connection->resolveGhost(targetIndex)) : nullptr;
        if (!mTarget)
            Con::errorf("LightningStrikeEvent::unpack: could not resolve target ghost properly");
    }
}

void LightningStrikeEvent::process(NetConnection*) {
    // The event does nothing when its storm is not there on the client.
    if (Lightning* storm = mLightning)
        storm->processEvent(this);
}

// ---- script methods ----

ConsoleMethod(Lightning, warningFlashes, void, 2, 2, "()") {
    // The argument limits of 2 count the method name and the object, so script passes no arguments
    // of its own.
    object->warningFlashes();
}

ConsoleMethod(Lightning, strikeRandomPoint, void, 2, 2, "()") {
    object->strikeRandomPoint();
}

ConsoleMethod(Lightning, strikeObject, void, 3, 3, "(id)") {
    object->strikeObject(argv[2]);
}
