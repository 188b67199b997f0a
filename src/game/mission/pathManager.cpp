/*
 * Keeps tables of timed waypoint paths, one for the server and one for the client, and evaluates a
 * position and rotation along them. A path's id is its index in the table, so ids have no gaps and
 * a new one can only be appended. Server changes go through updatePath and postPath into
 * PathManagerEvents, which the client unpacks and applies to its own table, collecting long paths
 * in mPending first. transmitPaths must reach a connection before single updates do. The client
 * table can also be written to and restored from a stream through the hooks that init installs.
 */
#include "game/mission/pathManager.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "net/netConnection.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <cmath>

IMPLEMENT_CO_NETEVENT(PathManagerEvent, NetEvent::DirServerToClient);

// Both managers exist in every process that calls init. updatePath and the script functions serve
// the server one, events and the stream hooks the client one.
PathManager* gServerPathManager = nullptr;
PathManager* gClientPathManager = nullptr;

namespace {

constexpr F64 Pi = 3.14159265358979323846;

// Counts the bits needed to store the value itself, at least 1: 0 gives 1, 4 gives 3 and 1000
// gives 10. The limit of 32 comes first in the test because shifting a U32 by 32 is undefined.
U32 significantBits(U32 value) {
    U32 bits = 1;
    while (bits < 32 && (value >> bits) != 0)
        ++bits;
    return bits;
}

// Passes through p1 at f = 0 and p2 at f = 1, while p0 and p3 shape only the bend. Evenly spaced
// values 0, 10, 20, 30 give 15 at f = 0.5.
F32 catmullRom(F32 f, F32 p0, F32 p1, F32 p2, F32 p3) {
    return 0.5f * (2.0f * p1 + (p2 - p0) * f + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * f * f +
                   (3.0f * p1 - 3.0f * p2 + p3 - p0) * f * f * f);
}

// Copies field by field, so a field added to PathEntry must be added here to reach events and the
// client table.
void copyEntry(PathManager::PathEntry& to, const PathManager::PathEntry& from) {
    to.totalTime = from.totalTime;
    to.positions = from.positions;
    to.rotations = from.rotations;
    to.smoothingType = from.smoothingType;
    to.msToNext = from.msToNext;
}

void writePathState(BitStream* stream) {
    if (gClientPathManager)
        gClientPathManager->dumpState(stream);
    else
        stream->write(U32(0));
}

bool readPathState(BitStream* stream) {
    if (gClientPathManager)
        return gClientPathManager->readState(stream);
    U32 count = 0;
    stream->read(&count);
    // With no table to fill, only an empty state can be accepted.
    return count == 0;
}

} // namespace

PathManager::PathManager(bool isServer) : mIsServer(isServer) {
    mPaths.reserve(1024);
}

PathManager::~PathManager() {
    clearPaths();
}

// A second call changes nothing. The hooks stay installed after destroy; they test the client
// pointer themselves and then handle an empty state.
void PathManager::init() {
    if (gClientPathManager)
        return;
    gClientPathManager = new PathManager(false);
    gServerPathManager = new PathManager(true);
    NetConnection::sWritePathState = writePathState;
    NetConnection::sReadPathState = readPathState;
}

void PathManager::destroy() {
    delete gClientPathManager;
    delete gServerPathManager;
    gClientPathManager = nullptr;
    gServerPathManager = nullptr;
}

// Ids start again at 0 afterwards, so an id handed out earlier no longer names the same path.
void PathManager::clearPaths() {
    for (U32 i = 0; i < mPaths.size(); ++i)
        delete mPaths[i];
    mPaths.clear();
}

// The new entry is empty but valid at once; updatePath fills it later.
U32 PathManager::allocatePathId() {
    mPaths.push_back(new PathEntry);
    return mPaths.size() - 1;
}

// Replaces a whole path, or appends one when the id equals the table size: with three paths, 0 to
// 2 replace, 3 appends and 4 is refused. Both checks come before any change, so a refused call
// leaves the table as it was. The other vectors may be shorter than positions; postPath and pack
// fill the gaps.
bool PathManager::updatePath(U32 id, const Vector<Point3F>& positions, const Vector<QuatF>& rotations,
                             const Vector<U32>& times, const Vector<U32>& smoothingTypes) {
    if (id > mPaths.size()) {
        Con::errorf("PathManager::updatePath: path id %u is past the path table (%u paths)", id, mPaths.size());
        return false;
    }
    if (positions.size() > MaxWaypoints) {
        Con::errorf("PathManager::updatePath: %u waypoints are more than %u", positions.size(), U32(MaxWaypoints));
        return false;
    }
    if (id == mPaths.size())
        mPaths.push_back(new PathEntry);
    PathEntry& entry = *mPaths[id];
    entry.positions = positions;
    entry.rotations = rotations;
    entry.msToNext = times;
    entry.smoothingType = smoothingTypes;
    entry.totalTime = 0;
    for (U32 i = 0; i < times.size(); ++i)
        entry.totalTime += times[i];
    transmitPath(id);
    return true;
}

void PathManager::transmitPath(U32 id) {
    if (!isValidPath(id) || !Sim::gClientGroup)
        return;
    SimGroup* clients = Sim::gClientGroup;
    for (U32 i = 0; i < clients->size(); ++i) {
        NetConnection* con = dynamic_cast<NetConnection*>((*clients)[i]);
        // A connection that has not had the whole table yet is skipped, since this id might lie
        // past the end of its table. It receives the current path with transmitPaths.
        if (!con || !con->missionPathsSent())
            continue;
        postPath(con, id, false);
    }
}

void PathManager::transmitPaths(NetConnection* con) {
    // Only the first path clears the client's table. Ascending order matters, because applyPath
    // accepts an id no further than the next free slot.
    for (U32 i = 0; i < mPaths.size(); ++i)
        postPath(con, i, i == 0);
}

// A path of up to WaypointsPerEvent waypoints goes as one event, a longer one as consecutive
// pieces. One waypoint more than two full pieces gives three events, the last carrying a single
// waypoint. Each piece repeats the id, the total time and the full count, so the receiver can
// check that the pieces belong together.
void PathManager::postPath(NetConnection* con, U32 id, bool clearTable) const {
    const PathEntry& entry = *mPaths[id];
    const U32 n = entry.positions.size();
    if (n <= WaypointsPerEvent) {
        PathManagerEvent* event = new PathManagerEvent;
        event->modifiedPath = id;
        event->clearTable = clearTable;
        copyEntry(event->path, entry);
        con->postNetEvent(event);
        return;
    }
    for (U32 first = 0; first < n; first += WaypointsPerEvent) {
        PathManagerEvent* event = new PathManagerEvent;
        event->modifiedPath = id;
        event->clearTable = clearTable;
        event->pathWaypoints = n;
        event->firstWaypoint = first;
        PathEntry& piece = event->path;
        piece.totalTime = entry.totalTime;
        const U32 end = first + WaypointsPerEvent < n ? first + WaypointsPerEvent : n;
        piece.positions.reserve(end - first);
        piece.rotations.reserve(end - first);
        piece.msToNext.reserve(end - first);
        piece.smoothingType.reserve(end - first);
        // The shorter vectors a server entry may have go as the whole event would send them.
        for (U32 i = first; i < end; ++i) {
            piece.positions.push_back(entry.positions[i]);
            piece.rotations.push_back(i < entry.rotations.size() ? entry.rotations[i] : QuatF());
            piece.msToNext.push_back(i < entry.msToNext.size() ? entry.msToNext[i] : 0u);
            piece.smoothingType.push_back(i < entry.smoothingType.size() ? entry.smoothingType[i] : 0u);
        }
        con->postNetEvent(event);
    }
}

// The clear comes before the id check, so with clearTable only id 0 can pass, and the old table is
// gone even when the id is refused.
bool PathManager::applyPath(U32 id, bool clearTable, const PathEntry& path) {
    if (clearTable)
        clearPaths();
    if (id > mPaths.size()) {
        NetConnection::setLastError("Invalid packet PathManagerEvent: path %u is past the table (%u paths)", id,
                                    mPaths.size());
        return false;
    }
    if (id == mPaths.size())
        mPaths.push_back(new PathEntry);
    copyEntry(*mPaths[id], path);
    return true;
}

// Finds the segment that holds the given time and blends its two ends. With times 1000, 2000 and
// 500, time 1500 lies 500 ms into the second segment, so f is 0.25 between waypoints 1 and 2. An
// unknown id, an empty path or a time list of another length leaves pos and rot untouched.
void PathManager::getPathPosition(U32 id, F64 time, Point3F& pos, QuatF& rot) const {
    if (!isValidPath(id))
        return;
    const PathEntry& entry = *mPaths[id];
    const U32 n = entry.positions.size();
    if (n == 0 || entry.msToNext.size() != n)
        return;
    F64 t = time;
    if (t > F64(entry.totalTime))
        t = F64(entry.totalTime);
    U32 i = 0;
    // The comparison is strict, so a time exactly on a waypoint ends the earlier segment with f =
    // 1. The loop stops at the last waypoint, whose own time leads back to the first.
    while (i + 1 < n && t > F64(entry.msToNext[i])) {
        t -= F64(entry.msToNext[i]);
        ++i;
    }
    // The path is closed: after the last waypoint comes waypoint 0.
    const U32 j = (i + 1) % n;
    // A segment of no time is already over.
    F32 f = entry.msToNext[i] ? F32(t / F64(entry.msToNext[i])) : 1.0f;
    // A table from a demo has neither rotations nor smoothing: identity and linear.
    const U32 smoothing = i < entry.smoothingType.size() ? entry.smoothingType[i] : 0;
    switch (smoothing) {
    case 0:
        pos = entry.positions[i] * (1.0f - f) + entry.positions[j] * f;
        break;
    case 1: {
        // The outer neighbours wrap as well: with four waypoints and i = 3, the curve uses 2, 3, 0
        // and 1.
        const U32 h = i == 0 ? n - 1 : i - 1;
        const U32 k = j + 1 >= n ? 0 : j + 1;
        for (U32 c = 0; c < 3; ++c)
            pos[c] = catmullRom(f, entry.positions[h][c], entry.positions[i][c], entry.positions[j][c],
                                entry.positions[k][c]);
        break;
    }
    case 2:
        // A sine ease that starts and ends slowly: f = 0.25 becomes about 0.146. Since f itself is
        // replaced, the rotation below eases in step with the position.
        f = F32(0.5 * std::sin(Pi * f - Pi / 2) + 0.5);
        pos = entry.positions[i] * (1.0f - f) + entry.positions[j] * f;
        break;
    // An unknown smoothing value leaves pos as the caller passed it, though the rotation is still
    // set.
    default:
        break;
    }
    if (entry.rotations.size() == n)
        rot.interpolate(entry.rotations[i], entry.rotations[j], f);
    else
        rot.identity();
}

U32 PathManager::getPathTotalTime(U32 id) const {
    return isValidPath(id) ? mPaths[id]->totalTime : 0;
}

U32 PathManager::getPathNumWaypoints(U32 id) const {
    return isValidPath(id) ? mPaths[id]->positions.size() : 0;
}

// Gives the time at which waypoint n is reached, the sum of the n segments before it: times 1000,
// 2000 and 500 give 3000 for n = 2. An n past the end gives the sum of all segments.
U32 PathManager::getWaypointTime(U32 id, U32 n) const {
    if (!isValidPath(id))
        return 0;
    const PathEntry& entry = *mPaths[id];
    U32 time = 0;
    for (U32 i = 0; i < n && i < entry.msToNext.size(); ++i)
        time += entry.msToNext[i];
    return time;
}

// Wide enough for the total time itself, not just for times below it: 3500 ms needs 12 bits. An
// unknown path gives 1.
U32 PathManager::getPathTimeBits(U32 id) const {
    return significantBits(getPathTotalTime(id));
}

// Sized for the count, so a number equal to it also fits: 4 waypoints need 3 bits.
U32 PathManager::getPathWaypointBits(U32 id) const {
    return significantBits(getPathNumWaypoints(id));
}

// Writes times and positions only; rotations and smoothing are not part of this format. Missing
// times are written as 0, because readState expects one for each position. Any change here must be
// matched in readState.
void PathManager::dumpState(BitStream* stream) const {
    stream->write(U32(mPaths.size()));
    for (U32 i = 0; i < mPaths.size(); ++i) {
        const PathEntry& entry = *mPaths[i];
        stream->write(entry.totalTime);
        stream->write(U32(entry.positions.size()));
        for (U32 j = 0; j < entry.positions.size(); ++j) {
            stream->write(entry.positions[j].x);
            stream->write(entry.positions[j].y);
            stream->write(entry.positions[j].z);
            stream->write(j < entry.msToNext.size() ? entry.msToNext[j] : 0u);
        }
    }
}

bool PathManager::readState(BitStream* stream) {
    clearPaths();
    // A half collected path belongs to the table being replaced, so its remaining pieces must not
    // be joined to the new one.
    mPending.reset();
    U32 count = 0;
    stream->read(&count);
    for (U32 i = 0; i < count; ++i) {
        U32 totalTime = 0, n = 0;
        stream->read(&totalTime);
        stream->read(&n);
        // Every path costs stream bytes: a count the data cannot hold ends the read.
        if (stream->getError() || n > MaxWaypoints) {
            clearPaths();
            return false;
        }
        PathEntry* entry = new PathEntry;
        // The entry joins the table before it is filled, so clearPaths frees it if the read fails.
        mPaths.push_back(entry);
        entry->totalTime = totalTime;
        entry->positions.setSize(n);
        entry->msToNext.setSize(n);
        for (U32 j = 0; j < n; ++j) {
            stream->read(&entry->positions[j].x);
            stream->read(&entry->positions[j].y);
            stream->read(&entry->positions[j].z);
            stream->read(&entry->msToNext[j]);
        }
    }
    // Catches data that ends inside the last path, which the check at the head of the loop would
    // not see.
    if (stream->getError()) {
        clearPaths();
        return false;
    }
    return true;
}

// ---- the event ----

void PathManagerEvent::pack(NetConnection*, BitStream* stream) {
    stream->write(modifiedPath);
    stream->writeFlag(clearTable);
    stream->write(path.totalTime);
    // The full count tells the reader which form follows: only a count above WaypointsPerEvent is
    // followed by firstWaypoint. A whole event writes its own size instead, which postPath keeps
    // within that limit.
    const bool piece = pathWaypoints > PathManager::WaypointsPerEvent;
    U32 n = path.positions.size();
    if (piece) {
        stream->write(pathWaypoints);
        stream->write(firstWaypoint);
        // The piece's length is not sent. unpack derives it again from the count and the first
        // waypoint, so both sides must use the same arithmetic.
        n = firstWaypoint < pathWaypoints ? pathWaypoints - firstWaypoint : 0;
        if (n > PathManager::WaypointsPerEvent)
            n = PathManager::WaypointsPerEvent;
        if (n > path.positions.size())
            n = path.positions.size();
    } else {
        stream->write(n);
    }
    for (U32 i = 0; i < n; ++i) {
        stream->write(path.positions[i].x);
        stream->write(path.positions[i].y);
        stream->write(path.positions[i].z);
        const QuatF rot = i < path.rotations.size() ? path.rotations[i] : QuatF();
        stream->write(rot.x);
        stream->write(rot.y);
        stream->write(rot.z);
        stream->write(rot.w);
        stream->write(i < path.msToNext.size() ? path.msToNext[i] : 0u);
        stream->write(i < path.smoothingType.size() ? path.smoothingType[i] : 0u);
    }
}

void PathManagerEvent::write(NetConnection* connection, BitStream* stream) {
    pack(connection, stream);
}

void PathManagerEvent::unpack(NetConnection*, BitStream* stream) {
    stream->read(&modifiedPath);
    clearTable = stream->readFlag();
    stream->read(&path.totalTime);
    U32 n = 0;
    stream->read(&n);
    // Tested before anything is sized, so a bad count cannot cause a huge allocation.
    if (n > PathManager::MaxWaypoints) {
        NetConnection::setLastError("Invalid packet PathManagerEvent::unpack(): %u waypoints", n);
        return;
    }
    if (n > PathManager::WaypointsPerEvent) {
        pathWaypoints = n;
        stream->read(&firstWaypoint);
        // A first waypoint below the count also keeps the subtraction that follows from wrapping
        // around.
        if (stream->getError() || firstWaypoint >= pathWaypoints) {
            NetConnection::setLastError("Invalid packet PathManagerEvent::unpack(): waypoint %u of %u", firstWaypoint,
                                        pathWaypoints);
            return;
        }
        n = pathWaypoints - firstWaypoint;
        if (n > PathManager::WaypointsPerEvent)
            n = PathManager::WaypointsPerEvent;
    }
    path.positions.setSize(n);
    path.rotations.setSize(n);
    path.msToNext.setSize(n);
    path.smoothingType.setSize(n);
    for (U32 i = 0; i < n; ++i) {
        stream->read(&path.positions[i].x);
        stream->read(&path.positions[i].y);
        stream->read(&path.positions[i].z);
        stream->read(&path.rotations[i].x);
        stream->read(&path.rotations[i].y);
        stream->read(&path.rotations[i].z);
        stream->read(&path.rotations[i].w);
        stream->read(&path.msToNext[i]);
        stream->read(&path.smoothingType[i]);
    }
}

// Applies a whole path directly, or collects pieces in mPending and applies them together. Until
// the last piece arrives the client table is unchanged, so the old path stays in use.
void PathManagerEvent::process(NetConnection*) {
    PathManager* manager = gClientPathManager;
    if (!manager)
        return;
    PathManager::Pending& pending = manager->mPending;
    if (pathWaypoints <= PathManager::WaypointsPerEvent) {
        // A whole path in between means the collected pieces will not be completed, so they are
        // dropped.
        pending.reset();
        manager->applyPath(modifiedPath, clearTable, path);
        return;
    }
    // The pieces of one path come in order, one after the other, on the ordered stream.
    if (firstWaypoint == 0 && path.positions.size() <= pathWaypoints) {
        // A first piece always starts afresh, discarding any unfinished path. The clear request is
        // remembered from this piece and acted on only at the end.
        pending.reset();
        pending.open = true;
        pending.clearTable = clearTable;
        pending.id = modifiedPath;
        pending.waypoints = pathWaypoints;
        pending.path.totalTime = path.totalTime;
        pending.path.positions.reserve(pathWaypoints);
        pending.path.rotations.reserve(pathWaypoints);
        pending.path.msToNext.reserve(pathWaypoints);
        pending.path.smoothingType.reserve(pathWaypoints);
    } else if (!pending.open || pending.id != modifiedPath || pending.waypoints != pathWaypoints ||
               pending.path.positions.size() != firstWaypoint ||
               pathWaypoints - firstWaypoint < path.positions.size()) {
        NetConnection::setLastError("Invalid packet PathManagerEvent: waypoints from %u of path %u do not follow "
                                    "the pieces received",
                                    firstWaypoint, modifiedPath);
        pending.reset();
        return;
    }
    for (U32 i = 0; i < path.positions.size(); ++i) {
        pending.path.positions.push_back(path.positions[i]);
        pending.path.rotations.push_back(i < path.rotations.size() ? path.rotations[i] : QuatF());
        pending.path.msToNext.push_back(i < path.msToNext.size() ? path.msToNext[i] : 0u);
        pending.path.smoothingType.push_back(i < path.smoothingType.size() ? path.smoothingType[i] : 0u);
    }
    if (pending.path.positions.size() < pending.waypoints)
        return;
    manager->applyPath(pending.id, pending.clearTable, pending.path);
    pending.reset();
}

// ---- script functions ----

ConsoleFunction(clearServerPaths, void, 1, 1, "()") {
    if (gServerPathManager)
        gServerPathManager->clearPaths();
}

ConsoleMethod(NetConnection, transmitPaths, void, 2, 2, "()") {
    if (gServerPathManager)
        gServerPathManager->transmitPaths(object);
    // From now on transmitPath includes this connection, so later changes follow the full table
    // that was just posted.
    object->setMissionPathsSent(true);
}

// Only stops further path updates to this connection; the client's table stays until a later
// transmitPaths replaces it.
ConsoleMethod(NetConnection, clearPaths, void, 2, 2, "()") {
    object->setMissionPathsSent(false);
}
