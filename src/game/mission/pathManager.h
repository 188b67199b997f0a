// The mission's paths as compact waypoint tables, one on the server (filled from the mission's
// Path groups) and one on the client (filled by PathManagerEvents from the server, or from a
// demo's start block). Every path is a closed loop; ids index the table.
//
// PathManagerEvent (bit stream; U32 and F32 are raw 32-bit stream values):
//   modifiedPath U32, clearTable flag, totalTime U32, waypoint count n U32,
//   n x [position x y z F32, rotation x y z w F32, msToNext U32, smoothingType U32]
// A path of more than WaypointsPerEvent waypoints does not fit in one packet: it goes as a run of
// events, one per piece, each with n the whole path's count, then the piece's first waypoint U32,
// then min(WaypointsPerEvent, n - first) waypoints. The client applies the path once its last
// piece is in.
// Demo start block section (the client table):
//   path count U32, per path: totalTime U32, waypoint count n U32, n x [position x y z F32, msToNext U32]
// Received counts above MaxWaypoints, and ids past the end of the table, are invalid.
#pragma once

#include "core/tVector.h"
#include "math/mPoint.h"
#include "math/mQuat.h"
#include "net/netEvent.h"

class BitStream;
class NetConnection;

class PathManager {
public:
    // A piece of 128 waypoints takes 4,608 bytes: two fit in a packet beside what else it carries.
    enum : U32 { MaxWaypoints = 1024, WaypointsPerEvent = 128 };

    struct PathEntry {
        U32 totalTime = 0;
        Vector<Point3F> positions;
        Vector<QuatF> rotations;
        Vector<U32> smoothingType;
        Vector<U32> msToNext;
    };

    explicit PathManager(bool isServer);
    ~PathManager();

    static void init();
    static void destroy();

    void clearPaths();
    U32 allocatePathId();
    // Copies the waypoints into entry `id` (an id one past the end appends); false, with an
    // error, for an id past the table or more than MaxWaypoints waypoints.
    bool updatePath(U32 id, const Vector<Point3F>& positions, const Vector<QuatF>& rotations, const Vector<U32>& times,
                    const Vector<U32>& smoothingTypes);
    void transmitPath(U32 id);
    void transmitPaths(NetConnection* con);

    // Position and rotation `time` ms along the path; both left as they are for an unknown id or a
    // path without waypoints.
    void getPathPosition(U32 id, F64 time, Point3F& pos, QuatF& rot) const;
    U32 getPathTotalTime(U32 id) const;
    U32 getPathNumWaypoints(U32 id) const;
    U32 getWaypointTime(U32 id, U32 n) const;
    U32 getPathTimeBits(U32 id) const;
    U32 getPathWaypointBits(U32 id) const;
    bool isValidPath(U32 id) const { return id < mPaths.size(); }
    U32 getPathCount() const { return mPaths.size(); }
    const PathEntry* getPath(U32 id) const { return id < mPaths.size() ? mPaths[id] : nullptr; }

    void dumpState(BitStream* stream) const;
    bool readState(BitStream* stream);

    bool isServer() const { return mIsServer; }

private:
    friend class PathManagerEvent;
    // Posts the events that carry entry `id` to the connection: one, or one per piece.
    void postPath(NetConnection* con, U32 id, bool clearTable) const;
    // Entry `id` from an event or from a path whose pieces are all in; false, with the packet
    // marked invalid, for an id past the table.
    bool applyPath(U32 id, bool clearTable, const PathEntry& path);

    Vector<PathEntry*> mPaths;
    bool mIsServer;
    // The pieces of a long path received so far (client).
    struct Pending {
        bool open = false;
        bool clearTable = false;
        U32 id = 0;
        U32 waypoints = 0;
        PathEntry path;
        void reset() {
            open = clearTable = false;
            id = waypoints = path.totalTime = 0;
            path.positions.resize(0);
            path.rotations.resize(0);
            path.smoothingType.resize(0);
            path.msToNext.resize(0);
        }
    } mPending;
};

extern PathManager* gServerPathManager;
extern PathManager* gClientPathManager;

class PathManagerEvent : public NetEvent {
    typedef NetEvent Parent;

public:
    DECLARE_CLASS_RECORD(PathManagerEvent)

    U32 modifiedPath = 0;
    bool clearTable = false;
    PathManager::PathEntry path;
    // For a piece of a long path: the whole path's waypoint count and where the piece starts;
    // `path` then holds the piece's waypoints. 0 and 0 when the event carries the whole path.
    U32 pathWaypoints = 0;
    U32 firstWaypoint = 0;

    void pack(NetConnection* connection, BitStream* stream) override;
    void write(NetConnection* connection, BitStream* stream) override;
    void unpack(NetConnection* connection, BitStream* stream) override;
    void process(NetConnection* connection) override;
};

// The path classes, the path event and the script functions.
void registerPathClasses();
