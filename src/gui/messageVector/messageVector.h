// MessageVector: a script-visible list of tagged text lines (a chat or event history) that
// display controls watch through plain callbacks.
//
// File written by dump (text lines, each ended as FileObject ends lines):
//   [header]            only when one is given
//   count               number of lines, decimal
//   tag text            one per line: the tag, one blank, the text with escapes expanded
#pragma once

#include "sim/simObject.h"

#include <vector>

class MessageVector : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(MessageVector)
    // Adds the class to the class registry; before the registry is initialised.
    static void registerClass();

    enum MessageCode { LineInserted = 0, LineDeleted = 1, VectorDeletion = 2 };
    typedef void (*SpectatorCallback)(void* spectatorKey, MessageCode code, U32 lineIndex);

    struct MessageLine {
        char* message;
        S32 messageTag;
    };

    MessageVector() = default;
    ~MessageVector() override;

    bool onAdd() override;
    void onRemove() override;

    // The caller keeps position <= the number of lines (insert) and < it (delete). False when
    // the line is not added: a position past the end, or a line the heaps cannot hold (said).
    virtual bool insertLine(U32 position, const char* text, S32 tag);
    virtual void deleteLine(U32 position);

    void pushBackLine(const char* text, S32 tag) { insertLine(getNumLines(), text, tag); }
    void pushFrontLine(const char* text, S32 tag) { insertLine(0, text, tag); }
    void popBackLine();
    void popFrontLine();
    void clear();

    U32 getNumLines() const { return U32(mMessageLines.size()); }
    const MessageLine& getLine(U32 index) const { return mMessageLines[index]; }

    // A new spectator is told of every line there is, from the first; a key registers once.
    void registerSpectator(SpectatorCallback callback, void* spectatorKey);
    // The spectator is told every line went away, from the last, and is then dropped.
    void unregisterSpectator(void* spectatorKey);
    void spectatorMessage(MessageCode code, U32 lineIndex);

    bool dump(const char* fileName, const char* header);

private:
    struct SpectatorRef {
        SpectatorCallback callback;
        void* spectatorKey;
    };

    std::vector<MessageLine> mMessageLines;
    std::vector<SpectatorRef> mSpectators;
};
