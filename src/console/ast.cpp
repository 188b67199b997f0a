// Syntax tree construction and code generation (counting and emission).
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "console/codeBlock.h"
#include "console/compiler.h"
#include "console/console.h"

using namespace Compiler;

StmtNode* statementList = nullptr;

namespace {

template <typename T> T* poolNew() {
    return new (consoleAlloc(sizeof(T))) T();
}

// Float to unsigned 32 bits with saturation (negative values and NaN give 0).
U32 saturateU32(F64 v) {
    // Written as a negation because a comparison with NaN is false. The two tests also keep the
    // cast below in range, where it would otherwise be undefined: 3.9 gives 3 and 5e9 gives
    // 4294967295.
    if (!(v > 0))
        return 0;
    if (v >= 4294967295.0)
        return 4294967295u;
    return (U32)v;
}

// The counting pass. The number of words each precompile method answers must equal what its
// compile counterpart writes, since jump offsets are worked out from these sums before the code is
// written. A null block counts 0.
U32 precompileBlock(StmtNode* block, U32 loopCount) {
    U32 sum = 0;
    for (StmtNode* walk = block; walk; walk = walk->getNext())
        sum += walk->precompileStmt(loopCount);
    return sum;
}

// The writing pass over the same list in the same order. ip is the index of the next free word;
// each node answers the ip after its own code, so the calls thread it through the block.
U32 compileBlock(StmtNode* block, CodeStream& codeStream, U32 ip, U32 continuePoint, U32 breakPoint) {
    for (StmtNode* walk = block; walk; walk = walk->getNext())
        ip = walk->compileStmt(codeStream, ip, continuePoint, breakPoint);
    return ip;
}

// Expression lists use the statement link next, so the cast holds only while a list contains
// nothing but expressions.
inline ExprNode* nextExpr(StmtNode* n) {
    return (ExprNode*)n->getNext();
}

// Hands STEtoU32 the index of the very word being written, so ip may move on only afterwards. The
// name should have been registered by precompileIdent in the counting pass.
inline void emitIdent(CodeStream& codeStream, U32& ip, StringTableEntry ste) {
    codeStream[ip] = STEtoU32(ste, ip);
    ip++;
}

} // namespace

//------------------------------------------------------------------------------
// Statements

StmtNode::StmtNode() {
    // The position is the parser's at the moment the node is built, when it may already have moved
    // past the start of the statement; IfStmtNode and LoopStmtNode therefore overwrite sourceLine
    // with the line they are given. Without a parser neither field is set here.
    if (gCurrentParser) {
        sourceFile = gCurrentParser->getCurrentFile();
        sourceLine = gCurrentParser->getCurrentLine();
    }
}

void StmtNode::setPackage(StringTableEntry) {}

// Walks to the tail on each call, so appending costs the length of the list. appended may itself
// head a list, which is then joined on whole.
void StmtNode::append(StmtNode* appended) {
    StmtNode* walk = this;
    while (walk->next)
        walk = walk->next;
    walk->next = appended;
}

// Counts in the first pass what addBreakLine records in the second: a statement that calls one has
// to call the other under the same condition, or the pair table and its count disagree.
void StmtNode::addBreakCount() {
    CodeBlock::smBreakLineCount++;
}

// Stores a pair of source line and code index for the statement; the pair with index 2 fills words
// 4 and 5. Without a code block or table, or once the table is full, the pair is dropped and the
// code itself is unaffected.
void StmtNode::addBreakLine(U32 ip) {
    CodeBlock* cb = getBreakCodeBlock();
    if (cb && cb->lineBreakPairs && gBreakLineIndex < cb->lineBreakPairCount) {
        cb->lineBreakPairs[gBreakLineIndex * 2] = (U32)sourceLine;
        cb->lineBreakPairs[gBreakLineIndex * 2 + 1] = ip;
        gBreakLineIndex++;
    }
}

BreakStmtNode* BreakStmtNode::alloc() {
    return poolNew<BreakStmtNode>();
}

// Answers 2 for the branch and its target, or 0 outside a loop. compileStmt makes the same choice
// from breakPoint, so loopCount and breakPoint have to be zero together, as they are at the start
// of a function body.
U32 BreakStmtNode::precompileStmt(U32 loopCount) {
    if (loopCount) {
        addBreakCount();
        return 2;
    }
    Con::warnf("%s (%d): break outside of loop... ignoring.", sourceFile, sourceLine);
    return 0;
}

U32 BreakStmtNode::compileStmt(CodeStream& codeStream, U32 ip, U32, U32 breakPoint) {
    // 0 can stand for no loop: a loop around this statement ends after it, so its break point is
    // above 0.
    if (breakPoint) {
        addBreakLine(ip);
        codeStream[ip++] = BRANCH;
        codeStream[ip++] = breakPoint;
    }
    return ip;
}

ContinueStmtNode* ContinueStmtNode::alloc() {
    return poolNew<ContinueStmtNode>();
}

U32 ContinueStmtNode::precompileStmt(U32 loopCount) {
    if (loopCount) {
        addBreakCount();
        return 2;
    }
    Con::warnf("%s (%d): continue outside of loop... ignoring.", sourceFile, sourceLine);
    return 0;
}

U32 ContinueStmtNode::compileStmt(CodeStream& codeStream, U32 ip, U32 continuePoint, U32) {
    // A real continue point is not 0 either: it lies behind the loop body, which holds at least
    // the two words of this branch.
    if (continuePoint) {
        addBreakLine(ip);
        codeStream[ip++] = BRANCH;
        codeStream[ip++] = continuePoint;
    }
    return ip;
}

// An expression used as a statement is asked for TypeReqNone, so a node may leave out a read whose
// value is not wanted, while a node that still makes a value adds a conversion word to
// TypeReqNone.
U32 ExprNode::precompileStmt(U32) {
    addBreakCount();
    return precompile(TypeReqNone);
}

U32 ExprNode::compileStmt(CodeStream& codeStream, U32 ip, U32, U32) {
    addBreakLine(ip);
    return compile(codeStream, ip, TypeReqNone);
}

// Null means the node continues no chain. A node that does continue one answers the operand it
// hangs on and sets the type that operand must be compiled to. Some overrides also refresh fields
// such as subType, operand and integer, which the link, lead and tail methods then read.
ExprNode* ExprNode::chainOperand(TypeReq, TypeReq&) {
    return nullptr;
}

U32 ExprNode::precompileLink(TypeReq) {
    return 0;
}

U32 ExprNode::compileLead(CodeStream&, U32 ip, TypeReq) {
    return ip;
}

U32 ExprNode::compileTail(CodeStream&, U32 ip, TypeReq) {
    return ip;
}

namespace {

// One node of a chain with the type its result is wanted in: the caller's type for the outermost
// link, otherwise the operand type set by the link outside it.
struct ChainLink {
    ExprNode* node;
    TypeReq type;
};

// The links of the chain that starts at node, outermost first; node and type become the operand
// at its end, which continues no chain.
void collectChain(ExprNode*& node, TypeReq& type, std::vector<ChainLink>& links) {
    TypeReq operandType = TypeReqNone;
    // A loop instead of recursion, so the native stack does not grow with the length of a chain.
    // For a + b + c the links are the outer + and then the inner one, and node ends as a.
    while (ExprNode* operand = node->chainOperand(type, operandType)) {
        links.push_back({node, type});
        node = operand;
        type = operandType;
    }
}

} // namespace

// Counted in the order a recursion would: the innermost operand, then each link outwards. A chain
// of any length is compiled; the interpreter makes room for the values its right operands hold.
U32 ExprNode::precompileChain(TypeReq type) {
    std::vector<ChainLink> links;
    ExprNode* end = this;
    collectChain(end, type, links);
    // The end answers null from chainOperand for this type, so its own precompile has to count it
    // directly and not come back here.
    U32 size = end->precompile(type);
    for (auto link = links.rbegin(); link != links.rend(); ++link)
        size += link->node->precompileLink(link->type);
    return size;
}

U32 ExprNode::compileChain(CodeStream& codeStream, U32 ip, TypeReq type) {
    std::vector<ChainLink> links;
    ExprNode* end = this;
    collectChain(end, type, links);
    // Leads run from the outermost link in and tails from the innermost out. For a - b - c as
    // floats this writes c, b, a, FLOAT_SUB, FLOAT_SUB: the first takes b from a, the second takes
    // c from that result.
    for (const ChainLink& link : links)
        ip = link.node->compileLead(codeStream, ip, link.type);
    ip = end->compile(codeStream, ip, type);
    for (auto link = links.rbegin(); link != links.rend(); ++link)
        ip = link->node->compileTail(codeStream, ip, link->type);
    return ip;
}

ReturnStmtNode* ReturnStmtNode::alloc(ExprNode* expr) {
    ReturnStmtNode* ret = poolNew<ReturnStmtNode>();
    ret->expr = expr;
    return ret;
}

// The value is compiled as text, whatever type the expression prefers; a bare return is the single
// RETURN word.
U32 ReturnStmtNode::precompileStmt(U32) {
    addBreakCount();
    return 1 + (expr ? expr->precompile(TypeReqString) : 0);
}

U32 ReturnStmtNode::compileStmt(CodeStream& codeStream, U32 ip, U32, U32) {
    addBreakLine(ip);
    if (expr)
        ip = expr->compile(codeStream, ip, TypeReqString);
    codeStream[ip++] = RETURN;
    return ip;
}

IfStmtNode* IfStmtNode::alloc(S32 lineNumber, ExprNode* testExpr, StmtNode* ifBlock, StmtNode* elseBlock,
                              bool propagate) {
    IfStmtNode* ret = poolNew<IfStmtNode>();
    ret->sourceLine = lineNumber;
    ret->testExpr = testExpr;
    ret->ifBlock = ifBlock;
    ret->elseBlock = elseBlock;
    ret->propagate = propagate;
    return ret;
}

// On entry testExpr is the bare list of case values; afterwards it is a test against left. Call it
// once per chain of cases, since a second call would treat the finished test as a value.
void IfStmtNode::propagateSwitchExpr(ExprNode* left, bool string) {
    testExpr = getSwitchOR(left, testExpr, string);
    // propagate marks an else block that is the next case; without it elseBlock may be any kind of
    // statement, and the cast would be wrong.
    if (propagate && elseBlock)
        ((IfStmtNode*)elseBlock)->propagateSwitchExpr(left, string);
}

// The values of a case, each compared with the switch value, joined by "||" from the left: the
// comparisons still run in order and stop at the first that holds, and a long list of values
// makes a chain rather than a nesting.
ExprNode* IfStmtNode::getSwitchOR(ExprNode* left, ExprNode* list, bool string) {
    ExprNode* result = nullptr;
    for (ExprNode* value = list; value;) {
        // Taken before the link is cut: each value leaves the list to become a right operand.
        ExprNode* following = nextExpr(value);
        value->next = nullptr;
        // left is shared by all the comparisons, so its code is written, and run, again for each
        // value tried. The sharing works because every comparison asks it for the same type, text
        // or float, and what it cached while counting stays valid.
        ExprNode* test = string ? (ExprNode*)StreqExprNode::alloc(left, value, true)
                                : (ExprNode*)IntBinaryExprNode::alloc(opEQ, left, value);
        result = result ? IntBinaryExprNode::alloc(opOR, result, test) : test;
        value = following;
    }
    return result;
}

U32 IfStmtNode::precompileStmt(U32 loopCount) {
    addBreakCount();
    U32 exprSize;
    // Any preference other than an integer, text included, is tested as a float, so that 0.5
    // counts as true. integer is kept for the second pass, which must ask for the same type.
    if (testExpr->getPreferredType() == TypeReqUInt) {
        integer = true;
        exprSize = testExpr->precompile(TypeReqUInt);
    } else {
        integer = false;
        exprSize = testExpr->precompile(TypeReqFloat);
    }
    U32 ifSize = precompileBlock(ifBlock, loopCount);
    if (elseBlock) {
        U32 elseSize = precompileBlock(elseBlock, loopCount);
        // Offsets count from the statement's first word. With a test of 3 words, an if block of 4
        // and an else block of 5, the else block starts at 3 + 2 + 4 + 2 = 11 and the end is 16;
        // without an else block the end is 9.
        elseOffset = exprSize + 2 + ifSize + 2;
        endifOffset = elseOffset + elseSize;
    } else {
        endifOffset = exprSize + 2 + ifSize;
    }
    return endifOffset;
}

U32 IfStmtNode::compileStmt(CodeStream& codeStream, U32 ip, U32 continuePoint, U32 breakPoint) {
    U32 start = ip;
    addBreakLine(ip);
    ip = testExpr->compile(codeStream, ip, integer ? TypeReqUInt : TypeReqFloat);
    codeStream[ip++] = integer ? BRANCH_IF_INT_ZERO : BRANCH_IF_FLOAT_ZERO;
    if (elseBlock) {
        codeStream[ip++] = start + elseOffset;
        ip = compileBlock(ifBlock, codeStream, ip, continuePoint, breakPoint);
        codeStream[ip++] = BRANCH;
        codeStream[ip++] = start + endifOffset;
        ip = compileBlock(elseBlock, codeStream, ip, continuePoint, breakPoint);
    } else {
        codeStream[ip++] = start + endifOffset;
        ip = compileBlock(ifBlock, codeStream, ip, continuePoint, breakPoint);
    }
    return ip;
}

LoopStmtNode* LoopStmtNode::alloc(S32 lineNumber, ExprNode* initExpr, ExprNode* testExpr, ExprNode* endLoopExpr,
                                  StmtNode* loopBlock, bool isDoLoop) {
    LoopStmtNode* ret = poolNew<LoopStmtNode>();
    ret->sourceLine = lineNumber;
    // A loop without a condition tests the constant 1, so the methods below can rely on testExpr
    // not being null.
    ret->testExpr = testExpr ? testExpr : IntNode::alloc(1);
    ret->initExpr = initExpr;
    ret->endLoopExpr = endLoopExpr;
    ret->loopBlock = loopBlock;
    ret->isDoLoop = isDoLoop;
    return ret;
}

U32 LoopStmtNode::precompileStmt(U32 loopCount) {
    addBreakCount();
    U32 initSize = initExpr ? initExpr->precompile(TypeReqNone) : 0;
    U32 testSize;
    if (testExpr->getPreferredType() == TypeReqUInt) {
        integer = true;
        testSize = testExpr->precompile(TypeReqUInt);
    } else {
        integer = false;
        testSize = testExpr->precompile(TypeReqFloat);
    }
    // One level deeper, which lets break and continue in the body count their two words.
    U32 blockSize = precompileBlock(loopBlock, loopCount + 1);
    U32 endLoopSize = endLoopExpr ? endLoopExpr->precompile(TypeReqNone) : 0;
    // A loop other than a do loop holds its test twice, before the body and after it. With init 3,
    // test 4, body 10 and end expression 5, the body starts at 3 + 4 + 2 = 9, continue is 19 and
    // break is 19 + 5 + 4 + 2 = 30. A do loop has no first test, which gives 3, 13 and 24.
    if (!isDoLoop) {
        loopBlockStartOffset = initSize + testSize + 2;
        continueOffset = loopBlockStartOffset + blockSize;
    } else {
        loopBlockStartOffset = initSize;
        continueOffset = initSize + blockSize;
    }
    breakOffset = continueOffset + endLoopSize + testSize + 2;
    return breakOffset;
}

// The surrounding loop's points are ignored, so break and continue bind to the innermost loop.
U32 LoopStmtNode::compileStmt(CodeStream& codeStream, U32 ip, U32, U32) {
    U32 start = ip;
    addBreakLine(ip);
    TypeReq testType = integer ? TypeReqUInt : TypeReqFloat;
    if (initExpr)
        ip = initExpr->compile(codeStream, ip, TypeReqNone);
    if (!isDoLoop) {
        // Skips a loop whose test fails at the start. The same test node is compiled again at the
        // bottom, so its compile has to write the same number of words each time from what
        // precompile stored.
        ip = testExpr->compile(codeStream, ip, testType);
        codeStream[ip++] = integer ? BRANCH_IF_INT_ZERO : BRANCH_IF_FLOAT_ZERO;
        codeStream[ip++] = start + breakOffset;
    }
    // continue lands behind the body, on the end expression, so a pass cut short still advances
    // the loop before the test.
    ip = compileBlock(loopBlock, codeStream, ip, start + continueOffset, start + breakOffset);
    if (endLoopExpr)
        ip = endLoopExpr->compile(codeStream, ip, TypeReqNone);
    ip = testExpr->compile(codeStream, ip, testType);
    // The bottom test jumps back on nonzero, which leaves one loop branch per pass; when it fails,
    // control runs on into the break point.
    codeStream[ip++] = integer ? BRANCH_IF_INT_NONZERO : BRANCH_IF_FLOAT_NONZERO;
    codeStream[ip++] = start + loopBlockStartOffset;
    return ip;
}

//------------------------------------------------------------------------------
// Binary and unary operators

FloatBinaryExprNode* FloatBinaryExprNode::alloc(S32 op, ExprNode* left, ExprNode* right) {
    FloatBinaryExprNode* ret = poolNew<FloatBinaryExprNode>();
    ret->op = op;
    ret->left = left;
    ret->right = right;
    return ret;
}

ExprNode* FloatBinaryExprNode::chainOperand(TypeReq, TypeReq& operandType) {
    operandType = TypeReqFloat;
    return left;
}

// The left operand is not counted, as the chain adds it. One word is the operator, and one more
// converts the result for any type but float, TypeReqNone included.
U32 FloatBinaryExprNode::precompileLink(TypeReq type) {
    return right->precompile(TypeReqFloat) + 1 + (type != TypeReqFloat ? 1 : 0);
}

// The right operand is pushed first, so the left one is on top when the operator runs.
U32 FloatBinaryExprNode::compileLead(CodeStream& codeStream, U32 ip, TypeReq) {
    return right->compile(codeStream, ip, TypeReqFloat);
}

U32 FloatBinaryExprNode::compileTail(CodeStream& codeStream, U32 ip, TypeReq type) {
    U32 operand = FLOAT_ADD;
    switch (op) {
    case '+':
        operand = FLOAT_ADD;
        break;
    case '-':
        operand = FLOAT_SUB;
        break;
    case '/':
        operand = FLOAT_DIV;
        break;
    case '*':
        operand = FLOAT_MUL;
        break;
    }
    codeStream[ip++] = operand;
    if (type != TypeReqFloat)
        codeStream[ip++] = conversionOp(TypeReqFloat, type);
    return ip;
}

IntBinaryExprNode* IntBinaryExprNode::alloc(S32 op, ExprNode* left, ExprNode* right) {
    IntBinaryExprNode* ret = poolNew<IntBinaryExprNode>();
    ret->op = op;
    ret->left = left;
    ret->right = right;
    return ret;
}

// Fills subType, the type the operands are compiled to, and operand, the instruction. Comparisons
// read floats but leave an integer, which is why the conversions below start from TypeReqUInt
// whatever subType is.
void IntBinaryExprNode::getSubTypeOperand() {
    subType = TypeReqUInt;
    switch (op) {
    case '^':
        operand = INT_XOR;
        break;
    case '%':
        operand = INT_MOD;
        break;
    case '&':
        operand = INT_AND;
        break;
    case '|':
        operand = INT_OR;
        break;
    case opSHL:
        operand = INT_SHIFT_LEFT;
        break;
    case opSHR:
        operand = INT_SHIFT_RIGHT;
        break;
    case opAND:
        operand = LOGICAL_AND;
        break;
    case opOR:
        operand = LOGICAL_OR;
        break;
    case '<':
        subType = TypeReqFloat;
        operand = FLOAT_LT;
        break;
    case '>':
        subType = TypeReqFloat;
        operand = FLOAT_GT;
        break;
    case opEQ:
        subType = TypeReqFloat;
        operand = FLOAT_EQ;
        break;
    case opNE:
        subType = TypeReqFloat;
        operand = FLOAT_NE;
        break;
    case opGE:
        subType = TypeReqFloat;
        operand = FLOAT_GE;
        break;
    case opLE:
        subType = TypeReqFloat;
        operand = FLOAT_LE;
        break;
    default:
        operand = INT_XOR;
        break;
    }
}

ExprNode* IntBinaryExprNode::chainOperand(TypeReq, TypeReq& operandType) {
    // Done here because both passes reach the node through chainOperand before they call its link,
    // lead or tail.
    getSubTypeOperand();
    operandType = op == opAND || op == opOR ? TypeReqUInt : subType;
    return left;
}

U32 IntBinaryExprNode::precompileLink(TypeReq type) {
    U32 addSize;
    // The two words are the conditional branch and its target; LOGICAL_AND and LOGICAL_OR
    // themselves are not emitted.
    if (op == opAND || op == opOR)
        addSize = 2 + right->precompile(TypeReqUInt);
    else
        addSize = right->precompile(subType) + 1;
    return addSize + (type != TypeReqUInt ? 1 : 0);
}

U32 IntBinaryExprNode::compileLead(CodeStream& codeStream, U32 ip, TypeReq) {
    // The right side of && and || may have to be skipped, so it cannot be pushed ahead of the
    // left; compileTail writes it behind the branch. Other operators push it first to leave the
    // left operand on top.
    if (op == opAND || op == opOR)
        return ip;
    return right->compile(codeStream, ip, subType);
}

U32 IntBinaryExprNode::compileTail(CodeStream& codeStream, U32 ip, TypeReq type) {
    if (op == opAND || op == opOR) {
        codeStream[ip++] = op == opAND ? BRANCH_IF_INT_ZERO_KEEP : BRANCH_IF_INT_NONZERO_KEEP;
        // Reserves the target word until the length of the right side is known. With the branch at
        // 10 the target is word 11, and a right side in words 12 to 14 sets it to 15.
        U32 jmpIp = ip++;
        ip = right->compile(codeStream, ip, TypeReqUInt);
        codeStream[jmpIp] = ip;
    } else {
        codeStream[ip++] = operand;
    }
    // Both paths of && and || meet here, since the branch target is this point, so a
    // short-circuited value is converted like a computed one.
    if (type != TypeReqUInt)
        codeStream[ip++] = conversionOp(TypeReqUInt, type);
    return ip;
}

StreqExprNode* StreqExprNode::alloc(ExprNode* left, ExprNode* right, bool eq) {
    StreqExprNode* ret = poolNew<StreqExprNode>();
    ret->left = left;
    ret->right = right;
    ret->eq = eq;
    return ret;
}

ExprNode* StreqExprNode::chainOperand(TypeReq, TypeReq& operandType) {
    operandType = TypeReqString;
    return left;
}

// Two words are STR_PUSH_SEPARATE and STR_EQUAL_NOCASE; the negated form needs INT_NOT as well.
// The result is an integer although both sides are text.
U32 StreqExprNode::precompileLink(TypeReq type) {
    U32 size = right->precompile(TypeReqString) + 2;
    if (!eq)
        size++;
    return size + (type != TypeReqUInt ? 1 : 0);
}

U32 StreqExprNode::compileTail(CodeStream& codeStream, U32 ip, TypeReq type) {
    // Stands between the two sides, so the right text is built apart from the left instead of
    // joining it.
    codeStream[ip++] = STR_PUSH_SEPARATE;
    ip = right->compile(codeStream, ip, TypeReqString);
    codeStream[ip++] = STR_EQUAL_NOCASE;
    if (!eq)
        codeStream[ip++] = INT_NOT;
    if (type != TypeReqUInt)
        codeStream[ip++] = conversionOp(TypeReqUInt, type);
    return ip;
}

StrcatExprNode* StrcatExprNode::alloc(ExprNode* left, ExprNode* right, S32 appendChar) {
    StrcatExprNode* ret = poolNew<StrcatExprNode>();
    ret->left = left;
    ret->right = right;
    ret->appendChar = appendChar;
    return ret;
}

ExprNode* StrcatExprNode::chainOperand(TypeReq, TypeReq& operandType) {
    operandType = TypeReqString;
    return left;
}

// appendChar 0 means no separator and saves a word. A right side of 2 words with a separator
// counts 5: STR_APPEND_CHAR, the character, the two words and STR_JOIN.
U32 StrcatExprNode::precompileLink(TypeReq type) {
    U32 size = right->precompile(TypeReqString) + 2;
    if (appendChar)
        size++;
    return size + (type != TypeReqString ? 1 : 0);
}

U32 StrcatExprNode::compileTail(CodeStream& codeStream, U32 ip, TypeReq type) {
    if (appendChar) {
        codeStream[ip++] = STR_APPEND_CHAR;
        codeStream[ip++] = (U32)appendChar;
    } else {
        codeStream[ip++] = STR_APPEND;
    }
    ip = right->compile(codeStream, ip, TypeReqString);
    codeStream[ip++] = STR_JOIN;
    if (type != TypeReqString)
        codeStream[ip++] = conversionOp(TypeReqString, type);
    return ip;
}

CommaCatExprNode* CommaCatExprNode::alloc(ExprNode* left, ExprNode* right) {
    CommaCatExprNode* ret = poolNew<CommaCatExprNode>();
    ret->left = left;
    ret->right = right;
    return ret;
}

ExprNode* CommaCatExprNode::chainOperand(TypeReq, TypeReq& operandType) {
    operandType = TypeReqString;
    return left;
}

U32 CommaCatExprNode::precompileLink(TypeReq type) {
    U32 size = right->precompile(TypeReqString) + 2;
    return size + (type != TypeReqString ? 1 : 0);
}

U32 CommaCatExprNode::compileTail(CodeStream& codeStream, U32 ip, TypeReq type) {
    codeStream[ip++] = STR_APPEND_UNDERSCORE;
    ip = right->compile(codeStream, ip, TypeReqString);
    codeStream[ip++] = STR_JOIN;
    // Reported in this pass only, so counting does not repeat it, and the conversion is emitted
    // all the same.
    if (type == TypeReqUInt || type == TypeReqFloat)
        Con::warnf("%s (%d): converting comma string to a number... probably wrong.", sourceFile, sourceLine);
    if (type != TypeReqString)
        codeStream[ip++] = conversionOp(TypeReqString, type);
    return ip;
}

IntUnaryExprNode* IntUnaryExprNode::alloc(S32 op, ExprNode* expr) {
    IntUnaryExprNode* ret = poolNew<IntUnaryExprNode>();
    ret->op = op;
    ret->expr = expr;
    return ret;
}

U32 IntUnaryExprNode::precompile(TypeReq type) {
    integer = true;
    TypeReq prefType = expr->getPreferredType();
    // Logical not on a float or text operand reads it as a float: !0.5 must be 0, but as an
    // integer 0.5 would become 0 and its negation 1. Complement keeps working on integers.
    if (op == '!' && (prefType == TypeReqFloat || prefType == TypeReqString))
        integer = false;
    U32 size = expr->precompile(integer ? TypeReqUInt : TypeReqFloat) + 1;
    return size + (type != TypeReqUInt ? 1 : 0);
}

U32 IntUnaryExprNode::compile(CodeStream& codeStream, U32 ip, TypeReq type) {
    ip = expr->compile(codeStream, ip, integer ? TypeReqUInt : TypeReqFloat);
    if (op == '!')
        codeStream[ip++] = integer ? INT_NOT : FLOAT_NOT;
    else
        codeStream[ip++] = INT_COMPLEMENT;
    if (type != TypeReqUInt)
        codeStream[ip++] = conversionOp(TypeReqUInt, type);
    return ip;
}

FloatUnaryExprNode* FloatUnaryExprNode::alloc(S32 op, ExprNode* expr) {
    FloatUnaryExprNode* ret = poolNew<FloatUnaryExprNode>();
    ret->op = op;
    ret->expr = expr;
    return ret;
}

U32 FloatUnaryExprNode::precompile(TypeReq type) {
    return expr->precompile(TypeReqFloat) + 1 + (type != TypeReqFloat ? 1 : 0);
}

U32 FloatUnaryExprNode::compile(CodeStream& codeStream, U32 ip, TypeReq type) {
    ip = expr->compile(codeStream, ip, TypeReqFloat);
    codeStream[ip++] = FLOAT_NEG;
    if (type != TypeReqFloat)
        codeStream[ip++] = conversionOp(TypeReqFloat, type);
    return ip;
}

//------------------------------------------------------------------------------
// Variables and constants

VarNode* VarNode::alloc(StringTableEntry varName, ExprNode* arrayIndex) {
    VarNode* ret = poolNew<VarNode>();
    ret->varName = varName;
    ret->arrayIndex = arrayIndex;
    return ret;
}

U32 VarNode::precompile(TypeReq type) {
    // A variable read for nothing gives no code, and an index expression on it is not evaluated
    // either. compile has the same early exit, which keeps the counts equal.
    if (type == TypeReqNone)
        return 0;
    precompileIdent(varName);
    // Six words besides the index: IDENT_CONST and the name, STR_APPEND, STR_JOIN,
    // SELECT_VAR_BY_STRING and the load. Without an index, SELECT_VAR, the name and the load make
    // 3.
    return arrayIndex ? arrayIndex->precompile(TypeReqString) + 6 : 3;
}

U32 VarNode::compile(CodeStream& codeStream, U32 ip, TypeReq type) {
    if (type == TypeReqNone)
        return ip;
    // An array element is a variable of its own, named by the name with the index text joined on:
    // index 3 on the name x selects x3.
    if (arrayIndex) {
        codeStream[ip++] = IDENT_CONST;
        emitIdent(codeStream, ip, varName);
        codeStream[ip++] = STR_APPEND;
        ip = arrayIndex->compile(codeStream, ip, TypeReqString);
        codeStream[ip++] = STR_JOIN;
        codeStream[ip++] = SELECT_VAR_BY_STRING;
    } else {
        codeStream[ip++] = SELECT_VAR;
        emitIdent(codeStream, ip, varName);
    }
    switch (type) {
    case TypeReqUInt:
        codeStream[ip++] = LOAD_VAR_INT;
        break;
    case TypeReqFloat:
        codeStream[ip++] = LOAD_VAR_FLOAT;
        break;
    default:
        codeStream[ip++] = LOAD_VAR_STRING;
        break;
    }
    return ip;
}

IntNode* IntNode::alloc(S32 value) {
    IntNode* ret = poolNew<IntNode>();
    ret->value = value;
    return ret;
}

U32 IntNode::precompile(TypeReq type) {
    if (type == TypeReqNone)
        return 0;
    // index means an entry of the string table or of the float table depending on type, so compile
    // has to be asked for the type given here. An integer request stores nothing, as the value
    // goes into the code itself.
    if (type == TypeReqString)
        index = getCurrentStringTable().addIntString((U32)value);
    else if (type == TypeReqFloat)
        index = getCurrentFloatTable().add(value);
    return 2;
}

U32 IntNode::compile(CodeStream& codeStream, U32 ip, TypeReq type) {
    switch (type) {
    case TypeReqUInt:
        codeStream[ip++] = PUSH_INT_CONST;
        codeStream[ip++] = (U32)value;
        break;
    case TypeReqString:
        codeStream[ip++] = STRING_CONST;
        codeStream[ip++] = index;
        break;
    case TypeReqFloat:
        codeStream[ip++] = PUSH_FLOAT_CONST;
        codeStream[ip++] = index;
        break;
    default:
        break;
    }
    return ip;
}

FloatNode* FloatNode::alloc(F64 value) {
    FloatNode* ret = poolNew<FloatNode>();
    ret->value = value;
    return ret;
}

U32 FloatNode::precompile(TypeReq type) {
    if (type == TypeReqNone)
        return 0;
    if (type == TypeReqString)
        index = getCurrentStringTable().addFloatString(value);
    else if (type == TypeReqFloat)
        index = getCurrentFloatTable().add(value);
    return 2;
}

U32 FloatNode::compile(CodeStream& codeStream, U32 ip, TypeReq type) {
    switch (type) {
    case TypeReqUInt:
        codeStream[ip++] = PUSH_INT_CONST;
        // Drops the fraction and clamps the range: 2.7 is written as 2 and -1.0 as 0.
        codeStream[ip++] = saturateU32(value);
        break;
    case TypeReqString:
        codeStream[ip++] = STRING_CONST;
        codeStream[ip++] = index;
        break;
    case TypeReqFloat:
        codeStream[ip++] = PUSH_FLOAT_CONST;
        codeStream[ip++] = index;
        break;
    default:
        break;
    }
    return ip;
}

StrConstNode* StrConstNode::alloc(const char* str, bool tag) {
    StrConstNode* ret = poolNew<StrConstNode>();
    // Copies the text with its terminator into console memory, so the caller's buffer may change
    // afterwards.
    U32 len = (U32)std::strlen(str) + 1;
    ret->str = (char*)consoleAlloc(len);
    std::memcpy(ret->str, str, len);
    ret->tag = tag;
    return ret;
}

U32 StrConstNode::precompile(TypeReq type) {
    if (type == TypeReqNone)
        return 0;
    if (type == TypeReqString) {
        index = getCurrentStringTable().add(str, true, tag);
        return 2;
    }
    // Text wanted as a number is converted now, in the counting pass, and fVal keeps the result
    // for an integer request in compile. tag plays no part once a number is wanted.
    fVal = consoleStringToNumber(str, sourceFile, sourceLine);
    if (type == TypeReqFloat)
        index = getCurrentFloatTable().add(fVal);
    return 2;
}

U32 StrConstNode::compile(CodeStream& codeStream, U32 ip, TypeReq type) {
    switch (type) {
    case TypeReqString:
        codeStream[ip++] = tag ? TAGGED_STRING_CONST : STRING_CONST;
        codeStream[ip++] = index;
        break;
    case TypeReqUInt:
        codeStream[ip++] = PUSH_INT_CONST;
        codeStream[ip++] = saturateU32(fVal);
        break;
    case TypeReqFloat:
        codeStream[ip++] = PUSH_FLOAT_CONST;
        codeStream[ip++] = index;
        break;
    default:
        break;
    }
    return ip;
}

ConstantNode* ConstantNode::alloc(StringTableEntry value) {
    ConstantNode* ret = poolNew<ConstantNode>();
    ret->value = value;
    return ret;
}

U32 ConstantNode::precompile(TypeReq type) {
    if (type == TypeReqNone)
        return 0;
    // As text the constant is an identifier, registered by name and written with emitIdent, so no
    // index is kept in the node for it.
    if (type == TypeReqString) {
        precompileIdent(value);
        return 2;
    }
    fVal = consoleStringToNumber(value, sourceFile, sourceLine);
    if (type == TypeReqFloat)
        index = getCurrentFloatTable().add(fVal);
    return 2;
}

U32 ConstantNode::compile(CodeStream& codeStream, U32 ip, TypeReq type) {
    switch (type) {
    case TypeReqString:
        codeStream[ip++] = IDENT_CONST;
        emitIdent(codeStream, ip, value);
        break;
    case TypeReqUInt:
        codeStream[ip++] = PUSH_INT_CONST;
        codeStream[ip++] = saturateU32(fVal);
        break;
    case TypeReqFloat:
        codeStream[ip++] = PUSH_FLOAT_CONST;
        codeStream[ip++] = index;
        break;
    default:
        break;
    }
    return ip;
}

ConditionalExprNode* ConditionalExprNode::alloc(ExprNode* testExpr, ExprNode* trueExpr, ExprNode* falseExpr) {
    ConditionalExprNode* ret = poolNew<ConditionalExprNode>();
    ret->testExpr = testExpr;
    ret->trueExpr = trueExpr;
    ret->falseExpr = falseExpr;
    return ret;
}

ExprNode* ConditionalExprNode::chainOperand(TypeReq, TypeReq& operandType) {
    // Settles the branch instruction for compileTail as well; a text or float test is read as a
    // float, as in an if statement.
    integer = testExpr->getPreferredType() == TypeReqUInt;
    operandType = integer ? TypeReqUInt : TypeReqFloat;
    return testExpr;
}

// The true branch's type, unless the false branch would lose by it: an integer request turns a
// false branch of -1 into 4294967295 and of "abc" into 0. Branches of two number types meet as a
// float, anything with text as text.
TypeReq ConditionalExprNode::getPreferredType() {
    const TypeReq onTrue = trueExpr->getPreferredType();
    const TypeReq onFalse = falseExpr->getPreferredType();
    if (onTrue == onFalse)
        return onTrue;
    if (onTrue == TypeReqString || onFalse == TypeReqString || onTrue == TypeReqNone || onFalse == TypeReqNone)
        return TypeReqString;
    return TypeReqFloat;
}

// Each branch is compiled to the type wanted of the whole, so no conversion follows and either
// path leaves the same kind of value. The 4 are two branch instructions with their targets.
U32 ConditionalExprNode::precompileLink(TypeReq type) {
    return trueExpr->precompile(type) + falseExpr->precompile(type) + 4;
}

U32 ConditionalExprNode::compileTail(CodeStream& codeStream, U32 ip, TypeReq type) {
    codeStream[ip++] = integer ? BRANCH_IF_INT_ZERO : BRANCH_IF_FLOAT_ZERO;
    // Both targets are filled in once known. From ip 10, with a true branch of 2 words and a false
    // one of 3: the test branch is at 10 and 11, the true code at 12, the jump over at 14 and 15,
    // the false code at 16, and the end at 19.
    U32 jumpElseIp = ip++;
    ip = trueExpr->compile(codeStream, ip, type);
    codeStream[ip++] = BRANCH;
    U32 jumpEndIp = ip++;
    codeStream[jumpElseIp] = ip;
    ip = falseExpr->compile(codeStream, ip, type);
    codeStream[jumpEndIp] = ip;
    return ip;
}

//------------------------------------------------------------------------------
// Assignments

AssignExprNode* AssignExprNode::alloc(StringTableEntry varName, ExprNode* arrayIndex, ExprNode* expr) {
    AssignExprNode* ret = poolNew<AssignExprNode>();
    ret->varName = varName;
    ret->expr = expr;
    ret->arrayIndex = arrayIndex;
    return ret;
}

U32 AssignExprNode::precompile(TypeReq type) {
    // The value keeps its own preferred type; with none it takes the type wanted of the
    // assignment, and failing that text. subType therefore does not end as TypeReqNone, so an
    // assignment used as a statement carries one conversion word.
    subType = expr->getPreferredType();
    if (subType == TypeReqNone)
        subType = type;
    if (subType == TypeReqNone)
        subType = TypeReqString;
    U32 size = expr->precompile(subType);
    precompileIdent(varName);
    if (arrayIndex) {
        size += arrayIndex->precompile(TypeReqString) + 6;
        if (subType == TypeReqString)
            size += 2;
    } else {
        size += 3;
    }
    return size + (type != subType ? 1 : 0);
}

U32 AssignExprNode::compile(CodeStream& codeStream, U32 ip, TypeReq type) {
    ip = expr->compile(codeStream, ip, subType);
    if (arrayIndex) {
        // A text value sits where the element's name is about to be built, so it is set aside
        // first and brought back by STR_DROP after the variable is selected. Numbers need no such
        // step.
        if (subType == TypeReqString)
            codeStream[ip++] = STR_APPEND;
        codeStream[ip++] = IDENT_CONST;
        emitIdent(codeStream, ip, varName);
        codeStream[ip++] = STR_APPEND;
        ip = arrayIndex->compile(codeStream, ip, TypeReqString);
        codeStream[ip++] = STR_JOIN;
        codeStream[ip++] = SELECT_VAR_BY_STRING_CREATE;
        if (subType == TypeReqString)
            codeStream[ip++] = STR_DROP;
    } else {
        codeStream[ip++] = SELECT_VAR_CREATE;
        emitIdent(codeStream, ip, varName);
    }
    switch (subType) {
    case TypeReqString:
        codeStream[ip++] = STORE_VAR_STRING;
        break;
    case TypeReqUInt:
        codeStream[ip++] = STORE_VAR_INT;
        break;
    default:
        codeStream[ip++] = STORE_VAR_FLOAT;
        break;
    }
    if (type != subType)
        codeStream[ip++] = conversionOp(subType, type);
    return ip;
}

AssignOpExprNode* AssignOpExprNode::alloc(StringTableEntry varName, ExprNode* arrayIndex, ExprNode* expr, S32 op) {
    AssignOpExprNode* ret = poolNew<AssignOpExprNode>();
    ret->varName = varName;
    ret->expr = expr;
    ret->arrayIndex = arrayIndex;
    ret->op = op;
    return ret;
}

TypeReq AssignOpExprNode::getPreferredType() {
    // The operator decides the type, not the value expression. subType and operand are set on the
    // side, and precompile sets them again so that it does not depend on this call.
    getAssignOpTypeOp(op, subType, operand);
    return subType;
}

U32 AssignOpExprNode::precompile(TypeReq type) {
    getAssignOpTypeOp(op, subType, operand);
    precompileIdent(varName);
    U32 size = expr->precompile(subType);
    if (arrayIndex)
        size += arrayIndex->precompile(TypeReqString) + 5;
    else
        size += 2;
    // Load, operator and store. x += 1 as a statement counts 2 for the constant, 2 for the
    // selection, 3 here and 1 for the conversion, 8 in all.
    size += 3;
    return size + (type != subType ? 1 : 0);
}

U32 AssignOpExprNode::compile(CodeStream& codeStream, U32 ip, TypeReq type) {
    ip = expr->compile(codeStream, ip, subType);
    if (arrayIndex) {
        codeStream[ip++] = IDENT_CONST;
        emitIdent(codeStream, ip, varName);
        codeStream[ip++] = STR_APPEND;
        ip = arrayIndex->compile(codeStream, ip, TypeReqString);
        codeStream[ip++] = STR_JOIN;
        codeStream[ip++] = SELECT_VAR_BY_STRING_CREATE;
    } else {
        codeStream[ip++] = SELECT_VAR_CREATE;
        emitIdent(codeStream, ip, varName);
    }
    // Loaded after the value, so the variable is on top and acts as the left operand: for x -= 2
    // the stack holds 2 and then x.
    codeStream[ip++] = subType == TypeReqFloat ? LOAD_VAR_FLOAT : LOAD_VAR_INT;
    codeStream[ip++] = operand;
    codeStream[ip++] = subType == TypeReqFloat ? STORE_VAR_FLOAT : STORE_VAR_INT;
    if (type != subType)
        codeStream[ip++] = conversionOp(subType, type);
    return ip;
}

//------------------------------------------------------------------------------
// Tags: accepted by the grammar, compiled to nothing.

TTagSetStmtNode* TTagSetStmtNode::alloc(StringTableEntry tag, ExprNode* valueExpr, ExprNode* stringExpr) {
    TTagSetStmtNode* ret = poolNew<TTagSetStmtNode>();
    ret->tag = tag;
    ret->valueExpr = valueExpr;
    ret->stringExpr = stringExpr;
    return ret;
}

// Neither expression reaches the code, so they are not evaluated; no break line is counted here
// and compileStmt records none.
U32 TTagSetStmtNode::precompileStmt(U32) {
    return 0;
}

U32 TTagSetStmtNode::compileStmt(CodeStream&, U32 ip, U32, U32) {
    return ip;
}

TTagDerefNode* TTagDerefNode::alloc(ExprNode* expr) {
    TTagDerefNode* ret = poolNew<TTagDerefNode>();
    ret->expr = expr;
    return ret;
}

// Unary '*' has no code of its own: where text is wanted, the current string is the value. Where a
// number is wanted nothing would be pushed and the stacks would come out one short, so the
// current string is read as that number and the script's author is told here, at its line.
U32 TTagDerefNode::precompile(TypeReq type) {
    return type == TypeReqUInt || type == TypeReqFloat ? 1 : 0;
}

U32 TTagDerefNode::compile(CodeStream& codeStream, U32 ip, TypeReq type) {
    if (type != TypeReqUInt && type != TypeReqFloat)
        return ip;
    Con::errorf("%s (%d): unary '*' gives no number here; the current string is read as one.",
                sourceFile ? sourceFile : "", sourceLine);
    codeStream[ip++] = conversionOp(TypeReqString, type);
    return ip;
}

TTagExprNode* TTagExprNode::alloc(StringTableEntry tag) {
    TTagExprNode* ret = poolNew<TTagExprNode>();
    ret->tag = tag;
    return ret;
}

U32 TTagExprNode::precompile(TypeReq) {
    return 0;
}

U32 TTagExprNode::compile(CodeStream&, U32 ip, TypeReq) {
    return ip;
}

//------------------------------------------------------------------------------
// Calls

FuncCallExprNode* FuncCallExprNode::alloc(StringTableEntry funcName, StringTableEntry nameSpace, ExprNode* args,
                                          bool dot) {
    FuncCallExprNode* ret = poolNew<FuncCallExprNode>();
    ret->funcName = funcName;
    ret->nameSpace = nameSpace;
    ret->args = args;
    // dot wins over a namespace. For a method call the object is expected as the first entry of
    // args, where chainOperand finds it. The name Parent is matched without regard to case.
    if (dot)
        ret->callType = MethodCall;
    else if (nameSpace && !strcasecmp(nameSpace, "Parent"))
        ret->callType = ParentCall;
    else
        ret->callType = FunctionCall;
    return ret;
}

namespace {

// Each argument as text, pushed into the call's frame.
U32 precompileArgs(ExprNode* args) {
    U32 size = 0;
    for (ExprNode* walk = args; walk; walk = nextExpr(walk))
        size += walk->precompile(TypeReqString) + 1;
    return size;
}

U32 compileArgs(ExprNode* args, CodeStream& codeStream, U32 ip) {
    for (ExprNode* walk = args; walk; walk = nextExpr(walk)) {
        ip = walk->compile(codeStream, ip, TypeReqString);
        codeStream[ip++] = STR_PUSH_ARG;
    }
    return ip;
}

// The call instruction with its operands, and the conversion of its result.
U32 compileCall(const FuncCallExprNode* call, CodeStream& codeStream, U32 ip, TypeReq type) {
    // Method and parent calls use CALL; a plain function call uses CALL_UNRESOLVED with the same
    // operands. Either way it is four words: instruction, function name, namespace and call type.
    bool resolved = call->callType == FuncCallExprNode::MethodCall || call->callType == FuncCallExprNode::ParentCall;
    codeStream[ip++] = resolved ? CALL : CALL_UNRESOLVED;
    emitIdent(codeStream, ip, call->funcName);
    emitIdent(codeStream, ip, call->nameSpace);
    codeStream[ip++] = call->callType;
    if (type != TypeReqString)
        codeStream[ip++] = conversionOp(TypeReqString, type);
    return ip;
}

} // namespace

// A method call on the result of another continues its chain through the object, its first
// argument.
ExprNode* FuncCallExprNode::chainOperand(TypeReq, TypeReq& operandType) {
    operandType = TypeReqString;
    return callType == MethodCall ? args : nullptr;
}

// The frame, the arguments after the first, the call and the conversion of its result.
U32 FuncCallExprNode::precompileLink(TypeReq type) {
    precompileIdent(funcName);
    precompileIdent(nameSpace);
    // The first 1 is STR_PUSH_FRAME from compileLead. The 5 are the STR_PUSH_ARG for the object
    // and the four words of the call.
    return 1 + precompileArgs(nextExpr(args)) + 5 + (type != TypeReqString ? 1 : 0);
}

U32 FuncCallExprNode::compileLead(CodeStream& codeStream, U32 ip, TypeReq) {
    // The frame has to open before the object is compiled, as the object is pushed into it. For
    // %o.a().b() the code is: frame for b, frame for a, %o, push, call a, push, call b.
    codeStream[ip++] = STR_PUSH_FRAME;
    return ip;
}

U32 FuncCallExprNode::compileTail(CodeStream& codeStream, U32 ip, TypeReq type) {
    codeStream[ip++] = STR_PUSH_ARG;
    ip = compileArgs(nextExpr(args), codeStream, ip);
    return compileCall(this, codeStream, ip, type);
}

U32 FuncCallExprNode::precompile(TypeReq type) {
    TypeReq operandType;
    // precompileChain calls precompile on the end of the chain, which may be a plain call like
    // this one, so the direct count below is what stops the recursion.
    if (chainOperand(type, operandType))
        return precompileChain(type);
    precompileIdent(funcName);
    precompileIdent(nameSpace);
    return precompileArgs(args) + 5 + (type != TypeReqString ? 1 : 0);
}

// A call whose arguments continue no chain: the frame and all of them, then the call itself.
U32 FuncCallExprNode::compile(CodeStream& codeStream, U32 ip, TypeReq type) {
    TypeReq operandType;
    if (chainOperand(type, operandType))
        return compileChain(codeStream, ip, type);
    codeStream[ip++] = STR_PUSH_FRAME;
    ip = compileArgs(args, codeStream, ip);
    return compileCall(this, codeStream, ip, type);
}

//------------------------------------------------------------------------------
// Object fields

SlotAccessNode* SlotAccessNode::alloc(ExprNode* objectExpr, ExprNode* arrayExpr, StringTableEntry slotName) {
    SlotAccessNode* ret = poolNew<SlotAccessNode>();
    ret->objectExpr = objectExpr;
    ret->arrayExpr = arrayExpr;
    ret->slotName = slotName;
    return ret;
}

// A field read continues the chain of its object; read for nothing, it compiles to nothing.
ExprNode* SlotAccessNode::chainOperand(TypeReq type, TypeReq& operandType) {
    operandType = TypeReqString;
    return type == TypeReqNone ? nullptr : objectExpr;
}

U32 SlotAccessNode::precompile(TypeReq type) {
    // TypeReqNone must be caught first. chainOperand answers null for it, so the node would be the
    // end of its own chain and precompileChain would call straight back here without end.
    return type == TypeReqNone ? 0 : precompileChain(type);
}

U32 SlotAccessNode::compile(CodeStream& codeStream, U32 ip, TypeReq type) {
    return type == TypeReqNone ? ip : compileChain(codeStream, ip, type);
}

U32 SlotAccessNode::precompileLink(TypeReq) {
    U32 size = 0;
    precompileIdent(slotName);
    if (arrayExpr)
        size += 1 + arrayExpr->precompile(TypeReqString) + 2;
    // SELECT_OBJECT, SELECT_FIELD with the name, and the load. The load already gives the wanted
    // type, so there is no conversion word. An index adds its own code and three words.
    return size + 1 + 2 + 1;
}

U32 SlotAccessNode::compileLead(CodeStream& codeStream, U32 ip, TypeReq) {
    if (arrayExpr) {
        // The index is evaluated before the object and set aside, because the object's text
        // becomes the current string for SELECT_OBJECT. STR_DROP in compileTail brings it back
        // once the object and field are chosen.
        ip = arrayExpr->compile(codeStream, ip, TypeReqString);
        codeStream[ip++] = STR_APPEND;
    }
    return ip;
}

U32 SlotAccessNode::compileTail(CodeStream& codeStream, U32 ip, TypeReq type) {
    codeStream[ip++] = SELECT_OBJECT;
    codeStream[ip++] = SELECT_FIELD;
    emitIdent(codeStream, ip, slotName);
    if (arrayExpr) {
        codeStream[ip++] = STR_DROP;
        codeStream[ip++] = SELECT_FIELD_INDEX;
    }
    switch (type) {
    case TypeReqUInt:
        codeStream[ip++] = LOAD_FIELD_INT;
        break;
    case TypeReqFloat:
        codeStream[ip++] = LOAD_FIELD_FLOAT;
        break;
    default:
        codeStream[ip++] = LOAD_FIELD_STRING;
        break;
    }
    return ip;
}

SlotAssignNode* SlotAssignNode::alloc(ExprNode* objectExpr, ExprNode* arrayExpr, StringTableEntry slotName,
                                      ExprNode* valueExpr) {
    SlotAssignNode* ret = poolNew<SlotAssignNode>();
    ret->objectExpr = objectExpr;
    ret->arrayExpr = arrayExpr;
    ret->slotName = slotName;
    ret->valueExpr = valueExpr;
    return ret;
}

// An assignment to a field of an object expression continues that expression's chain; a field
// assignment in an object's body has no object expression and selects the new object.
ExprNode* SlotAssignNode::chainOperand(TypeReq, TypeReq& operandType) {
    operandType = TypeReqString;
    return objectExpr;
}

U32 SlotAssignNode::precompile(TypeReq type) {
    // Without an object expression the node would be its own chain end and recurse forever, so the
    // link is counted directly.
    return objectExpr ? precompileChain(type) : precompileLink(type);
}

U32 SlotAssignNode::compile(CodeStream& codeStream, U32 ip, TypeReq type) {
    if (objectExpr)
        return compileChain(codeStream, ip, type);
    return compileTail(codeStream, compileLead(codeStream, ip, type), type);
}

U32 SlotAssignNode::precompileLink(TypeReq type) {
    // A value of 2 words without an index, used as a statement, counts 9: the value and
    // STR_APPEND, the object selection, two for the field, STR_DROP and the store, and one
    // conversion.
    U32 size = valueExpr->precompile(TypeReqString) + 1;
    if (arrayExpr)
        size += arrayExpr->precompile(TypeReqString) + 1;
    size += 1;
    precompileIdent(slotName);
    size += 2;
    if (arrayExpr)
        size += 2;
    size += 2;
    return size + (type != TypeReqString ? 1 : 0);
}

U32 SlotAssignNode::compileLead(CodeStream& codeStream, U32 ip, TypeReq) {
    // The value goes aside first and the index second, so they come back in the opposite order:
    // the first STR_DROP in compileTail restores the index and the last one the value.
    ip = valueExpr->compile(codeStream, ip, TypeReqString);
    codeStream[ip++] = STR_APPEND;
    if (arrayExpr) {
        ip = arrayExpr->compile(codeStream, ip, TypeReqString);
        codeStream[ip++] = STR_APPEND;
    }
    return ip;
}

U32 SlotAssignNode::compileTail(CodeStream& codeStream, U32 ip, TypeReq type) {
    codeStream[ip++] = objectExpr ? SELECT_OBJECT : SELECT_NEW_OBJECT;
    codeStream[ip++] = SELECT_FIELD;
    emitIdent(codeStream, ip, slotName);
    if (arrayExpr) {
        codeStream[ip++] = STR_DROP;
        codeStream[ip++] = SELECT_FIELD_INDEX;
    }
    codeStream[ip++] = STR_DROP;
    codeStream[ip++] = STORE_FIELD_STRING;
    if (type != TypeReqString)
        codeStream[ip++] = conversionOp(TypeReqString, type);
    return ip;
}

SlotAssignOpNode* SlotAssignOpNode::alloc(ExprNode* objectExpr, StringTableEntry slotName, ExprNode* arrayExpr, S32 op,
                                          ExprNode* valueExpr) {
    SlotAssignOpNode* ret = poolNew<SlotAssignOpNode>();
    ret->objectExpr = objectExpr;
    ret->arrayExpr = arrayExpr;
    ret->slotName = slotName;
    ret->op = op;
    ret->valueExpr = valueExpr;
    return ret;
}

TypeReq SlotAssignOpNode::getPreferredType() {
    getAssignOpTypeOp(op, subType, operand);
    return subType;
}

ExprNode* SlotAssignOpNode::chainOperand(TypeReq, TypeReq& operandType) {
    // Refreshes subType and operand before either pass uses them, as a caller need not have asked
    // for the preferred type.
    getAssignOpTypeOp(op, subType, operand);
    operandType = TypeReqString;
    return objectExpr;
}

U32 SlotAssignOpNode::precompileLink(TypeReq type) {
    precompileIdent(slotName);
    U32 size = valueExpr->precompile(subType);
    if (arrayExpr)
        size += arrayExpr->precompile(TypeReqString) + 1;
    // SELECT_OBJECT and the field with its name; the later 3 are load, operator and store.
    size += 1 + 2;
    if (arrayExpr)
        size += 2;
    size += 3;
    return size + (type != subType ? 1 : 0);
}

U32 SlotAssignOpNode::compileLead(CodeStream& codeStream, U32 ip, TypeReq) {
    // The value is a number, so unlike in SlotAssignNode nothing is set aside for it; only a text
    // index is.
    ip = valueExpr->compile(codeStream, ip, subType);
    if (arrayExpr) {
        ip = arrayExpr->compile(codeStream, ip, TypeReqString);
        codeStream[ip++] = STR_APPEND;
    }
    return ip;
}

U32 SlotAssignOpNode::compileTail(CodeStream& codeStream, U32 ip, TypeReq type) {
    codeStream[ip++] = SELECT_OBJECT;
    codeStream[ip++] = SELECT_FIELD;
    emitIdent(codeStream, ip, slotName);
    if (arrayExpr) {
        codeStream[ip++] = STR_DROP;
        codeStream[ip++] = SELECT_FIELD_INDEX;
    }
    // The field is loaded on top of the value already pushed, which makes it the left operand, as
    // in AssignOpExprNode.
    codeStream[ip++] = subType == TypeReqFloat ? LOAD_FIELD_FLOAT : LOAD_FIELD_INT;
    codeStream[ip++] = operand;
    codeStream[ip++] = subType == TypeReqFloat ? STORE_FIELD_FLOAT : STORE_FIELD_INT;
    if (type != subType)
        codeStream[ip++] = conversionOp(subType, type);
    return ip;
}

//------------------------------------------------------------------------------
// Object declarations

ObjectDeclNode* ObjectDeclNode::alloc(ExprNode* classNameExpr, ExprNode* objectNameExpr, ExprNode* argList,
                                      StringTableEntry parentObject, SlotAssignNode* slotDecls,
                                      ObjectDeclNode* subObjects, bool isDatablock) {
    ObjectDeclNode* ret = poolNew<ObjectDeclNode>();
    ret->classNameExpr = classNameExpr;
    ret->objectNameExpr = objectNameExpr;
    ret->argList = argList;
    ret->slotDecls = slotDecls;
    ret->subObjects = subObjects;
    ret->isDatablock = isDatablock;
    ret->parentObject = parentObject ? parentObject : Con::emptyName();
    return ret;
}

// The unnamed flag is compileSubObject's root, which changes operand values but not the number of
// words. A bare object whose class and name take 2 words each counts 1 + 3 + 3 + 4 + 2 + 2 = 15.
U32 ObjectDeclNode::precompileSubObject(bool) {
    precompileIdent(parentObject);
    U32 size = 1; // STR_PUSH_FRAME
    size += classNameExpr->precompile(TypeReqString) + 1;
    size += objectNameExpr->precompile(TypeReqString) + 1;
    for (ExprNode* walk = argList; walk; walk = nextExpr(walk))
        size += walk->precompile(TypeReqString) + 1;
    size += 4; // NEW_OBJECT
    for (StmtNode* walk = slotDecls; walk; walk = walk->getNext())
        size += ((SlotAssignNode*)walk)->precompile(TypeReqNone);
    size += 2; // REGISTER_OBJECT
    for (StmtNode* walk = subObjects; walk; walk = walk->getNext())
        size += ((ObjectDeclNode*)walk)->precompileSubObject(false);
    size += 2; // FINISH_OBJECT
    // Counted from the object's STR_PUSH_FRAME to just past its FINISH_OBJECT, so a jump to it
    // passes over the object's fields and all its nested objects.
    failOffset = size;
    return size;
}

U32 ObjectDeclNode::precompile(TypeReq type) {
    // PUSH_INT_CONST and its 0 are written once, ahead of the root, and so are not part of
    // failOffset.
    return 2 + precompileSubObject(true) + (type != TypeReqUInt ? 1 : 0);
}

U32 ObjectDeclNode::compileSubObject(CodeStream& codeStream, U32 ip, bool root) {
    U32 start = ip;
    codeStream[ip++] = STR_PUSH_FRAME;
    ip = classNameExpr->compile(codeStream, ip, TypeReqString);
    codeStream[ip++] = STR_PUSH_ARG;
    ip = objectNameExpr->compile(codeStream, ip, TypeReqString);
    codeStream[ip++] = STR_PUSH_ARG;
    for (ExprNode* walk = argList; walk; walk = nextExpr(walk)) {
        ip = walk->compile(codeStream, ip, TypeReqString);
        codeStream[ip++] = STR_PUSH_ARG;
    }
    codeStream[ip++] = NEW_OBJECT;
    emitIdent(codeStream, ip, parentObject);
    codeStream[ip++] = isDatablock;
    codeStream[ip++] = start + failOffset;
    // The order matters: fields lie between NEW_OBJECT and REGISTER_OBJECT, so they are set before
    // the object is registered, and nested objects come after it.
    for (StmtNode* walk = slotDecls; walk; walk = walk->getNext())
        ip = ((SlotAssignNode*)walk)->compile(codeStream, ip, TypeReqNone);
    codeStream[ip++] = REGISTER_OBJECT;
    codeStream[ip++] = root;
    for (StmtNode* walk = subObjects; walk; walk = walk->getNext())
        ip = ((ObjectDeclNode*)walk)->compileSubObject(codeStream, ip, false);
    codeStream[ip++] = FINISH_OBJECT;
    // 1 for the root and for datablocks at any depth, 0 for other nested objects.
    codeStream[ip++] = isDatablock || root;
    return ip;
}

U32 ObjectDeclNode::compile(CodeStream& codeStream, U32 ip, TypeReq type) {
    codeStream[ip++] = PUSH_INT_CONST;
    codeStream[ip++] = 0;
    ip = compileSubObject(codeStream, ip, true);
    // The root's failure target is this point, so the conversion runs on that path as well.
    if (type != TypeReqUInt)
        codeStream[ip++] = conversionOp(TypeReqUInt, type);
    return ip;
}

//------------------------------------------------------------------------------
// Function declarations

FunctionDeclStmtNode* FunctionDeclStmtNode::alloc(StringTableEntry fnName, StringTableEntry nameSpace, VarNode* args,
                                                  StmtNode* stmts) {
    FunctionDeclStmtNode* ret = poolNew<FunctionDeclStmtNode>();
    ret->fnName = fnName;
    ret->args = args;
    ret->stmts = stmts;
    ret->nameSpace = nameSpace;
    return ret;
}

// Has to come before precompileStmt, which registers the name that compileStmt writes.
void FunctionDeclStmtNode::setPackage(StringTableEntry packageName) {
    package = packageName;
}

U32 FunctionDeclStmtNode::precompileStmt(U32) {
    // Constants met in the body go to the function's own tables. The global ones are put back at
    // the end, whatever was current before, so the code after the function is counted against
    // them.
    setCurrentStringTable(&getFunctionStringTable());
    setCurrentFloatTable(&getFunctionFloatTable());
    // Parameter names are registered here too: a name registered only during emission would lie
    // beyond the written string table and load from a compiled file as the empty name.
    argc = 0;
    for (StmtNode* walk = args; walk; walk = walk->getNext()) {
        precompileIdent(((VarNode*)walk)->varName);
        argc++;
    }
    precompileIdent(fnName);
    precompileIdent(nameSpace);
    precompileIdent(package);
    // Loop depth 0 even for a declaration inside a loop, matching the zero points compileStmt
    // passes: a break cannot reach out of the function.
    U32 subSize = precompileBlock(stmts, 0);
    addBreakCount();
    setCurrentStringTable(&getGlobalStringTable());
    setCurrentFloatTable(&getGlobalFloatTable());
    // Eight fixed words: DECLARE_FUNCTION, three names, the body flag, the end, the argument count
    // and the closing RETURN. Two parameters and a body of 10 words give 20.
    endOffset = argc + subSize + 8;
    return endOffset;
}

U32 FunctionDeclStmtNode::compileStmt(CodeStream& codeStream, U32 ip, U32, U32) {
    U32 start = ip;
    codeStream[ip++] = DECLARE_FUNCTION;
    emitIdent(codeStream, ip, fnName);
    emitIdent(codeStream, ip, nameSpace);
    emitIdent(codeStream, ip, package);
    codeStream[ip++] = stmts != nullptr;
    // The index of the first word behind the function, which lets the body be passed over where
    // the function is declared.
    codeStream[ip++] = start + endOffset;
    codeStream[ip++] = argc;
    for (StmtNode* walk = args; walk; walk = walk->getNext())
        emitIdent(codeStream, ip, ((VarNode*)walk)->varName);
    ip = compileBlock(stmts, codeStream, ip, 0, 0);
    addBreakLine(ip);
    // Written even after an explicit return, so a body that runs off its end still leaves the
    // function.
    codeStream[ip++] = RETURN;
    return ip;
}
