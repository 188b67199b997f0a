// Feeds arbitrary bytes to the compiled-file loader; a file it accepts is also listed, which
// walks every instruction and operand it validated.
#include <string>

#include "console/codeBlock.h"
#include "console/console.h"

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size)
{
    static bool started = [] {
        Con::init();
        return true;
    }();
    (void)started;
    CodeBlock* cb = new CodeBlock;
    if (cb->read(Con::intern("fuzz.cs"), data, (U32)size)) {
        std::string listing;
        cb->dumpInstructions(listing);
    }
    delete cb;
    return 0;
}
