// Undo and redo stacks driven from script.
#include "simTestSupport.h"

#include "sim/undo.h"

#include <string>

namespace {

std::string eval(const std::string& script) {
    const char* result = Con::evaluate(script.c_str());
    return result ? result : "";
}

class UndoTest : public simtest::SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        eval("$log = \"\";"
             "function UndoManager::onAddUndo(%this) { $log = $log @ \"add\" @ %this.getRedoCount() @ \" \"; }"
             "function UndoManager::onUndo(%this) { $log = $log @ \"onUndo\" @ %this.getRedoCount() @ \" \"; }"
             "function UndoManager::onRedo(%this) { $log = $log @ \"onRedo \"; }"
             "function UndoManager::onRemoveUndo(%this) { $log = $log @ \"removed \"; }"
             "function UndoManager::onClear(%this) { $log = $log @ \"clear \"; }"
             "function UndoScriptAction::undo(%this) { $log = $log @ \"undo:\" @ %this.actionName @ \" \"; }"
             "function UndoScriptAction::redo(%this) { $log = $log @ \"redo:\" @ %this.actionName @ \" \"; }"
             "function act(%name, %manager) { %a = new UndoScriptAction() { actionName = %name; };"
             "  %a.addToManager(%manager); return %a; }");
    }
    std::string log() {
        std::string text = Con::getVariable("$log");
        Con::setVariable("$log", "");
        return text;
    }
};

} // namespace

TEST_F(UndoTest, StacksNamesAndCallbacks) {
    eval("new UndoManager(M); $a = act(\"UndoA\", M); $b = act(\"UndoB\", M); $c = act(\"UndoC\", M);");
    EXPECT_EQ(log(), "add0 add0 add0 ");
    EXPECT_EQ(eval("return M.getUndoName(0);"), "UndoA");
    EXPECT_EQ(eval("return M.getNextUndoName();"), "UndoC");
    eval("M.undo();");
    EXPECT_EQ(log(), "onUndo1 undo:UndoC ");
    EXPECT_EQ(eval("return M.getRedoName(0) @ M.getNextRedoName() @ M.getUndoCount();"), "UndoCUndoC2");
    EXPECT_EQ(eval("return M.getUndoName(5) @ M.getRedoName(-1) @ M.getRedoName(1);"), "");
    eval("M.undo(); M.redo();");
    EXPECT_EQ(log(), "onUndo2 undo:UndoB onRedo redo:UndoB ");

    // A new action deletes the undone ones after its callback saw them.
    S32 c = Con::getIntVariable("$c");
    eval("act(\"UndoD\", M);");
    EXPECT_EQ(log(), "add1 ");
    EXPECT_EQ(Sim::findObject(U32(c)), nullptr);
    EXPECT_EQ(eval("return M.getRedoCount();"), "0");

    eval("M.clearAll();");
    EXPECT_EQ(log(), "clear ");
    EXPECT_EQ(Sim::findObject(U32(Con::getIntVariable("$a"))), nullptr);
    eval("M.undo(); M.redo();");
    EXPECT_EQ(log(), "");
}

TEST_F(UndoTest, DepthLimit) {
    eval("function fill(%m) { for (%i = 0; %i < 100; %i++) act(x, %m); }"
         "new UndoManager(M); $first = act(first, M); fill(M);");
    EXPECT_EQ(eval("return M.getUndoCount();"), "100");
    EXPECT_EQ(eval("return isObject($first);"), "1");

    eval("new UndoManager(Z) { numLevels = 0; }; $log = \"\"; act(y, Z);");
    EXPECT_EQ(eval("return Z.getUndoCount();"), "0");
    EXPECT_EQ(log(), "add0 ");
    // An undone action pushed straight out of the redo stack is still undone.
    eval("new UndoManager(P); act(pushed, P); P.numLevels = 0; $log = \"\"; P.undo();");
    EXPECT_EQ(log(), "onUndo0 undo:pushed ");

    eval("new UndoManager(U) { numLevels = -1; };");
    UndoManager* unbounded = nullptr;
    ASSERT_TRUE(Sim::findObject("U", unbounded));
    EXPECT_EQ(unbounded->mNumLevels, 0xFFFFFFFFu);
}

TEST_F(UndoTest, DeletedActionsLeaveTheStacks) {
    eval("new UndoManager(M); $a = act(\"UndoA\", M); $b = act(\"UndoB\", M); $log = \"\"; $a.delete();");
    EXPECT_EQ(log(), "removed ");
    EXPECT_EQ(eval("return M.getUndoCount() @ M.getNextUndoName();"), "1UndoB");

    // A plain action deleted from script leaves too, so later undos never reach it.
    eval("$p = new UndoAction() {}; $p.addToManager(M); $p.delete(); M.undo(); M.undo();");
    EXPECT_EQ(eval("return M.getRedoCount();"), "1");

    // An action deleted by the manager's own callback is not undone afterwards.
    eval("function UndoManager::onUndo(%this) { $b.delete(); }");
    log();
    eval("M.redo(); M.undo();");
    EXPECT_EQ(eval("return M.getUndoCount() + M.getRedoCount();"), "0");
    EXPECT_EQ(log(), "onRedo redo:UndoB removed ");

    // Deleting the manager destroys its actions; an action pushed out earlier forgets it.
    eval("new UndoManager(N) { numLevels = 1; }; $old = act(old, N); $new = act(new, N); N.delete();");
    EXPECT_EQ(eval("return isObject($new);"), "0");
    EXPECT_EQ(eval("$old.delete(); return isObject($old);"), "0");
}

TEST_F(UndoTest, DefaultManagerAndNames) {
    eval("$a = new UndoScriptAction(); $a.addToManager(); $b = new UndoScriptAction(); $b.addToManager(Nothing);");
    EXPECT_EQ(eval("return DefaultUndoManager.getUndoCount();"), "2");
    EXPECT_EQ(eval("return \"[\" @ DefaultUndoManager.getUndoName(0) @ \"]\";"), "[ ]");
    EXPECT_EQ(UndoManager::getDefaultManager(), Sim::findObject("DefaultUndoManager"));
}

// A manager deleted by one of its own callbacks, or an object deleted by an action's script while
// the manager destroys its actions, is not used afterwards.
TEST_F(UndoTest, ObjectsDeletedByUndoCallbacks) {
    eval("function report(%m, %word) { $log = $log @ %word @ \" \"; if (%m == $doomed) %m.delete(); }"
         "function UndoManager::onAddUndo(%this) { report(%this, add); }"
         "function UndoManager::onUndo(%this) { report(%this, onUndo); }"
         "function UndoManager::onRedo(%this) { report(%this, onRedo); }"
         "function UndoManager::onRemoveUndo(%this) { report(%this, removed); }"
         "function UndoManager::onClear(%this) { report(%this, clear); }"
         "function UndoScriptAction::onRemove(%this) {"
         "  if (%this.kill $= \"\") return; $log = $log @ \"gone:\" @ %this.actionName @ \" \"; %this.kill.delete(); }");
    struct Case {
        const char* prepare;
        const char* trigger;
        const char* log;
        const char* managerLeft;
    };
    const Case cases[] = {
        {"$doomed = M.getId();", "act(c, M);", "add ", "0"},
        {"$doomed = M.getId();", "M.undo();", "onUndo ", "0"},
        {"M.undo(); $doomed = M.getId();", "M.redo();", "onRedo ", "0"},
        {"$doomed = M.getId();", "$a.delete();", "removed ", "0"},
        {"$doomed = M.getId();", "M.clearAll();", "clear ", "0"},
        // While clearAll destroys the actions, the oldest one's script deletes the manager, or
        // the next action (which leaves the stack as any deleted action does).
        {"$a.kill = M;", "M.clearAll();", "gone:a ", "0"},
        {"$a.kill = $b;", "M.clearAll();", "gone:a removed clear ", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        eval("$doomed = 0; if (isObject(M)) M.delete(); new UndoManager(M); $a = act(a, M); $b = act(b, M);");
        eval(c.prepare);
        log();
        eval(c.trigger);
        EXPECT_EQ(log(), c.log);
        EXPECT_EQ(eval("return isObject(M) @ isObject($a) @ isObject($b);"), std::string(c.managerLeft) + "00");
    }
}
