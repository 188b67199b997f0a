// Compiler support: the node pool, the literal and identifier tables of one compilation, the
// parser registry and the helpers that code generation shares.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "console/ast.h"

class CodeBlock;

namespace Compiler {

// The node pool: bump allocation, released as a whole after each compilation.
void* consoleAlloc(U32 size);
void consoleAllocReset();

// Literal texts of one compilation. Entries keep insertion order; offsets are byte positions
// in the built table.
struct CompilerStringTable {
    struct Entry {
        char* string;
        U32 start;
        U32 len;
        bool tag;
        Entry* next;
    };
    U32 totalLen = 0;
    Entry* list = nullptr;
    Entry* last = nullptr;
    char buf[256];
    // Offset of the first entry with a given text, exactly and folded to lower case, per tag
    // flag; a lookup finds what a walk of the list in order would find.
    std::unordered_map<std::string, U32> exact[2];
    std::unordered_map<std::string, U32> folded[2];

    U32 add(const char* str, bool caseSens = true, bool tag = false);
    U32 addIntString(U32 value);
    U32 addFloatString(F64 value);
    void reset();
    char* build();
    void write(std::string& out);
};

struct CompilerFloatTable {
    struct Entry {
        F64 val;
        Entry* next;
    };
    U32 count = 0;
    Entry* list = nullptr;
    Entry* last = nullptr;
    std::unordered_map<F64, U32> index; // first entry equal to a value

    U32 add(F64 value);
    void reset();
    F64* build();
    void write(std::string& out);
};

// Where interned names go into the code: patched when a compiled file is loaded.
struct CompilerIdentTable {
    struct Entry {
        U32 offset;
        U32 ip;
        Entry* next;
        Entry* nextIdent;
        Entry* lastIdent; // end of the chain, kept in the chain's first record
    };
    Entry* list = nullptr;
    std::unordered_map<U32, Entry*> chains; // first record of each offset

    void add(StringTableEntry ste, U32 ip);
    void reset();
    void write(std::string& out);
};

extern CompilerStringTable* gCurrentStringTable;
extern CompilerStringTable gGlobalStringTable;
extern CompilerStringTable gFunctionStringTable;
extern CompilerFloatTable* gCurrentFloatTable;
extern CompilerFloatTable gGlobalFloatTable;
extern CompilerFloatTable gFunctionFloatTable;
extern CompilerIdentTable gIdentTable;
// Code words of a compile to run that hold a name its pending names hold: set once it is accepted.
extern std::vector<U32> gHeldNameSites;
extern bool gSyntaxError;

// True when the calling thread has less than a safe reserve of stack left. The parsers recurse as
// deep as the source nests and refuse to go deeper than this allows.
bool isStackLow();
extern CodeBlock* gCurBreakBlock;
// Index of the next line-break pair written during emission.
extern U32 gBreakLineIndex;

inline CompilerStringTable& getCurrentStringTable() {
    return *gCurrentStringTable;
}
inline CompilerStringTable& getGlobalStringTable() {
    return gGlobalStringTable;
}
inline CompilerStringTable& getFunctionStringTable() {
    return gFunctionStringTable;
}
inline void setCurrentStringTable(CompilerStringTable* t) {
    gCurrentStringTable = t;
}
inline CompilerFloatTable& getCurrentFloatTable() {
    return *gCurrentFloatTable;
}
inline CompilerFloatTable& getGlobalFloatTable() {
    return gGlobalFloatTable;
}
inline CompilerFloatTable& getFunctionFloatTable() {
    return gFunctionFloatTable;
}
inline void setCurrentFloatTable(CompilerFloatTable* t) {
    gCurrentFloatTable = t;
}
inline CompilerIdentTable& getIdentTable() {
    return gIdentTable;
}
inline CodeBlock* getBreakCodeBlock() {
    return gCurBreakBlock;
}
inline void setBreakCodeBlock(CodeBlock* cb) {
    gCurBreakBlock = cb;
}

// Turns an identifier that goes into code word ip into the word's value.
typedef CodeWord (*STEtoCodeFn)(StringTableEntry ste, U32 ip);
extern STEtoCodeFn STEtoU32;
CodeWord compileSTEtoU32(StringTableEntry ste, U32 ip);
CodeWord evalSTEtoU32(StringTableEntry ste, U32 ip);

void precompileIdent(StringTableEntry name);
void resetTables();
F64 consoleStringToNumber(const char* str, StringTableEntry file = nullptr, U32 line = 0);

U32 conversionOp(TypeReq src, TypeReq dst);
void getAssignOpTypeOp(S32 op, TypeReq& type, U32& operand);

// Parser registry: the grammar is chosen by the file name's last extension.
struct ConsoleParser {
    typedef const char* (*fnGetCurrentFile)();
    typedef S32 (*fnGetCurrentLine)();
    typedef S32 (*fnParse)();
    typedef void (*fnRestart)(void* input);
    typedef void (*fnSetScanBuffer)(const char* script, const char* fileName);

    ConsoleParser* next;
    char* ext;
    fnGetCurrentFile getCurrentFile;
    fnGetCurrentLine getCurrentLine;
    fnParse parse;
    fnRestart restart;
    fnSetScanBuffer setScanBuffer;
};

bool addConsoleParser(const char* ext, ConsoleParser::fnGetCurrentFile gcf, ConsoleParser::fnGetCurrentLine gcl,
                      ConsoleParser::fnParse p, ConsoleParser::fnRestart r, ConsoleParser::fnSetScanBuffer ssb,
                      bool def = false);
ConsoleParser* getParserForFile(const char* fileName);
void freeConsoleParserList();
// The parser of the compilation in progress (for the file and line of new nodes).
extern ConsoleParser* gCurrentParser;

} // namespace Compiler

// Little-endian writers for compiled files.
inline void writeU32(std::string& out, U32 v) {
    char b[4] = {(char)(v & 0xFF), (char)((v >> 8) & 0xFF), (char)((v >> 16) & 0xFF), (char)(v >> 24)};
    out.append(b, 4);
}
