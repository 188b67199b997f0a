/*
 * Starts one console per test process, on first use, and routes each line it prints to the
 * transcript alive at that moment. Tests call reset() to drop the state earlier scripts left
 * behind, while the natives registered here stay available to scripts throughout.
 */
#include "scriptTestEnvironment.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/consoleConstructor.h"
#include "console/consoleInternal.h"

Transcript* Transcript::sActive = nullptr;

// The console is started before this transcript becomes active, so start-up output is not
// collected.
Transcript::Transcript() {
    ScriptTestEnvironment::instance();
    sActive = this;
}

// Clears the pointer without restoring an earlier transcript, so transcripts must not be nested.
Transcript::~Transcript() {
    sActive = nullptr;
}

void Transcript::consume(ConsoleLogEntry::Level, const char* text) {
    if (sActive) {
        sActive->mText += text;
        sActive->mText += "\n";
    }
}

// Test natives: a script can compile text under a file name (syntax-error reports need one),
// and natives of each result kind with argument limits.
ConsoleFunction(evalNamed, const char*, 3, 3, "") {
    return Con::evaluate(argv[2], false, argv[1]);
}

// The limits count the function name in argv[0]: 3 to 4 means two or three numbers, summed from
// index 1.
ConsoleFunction(nativeSum, S32, 3, 4, "nativeSum(a, b[, c])") {
    S32 sum = 0;
    for (S32 i = 1; i < argc; i++)
        sum += std::atoi(argv[i]);
    return sum;
}

ConsoleFunction(nativeHalf, F32, 2, 2, "") {
    return (F32)std::atof(argv[1]) / 2;
}

ConsoleFunction(nativeIsEmpty, bool, 2, 2, "") {
    return !argv[1][0];
}

ConsoleFunction(nativeVoid, void, 1, 0, "") {}

ConsoleFunction(nativeArgCount, S32, 1, 0, "") {
    return argc;
}

ConsoleFunction(linkNamespaces, bool, 3, 3, "") {
    return Con::linkNamespaces(argv[1], argv[2]);
}

// Returns its argument through the return area without copying.
ConsoleFunction(nativeEcho, const char*, 2, 2, "") {
    size_t len = std::strlen(argv[1]);
    char* ret = Con::getReturnBuffer((U32)len + 1);
    std::memmove(ret, argv[1], len + 1);
    return ret;
}

ScriptTestEnvironment& ScriptTestEnvironment::instance() {
    static ScriptTestEnvironment env;
    return env;
}

// The consumer is added before Con::init, and the model starts only once the console is up.
ScriptTestEnvironment::ScriptTestEnvironment() {
    Con::setObjectModel(&mModel);
    Con::addConsumer(Transcript::consume);
    Con::init();
    mModel.start();
}

void ScriptTestEnvironment::reset() {
    while (Namespace::getActivePackageCount())
        Namespace::unlinkPackages();
    gEvalState.mTrace = false;
    mModel.clear();
    // Entries are gathered first, so that removing them does not disturb a walk over the
    // dictionary.
    std::vector<Dictionary::Entry*> globals;
    gEvalState.mGlobals.getEntries(globals);
    for (Dictionary::Entry* e : globals)
        if (e->mValueKind < 0 && std::strcmp(e->mName, "$ScriptErrorHash"))
            gEvalState.mGlobals.remove(e);
    Con::setVariable("Con::prompt", "% ");
    Con::gWarnUndefinedScriptVariables = false;
}
