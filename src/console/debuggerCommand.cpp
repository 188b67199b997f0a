/*
 * Turns one line of debugger text into a DebuggerCommand by trying patterns in a fixed order and
 * taking the first that fits. parseDebuggerCommand runs most field patterns through scan, then
 * compares the words that must be the whole line, then tries EVAL, FILELIST and BREAKLIST. Because
 * scan stores fields as it reads them, a failed attempt can leave some behind, so the command is
 * made afresh before the next pattern. A line that fits nothing gives kind Invalid with empty
 * fields.
 */
#include "console/debuggerCommand.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace {

bool isSpace(char c) {
    // std::isspace is undefined for negative values other than EOF, which a plain char can hold
    // for bytes above 127.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Matches `pattern` against the line; true when every field of the pattern was read.
bool scan(const char* line, U32 length, const char* pattern, DebuggerCommand& out) {
    U32 pos = 0;
    // Next free slots in out.text and out.number. BRKSET needs the most, three texts and two
    // numbers, which is just what DebuggerCommand holds; a longer pattern needs larger arrays.
    U32 texts = 0, numbers = 0;
    for (const char* p = pattern; *p;) {
        if (*p == ' ') {
            while (pos < length && isSpace(line[pos]))
                pos++;
            p++;
        } else if (p[0] == '%' && p[1] == 's') {
            while (pos < length && isSpace(line[pos]))
                pos++;
            U32 start = pos;
            while (pos < length && !isSpace(line[pos]))
                pos++;
            if (pos == start)
                return false;
            out.text[texts++].assign(line + start, pos - start);
            p += 2;
        } else if (p[0] == '%' && p[1] == 'd') {
            while (pos < length && isSpace(line[pos]))
                pos++;
            bool negative = false;
            if (pos < length && (line[pos] == '-' || line[pos] == '+'))
                negative = line[pos++] == '-';
            U32 start = pos;
            long long value = 0;
            while (pos < length && line[pos] >= '0' && line[pos] <= '9') {
                // Once past INT_MAX the remaining digits are consumed but not added, so value
                // cannot overflow: 99999999999 stops growing at 9999999999 and is stored as
                // 2147483647.
                if (value <= INT_MAX)
                    value = value * 10 + (line[pos] - '0');
                pos++;
            }
            if (pos == start)
                return false;
            if (negative)
                value = -value;
            out.number[numbers++] = S32(value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : value);
            p += 2;
        } else if (std::strncmp(p, "%[^\n]", 5) == 0) {
            U32 start = pos;
            while (pos < length && line[pos] != '\n')
                pos++;
            if (pos == start)
                return false;
            out.text[texts++].assign(line + start, pos - start);
            p += 5;
        } else {
            if (pos >= length || line[pos] != *p)
                return false;
            pos++;
            p++;
        }
    }
    // Text after the last field is not looked at: "BRKCLR a 5 x" still matches BRKCLR with "a" and
    // 5.
    return true;
}

} // namespace

DebuggerCommand parseDebuggerCommand(const char* line, U32 length) {
    static const struct {
        const char* pattern;
        DebuggerCommand::Kind kind;
    } kPatterns[] = {
        {"CEVAL %[^\n]", DebuggerCommand::CEval},     {"BRKVARSET %s %d %[^\n]", DebuggerCommand::BrkVarSet},
        {"BRKVARCLR %s", DebuggerCommand::BrkVarClr}, {"BRKSET %s %d %s %d %[^\n]", DebuggerCommand::BrkSet},
        {"BRKCLR %s %d", DebuggerCommand::BrkClr},
    };
    static const struct {
        const char* name;
        DebuggerCommand::Kind kind;
    } kWords[] = {
        {"BRKCLRALL", DebuggerCommand::BrkClrAll}, {"BRKNEXT", DebuggerCommand::BrkNext},
        {"CONTINUE", DebuggerCommand::Continue},   {"STEPIN", DebuggerCommand::StepIn},
        {"STEPOVER", DebuggerCommand::StepOver},   {"STEPOUT", DebuggerCommand::StepOut},
    };
    DebuggerCommand command;
    for (const auto& p : kPatterns) {
        if (scan(line, length, p.pattern, command)) {
            command.kind = p.kind;
            return command;
        }
        // "BRKCLRALL" tried as BRKCLR stores "ALL" in text[0] before the missing number fails it;
        // without this reset that text would stay in the result.
        command = DebuggerCommand();
    }
    for (const auto& w : kWords) {
        // Comparing lengths first keeps memcmp inside the line and turns down a word with anything
        // after it.
        if (length == std::strlen(w.name) && std::memcmp(line, w.name, length) == 0) {
            command.kind = w.kind;
            return command;
        }
    }
    if (scan(line, length, "EVAL %s %d %[^\n]", command)) {
        command.kind = DebuggerCommand::Eval;
        return command;
    }
    command = DebuggerCommand();
    if (length == 8 && std::memcmp(line, "FILELIST", 8) == 0) {
        command.kind = DebuggerCommand::FileList;
        return command;
    }
    if (scan(line, length, "BREAKLIST %s", command)) {
        command.kind = DebuggerCommand::BreakList;
        return command;
    }
    return DebuggerCommand();
}
