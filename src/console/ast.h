// Syntax tree of script source. Both grammars build these nodes; the compiler walks a tree
// twice, counting code words (precompile) and then emitting exactly that many (compile).
// Nodes live in the compiler pool and are released all at once after each compilation.
#pragma once

#include "console/opcodes.h"
#include "console/stringTableEntry.h"

// These values serve two ways: a parent passes one down to ask for a result type, and
// getPreferredType answers with one. As an answer, TypeReqNone comes from nodes such as VarNode
// and SlotAccessNode, whose syntax does not settle the type of what they read.
enum TypeReq { TypeReqNone = 0, TypeReqUInt, TypeReqFloat, TypeReqString };

// Where code generation writes: the code array, of the size that counting gave. A write beyond
// it goes nowhere and marks the stream, so a count that falls short never writes past the
// array; the compilation is refused then.
class CodeStream {
public:
    // The array is borrowed, not owned: nothing here frees it, so it must outlive the stream. The
    // size counts code words, not bytes.
    CodeStream(CodeWord* words, U32 size) : mWords(words), mSize(size) {}
    // The bounds test runs before the caller writes through the returned reference. With a size of
    // 10, index 9 is the last real word and index 10 yields the sink. The index is unsigned, so a
    // position that wrapped below zero becomes a huge number and lands in the sink too.
    CodeWord& operator[](U32 ip) {
        if (ip < mSize)
            return mWords[ip];
        // Nothing in the class clears this again, so one stray access marks the whole compilation,
        // even if later writes are within range. A read beyond the end marks it as well.
        mOverrun = true;
        return mSink;
    }
    // Meaningful only after the last word has been emitted, since any later access can still set
    // it.
    bool overrun() const { return mOverrun; }

private:
    CodeWord* mWords;
    U32 mSize;
    // A member rather than a local, because operator[] hands out a reference to it that must stay
    // valid after the call. Stray writes all share it and overwrite each other.
    CodeWord mSink = 0;
    bool mOverrun = false;
};

// Operator codes that are not single characters (the main scanner's token numbers).
enum OperatorCode {
    // The codes here all lie above 255, so an op field can hold either a plain character such as
    // '+' (43) or one of these without a clash. They have to stay equal to the scanner's numbers,
    // because nothing here translates between the two.
    opSHL = 295,
    opSHR = 296,
    opEQ = 308,
    opNE = 309,
    opGE = 310,
    opLE = 311,
    opAND = 312,
    opOR = 313,
};

struct StmtNode {
    // The link is part of the node, so a node can be in only one list at a time. Expressions
    // inherit it, which lets them be chained in the same way as statements.
    StmtNode* next = nullptr;
    const char* sourceFile = nullptr;
    S32 sourceLine = 0;

    StmtNode();
    virtual ~StmtNode() = default;

    // Whatever choice changes the emitted length must come out the same here and in compileStmt.
    // If this counts 7 words and 8 are emitted into an array of that size, the eighth goes to the
    // sink and marks the stream.
    virtual U32 precompileStmt(U32 loopCount) = 0;
    // CodeStream keeps no write position, so the position travels through these calls as ip. The
    // jump targets are arguments rather than fields, which lets a nested loop give its body
    // different ones without disturbing those of the loop around it.
    virtual U32 compileStmt(CodeStream& codeStream, U32 ip, U32 continuePoint, U32 breakPoint) = 0;
    // Has a base version, so it can be called on any statement without knowing its kind.
    // FunctionDeclStmtNode is the override here, being the node with a package field.
    virtual void setPackage(StringTableEntry packageName);

    void append(StmtNode* next);
    StmtNode* getNext() { return next; }
    void addBreakCount();
    void addBreakLine(U32 ip);
};

struct BreakStmtNode : StmtNode {
    static BreakStmtNode* alloc();
    U32 precompileStmt(U32 loopCount) override;
    U32 compileStmt(CodeStream& codeStream, U32 ip, U32 continuePoint, U32 breakPoint) override;
};

struct ContinueStmtNode : StmtNode {
    static ContinueStmtNode* alloc();
    U32 precompileStmt(U32 loopCount) override;
    U32 compileStmt(CodeStream& codeStream, U32 ip, U32 continuePoint, U32 breakPoint) override;
};

// An expression is a statement too, so it can stand directly in a statement list. The statement
// pair is overridden once at this level, and the expression nodes below supply only the typed
// precompile and compile.
struct ExprNode : StmtNode {
    U32 precompileStmt(U32 loopCount) override;
    U32 compileStmt(CodeStream& codeStream, U32 ip, U32 continuePoint, U32 breakPoint) override;
    // The type must be the same one that compile is given later, because a conversion to the
    // requested type can add words.
    virtual U32 precompile(TypeReq type) = 0;
    virtual U32 compile(CodeStream& codeStream, U32 ip, TypeReq type) = 0;
    virtual TypeReq getPreferredType() = 0;

    // Chains that the grammar builds without nesting (operators grouping from the left, "?:"
    // chains, member accesses and method calls on their results) are as deep as the source is
    // long, so code generation walks them in a loop instead of recursing. A link of such a chain
    // names the operand that continues it and the type that operand is compiled with (null when
    // the node continues no chain); its own code and other operands come before that operand
    // (compileLead) and after it (compileTail), and precompileLink counts them.
    virtual ExprNode* chainOperand(TypeReq type, TypeReq& operandType);
    // Leaves out the words of the chain operand, which the walk adds when it reaches that operand;
    // including them here would count them twice. One count covers lead and tail together, so a
    // change to either needs a matching change here.
    virtual U32 precompileLink(TypeReq type);
    // Leads run from the outermost link inward, since each comes before the operand that holds the
    // next link.
    virtual U32 compileLead(CodeStream& codeStream, U32 ip, TypeReq type);
    // Tails run from the innermost link outward, the reverse of the leads, because a link can
    // finish only when its operand is complete.
    virtual U32 compileTail(CodeStream& codeStream, U32 ip, TypeReq type);
    // The expression with its chain walked in a loop: what precompile and compile of a link do.
    U32 precompileChain(TypeReq type);
    // For ((a + b) + c) the order is the lead of the outer sum, the lead of the inner sum, the
    // code of a, the tail of the inner sum, then the tail of the outer sum. The depth of the left
    // side therefore costs no call stack.
    U32 compileChain(CodeStream& codeStream, U32 ip, TypeReq type);
};

struct ReturnStmtNode : StmtNode {
    ExprNode* expr = nullptr;
    static ReturnStmtNode* alloc(ExprNode* expr);
    U32 precompileStmt(U32 loopCount) override;
    U32 compileStmt(CodeStream& codeStream, U32 ip, U32 continuePoint, U32 breakPoint) override;
};

struct IfStmtNode : StmtNode {
    ExprNode* testExpr = nullptr;
    StmtNode* ifBlock = nullptr;
    StmtNode* elseBlock = nullptr;
    // This and elseOffset live in the node so that a value found in one walk is there for the
    // other: a forward jump is emitted before the code it skips, when the target has not been
    // reached yet.
    U32 endifOffset = 0;
    U32 elseOffset = 0;
    bool integer = false;
    bool propagate = false;

    static IfStmtNode* alloc(S32 lineNumber, ExprNode* testExpr, StmtNode* ifBlock, StmtNode* elseBlock,
                             bool propagate);
    void propagateSwitchExpr(ExprNode* left, bool string);
    ExprNode* getSwitchOR(ExprNode* left, ExprNode* list, bool string);
    U32 precompileStmt(U32 loopCount) override;
    U32 compileStmt(CodeStream& codeStream, U32 ip, U32 continuePoint, U32 breakPoint) override;
};

// One node covers loops with and without initExpr and endLoopExpr, which default to null. Only
// isDoLoop sets apart the form whose body runs before its first test.
struct LoopStmtNode : StmtNode {
    ExprNode* testExpr = nullptr;
    ExprNode* initExpr = nullptr;
    ExprNode* endLoopExpr = nullptr;
    StmtNode* loopBlock = nullptr;
    bool isDoLoop = false;
    U32 breakOffset = 0;
    U32 continueOffset = 0;
    U32 loopBlockStartOffset = 0;
    bool integer = false;

    static LoopStmtNode* alloc(S32 lineNumber, ExprNode* initExpr, ExprNode* testExpr, ExprNode* endLoopExpr,
                               StmtNode* loopBlock, bool isDoLoop);
    U32 precompileStmt(U32 loopCount) override;
    U32 compileStmt(CodeStream& codeStream, U32 ip, U32 continuePoint, U32 breakPoint) override;
};

// A node that always continues a chain.
struct ChainExprNode : ExprNode {
    // Since this goes straight to precompileChain, the walk must handle such a node through its
    // link functions; calling the node's own precompile from there would recurse without end. The
    // same holds for compile and compileChain.
    U32 precompile(TypeReq type) override { return precompileChain(type); }
    U32 compile(CodeStream& codeStream, U32 ip, TypeReq type) override { return compileChain(codeStream, ip, type); }
};

// The left operand continues the chain.
struct BinaryExprNode : ChainExprNode {
    // Holds a plain character or an OperatorCode value.
    S32 op = 0;
    ExprNode* left = nullptr;
    // Outside the chain: a right operand that is itself a chain, as in a - (b - c), is generated
    // as a separate expression with its own walk, so nesting on this side still uses the call
    // stack.
    ExprNode* right = nullptr;
};

struct FloatBinaryExprNode : BinaryExprNode {
    static FloatBinaryExprNode* alloc(S32 op, ExprNode* left, ExprNode* right);
    ExprNode* chainOperand(TypeReq type, TypeReq& operandType) override;
    U32 precompileLink(TypeReq type) override;
    U32 compileLead(CodeStream& codeStream, U32 ip, TypeReq type) override;
    U32 compileTail(CodeStream& codeStream, U32 ip, TypeReq type) override;
    // Does not look at the operands: a node over two IntNode operands still answers TypeReqFloat.
    TypeReq getPreferredType() override { return TypeReqFloat; }
};

struct IntBinaryExprNode : BinaryExprNode {
    TypeReq subType = TypeReqNone;
    U32 operand = 0;
    static IntBinaryExprNode* alloc(S32 op, ExprNode* left, ExprNode* right);
    // Takes and returns nothing, so it works from op and leaves its results in subType and
    // operand. It has to run before either is read, as they start out as TypeReqNone and zero.
    void getSubTypeOperand();
    ExprNode* chainOperand(TypeReq type, TypeReq& operandType) override;
    U32 precompileLink(TypeReq type) override;
    U32 compileLead(CodeStream& codeStream, U32 ip, TypeReq type) override;
    U32 compileTail(CodeStream& codeStream, U32 ip, TypeReq type) override;
    TypeReq getPreferredType() override { return TypeReqUInt; }
};

// Compares strings but prefers an integer result. There is no compileLead override, so the right
// operand and the comparison belong to the tail, after the left string.
struct StreqExprNode : BinaryExprNode {
    bool eq = false;
    static StreqExprNode* alloc(ExprNode* left, ExprNode* right, bool eq);
    ExprNode* chainOperand(TypeReq type, TypeReq& operandType) override;
    U32 precompileLink(TypeReq type) override;
    U32 compileTail(CodeStream& codeStream, U32 ip, TypeReq type) override;
    TypeReq getPreferredType() override { return TypeReqUInt; }
};

struct StrcatExprNode : BinaryExprNode {
    S32 appendChar = 0;
    static StrcatExprNode* alloc(ExprNode* left, ExprNode* right, S32 appendChar);
    ExprNode* chainOperand(TypeReq type, TypeReq& operandType) override;
    U32 precompileLink(TypeReq type) override;
    U32 compileTail(CodeStream& codeStream, U32 ip, TypeReq type) override;
    TypeReq getPreferredType() override { return TypeReqString; }
};

struct CommaCatExprNode : BinaryExprNode {
    static CommaCatExprNode* alloc(ExprNode* left, ExprNode* right);
    ExprNode* chainOperand(TypeReq type, TypeReq& operandType) override;
    U32 precompileLink(TypeReq type) override;
    U32 compileTail(CodeStream& codeStream, U32 ip, TypeReq type) override;
    TypeReq getPreferredType() override { return TypeReqString; }
};

struct IntUnaryExprNode : ExprNode {
    S32 op = 0;
    ExprNode* expr = nullptr;
    bool integer = false;
    static IntUnaryExprNode* alloc(S32 op, ExprNode* expr);
    U32 precompile(TypeReq type) override;
    U32 compile(CodeStream& codeStream, U32 ip, TypeReq type) override;
    TypeReq getPreferredType() override { return TypeReqUInt; }
};

struct FloatUnaryExprNode : ExprNode {
    S32 op = 0;
    ExprNode* expr = nullptr;
    static FloatUnaryExprNode* alloc(S32 op, ExprNode* expr);
    U32 precompile(TypeReq type) override;
    U32 compile(CodeStream& codeStream, U32 ip, TypeReq type) override;
    TypeReq getPreferredType() override { return TypeReqFloat; }
};

struct VarNode : ExprNode {
    StringTableEntry varName = nullptr;
    ExprNode* arrayIndex = nullptr;
    static VarNode* alloc(StringTableEntry varName, ExprNode* arrayIndex);
    U32 precompile(TypeReq type) override;
    U32 compile(CodeStream& codeStream, U32 ip, TypeReq type) override;
    // A variable has no fixed type, so the parent has to choose what to request.
    TypeReq getPreferredType() override { return TypeReqNone; }
};

struct IntNode : ExprNode {
    S32 value = 0;
    U32 index = 0;
    static IntNode* alloc(S32 value);
    U32 precompile(TypeReq type) override;
    U32 compile(CodeStream& codeStream, U32 ip, TypeReq type) override;
    TypeReq getPreferredType() override { return TypeReqUInt; }
};

struct FloatNode : ExprNode {
    F64 value = 0;
    U32 index = 0;
    static FloatNode* alloc(F64 value);
    U32 precompile(TypeReq type) override;
    U32 compile(CodeStream& codeStream, U32 ip, TypeReq type) override;
    TypeReq getPreferredType() override { return TypeReqFloat; }
};

struct StrConstNode : ExprNode {
    char* str = nullptr;
    // Number form of the text, for a parent that requests an integer or a float although the node
    // itself prefers a string.
    F64 fVal = 0;
    U32 index = 0;
    bool tag = false;
    static StrConstNode* alloc(const char* str, bool tag);
    U32 precompile(TypeReq type) override;
    U32 compile(CodeStream& codeStream, U32 ip, TypeReq type) override;
    TypeReq getPreferredType() override { return TypeReqString; }
};

struct ConstantNode : ExprNode {
    StringTableEntry value = nullptr;
    F64 fVal = 0;
    U32 index = 0;
    static ConstantNode* alloc(StringTableEntry value);
    U32 precompile(TypeReq type) override;
    U32 compile(CodeStream& codeStream, U32 ip, TypeReq type) override;
    TypeReq getPreferredType() override { return TypeReqString; }
};

// The test is the operand that continues the chain: it must run before either branch, so both
// branches and the jumps around them go in the tail.
struct ConditionalExprNode : ChainExprNode {
    ExprNode* testExpr = nullptr;
    ExprNode* trueExpr = nullptr;
    ExprNode* falseExpr = nullptr;
    bool integer = false;
    static ConditionalExprNode* alloc(ExprNode* testExpr, ExprNode* trueExpr, ExprNode* falseExpr);
    ExprNode* chainOperand(TypeReq type, TypeReq& operandType) override;
    U32 precompileLink(TypeReq type) override;
    U32 compileTail(CodeStream& codeStream, U32 ip, TypeReq type) override;
    TypeReq getPreferredType() override;
};

struct AssignExprNode : ExprNode {
    StringTableEntry varName = nullptr;
    ExprNode* expr = nullptr;
    ExprNode* arrayIndex = nullptr;
    TypeReq subType = TypeReqNone;
    static AssignExprNode* alloc(StringTableEntry varName, ExprNode* arrayIndex, ExprNode* expr);
    U32 precompile(TypeReq type) override;
    U32 compile(CodeStream& codeStream, U32 ip, TypeReq type) override;
    // Passes the question on to the assigned value, so expr must not be null. For $a = $b = 5 the
    // outer node asks the inner one, which asks the IntNode, and the answer is TypeReqUInt.
    TypeReq getPreferredType() override { return expr->getPreferredType(); }
};

struct AssignOpExprNode : ExprNode {
    StringTableEntry varName = nullptr;
    ExprNode* expr = nullptr;
    ExprNode* arrayIndex = nullptr;
    S32 op = 0;
    U32 operand = 0;
    TypeReq subType = TypeReqNone;
    static AssignOpExprNode* alloc(StringTableEntry varName, ExprNode* arrayIndex, ExprNode* expr, S32 op);
    U32 precompile(TypeReq type) override;
    U32 compile(CodeStream& codeStream, U32 ip, TypeReq type) override;
    TypeReq getPreferredType() override;
};

struct TTagSetStmtNode : StmtNode {
    StringTableEntry tag = nullptr;
    ExprNode* valueExpr = nullptr;
    ExprNode* stringExpr = nullptr;
    static TTagSetStmtNode* alloc(StringTableEntry tag, ExprNode* valueExpr, ExprNode* stringExpr);
    U32 precompileStmt(U32 loopCount) override;
    U32 compileStmt(CodeStream& codeStream, U32 ip, U32 continuePoint, U32 breakPoint) override;
};

struct TTagDerefNode : ExprNode {
    ExprNode* expr = nullptr;
    static TTagDerefNode* alloc(ExprNode* expr);
    U32 precompile(TypeReq type) override;
    U32 compile(CodeStream& codeStream, U32 ip, TypeReq type) override;
    TypeReq getPreferredType() override { return TypeReqNone; }
};

struct TTagExprNode : ExprNode {
    StringTableEntry tag = nullptr;
    static TTagExprNode* alloc(StringTableEntry tag);
    U32 precompile(TypeReq type) override;
    U32 compile(CodeStream& codeStream, U32 ip, TypeReq type) override;
    TypeReq getPreferredType() override { return TypeReqNone; }
};

// Derives from ExprNode rather than ChainExprNode because only a method call continues a chain,
// through its object; a plain function call has none. In a.b().c() the call to c continues with
// the call to b.
struct FuncCallExprNode : ExprNode {
    enum { FunctionCall = 0, MethodCall = 1, ParentCall = 2 };
    StringTableEntry funcName = nullptr;
    StringTableEntry nameSpace = nullptr;
    // The object of a method call has no field of its own, so it travels in this list with the
    // ordinary arguments.
    ExprNode* args = nullptr;
    U32 callType = FunctionCall;
    // The dot flag can separate only two of the three call types, so telling a parent call from a
    // function call has to rest on the names.
    static FuncCallExprNode* alloc(StringTableEntry funcName, StringTableEntry nameSpace, ExprNode* args, bool dot);
    U32 precompile(TypeReq type) override;
    U32 compile(CodeStream& codeStream, U32 ip, TypeReq type) override;
    ExprNode* chainOperand(TypeReq type, TypeReq& operandType) override;
    U32 precompileLink(TypeReq type) override;
    U32 compileLead(CodeStream& codeStream, U32 ip, TypeReq type) override;
    U32 compileTail(CodeStream& codeStream, U32 ip, TypeReq type) override;
    TypeReq getPreferredType() override { return TypeReqString; }
};

struct SlotAccessNode : ExprNode {
    ExprNode* objectExpr = nullptr;
    ExprNode* arrayExpr = nullptr;
    StringTableEntry slotName = nullptr;
    static SlotAccessNode* alloc(ExprNode* objectExpr, ExprNode* arrayExpr, StringTableEntry slotName);
    U32 precompile(TypeReq type) override;
    U32 compile(CodeStream& codeStream, U32 ip, TypeReq type) override;
    ExprNode* chainOperand(TypeReq type, TypeReq& operandType) override;
    U32 precompileLink(TypeReq type) override;
    U32 compileLead(CodeStream& codeStream, U32 ip, TypeReq type) override;
    U32 compileTail(CodeStream& codeStream, U32 ip, TypeReq type) override;
    TypeReq getPreferredType() override { return TypeReqNone; }
};

// As with SlotAccessNode, the base is not ChainExprNode, so chainOperand may answer null and
// precompile and compile have to cover that case. SlotAssignOpNode below has no such case.
struct SlotAssignNode : ExprNode {
    ExprNode* objectExpr = nullptr;
    ExprNode* arrayExpr = nullptr;
    StringTableEntry slotName = nullptr;
    ExprNode* valueExpr = nullptr;
    static SlotAssignNode* alloc(ExprNode* objectExpr, ExprNode* arrayExpr, StringTableEntry slotName,
                                 ExprNode* valueExpr);
    U32 precompile(TypeReq type) override;
    U32 compile(CodeStream& codeStream, U32 ip, TypeReq type) override;
    ExprNode* chainOperand(TypeReq type, TypeReq& operandType) override;
    U32 precompileLink(TypeReq type) override;
    U32 compileLead(CodeStream& codeStream, U32 ip, TypeReq type) override;
    U32 compileTail(CodeStream& codeStream, U32 ip, TypeReq type) override;
    // Fixed, unlike AssignExprNode: assigning 5 to a slot answers TypeReqString, while assigning 5
    // to a variable answers TypeReqUInt.
    TypeReq getPreferredType() override { return TypeReqString; }
};

struct SlotAssignOpNode : ChainExprNode {
    ExprNode* objectExpr = nullptr;
    ExprNode* arrayExpr = nullptr;
    StringTableEntry slotName = nullptr;
    S32 op = 0;
    ExprNode* valueExpr = nullptr;
    U32 operand = 0;
    TypeReq subType = TypeReqNone;
    // The slot name comes before the array expression here, the opposite of SlotAssignNode::alloc.
    // The differing pointer types catch most swaps, but a nullptr fits either place.
    static SlotAssignOpNode* alloc(ExprNode* objectExpr, StringTableEntry slotName, ExprNode* arrayExpr, S32 op,
                                   ExprNode* valueExpr);
    ExprNode* chainOperand(TypeReq type, TypeReq& operandType) override;
    U32 precompileLink(TypeReq type) override;
    U32 compileLead(CodeStream& codeStream, U32 ip, TypeReq type) override;
    U32 compileTail(CodeStream& codeStream, U32 ip, TypeReq type) override;
    TypeReq getPreferredType() override;
};

struct ObjectDeclNode : ExprNode {
    ExprNode* classNameExpr = nullptr;
    StringTableEntry parentObject = nullptr;
    ExprNode* objectNameExpr = nullptr;
    ExprNode* argList = nullptr;
    // Typed as a single node but linked through the inherited next. That link is a StmtNode
    // pointer, so walking this list or subObjects needs a cast back to the node type.
    SlotAssignNode* slotDecls = nullptr;
    ObjectDeclNode* subObjects = nullptr;
    bool isDatablock = false;
    U32 failOffset = 0;
    static ObjectDeclNode* alloc(ExprNode* classNameExpr, ExprNode* objectNameExpr, ExprNode* argList,
                                 StringTableEntry parentObject, SlotAssignNode* slotDecls, ObjectDeclNode* subObjects,
                                 bool isDatablock);
    U32 precompile(TypeReq type) override;
    U32 compile(CodeStream& codeStream, U32 ip, TypeReq type) override;
    TypeReq getPreferredType() override { return TypeReqUInt; }
    // Nested declarations make the object tree recursive, so the work for one object has its own
    // pair of functions, apart from the precompile and compile that serve the declaration as an
    // expression. The pair must agree on word counts like any other.
    U32 precompileSubObject(bool);
    U32 compileSubObject(CodeStream& codeStream, U32 ip, bool);
};

struct FunctionDeclStmtNode : StmtNode {
    StringTableEntry fnName = nullptr;
    VarNode* args = nullptr;
    StmtNode* stmts = nullptr;
    StringTableEntry nameSpace = nullptr;
    // The factory takes no package, so this stays null until setPackage is called. That has to
    // happen before code generation for the name to reach the emitted code.
    StringTableEntry package = nullptr;
    U32 endOffset = 0;
    U32 argc = 0;
    static FunctionDeclStmtNode* alloc(StringTableEntry fnName, StringTableEntry nameSpace, VarNode* args,
                                       StmtNode* stmts);
    U32 precompileStmt(U32 loopCount) override;
    U32 compileStmt(CodeStream& codeStream, U32 ip, U32 continuePoint, U32 breakPoint) override;
    void setPackage(StringTableEntry packageName) override;
};

// Head of the top-level items of the last parse, in source order.
extern StmtNode* statementList;
