// The second, keyword-delimited syntax: its scanner rules, the language it accepts, its error
// report, and that it compiles to the same code as the main syntax.
#include <functional>
#include <pthread.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/ast.h"
#include "console/cmdScan.h"
#include "console/codeBlock.h"
#include "console/compiler.h"
#include "console/console.h"
#include "scriptTestEnvironment.h"

namespace {

struct Token {
    S32 code;
    S32 line;
    bool operator==(const Token&) const = default;
};

std::vector<S32> basTokens(const char* text) {
    ScriptTestEnvironment::instance();
    BASSetScanBuffer(text, nullptr);
    BASrestart(nullptr);
    std::vector<S32> out;
    for (S32 t = BASlex(); t > 0; t = BASlex())
        out.push_back(t);
    return out;
}

TEST(BasScanner, RulesThatDifferFromTheMainSyntax) {
    struct Case {
        const char* text;
        std::vector<S32> expected;
    } cases[] = {
        {"rem a comment ( \"\nx", {IDENT}},
        {"rem\tx\n  rem y", {}},
        {"remark rem", {IDENT, IDENT}},
        {"rem\nx", {IDENT, IDENT}},
        {"x rem comment", {IDENT}},
        {"/* not a comment */", {'/', '*', IDENT, IDENT, IDENT, '*', '/'}},
        {"a // comment\n b", {IDENT, IDENT}},
        {".5", {'.', INTCONST}},
        {"e+5", {IDENT, '+', INTCONST}},
        {"1.5 1.5e3 2e-3 1. 0x1F", {FLTCONST, FLTCONST, FLTCONST, INTCONST, '.', INTCONST}},
        {"if then else end while do begin for", {rwIF, rwTHEN, rwELSE, rwEND, rwWHILE, rwDO, rwDO, rwFOR}},
        {"function sub new datablock package", {rwDEFINE, rwDEFINE, rwDECLARE, rwDATABLOCK, rwPACKAGE}},
        {"cfor to step namespace End", {rwCFOR, rwTO, rwSTEP, IDENT, IDENT}},
        {"switch$ switch case or default", {rwSWITCHSTR, rwSWITCH, rwCASE, rwCASEOR, rwCASEDEFAULT}},
        {"true NL %a $b::c %5a <<= ==", {INTCONST, '@', VAR, VAR, ILLEGAL_TOKEN, opSLASN, opEQTOK}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, basTokens(c.text)) << c.text;
}

TEST(BasScanner, FloatsKeepDoublePrecisionAndLinesAreCounted) {
    ScriptTestEnvironment::instance();
    BASSetScanBuffer("0.1\nrem x\r\n1.5e3 'tag'", nullptr);
    BASrestart(nullptr);
    ASSERT_EQ(FLTCONST, BASlex());
    EXPECT_EQ(0.1, BASlval.f); // the double nearest 0.1
    EXPECT_NE((F64)0.1f, BASlval.f);
    ASSERT_EQ(FLTCONST, BASlex());
    EXPECT_EQ(1500.0, BASlval.f);
    EXPECT_EQ(3, BASGetLineIndex());
    ASSERT_EQ(TAGATOM, BASlex());
    EXPECT_STREQ("tag", BASlval.str);
    EXPECT_EQ(0, BASlex());

    // The main scanner keeps its own state and its single-precision floats.
    CMDSetScanBuffer("0.1", nullptr);
    CMDrestart(nullptr);
    ASSERT_EQ(FLTCONST, CMDlex());
    EXPECT_EQ((F64)0.1f, CMDlval.f);
    EXPECT_EQ(3, BASGetLineIndex());
}

// Compiles a text as a file of the given name; false on a syntax error.
bool compiles(const char* fileName, const char* text, std::string* bytes = nullptr) {
    ScriptTestEnvironment::instance();
    std::string out;
    CodeBlock* block = new CodeBlock;
    bool ok = block->compile(out, Con::intern(fileName), text);
    delete block;
    if (bytes)
        *bytes = out;
    return ok;
}

TEST(BasGrammar, AcceptsItsOwnLanguageOnly) {
    struct Case {
        const char* text;
        bool accepted;
    } cases[] = {
        {"if %a then f() else g() end", true},
        {"if (%a) then f() end", true},
        {"if %a then if %b then f() end else g() end", true},
        {"if %a f() end", false},
        {"if %a then f()", false},
        {"while %i do %i-- end", true},
        {"while %i begin %i-- end", true},
        {"while (%i) { %i--; }", false},
        {"for %i = 0, %i < 3, %i++ do f() end", true},
        {"for %i = 0, %i < 3, %i++ begin end", true},
        {"for , %i < 3, %i++ do end", false},
        {"for %i = 0, , %i++ do end", false},
        {"for %i = 0, %i < 3, do end", false},
        {"for (%i = 0; %i < 3; %i++) f();", false},
        {"do f() end while (1)", false},
        {"do { f(); } while (1)", false},
        {"cfor %i = 0 to 3 step 1 do f() end", false},
        {"$a = to", false},
        {"step()", false},
        {"f() g()", true},
        {"f();;; g();", true},
        {";", false},
        {"f() ;; ;", true},
        {"5", false},
        {"%a", false},
        {"%a.b", false},
        {"$a = 1 /* c */", false},
        {"$a = 1 rem set a ( {\n$b = 2", true},
        {"{ f(); }", false},
        {"%o = new ScriptObject() end", true},
        {"%o = new ScriptObject()", false},
        {"%o = new ScriptObject() f()", false},
        {"new ScriptObject(Named) a = 1 b[2] = 3;; new ScriptObject() end; new X() x = 1 end end", true},
        {"new ScriptObject() { a = 1; };", false},
        {"new ScriptObject() new X() end a = 1 end", false},
        {"datablock D(N) x = 1 datablock = 2 end", true},
        {"datablock D(N : P) x = 1 end", true},
        {"datablock D(N) end", false},
        {"datablock D(N) x = 1 end;", false},
        {"package P function f() end sub g() return end end", true},
        {"package P function f() end end;", false},
        {"package P end", false},
        {"package P { function f() {} };", false},
        {"function f() end", true},
        {"function A::f(%a, %b) return %a end", true},
        {"function f() { }", false},
        {"function namespace() end", true},
        {"switch %a case 1: f() case 2 or 3: g() default: h() end", true},
        {"switch$ %a case \"x\": end", true},
        {"switch %a default: f() end", false},
        {"switch (%a) { case 1: f(); }", false},
        {"return", true},
        {"return 5", true},
        {"while 1 do break continue end", true},
        {"%obj.f = {1, 2}", true},
        {"$a = break", true},
        {"%a <<= 2 %b >>= 1 %c++", true},
        {"$x = #", false},
    };
    for (const Case& c : cases) {
        Transcript t;
        EXPECT_EQ(c.accepted, compiles("case.bas", c.text)) << c.text;
        EXPECT_EQ(c.accepted, t.text().empty()) << c.text << "\n" << t.text();
    }
}

// The same program in both syntaxes compiles to the same code, byte for byte (operator codes,
// node choice and line records alike).
TEST(BasGrammar, CompilesTheSameCodeAsTheMainSyntax) {
    struct Case {
        const char* main;
        const char* second;
    } cases[] = {
        {"function f(%a, %b) { return %a == %b; }", "function f(%a, %b) return %a == %b end"},
        {"%a <<= 2; %a >>= 3; %a %= 4; %a ^= 1; %a |= 2; %a &= 3;",
         "%a <<= 2 %a >>= 3 %a %= 4 %a ^= 1 %a |= 2 %a &= 3"},
        {"$r = %a << 1 >> 2 != 3 >= 4 <= 5 && 6 || 7 < 8 > 9;", "$r = %a << 1 >> 2 != 3 >= 4 <= 5 && 6 || 7 < 8 > 9"},
        {"$r = -%a * !%b / ~%c - *%d + (%e ? 1 : 2) % 3 ^ 4 & 5 | 6;",
         "$r = -%a * !%b / ~%c - *%d + (%e ? 1 : 2) % 3 ^ 4 & 5 | 6"},
        {"$s = %a @ %b SPC %c TAB %d NL %e; $t = %a $= %b; $u = %a !$= %b;",
         "$s = %a @ %b SPC %c TAB %d NL %e $t = %a $= %b $u = %a !$= %b"},
        {"if (%a) f(); else { g(); h(); }", "if %a then f() else g() h() end"},
        {"while (%i < 3) { %i++; if (%i == 2) continue; if (%i > 5) break; }",
         "while %i < 3 do %i++ if %i == 2 then continue end if %i > 5 then break end end"},
        {"for (%i = 0; %i < 3; %i++) echo(%i);", "for %i = 0, %i < 3, %i++ do echo(%i) end"},
        {"switch (%a) { case 1 or 2: f(); case 3: g(); default: h(); }",
         "switch %a case 1 or 2: f() case 3: g() default: h() end"},
        {"switch$ (%a) { case \"x\": f(); }", "switch$ %a case \"x\": f() end"},
        {"%o = new ScriptObject(N : P, 1, 2) { a = 1; b[1, 2] = 2; new ScriptObject() { c = 3; }; };",
         "%o = new ScriptObject(N : P, 1, 2) a = 1 b[1, 2] = 2 new ScriptObject() c = 3 end end"},
        {"new (%cls)(); %o = new ScriptObject();", "new (%cls)() end %o = new ScriptObject() end"},
        {"datablock D(N : P) { x = 1; datablock = 2; };", "datablock D(N : P) x = 1 datablock = 2 end"},
        {"package P { function A::f() { return; } function g(%x) { return %x; } };",
         "package P function A::f() return end function g(%x) return %x end end"},
        {"%o.f[1] = {1, 2}; %o.g += 2; %o.h++; %o.m(1, 2); A::b(); $x[1, 2] = $y = 'tag';",
         "%o.f[1] = {1, 2} %o.g += 2 %o.h++ %o.m(1, 2) A::b() $x[1, 2] = $y = 'tag'"},
        {"$v = break; $w = bare; $z = 1.5 + 0x10 + true;", "$v = break $w = bare $z = 1.5 + 0x10 + true"},
        {"f();\ng();\n\nh();", "f()\ng()\nrem h() is on line 4\nh()"},
    };
    for (const Case& c : cases) {
        std::string mainCode, secondCode;
        ASSERT_TRUE(compiles("same.cs", c.main, &mainCode)) << c.main;
        ASSERT_TRUE(compiles("same.bas", c.second, &secondCode)) << c.second;
        EXPECT_EQ(mainCode, secondCode) << c.second;
    }
}

// Operator chains and member accesses count towards the nesting limit only inside their own
// expression: a long script of short statements compiles, one overlong chain is refused.
TEST(BasGrammar, LongScriptsAreNotMistakenForDeepNesting) {
    std::string mainText, secondText;
    for (int i = 0; i < 4000; i++) {
        mainText += "$a = %o.b.c + 1 * 2 - 3 @ 4;\n";
        secondText += "$a = %o.b.c + 1 * 2 - 3 @ 4\n";
    }
    Transcript t;
    std::string mainCode, secondCode;
    EXPECT_TRUE(compiles("long.cs", mainText.c_str(), &mainCode));
    EXPECT_TRUE(compiles("long.bas", secondText.c_str(), &secondCode));
    EXPECT_EQ(mainCode, secondCode);
    EXPECT_EQ("", t.text());

    // A chain grouping from the left takes no room on the parse stack, whatever its length.
    std::string chain = "$a = 1";
    for (int i = 0; i < 20000; i++)
        chain += " @ 1";
    EXPECT_TRUE(compiles("chain.bas", chain.c_str(), &secondCode));
    EXPECT_TRUE(compiles("chain.cs", (chain + ";").c_str(), &mainCode));
    EXPECT_TRUE(mainCode == secondCode);
    EXPECT_EQ("", t.text().substr(0, 200));
}

// Runs fn on a thread with a stack of the given size: how deep the parser may go depends on the
// host stack as well as on the parse stack's entries.
void runWithStack(size_t stackSize, const std::function<void()>& fn) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackSize);
    pthread_t thread;
    auto body = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(0, pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)));
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

std::string repeat(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; i++)
        out += piece;
    return out;
}

// What the parse stack of 10,000 entries holds: nesting is bounded by the entries it keeps
// stacked (one per parenthesis or prefix operator, two per chained assignment), chains are not.
// Each text runs in both syntaxes and sets $r, on a host stack large enough for any build (the
// release build holds the deepest of them on the main thread's 8 MiB).
TEST(BasGrammar, NestingIsBoundedByTheParseStackAndChainsByNothing) {
    ScriptTestEnvironment::instance();
    Con::evaluate("new TestObject(Chainer); function TestObject::me(%this) { return %this; }"
                  "function TestObject::tag(%this) { return \"tagged\"; }");
    struct Case {
        std::string text;
        const char* result; // null: refused as too deep
    } cases[] = {
        {"$r = " + repeat("(", 999) + "7" + repeat(")", 999), "7"},
        {"$r = " + repeat("(", 9990) + "7" + repeat(")", 9990), "7"},
        {"$r = " + repeat("(", 10001) + "7" + repeat(")", 10001), nullptr},
        {"$r = " + repeat("- ", 2001) + "1", "-1"},
        {"$r = " + repeat("!", 9990) + "1", "1"},
        {"$r = " + repeat("- ", 10001) + "1", nullptr},
        {repeat("$r = ", 1500) + "5", "5"},
        {repeat("$r = ", 5001) + "5", nullptr},
        {"$r = 1" + repeat(" - 1", 2000), "-1999"},
        {"$r = 1" + repeat(" ? 2 : 3", 30000), "2"},
        {"$r = strlen(\"a\"" + repeat(" @ \"b\"", 30000) + ")", "30001"},
        {"$r = 0" + repeat(" || 0", 30000) + " || 1", "1"},
        {"$r = 5 @ $none" + repeat(".f", 30000), "5"},
        {"$r = Chainer" + repeat(".me()", 3000) + ".tag()", "tagged"},
        {"$r[" + repeat("1, ", 30000) + "2] = 3 $r = 4", "4"},
    };
    runWithStack(64u << 20, [&] {
        for (const Case& c : cases) {
            for (const char* file : {"nest.cs", "nest.bas"}) {
                SCOPED_TRACE(std::string(file) + ": " + c.text.substr(0, 40));
                std::string text = c.text;
                if (std::string(file) == "nest.cs")
                    for (size_t at = text.find(" $r = 4"); at != std::string::npos; at = std::string::npos)
                        text.insert(at, ";");
                if (std::string(file) == "nest.cs")
                    text += ";";
                Con::setVariable("$r", "unset");
                Transcript t;
                Con::evaluate(text.c_str(), false, file);
                if (c.result) {
                    EXPECT_STREQ(c.result, Con::getVariable("$r"));
                    EXPECT_EQ("", t.text().substr(0, 200));
                } else {
                    EXPECT_STREQ("unset", Con::getVariable("$r"));
                    EXPECT_EQ(0u,
                              t.text().find(std::string(file) == "nest.cs" ? "nest.cs Line: 1 - parser stack overflow"
                                                                           : "nest.bas Line: 1 - Syntax error."))
                        << t.text().substr(0, 200);
                }
            }
        }
    });
}

// A chain of arithmetic pushes every right operand before the first operator runs (the right
// operand is evaluated first): chains of any length compile, at the top level and in functions
// that call themselves with a chain pending, and give what the operators grouping from the left
// give.
TEST(BasGrammar, ArithmeticChainsOfAnyLengthCompileAndRun) {
    ScriptTestEnvironment::instance();
    const std::string ones = "1" + repeat(" + 1", 4999);
    const std::string minus = "1" + repeat(" - 1", 9999);
    const std::string less = "1" + repeat(" < 2", 5000);
    struct Case {
        std::string script;
        const char* result;
    } cases[] = {
        {"$r = " + ones + ";", "5000"},
        {"$r = " + minus + ";", "-9998"},
        {"$r = " + less + ";", "1"},
        {"$r = 7" + repeat(" % 5", 6000) + ";", "2"},
        // Each call runs with the 4,999 right operands of its caller's chain still held.
        {"function chainDepth(%n) { if (%n == 0) return 0; return chainDepth(%n - 1)" + repeat(" + 1", 4999) +
             " - 4999; } $r = chainDepth(20);",
         "0"},
    };
    for (const Case& c : cases) {
        Transcript t;
        Con::setVariable("$r", "unset");
        Con::evaluate(c.script.c_str(), false, "chain.cs");
        EXPECT_STREQ(c.result, Con::getVariable("$r")) << c.script.substr(0, 60);
        EXPECT_EQ("", t.text().substr(0, 300));
        EXPECT_TRUE(compiles("chain.cs", c.script.c_str()));
    }
}

// The parser stops before the host stack runs out: nesting that the parse stack would hold is
// refused on a thread with a small stack instead of overflowing it.
TEST(BasGrammar, DeepNestingOnASmallStackIsRefused) {
    ScriptTestEnvironment::instance();
    std::string deep = "$r = " + repeat("(", 9990) + "7" + repeat(")", 9990) + ";";
    bool compiled = true;
    Transcript t;
    runWithStack(256u << 10, [&] { compiled = compiles("small.cs", deep.c_str()); });
    EXPECT_FALSE(compiled);
    EXPECT_NE(std::string::npos, t.text().find("small.cs Line: 1 - parser stack overflow"));
}

TEST(BasGrammar, OperatorNodesCarryTheMainSyntaxCodes) {
    ScriptTestEnvironment::instance();
    Compiler::consoleAllocReset();
    BASSetScanBuffer("$r = %a == %b %a <<= 2", "ops.bas");
    BASrestart(nullptr);
    ASSERT_EQ(0, BASparse());
    auto* assign = dynamic_cast<AssignExprNode*>(statementList);
    ASSERT_NE(nullptr, assign);
    auto* compare = dynamic_cast<IntBinaryExprNode*>(assign->expr);
    ASSERT_NE(nullptr, compare);
    EXPECT_EQ(308, compare->op);
    auto* shift = dynamic_cast<AssignOpExprNode*>(assign->getNext());
    ASSERT_NE(nullptr, shift);
    EXPECT_EQ(295, shift->op);
    statementList = nullptr;
    Compiler::consoleAllocReset();
}

TEST(BasGrammar, SyntaxErrorReportNamesFileAndLineOnly) {
    ScriptTestEnvironment::instance();
    Con::setVariable("$ScriptError", "kept");
    Con::setIntVariable("$ScriptErrorHash", 77);
    {
        Transcript t;
        Con::evaluate("$ok = 1;\n$y = 2\n\n\n\n\n$x = ;\n$z = 3", false, "seven.bas");
        EXPECT_EQ("seven.bas Line: 7 - Syntax error.\n", t.text());
    }
    {
        // The scanner's line at the offending token: "end" is missing after the object.
        Transcript t;
        Con::evaluate("%o = new ScriptObject()\n\n$next = 1", false, "noend.bas");
        EXPECT_EQ("noend.bas Line: 3 - Syntax error.\n", t.text());
    }
    {
        // Nesting too deep for the parser reads like any other syntax error.
        Transcript t;
        std::string deep = "$d = " + std::string(10001, '(') + "1" + std::string(10001, ')');
        Con::evaluate(deep.c_str(), false, "deep.bas");
        EXPECT_EQ("deep.bas Line: 1 - Syntax error.\n", t.text());
    }
    EXPECT_STREQ("kept", Con::getVariable("$ScriptError"));
    EXPECT_EQ(77, Con::getIntVariable("$ScriptErrorHash"));

    // Items before the error still run when a text is compiled and run.
    EXPECT_STREQ("1", Con::getVariable("$ok"));

    // Without a file name there is nothing to say but that the input was wrong.
    Transcript t;
    Compiler::gSyntaxError = false;
    Compiler::consoleAllocReset();
    BASSetScanBuffer("if %a then", nullptr);
    BASrestart(nullptr);
    EXPECT_EQ(1, BASparse());
    EXPECT_TRUE(Compiler::gSyntaxError);
    EXPECT_EQ("Syntax error in input.\n", t.text());
    statementList = nullptr;
    Compiler::consoleAllocReset();
    Compiler::gSyntaxError = false;
}

TEST(BasGrammar, RegisteredForTheBasExtensionIgnoringCase) {
    ScriptTestEnvironment::instance();
    Compiler::ConsoleParser* cs = Compiler::getParserForFile("x.cs");
    Compiler::ConsoleParser* bas = Compiler::getParserForFile("x.bas");
    ASSERT_NE(nullptr, bas);
    EXPECT_NE(cs, bas);
    EXPECT_EQ(bas, Compiler::getParserForFile("DIR/X.BAS"));
    EXPECT_EQ(bas, Compiler::getParserForFile("a.cs.bas"));
    EXPECT_EQ(cs, Compiler::getParserForFile("a.bas.cs"));
    EXPECT_EQ(cs, Compiler::getParserForFile(nullptr));
    EXPECT_EQ(BASparse, bas->parse);
}

TEST(BasGrammar, ScriptsOfBothSyntaxesCallEachOther) {
    ScriptTestEnvironment::instance();
    Transcript t;
    Con::evaluate("function fromMain(%x) { return \"main:\" @ fromSecond(%x); }", false, "mix.cs");
    Con::evaluate("function fromSecond(%x) return \"second:\" @ %x end\n"
                  "function callsMain() return fromMain(1) end",
                  false, "mix.bas");
    EXPECT_STREQ("main:second:1", Con::evaluate("return callsMain();"));
    EXPECT_EQ("", t.text());
}

} // namespace
