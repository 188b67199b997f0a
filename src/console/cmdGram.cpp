// Parsers of the two script syntaxes: one recursive-descent engine with precedence climbing.
// The main syntax delimits blocks with braces and ends statements with ";"; the second one
// closes its blocks with keywords ("then"/"do" ... "end") and takes any number of ";", none
// included, after a statement. Both build the same nodes. Every complete top-level item is
// appended to statementList as soon as it is recognised; the first syntax error ends the parse.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/ast.h"
#include "console/cmdScan.h"
#include "console/compiler.h"
#include "console/console.h"
#include "core/pendingNames.h"

namespace {

// The parse stack of the grammar holds this many entries. The parser counts, for every construct
// it is nested in, the entries the grammar keeps stacked below it while the inner part is read,
// and refuses what would not fit. Chains that group from the left (operators, member accesses,
// lists) are reduced as they go and take no room, whatever their length.
enum { MaxStackEntries = 10000 };

// Thrown by error() with 1 and by overflow() with 2. parse() catches it and returns the number, so
// no parse method has to pass a failure back by hand.
struct SyntaxError {
    S32 result;
};

// Where a parser gets its tokens and reports its errors, and which syntax it reads.
struct Grammar {
    S32 (*lex)();
    // Points at the scanner's own token value, which the next call of lex() may overwrite. The
    // parser therefore works on a copy that next() takes.
    const CmdTokenValue* lval;
    S32 (*lineIndex)();
    void (*setNodeLine)(S32);
    void (*report)(const char*, ...);
    bool keywordBlocks; // the second syntax
};

// The entries are matched to the Grammar fields by position, so both tables must follow the field
// order.
const Grammar mainGrammar = {CMDlex, &CMDlval, CMDGetLineIndex, CMDSetNodeLine, CMDerror, false};
const Grammar basGrammar = {BASlex, &BASlval, BASGetLineIndex, BASSetNodeLine, BASerror, true};

// Works with one token of lookahead: tok and val describe the token the parser stands on, not yet
// consumed. A parse method is entered on the first token of its construct and normally returns
// standing on the first token after it. Lists are the part to watch: they stop on a token they do
// not accept, and the caller must check which one it is.
class CmdParser {
public:
    explicit CmdParser(const Grammar& grammar) : g(grammar), bas(grammar.keywordBlocks) {}
    S32 parse();

private:
    const Grammar& g;
    const bool bas;
    S32 tok = 0;
    CmdTokenValue val;
    S32 lastLine = 1;
    // The expression most recently closed by a pair of parentheses. parseStatement() compares its
    // result with this to tell "(foo())" from "foo()".
    ExprNode* parenNode = nullptr;
    // Sum of the held counts of the Nest objects now alive, compared with MaxStackEntries.
    S32 entries = 0;

    // The stack entries held while a nested part is read. The host stack is checked too, so that
    // a thread with a small stack refuses deep nesting instead of overflowing.
    struct Nest {
        CmdParser& p;
        const S32 held;
        // Adds before it tests, so a total of exactly 10000 still passes and 10001 is refused.
        // When overflow() throws from here the destructor does not run and entries stays raised,
        // which does not matter because the exception ends the parse and the parser with it.
        Nest(CmdParser& parser, S32 entriesHeld) : p(parser), held(entriesHeld) {
            p.entries += held;
            if (p.entries > MaxStackEntries || Compiler::isStackLow())
                p.overflow();
        }
        ~Nest() { p.entries -= held; }
    };

    // The line is read before the scanner moves on, so nodes built after this call take the line
    // of the token just left, not of the new lookahead. Code that needs a value from the current
    // token must save it before calling this, because val is replaced.
    void next() {
        lastLine = g.lineIndex();
        g.setNodeLine(lastLine);
        tok = g.lex();
        // Folds negative scanner results into the one end token, so loops need to test only for
        // CMD_END.
        if (tok < 0)
            tok = CMD_END;
        val = *g.lval;
    }
    // New nodes take the line of the token the parser stands on.
    void markNodeLine() { g.setNodeLine(g.lineIndex()); }
    [[noreturn]] void error() {
        g.report("parse error");
        throw SyntaxError{1};
    }
    [[noreturn]] void overflow() {
        g.report("parser stack overflow");
        throw SyntaxError{2};
    }
    // The end of a statement: exactly one ";" in the main syntax, any number in the second.
    // The node is built between the check and the skip, so it takes the statement's line.
    void checkTerminator() {
        if (!bas && tok != ';')
            error();
    }
    void skipTerminator() {
        if (!bas) {
            next();
            return;
        }
        while (tok == ';')
            next();
    }
    // The opening and closing of a block: braces in the main syntax, keywords in the second.
    void expectOpen() {
        if (!bas)
            expect('{');
    }
    // The token that ends a block in the current syntax. parseStatementList() stops on it without
    // consuming it.
    S32 closer() const { return bas ? S32(rwEND) : S32('}'); }
    bool startsExpression() const;
    void expect(S32 t) {
        if (tok != t)
            error();
        next();
    }
    StringTableEntry expectIdent() {
        if (tok != IDENT)
            error();
        StringTableEntry s = val.s;
        next();
        return s;
    }

    StmtNode* parseItem();
    FunctionDeclStmtNode* parseFunction();
    StmtNode* parseStatement();
    StmtNode* parseStatementList(bool inSwitch);
    StmtNode* parseBlock();
    StmtNode* parseLoopBody();
    StmtNode* parseDatablock();
    StmtNode* parseSwitch(bool string);
    IfStmtNode* parseCaseList();
    SlotAssignNode* parseFieldAssign();
    ObjectDeclNode* parseNew();

    ExprNode* parseExpr();
    ExprNode* parseBinary(S32 minLevel);
    ExprNode* parseUnary();
    ExprNode* parsePostfix();
    ExprNode* parsePrimary();
    ExprNode* parseIndex();
    ExprNode* parseExprList(S32 closer);
    bool compoundOp(S32 t, S32& op);
};

// Appends a node, or a whole chain already linked through next, and ignores null. The walk to the
// end is needed because parseItem() returns the functions of a package as one chain: after adding
// A, B and C the tail must be C, or the next item would overwrite the link from A to B.
void appendTo(StmtNode*& head, StmtNode*& tail, StmtNode* node) {
    if (!node)
        return;
    if (!head)
        head = node;
    else
        tail->next = node;
    tail = node;
    while (tail->next)
        tail = tail->next;
}

// Returns 0 on success, 1 for a syntax error and 2 for nesting that is too deep. Items completed
// before a failure remain in statementList, so a filled list is no proof of success and the result
// has to be checked.
S32 CmdParser::parse() {
    statementList = nullptr;
    StmtNode* tail = nullptr;
    try {
        next();
        while (tok != CMD_END) {
            StmtNode* item = parseItem();
            appendTo(statementList, tail, item);
        }
    } catch (const SyntaxError& e) {
        return e.result;
    }
    return 0;
}

// Function and package declarations are recognised only here. parseStatement() has no case for
// them, so neither can appear inside a block.
StmtNode* CmdParser::parseItem() {
    if (tok == rwDEFINE)
        return parseFunction();
    if (tok == rwPACKAGE) {
        next();
        StringTableEntry name = expectIdent();
        expectOpen();
        Nest nest(*this, 4);
        StmtNode* head = nullptr;
        StmtNode* tail = nullptr;
        // Testing after the body means that a package needs at least one function; an empty one is
        // a syntax error.
        do {
            if (tok != rwDEFINE)
                error();
            appendTo(head, tail, parseFunction());
        } while (tok != closer());
        next();
        if (!bas)
            expect(';');
        // The name is set once the whole package has been read. An error halfway through therefore
        // leaves none of its functions in statementList.
        for (StmtNode* walk = head; walk; walk = walk->getNext())
            walk->setPackage(name);
        return head;
    }
    return parseStatement();
}

FunctionDeclStmtNode* CmdParser::parseFunction() {
    expect(rwDEFINE);
    StringTableEntry name = expectIdent();
    StringTableEntry ns = nullptr;
    // The first identifier turns out to be the namespace only when "::" follows. For "A::b" name
    // is first A, then A moves to ns and name becomes b.
    if (tok == opCOLONCOLON) {
        next();
        ns = name;
        name = expectIdent();
    }
    expect('(');
    VarNode* params = nullptr;
    if (tok != ')') {
        // A comma must be followed by another variable, so a trailing comma as in "(%a, )" is an
        // error.
        for (;;) {
            if (tok != VAR)
                error();
            VarNode* v = VarNode::alloc(val.s, nullptr);
            next();
            if (params)
                params->append(v);
            else
                params = v;
            if (tok != ',')
                break;
            next();
        }
    }
    expect(')');
    expectOpen();
    StmtNode* body;
    {
        Nest nest(*this, 7);
        body = parseStatementList(false);
    }
    // The statement list may also have stopped at the end of the input or, in the second syntax,
    // at a stray "else", so the closer has to be confirmed.
    if (tok != closer())
        error();
    // Without this the node would take the line of the token before the closer, which is what the
    // last next() set. The node must also be built before the closer is skipped.
    markNodeLine();
    FunctionDeclStmtNode* fn = FunctionDeclStmtNode::alloc(name, ns, params, body);
    next();
    return fn;
}

// Reads statements up to a token that cannot belong to the list and leaves that token for the
// caller. An empty list gives null. "else" ends a list only in the second syntax, where blocks
// have no closing brace in front of it; "case" and "default" end one only directly inside a
// switch.
StmtNode* CmdParser::parseStatementList(bool inSwitch) {
    StmtNode* head = nullptr;
    StmtNode* tail = nullptr;
    while (tok != closer() && tok != CMD_END && !(bas && tok == rwELSE)) {
        if (inSwitch && (tok == rwCASE || tok == rwCASEDEFAULT))
            break;
        appendTo(head, tail, parseStatement());
    }
    return head;
}

// Used for the main syntax only. Takes a braced list or a single statement; "{}" gives null. A
// lone ";" is not a statement, so "while (%x);" is a syntax error.
StmtNode* CmdParser::parseBlock() {
    if (tok == '{') {
        next();
        Nest nest(*this, 2);
        StmtNode* list = parseStatementList(false);
        expect('}');
        return list;
    }
    return parseStatement();
}

// A loop body: a block in the main syntax; "do" (or "begin"), statements and "end" in the second.
StmtNode* CmdParser::parseLoopBody() {
    if (!bas)
        return parseBlock();
    expect(rwDO);
    Nest nest(*this, 2);
    StmtNode* list = parseStatementList(false);
    expect(rwEND);
    return list;
}

// Must list the same tokens that parseUnary() and parsePrimary() accept as a start. If a new kind
// of primary is added there but not here, the second syntax will no longer read it as the value of
// a "return".
bool CmdParser::startsExpression() const {
    switch (tok) {
    case '(':
    case '-':
    case '!':
    case '~':
    case '*':
    case STRATOM:
    case TAGATOM:
    case INTCONST:
    case FLTCONST:
    case rwBREAK:
    case rwDECLARE:
    case VAR:
    case IDENT:
        return true;
    default:
        return false;
    }
}

StmtNode* CmdParser::parseStatement() {
    switch (tok) {
    case rwIF: {
        // The value of the keyword token carries its line. It is saved now because next() replaces
        // val, and the node is built only after the whole statement has been read.
        S32 line = val.i;
        next();
        Nest nest(*this, 4);
        if (bas) {
            ExprNode* test = parseExpr();
            expect(rwTHEN);
            StmtNode* ifList = parseStatementList(false);
            StmtNode* elseList = nullptr;
            // An "if" placed after "else" is an ordinary nested statement with its own "end", so
            // "if a then x() else if b then y() end end" needs both of them.
            if (tok == rwELSE) {
                next();
                elseList = parseStatementList(false);
            }
            expect(rwEND);
            return IfStmtNode::alloc(line, test, ifList, elseList, false);
        }
        expect('(');
        ExprNode* test = parseExpr();
        expect(')');
        StmtNode* ifBlock = parseBlock();
        StmtNode* elseBlock = nullptr;
        // The innermost "if" gets here first, so in "if (a) if (b) x(); else y();" the "else"
        // belongs to the test of b.
        if (tok == rwELSE) {
            next();
            elseBlock = parseBlock();
        }
        return IfStmtNode::alloc(line, test, ifBlock, elseBlock, false);
    }
    case rwWHILE: {
        S32 line = val.i;
        next();
        Nest nest(*this, 4);
        ExprNode* test;
        if (bas) {
            test = parseExpr();
        } else {
            expect('(');
            test = parseExpr();
            expect(')');
        }
        StmtNode* body = parseLoopBody();
        return LoopStmtNode::alloc(line, nullptr, test, nullptr, body, false);
    }
    case rwDO: {
        if (bas)
            error(); // no do-while loop in the second syntax
        next();
        Nest nest(*this, 4);
        StmtNode* body = parseBlock();
        if (tok != rwWHILE)
            error();
        // The loop takes the line of the closing "while", not that of "do".
        S32 line = val.i;
        next();
        expect('(');
        ExprNode* test = parseExpr();
        if (tok != ')')
            error();
        LoopStmtNode* loop = LoopStmtNode::alloc(line, nullptr, test, nullptr, body, true);
        next();
        return loop;
    }
    case rwFOR: {
        S32 line = val.i;
        next();
        Nest nest(*this, 8);
        ExprNode *init, *test, *step;
        if (bas) { // all three parts required
            init = parseExpr();
            expect(',');
            test = parseExpr();
            expect(',');
            step = parseExpr();
        } else {
            expect('(');
            // Each of the three parts may be missing in the main syntax and is then passed on as
            // null, so "for (;;)" is accepted.
            init = tok == ';' ? nullptr : parseExpr();
            expect(';');
            test = tok == ';' ? nullptr : parseExpr();
            expect(';');
            step = tok == ')' ? nullptr : parseExpr();
            expect(')');
        }
        StmtNode* body = parseLoopBody();
        return LoopStmtNode::alloc(line, init, test, step, body, false);
    }
    case rwDATABLOCK:
        return parseDatablock();
    case rwSWITCH:
    case rwSWITCHSTR:
        // The comparison is evaluated before parseSwitch() steps over the keyword, so it still
        // sees which of the two was written.
        return parseSwitch(tok == rwSWITCHSTR);
    case rwBREAK: {
        next();
        checkTerminator();
        StmtNode* n = BreakStmtNode::alloc();
        skipTerminator();
        return n;
    }
    case rwCONTINUE: {
        next();
        checkTerminator();
        StmtNode* n = ContinueStmtNode::alloc();
        skipTerminator();
        return n;
    }
    case rwRETURN: {
        next();
        ExprNode* e = nullptr;
        // The second syntax needs no ";" after a bare "return", so the following token decides.
        // "return end" has no value, while in "return foo()" the call is the value even if it
        // stands on the next line; "return; foo()" keeps them apart.
        if (bas ? startsExpression() : tok != ';') {
            Nest nest(*this, 1);
            e = parseExpr();
        }
        checkTerminator();
        StmtNode* n = ReturnStmtNode::alloc(e);
        skipTerminator();
        return n;
    }
    default: {
        // Cleared for each statement, so that the comparison below can only match parentheses read
        // in this one.
        parenNode = nullptr;
        ExprNode* e = parseExpr();
        // Only calls, object declarations and assignments may stand alone; "%x;" and "1 + 2;" are
        // refused. The parenNode test also refuses "(foo());", where the outermost node is the
        // parenthesised one, but accepts "(foo()).bar();", because the method call is a new node
        // around it.
        bool statementExpr =
            e != parenNode && (dynamic_cast<FuncCallExprNode*>(e) || dynamic_cast<ObjectDeclNode*>(e) ||
                               dynamic_cast<AssignExprNode*>(e) || dynamic_cast<AssignOpExprNode*>(e) ||
                               dynamic_cast<SlotAssignNode*>(e) || dynamic_cast<SlotAssignOpNode*>(e));
        if (!statementExpr)
            error();
        checkTerminator();
        skipTerminator();
        return e;
    }
    }
}

StmtNode* CmdParser::parseDatablock() {
    expect(rwDATABLOCK);
    StringTableEntry className = expectIdent();
    expect('(');
    StringTableEntry name = expectIdent();
    StringTableEntry parent = nullptr;
    if (tok == ':') {
        next();
        parent = expectIdent();
    }
    expect(')');
    expectOpen();
    Nest nest(*this, 7);
    SlotAssignNode* fields = nullptr;
    // At least one field is required, as the first pass runs before the closer is tested.
    do {
        SlotAssignNode* f = parseFieldAssign();
        if (fields)
            fields->append(f);
        else
            fields = f;
    } while (tok != closer());
    next();
    // The ";" is checked here but skipped only after the node is built. The next() above has set
    // the node line to that of the closer, and another next() would move it on to that of the ";".
    if (!bas && tok != ';')
        error();
    ObjectDeclNode* decl = ObjectDeclNode::alloc(ConstantNode::alloc(className), ConstantNode::alloc(name), nullptr,
                                                 parent, fields, nullptr, true);
    if (!bas)
        next();
    return decl;
}

// Reads one "name = value" or "name[index] = value" entry for both datablocks and object bodies.
// The node gets a null object, since the field belongs to the declaration around it;
// parsePostfix() passes the object expression instead.
SlotAssignNode* CmdParser::parseFieldAssign() {
    // The keyword takes no index; a field whose name only interns like it (Datablock) does.
    StringTableEntry slot;
    bool keyword = tok == rwDATABLOCK;
    if (keyword) {
        slot = PendingNames::name("datablock");
        next();
    } else {
        slot = expectIdent();
    }
    ExprNode* index = nullptr;
    if (tok == '[' && !keyword) {
        next();
        Nest nest(*this, 2);
        index = parseIndex();
        expect(']');
    }
    expect('=');
    ExprNode* value;
    {
        // The name and "=" make 2 entries; "[", the index and "]" add 3 more, giving 5. The same
        // sum gives 2 or 5 for variables in parsePrimary().
        Nest nest(*this, index ? 5 : 2);
        value = parseExpr();
    }
    checkTerminator();
    SlotAssignNode* n = SlotAssignNode::alloc(nullptr, index, slot, value);
    skipTerminator();
    return n;
}

// The main syntax puts the expression in parentheses and the cases in braces. The second has no
// opening word: the cases follow the expression directly, up to "end".
StmtNode* CmdParser::parseSwitch(bool string) {
    next();
    Nest nest(*this, 5);
    ExprNode* e;
    if (bas) {
        e = parseExpr();
    } else {
        expect('(');
        e = parseExpr();
        expect(')');
        expect('{');
    }
    IfStmtNode* cases = parseCaseList();
    expect(closer());
    // parseCaseList() never returns without having read a case, so there is a node to call. The
    // case nodes hold only their own values until this call hands the switch expression and the
    // string flag to the head of the finished chain.
    cases->propagateSwitchExpr(e, string);
    return cases;
}

// Each case holds its values and statements on the stack until the cases after it are read.
IfStmtNode* CmdParser::parseCaseList() {
    Nest nest(*this, 4);
    if (tok != rwCASE)
        error();
    S32 line = val.i;
    next();
    ExprNode* values = parseExpr();
    ExprNode* lastValue = values;
    while (tok == rwCASEOR) {
        next();
        ExprNode* value = parseExpr();
        // Alternative values of one case are linked through next, so "case 1 or 2:" passes the
        // list 1, 2 to a single node.
        lastValue->next = value;
        lastValue = value;
    }
    expect(':');
    StmtNode* stmts = parseStatementList(true);
    if (tok == rwCASEDEFAULT) {
        next();
        expect(':');
        StmtNode* def = parseStatementList(true);
        // The default part has to come last: a "case" after it is a syntax error.
        if (tok != closer())
            error();
        return IfStmtNode::alloc(line, values, stmts, def, false);
    }
    // The final argument is true only when the else part is another case node. For the statements
    // of a default, or for no else part, it is false.
    if (tok == rwCASE)
        return IfStmtNode::alloc(line, values, stmts, parseCaseList(), true);
    return IfStmtNode::alloc(line, values, stmts, nullptr, false);
}

// Reads a declaration in the order class, name, ":" parent, arguments, body. In "new A(b : c, 1,
// 2)" b is the name, c the parent, and 1 and 2 are the arguments.
ObjectDeclNode* CmdParser::parseNew() {
    Nest nest(*this, 7);
    expect(rwDECLARE);
    ExprNode* className;
    if (tok == IDENT) {
        className = ConstantNode::alloc(val.s);
        next();
    } else if (tok == '(') {
        next();
        className = parseExpr();
        expect(')');
    } else {
        error();
    }
    expect('(');
    ExprNode* objectName;
    // The name may be left out before any of the tokens that can follow it. An empty constant is
    // then used, so objectName is not null.
    if (tok == ')' || tok == ':' || tok == ',')
        objectName = StrConstNode::alloc("", false);
    else
        objectName = parseExpr();
    StringTableEntry parent = nullptr;
    if (tok == ':') {
        next();
        parent = expectIdent();
    }
    ExprNode* args = nullptr;
    if (tok == ',') {
        next();
        args = parseExprList(')');
    }
    if (tok != ')')
        error();
    next();
    SlotAssignNode* fields = nullptr;
    ObjectDeclNode* children = nullptr;
    // The second syntax always has a body, closed by "end" even when empty.
    if (bas || tok == '{') {
        if (!bas)
            next();
        // Fields come first, then child objects. A field written after a child is not picked up by
        // either loop and fails at the check for the closer.
        while (tok == IDENT || tok == rwDATABLOCK) {
            SlotAssignNode* f = parseFieldAssign();
            if (fields)
                fields->append(f);
            else
                fields = f;
        }
        while (tok == rwDECLARE) {
            ObjectDeclNode* child = parseNew();
            checkTerminator();
            skipTerminator();
            if (children)
                children->append(child);
            else
                children = child;
        }
        if (tok != closer())
            error();
        markNodeLine();
        ObjectDeclNode* decl = ObjectDeclNode::alloc(className, objectName, args, parent, fields, children, false);
        next();
        return decl;
    }
    return ObjectDeclNode::alloc(className, objectName, args, parent, nullptr, nullptr, false);
}

// Links one or more expressions through next and leaves the token after the last one for the
// caller. It cannot read an empty list, so callers that allow one test for the closing token
// first. A node has a single next link and can therefore be in only one such list.
ExprNode* CmdParser::parseExprList(S32) {
    ExprNode* head = parseExpr();
    ExprNode* tail = head;
    while (tok == ',') {
        next();
        ExprNode* e = parseExpr();
        tail->next = e;
        tail = e;
    }
    return head;
}

// Several indices become one expression grouped from the left: "[1, 2, 3]" gives (1, 2) joined
// with 3.
ExprNode* CmdParser::parseIndex() {
    ExprNode* e = parseExpr();
    while (tok == ',') {
        next();
        e = CommaCatExprNode::alloc(e, parseExpr());
    }
    return e;
}

// "?:" groups from the left: a ? b : c ? d : e is (a ? b : c) ? d : e.
ExprNode* CmdParser::parseExpr() {
    ExprNode* e = parseBinary(0);
    while (tok == '?') {
        next();
        ExprNode* t;
        {
            Nest nest(*this, 2);
            // The middle part is enclosed by "?" and ":", so it may itself be a full conditional.
            t = parseExpr();
        }
        expect(':');
        ExprNode* f;
        {
            Nest nest(*this, 4);
            // Calls parseBinary() rather than parseExpr(), so that a following "?" is left for
            // this loop. With parseExpr() the operator would group from the right.
            f = parseBinary(0);
        }
        e = ConditionalExprNode::alloc(e, t, f);
    }
    return e;
}

// Binary precedence levels, lowest first.
S32 binaryLevel(S32 t) {
    switch (t) {
    case opORTOK:
        return 0;
    case opANDTOK:
        return 1;
    case '|':
        return 2;
    case '^':
        return 3;
    case '&':
        return 4;
    case opEQTOK:
    case opNETOK:
        return 5;
    case '<':
    case '>':
    case opLETOK:
    case opGETOK:
        return 6;
    case '@':
    case opSTREQ:
    case opSTRNE:
        return 7;
    case opSHLTOK:
    case opSHRTOK:
        return 8;
    case '+':
    case '-':
        return 9;
    case '*':
    case '/':
    case '%':
        return 10;
    default:
        return -1;
    }
}

// Precedence climbing. Operators of one level group from the left in this loop; only a right
// operand that holds operators of a higher level recurses, so a chain of any length takes no
// more room than one operation.
ExprNode* CmdParser::parseBinary(S32 minLevel) {
    ExprNode* left = parseUnary();
    for (;;) {
        S32 level = binaryLevel(tok);
        if (level < minLevel)
            return left;
        // Both the token and its value must be saved before next() replaces them. The value is
        // used only for "@", where it goes into the StrcatExprNode.
        S32 op = tok;
        S32 opValue = val.i;
        next();
        ExprNode* right;
        {
            Nest nest(*this, 2);
            // The added 1 makes operators of equal level group from the left; with plain level, "1
            // - 2 - 3" would become 1 - (2 - 3).
            right = parseBinary(level + 1);
        }
        switch (op) {
        case '+':
        case '-':
        case '*':
        case '/':
            left = FloatBinaryExprNode::alloc(op, left, right);
            break;
        case opSTREQ:
            left = StreqExprNode::alloc(left, right, true);
            break;
        case opSTRNE:
            left = StreqExprNode::alloc(left, right, false);
            break;
        case '@':
            left = StrcatExprNode::alloc(left, right, opValue);
            break;
        default:
            left = IntBinaryExprNode::alloc(op, left, right);
            break;
        }
    }
}

// A prefix operator applies to a whole postfix expression and binds tighter than the binary ones:
// "-%a.b + 1" is (-(%a.b)) + 1. Stacked prefixes recurse and take one entry each.
ExprNode* CmdParser::parseUnary() {
    if (tok != '-' && tok != '!' && tok != '~' && tok != '*')
        return parsePostfix();
    Nest nest(*this, 1);
    switch (tok) {
    case '-': {
        next();
        ExprNode* operand = parseUnary();
        // The smallest integer is written as a minus and a magnitude that alone does not fit.
        if (auto* constant = dynamic_cast<StrConstNode*>(operand);
            constant && !constant->tag && std::strcmp(constant->str, "2147483648") == 0)
            return IntNode::alloc(S32(0x80000000u));
        return FloatUnaryExprNode::alloc('-', operand);
    }
    case '!':
        next();
        return IntUnaryExprNode::alloc('!', parseUnary());
    case '~':
        next();
        return IntUnaryExprNode::alloc('~', parseUnary());
    case '*':
        next();
        return TTagDerefNode::alloc(parseUnary());
    default:
        return parsePostfix();
    }
}

// Maps a compound assignment token to its plain operator, and leaves op unset when it returns
// false. The shifts give opSHL and opSHR, not the opSHLTOK and opSHRTOK tokens that binary
// expressions use.
bool CmdParser::compoundOp(S32 t, S32& op) {
    switch (t) {
    case opPLASN:
        op = '+';
        return true;
    case opMIASN:
        op = '-';
        return true;
    case opMLASN:
        op = '*';
        return true;
    case opDVASN:
        op = '/';
        return true;
    case opMODASN:
        op = '%';
        return true;
    case opANDASN:
        op = '&';
        return true;
    case opXORASN:
        op = '^';
        return true;
    case opORASN:
        op = '|';
        return true;
    case opSLASN:
        op = opSHL;
        return true;
    case opSRASN:
        op = opSHR;
        return true;
    default:
        return false;
    }
}

// Member accesses and method calls group from the left in this loop.
ExprNode* CmdParser::parsePostfix() {
    ExprNode* e = parsePrimary();
    while (tok == '.') {
        next();
        StringTableEntry name = expectIdent();
        if (tok == '(') {
            next();
            Nest nest(*this, 5);
            ExprNode* args = tok == ')' ? nullptr : parseExprList(')');
            if (tok != ')')
                error();
            // The object becomes the first argument: "%o.f(1, 2)" passes the list %o, 1, 2. The
            // final true marks the call as a method call, and args may be null.
            e->next = args;
            e = FuncCallExprNode::alloc(name, nullptr, e, true);
            next();
            continue;
        }
        ExprNode* index = nullptr;
        if (tok == '[') {
            next();
            Nest nest(*this, 4);
            index = parseIndex();
            expect(']');
        }
        // The object, ".", the name and the index stay stacked while the value is read.
        const S32 held = index ? 7 : 4;
        S32 op;
        if (tok == '=') {
            next();
            ExprNode* value;
            // A braced list of values is accepted for members only; an assignment to a variable
            // has no such form. It needs at least one value.
            if (tok == '{') {
                next();
                Nest nest(*this, held + 2);
                value = parseExprList('}');
                expect('}');
            } else {
                Nest nest(*this, held);
                value = parseExpr();
            }
            // Mind the order of arguments: here the index comes before the name, while
            // SlotAssignOpNode takes the name first.
            e = SlotAssignNode::alloc(e, index, name, value);
        } else if (tok == opPLUSPLUS || tok == opMINUSMINUS) {
            op = tok == opPLUSPLUS ? '+' : '-';
            next();
            e = SlotAssignOpNode::alloc(e, name, index, op, FloatNode::alloc(1.0));
        } else if (compoundOp(tok, op)) {
            next();
            Nest nest(*this, held);
            e = SlotAssignOpNode::alloc(e, name, index, op, parseExpr());
        } else {
            e = SlotAccessNode::alloc(e, index, name);
        }
    }
    return e;
}

ExprNode* CmdParser::parsePrimary() {
    switch (tok) {
    case '(': {
        next();
        Nest nest(*this, 1);
        ExprNode* e = parseExpr();
        expect(')');
        // Set after the inner expression has been read, so the outermost pair has the last word.
        parenNode = e;
        return e;
    }
    case STRATOM:
    case TAGATOM: {
        // The node is built before next(), because val still belongs to this token.
        ExprNode* e = StrConstNode::alloc(val.str, tok == TAGATOM);
        next();
        return e;
    }
    case INTCONST: {
        ExprNode* e = IntNode::alloc(val.i);
        next();
        return e;
    }
    case FLTCONST: {
        ExprNode* e = FloatNode::alloc(val.f);
        next();
        return e;
    }
    // Reached only inside an expression, where the word stands for its own name. At the start of a
    // statement parseStatement() has already taken it as the break statement.
    case rwBREAK: {
        ExprNode* e = ConstantNode::alloc(PendingNames::name("break"));
        next();
        return e;
    }
    case rwDECLARE:
        return parseNew();
    case VAR: {
        StringTableEntry name = val.s;
        next();
        ExprNode* index = nullptr;
        if (tok == '[') {
            next();
            Nest nest(*this, 2);
            index = parseIndex();
            expect(']');
        }
        // Assignments group from the right: the variable and the operator stay stacked while
        // the value is read.
        const S32 held = index ? 5 : 2;
        S32 op;
        // Assignment is handled as part of a primary, so it takes everything to its right as its
        // value, even as an operand: "1 + %x = 2 + 3" is 1 + (%x = (2 + 3)).
        if (tok == '=') {
            next();
            Nest nest(*this, held);
            ExprNode* value = parseExpr();
            return AssignExprNode::alloc(name, index, value);
        }
        if (tok == opPLUSPLUS || tok == opMINUSMINUS) {
            op = tok == opPLUSPLUS ? '+' : '-';
            next();
            return AssignOpExprNode::alloc(name, index, FloatNode::alloc(1.0), op);
        }
        if (compoundOp(tok, op)) {
            next();
            Nest nest(*this, held);
            ExprNode* value = parseExpr();
            return AssignOpExprNode::alloc(name, index, value, op);
        }
        return VarNode::alloc(name, index);
    }
    case IDENT: {
        StringTableEntry name = val.s;
        next();
        StringTableEntry ns = nullptr;
        if (tok == opCOLONCOLON) {
            next();
            ns = name;
            name = expectIdent();
            // A name qualified with "::" can only be a call; an unqualified one without "(" is a
            // constant holding its own text.
            if (tok != '(')
                error();
        }
        if (tok == '(') {
            next();
            // The name, "(" and the list make 3 entries; a namespace and its "::" add 2.
            Nest nest(*this, ns ? 5 : 3);
            ExprNode* args = tok == ')' ? nullptr : parseExprList(')');
            if (tok != ')')
                error();
            ExprNode* call = FuncCallExprNode::alloc(name, ns, args, false);
            next();
            return call;
        }
        return ConstantNode::alloc(name);
    }
    default:
        error();
    }
}

} // namespace

// A new parser for each call gives fresh counters, but statementList is shared with BASparse() and
// reset by each parse. A caller must take the list before it starts another.
S32 CMDparse() {
    CmdParser parser(mainGrammar);
    return parser.parse();
}

S32 BASparse() {
    CmdParser parser(basGrammar);
    return parser.parse();
}

// The second syntax reports every failure alike, without an excerpt and without touching
// $ScriptError.
void BASerror(const char*, ...) {
    Compiler::gSyntaxError = true;
    if (const char* file = BASGetCurrentFile())
        Con::errorf(ConsoleLogEntry::ScriptReport, "%s Line: %d - Syntax error.", file, BASGetLineIndex());
    else
        Con::errorf(ConsoleLogEntry::ScriptReport, "Syntax error in input.");
}

// Goes up by one with each report that names a file, so $ScriptErrorHash changes even if the text
// of the error is the same. The first report stores 1000, the next 1001.
static S32 gScriptErrorHash = 1000;

// Sets the error flag first, whatever is printed afterwards. Without a current file only the
// message itself is logged: no excerpt, and $ScriptError stays as it was. A message longer than
// 1023 characters is cut.
void CMDerror(const char* format, ...) {
    Compiler::gSyntaxError = true;
    char msg[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(msg, sizeof(msg), format, args);
    va_end(args);

    const char* file = CMDGetCurrentFile();
    S32 line = CMDGetLineIndex();
    if (!file) {
        Con::errorf(ConsoleLogEntry::ScriptReport, "%s", msg);
        return;
    }
    Con::errorf(ConsoleLogEntry::ScriptReport, "%s Line: %d - %s", file, line, msg);

    // An excerpt around the read position with ## on both sides of the halt.
    const char* buf = CMDGetScanBuffer();
    S32 p = CMDGetScanIndex();
    // A budget of about 1016 characters shared by both loops. A very long line before the halt can
    // use it up and leave no text after it.
    S32 t = 1;
    S32 b = 1;
    // Walks back from the halt. Line breaks within the nearest 256 characters are kept; the first
    // one beyond that ends the excerpt. With breaks 10 and 300 characters back, the walk stops at
    // 300 and the step down below drops the break itself, leaving 299 characters.
    while (t < 1016 && b < p) {
        char c = buf[p - b];
        if ((c == '\r' || c == '\n') && b > 256)
            break;
        t++;
        b++;
    }
    S32 a = 0;
    // Walks forward in the same way, limited to 512 characters and to the zero byte that ends the
    // text.
    while (t < 1016 && a < 512) {
        char c = buf[p + a];
        if (c == 0)
            break;
        if ((c == '\r' || c == '\n') && a > 256)
            break;
        t++;
        a++;
    }
    if (b)
        b--;
    // The count includes the halt byte at p, which is printed on its own between the marks. If a
    // is 5, it covers p to p + 4, and 4 characters remain to be appended from p + 1.
    if (a)
        a--;
    // The halt byte sits between two "##" marks; at the end of the text the excerpt ends there.
    std::string excerpt(buf + p - b, b);
    excerpt += "##";
    if (buf[p]) {
        excerpt += buf[p];
        excerpt += "##";
        excerpt.append(buf + p + 1, a);
    }
    // Turns a carriage return that stands alone into a line feed; "\r\n" pairs are left unchanged.
    for (size_t i = 0; i < excerpt.size(); i++)
        if (excerpt[i] == '\r' && (i + 1 >= excerpt.size() || excerpt[i + 1] != '\n'))
            excerpt[i] = '\n';

    Con::warnf(ConsoleLogEntry::ScriptReport, ">>> Advanced script error report.  Line %d.", line);
    Con::warnf(ConsoleLogEntry::ScriptReport, ">>> Some error context, with ## on sides of error halt:");
    Con::errorf(ConsoleLogEntry::ScriptReport, "%s", excerpt.c_str());
    Con::warnf(ConsoleLogEntry::ScriptReport, ">>> Error report complete.\n");

    char text[1024];
    const char* prev = Con::getVariable("$ScriptError");
    // Earlier reports are kept in front, one per line. The text is cut at 1023 characters, so once
    // the variable is full it is the newest report that gets lost. It is put together in a local
    // buffer because prev comes from the variable that is about to be replaced.
    if (prev && *prev)
        std::snprintf(text, sizeof(text), "%s\n%s Line: %d - Syntax error.", prev, file, line);
    else
        std::snprintf(text, sizeof(text), "%s Line: %d - Syntax error.", file, line);
    Con::setVariable("$ScriptError", text);
    Con::setIntVariable("$ScriptErrorHash", gScriptErrorHash++);
}
