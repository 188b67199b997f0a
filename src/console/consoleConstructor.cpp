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

// Every record in the order it was written, as positions in the section: source files in the
// order the linker laid them out (the order their static initialisers run in), and each file's
// records by their sequence.
std::vector<U32> recordsInWrittenOrder(const ConsoleConstructor* records, U32 count) {
    std::vector<U32> order(count);
    for (U32 i = 0; i < count; ++i)
        order[i] = i;
    for (U32 run = 0; run < count;) {
        U32 runEnd = run + 1;
        while (runEnd < count && sameFile(records[runEnd].mFile, records[run].mFile))
            ++runEnd;
        auto first = order.begin() + run, last = order.begin() + runEnd;
        auto later = [&](U32 a, U32 b) { return records[a].mSequence > records[b].mSequence; };
        if (std::is_sorted(first, last, later))
            std::reverse(first, last);
        else
            std::sort(first, last, [&](U32 a, U32 b) { return later(b, a); });
        run = runEnd;
    }
    return order;
}

} // namespace

void ConsoleConstructor::setup() {
    const ConsoleConstructor* records = __start_brask_console_records;
    const U32 count = U32(__stop_brask_console_records - __start_brask_console_records);
    std::vector<U32> order = recordsInWrittenOrder(records, count);
    // A group record without usage text takes that of the group record written before it. Only
    // group records inherit, so only theirs are kept, in written order.
    std::vector<const char*> groupUsage;
    const char* lastGroupUsage = nullptr;
    for (U32 i : order) {
        if (records[i].mKind == KindGroup) {
            if (records[i].mUsageText)
                lastGroupUsage = records[i].mUsageText;
            groupUsage.push_back(lastGroupUsage);
        }
    }
    // Records of one class mostly follow each other, so the last class's namespace is kept.
    const char* lastClass = nullptr;
    Namespace* lastNs = nullptr;
    for (U32 at = count; at-- > 0;) {
        const ConsoleConstructor* walk = &records[order[at]];
        Namespace* ns = Namespace::global();
        if (walk->mClassName) {
            if (!lastClass || dStrcmp(lastClass, walk->mClassName) != 0) {
                lastClass = walk->mClassName;
                lastNs = Namespace::find(Con::intern(walk->mClassName));
            }
            ns = lastNs;
        }
        const char* usage = walk->mUsageText;
        if (walk->mKind == KindGroup) {
            usage = groupUsage.back();
            groupUsage.pop_back();
        }
        StringTableEntry name = Con::intern(walk->mEntryName);
        // A record given a null callback registers nothing.
        auto add = [&](auto callback) {
            if (callback)
                ns->addCommand(name, callback, usage, walk->mMinArgCount, walk->mMaxArgCount);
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
            ns->markGroup(walk->mEntryName, usage);
            break;
        case KindOverload:
            ns->addOverload(walk->mEntryName, usage);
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
