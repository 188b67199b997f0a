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
        if (op >= INVALID_OPCODE)
            return true; // ends the run
        switch (op) {
        case DECLARE_FUNCTION: // calls disabled: the body is jumped over, never run
            ip = (U32)cb->code[ip + 5];
            continue;
        case REGISTER_OBJECT:
            return false;
        case NEW_OBJECT:
            if ((U32)cb->code[ip + 3] <= ip)
                return false;
            break;
        case BRANCH_IF_FLOAT_ZERO:
        case BRANCH_IF_INT_ZERO:
        case BRANCH_IF_FLOAT_NONZERO:
        case BRANCH_IF_INT_NONZERO:
        case BRANCH_IF_INT_ZERO_KEEP:
        case BRANCH_IF_INT_NONZERO_KEEP:
        case BRANCH:
            if ((U32)cb->code[ip + 1] <= ip)
                return false;
            break;
        default:
            break;
        }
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
