// Objects named by text in scripts: the interpreter remembers what a text found, so every change
// that makes the same text name another object, or no object, must show at the very next use of
// the same call site or field access. Also the dictionaries as other threads reach them, and
// dynamic field values rewritten in place.
#include "simTestSupport.h"

#include "console/objectModel.h"
#include "sim/simFieldDictionary.h"
#include "sim/simObject.h"

#include <atomic>
#include <thread>

namespace {

// Clears the captured console lines before evaluating, so the returned transcript holds just what
// this script printed, warnings included. The value the script returns is dropped; a test that
// needs it has to echo it.
std::string run(const char* script) {
    simtest::clearLines();
    Con::evaluate(script);
    return simtest::transcript();
}

// The transcript without the "<input> (line): " that starts warnings.
std::string withoutFileLines(std::string text) {
    // The erase pulls the rest of the text back to the same position, so the next search starts
    // from there and finds prefixes on later lines as well. In "<input> (8): Unable" the prefix
    // starts at 0 and "): " is found at 10, so 13 characters go and "Unable" is left at the front.
    for (size_t at = text.find("<input> ("); at != std::string::npos; at = text.find("<input> (", at)) {
        size_t end = text.find("): ", at);
        text.erase(at, end + 3 - at);
    }
    // Once the prefixes are gone, the expected texts don't depend on which line of a case's script
    // raised a warning, and lines can be added to a script freely.
    return text;
}

// A script, and the transcript it must print.
struct ScriptCase {
    // Shown through SCOPED_TRACE when a case fails, which is how a failure in the shared loop is
    // tied to its script.
    const char* name;
    const char* script;
    // The complete output in order, with warnings written without their file and line. In the
    // first table '#' between quotes stands for an object id that is filled in from the actual
    // output.
    const char* expected;
};

} // namespace

class ObjectLookupTest : public simtest::SimTest {};

// Each script runs one call site or field access three times, changing what its text names
// between the first and the later runs.
TEST_F(ObjectLookupTest, SameSiteSeesEveryChangeOfWhatATextNames) {
    // In the first case, pass 0 reads "first" and then deletes Spot, pass 1 finds no object and
    // reads an empty value with no warning, then makes a new Spot, and pass 2 reads "second". An
    // answer remembered across either change would repeat the previous line. The change has to
    // come after the read within the same loop, because the site must already have run once for
    // there to be anything to go stale.
    const ScriptCase cases[] = {
        {"field read after the object is deleted and its name reused",
         R"(new ScriptObject(Spot) { value = "first"; };
            for ($i = 0; $i < 3; $i++) {
                echo("[" @ Spot.value @ "]");
                if ($i == 0) Spot.delete();
                if ($i == 1) new ScriptObject(Spot) { value = "second"; };
            })",
         "[first]\n[]\n[second]\n"},
        {"field write after the object is deleted and its name reused",
         R"(new ScriptObject(Spot);
            $first = Spot.getId();
            for ($i = 0; $i < 2; $i++) {
                Spot.count = $i + 10;
                if ($i == 0) { $kept = $first.count; Spot.delete(); new ScriptObject(Spot); }
            }
            echo($kept SPC Spot.count SPC (Spot.getId() != $first) SPC isObject($first));)",
         "10 11 1 0\n"},
        {"method call after the object is deleted and its name reused",
         R"(function Alpha::who(%this) { return %this.tag; }
            new ScriptObject(Finder) { class = Alpha; tag = "first"; };
            for ($i = 0; $i < 3; $i++) {
                echo("[" @ Finder.who() @ "]");
                if ($i == 0) Finder.delete();
                if ($i == 1) new ScriptObject(Finder) { class = Alpha; tag = "second"; };
            })",
         "[first]\n"
         "Unable to find object: 'Finder' attempting to call function 'who'\n"
         "[]\n"
         "[second]\n"},
        {"method call after the object is renamed",
         R"(function Alpha::who(%this) { return "alpha" SPC %this.getName(); }
            new ScriptObject(Finder) { class = Alpha; };
            for ($i = 0; $i < 2; $i++) {
                echo("[" @ Finder.who() @ "]" @ Refound.who());
                if ($i == 0) Finder.setName("Refound");
            })",
         "Unable to find object: 'Refound' attempting to call function 'who'\n"
         "[alpha Finder]\n"
         "Unable to find object: 'Finder' attempting to call function 'who'\n"
         "[]alpha Refound\n"},
        {"method call after the method is redefined",
         R"(function Alpha::who(%this) { return "old"; }
            new ScriptObject(Finder) { class = Alpha; };
            for ($i = 0; $i < 2; $i++) {
                echo(Finder.who());
                eval("function Alpha::who(%this) { return \"new\"; }");
            })",
         "old\nnew\n"},
        {"method call after a package is activated",
         R"(function Alpha::who(%this) { return "plain"; }
            package Shadow { function Alpha::who(%this) { return "packaged"; } };
            new ScriptObject(Finder) { class = Alpha; };
            for ($i = 0; $i < 3; $i++) {
                echo(Finder.who());
                if ($i == 0) activatePackage(Shadow);
                if ($i == 1) deactivatePackage(Shadow);
            })",
         "plain\npackaged\nplain\n"},
        {"fields through a local holding the id, after the object is deleted",
         R"(function idSite() {
                %o = new ScriptObject() { value = "first"; };
                for (%i = 0; %i < 2; %i++) {
                    echo("[" @ %o.value @ "][" @ %o.value + 1 @ "][" @ isObject(%o) @ "]");
                    %o.value = "set";
                    if (%i == 0) %o.delete();
                }
            }
            idSite();)",
         "[first][1][1]\n[][1][0]\n"},
        {"one site alternating between objects held by id as number and as text",
         R"(function Alpha::tag(%this) { return %this.tag; }
            function alternate() {
                %a = new ScriptObject() { class = Alpha; tag = "a"; };
                %b = new ScriptObject() { class = Alpha; tag = "b"; };
                %objs = %a SPC %b SPC %a;
                for (%i = 0; %i < 6; %i++) {
                    %o = %i < 3 ? getWord(%objs, %i) : (%i == 3 ? %a : %b);
                    echo(%o.tag @ %o.tag() @ %o.tag @ (%o.tag $= %o.tag()));
                }
                %a.delete();
                %b.delete();
            }
            alternate();)",
         "aaa1\nbbb1\naaa1\naaa1\nbbb1\nbbb1\n"},
        {"one method call site meeting objects of two classes, then a redefinition",
         R"(function Alpha::who(%this) { return "alpha"; }
            function Beta::who(%this) { return "beta"; }
            function alternate() {
                %a = new ScriptObject() { class = Alpha; };
                %b = new ScriptObject() { class = Beta; };
                for (%i = 0; %i < 5; %i++) {
                    %o = %i % 2 ? %b : %a;
                    echo(%o.who());
                    if (%i == 2) eval("function Beta::who(%this) { return \"beta2\"; }");
                }
                %a.delete();
                %b.delete();
            }
            alternate();)",
         "alpha\nbeta\nalpha\nbeta2\nalpha\n"},
        {"the object deletes itself from its own method, then its fields and methods are used",
         R"(function Alpha::vanish(%this) { %this.delete(); echo("[" @ %this.value @ "]" @ isObject(%this)); }
            new ScriptObject(Finder) { class = Alpha; value = 5; };
            $id = Finder.getId();
            for ($i = 0; $i < 2; $i++)
                $id.vanish();)",
         "[]0\n"
         "Unable to find object: '#' attempting to call function 'vanish'\n"},
    };
    // The cases share one interpreter and run in order, so functions and globals from one case are
    // still there in the next. Each script therefore defines the methods it calls and sets its
    // loop variable itself.
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string got = withoutFileLines(run(c.script));
        // A copy, because the placeholder may be replaced below while the table stays constant.
        std::string want = c.expected;
        // The id of a deleted object is not known before the script runs.
        size_t hash = want.find("'#'");
        // The index found is that of the opening quote, so the '#' itself is at hash + 1. Cases
        // without the placeholder skip this block and are compared as written.
        if (hash != std::string::npos) {
            size_t quote = got.find("object: '");
            // Without the warning there is no id to copy out. The assertion ends the whole test
            // here, so the remaining cases don't run, and the transcript is printed to show what
            // came instead.
            ASSERT_NE(quote, std::string::npos) << got;
            // The searched text "object: '" is 9 characters long, so the id starts at quote + 9
            // and runs to the next quote. For "object: '1234'" the end is at quote + 13, which
            // gives a length of 4.
            size_t end = got.find('\'', quote + 9);
            want.replace(hash + 1, 1, got.substr(quote + 9, end - quote - 9));
        }
        // Comparing the whole transcript also fixes the order of the lines. An echo evaluates its
        // argument before it prints, so in the rename case the warning about Refound comes before
        // the "[alpha Finder]" of the same echo.
        EXPECT_EQ(got, want);
        // Cases end with different objects alive, so each name is tested before it is deleted. An
        // object left over would still hold a name that the next case wants to give to its own.
        run("if (isObject(Spot)) Spot.delete(); if (isObject(Finder)) Finder.delete();"
            "if (isObject(Refound)) Refound.delete();");
    }
}

TEST_F(ObjectLookupTest, TextsWithPathsAndWrongTextsFindWhatTheyName) {
    EXPECT_EQ(run(R"(
        new SimGroup(Box) { new ScriptObject(Inside) { value = "in"; }; };
        for ($i = 0; $i < 2; $i++) {
            echo("[" @ "Box/Inside".value @ "]" SPC isObject("Box/Inside"));
            if ($i == 0) { Inside.delete(); new SimGroup(Other) { new ScriptObject(Inside) { value = "moved"; }; }; }
        }
        echo(Other.getId().value @ "[" @ "99999999999".value @ "][" @ "".value @ "]");
        "".go();
        Box.delete(); Other.delete();
    )"),
              "[in] 1\n"
              "[] 0\n"
              "[][]\n"
              "<input> (8): Unable to find object: '' attempting to call function 'go'\n");
}

// What the interpreter's remembered lookups find for a text is what the object model finds for
// it afresh, for ids written every way and texts that only start like ids, before and after the
// objects change.
TEST_F(ObjectLookupTest, RememberedLookupsFindWhatAFreshLookupFinds) {
    // The lookups under test take the model as an argument, so the test can't go on without one.
    Con::ObjectModel* model = Con::getObjectModel();
    ASSERT_NE(model, nullptr);
    SimObject* first = new SimObject;
    ASSERT_TRUE(first->registerObject("LookFirst"));
    SimObject* second = new SimObject;
    ASSERT_TRUE(second->registerObject("LookSecond"));
    const std::string id = std::to_string(first->getId());
    // Most texts are built from the id the first object really got, so they stay close to a live
    // id whatever its value: padded with zeros, followed by other characters, negated, one digit
    // shorter or longer. 4294967296 is one more than 32 bits can hold. The array is filled once,
    // so the same texts are asked again after the objects are gone.
    const std::string texts[] = {id,
                                 std::to_string(second->getId()),
                                 "000" + id,
                                 id + "x",
                                 id + " 1",
                                 id + "/LookSecond",
                                 "-" + id,
                                 "0",
                                 "",
                                 "4294967296",
                                 "99999999999999999999",
                                 "0000000000" + id,
                                 id.substr(0, id.size() - 1),
                                 id + "0",
                                 "1234567890",
                                 "LookFirst",
                                 "lookfirst",
                                 "/LookFirst"};
    // No expected object is written down; the answer of Sim::findObject at that moment is the
    // measure. That lets one check serve every stage, including texts for which it doesn't matter
    // here whether they name something.
    auto compare = [&](const char* when) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(std::string(when) + " '" + text + "'");
            // Twice: the second answer comes from what the first remembered.
            EXPECT_EQ(Con::gObjectLookups.find(model, text.c_str()), Sim::findObject(text.c_str()));
            EXPECT_EQ(Con::gObjectLookups.find(model, text.c_str()), Sim::findObject(text.c_str()));
        }
        // Set by idOfText and read just when that call returns true.
        U32 value;
        for (const std::string& text : texts) {
            // Texts that count as ids are also looked up by number, which must lead to the same
            // object as looking up the text itself.
            if (Con::ObjectLookupCache::idOfText(text.c_str(), value)) {
                SCOPED_TRACE(std::string(when) + " id " + text);
                EXPECT_EQ(Con::gObjectLookups.findId(model, value), Sim::findObject(text.c_str()));
            }
        }
    };
    // This first round also fills the remembered lookups. Each later round checks that the change
    // before it displaced what the previous round left behind, so the rounds and the changes must
    // keep alternating.
    compare("both alive");
    // An id too long to be read from text, remembered by number, does not make its text an id.
    Con::gObjectLookups.findId(model, 1234567890u);
    EXPECT_EQ(Con::gObjectLookups.find(model, "1234567890"), Sim::findObject("1234567890"));
    first->deleteObject();
    compare("first deleted");
    // The deletion freed this name, so the text "LookFirst" has named the first object, then
    // nothing, and now names the second. A remembered miss has to give way just as a remembered
    // object does.
    second->assignName("LookFirst");
    compare("second renamed");
    second->deleteObject();
    compare("both deleted");
}

// Objects are entered and removed on the main thread; other threads look them up under the
// dictionaries' locks meanwhile (the thread sanitiser checks this test).
TEST_F(ObjectLookupTest, OtherThreadsLookUpWhileTheMainThreadChangesObjects) {
    SimObject* keeper = new SimObject;
    ASSERT_TRUE(keeper->registerObject("Keeper"));
    // Read before the thread starts, so the thread needs no call on the object and uses the
    // pointer for comparison alone.
    const U32 keeperId = keeper->getId();
    std::atomic<bool> stop{false};
    // The thread counts mismatches, and the main thread checks the count after the join.
    std::atomic<U32> wrong{0};
    // The lambda captures this function's locals by reference, so the thread must be joined before
    // they go out of scope.
    std::thread reader([&] {
        // A 32-bit id has at most 10 digits, so it fits with its terminator.
        char idText[16];
        std::snprintf(idText, sizeof(idText), "%u", keeperId);
        // The condition is tested after the body, so the lookups are made at least once even if
        // the main thread finishes its loop before this thread gets going.
        do {
            // Looks the object up by number, by name and by id as text. Keeper stays registered
            // and keeps its name until the thread has ended, so any other answer is wrong whatever
            // the main thread is doing.
            if (Sim::findObject(keeperId) != keeper || Sim::findObject("Keeper") != keeper ||
                Sim::findObject(idText) != keeper)
                wrong++;
        } while (!stop.load());
    });
    // Even rounds register without a name and odd ones as "Churn", so assignName gives a first
    // name in one case and replaces one in the other. Each round ends by deleting the object,
    // which keeps entries coming and going while the reader searches.
    for (U32 i = 0; i < 200; i++) {
        SimObject* churn = new SimObject;
        churn->registerObject(i % 2 ? "Churn" : nullptr);
        churn->assignName("Churned");
        churn->deleteObject();
    }
    // Must come before the join, since the reader leaves its loop on this flag and the join would
    // otherwise wait forever.
    stop = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0u);
    // Deleted after the join, because the reader counts a missing keeper as an error.
    keeper->deleteObject();
}

TEST_F(ObjectLookupTest, DynamicFieldValuesRewrittenInPlaceStayWhole) {
    // Used directly, without an object or script around it, so the test covers the storage of the
    // values alone.
    SimFieldDictionary fields;
    const char* slot = Con::intern("slot");
    fields.setFieldValue(slot, "short");
    // The new text is longer than the one it replaces, so the room that was enough for "short" is
    // not enough here.
    fields.setFieldValue(slot, "a much longer value than the first one");
    EXPECT_STREQ(fields.getFieldValue(slot), "a much longer value than the first one");
    // A value taken from the field's own text (here its tail) is copied before it is overwritten.
    fields.setFieldValue(slot, fields.getFieldValue(slot) + 2);
    // The offset of 2 skipped "a ", so source and destination were parts of the same text.
    EXPECT_STREQ(fields.getFieldValue(slot), "much longer value than the first one");
    // The same overlap with no offset: the value is set to its own complete text and must come out
    // unchanged.
    fields.setFieldValue(slot, fields.getFieldValue(slot));
    EXPECT_STREQ(fields.getFieldValue(slot), "much longer value than the first one");
    fields.setFieldValue(slot, "");
    // An empty value removes the field, so reading it gives null and not an empty string. Callers
    // of getFieldValue have to allow for that.
    EXPECT_EQ(fields.getFieldValue(slot), nullptr);
    fields.setFieldValue(slot, "back");
    EXPECT_STREQ(fields.getFieldValue(slot), "back");
}

// Whole fields that scripts reach are remembered per object and field; every change to which
// value the name reaches must show at the next read or write of the same site.
TEST_F(ObjectLookupTest, RememberedFieldsFollowEveryChangeOfWhatTheyReach) {
    // Locals need a function's frame.
    const ScriptCase cases[] = {
        {"field removed and entered again between reads",
         R"(function fieldCase() {
                %o = new ScriptObject() { f = "one"; };
                for (%i = 0; %i < 4; %i++) {
                    echo("[" @ %o.f @ "]");
                    if (%i == 0) %o.f = "";
                    if (%i == 1) %o.f = "two";
                    if (%i == 2) %o.setFieldValue("f", "three");
                }
                %o.delete();
            }
            fieldCase();)",
         "[one]\n[]\n[two]\n[three]\n"},
        {"a field read as a number after its text is rewritten every way",
         R"(function fieldCase() {
                %o = new ScriptObject() { n = "1.5"; n2 = "10"; };
                for (%i = 0; %i < 6; %i++) {
                    echo(%o.n + 1 SPC %o.n * 1 SPC %o.n2 - 1);
                    if (%i == 0) %o.n = "2x";
                    if (%i == 1) %o.setFieldValue("n", "-4");
                    if (%i == 2) %o.n = "";
                    if (%i == 3) %o.n = 7;
                    if (%i == 4) %o.n[2] = "3";
                }
                %o.delete();
            }
            fieldCase();)",
         "2.5 1.5 9\n3 2 9\n-3 -4 9\n1 0 9\n8 7 9\n8 7 2\n"},
        {"the same field reached through an index and through its whole name",
         R"(function fieldCase() {
                %o = new ScriptObject() { x1 = "whole"; };
                for (%i = 0; %i < 3; %i++) {
                    echo("[" @ %o.x1 @ "][" @ %o.x[1] @ "]");
                    %o.x[1] = "index" @ %i;
                    if (%i == 1) %o.x1 = "";
                }
                %o.delete();
            }
            fieldCase();)",
         "[whole][whole]\n[index0][index0]\n[][]\n"},
        {"object deleted and another made with the same fields between two runs of a site",
         R"(function readF(%o) { return %o.f; }
            function fieldCase() {
                for (%i = 0; %i < 3; %i++) {
                    %o = new ScriptObject() { f = "v" @ %i; };
                    echo(readF(%o) SPC readF(%o));
                    %o.f = "w" @ %i;
                    echo(readF(%o));
                    %o.delete();
                    echo("[" @ readF(%o) @ "]");
                }
            }
            fieldCase();)",
         "v0 v0\nw0\n[]\nv1 v1\nw1\n[]\nv2 v2\nw2\n[]\n"},
        {"a removed field's storage taken by another object's new field",
         R"(function fieldCase() {
                %a = new ScriptObject() { f = "a"; };
                %b = new ScriptObject();
                for (%i = 0; %i < 3; %i++) {
                    echo("[" @ %a.f @ "][" @ %b.g @ "]");
                    if (%i == 0) { %a.f = ""; %b.g = "b"; }
                    if (%i == 1) { %b.g = ""; %a.f = "again"; }
                }
                %a.delete();
                %b.delete();
            }
            fieldCase();)",
         "[a][]\n[][b]\n[again][]\n"},
        {"a field entered after its sites first ran, then removed and entered again",
         R"(function fieldCase() {
                %o = new ScriptObject();
                for (%i = 0; %i < 5; %i++) {
                    echo("[" @ %o.late @ "]" SPC %o.late + 1);
                    %o.late = %i < 2 || %i == 3 ? %i * 2 : "";
                }
                %o.delete();
            }
            fieldCase();)",
         "[] 1\n[0] 1\n[2] 3\n[] 1\n[6] 7\n"},
        {"the same number stored again after another text of it",
         R"(function fieldCase() {
                %o = new ScriptObject() { n = 5; };
                %o.n = %o.n + 0;
                %o.setFieldValue("n", "05");
                echo(%o.n);
                %o.n = %o.n + 0;
                echo(%o.n);
                %o.n = "5.0";
                %o.n = %o.n * 1;
                echo(%o.n);
                %o.delete();
            }
            fieldCase();)",
         "05\n5\n5\n"},
        {"static fields and dynamic ones of other objects at one site",
         R"(function fieldCase() {
                %d = new ScriptObject() { class = "DynKind"; internalName = "first"; };
                %p = new SimSet() { internalName = "second"; class = "Kind"; };
                %objs = %d SPC %p SPC %d;
                for (%i = 0; %i < 3; %i++) {
                    %o = getWord(%objs, %i);
                    %o.internalName = %o.internalName @ %i;
                    %o.class = %o.class @ %i;
                    echo(%o.internalName SPC %o.class SPC %o.getInternalName());
                }
                %d.delete();
                %p.delete();
            }
            fieldCase();)",
         "first0 DynKind0 first0\nsecond1 Kind1 second1\nfirst02 DynKind02 first02\n"},
    };
    // Nothing is cleaned up between these cases, so each script deletes the objects it makes. Each
    // case defines fieldCase anew and then calls it.
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases rest on how text and number relate. After "2x" is stored the field reads as 2,
        // so adding 1 prints 3, and writing n[2] = "3" changes the field n2, so n2 - 1 goes from 9
        // to 2. When "05" is followed by storing n + 0, the number is 5 both before and after, yet
        // the text must change from "05" to "5"; a store skipped because the numbers match would
        // show here.
        EXPECT_EQ(withoutFileLines(run(c.script)), c.expected);
    }
}

// Turning an object's static or dynamic field access off and on changes which value a name
// reaches, without any field being entered or removed.
TEST_F(ObjectLookupTest, RememberedFieldsFollowTheObjectsFieldAccess) {
    Con::ObjectModel* model = Con::getObjectModel();
    ASSERT_NE(model, nullptr);
    SimObject* object = new SimObject;
    ASSERT_TRUE(object->registerObject("AccessFlags"));
    const char* name = Con::intern("internalName");
    const char* extra = Con::intern("extra");
    model->setDataField(object, name, "", "static");
    model->setDataField(object, extra, "", "dynamic");
    // This read also gives the model something to remember for the field before access to it is
    // turned off below.
    EXPECT_STREQ(model->getDataField(object, extra, ""), "dynamic");

    object->setModStaticFields(false);
    // With static access off, the write enters a dynamic field of the same name and leaves the
    // static value as it was. From here on the object holds two values called internalName, and
    // the flag decides which one is reached.
    model->setDataField(object, name, "", "shadow");
    EXPECT_STREQ(model->getDataField(object, name, ""), "shadow");
    // Read a second time so that an answer remembered from the first read is checked too.
    EXPECT_STREQ(model->getDataField(object, name, ""), "shadow");
    object->setModStaticFields(true);
    // The static value comes back into view, untouched by "shadow". An answer remembered while the
    // flag was off would still give the dynamic one.
    EXPECT_STREQ(model->getDataField(object, name, ""), "static");
    model->setDataField(object, name, "", "static again");
    // Asks the object directly, which shows that the write went to its static field and not to the
    // dynamic field with the same name.
    EXPECT_STREQ(object->getInternalName(), "static again");

    object->setModDynamicFields(false);
    // Turning access off hides the value without removing it, so the read gives an empty string
    // here and "dynamic" again once access is back.
    EXPECT_STREQ(model->getDataField(object, extra, ""), "");
    model->setDataField(object, extra, "", "refused");
    object->setModDynamicFields(true);
    // The old value shows two things at once: the field outlived the time without access, and the
    // write of "refused" in between had no effect.
    EXPECT_STREQ(model->getDataField(object, extra, ""), "dynamic");
    object->deleteObject();
}

// Numbers stored into fields of the object a local names, and read back through it, keep the
// number they read as beside their text; what scripts see is what the same statements give
// through a global, whose instructions go through the object model's text alone.
TEST_F(ObjectLookupTest, NumbersKeptWithFieldTextsReadAsTheirText) {
    // Some of these texts are what a number prints as, and others are not, such as "05", "007.0",
    // "abc" and the ones with blanks. The second kind shows whether a number kept beside the text
    // ever replaces it.
    const char* values[] = {"5",        "-7",       "0",        "0.5",   "-0.25",    "999999",  "1000000",
                            "-999999",  "123456789", "1e+10",   "3.25e-05", "-2147483648", "4294967295",
                            "05",       "007.0",    "abc",      "-0",    " 12",      "12 "};
    // "%s" stores the text as it stands, while the other forms store a computed result. With both
    // kinds, a field gets its number either from its text or from the arithmetic.
    const char* stores[] = {"%s + 0", "%s * 1", "%s", "%s - 1", "-(%s)", "(%s) | 0"};
    for (const char* value : values) {
        for (const char* store : stores) {
            char expr[64];
            // The value is put in quotes, so the script starts from a string: "-7" in the last
            // form becomes ("-7") | 0.
            std::snprintf(expr, sizeof(expr), store, (std::string("\"") + value + "\"").c_str());
            SCOPED_TRACE(expr);
            // Stores the value, copies the field onto itself, reads it as text and in three
            // calculations, then adds 1 and reads it again. With "05" stored as it stands, the
            // result is "05 5 5 10 6": the text keeps its zero while the arithmetic uses 5.
            std::string local = std::string("function viaLocal() { %o = new ScriptObject(); %o.n = ") + expr +
                                "; %o.n = %o.n; %r = %o.n SPC %o.n + 0 SPC (%o.n | 0) SPC %o.n * 2; %o.n = %o.n + 1;"
                                " %r = %r SPC %o.n; %o.delete(); return %r; }";
            // These statements must match the ones in viaLocal step for step, because the two
            // results are compared with each other and not with a written value.
            std::string global = std::string("$g = new ScriptObject(); $g.n = ") + expr +
                                 "; $g.n = $g.n; $r = $g.n SPC $g.n + 0 SPC ($g.n | 0) SPC $g.n * 2; $g.n = $g.n + 1;"
                                 " $r = $r SPC $g.n; $g.delete();";
            Con::evaluate(local.c_str());
            // Copied into a string because more script runs before the comparison.
            std::string fused = Con::evaluate("viaLocal();");
            Con::evaluate(global.c_str());
            EXPECT_EQ(fused, Con::getVariable("$r"));
        }
    }
}

// Sites that read and write a field through a local follow the object's field access being
// turned off and on, which enters and removes no field.
TEST_F(ObjectLookupTest, FieldSitesFollowTheObjectsFieldAccess) {
    SimObject* object = new SimObject;
    ASSERT_TRUE(object->registerObject("AccessSites"));
    // The accesses sit in functions defined once, so every later call runs the same sites with
    // whatever they remember. Written directly into the scripts passed to run, they would be new
    // sites each time. Adding 0 makes the stored value a number.
    Con::evaluate("function readSite(%o) { return \"[\" @ %o.extra @ \"]\" @ %o.extra + 1; }"
                  "function storeSite(%o, %v) { %o.extra = %v + 0; return %o.extra; }"
                  "function readName(%o) { return \"[\" @ %o.internalName @ \"]\"; }"
                  "function storeName(%o, %v) { %o.internalName = %v + 0; }");
    // The 4 is what storeSite reads back, and "[4]5" is the field as text followed by the field
    // plus 1. This also runs both sites once before access changes.
    EXPECT_EQ(run("echo(storeSite(AccessSites, 4) SPC readSite(AccessSites));"), "4 [4]5\n");
    object->setModDynamicFields(false);
    // The hidden field reads as empty text and counts as 0, which gives "[]1". The store of 9 is
    // refused, so storeSite returns an empty value and its echo prints an empty line.
    EXPECT_EQ(run("echo(readSite(AccessSites)); echo(storeSite(AccessSites, 9));"), "[]1\n\n");
    object->setModDynamicFields(true);
    // The read comes first and finds the 4 from before, which shows that the 9 was not stored. The
    // 6 then shows that the same store site works again.
    EXPECT_EQ(run("echo(readSite(AccessSites)); echo(storeSite(AccessSites, 6));"), "[4]5\n6\n");
    // A dynamic field named like a static one, reached while static access is off.
    object->setModStaticFields(false);
    EXPECT_EQ(run("storeName(AccessSites, 7); echo(readName(AccessSites));"), "[7]\n");
    object->setModStaticFields(true);
    // The static field has not been set yet, so it reads as empty. A "[7]" here would mean that
    // the site still reached the dynamic field.
    EXPECT_EQ(run("echo(readName(AccessSites));"), "[]\n");
    EXPECT_EQ(run("storeName(AccessSites, 8); echo(readName(AccessSites));"), "[8]\n");
    // readName alone can't tell which of the two fields received the 8, so the static one is read
    // directly.
    EXPECT_STREQ(object->getInternalName(), "8");
    object->deleteObject();
}
