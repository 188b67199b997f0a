// ConsoleLogger: a script object that copies every console line of at least its severity into a
// text file below the host's write directory.
#pragma once

#include "console/console.h"
#include "sim/simObject.h"

#include <cstdio>
#include <vector>

class ConsoleLogger : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(ConsoleLogger)
    static void initPersistFields();
    // Adds the class to the class registry; before the registry is initialised.
    static void registerClass();

    ConsoleLogger() = default;
    ~ConsoleLogger() override;

    bool processArguments(S32 argc, const char** argv) override;
    bool attach();
    bool detach();
    bool isAttached() const { return mAttached; }

    static void logCallback(ConsoleLogEntry::Level level, const char* text);

private:
    static void initialize();
    void openFile();
    void closeFile();

    bool mAttached = false;
    std::FILE* mFile = nullptr; // null when the name lies outside the write directory
    bool mAppend = false;
    StringTableEntry mFileName = nullptr;
    S32 mLevel = ConsoleLogEntry::Normal;

    static std::vector<ConsoleLogger*> mActiveLoggers;
    static bool smInitialized;
};
