// The object model as scripts see it: script objects and their namespaces, the methods of
// SimObject, SimSet and SimGroup, and the global object functions, each scenario checked against
// its console transcript.
#include "simTestSupport.h"

#include "sim/simSet.h"

namespace {

// Runs the script and returns the console lines it produced: echoes, warnings and errors in the
// order they were printed. The value the script itself returns is dropped. Nothing is undone
// between calls, so objects, functions and globals from one call are still there for the next call
// in the same test.
std::string run(const char* script) {
    // Without this, lines from an earlier script in the same test would turn up in the returned
    // text and break the exact comparisons.
    simtest::clearLines();
    Con::evaluate(script);
    return simtest::transcript();
}

} // namespace

// Several tests reuse names such as Timer and Bishop, and some expect fixed start values, such as
// 3 for the first datablock id. Each test therefore needs the object model in its starting state.
class ScriptInterfaceTest : public simtest::SimTest {};

// Each function returns the namespace it was defined in, so the echoed words show where the lookup
// stopped. f1 exists in Knight, Rider and Piece and the object's own name wins; f2 falls to the
// class, f3 to the superclass, f4 to ScriptObject and f5 to SimObject. The nameless object without
// a class starts at ScriptObject, has empty class and superclass texts, and does not find f3. An
// empty method name is no method.
TEST_F(ScriptInterfaceTest, ScriptObjectMethodsComeFromNameClassSuperclassThenClasses) {
    EXPECT_EQ(run(R"(
        function Knight::f1(%this) { return "Knight"; }
        function Rider::f1(%this) { return "Rider"; }
        function Rider::f2(%this) { return "Rider"; }
        function Piece::f1(%this) { return "Piece"; }
        function Piece::f2(%this) { return "Piece"; }
        function Piece::f3(%this) { return "Piece"; }
        function ScriptObject::f4(%this) { return "ScriptObject"; }
        function SimObject::f4(%this) { return "SimObject"; }
        function SimObject::f5(%this) { return "SimObject"; }
        new ScriptObject(Knight) { class = "Rider"; superclass = "Piece"; };
        echo(Knight.f1() SPC Knight.f2() SPC Knight.f3() SPC Knight.f4() SPC Knight.f5());
        $plain = new ScriptObject();
        echo($plain.f4() SPC $plain.f5() SPC $plain.getClassNamespace() @ "|" @ $plain.getSuperClassNamespace());
        echo(Knight.getClassNamespace() SPC Knight.getSuperClassNamespace() SPC Knight.isMethod("f3")
             SPC $plain.isMethod("f3") SPC Knight.isMethod(""));
    )"),
              "Knight Rider Piece ScriptObject SimObject\n"
              "ScriptObject SimObject |\n"
              "Rider Piece 1 0 0\n");
}

// Both callbacks get the object's id as an extra argument after %this. In onRemove the name and
// the class methods must still work, as getName and side show, so the name and the namespace links
// may only be taken away after the callback has run.
TEST_F(ScriptInterfaceTest, ScriptObjectCallbacks) {
    EXPECT_EQ(run(R"(
        function Rook::onAdd(%this, %id) { echo("add" SPC %this.getName() SPC (%this == %id)); }
        function Rook::onRemove(%this, %id) { echo("remove" SPC %this.getName() SPC %this.side()); }
        function Rook::side(%this) { return "white"; }
        new ScriptObject(RookA) { class = "Rook"; };
        RookA.delete();
        echo(isObject(RookA));
    )"),
              "add RookA 1\n"
              "remove RookA white\n"
              "0\n");
}

// The group's onRemove still counts 2 members, so it can use them before they are deleted with the
// group. The members then go from last to first, Pawn2 before Pawn1; changing that order changes
// the expected text.
TEST_F(ScriptInterfaceTest, ScriptGroupCallbackRunsBeforeItsMembersGo) {
    EXPECT_EQ(run(R"(
        function Team::onRemove(%this) { echo("team goes, members:" SPC %this.getCount()); }
        function Member::onRemove(%this) { echo("member" SPC %this.getName()); }
        $team = new ScriptGroup(Squad) { class = "Team"; };
        $team.add(new ScriptObject(Pawn1) { class = "Member"; });
        $team.add(new ScriptObject(Pawn2) { class = "Member"; });
        Squad.delete();
        echo(isObject(Pawn1) SPC isObject(Pawn2) SPC isObject(Squad));
    )"),
              "team goes, members: 2\n"
              "member Pawn2\n"
              "member Pawn1\n"
              "0 0 0\n");
}

// The text "0" names no object even after a declaration with 0 in the name position. Bishop is put
// into RootGroup first, and the form with a leading slash then finds it. Where there is no object
// to report, the answer is -1: nameToID of an unknown name, and getGroup of RootGroup, which has
// no parent group.
TEST_F(ScriptInterfaceTest, GlobalObjectFunctions) {
    EXPECT_EQ(run(R"(
        new SimObject(0);
        new SimObject(Bishop);
        RootGroup.add(Bishop);
        echo(isObject("0") SPC isObject("") SPC isObject(Bishop) SPC isObject("/Bishop") SPC isObject(NoSuch));
        echo((nameToID("/Bishop") == Bishop.getId()) SPC nameToID(NoSuch));
        echo(RootGroup.getGroup() SPC (Bishop.getGroup() == RootGroup.getId()));
    )"),
              "0 0 1 1 0\n"
              "1 -1\n"
              "-1 1\n");
}

// Warnings stand before the echo line of the same statement in the expected text, because the
// arguments of echo are evaluated before it prints.
TEST_F(ScriptInterfaceTest, SetMethods) {
    // A missing name in add or remove is reported and skipped, and the names after it are still
    // handled. Holder thus gets First and Third, a count of 2, and index 2 is out of range and
    // gives -1. After Inner has been added and First and Third removed, 1 member is left. Clearing
    // the set only drops the membership: First is still an object afterwards.
    EXPECT_EQ(run(R"(
        $set = new SimSet(Holder);
        new SimObject(First);
        new SimObject(Third);
        new SimSet(Inner);
        Holder.add(First, Missing, Third);
        echo(Holder.getCount() SPC (Holder.getObject(0) == First.getId()) SPC Holder.getObject(2));
        Holder.add(Inner);
        Holder.bringToFront(Inner);
        echo((Holder.getObject(0) == Inner.getId()) SPC Holder.isMember(Third) SPC Holder.isMember(Ghost));
        Holder.reorderChild(Third, First);
        Holder.remove(Third, First, Missing);
        echo(Holder.getCount());
        Holder.add(First);
        Holder.clear();
        echo(Holder.getCount() SPC isObject(First));
    )"),
              "Set::add: Object \"Missing\" doesn't exist\n"
              "Set::getObject index out of range.\n"
              "2 1 -1\n"
              "SimSet::isMember: Ghost is not an object.\n"
              "1 1 0\n"
              "Set::remove: Object \"Missing\" does not exist in set\n"
              "1\n"
              "0 1\n");
}

// The leaf sits in Rank, which sits in Board. The search by internal name looks only at direct
// members unless its second argument is true, hence 0 and then 1. isChildOfGroup also accepts an
// indirect parent, but it wants the id: the name Board gives 0, as does an id that belongs to no
// group.
TEST_F(ScriptInterfaceTest, ListObjectsAndGroupMethods) {
    std::string out = run(R"(
        $g = new SimGroup(Board);
        $g.add(new SimObject(Square));
        $g.add(new SimSet());
        $child = new SimGroup(Rank);
        $g.add($child);
        $leaf = new SimObject() { internalName = "corner"; };
        $child.add($leaf);
        Board.listObjects();
        echo(Board.findObjectByInternalName("corner") SPC (Board.findObjectByInternalName("corner", true) == $leaf));
        echo($leaf.isChildOfGroup(Board.getId()) SPC $leaf.isChildOfGroup(Board) SPC $leaf.isChildOfGroup(99999));
    )");
    // Ids are handed out at run time, so the expected listing is built afterwards from the
    // objects, which outlive the script.
    SimObject* square = Sim::findObject("Square");
    SimObject* rank = Sim::findObject("Rank");
    // These checks end the test before a null pointer is used to build the expected text.
    ASSERT_NE(square, nullptr);
    ASSERT_NE(rank, nullptr);
    SimSet* board = nullptr;
    ASSERT_TRUE(Sim::findObject("Board", board));
    // The set has no name to look it up by, so it is reached by its position, 1, after Square at
    // 0. Its line leaves out the quoted name. Sets and groups both end in (g), while the plain
    // object's line ends in a space that must be kept.
    std::string expected = "   " + std::to_string(square->getId()) + ",\"" + square->getName() + "\": SimObject \n" +
                           "   " + std::to_string(board->at(1)->getId()) + ": SimSet (g)\n" + "   " +
                           std::to_string(rank->getId()) + ",\"" + rank->getName() + "\": SimGroup (g)\n" + "0 1\n" +
                           "1 0 0\n";
    EXPECT_EQ(out, expected);
}

// Class names match without regard to case, as "simobject" shows. Renaming frees the old name at
// once. Setting a dynamic field to the empty text removes it, so the count goes from 2 to 1 and
// index 0 gives color, a tab and its value. An index past the end prints a message and gives the
// empty text.
TEST_F(ScriptInterfaceTest, ObjectMethods) {
    EXPECT_EQ(run(R"(
        $o = new ScriptObject(Queen);
        echo($o.getClassName() SPC $o.getName() SPC $o.isMemberOfClass("simobject") SPC $o.isMemberOfClass("SimSet"));
        $o.setName("BlackQueen");
        echo(isObject(Queen) SPC isObject(BlackQueen) SPC $o.getType());
        $o.color = "black";
        $o.square = "d8";
        echo($o.getDynamicFieldCount() SPC $o.getFieldValue("square"));
        $o.setFieldValue("square", "");
        echo($o.getDynamicFieldCount());
        echo($o.getDynamicField(0));
        echo($o.getDynamicField(5) @ "|");
        $o.setInternalName("majesty");
        echo($o.getInternalName());
        $o.dumpClassHierarchy();
    )"),
              "ScriptObject Queen 1 0\n"
              "0 1 0\n"
              "2 d8\n"
              "1\n"
              "color\tblack\n"
              "Invalid dynamic field index passed to SimObject::getDynamicField!\n"
              "|\n"
              "majesty\n"
              "ScriptObject ->\n"
              "SimObject ->\n");
}

// The three scripts build on each other. Deleting B1 must not cut the link that B2 still uses, and
// after B2 has gone as well, B3 must be able to make it again. B3 is never deleted here, so Bishop
// is still linked when B4 asks for a different parent.
TEST_F(ScriptInterfaceTest, NamespaceLinksAreUndoneAndConflictsClearTheField) {
    EXPECT_EQ(run(R"(
        function Bishop::move(%this) { return "diagonal"; }
        new ScriptObject(B1) { class = "Bishop"; };
        new ScriptObject(B2) { class = "Bishop"; };
        B1.delete();
        echo(B2.move());
        B2.delete();
        new ScriptObject(B3) { class = "Bishop"; };
        echo(B3.move());
    )"),
              "diagonal\n"
              "diagonal\n");
    // A nameless object of the same class neither takes nor leaves behind a link that B3 needs.
    EXPECT_EQ(run(R"(
        $nameless = new ScriptObject() { class = "Bishop"; };
        $nameless.delete();
        echo(B3.getName() SPC B3.move());
    )"),
              "B3 diagonal\n");
    // Bishop already hangs under ScriptObject; asking for another parent is refused and the
    // class field that asked for it is cleared.
    std::string out = run(R"(
        new ScriptObject(B4) { superclass = "Piece"; class = "Bishop"; };
        echo(B4.getSuperClassNamespace() @ "|" @ B4.getClassNamespace() @ "|" @ B4.isMethod("move"));
    )");
    EXPECT_NE(out.find("Error: cannot change namespace parent linkage for Bishop from ScriptObject to Piece."),
              std::string::npos)
        << out;
    // Superclass, class and isMethod in turn: B4 keeps Piece, its class field is empty, and move
    // cannot be reached through it.
    EXPECT_NE(out.find("Piece||0\n"), std::string::npos) << out;
}

// An event tied to an object may call a plain function, as the one for Timer does with say.
// Scheduling on an unknown object gives 0 instead of an event id. Deleting Doomed drops its
// pending tick, which would otherwise show as "tick 2" in the second advance.
TEST_F(ScriptInterfaceTest, ScheduledCallsFromScript) {
    run(R"(
        function say(%what) { echo(%what SPC "at" SPC $now); }
        function Clock::tick(%this, %n) { echo("tick" SPC %n SPC "at" SPC $now); }
        new ScriptObject(Timer) { class = "Clock"; };
        new ScriptObject(Doomed) { class = "Clock"; };
        $a = schedule(30, 0, say, "thirty");
        $b = schedule(10, Timer, say, "ten");
        $c = Timer.schedule(20, tick, 1);
        $d = Doomed.schedule(15, tick, 2);
        $e = schedule(5, 0, say, "cancelled");
        $missing = schedule(5, NoSuchTimer, say, "never");
        cancel($e);
        echo(isEventPending($e) SPC isEventPending($c) SPC $missing SPC getScheduleDuration($c));
        Doomed.delete();
    )");
    // The transcript is not cleared after the setup script, so its own echo, "0 1 0 20", is the
    // first line collected.
    std::string out;
    // Four advances of 10 go past the last event, due at 30, so a cancelled or dropped call that
    // still ran would add a line.
    for (int step = 0; step < 4; step++) {
        Sim::advanceTime(10);
        Con::setVariable("$now", std::to_string(Sim::getCurrentTime()).c_str());
        out += simtest::transcript();
        simtest::clearLines();
    }
    // Each event runs in the advance that reaches its time; $now is set after the advance.
    EXPECT_EQ(out, "0 1 0 20\n"
                   "ten at \n"
                   "tick 1 at 10\n"
                   "thirty at 20\n");
}

// A pending call keeps its texts in one block with the event and rebuilds the argument list when
// it runs: every argument arrives, empty ones included, up to the most a script call passes.
TEST_F(ScriptInterfaceTest, ScheduledCallsKeepEveryArgument) {
    // Parameters without an argument read as empty text, so the call with none prints only "f" and
    // a space. The numbers are joined without gaps: 1 to 17 becomes 1234567891011121314151617. The
    // longest calls pass 17 arguments to the function and 15 to the method, whose %this must be
    // Timer and not the first argument.
    run(R"(
        function joined(%a, %b, %c, %d, %e, %f, %g, %h, %i, %j, %k, %l, %m, %n, %o, %p, %q, %r, %s, %t) {
            echo("f" SPC %a @ %b @ %c @ %d @ %e @ %f @ %g @ %h @ %i @ %j @ %k @ %l @ %m @ %n @ %o @ %p @ %q @ %r @ %s @ %t);
        }
        function Clock::joined(%this, %a, %b, %c, %d, %e, %f, %g, %h, %i, %j, %k, %l, %m, %n, %o, %p, %q, %r, %s) {
            echo("m" SPC %this.getName() SPC %a @ %b @ %c @ %d @ %e @ %f @ %g @ %h @ %i @ %j @ %k @ %l @ %m @ %n @ %o @ %p @ %q @ %r @ %s);
        }
        new ScriptObject(Timer) { class = "Clock"; };
        schedule(1, 0, joined);
        schedule(2, 0, joined, "a");
        schedule(3, 0, joined, "a", "", "c");
        schedule(4, 0, joined, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        schedule(5, 0, joined, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
        schedule(6, 0, joined, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17);
        Timer.schedule(7, joined);
        Timer.schedule(8, joined, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
        Timer.schedule(9, joined, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    )");
    simtest::clearLines();
    // The delays are 1 to 9, so one advance of 10 runs all nine calls, and the lines come out in
    // order of time.
    Sim::advanceTime(10);
    EXPECT_EQ(simtest::transcript(), "f \n"
                                     "f a\n"
                                     "f ac\n"
                                     "f 123456789101112131415\n"
                                     "f 12345678910111213141516\n"
                                     "f 1234567891011121314151617\n"
                                     "m Timer \n"
                                     "m Timer 1234567891011121314\n"
                                     "m Timer 123456789101112131415\n");
}

// SecondData copies speed from FirstData and adds its own size. Ids run upward from 3, and
// deleteDataBlocks also starts the count again, so AgainData gets 3. The literal ids hold only if
// no datablock was declared before the script.
TEST_F(ScriptInterfaceTest, DatablocksTakeTheirOwnIds) {
    EXPECT_EQ(run(R"(
        datablock SimDataBlock(FirstData) { speed = 3; };
        datablock SimDataBlock(SecondData : FirstData) { size = 2; };
        echo(FirstData.getId() SPC SecondData.getId() SPC SecondData.speed SPC SecondData.size);
        echo(DataBlockGroup.getCount() SPC DataBlockGroup.isMember(SecondData));
        deleteDataBlocks();
        echo(isObject(FirstData) SPC DataBlockGroup.getCount());
        datablock SimDataBlock(AgainData) { speed = 1; };
        echo(AgainData.getId());
    )"),
              "3 4 3 2\n"
              "2 1\n"
              "0 0\n"
              "3\n");
}

// A native method reached through its namespace runs on the caller's object, which may be none or
// one of another class: the call is refused with a warning and answers the empty text, whatever
// the method's result kind.
TEST_F(ScriptInterfaceTest, NativeMethodsRefuseAMissingOrForeignObject) {
    // The object comes from the method that is running, not from the argument list.
    // SimSet::getCount(Bag) at the top level is therefore refused although Bag is passed, while
    // the same function called inside Bag.countOwn answers 1. The empty answer counts as 0 in a
    // sum, which gives the 5.
    std::string out = run(R"(
        function ScriptObject::count(%this) { return SimSet::getCount(%this); }
        function SimSet::countOwn(%this) { return SimSet::getCount(%this); }
        new ScriptObject(Lone);
        new SimSet(Bag);
        Bag.add(Lone);
        echo("[" @ SimObject::getId(1) @ "]");
        echo("[" @ Lone.count() @ "]");
        echo("[" @ SimSet::getCount(Bag) @ "]" SPC SimObject::getId(1) + 5 SPC Bag.countOwn());
        echo("[" @ SimObject::isMethod(1, "getId") @ "]" SPC Lone.isMethod("getId"));
        Bag.delete();
    )");
    std::string lone = std::to_string(Sim::findObject("Lone")->getId());
    EXPECT_EQ(out, "<input> (7): SimObject::getId - called without an object.\n"
                   "[]\n"
                   "<input> (2): SimSet::getCount - object Lone(" +
                       lone +
                       ") is a ScriptObject, not a SimSet.\n"
                       "[]\n"
                       "<input> (9): SimSet::getCount - called without an object.\n"
                       "<input> (9): SimObject::getId - called without an object.\n"
                       "[] 5 1\n"
                       "<input> (10): SimObject::isMethod - called without an object.\n"
                       "[] 1\n");
}

// A script error in a callback that registration runs unwinds the script that declared the
// object as well; the next evaluation runs normally.
TEST_F(ScriptInterfaceTest, ScriptErrorInACallbackStopsTheCallingScript) {
    // runaway calls itself until the limit on nested calls stops it. Both echoes contain "went
    // on", so one search further down covers the callback and the declaring script.
    std::string script = R"(
        function runaway() { runaway(); }
        function Faulty::onAdd(%this) {
            runaway();
            echo("onAdd went on");
        }
        new ScriptObject(FaultyOne) { class = "Faulty"; };
        echo("caller went on");
    )";
    std::string out = run(script.c_str());
    EXPECT_NE(out.find("Stack overflow: more than 1000 nested script calls reached runaway.\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("went on"), std::string::npos) << out;
    // The error stops the scripts but does not take back the registration: FaultyOne is still an
    // object.
    EXPECT_EQ(run("echo(isObject(FaultyOne));"), "1\n");
}

// An object that deletes itself while its declaration registers it (onAdd) is not touched again:
// the declaration fails as a refused registration does, and nested declarations go on.
TEST_F(ScriptInterfaceTest, ObjectDeletedByItsOwnOnAddIsNotUsedAfterwards) {
    // A failed declaration has the value 0, hence "[0]". In the group only KeptBeside is counted,
    // so the object that deleted itself was not added.
    EXPECT_EQ(run(R"(
        function SelfDeleting::onAdd(%this) { %this.delete(); }
        echo("[" @ new ScriptObject(SelfDeleted1) { class = "SelfDeleting"; } @ "]" SPC isObject(SelfDeleted1));
        new SimGroup(SelfDeletedIn) { new ScriptObject(SelfDeleted2) { class = "SelfDeleting"; }; new ScriptObject(KeptBeside); };
        echo(SelfDeletedIn.getCount() SPC isObject(SelfDeleted2) SPC isObject(KeptBeside));
        SelfDeletedIn.delete();
    )"),
              "[0] 0\n"
              "1 0 1\n");
}

// An id that does not fit in 32 bits names no object, whatever its low bits would name.
TEST_F(ScriptInterfaceTest, AnIdTooLargeForThirtyTwoBitsNamesNoObject) {
    // 2^32 is 4294967296, and the script joins its first five digits to the sum of the last five
    // and the id. With id 1234 the sum is 68530 and the text is 4294968530. This needs a sum of
    // five digits, so an id of at most 32703. The long row of nines does not fit in 64 bits
    // either.
    EXPECT_EQ(run(R"(
        $o = new ScriptObject();
        // The id plus 2^32, spelled out: only its low 32 bits would name the object.
        $wrapped = "42949" @ (67296 + $o);
        echo(isObject($o) SPC isObject($wrapped) SPC isObject("99999999999999999999999"));
        $o.delete();
    )"),
              "1 0 0\n");
}

// Objects are found afresh on every field access and method call: a deleted object's name reused
// by a new object, between two runs of the same instruction, reaches the new object.
TEST_F(ScriptInterfaceTest, FieldAccessFollowsAnObjectReplacedUnderItsName) {
    // Both passes of the loop run the same echo. The first reads v as 1, then deletes the object
    // and declares another with v = 2 under the same name, so a remembered object would be a
    // deleted one in the second pass. The last replacement outlives the loop and is deleted at the
    // end.
    EXPECT_EQ(run(R"(
        function Stale::get(%this) { return "get" @ %this.v; }
        function staleRun() {
            for (%i = 0; %i < 2; %i++) {
                echo(StaleObj.v SPC StaleObj.get());
                StaleObj.delete();
                new ScriptObject(StaleObj) { class = Stale; v = 2; };
            }
        }
        new ScriptObject(StaleObj) { class = Stale; v = 1; };
        staleRun();
        StaleObj.delete();
    )"),
              "1 get1\n2 get2\n");
}

// An object name's methods come from the class it is linked to now: a name whose object was
// deleted and reused with another class finds the new class's methods, not those remembered
// from the first.
TEST_F(ScriptInterfaceTest, ANameReusedWithAnotherClassFindsTheNewClassMethods) {
    // who exists in both classes, so a method remembered under the name Reused would print "first"
    // again. only exists just in Second and shows that the new class is really linked.
    std::string out = run(R"(
        function First::who(%this) { return "first"; }
        function Second::who(%this) { return "second"; }
        function Second::only(%this) { return "only"; }
        new ScriptObject(Reused) { class = First; };
        echo(Reused.who());
        Reused.delete();
        new ScriptObject(Reused) { class = Second; };
        echo(Reused.who() SPC Reused.only());
        Reused.delete();
    )");
    EXPECT_EQ(out, "first\nsecond only\n");
}
