// The key/value list class driven from script.
#include "simTestSupport.h"

#include "sim/array.h"

#include <string>

namespace {

std::string eval(const std::string& script) {
    // A null result becomes an empty string, since a std::string must not be built from a null
    // pointer. The result is held as a std::string, so it doesn't depend on what later script
    // calls do with the returned pointer.
    const char* result = Con::evaluate(script.c_str());
    return result ? result : "";
}

class ArrayTest : public simtest::SimTest {
protected:
    // The listings are lowered: keys and values are interned and keep the letter case the program
    // first saw them in, which depends on what ran before.
    void SetUp() override {
        SimTest::SetUp();
        // Each listing helper puts a space after every entry, the last included, which is why the
        // expected strings end in a space. dump prints key=value, while pairs prints value=key for
        // the sort test. abc returns the new array, so a call can be chained onto it, as in
        // abc(L).insert(...).
        eval("function dump(%a) { %t = \"\"; for (%i = 0; %i < %a.count(); %i++)"
             "  %t = %t @ %a.getKey(%i) @ \"=\" @ %a.getValue(%i) @ \" \"; return strlwr(%t); }"
             "function keys(%a) { %t = \"\"; for (%i = 0; %i < %a.count(); %i++)"
             "  %t = %t @ %a.getKey(%i) @ \" \"; return strlwr(%t); }"
             "function values(%a) { %t = \"\"; for (%i = 0; %i < %a.count(); %i++)"
             "  %t = %t @ %a.getValue(%i) @ \" \"; return strlwr(%t); }"
             "function pairs(%a) { %t = \"\"; for (%i = 0; %i < %a.count(); %i++)"
             "  %t = %t @ %a.getValue(%i) @ \"=\" @ %a.getKey(%i) @ \" \"; return strlwr(%t); }"
             "function abc(%name) { %a = new Array(%name); %a.add(a, 1); %a.add(b, 2); %a.add(c, 3); return %a; }");
    }
};

} // namespace

TEST_F(ArrayTest, KeysAndValuesIgnoreCase) {
    // The third key differs from the first only in case and counts as the same key:
    // countKey(alpha) gives 2 and BETA is found at index 1. No entry holds the value 4, so that
    // search gives -1.
    eval("new Array(L); L.add(alpha, 1); L.add(beta, 2); L.add(ALPHA, 3);");
    EXPECT_EQ(
        eval("return L.countKey(alpha) SPC L.getIndexFromKey(BETA) SPC L.countValue(2) SPC L.getIndexFromValue(4);"),
        "2 1 1 -1");
    // This read doesn't go through strlwr: the entry was added as ALPHA but comes back in the
    // spelling of the first one.
    EXPECT_EQ(eval("return L.getKey(2);"), "alpha");
    // The first entry of each key survives, so alpha=1 stays and the later alpha=3 goes.
    eval("L.uniqueKey();");
    EXPECT_EQ(eval("return dump(L);"), "alpha=1 beta=2 ");

    // Again the first holder of each value stays: k3 repeats the 1 of k1 and k4 repeats the 2 of
    // k2, so both are dropped.
    eval("new Array(V); V.add(k1, 1); V.add(k2, 2); V.add(k3, 1); V.add(k4, 2); V.add(k5, 3); V.uniqueValue();");
    EXPECT_EQ(eval("return dump(V);"), "k1=1 k2=2 k5=3 ");
}

TEST_F(ArrayTest, SearchesStartAtTheCursor) {
    eval("new Array(L); L.add(a, 1); L.add(b, 2); L.add(a, 3);");
    // The two moves put the cursor on index 2. The search includes the cursor's own entry, so a is
    // found there and not at 0, while the value 1 lies only at index 0, behind the cursor, and
    // isn't found.
    EXPECT_EQ(eval("return L.moveNext() SPC L.moveNext() SPC L.getIndexFromKey(a) SPC L.getIndexFromValue(1);"),
              "1 2 2 -1");
    Array* list = nullptr;
    ASSERT_TRUE(Sim::findObject("L", list));
    // Key and value must match in the same entry, and this search starts at the cursor too: a=3 at
    // index 2 is found, a=1 at index 0 is not.
    EXPECT_EQ(list->getIndexFromKeyValue("A", "3"), 2);
    EXPECT_EQ(list->getIndexFromKeyValue("a", "1"), -1);
    // A cursor past the end finds nothing rather than reading beyond the list.
    eval("L.pop_back(); L.pop_back(); L.pop_back();");
    // Popping the last remaining entry leaves the cursor at -1.
    EXPECT_EQ(eval("return L.getCurrent() SPC L.getIndexFromKey(a);"), "-1 -1");
}

TEST_F(ArrayTest, Insert) {
    struct Case {
        const char* setup;
        const char* expected;
    };
    // An index outside the list, 7 or -1, puts the new entry at index 2, in front of the last one
    // and not after it. In an empty list an index of 3 gives position 0.
    const Case cases[] = {
        {"abc(L).insert(ins, 0, 0);", "ins a b c "}, {"abc(L).insert(ins, 0, 1);", "a ins b c "},
        {"abc(L).insert(ins, 0, 7);", "a b ins c "}, {"abc(L).insert(ins, 0, -1);", "a b ins c "},
        {"new Array(L).insert(ins, 0, 3);", "ins "}, {"abc(L).push_front(ins, 0);", "ins a b c "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        eval(c.setup);
        // The key listing ends in a space, so the cursor can follow directly, as in "ins a b c 0".
        // Inserting leaves the cursor at 0, even when the new entry goes in front of the one it
        // was on.
        EXPECT_EQ(eval("return keys(L) @ L.getCurrent();"), std::string(c.expected) + "0");
        // The next case creates its own array under the name L, so this one has to go first.
        eval("L.delete();");
    }
}

TEST_F(ArrayTest, RemovingAndChanging) {
    struct Case {
        const char* script;
        const char* expected; // keys, then the cursor
    };
    // Both pops pull a cursor on the last entry back with the shrinking list, from 2 to 1. erase
    // leaves it at 2 even though two entries remain. empty() resets it to 0, whereas popping the
    // list down to nothing gives -1, and one more pop changes nothing. Indexes outside the list
    // are ignored by erase, setKey and setValue.
    const Case cases[] = {
        {"L.pop_back();", "a b |0"},
        {"L.moveLast(); L.pop_back();", "a b |1"},
        {"L.moveLast(); L.pop_front();", "b c |1"},
        {"L.pop_front(); L.pop_front(); L.pop_front(); L.pop_front();", "|-1"},
        {"L.moveLast(); L.erase(0); L.erase(5); L.erase(-1);", "b c |2"},
        {"L.moveNext(); L.empty();", "|0"},
        {"L.setKey(renamed, 1); L.setKey(ignored, 5); L.setKey(ignored, -1);", "a renamed c |0"},
        {"L.setValue(9, 2); L.setValue(9, 3);", "a b c |0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        eval("abc(L);");
        eval(c.script);
        EXPECT_EQ(eval("return keys(L) @ \"|\" @ L.getCurrent();"), c.expected);
        eval("L.delete();");
    }
    // The table above compares only keys, so the effect of setValue is checked here with a listing
    // that shows values.
    eval("abc(L); L.setValue(9, 2);");
    EXPECT_EQ(eval("return dump(L);"), "a=1 b=2 c=9 ");
}

TEST_F(ArrayTest, MoveIndex) {
    struct Case {
        U32 from, to;
        const char* expected;
    };
    // A move overwrites its target and blanks its source; nothing shifts. From 0 to 2, a=1
    // replaces c=3 and slot 0 prints as a bare "=". A target past the end adds a single entry, so
    // 5 lands at index 3. Equal indexes, or a source past the end, change nothing.
    const Case cases[] = {
        {0, 2, "= b=2 a=1 "},
        {0, 5, "= b=2 c=3 a=1 "},
        {1, 1, "a=1 b=2 c=3 "},
        {4, 0, "a=1 b=2 c=3 "},
    };
    for (const Case& c : cases) {
        eval("abc(L);");
        Array* list = nullptr;
        ASSERT_TRUE(Sim::findObject("L", list));
        list->moveIndex(c.from, c.to);
        EXPECT_EQ(eval("return dump(L);"), c.expected) << c.from << "->" << c.to;
        eval("L.delete();");
    }
}

TEST_F(ArrayTest, Cursor) {
    eval("new Array(E);");
    // On an empty list every one of these moves returns -1 and the cursor reads -1 afterwards;
    // moveFirst, checked next, gives 0 even here.
    EXPECT_EQ(eval("return E.moveNext() SPC E.movePrev() SPC E.moveLast() SPC E.moveNext() SPC E.getCurrent();"),
              "-1 -1 -1 -1 -1");
    EXPECT_EQ(eval("return E.moveFirst();"), "0");
    eval("abc(L);");
    // A move past either end returns -1 but leaves the cursor on the last entry it reached: 2
    // here, and 0 for the backward moves below.
    EXPECT_EQ(eval("return L.moveNext() SPC L.moveNext() SPC L.moveNext() SPC L.getCurrent();"), "1 2 -1 2");
    EXPECT_EQ(eval("return L.movePrev() SPC L.movePrev() SPC L.movePrev() SPC L.getCurrent();"), "1 0 -1 0");
    EXPECT_EQ(eval("return L.moveLast();"), "2");
}

TEST_F(ArrayTest, ReadsAreBoundedToTheReturnBuffer) {
    std::string longText(150, 'v');
    eval("new Array(L); L.add(k, \"" + longText + "\"); L.add(\"" + longText + "\", x);");
    // Only the first 99 of the 150 characters come back, for a value here and for a key on the
    // next check.
    EXPECT_EQ(eval("return L.getValue(0);"), longText.substr(0, 99));
    EXPECT_EQ(eval("return L.getKey(1);"), longText.substr(0, 99));
    // The list has two entries, so index 2 is just past the end. Both reads give an empty string,
    // leaving only the bar.
    EXPECT_EQ(eval("return L.getValue(2) @ L.getKey(-1) @ \"|\";"), "|");
}

TEST_F(ArrayTest, Sort) {
    struct Case {
        // May carry its own argument list; the loop adds empty parentheses when it doesn't. A true
        // argument asks for descending order, and 0 or none for ascending.
        const char* method;
        const char* expected; // value=key pairs
        // The logged line is needed to tell some cases apart: with the keys 100, 3 and 20,
        // descending text order and ascending numeric order both give 3, 20, 100, so sortkd and
        // sortnk produce the same listing.
        const char* line;
    };
    // The four orders (value or key, text or numeric) all differ for these pairs.
    const Case cases[] = {
        {"sort", "-1=20 10=100 9=3 ", "sort is numeric=0, ascending=1, value=1"},
        {"sort(1)", "9=3 10=100 -1=20 ", "sort is numeric=0, ascending=0, value=1"},
        {"sorta", "-1=20 10=100 9=3 ", "sort is numeric=0, ascending=1, value=1"},
        {"sortd", "9=3 10=100 -1=20 ", "sort is numeric=0, ascending=0, value=1"},
        {"sortn", "-1=20 9=3 10=100 ", "sort is numeric=1, ascending=1, value=1"},
        {"sortn(true)", "10=100 9=3 -1=20 ", "sort is numeric=1, ascending=0, value=1"},
        {"sortna", "-1=20 9=3 10=100 ", "sort is numeric=1, ascending=1, value=1"},
        {"sortnd", "10=100 9=3 -1=20 ", "sort is numeric=1, ascending=0, value=1"},
        {"sortk", "10=100 -1=20 9=3 ", "sort is numeric=0, ascending=1, value=0"},
        {"sortk(1)", "9=3 -1=20 10=100 ", "sort is numeric=0, ascending=0, value=0"},
        {"sortka", "10=100 -1=20 9=3 ", "sort is numeric=0, ascending=1, value=0"},
        {"sortkd", "9=3 -1=20 10=100 ", "sort is numeric=0, ascending=0, value=0"},
        {"sortnk", "9=3 -1=20 10=100 ", "sort is numeric=1, ascending=1, value=0"},
        {"sortnk(0)", "9=3 -1=20 10=100 ", "sort is numeric=1, ascending=1, value=0"},
        {"sortnka", "9=3 -1=20 10=100 ", "sort is numeric=1, ascending=1, value=0"},
        {"sortnkd", "10=100 -1=20 9=3 ", "sort is numeric=1, ascending=0, value=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        eval("new Array(L); L.add(100, 10); L.add(3, 9); L.add(20, -1);");
        // Clearing after the array is filled leaves only the sort's own line in the transcript.
        simtest::clearLines();
        std::string call = std::string("L.") + c.method;
        eval(call + (call.back() == ')' ? ";" : "();"));
        EXPECT_EQ(simtest::transcript(), std::string(c.line) + "\n");
        EXPECT_EQ(eval("return pairs(L);"), c.expected);
        eval("L.delete();");
    }
    // Texts that are not numbers sort as 0; an empty list sorts without harm.
    eval("new Array(N); N.add(a, 5); N.add(b, nonnumeric); N.add(c, -2); N.sortn(); new Array(E); E.sortk();");
    EXPECT_EQ(eval("return values(N) @ E.count();"), "-2 nonnumeric 5 0");
}

TEST_F(ArrayTest, BetweenArrays) {
    eval("abc(L); new Array(K); K.add(a, 7); K.add(c, 8); new ScriptObject(NotArray);");
    // An object of another class, a name that finds nothing and an empty name are each refused
    // with 0; the four results are joined without separators.
    EXPECT_EQ(eval("return L.duplicate(NotArray) @ L.duplicate(Nowhere) @ L.crop(NotArray) @ L.append(\"\");"), "0000");
    EXPECT_EQ(eval("return dump(L);"), "a=1 b=2 c=3 ");

    // crop compares keys alone and removes every match: both a entries go, although K holds a=7,
    // and c goes too, leaving b.
    eval("L.add(a, 4);");
    EXPECT_EQ(eval("return L.crop(K);"), "1");
    EXPECT_EQ(eval("return dump(L);"), "b=2 ");

    EXPECT_EQ(eval("return L.append(K);"), "1");
    EXPECT_EQ(eval("return dump(L);"), "b=2 a=7 c=8 ");

    eval("K.moveNext();");
    // duplicate replaces the contents and takes over the source's cursor as well, which was just
    // moved to 1.
    EXPECT_EQ(eval("return L.duplicate(K) SPC L.getCurrent();"), "1 1");
    EXPECT_EQ(eval("return dump(L);"), "a=7 c=8 ");

    // An array as its own source: append doubles it once, duplicate keeps it, crop empties it.
    EXPECT_EQ(eval("L.append(L); return dump(L);"), "a=7 c=8 a=7 c=8 ");
    EXPECT_EQ(eval("L.duplicate(L); return dump(L);"), "a=7 c=8 a=7 c=8 ");
    EXPECT_EQ(eval("L.crop(L); return L.count();"), "0");
}

TEST_F(ArrayTest, Echo) {
    eval("new Array(L); L.add(k, val1); L.add(\"\", val2);");
    simtest::clearLines();
    eval("L.echo();");
    // Keys are interned: they print in the letter case the program first saw them in.
    EXPECT_EQ(simtest::transcript(), std::string("Array Listing:\nIndex   Key       Value\n0    [") + Con::intern("k") +
                                         "]    =>    val1\n1    []    =>    val2\n");
}
