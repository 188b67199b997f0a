// Feeds arbitrary lines to the script debugger's command reader. Every field it returns must be
// text taken from the line, and commands without fields must be the whole line.
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/debuggerCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    size_t start = 0;
    while (start <= size) {
        size_t end = start;
        while (end < size && text[end] != '\n' && text[end] != '\r')
            end++;
        std::string line(text + start, end - start);
        DebuggerCommand command = parseDebuggerCommand(line.data(), U32(line.size()));
        for (const std::string& field : command.text)
            if (!field.empty() && line.find(field) == std::string::npos)
                std::abort();
        if (command.kind == DebuggerCommand::Continue && line != "CONTINUE")
            std::abort();
        if (command.kind == DebuggerCommand::Invalid && !command.text[0].empty())
            std::abort();
        start = end + 1;
    }
    return 0;
}
