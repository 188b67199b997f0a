// Hand-written scanners of the two script syntaxes: longest match over the rule list, earlier
// rules winning ties. One engine serves both; the second syntax differs only in its keywords,
// its "rem" comments, the absence of block comments and its stricter, double-precision floats.
// Names are held by the compile's pending names as they are scanned (core/pendingNames.h).
#include "console/cmdScan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/compiler.h"
#include "console/console.h"
#include "console/textConvert.h"
#include "core/pendingNames.h"

CmdTokenValue CMDlval;
CmdTokenValue BASlval;

namespace {

enum { ReaderChunk = 8192 };

inline bool isLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
inline bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
inline bool isHex(unsigned char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool isIdentChar(unsigned char c) {
    return isLetter(c) || isDigit(c);
}
inline bool isBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

char* poolCopy(const char* text, S32 len) {
    char* copy = (char*)Compiler::consoleAlloc(len + 1);
    std::memcpy(copy, text, len);
    copy[len] = 0;
    return copy;
}

struct Keyword {
    const char* text;
    S32 token;
};

const Keyword mainKeywords[] = {
    {"function", rwDEFINE},
    {"new", rwDECLARE},
    {"break", rwBREAK},
    {"else", rwELSE},
    {"continue", rwCONTINUE},
    {"if", rwIF},
    {"return", rwRETURN},
    {"while", rwWHILE},
    {"do", rwDO},
    {"default", rwCASEDEFAULT},
    {"for", rwFOR},
    {"datablock", rwDATABLOCK},
    {"switch", rwSWITCH},
    {"case", rwCASE},
    {"or", rwCASEOR},
    {"package", rwPACKAGE},
    {"namespace", rwNAMESPACE},
};

// "do"/"begin" and "function"/"sub" are one token each; "namespace" is an ordinary name here.
const Keyword basKeywords[] = {
    {"or", rwCASEOR},
    {"break", rwBREAK},
    {"return", rwRETURN},
    {"else", rwELSE},
    {"while", rwWHILE},
    {"if", rwIF},
    {"then", rwTHEN},
    {"do", rwDO},
    {"begin", rwDO},
    {"end", rwEND},
    {"for", rwFOR},
    {"cfor", rwCFOR},
    {"to", rwTO},
    {"step", rwSTEP},
    {"continue", rwCONTINUE},
    {"function", rwDEFINE},
    {"sub", rwDEFINE},
    {"new", rwDECLARE},
    {"datablock", rwDATABLOCK},
    {"case", rwCASE},
    {"switch", rwSWITCH},
    {"default", rwCASEDEFAULT},
    {"package", rwPACKAGE},
};

struct Syntax {
    const Keyword* keywords;
    size_t keywordCount;
    bool blockComments;   // "/* ... */"
    bool remComments;     // "rem" and a blank start a comment to the end of the line
    bool looseFloats;     // ".5" and "e+5" are floats
    bool singlePrecision; // float values are rounded to single precision
};

const Syntax mainSyntax = {mainKeywords, sizeof(mainKeywords) / sizeof(mainKeywords[0]), true, false, true, true};
const Syntax basSyntax = {basKeywords, sizeof(basKeywords) / sizeof(basKeywords[0]), false, true, false, false};

class Scanner {
public:
    Scanner(const Syntax& syntax, CmdTokenValue& lval, void (*report)(const char*, ...))
        : mSyntax(syntax), mLval(lval), mReport(report) {}

    void setScanBuffer(const char* text, const char* name) {
        scanBuffer = text ? text : "";
        fileName = name;
        scanIndex = 0;
        lineIndex = 1;
        nodeLine = 1;
        pos = 0;
    }
    void restart() {
        pos = 0;
        scanIndex = 0;
    }
    S32 lex();

    const char* scanBuffer = "";
    const char* fileName = nullptr;
    S32 scanIndex = 0; // end of the text the line reader has taken so far
    S32 lineIndex = 1;
    S32 nodeLine = 1;

private:
    const Syntax& mSyntax;
    CmdTokenValue& mLval;
    void (*mReport)(const char*, ...);
    S32 pos = 0; // next byte the scanner looks at

    unsigned char at(S32 i) const { return (unsigned char)scanBuffer[i]; }
    void readThrough(S32 examined);
    S32 floatLength(S32 p) const;
    S32 variableTail(S32 p) const;
    S32 quotedLength(S32 p, char quote) const;
    F64 floatValue(S32 p, S32 len) const;
    bool skipBlanksAndComments(); // false when the input ended inside a comment
    S32 finish(S32 token, S32 end) {
        pos = end;
        readThrough(end);
        return token;
    }
};

// The line reader takes the text a line (or 8,192 bytes) at a time; keep scanIndex where it
// would stand once the byte at `examined` has been read.
void Scanner::readThrough(S32 examined) {
    while (scanIndex <= examined && scanBuffer[scanIndex]) {
        S32 taken = 0;
        while (taken < ReaderChunk && scanBuffer[scanIndex]) {
            char c = scanBuffer[scanIndex++];
            taken++;
            if (c == '\n')
                break;
        }
    }
}

// Length of a float match at p, 0 when none. The main syntax allows the digits before the
// point or exponent to be missing; the second syntax requires them.
S32 Scanner::floatLength(S32 p) const {
    S32 i = p;
    while (isDigit(at(i)))
        i++;
    S32 afterDigits = i;
    if (afterDigits == p && !mSyntax.looseFloats)
        return 0;
    if (at(i) == '.' && isDigit(at(i + 1))) {
        i++;
        while (isDigit(at(i)))
            i++;
    } else if (!(at(i) == 'e' || at(i) == 'E')) {
        return 0;
    }
    // optional exponent (required when there was no fraction)
    if (at(i) == 'e' || at(i) == 'E') {
        S32 j = i + 1;
        if (at(j) == '+' || at(j) == '-')
            j++;
        if (isDigit(at(j))) {
            while (isDigit(at(j)))
                j++;
            i = j;
        } else if (i == afterDigits) {
            return 0; // an exponent alone needs digits
        }
    }
    return i - p;
}

F64 Scanner::floatValue(S32 p, S32 len) const {
    const char* text = poolCopy(scanBuffer + p, len);
    return mSyntax.singlePrecision ? (F64)dAtof(text) : std::strtod(text, nullptr);
}

// Length of a variable tail (letters, digits, underscores, colons) not ending in a colon.
S32 Scanner::variableTail(S32 p) const {
    S32 i = p;
    while (isIdentChar(at(i)) || at(i) == ':')
        i++;
    while (i > p && at(i - 1) == ':')
        i--;
    return i - p;
}

// A quoted string starting at p; returns its length including quotes, 0 when the closing quote
// is missing on this line.
S32 Scanner::quotedLength(S32 p, char quote) const {
    S32 i = p + 1;
    for (;;) {
        unsigned char c = at(i);
        if (c == (unsigned char)quote)
            return i + 1 - p;
        if (c == 0 || c == '\n' || c == '\r')
            return 0;
        if (c == '\\') {
            if (at(i + 1) == '\n' || at(i + 1) == 0)
                return 0;
            i += 2;
        } else {
            i++;
        }
    }
}

bool Scanner::skipBlanksAndComments() {
    for (;;) {
        unsigned char c = at(pos);
        if (c == 0)
            return true;
        if (isBlank(c) || c == '\r') {
            pos++;
            continue;
        }
        if (c == '\n') {
            lineIndex++;
            pos++;
            continue;
        }
        bool lineComment = c == '/' && at(pos + 1) == '/';
        if (mSyntax.remComments && c == 'r' && at(pos + 1) == 'e' && at(pos + 2) == 'm' && isBlank(at(pos + 3)))
            lineComment = true;
        if (lineComment) {
            while (at(pos) && at(pos) != '\n' && at(pos) != '\r')
                pos++;
            continue;
        }
        if (mSyntax.blockComments && c == '/' && at(pos + 1) == '*') {
            S32 i = pos + 2;
            for (;;) {
                if (at(i) == 0) {
                    pos = i;
                    readThrough(i);
                    mReport("unexpected end of file found in comment");
                    return false;
                }
                if (at(i) == '*' && at(i + 1) == '/') {
                    i += 2;
                    break;
                }
                if (at(i) == '\n')
                    lineIndex++;
                i++;
            }
            pos = i;
            continue;
        }
        return true;
    }
}

S32 Scanner::lex() {
    mLval = CmdTokenValue();
    if (!skipBlanksAndComments())
        return CMD_END;

    S32 p = pos;
    unsigned char c = at(p);
    if (c == 0) {
        readThrough(p);
        return CMD_END;
    }

    if (c == '"' || c == '\'') {
        S32 len = quotedLength(p, (char)c);
        if (!len)
            return finish(ILLEGAL_TOKEN, p + 1);
        char* body = poolCopy(scanBuffer + p + 1, len - 2);
        if (!collapseEscape(body)) {
            finish(0, p + len);
            return -1;
        }
        mLval.str = poolCopy(body, (S32)std::strlen(body));
        return finish(c == '"' ? STRATOM : TAGATOM, p + len);
    }

    // Operators of two and three characters, longest first.
    struct Op {
        const char* text;
        S32 len;
        S32 token;
    };
    static const Op ops[] = {
        {"<<=", 3, opSLASN},   {">>=", 3, opSRASN}, {"!$=", 3, opSTRNE},     {"--", 2, opMINUSMINUS},
        {"++", 2, opPLUSPLUS}, {"<<", 2, opSHLTOK}, {">>", 2, opSHRTOK},     {"+=", 2, opPLASN},
        {"-=", 2, opMIASN},    {"*=", 2, opMLASN},  {"/=", 2, opDVASN},      {"%=", 2, opMODASN},
        {"&=", 2, opANDASN},   {"^=", 2, opXORASN}, {"|=", 2, opORASN},      {"==", 2, opEQTOK},
        {"!=", 2, opNETOK},    {">=", 2, opGETOK},  {"<=", 2, opLETOK},      {"&&", 2, opANDTOK},
        {"||", 2, opORTOK},    {"$=", 2, opSTREQ},  {"::", 2, opCOLONCOLON},
    };
    if (std::strchr("<>!-+*/%&^|=$:", c) && c) {
        for (const Op& op : ops) {
            if (op.text[0] == (char)c && !std::strncmp(scanBuffer + p, op.text, op.len)) {
                mLval.i = op.token;
                return finish(op.token, p + op.len);
            }
        }
    }

    if (c == '@') {
        mLval.i = 0;
        return finish('@', p + 1);
    }

    // Variables and the illegal "$5a" form.
    if (c == '$' || c == '%') {
        if (isLetter(at(p + 1))) {
            S32 len = 1 + variableTail(p + 1);
            mLval.s = PendingNames::name(poolCopy(scanBuffer + p, len));
            return finish(VAR, p + len);
        }
        if (isDigit(at(p + 1))) {
            S32 i = p + 1;
            while (isDigit(at(i)))
                i++;
            if (isLetter(at(i)))
                return finish(ILLEGAL_TOKEN, i + variableTail(i));
        }
        if (c == '$')
            return finish(ILLEGAL_TOKEN, p + 1);
        mLval.i = c;
        return finish(c, p + 1);
    }

    // Identifiers, keywords, and the concatenation words.
    if (isLetter(c)) {
        S32 i = p;
        while (isIdentChar(at(i)))
            i++;
        S32 len = i - p;
        // e+5 is a float in the main syntax: longer than the identifier e.
        if (mSyntax.looseFloats && len == 1 && (c == 'e' || c == 'E') && (at(i) == '+' || at(i) == '-') &&
            isDigit(at(i + 1))) {
            S32 flen = floatLength(p);
            mLval.f = floatValue(p, flen);
            return finish(FLTCONST, p + flen);
        }
        const char* word = poolCopy(scanBuffer + p, len);
        if (!std::strcmp(word, "switch") && at(i) == '$') {
            mLval.i = lineIndex;
            return finish(rwSWITCHSTR, i + 1);
        }
        if (!std::strcmp(word, "NL") || !std::strcmp(word, "TAB") || !std::strcmp(word, "SPC")) {
            mLval.i = word[0] == 'N' ? '\n' : word[0] == 'T' ? '\t' : ' ';
            return finish('@', i);
        }
        for (size_t k = 0; k < mSyntax.keywordCount; k++) {
            if (!std::strcmp(word, mSyntax.keywords[k].text)) {
                mLval.i = lineIndex;
                return finish(mSyntax.keywords[k].token, i);
            }
        }
        if (!std::strcmp(word, "true") || !std::strcmp(word, "false")) {
            mLval.i = word[0] == 't';
            return finish(INTCONST, i);
        }
        mLval.s = PendingNames::name(word);
        return finish(IDENT, i);
    }

    // Numbers: hexadecimal, decimal and float, longest wins (ties in that order).
    if (isDigit(c) || (mSyntax.looseFloats && c == '.' && isDigit(at(p + 1)))) {
        S32 hexLen = 0;
        if (c == '0' && (at(p + 1) == 'x' || at(p + 1) == 'X') && isHex(at(p + 2))) {
            S32 i = p + 2;
            while (isHex(at(i)))
                i++;
            hexLen = i - p;
        }
        S32 decLen = 0;
        while (isDigit(at(p + decLen)))
            decLen++;
        S32 fltLen = floatLength(p);
        if (hexLen && hexLen >= decLen && hexLen >= fltLen) {
            unsigned int v = 0;
            std::sscanf(poolCopy(scanBuffer + p, hexLen), "%x", &v);
            mLval.i = (S32)v;
            return finish(INTCONST, p + hexLen);
        }
        if (decLen && decLen >= fltLen) {
            // A decimal too large for the interpreter's signed integers is the number it writes,
            // not what its low bits happen to hold: it stands as its own digits, as if quoted, so
            // it reads as that number and passes on as that text (the parser folds the one
            // exception, -2147483648, back to an integer).
            unsigned long long value = std::strtoull(poolCopy(scanBuffer + p, decLen), nullptr, 10);
            if (value <= 0x7FFFFFFFull) {
                mLval.i = (S32)value;
                return finish(INTCONST, p + decLen);
            }
            mLval.str = poolCopy(scanBuffer + p, decLen);
            return finish(STRATOM, p + decLen);
        }
        mLval.f = floatValue(p, fltLen);
        return finish(FLTCONST, p + fltLen);
    }

    if (std::strchr("?[]()+-*/<>|.!:;{},&%^~=", c)) {
        mLval.i = c;
        return finish(c, p + 1);
    }
    return finish(ILLEGAL_TOKEN, p + 1);
}

Scanner gMainScanner(mainSyntax, CMDlval, CMDerror);
Scanner gBasScanner(basSyntax, BASlval, BASerror);

} // namespace

// Main syntax

void CMDSetScanBuffer(const char* text, const char* name) {
    gMainScanner.setScanBuffer(text, name);
}
void CMDrestart(void*) {
    gMainScanner.restart();
}
S32 CMDlex() {
    return gMainScanner.lex();
}
const char* CMDGetCurrentFile() {
    return gMainScanner.fileName;
}
S32 CMDGetCurrentLine() {
    return gMainScanner.nodeLine;
}
void CMDSetNodeLine(S32 line) {
    gMainScanner.nodeLine = line;
}
const char* CMDGetScanBuffer() {
    return gMainScanner.scanBuffer;
}
S32 CMDGetScanIndex() {
    return gMainScanner.scanIndex;
}
S32 CMDGetLineIndex() {
    return gMainScanner.lineIndex;
}

// Second syntax

void BASSetScanBuffer(const char* text, const char* name) {
    gBasScanner.setScanBuffer(text, name);
}
void BASrestart(void*) {
    gBasScanner.restart();
}
S32 BASlex() {
    return gBasScanner.lex();
}
const char* BASGetCurrentFile() {
    return gBasScanner.fileName;
}
S32 BASGetCurrentLine() {
    return gBasScanner.nodeLine;
}
void BASSetNodeLine(S32 line) {
    gBasScanner.nodeLine = line;
}
S32 BASGetLineIndex() {
    return gBasScanner.lineIndex;
}

//------------------------------------------------------------------------------
// String escapes

bool collapseEscape(char* buf) {
    S32 len = (S32)std::strlen(buf) + 1;
    for (S32 i = 0; i < len;) {
        if (buf[i] != '\\') {
            i++;
            continue;
        }
        S32 dstOfs = i;
        unsigned char c = (unsigned char)buf[i + 1];
        S32 consumed;
        unsigned char out;
        bool twoBytes = false;
        if (c == 'x') {
            if (!isHex((unsigned char)buf[i + 2]) || !isHex((unsigned char)buf[i + 3]))
                return false;
            char hex[3] = {buf[i + 2], buf[i + 3], 0};
            out = (unsigned char)std::strtol(hex, nullptr, 16);
            consumed = 4;
        } else if (c == 'c') {
            static const unsigned char digitCodes[] = {1, 2, 3, 4, 5, 6, 7, 11, 12, 14};
            unsigned char d = (unsigned char)buf[i + 2];
            if (d == 'r')
                out = 15;
            else if (d == 'p')
                out = 16;
            else if (d == 'o')
                out = 17;
            else if (isDigit(d))
                out = digitCodes[d - '0'];
            else
                return false;
            consumed = 3;
            twoBytes = out == 1 && i == 0;
        } else if (c == 'n') {
            out = '\n';
            consumed = 2;
        } else if (c == 'r') {
            out = '\r';
            consumed = 2;
        } else if (c == 't') {
            out = '\t';
            consumed = 2;
        } else {
            out = c;
            consumed = 2;
        }
        S32 written = twoBytes ? 2 : 1;
        if (twoBytes) {
            buf[dstOfs] = 2;
            buf[dstOfs + 1] = 1;
        } else {
            buf[dstOfs] = (char)out;
        }
        std::memmove(buf + dstOfs + written, buf + i + consumed, len - (i + consumed));
        len -= consumed - written;
        i = dstOfs + written;
        if (c == 0)
            break; // a backslash before the terminator: the terminator was written
    }
    return true;
}

namespace {
const char colorDigit[16] = {0, '0', '1', '2', '3', '4', '5', '6', 0, 0, 0, '7', '8', 0, '9', 'r'};
} // namespace

size_t expandEscapeLength(const char* src) {
    size_t length = 0;
    for (; *src; src++) {
        unsigned char c = (unsigned char)*src;
        if (c == '"' || c == '\\' || c == '\'' || c == '\r' || c == '\n' || c == '\t')
            length += 2;
        else if (c < 16 && colorDigit[c])
            length += 3;
        else if (c < 32)
            length += 4;
        else
            length += 1;
    }
    return length;
}

void expandEscape(char* dst, const char* src) {
    for (; *src; src++) {
        unsigned char c = (unsigned char)*src;
        if (c == '"' || c == '\\' || c == '\'') {
            *dst++ = '\\';
            *dst++ = (char)c;
        } else if (c == '\r') {
            *dst++ = '\\';
            *dst++ = 'r';
        } else if (c == '\n') {
            *dst++ = '\\';
            *dst++ = 'n';
        } else if (c == '\t') {
            *dst++ = '\\';
            *dst++ = 't';
        } else if (c < 16 && colorDigit[c]) {
            *dst++ = '\\';
            *dst++ = 'c';
            *dst++ = colorDigit[c];
        } else if (c < 32) {
            std::sprintf(dst, "\\x%02X", c);
            dst += 4;
        } else {
            *dst++ = (char)c;
        }
    }
    *dst = 0;
}
