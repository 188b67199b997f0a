// Script functions of the console core: output, evaluation, tracing, packages, the documentation
// dump and the requests that go to the platform (quit, restart, clipboard, web pages, input).
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/consoleInternal.h"
#include "console/stringStack.h"
#include "console/textConvert.h"
#include "platform/disc/platformFile.h"
#include "platform/game/gameInterface.h"
#include "platform/platformAssert.h"
#include "platform/platformInput.h"
#include "platform/platformProcess.h"

namespace {

std::string joinArgs(S32 argc, const char** argv) {
    std::string text;
    for (S32 i = 1; i < argc; i++)
        text += argv[i];
    return text;
}

} // namespace

// Referenced by Con::init so that the records below are always linked in.
void conLinkConsoleFunctions() {}

ConsoleFunction(echo, void, 2, 0, "") {
    Con::printf("%s", joinArgs(argc, argv).c_str());
}

ConsoleFunction(warn, void, 2, 0, "") {
    Con::warnf("%s", joinArgs(argc, argv).c_str());
}

ConsoleFunction(error, void, 2, 0, "") {
    Con::errorf("%s", joinArgs(argc, argv).c_str());
}

ConsoleFunction(eval, const char*, 2, 2, "") {
    return Con::evaluate(argv[1], false, nullptr);
}

ConsoleFunction(call, const char*, 2, 0, "") {
    return Con::execute(argc - 1, argv + 1);
}

ConsoleFunction(trace, void, 2, 2, "") {
    gEvalState.mTrace = dAtob(argv[1]);
    Con::printf("Console trace is %s", gEvalState.mTrace ? "on." : "off.");
}

ConsoleFunction(backtrace, void, 1, 1, "") {
    std::string text;
    for (Dictionary* frame : gEvalState.mFrames) {
        text += "->";
        if (frame->mFrameNamespace && frame->mFrameNamespace->mNamespaceName) {
            text += frame->mFrameNamespace->mNamespaceName;
            text += "::";
        }
        if (frame->mFrameName)
            text += frame->mFrameName;
    }
    char* buf = Con::getReturnBuffer((U32)text.size() + 1);
    std::memcpy(buf, text.c_str(), text.size() + 1);
    Con::printf("BackTrace: %s", buf);
}

ConsoleFunction(isPackage, bool, 2, 2, "") {
    // Scripts ask about the same name over and over. A package comes to exist only with a
    // function declared in it, which changes the namespace cache sequence, so the last answer
    // holds while the sequence and the text stay the same.
    static char lastText[32];
    static bool lastAnswer = false;
    static U32 lastSequence = 0;
    static bool known = false;
    size_t len = std::strlen(argv[1]);
    if (known && lastSequence == Namespace::getCacheSequence() && std::strcmp(lastText, argv[1]) == 0)
        return lastAnswer;
    // Package names are interned when declared, so a name never interned names none; looking it
    // up leaves the string table as it was.
    StringTableEntry name = Con::internLookup(argv[1]);
    bool answer = name && Namespace::isPackage(name);
    known = len < sizeof(lastText);
    if (known) {
        std::memcpy(lastText, argv[1], len + 1);
        lastAnswer = answer;
        lastSequence = Namespace::getCacheSequence();
    }
    return answer;
}

ConsoleFunction(activatePackage, void, 2, 2, "") {
    Namespace::activatePackage(Con::intern(argv[1]));
}

ConsoleFunction(deactivatePackage, void, 2, 2, "") {
    Namespace::deactivatePackage(Con::intern(argv[1]));
}

ConsoleFunction(getVariable, const char*, 2, 2, "") {
    return Con::getVariable(argv[1]);
}

ConsoleFunction(isFunction, bool, 2, 2, "") {
    return Con::isFunction(argv[1]);
}

ConsoleFunction(cls, void, 1, 1, "") {
    Con::cls();
}

ConsoleFunction(deleteVariables, void, 2, 2, "") {
    gEvalState.mGlobals.deleteVariables(argv[1]);
}

ConsoleFunction(setLogMode, void, 2, 2, "") {
    Con::setLogMode(dAtoi(argv[1]));
}

ConsoleFunction(quitWithErrorMessage, void, 2, 2, "") {
    if (PlatformAssert::processAssert(PlatformAssert::Fatal_ISV, "consoleFunctions", 766, argv[1]))
        Platform::debugBreak();
}

ConsoleFunction(dumpConsoleFunctions, void, 1, 1, "") {
    Namespace::dumpFunctions();
}

ConsoleFunction(dumpConsoleClasses, void, 1, 1, "") {
    Namespace::dumpClasses();
}

// On this host a quit ends the program once the running scripts return (see Platform).
ConsoleFunction(quit, void, 1, 1, "") {
    Platform::postQuitMessage(0);
}

ConsoleFunction(restartInstance, void, 1, 1, "") {
    if (Game)
        Game->setRestart(true);
    Platform::postQuitMessage(0);
}

ConsoleFunction(getExecutableName, const char*, 1, 1, "") {
    return Platform::getExecutableName();
}

ConsoleFunction(getClipboard, const char*, 1, 1, "") {
    const char* text = Platform::getClipboard();
    return text ? text : "";
}

ConsoleFunction(setClipboard, bool, 2, 2, "") {
    return Platform::setClipboard(argv[1]);
}

// A full address goes to the browser as it is; a name that expands to a disc file or directory
// becomes a file address below the working directory; anything else is taken for a web host.
ConsoleFunction(gotoWebPage, void, 2, 2, "") {
    const char* address = argv[1];
    if (std::strstr(address, "://")) {
        Platform::openWebBrowser(address);
        return;
    }
    char expanded[2048];
    if (!Con::expandScriptFilename(expanded, sizeof(expanded), address))
        return;
    std::string url;
    if (Platform::isFile(expanded) || Platform::isDirectory(expanded)) {
        url = "file://";
        url += Platform::getWorkingDirectory();
        url += "/";
    } else {
        url = "http://";
    }
    url += expanded;
    Platform::openWebBrowser(url.c_str());
}

ConsoleFunction(activateDirectInput, void, 1, 1, "") {
    if (!Input::isActive())
        Input::activate();
}

ConsoleFunction(deactivateDirectInput, void, 1, 1, "") {
    if (Input::isActive())
        Input::deactivate();
}
