// The mission's paths as compact waypoint tables, one on the server (filled from the mission's
// Path groups) and one on the client (filled by PathManagerEvents from the server, or from a
// demo's start block). Every path is a closed loop; ids index the table.
//
// PathManagerEvent (bit stream; U32 and F32 are raw 32-bit stream values):
//   modifiedPath U32, clearTable flag, totalTime U32, waypoint count n U32,
//   n x [position x y z F32, rotation x y z w F32, msToNext U32, smoothingType U32]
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
    enum : U32 { MaxWaypoints = 1024 };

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
    Vector<PathEntry*> mPaths;
    bool mIsServer;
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

    void pack(NetConnection* connection, BitStream* stream) override;
    void write(NetConnection* connection, BitStream* stream) override;
    void unpack(NetConnection* connection, BitStream* stream) override;
    void process(NetConnection* connection) override;
};

// The path classes, the path event and the script functions.
void registerPathClasses();
