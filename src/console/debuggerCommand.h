// One line of the script debugger's protocol, read into its command and fields. The patterns are
// tried in the protocol's order, with scanf's rules: a space matches any run of white space
// (also none), %s a run of non-space characters, %d a decimal number, %[^\n] one or more
// characters up to the line end. Commands without fields must be the whole line.
//
//   CEVAL %[^\n]                      BRKVARSET %s %d %[^\n]        BRKVARCLR %s
//   BRKSET %s %d %s %d %[^\n]         BRKCLR %s %d                  BRKCLRALL
//   BRKNEXT  CONTINUE  STEPIN  STEPOVER  STEPOUT                   EVAL %s %d %[^\n]
//   FILELIST                          BREAKLIST %s
#pragma once

#include "platform/types.h"

#include <string>

struct DebuggerCommand {
    enum Kind {
        Invalid,
        CEval,
        BrkVarSet,
        BrkVarClr,
        BrkSet,
        BrkClr,
        BrkClrAll,
        BrkNext,
        Continue,
        StepIn,
        StepOver,
        StepOut,
        Eval,
        FileList,
        BreakList,
    };
    Kind kind = Invalid;
    // Texts in the order of the pattern's %s and %[^\n] fields, numbers in the order of its %d.
    std::string text[3];
    S32 number[2] = {};
};

// `line` holds `length` bytes without the line end.
DebuggerCommand parseDebuggerCommand(const char* line, U32 length);
