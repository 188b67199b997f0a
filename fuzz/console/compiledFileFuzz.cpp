// Feeds arbitrary bytes to the compiled-file loader. A file it accepts is also listed, which
// walks every instruction and operand it validated, and run with calls disabled when its code
// can only move forward (no backward jump, no object registration, whose failure jump can lead
// back), so that every run ends.
#include <string>

#include "console/codeBlock.h"
#include "console/console.h"
#include "console/opcodes.h"

using namespace Compiler;

namespace {

bool onlyMovesForward(const CodeBlock* cb) {
    for (U32 ip = 0; ip < cb->codeSize;) {
        U32 op = (U32)cb->code[ip];
        if (op >= INVALID_OPCODE) { // ends the run where it is reached, but a branch may pass it
            ip++;
            continue;
        }
        if (op == DECLARE_FUNCTION) { // calls disabled: the body is jumped over, never run
            const U32 end = (U32)cb->code[ip + 5];
            if (end <= ip) // a body that ends before its declaration: not walked, not run
                return false;
            ip = end;
            continue;
        }
        if (op == REGISTER_OBJECT || (op == NEW_OBJECT && (U32)cb->code[ip + 3] <= ip) ||
            (isBranch(op) && (U32)cb->code[ip + 1] <= ip))
            return false;
        ip += 1 + operandCount(op);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    static bool started = [] {
        Con::init();
        return true;
    }();
    (void)started;
    CodeBlock* cb = new CodeBlock;
    if (!cb->read(Con::intern("fuzz.cs"), data, (U32)size)) {
        delete cb;
        return 0;
    }
    std::string listing;
    cb->dumpInstructions(listing);
    if (onlyMovesForward(cb)) {
        // The run holds a reference; giving it back deletes the block.
        cb->incRefCount();
        cb->exec(0, "fuzz.cs", nullptr, 0, nullptr, true, nullptr, -1);
        cb->decRefCount();
    } else {
        delete cb;
    }
    return 0;
}
