#include "console/consoleConstructor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "console/codeBlock.h"
#include "console/consoleInternal.h"
#include "console/objectModel.h"

// The section's bounds, set by the linker (both null in a program without records).
extern "C" [[gnu::weak]] const ConsoleConstructor __start_brask_console_records[];
extern "C" [[gnu::weak]] const ConsoleConstructor __stop_brask_console_records[];

namespace {

bool sameFile(const char* a, const char* b) {
    return a == b || std::strcmp(a, b) == 0;
}

// Every record in the order it was written: source files in the order the linker laid them out
// (the order their static initialisers run in), and each file's records by their sequence.
std::vector<const ConsoleConstructor*> recordsInWrittenOrder() {
    std::vector<const ConsoleConstructor*> records;
    const ConsoleConstructor* end = __stop_brask_console_records;
    records.reserve(size_t(end - __start_brask_console_records));
    for (const ConsoleConstructor* walk = __start_brask_console_records; walk < end; ++walk)
        records.push_back(walk);
    for (size_t run = 0; run < records.size();) {
        size_t runEnd = run + 1;
        while (runEnd < records.size() && sameFile(records[runEnd]->mFile, records[run]->mFile))
            ++runEnd;
        auto first = records.begin() + run, last = records.begin() + runEnd;
        auto later = [](const ConsoleConstructor* a, const ConsoleConstructor* b) { return a->mSequence > b->mSequence; };
        if (std::is_sorted(first, last, later))
            std::reverse(first, last);
        else
            std::sort(first, last, [&](const ConsoleConstructor* a, const ConsoleConstructor* b) { return later(b, a); });
        run = runEnd;
    }
    return records;
}

} // namespace

void ConsoleConstructor::setup() {
    // Records of one class mostly follow each other, so the last class's namespace is kept.
    const char* lastClass = nullptr;
    Namespace* lastNs = nullptr;
    std::vector<const ConsoleConstructor*> records = recordsInWrittenOrder();
    // A group record without usage text takes that of the group record written before it.
    std::vector<const char*> usage(records.size());
    const char* lastGroupUsage = nullptr;
    for (size_t i = 0; i < records.size(); i++) {
        usage[i] = records[i]->mUsageText;
        if (records[i]->mKind == KindGroup) {
            if (usage[i])
                lastGroupUsage = usage[i];
            else
                usage[i] = lastGroupUsage;
        }
    }
    for (size_t i = records.size(); i-- > 0;) {
        const ConsoleConstructor* walk = records[i];
        Namespace* ns = Namespace::global();
        if (walk->mClassName) {
            if (!lastClass || dStrcmp(lastClass, walk->mClassName) != 0) {
                lastClass = walk->mClassName;
                lastNs = Namespace::find(Con::intern(walk->mClassName));
            }
            ns = lastNs;
        }
        StringTableEntry name = Con::intern(walk->mEntryName);
        // A record given a null callback registers nothing.
        auto add = [&](auto callback) {
            if (callback)
                ns->addCommand(name, callback, usage[i], walk->mMinArgCount, walk->mMaxArgCount);
        };
        switch (walk->mKind) {
        case KindString:
            add(walk->mStringCallback);
            break;
        case KindInt:
            add(walk->mIntCallback);
            break;
        case KindFloat:
            add(walk->mFloatCallback);
            break;
        case KindVoid:
            add(walk->mVoidCallback);
            break;
        case KindBool:
            add(walk->mBoolCallback);
            break;
        case KindGroup:
            ns->markGroup(walk->mEntryName, usage[i]);
            break;
        case KindOverload:
            ns->addOverload(walk->mEntryName, usage[i]);
            break;
        }
    }
}

namespace {
bool gRefusedCall = false;
}

void ConsoleConstructor::refuseMethodObject(SimObject* object, const char* className, const char* methodName) {
    const char* where = CodeBlock::getNativeCallerFileLine();
    const char* colon = where ? ": " : "";
    if (!where)
        where = "";
    Con::ObjectModel* model = Con::getObjectModel();
    if (!object || !model) {
        Con::warnf(ConsoleLogEntry::ScriptReport, "%s%s%s::%s - called without an object.", where, colon, className,
                   methodName);
    } else {
        const char* objName = model->getName(object);
        Con::warnf(ConsoleLogEntry::ScriptReport, "%s%s%s::%s - object %s(%d) is a %s, not a %s.", where, colon,
                   className, methodName, objName ? objName : "", model->getId(object), model->getClassName(object),
                   className);
    }
    gRefusedCall = true;
}

bool Con::takeRefusedCall() {
    bool refused = gRefusedCall;
    gRefusedCall = false;
    return refused;
}
