// The documentation dump: the script interface printed as a pseudo header with documentation
// comments, one Con::printf per line.
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/consoleInternal.h"

namespace {

const char* typeName(S32 kind) {
    static const char* const names[] = {"Script", "string", "int", "float", "void", "bool"};
    if (kind >= 0 && kind < S32(sizeof(names) / sizeof(names[0])))
        return names[kind];
    return "";
}

bool gInGroup = false;

// Splits a usage text into the argument list and the comment.
void splitUsage(const char* usage, const char* name, std::string& args, std::string& comment) {
    std::string text = usage ? usage : "";
    size_t open = text.find('(');
    size_t close = text.find(')');
    size_t dot = text.find('.');
    auto take = [&](size_t from) {
        size_t end = text.find(')', from);
        if (end == std::string::npos) {
            args.clear();
            comment.clear();
            return;
        }
        args = text.substr(from + 1, end - from - 1);
        comment = text.substr(end + 1);
    };
    if (!text.empty() && text[0] == '(') {
        take(0);
        return;
    }
    if (open != std::string::npos && close != std::string::npos && dot != std::string::npos && dot < open &&
        open < close) {
        take(open);
        return;
    }
    if (open != std::string::npos && name) {
        size_t at = text.find(name);
        if (at != std::string::npos && at < open && text.find(')', open) != std::string::npos) {
            take(open);
            return;
        }
    }
    args.clear();
    comment = text;
}

} // namespace

void Namespace::printNamespaceEntries(Namespace* ns) {
    for (Entry* e = ns->mFirstEntry; e; e = e->mNextEntry) {
        if (e->mKind == Entry::KindGroup) {
            if (!gInGroup) {
                Con::printf("%s", "");
                Con::printf("   /*! @name %s", e->cb.mGroupName ? e->cb.mGroupName : "");
                if (e->mUsageText && *e->mUsageText) {
                    Con::printf("   ");
                    Con::printf("   %s", e->mUsageText);
                }
                Con::printf("   @{ */");
            } else {
                Con::printf("   /// @}");
                Con::printf("%s", "");
            }
            gInGroup = !gInGroup;
            continue;
        }
        if (e->mKind < Entry::KindScript && e->mKind != Entry::KindOverload) {
            Con::printf("   // got an unknown thing?? %d", int(e->mKind));
            continue;
        }
        const char* name = e->mEntryName;
        const char* type = typeName(e->mKind);
        if (e->mKind == Entry::KindOverload) {
            name = e->cb.mGroupName;
            type = "unknown_overload";
            for (Entry* other = ns->mFirstEntry; other && name; other = other->mNextEntry)
                if (other->mKind >= Entry::KindScript && other->mEntryName && !std::strcmp(other->mEntryName, name)) {
                    type = typeName(other->mKind);
                    break;
                }
        }
        std::string args, comment;
        splitUsage(e->mUsageText, name, args, comment);
        if (!comment.empty() && comment[0] != ';')
            Con::printf("   /*! %s */", comment.c_str());
        Con::printf("   %s%s %s(%s) {}", "virtual ", type, name ? name : "", args.c_str());
    }
}

void Namespace::dumpFunctions() {
    Con::printf("namespace Global {");
    for (Namespace* ns = global(); ns; ns = ns->mParentNs)
        printNamespaceEntries(ns);
    Con::printf("};");
    Con::printf("%s", "");
}
