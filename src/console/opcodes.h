// The instruction set of compiled script code.
//
// Code is a flat array of code words indexed from 0 (ip). Each instruction is one opcode word
// followed by a fixed number of operand words (DECLARE_FUNCTION: 6 + argc):
//
//   ip:   | opcode | operand 1 | operand 2 | ...
//
// Operand kinds: ident (an interned name), offset (byte offset into the current string table),
// index (into the current float table), target (an ip in the same block), number, entry (a
// namespace entry cached by CALL_UNRESOLVED). In memory a word is 64 bits wide so that it can
// hold a name or entry pointer; in compiled files it is 32 bits and names are patched at load.
// The numbers are part of the compiled-file format and must not change.
#pragma once

#include "platform/types.h"

typedef U64 CodeWord;

namespace Compiler {

enum Instruction : U32 {
    DECLARE_FUNCTION = 0,        // 0: ident name, ident ns, ident package, hasBody, end target, argc, then argc idents
    NEW_OBJECT = 1,              // 1: ident parent, isDatablock, failure target
    REGISTER_OBJECT = 2,         // 2: placeAtRoot
    FINISH_OBJECT = 3,           // 3: keep
    BRANCH_IF_FLOAT_ZERO = 4,    // 4: target
    BRANCH_IF_INT_ZERO = 5,      // 5: target
    BRANCH_IF_FLOAT_NONZERO = 6, // 6: target
    BRANCH_IF_INT_NONZERO = 7,   // 7: target
    BRANCH_IF_INT_ZERO_KEEP = 8, // 8: target
    BRANCH_IF_INT_NONZERO_KEEP = 9,   // 9: target
    BRANCH = 10,                      // 10: target
    RETURN = 11,                      // 11
    FLOAT_EQ = 12,                    // 12
    FLOAT_GT = 13,                    // 13
    FLOAT_GE = 14,                    // 14
    FLOAT_LT = 15,                    // 15
    FLOAT_LE = 16,                    // 16
    FLOAT_NE = 17,                    // 17
    INT_XOR = 18,                     // 18
    INT_MOD = 19,                     // 19
    INT_AND = 20,                     // 20
    INT_OR = 21,                      // 21
    INT_NOT = 22,                     // 22
    FLOAT_NOT = 23,                   // 23
    INT_COMPLEMENT = 24,              // 24
    INT_SHIFT_RIGHT = 25,             // 25
    INT_SHIFT_LEFT = 26,              // 26
    LOGICAL_AND = 27,                 // 27
    LOGICAL_OR = 28,                  // 28
    FLOAT_ADD = 29,                   // 29
    FLOAT_SUB = 30,                   // 30
    FLOAT_MUL = 31,                   // 31
    FLOAT_DIV = 32,                   // 32
    FLOAT_NEG = 33,                   // 33
    SELECT_VAR = 34,                  // 34: ident
    SELECT_VAR_CREATE = 35,           // 35: ident
    SELECT_VAR_BY_STRING = 36,        // 36
    SELECT_VAR_BY_STRING_CREATE = 37, // 37
    LOAD_VAR_INT = 38,                // 38
    LOAD_VAR_FLOAT = 39,              // 39
    LOAD_VAR_STRING = 40,             // 40
    STORE_VAR_INT = 41,               // 41
    STORE_VAR_FLOAT = 42,             // 42
    STORE_VAR_STRING = 43,            // 43
    SELECT_OBJECT = 44,               // 44
    SELECT_NEW_OBJECT = 45,           // 45
    SELECT_FIELD = 46,                // 46: ident
    SELECT_FIELD_INDEX = 47,          // 47
    LOAD_FIELD_INT = 48,              // 48
    LOAD_FIELD_FLOAT = 49,            // 49
    LOAD_FIELD_STRING = 50,           // 50
    STORE_FIELD_INT = 51,             // 51
    STORE_FIELD_FLOAT = 52,           // 52
    STORE_FIELD_STRING = 53,          // 53
    STRING_TO_INT = 54,               // 54
    STRING_TO_FLOAT = 55,             // 55
    STRING_DISCARD = 56,              // 56
    FLOAT_TO_INT = 57,                // 57
    FLOAT_TO_STRING = 58,             // 58
    FLOAT_DISCARD = 59,               // 59
    INT_TO_FLOAT = 60,                // 60
    INT_TO_STRING = 61,               // 61
    INT_DISCARD = 62,                 // 62
    PUSH_INT_CONST = 63,              // 63: number
    PUSH_FLOAT_CONST = 64,            // 64: index
    TAGGED_STRING_CONST = 65,         // 65: offset
    STRING_CONST = 66,                // 66: offset
    IDENT_CONST = 67,                 // 67: ident
    CALL_UNRESOLVED = 68,             // 68: ident function, ident namespace, callType
    CALL = 69,                        // 69: ident function, entry or ident, callType
    STR_APPEND = 70,                  // 70
    STR_APPEND_CHAR = 71,             // 71: character
    STR_APPEND_UNDERSCORE = 72,       // 72
    STR_PUSH_SEPARATE = 73,           // 73
    STR_JOIN = 74,                    // 74
    STR_DROP = 75,                    // 75
    STR_EQUAL_NOCASE = 76,            // 76
    STR_PUSH_ARG = 77,                // 77
    STR_PUSH_FRAME = 78,              // 78
    BREAKPOINT = 79,                  // 79
    INVALID_OPCODE = 80,              // any opcode from here on ends the block as RETURN does
};

// The branches: one operand, the target.
inline bool isBranch(U32 op) {
    return op >= BRANCH_IF_FLOAT_ZERO && op <= BRANCH;
}

// Operand words that follow each opcode (DECLARE_FUNCTION: 6 plus its argc).
inline U32 operandCount(U32 op) {
    switch (op) {
    case DECLARE_FUNCTION:
        return 6;
    case NEW_OBJECT:
    case CALL_UNRESOLVED:
    case CALL:
        return 3;
    case REGISTER_OBJECT:
    case FINISH_OBJECT:
    case BRANCH_IF_FLOAT_ZERO:
    case BRANCH_IF_INT_ZERO:
    case BRANCH_IF_FLOAT_NONZERO:
    case BRANCH_IF_INT_NONZERO:
    case BRANCH_IF_INT_ZERO_KEEP:
    case BRANCH_IF_INT_NONZERO_KEEP:
    case BRANCH:
    case SELECT_VAR:
    case SELECT_VAR_CREATE:
    case SELECT_FIELD:
    case PUSH_INT_CONST:
    case PUSH_FLOAT_CONST:
    case TAGGED_STRING_CONST:
    case STRING_CONST:
    case IDENT_CONST:
    case STR_APPEND_CHAR:
        return 1;
    default:
        return 0;
    }
}

const char* opcodeName(U32 op);

} // namespace Compiler
