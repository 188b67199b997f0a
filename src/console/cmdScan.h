// Scanners of the two script syntaxes: token codes, token values and the scanner interfaces.
// The second syntax uses the same codes plus a few keywords of its own.
#pragma once

#include "console/stringTableEntry.h"

enum CmdToken {
    CMD_END = 0,
    rwDEFINE = 258,  // function
    rwDECLARE = 260, // new
    rwBREAK = 261,
    rwELSE = 262,
    rwCONTINUE = 263,
    rwIF = 265,
    rwRETURN = 267,
    rwWHILE = 268,
    rwDO = 269,
    rwCASEDEFAULT = 273, // default
    rwFOR = 274,
    rwDATABLOCK = 275,
    rwSWITCH = 276,
    rwCASE = 277,
    rwSWITCHSTR = 278, // switch$
    rwCASEOR = 279,    // or
    rwPACKAGE = 280,
    rwNAMESPACE = 281,
    ILLEGAL_TOKEN = 283,
    INTCONST = 285,
    VAR = 287,
    IDENT = 288,
    STRATOM = 289,
    TAGATOM = 290,
    FLTCONST = 291,
    opMINUSMINUS = 292,
    opPLUSPLUS = 293,
    opSHLTOK = 295,
    opSHRTOK = 296,
    opPLASN = 297,
    opMIASN = 298,
    opMLASN = 299,
    opDVASN = 300,
    opMODASN = 301,
    opANDASN = 302,
    opXORASN = 303,
    opORASN = 304,
    opSLASN = 305,
    opSRASN = 306,
    opEQTOK = 308,
    opNETOK = 309,
    opGETOK = 310,
    opLETOK = 311,
    opANDTOK = 312,
    opORTOK = 313,
    opSTREQ = 314,
    opCOLONCOLON = 315,
    opSTRNE = 319,

    // Keywords of the second syntax only.
    rwTHEN = 330,
    rwEND = 331,
    rwCFOR = 332, // reserved, in no production
    rwTO = 333,   // reserved, in no production
    rwSTEP = 334, // reserved, in no production
};

struct CmdTokenValue {
    S32 i = 0;
    F64 f = 0;
    StringTableEntry s = nullptr; // names
    char* str = nullptr;          // literal texts (pool copies)
};

extern CmdTokenValue CMDlval;
extern CmdTokenValue BASlval;

void CMDSetScanBuffer(const char* text, const char* fileName);
void CMDrestart(void* input);
S32 CMDlex();
const char* CMDGetCurrentFile();
S32 CMDGetCurrentLine();
S32 CMDparse();
void CMDerror(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Scanner position used by the error report: the scan buffer, the read position of the line
// reader, and the scanner's own line count.
const char* CMDGetScanBuffer();
S32 CMDGetScanIndex();
S32 CMDGetLineIndex();
// The line at the end of the last token the parser consumed (new nodes take their line from it).
void CMDSetNodeLine(S32 line);

// The second syntax: the same interface over its own scanner state.
void BASSetScanBuffer(const char* text, const char* fileName);
void BASrestart(void* input);
S32 BASlex();
const char* BASGetCurrentFile();
S32 BASGetCurrentLine();
S32 BASparse();
void BASerror(const char* format, ...) __attribute__((format(printf, 1, 2)));
S32 BASGetLineIndex();
void BASSetNodeLine(S32 line);
