// Input bindings: descriptor text, the binding store and its queries, the saved input map and
// dispatch of injected input events.
#include "simTestSupport.h"

#include "sdk/os/hostConfig.h"
#include "sim/actionMap.h"
#include "sim/simSet.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using simtest::SimTest;

namespace {

// A null result becomes an empty string, since a std::string must not be built from a null
// pointer. Tests read a value back by evaluating a script that starts with "return".
std::string eval(const std::string& script) {
    const char* result = Con::evaluate(script.c_str());
    return result ? result : "";
}

// Console lines printed by `save` with no file name.
std::string dumpLines(const char* map) {
    // Clearing before the save keeps earlier output out of the result, and clearing after it lets
    // the caller's next transcript check start empty. The argument is pasted in as script text, so
    // an object id works as well as a name.
    simtest::clearLines();
    eval(std::string(map) + ".save();");
    std::string out = simtest::transcript();
    simtest::clearLines();
    return out;
}

// The result of the lookup is not checked: the pointer starts as null and is expected to stay so
// when no such map exists, which is how a test sees that a map was deleted.
ActionMap* findMap(const char* name) {
    ActionMap* map = nullptr;
    Sim::findObject(name, map);
    return map;
}

} // namespace

// A descriptor is modifiers joined by dashes, one space, then a key name. Each modifier sets both
// bits of its group: shift 0x03, ctrl 0x0C, alt or cmd 0x30, opt 0xC0, so "OPT-Alt b" gives 0xC0 |
// 0x30 = 0xF0.
TEST(ActionMapText, DescriptorParsing) {
    struct Case {
        const char* text;
        bool ok;
        U32 modifiers;
        U32 code;
    };
    // Letters count up from a = 33 to z = 58 and digits from 0 = 23 to 9 = 32, in either letter
    // case. An unknown or empty modifier piece is skipped, as in "foo-shift a" and "shift--ctrl
    // f1", but a second space refuses the whole text. A modifier name standing alone is a key of
    // its own: "shift" is code 6 with no modifiers.
    const Case cases[] = {
        {"a", true, 0, 33},
        {"A", true, 0, 33},
        {"z", true, 0, 58},
        {"0", true, 0, 23},
        {"9", true, 0, 32},
        {"shift a", true, 0x03, 33},
        {"shift-shift a", true, 0x03, 33},
        {"foo-shift a", true, 0x03, 33},
        {"shift--ctrl f1", true, 0x0F, 87},
        {"shift ctrl a", false, 0, 0},
        {"shift", true, 0, 6},
        {"cmd a", true, 0x30, 33},
        {"alt a", true, 0x30, 33},
        {"OPT-Alt b", true, 0xF0, 34},
        {"enter", true, 0, 3},
        {"cmd", true, 0, 5},
        {",", false, 0, 0},
        {"%", false, 0, 0},
        {"comma", true, 0, 67},
        {"doublequote", false, 0, 0},
        {"grave", false, 0, 0},
        {"super2", false, 0, 0},
        {"super3", false, 0, 0},
        {"acute", false, 0, 0},
        {"anykey", true, 0, 65534},
        {"nomatch", false, 0, 0},
        {"", false, 0, 0},
        {"button31", true, 0, 287},
        {"XAXIS", true, 0, 523},
        {"rpov2", true, 0, 535},
        {"numpaddecimal", true, 0, 84},
        {"f24", true, 0, 110},
        {"lessthan", true, 0, 128},
        {"\x01", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EventDescriptor desc;
        ASSERT_EQ(ActionMap::createEventDescriptor(c.text, &desc), c.ok);
        // The zeros in the refused rows are only fillers, so the descriptor is compared only after
        // a successful parse.
        if (c.ok) {
            EXPECT_EQ(desc.modifiers, c.modifiers);
            EXPECT_EQ(desc.eventCode, c.code);
        }
    }
    // A key name far longer than any in the table must be refused like any other unknown name.
    EventDescriptor desc;
    EXPECT_FALSE(ActionMap::createEventDescriptor(std::string(300, 'a').c_str(), &desc));
}

// The reverse of parsing: codes back to key names, and modifier bits back to the prefix that
// stands before a key name.
TEST(ActionMapText, KeyAndModifierPrinting) {
    simtest::startUp();
    struct Case {
        U32 code;
        const char* name;
    };
    const Case cases[] = {{23, "0"},         {32, "9"},         {33, "a"},
                          {58, "z"},         {3, "return"},     {5, "alt"},
                          {6, "shift"},      {67, "comma"},     {84, "numpaddecimal"},
                          {65534, "anykey"}, {287, "button31"}, {516, "xpov"},
                          {0x91, "lopt"}};
    for (const Case& c : cases) {
        // The longest name in the table, "numpaddecimal", takes 14 bytes with its terminator.
        char buffer[16];
        ASSERT_TRUE(ActionMap::getKeyString(c.code, buffer)) << c.code;
        EXPECT_STREQ(buffer, c.name);
    }
    simtest::clearLines();
    char buffer[16];
    // A code without a name must both return false and leave one line on the console.
    EXPECT_FALSE(ActionMap::getKeyString(999, buffer));
    EXPECT_EQ(simtest::transcript(), "ActionMap::getKeyString: no string for action 999\n");

    // The index is a set of groups: bit 0 shift, bit 1 ctrl, bit 2 alt, bit 3 opt. Alt and opt
    // together print as "cmd-opt", with cmd moved to the front, so the last four entries do not
    // follow the pattern of the others. Each nonempty prefix ends in a space so that the key name
    // can follow directly.
    const char* expected[16] = {"",         "shift ",         "ctrl ",         "shift-ctrl ",
                                "alt ",     "shift-alt ",     "ctrl-alt ",     "shift-ctrl-alt ",
                                "opt ",     "shift-opt ",     "ctrl-opt ",     "shift-ctrl-opt ",
                                "cmd-opt ", "cmd-shift-opt ", "cmd-ctrl-opt ", "cmd-shift-ctrl-opt "};
    const U32 groups[4] = {0x01, 0x08, 0x20, 0x40}; // one bit per group, the widening must apply
    for (U32 i = 0; i < 16; i++) {
        // For i = 5 the loop sets 0x01 and 0x20, and 0x21 must print as "shift-alt ".
        U32 bits = 0;
        for (U32 g = 0; g < 4; g++)
            if (i & (1u << g))
                bits |= groups[g];
        EXPECT_STREQ(ActionMap::getModifierString(bits), expected[i]) << i;
    }
    // The other bit of the shift group alone, and both bits of alt and opt together, must print
    // the same as the single bits used above.
    EXPECT_STREQ(ActionMap::getModifierString(0x02), "shift ");
    EXPECT_STREQ(ActionMap::getModifierString(0xF0), "cmd-opt ");
}

// Types are 1 for mouse, 2 for keyboard and 3 for joystick. The name is matched by its beginning
// and the rest is read as a number, so "mousepad" is mouse 0, and a negative number such as in
// "joystick-1" gives instance 0.
TEST(ActionMapText, DeviceNames) {
    simtest::startUp();
    struct Case {
        const char* name;
        bool ok;
        U32 type;
        U32 instance;
    };
    const Case cases[] = {{"keyboard", true, 2, 0},   {"keyboard0", true, 2, 0}, {"keyboard2", true, 2, 2},
                          {"mouse0", true, 1, 0},     {"mousepad", true, 1, 0},  {"Joystick3", true, 3, 3},
                          {"joystick-1", true, 3, 0}, {"gamepad", false, 0, 0},  {"", false, 0, 0},
                          // At most 15 characters: a longer name would be saved cut to another.
                          {"joystick1234567", true, 3, 1234567}, {"joystick12345678", false, 0, 0}};
    for (const Case& c : cases) {
        // 99 matches no expected value, so an output the call failed to write shows up in the
        // checks below.
        U32 type = 99, instance = 99;
        ASSERT_EQ(ActionMap::getDeviceTypeAndInstance(c.name, type, instance), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(type, c.type) << c.name;
            EXPECT_EQ(instance, c.instance) << c.name;
        }
    }
    char buffer[16] = "untouched";
    // A keyboard prints without its instance number, here 5, while mouse and joystick keep theirs.
    ASSERT_TRUE(ActionMap::getDeviceName(2, 5, buffer));
    EXPECT_STREQ(buffer, "keyboard");
    ASSERT_TRUE(ActionMap::getDeviceName(1, 1, buffer));
    EXPECT_STREQ(buffer, "mouse1");
    // The buffer is reset so that the refusals below can be seen to leave it alone.
    std::strcpy(buffer, "untouched");
    simtest::clearLines();
    EXPECT_FALSE(ActionMap::getDeviceName(7, 1, buffer));
    EXPECT_STREQ(buffer, "untouched");
    // The instance is printed as a signed number.
    EXPECT_FALSE(ActionMap::getDeviceName(3, 2147483648u, buffer));
    EXPECT_STREQ(buffer, "untouched");
    // 4294967295 read as a signed 32-bit number is -1. The earlier 2147483648 becomes -2147483648,
    // which makes a joystick name of 8 + 11 = 19 characters and is therefore refused.
    ASSERT_TRUE(ActionMap::getDeviceName(1, 4294967295u, buffer));
    EXPECT_STREQ(buffer, "mouse-1");
    ASSERT_TRUE(ActionMap::getDeviceName(3, 4294967295u, buffer));
    EXPECT_STREQ(buffer, "joystick-1");
    // Just the two refused calls print a line; the successful ones stay silent.
    EXPECT_EQ(simtest::transcript(), "ActionMap::getDeviceName: unknown device type specified, 7 (inst: 1)\n"
                                     "ActionMap::getDeviceName: the name of device joystick-2147483648 is longer "
                                     "than 15 characters\n");

    InputEvent event;
    event.modifiers = 0x01;
    event.objectCode = 33;
    EXPECT_STREQ(ActionMap::buildActionString(&event), "shift a");
}

// Common ground for the map tests: an empty TestMap that is not yet pushed, and three script
// functions that append their name and value to $log, so a test can compare both which binding ran
// and in what order.
class ActionMapTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        // The break table is static and outlives any one map, so releases still pending from
        // another test would otherwise be delivered here.
        ActionMap::smBreakTable.clear();
        eval("$log = \"\";"
             "function onKey(%v) { $log = $log @ \"key:\" @ %v @ \" \"; }"
             "function onTop(%v) { $log = $log @ \"top:\" @ %v @ \" \"; }"
             "function onGlobal(%v) { $log = $log @ \"global:\" @ %v @ \" \"; }");
        eval("new ActionMap(TestMap);");
        // Drops whatever the set-up printed, so that transcript checks see just the test's own
        // lines.
        simtest::clearLines();
    }
    void TearDown() override {
        ActionMap::smBreakTable.clear();
        SimTest::TearDown();
    }
    // Reading also empties the log, so each check covers only the calls made since the one before.
    // The text is copied first because the variable is then overwritten.
    std::string log() {
        std::string text = Con::getVariable("$log");
        Con::setVariable("$log", "");
        return text;
    }
};

// Creating a map is enough to put it in the group; it need not be pushed.
TEST_F(ActionMapTest, MapsJoinTheirGroup) {
    ActionMap* map = findMap("TestMap");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getGroup(), Sim::gActionMapGroup);
}

TEST_F(ActionMapTest, BindArgumentChecking) {
    // The S flag calls for a scale before the function name. With none given the bind is refused
    // and the key stays unbound.
    eval("TestMap.bind(keyboard, a, S, onKey);");
    EXPECT_EQ(simtest::transcript(), std::string("Improperly specified bind for key: ") + Con::intern("a") + "\n");
    EXPECT_EQ(eval("return TestMap.getCommand(keyboard, a);"), "");

    // Extra arguments follow the flags: first the dead zone for D, then the scale for S, then the
    // function.
    eval("TestMap.bind(keyboard, b, DS, \"-0.1 0.1\", 2.5, onKey);");
    eval("TestMap.bind(keyboard, c, R, onKey);");
    // An unknown flag letter is ignored and takes no argument. This bind is accepted with no flags
    // set, while the next one, with a stray 1 after the X, has one argument too many and is
    // refused.
    eval("TestMap.bind(keyboard, d, X, onKey);");
    simtest::clearLines();
    eval("TestMap.bind(keyboard, e, X, 1, onKey);");
    eval("TestMap.bind(gamepad, a, onKey);");
    eval("TestMap.bind(keyboard, \",\", onKey);");
    // Key names are interned, so they print in the letter case the program first saw them in.
    EXPECT_EQ(simtest::transcript(), std::string("Improperly specified bind for key: ") + Con::intern("e") +
                                         "\n"
                                         "processBind: unknown device: gamepad\n"
                                         "Could not create a description for binding: ,\n");
    EXPECT_EQ(eval("return TestMap.getDeadZone(keyboard, b);"), "-0.1 0.1");
    EXPECT_EQ(eval("return TestMap.getScale(keyboard, b);"), "2.5");
    // A binding made without S or D answers with scale 1 and dead zone "0 0".
    EXPECT_EQ(eval("return TestMap.getScale(keyboard, c);"), "1");
    EXPECT_EQ(eval("return TestMap.getDeadZone(keyboard, c);"), "0 0");

    ActionMap* map = findMap("TestMap");
    // Type 2 is the keyboard and code 35 is c; the zeros are instance and modifiers. Code 36 below
    // is d.
    const ActionMap::Node* node = map->findNode(2, 0, 0, 35);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->flags, U32(ActionMap::Ranged));
    node = map->findNode(2, 0, 0, 36);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->flags, 0u);
}

TEST_F(ActionMapTest, RebindingAndObjects) {
    eval("new ScriptObject(Target);");
    eval("TestMap.bind(keyboard, a, onKey);");
    eval("TestMap.bind(keyboard, a, I, onTop);");
    ActionMap* map = findMap("TestMap");
    ASSERT_EQ(map->getDeviceMaps().size(), 1u);
    // The second bind to the same key changed the existing node instead of adding one.
    ASSERT_EQ(map->getDeviceMaps()[0]->nodes.size(), 1u);
    EXPECT_EQ(eval("return TestMap.getCommand(keyboard, a);"), "onTop");
    EXPECT_EQ(eval("return TestMap.isInverted(keyboard, a);"), "1");

    // bindObj adds a second node; lookups still find the object-less one first.
    eval("TestMap.bindObj(keyboard, a, onKey, Target);");
    ASSERT_EQ(map->getDeviceMaps()[0]->nodes.size(), 2u);
    EXPECT_EQ(eval("return TestMap.getCommand(keyboard, a);"), "onTop");
    // bind reuses the first node of the event and clears its object.
    eval("TestMap.unbindObj(keyboard, a, Target);");
    eval("TestMap.bindObj(keyboard, b, onKey, Target);");
    eval("TestMap.bind(keyboard, b, onTop);");
    const ActionMap::Node* node = map->findNode(2, 0, 0, 34);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->object, nullptr);
    // One node is left for a and one for b; a bind that added a node instead of reusing b's would
    // make it three.
    EXPECT_EQ(map->getDeviceMaps()[0]->nodes.size(), 2u);
}

TEST_F(ActionMapTest, BindCmdAndUnbind) {
    simtest::clearLines();
    // Axis and pov events have no press and release to attach commands to, so they are refused
    // whatever the device.
    eval("TestMap.bindCmd(keyboard, xaxis, \"\", \"\");");
    eval("TestMap.bindCmd(mouse0, ypov, \"\", \"\");");
    const std::string warning =
        "ActionMap::processBindCmd - Cannot use 'bindCmd' with a move event type. Use 'bind' instead.\n";
    EXPECT_EQ(simtest::transcript(), warning + warning);
    eval("TestMap.bindCmd(keyboard, a, \"\", \"\");");
    // The answer is press command, tab, release command. A lone tab thus means bound to two empty
    // commands, unlike the empty text for a key that is not bound.
    EXPECT_EQ(eval("return TestMap.getCommand(keyboard, a);"), "\t");
    eval("TestMap.bindCmd(keyboard, a, \"$x = 1;\", \"$x = 2;\");");
    EXPECT_EQ(eval("return TestMap.getCommand(keyboard, a);"), "$x = 1;\t$x = 2;");

    eval("TestMap.bind(keyboard, \"shift a\", onKey);");
    // A doubled modifier parses to the same bits as a single one, so unbinding "shift b" below
    // must remove this binding.
    eval("TestMap.bind(keyboard, \"shift-shift b\", onKey);");
    eval("TestMap.unbind(keyboard, \"shift a\");");
    eval("TestMap.unbind(keyboard, \"shift b\");");
    // An unknown device leaves the map as it was; the last check shows that the plain a binding
    // survived all the unbinds.
    eval("TestMap.unbind(gamepad, a);");
    EXPECT_EQ(eval("return TestMap.getCommand(keyboard, \"shift a\");"), "");
    EXPECT_EQ(eval("return TestMap.getCommand(keyboard, \"shift b\");"), "");
    EXPECT_EQ(eval("return TestMap.getCommand(keyboard, a);"), "$x = 1;\t$x = 2;");
}

TEST_F(ActionMapTest, Queries) {
    eval("TestMap.bind(keyboard, a, onKey);");
    eval("TestMap.bind(keyboard, \"shift b\", onKey);");
    eval("TestMap.bind(mouse0, button0, onKey);");
    // The result is a flat tab-separated list of device and key pairs. The function name is
    // compared without regard to letter case.
    EXPECT_EQ(eval("return TestMap.getBinding(onKey);"), "keyboard\ta\tkeyboard\tshift b\tmouse0\tbutton0");
    EXPECT_EQ(eval("return TestMap.getBinding(ONKEY);"), "keyboard\ta\tkeyboard\tshift b\tmouse0\tbutton0");
    EXPECT_EQ(eval("return TestMap.getBinding(nothing);"), "");

    simtest::clearLines();
    EXPECT_EQ(eval("return TestMap.getScale(keyboard, q);"), "1");
    EXPECT_EQ(eval("return TestMap.isInverted(keyboard, q);"), "0");
    // A key with no binding gives an empty dead zone, not the "0 0" of a binding without one,
    // though its scale is still 1.
    EXPECT_EQ(eval("return TestMap.getDeadZone(keyboard, q);"), "");
    const std::string missing = "The input event specified by keyboard q is not in this action map!\n";
    EXPECT_EQ(simtest::transcript(), missing + missing + missing);

    // An anykey binding answers for keys that have none of their own, so q now reports its scale.
    // It has no modifiers itself, and so does not answer for "shift-ctrl b" below.
    eval("TestMap.bind(keyboard, anykey, S, 3, onKey);");
    EXPECT_EQ(eval("return TestMap.getScale(keyboard, q);"), "3");
    // Modifiers must match exactly.
    EXPECT_EQ(eval("return TestMap.getCommand(keyboard, \"shift-ctrl b\");"), "");
}

TEST_F(ActionMapTest, ConsoleSaveLines) {
    eval("TestMap.bind(keyboard, b, DS, \"-0.1 0.1\", 2.5, onKey);");
    simtest::clearLines();
    eval("TestMap.bind(joystick12345678, button0, onKey);");
    EXPECT_EQ(simtest::transcript(), "processBind: unknown device: joystick12345678\n");
    eval("TestMap.bind(joystick1, \"shift-ctrl xaxis\", RI, onKey);");
    eval("TestMap.bindCmd(keyboard, \"alt-opt f1\", \"echo(\\\"hi\\\");\", \"\");");
    // Saving writes the parsed form, not the text given: DS comes out as SD and alt-opt as
    // cmd-opt. Lines are grouped by device.
    EXPECT_EQ(dumpLines("TestMap"), "TestMap.bind(keyboard, \"b\", SD, \"-0.1 0.1\", 2.5, onKey);\n"
                                    "TestMap.bindCmd(keyboard, \"cmd-opt f1\", \"echo(\"hi\");\", \"\");\n"
                                    "TestMap.bind(joystick1, \"shift-ctrl xaxis\", RI, onKey);\n");
}

TEST_F(ActionMapTest, SavedMapRecreatesTheBindings) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "brask_actionmap_test";
    // Removes anything left by an earlier run that stopped halfway.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The write directory is shared by the whole process, so it is kept here and put back at the
    // end.
    std::string oldWriteDir = hostConfig().writeDir;
    hostConfig().writeDir = dir.string();

    eval("TestMap.bind(keyboard, b, DS, \"-0.1 0.1\", 2.5, onKey);");
    eval("TestMap.bind(keyboard, \"ctrl c\", RI, onTop);");
    // After the C++ and the script escapes are undone, the command holds real quotes and a real
    // tab, which the saved file must carry through.
    eval("TestMap.bindCmd(keyboard, a, \"$x = \\\"a\\tb\\\";\", \"\");");
    eval("TestMap.bind(mouse0, xaxis, D, \"-0.5 0.5\", onKey);");
    eval("TestMap.bind(joystick2, button3, onGlobal);");
    std::string before = dumpLines("TestMap");

    // The test made no "maps" directory, so the save has to create it.
    eval("TestMap.save(\"maps/input.cs\");");
    // Opened as binary so that a carriage return in the file would not be hidden by line-end
    // translation.
    std::ifstream in(dir / "maps" / "input.cs", std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // beginning of the file.
    EXPECT_EQ(
        text.rfind("// Malvex Input Map File\nif (isObject(TestMap)) TestMap.delete();\nnew ActionMap(TestMap);\n", 0),
        0u);
    EXPECT_EQ(text.find('\r'), std::string::npos);

    // Running the file deletes the old TestMap and builds a new one, which is why the map pointer
    // is looked up only afterwards.
    eval(text);
    EXPECT_EQ(dumpLines("TestMap"), before);
    // Loading must store the command without running it, so $x is still empty.
    EXPECT_EQ(Con::getVariable("$x"), std::string(""));
    ActionMap* map = findMap("TestMap");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getCommand("keyboard", "a"), std::string("$x = \"a\tb\";\t"));

    // Paths outside the write directory are refused.
    simtest::clearLines();
    eval("TestMap.save(\"../escape.cs\");");
    EXPECT_EQ(simtest::transcript(), "Unable to open file '../escape.cs' for writing.\n");
    EXPECT_FALSE(std::filesystem::exists(dir.parent_path() / "escape.cs"));

    hostConfig().writeDir = oldWriteDir;
    std::filesystem::remove_all(dir);
}

TEST_F(ActionMapTest, NamesThatWouldInjectScriptAreRefused) {
    // A function name is written into saved script as it stands, so one that would close the call
    // and start another is refused and the key stays unbound. A name qualified with "::" is
    // allowed.
    eval("TestMap.bind(keyboard, a, \"onKey); quit(\");");
    EXPECT_EQ(eval("return TestMap.getCommand(keyboard, a);"), "");
    eval("TestMap.bind(keyboard, a, \"Game::onKey\");");
    EXPECT_EQ(eval("return TestMap.getCommand(keyboard, a);"), "Game::onKey");
    // Descriptors are written from their parsed form, never from the caller's text.
    eval("TestMap.bind(keyboard, \"shift\\\"); quit(); (\\\" a\", onKey);");
    // The single line shows that the bind above had no effect: had it reached the a key, onKey
    // would stand in place of Game::onKey.
    EXPECT_EQ(dumpLines("TestMap"), "TestMap.bind(keyboard, \"a\", Game::onKey);\n");
}

// A map without a name is written by its id on the console, in lines that read back while it
// exists; to a file it is refused, as nothing could recreate it by name.
TEST_F(ActionMapTest, UnnamedMapSavesByIdAndReadsBack) {
    eval("$unnamed = new ActionMap();");
    const std::string id = Con::getVariable("$unnamed");
    eval(id + ".bind(keyboard, a, onKey);");
    const std::string lines = dumpLines(id.c_str());
    EXPECT_EQ(lines, id + ".bind(keyboard, \"a\", onKey);\n");
    eval(id + ".unbind(keyboard, a);");
    // With no bindings left, the console save prints no lines at all.
    EXPECT_EQ(dumpLines(id.c_str()), "");
    eval(lines);
    EXPECT_EQ(dumpLines(id.c_str()), lines);

    simtest::clearLines();
    eval(id + ".save(\"maps/unnamed.cs\");");
    EXPECT_EQ(simtest::transcript(), "Unable to open file 'maps/unnamed.cs' for writing.\n");
    eval(id + ".delete();");
}

// Adds a pushed GlobalMap and TestMap and feeds made-up events to them. The push order matters:
// the first member of the active set is asked first, as the global map, and the last one is the
// top.
class ActionMapDispatchTest : public ActionMapTest {
protected:
    void SetUp() override {
        ActionMapTest::SetUp();
        eval("new ActionMap(GlobalMap); GlobalMap.push(); TestMap.push();");
    }
    static InputEvent key(U8 action, U16 code, F32 value, U8 modifiers = 0, U16 device = KeyboardDeviceType) {
        InputEvent event;
        event.deviceType = device;
        event.objectType = SI_KEY;
        event.objectCode = code;
        event.action = action;
        event.value = value;
        event.modifiers = modifiers;
        return event;
    }
    // For a move the axis code goes into objectType, whereas a key carries SI_KEY there and its
    // code in objectCode.
    static InputEvent move(U16 device, U16 axis, F32 value) {
        InputEvent event;
        event.deviceType = device;
        event.objectType = axis;
        event.action = SI_MOVE;
        event.value = value;
        return event;
    }
    // The application's order: the global map, then (no canvas here) the top map.
    static bool dispatch(const InputEvent& event) {
        // The second call is made only when the global map did not take the event, so one event
        // never runs a binding in both.
        return ActionMap::handleEventGlobal(&event) || ActionMap::handleEvent(&event);
    }
};

// Shows how flags change the value of a press and of its release, the release going through the
// same steps as the press.
TEST_F(ActionMapDispatchTest, ValueTransforms) {
    struct Case {
        const char* flags;
        F32 press;
        F32 release;
        const char* expected;
    };
    const Case cases[] = {
        {"R", 1, 0, "key:1 key:-1 "},       {"RI", 1, 0, "key:-1 key:1 "},
        {"I", 1, 0, "key:0 key:1 "},        {"SD\", \"-0.2 0.2\", \"0.1", 1, 0, "key:0 key:0 "},
        {"S\", \"3", 1, 0, "key:3 key:0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // The flags text may close its own quote and open further arguments: the fourth row
        // becomes "SD", "-0.2 0.2", "0.1". Each row rebinds the same key.
        eval(std::string("TestMap.bind(keyboard, a, \"") + c.flags + "\", onKey);");
        EXPECT_TRUE(dispatch(key(SI_MAKE, 33, c.press)));
        EXPECT_TRUE(dispatch(key(SI_BREAK, 33, c.release)));
        EXPECT_EQ(log(), c.expected);
    }
}

TEST_F(ActionMapDispatchTest, MovesAndDeadZones) {
    eval("TestMap.bind(joystick0, xaxis, D, \"-0.2 0.2\", onKey);");
    eval("TestMap.bind(mouse0, xaxis, D, \"-0.2 0.2\", onKey);");
    eval("TestMap.bind(mouse0, yaxis, IS, 2, onKey);");
    // An empty function name still makes a binding: the event is taken, but nothing is called.
    eval("TestMap.bind(joystick0, zaxis, \"\");");
    EXPECT_TRUE(dispatch(move(JoystickDeviceType, 523, 0.15f)));
    EXPECT_TRUE(dispatch(move(MouseDeviceType, 523, 0.15f)));
    EXPECT_TRUE(dispatch(move(MouseDeviceType, 524, 0.25f)));
    EXPECT_TRUE(dispatch(move(JoystickDeviceType, 525, 0.5f)));
    EXPECT_FALSE(dispatch(move(JoystickDeviceType, 526, 0.5f)));
    EXPECT_EQ(log(), "key:0 key:0.15 key:-0.5 ");
    // Moves have no release, so they must leave nothing in the break table.
    EXPECT_TRUE(ActionMap::smBreakTable.empty());
}

TEST_F(ActionMapDispatchTest, MapOrderAndModifiers) {
    eval("GlobalMap.bind(keyboard, g, onGlobal);");
    eval("TestMap.bind(keyboard, g, onTop);");
    eval("TestMap.bind(keyboard, \"shift a\", onTop);");
    eval("TestMap.bind(keyboard, b, onTop);");
    // Code 39 is g, bound in both maps; the global one wins.
    EXPECT_TRUE(dispatch(key(SI_MAKE, 39, 1)));
    EXPECT_FALSE(dispatch(key(SI_MAKE, 33, 1)));      // only the shifted binding exists
    EXPECT_TRUE(dispatch(key(SI_MAKE, 33, 1, 0x02))); // right shift matches the shift group
    EXPECT_TRUE(dispatch(key(SI_MAKE, 34, 1, 0x01))); // plain binding answers a shifted press
    EXPECT_FALSE(dispatch(key(SI_MAKE, 40, 1)));
    // A repeat is not taken even though g is bound.
    EXPECT_FALSE(dispatch(key(SI_REPEAT, 39, 1)));
    EXPECT_EQ(log(), "global:1 top:1 top:1 ");

    // The fallback press leaves no pending release; the others do.
    EXPECT_FALSE(dispatch(key(SI_BREAK, 34, 0)));
    EXPECT_TRUE(dispatch(key(SI_BREAK, 39, 0)));
    // The release carries no modifiers, yet it finds the binding that "shift a" took at the press.
    EXPECT_TRUE(dispatch(key(SI_BREAK, 33, 0)));
    EXPECT_EQ(log(), "global:0 top:0 ");

    // Pushing the global map moves it to the top; the first member becomes the one asked first.
    eval("GlobalMap.push();");
    EXPECT_EQ((*Sim::gActiveActionMapSet)[0], findMap("TestMap"));
    EXPECT_TRUE(dispatch(key(SI_MAKE, 39, 1)));
    EXPECT_EQ(log(), "top:1 ");
    // Popping a map that is no longer in the set changes nothing.
    eval("TestMap.pop(); TestMap.pop(); GlobalMap.pop();");
    EXPECT_EQ(Sim::gActiveActionMapSet->size(), 0u);
    EXPECT_FALSE(dispatch(key(SI_MAKE, 39, 1)));
}

// A press records its binding in the break table, and the release is served from there instead of
// being looked up in the maps again.
TEST_F(ActionMapDispatchTest, ReleasesReachTheBindingThatTookThePress) {
    eval("TestMap.bind(keyboard, a, R, onTop);");
    EXPECT_TRUE(dispatch(key(SI_MAKE, 33, 1)));
    eval("TestMap.pop();");
    // The flags were recorded as well: R still turns the release into -1 after the map is popped.
    EXPECT_TRUE(dispatch(key(SI_BREAK, 33, 0)));
    EXPECT_EQ(log(), "top:1 top:-1 ");

    // A deleted map still delivers; a second release finds nothing.
    eval("TestMap.push(); TestMap.bind(keyboard, b, onTop);");
    EXPECT_TRUE(dispatch(key(SI_MAKE, 34, 1)));
    eval("TestMap.delete();");
    EXPECT_TRUE(dispatch(key(SI_BREAK, 34, 0)));
    // Delivering a release uses up its entry, so the second finds none.
    EXPECT_FALSE(dispatch(key(SI_BREAK, 34, 0)));
    EXPECT_EQ(log(), "top:1 top:0 ");

    // bindCmd over an earlier bind runs the release command, not the function.
    eval("GlobalMap.bind(keyboard, c, onGlobal);");
    eval("GlobalMap.bindCmd(keyboard, c, \"$log = $log @ \\\"down \\\";\", \"$log = $log @ \\\"up \\\";\");");
    EXPECT_TRUE(dispatch(key(SI_MAKE, 35, 1)));
    // The shift bits differ from those of the press; the release is matched without regard to
    // modifiers.
    EXPECT_TRUE(dispatch(key(SI_BREAK, 35, 0, 0x03)));
    EXPECT_EQ(log(), "down up ");
}

TEST_F(ActionMapDispatchTest, DeletedObjectsAreNotCalled) {
    eval("new ScriptObject(Target); function Target::onKey(%this, %v) { $log = $log @ \"obj:\" @ %v @ \" \"; }");
    eval("TestMap.bindObj(keyboard, a, onKey, Target);");
    EXPECT_TRUE(dispatch(key(SI_MAKE, 33, 1)));
    eval("Target.delete();");
    // The event still counts as handled and its entry is removed, but no call is made on the
    // deleted object.
    EXPECT_TRUE(dispatch(key(SI_BREAK, 33, 0)));
    EXPECT_TRUE(ActionMap::smBreakTable.empty());
    // The press path re-checks the object too.
    EXPECT_TRUE(dispatch(key(SI_MAKE, 33, 1)));
    EXPECT_EQ(log(), "obj:1 ");
}

// The handler destroys both the object it runs on and the map that holds its binding, so the
// dispatch code must not touch either after the call returns.
TEST_F(ActionMapDispatchTest, HandlersMayDeleteTheirMapAndObject) {
    eval(
        "new ScriptObject(Target);"
        "function Target::onKey(%this, %v) { $log = $log @ \"obj:\" @ %v @ \" \"; %this.delete(); TestMap.delete(); }");
    eval("TestMap.bindObj(keyboard, a, onKey, Target);");
    EXPECT_TRUE(dispatch(key(SI_MAKE, 33, 1)));
    EXPECT_EQ(findMap("TestMap"), nullptr);
    // The entry for the release exists although map and object are gone. It is used up without a
    // call, so the log still holds just the press.
    EXPECT_TRUE(dispatch(key(SI_BREAK, 33, 0)));
    EXPECT_EQ(log(), "obj:1 ");
    EXPECT_TRUE(ActionMap::smBreakTable.empty());
}
