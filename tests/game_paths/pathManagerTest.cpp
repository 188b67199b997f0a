// The path tables: times along a path, bit widths, the event on the wire and its bounds, the
// demo section, transmission to clients, and Path/Marker objects filling the server table.
#include "pathTestSupport.h"

#include "game/mission/path.h"
#include "game/mission/pathManager.h"
#include "sim/sim.h"
#include "sim/simSet.h"

#include <cmath>
#include <memory>

using namespace pathtest;

namespace {

class PathManagerTest : public PathTest {
protected:
    // Waypoints (0,0,0), (10,0,0), (10,10,0) with the given times and smoothing.
    U32 addPath(PathManager* manager, std::vector<U32> times, U32 smoothing = 0) {
        Vector<Point3F> pos;
        Vector<QuatF> rot;
        Vector<U32> ms, smooth;
        const Point3F pts[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
        for (size_t i = 0; i < times.size(); ++i) {
            pos.push_back(pts[i % 4]);
            rot.push_back(QuatF(AngAxisF(Point3F(0, 0, 1), F32(i) * 0.5f)));
            ms.push_back(times[i]);
            smooth.push_back(smoothing);
        }
        const U32 id = manager->allocatePathId();
        EXPECT_TRUE(manager->updatePath(id, pos, rot, ms, smooth));
        return id;
    }
};

} // namespace

// Times 1000, 2000 and 500: total 3500 in 12 bits; 1000 ends the first segment, 3000 the second,
// 3250 is halfway along the third (back to the first waypoint), 3600 is clamped to 3500.
TEST_F(PathManagerTest, TimesAlongAPathAndTheirBits) {
    const U32 id = addPath(gServerPathManager, {1000, 2000, 500});
    EXPECT_EQ(gServerPathManager->getPathTotalTime(id), 3500u);
    EXPECT_EQ(gServerPathManager->getPathTimeBits(id), 12u);
    EXPECT_EQ(gServerPathManager->getPathWaypointBits(id), 2u);
    EXPECT_EQ(gServerPathManager->getWaypointTime(id, 0), 0u);
    EXPECT_EQ(gServerPathManager->getWaypointTime(id, 3), 3500u);
    struct Case {
        F64 time;
        Point3F pos;
    } cases[] = {
        {1000, {10, 0, 0}}, {3000, {10, 10, 0}}, {3250, {5, 5, 0}}, {3600, {0, 0, 0}}, {500, {5, 0, 0}}, {0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Point3F pos(-1, -1, -1);
        QuatF rot;
        gServerPathManager->getPathPosition(id, c.time, pos, rot);
        EXPECT_NEAR(pos.x, c.pos.x, 1e-4f) << c.time;
        EXPECT_NEAR(pos.y, c.pos.y, 1e-4f) << c.time;
    }
    // Bits: 0 and 1 give 1, 1000 gives 10, 1024 gives 11.
    PathManager scratch(true);
    for (auto [total, bits] : {std::pair<U32, U32>{0, 1}, {1, 1}, {1000, 10}, {1024, 11}}) {
        const U32 p = scratch.allocatePathId();
        Vector<Point3F> pos;
        Vector<QuatF> rot;
        Vector<U32> ms, sm;
        pos.push_back(Point3F(0, 0, 0));
        rot.push_back(QuatF());
        ms.push_back(total);
        sm.push_back(0);
        scratch.updatePath(p, pos, rot, ms, sm);
        EXPECT_EQ(scratch.getPathTimeBits(p), bits) << total;
    }
}

TEST_F(PathManagerTest, SmoothingKindsAndTheEase) {
    const U32 linear = addPath(gServerPathManager, {1000, 1000, 1000, 1000}, 0);
    const U32 spline = addPath(gServerPathManager, {1000, 1000, 1000, 1000}, 1);
    const U32 ease = addPath(gServerPathManager, {1000, 1000, 1000, 1000}, 2);
    const U32 other = addPath(gServerPathManager, {1000, 1000, 1000, 1000}, 7);
    Point3F pos;
    QuatF rot;
    gServerPathManager->getPathPosition(linear, 250, pos, rot);
    EXPECT_NEAR(pos.x, 2.5f, 1e-5f);
    // Catmull-Rom of the square's corners (0,10), (0,0), (10,0), (10,10) at 0.25.
    gServerPathManager->getPathPosition(spline, 250, pos, rot);
    const F32 f = 0.25f;
    auto cr = [f](F32 p0, F32 p1, F32 p2, F32 p3) {
        return 0.5f * (2 * p1 + (p2 - p0) * f + (2 * p0 - 5 * p1 + 4 * p2 - p3) * f * f +
                       (3 * p1 - 3 * p2 + p3 - p0) * f * f * f);
    };
    EXPECT_NEAR(pos.x, cr(0, 0, 10, 10), 1e-4f);
    EXPECT_NEAR(pos.y, cr(10, 0, 0, 10), 1e-4f);
    gServerPathManager->getPathPosition(ease, 250, pos, rot);
    EXPECT_NEAR(pos.x, 10.0f * F32(0.5 * std::sin(M_PI * 0.25 - M_PI / 2) + 0.5), 1e-4f);
    pos.set(7, 7, 7);
    gServerPathManager->getPathPosition(other, 250, pos, rot);
    EXPECT_EQ(pos, Point3F(7, 7, 7));
    // The rotation follows the eased fraction too.
    QuatF want;
    want.interpolate(QuatF(AngAxisF(Point3F(0, 0, 1), 0)), QuatF(AngAxisF(Point3F(0, 0, 1), 0.5f)),
                     F32(0.5 * std::sin(M_PI * 0.25 - M_PI / 2) + 0.5));
    gServerPathManager->getPathPosition(ease, 250, pos, rot);
    EXPECT_NEAR(rot.z, want.z, 1e-5f);
}

// Decided: a segment of 0 ms is already over (f = 1); a single waypoint runs to itself; unknown
// ids answer nothing.
TEST_F(PathManagerTest, DecidedZeroSegmentSingleWaypointAndUnknownIds) {
    const U32 id = addPath(gServerPathManager, {0, 1000});
    Point3F pos;
    QuatF rot;
    gServerPathManager->getPathPosition(id, 0, pos, rot);
    EXPECT_EQ(pos, Point3F(10, 0, 0));
    EXPECT_TRUE(std::isfinite(rot.w));
    const U32 one = addPath(gServerPathManager, {400});
    gServerPathManager->getPathPosition(one, 200, pos, rot);
    EXPECT_EQ(pos, Point3F(0, 0, 0));
    pos.set(3, 3, 3);
    gServerPathManager->getPathPosition(99, 200, pos, rot);
    EXPECT_EQ(pos, Point3F(3, 3, 3));
    EXPECT_EQ(gServerPathManager->getPathTotalTime(99), 0u);
    EXPECT_EQ(gServerPathManager->getWaypointTime(99, 2), 0u);
    // Ids past the end are refused; one just past appends.
    Vector<Point3F> p;
    Vector<QuatF> r;
    Vector<U32> t, s;
    EXPECT_FALSE(gServerPathManager->updatePath(gServerPathManager->getPathCount() + 1, p, r, t, s));
    EXPECT_TRUE(logHas("is past the path table"));
    EXPECT_TRUE(gServerPathManager->updatePath(gServerPathManager->getPathCount(), p, r, t, s));
}

TEST_F(PathManagerTest, EventRoundTripAndBounds) {
    const U32 id = addPath(gServerPathManager, {1000, 2000, 500}, 1);
    PathManagerEvent out;
    out.modifiedPath = 0;
    out.clearTable = true;
    out.path = *gServerPathManager->getPath(id);
    BitStream w(buffer, sizeof(buffer));
    out.pack(nullptr, &w);
    // 32 + 1 + 32 + 32 + 3 x 9 x 32 bits.
    EXPECT_EQ(w.getPosition(), U32((32 + 1 + 32 + 32 + 3 * 9 * 32 + 7) / 8));
    BitStream r(buffer, S32(w.getPosition()));
    PathManagerEvent in;
    in.unpack(nullptr, &r);
    in.process(nullptr);
    ASSERT_EQ(gClientPathManager->getPathCount(), 1u);
    EXPECT_EQ(gClientPathManager->getPathTotalTime(0), 3500u);
    Point3F a, b;
    QuatF qa, qb;
    gServerPathManager->getPathPosition(id, 3250, a, qa);
    gClientPathManager->getPathPosition(0, 3250, b, qb);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qa, qb);

    // A path id past the client table, and more than 1,024 waypoints, invalidate the packet.
    PathManagerEvent far;
    far.modifiedPath = 5;
    far.process(nullptr);
    EXPECT_NE(std::string(NetConnection::getLastError()).find("past the table"), std::string::npos);
    EXPECT_EQ(gClientPathManager->getPathCount(), 1u);
    NetConnection::setLastError("%s", "");

    BitStream huge(buffer, sizeof(buffer));
    huge.write(U32(1));
    huge.writeFlag(false);
    huge.write(U32(0));
    huge.write(U32(1025));
    BitStream hugeIn(buffer, S32(huge.getPosition()));
    PathManagerEvent big;
    big.unpack(nullptr, &hugeIn);
    EXPECT_NE(std::string(NetConnection::getLastError()).find("1025 waypoints"), std::string::npos);
    EXPECT_EQ(big.path.positions.size(), 0u);
}

// Decided: a demo's table has no rotations or smoothing: identity and linear.
TEST_F(PathManagerTest, DecidedDemoStateUsesIdentityAndLinear) {
    addPath(gClientPathManager, {1000, 1000, 1000}, 1);
    addPath(gClientPathManager, {250});
    BitStream w(buffer, sizeof(buffer));
    gClientPathManager->dumpState(&w);
    EXPECT_EQ(w.getPosition(), U32(4 + 8 + 3 * 16 + 8 + 16));
    BitStream r(buffer, S32(w.getPosition()));
    PathManager demo(false);
    ASSERT_TRUE(demo.readState(&r));
    ASSERT_EQ(demo.getPathCount(), 2u);
    EXPECT_EQ(demo.getPathTotalTime(0), 3000u);
    EXPECT_EQ(demo.getPath(0)->rotations.size(), 0u);
    Point3F pos;
    QuatF rot(1, 0, 0, 0);
    demo.getPathPosition(0, 500, pos, rot);
    EXPECT_EQ(pos, Point3F(5, 0, 0));
    EXPECT_TRUE(rot.isIdentity());

    // A count the data cannot hold fails and leaves an empty table.
    BitStream bad(buffer, sizeof(buffer));
    bad.write(U32(3));
    bad.write(U32(10));
    bad.write(U32(5000));
    BitStream badIn(buffer, S32(bad.getPosition()));
    EXPECT_FALSE(demo.readState(&badIn));
    EXPECT_EQ(demo.getPathCount(), 0u);
}

// transmitPaths sends the table with the first event clearing the client's; later changes follow
// at once; with no paths nothing goes out; clearServerPaths leaves clients alone.
TEST_F(PathManagerTest, TransmissionToClients) {
    makeConnections();
    addPath(gServerPathManager, {1000});
    addPath(gServerPathManager, {500, 500});
    addPath(gClientPathManager, {1}); // stale client table
    addPath(gClientPathManager, {1});
    addPath(gClientPathManager, {1});
    eval(std::string("") + server->getIdString() + ".transmitPaths();");
    EXPECT_TRUE(server->missionPathsSent());
    step();
    ASSERT_EQ(gClientPathManager->getPathCount(), 2u);
    EXPECT_EQ(gClientPathManager->getPathTotalTime(0), 1000u);
    EXPECT_EQ(gClientPathManager->getPathTotalTime(1), 1000u);

    // A change reaches the client at once.
    Vector<Point3F> pos;
    Vector<QuatF> rot;
    Vector<U32> ms, sm;
    pos.push_back(Point3F(1, 2, 3));
    rot.push_back(QuatF());
    ms.push_back(777);
    sm.push_back(0);
    gServerPathManager->updatePath(1, pos, rot, ms, sm);
    step();
    EXPECT_EQ(gClientPathManager->getPathTotalTime(1), 777u);

    // clearServerPaths leaves the client's table; transmitting an empty table posts nothing.
    eval("clearServerPaths();");
    EXPECT_EQ(gServerPathManager->getPathCount(), 0u);
    eval(std::string("") + server->getIdString() + ".transmitPaths();");
    step();
    EXPECT_EQ(gClientPathManager->getPathCount(), 2u);

    // After clearPaths the connection hears no more changes.
    eval(std::string("") + server->getIdString() + ".clearPaths();");
    EXPECT_FALSE(server->missionPathsSent());
    gServerPathManager->updatePath(gServerPathManager->allocatePathId(), pos, rot, ms, sm);
    step();
    EXPECT_EQ(gClientPathManager->getPathCount(), 2u);
}

// Markers number themselves as they join; the mission's paths enter the table breadth first;
// non-markers go to the front; labels set the smoothing; a change of markers resends the path.
TEST_F(PathManagerTest, PathsAndMarkersThroughTheInterpreter) {
    const std::vector<std::string> out = eval(R"(
        new SimGroup(MissionGroup) {
            new SimGroup(Deep) {
                new Path(Inner) {
                    new Marker(I1) { position = "0 0 0"; msToNext = 100; };
                };
            };
            new Path(Outer) {
                isLooping = false;
                new Marker(M1) { position = "0 0 0"; seqNum = 40; smoothingType = "LINEAR"; };
                new ScriptObject(Note);
                new Marker(M2) { position = "10 0 0"; msToNext = 500; smoothingType = "nonsense"; type = "kink"; };
                new Marker(M3) { position = "10 10 0"; msToNext = 250; smoothingType = "Spline"; };
            };
        };
        echo(M1.seqNum SPC M2.seqNum SPC M3.seqNum SPC M2.type SPC M1.smoothingType SPC M3.smoothingType);
        echo(Outer.getPathId());
        pathOnMissionLoadDone();
        echo(Outer.getPathId() SPC Inner.getPathId() SPC Outer.getObject(0).getName());
        M3.seqNum = 0;
        Outer.add(new Marker(M4) { position = "5 5 5"; msToNext = 5; });
        echo(M4.seqNum SPC Outer.getObject(1).getName());
    )");
    ASSERT_EQ(out.size(), 4u) << (out.empty() ? "" : out.back());
    EXPECT_EQ(out[0], "1 3 4 Kink Linear Spline");
    EXPECT_EQ(out[1], "-1");
    EXPECT_EQ(out[2], "0 1 Note"); // Outer is found before Deep's child
    // Adding a marker resent the path: M3 (now 0) first, then M1, M2, M4.
    EXPECT_EQ(out[3], "5 M3");
    const PathManager::PathEntry* path = gServerPathManager->getPath(0);
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->positions.size(), 4u);
    EXPECT_EQ(path->positions[0], Point3F(10, 10, 0));
    EXPECT_EQ(path->totalTime, 250u + 1000u + 500u + 5u);
    EXPECT_EQ(path->smoothingType[0], 1u);
    EXPECT_EQ(path->smoothingType[1], 0u); // "LINEAR"
    EXPECT_EQ(path->smoothingType[2], 0u); // no label matched
    EXPECT_EQ(gServerPathManager->getPathTotalTime(1), 100u);

    // Deleting a marker from a path resends it; a path without markers has no waypoints.
    eval("M4.delete(); M1.delete(); M2.delete(); M3.delete();");
    EXPECT_EQ(gServerPathManager->getPathNumWaypoints(0), 0u);
    EXPECT_EQ(gServerPathManager->getPathTotalTime(0), 0u);

    // Without a mission group the table is only emptied.
    eval("MissionGroup.delete(); pathOnMissionLoadDone();");
    EXPECT_EQ(gServerPathManager->getPathCount(), 0u);
}

// Decided: a path of more than 1,024 waypoints is refused, and so is a path from scripts whose id
// lies past the server table (after clearServerPaths while a later path kept its id); a mission
// loaded again refills the table in the same order.
TEST_F(PathManagerTest, DecidedRefusalsFromScripts) {
    eval(R"(
        new SimGroup(MissionGroup) {
            new Path(A) { new Marker() { position = "1 0 0"; }; };
            new Path(B) { new Marker() { position = "2 0 0"; msToNext = 300; }; };
        };
        pathOnMissionLoadDone();
        pathOnMissionLoadDone();
    )");
    ASSERT_EQ(gServerPathManager->getPathCount(), 2u);
    EXPECT_EQ(gServerPathManager->getPathTotalTime(1), 300u);
    log().clear();
    eval("clearServerPaths(); B.add(new Marker() { position = \"3 0 0\"; });");
    EXPECT_TRUE(logHas("path id 1 is past the path table (0 paths)"));
    EXPECT_EQ(gServerPathManager->getPathCount(), 0u);

    // 1,024 waypoints are taken, 1,025 refused.
    eval("pathOnMissionLoadDone();");
    log().clear();
    Vector<Point3F> pos;
    Vector<QuatF> rot;
    Vector<U32> ms, sm;
    for (U32 i = 0; i < 1025; ++i) {
        pos.push_back(Point3F(F32(i), 0, 0));
        rot.push_back(QuatF());
        ms.push_back(1);
        sm.push_back(0);
    }
    EXPECT_FALSE(gServerPathManager->updatePath(0, pos, rot, ms, sm));
    EXPECT_TRUE(logHas("1025 waypoints are more than 1024"));
    EXPECT_EQ(gServerPathManager->getPathNumWaypoints(0), 1u);
    pos.pop_back();
    EXPECT_TRUE(gServerPathManager->updatePath(0, pos, rot, ms, sm));
    EXPECT_EQ(gServerPathManager->getPathNumWaypoints(0), 1024u);
}

namespace {

// A path of `count` waypoints whose every value differs from its neighbours', so that a waypoint
// lost, doubled or moved on the way shows.
U32 addLongPath(U32 count, U32 seed) {
    Vector<Point3F> pos;
    Vector<QuatF> rot;
    Vector<U32> ms, sm;
    for (U32 i = 0; i < count; ++i) {
        pos.push_back(Point3F(F32(i), F32(seed), F32(i % 7) * 0.5f));
        rot.push_back(QuatF(AngAxisF(Point3F(0, 0, 1), F32(i + seed) * 0.01f)));
        ms.push_back(10 + (i + seed) % 90);
        sm.push_back((i + seed) % 3);
    }
    const U32 id = gServerPathManager->allocatePathId();
    EXPECT_TRUE(gServerPathManager->updatePath(id, pos, rot, ms, sm));
    return id;
}

void expectSameTables() {
    ASSERT_EQ(gClientPathManager->getPathCount(), gServerPathManager->getPathCount());
    for (U32 id = 0; id < gServerPathManager->getPathCount(); ++id) {
        SCOPED_TRACE("path " + std::to_string(id));
        const PathManager::PathEntry& s = *gServerPathManager->getPath(id);
        const PathManager::PathEntry& c = *gClientPathManager->getPath(id);
        EXPECT_EQ(c.totalTime, s.totalTime);
        ASSERT_EQ(c.positions.size(), s.positions.size());
        ASSERT_EQ(c.rotations.size(), s.positions.size());
        ASSERT_EQ(c.msToNext.size(), s.positions.size());
        ASSERT_EQ(c.smoothingType.size(), s.positions.size());
        for (U32 i = 0; i < s.positions.size(); ++i) {
            ASSERT_EQ(c.positions[i], s.positions[i]) << "waypoint " << i;
            ASSERT_EQ(c.rotations[i], s.rotations[i]) << "waypoint " << i;
            ASSERT_EQ(c.msToNext[i], s.msToNext[i]) << "waypoint " << i;
            ASSERT_EQ(c.smoothingType[i], s.smoothingType[i]) << "waypoint " << i;
        }
    }
}

} // namespace

// Every path the server table takes reaches the client whole over the connection, a long one in
// pieces, alone and with paths before and after it, and the connection stays. Before, a path of
// more than 277 waypoints was dropped as too large for a packet: alone it never arrived, and the
// path after it named a slot the client lacked, which ended the connection.
TEST_F(PathManagerTest, EveryPathTheTableTakesReachesTheClientWhole) {
    const std::vector<std::vector<U32>> missions = {
        {1024}, {1024, 3}, {2, 1024, 278, 1}, {128}, {129}, {277}, {278, 1024, 1024}, {255, 256, 257},
    };
    makeConnections();
    for (const std::vector<U32>& lengths : missions) {
        std::string name;
        for (U32 n : lengths)
            name += std::to_string(n) + " ";
        SCOPED_TRACE("paths of " + name + "waypoints");
        eval("clearServerPaths();");
        log().clear();
        for (U32 i = 0; i < lengths.size(); ++i)
            addLongPath(lengths[i], i + 1);
        eval(std::string("") + server->getIdString() + ".transmitPaths();");
        step(40);
        expectSameTables();
        EXPECT_TRUE(client->errors.empty()) << client->errors.front();
        EXPECT_TRUE(server->errors.empty()) << server->errors.front();
        EXPECT_FALSE(logHas("does not fit in a packet"));
        ASSERT_FALSE(HasFailure());
    }
    // A change of a long path after the table went reaches the client at once, in pieces too.
    Vector<Point3F> pos;
    Vector<QuatF> rot;
    Vector<U32> ms, sm;
    for (U32 i = 0; i < 700; ++i) {
        pos.push_back(Point3F(0, F32(i), 1));
        rot.push_back(QuatF());
        ms.push_back(5);
        sm.push_back(1);
    }
    ASSERT_TRUE(gServerPathManager->updatePath(1, pos, rot, ms, sm));
    step(40);
    expectSameTables();
    EXPECT_EQ(gClientPathManager->getPathTotalTime(1), 3500u);
    EXPECT_TRUE(client->errors.empty());
}

// The pieces of a path on the wire: the whole path's count and where each starts; a piece that
// does not follow the ones received invalidates the packet and applies nothing.
TEST_F(PathManagerTest, PiecesOfALongPathOnTheWire) {
    const U32 id = addLongPath(300, 5);
    const PathManager::PathEntry& whole = *gServerPathManager->getPath(id);
    auto piece = [&](U32 first) {
        auto e = std::make_unique<PathManagerEvent>();
        e->modifiedPath = 0;
        e->clearTable = true;
        e->pathWaypoints = 300;
        e->firstWaypoint = first;
        e->path.totalTime = whole.totalTime;
        for (U32 i = first; i < first + PathManager::WaypointsPerEvent && i < 300; ++i) {
            e->path.positions.push_back(whole.positions[i]);
            e->path.rotations.push_back(whole.rotations[i]);
            e->path.msToNext.push_back(whole.msToNext[i]);
            e->path.smoothingType.push_back(whole.smoothingType[i]);
        }
        return e;
    };
    auto travel = [&](U32 first) {
        BitStream w(buffer, sizeof(buffer));
        piece(first)->pack(nullptr, &w);
        const U32 bytes = w.getPosition();
        BitStream r(buffer, S32(bytes));
        PathManagerEvent in;
        in.unpack(nullptr, &r);
        in.process(nullptr);
        return bytes;
    };
    // 32 + 1 + 32 + 32 + 32 bits, then 128, 128 and 44 waypoints of 9 x 32 bits.
    EXPECT_EQ(travel(0), U32((129 + 128 * 288 + 7) / 8));
    EXPECT_EQ(gClientPathManager->getPathCount(), 0u) << "applied before its last piece";
    EXPECT_EQ(travel(128), U32((129 + 128 * 288 + 7) / 8));
    EXPECT_EQ(travel(256), U32((129 + 44 * 288 + 7) / 8));
    ASSERT_EQ(gClientPathManager->getPathCount(), 1u);
    EXPECT_EQ(gClientPathManager->getPathNumWaypoints(0), 300u);
    EXPECT_EQ(gClientPathManager->getPath(0)->positions[299], whole.positions[299]);

    // Out of turn: a piece without its first, and a piece skipped.
    for (std::vector<U32> order : {std::vector<U32>{128}, std::vector<U32>{0, 256}}) {
        NetConnection::setLastError("%s", "");
        for (U32 first : order)
            travel(first);
        EXPECT_NE(std::string(NetConnection::getLastError()).find("do not follow"), std::string::npos);
        EXPECT_EQ(gClientPathManager->getPathNumWaypoints(0), 300u);
    }
    NetConnection::setLastError("%s", "");

    // A first waypoint past the count is refused as it is read.
    BitStream bad(buffer, sizeof(buffer));
    bad.write(U32(0));
    bad.writeFlag(false);
    bad.write(U32(0));
    bad.write(U32(300));
    bad.write(U32(300));
    BitStream badIn(buffer, S32(bad.getPosition()));
    PathManagerEvent past;
    past.unpack(nullptr, &badIn);
    EXPECT_NE(std::string(NetConnection::getLastError()).find("waypoint 300 of 300"), std::string::npos);
    EXPECT_EQ(past.path.positions.size(), 0u);
    NetConnection::setLastError("%s", "");
}
