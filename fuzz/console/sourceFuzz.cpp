// Feeds arbitrary text to the compiler, once in each syntax. Whatever compiles must load back
// from its compiled form (the loader's checks accept everything the compiler writes).
#include <cstdlib>
#include <string>

#include "console/codeBlock.h"
#include "console/console.h"

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    static bool started = [] {
        Con::init();
        return true;
    }();
    (void)started;
    std::string text((const char*)data, size);
    text = text.c_str(); // the scanner reads up to the first zero byte
    for (const char* name : {"fuzz.cs", "fuzz.bas"}) {
        std::string bytes;
        CodeBlock* compiler = new CodeBlock;
        bool compiled = compiler->compile(bytes, Con::intern(name), text.c_str());
        delete compiler;
        if (compiled) {
            CodeBlock* cb = new CodeBlock;
            if (!cb->read(Con::intern(name), (const U8*)bytes.data(), (U32)bytes.size()))
                std::abort();
            delete cb;
        }
    }
    return 0;
}
