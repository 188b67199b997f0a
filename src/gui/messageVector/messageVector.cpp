/*
 * Keeps an ordered list of tagged lines, each with its own heap copy of the text, and reports
 * changes to spectators by index so that they can mirror the list. Insertions and deletions alter
 * the list first and then go out through spectatorMessage. Registering and unregistering replay
 * the present lines to the one spectator concerned, as insertions from the front or deletions from
 * the back. The script methods at the end check positions or emptiness where that matters and then
 * use the same C++ methods.
 */
#include "gui/messageVector/messageVector.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/fileObject/fileObject.h"
#include "platform/loadScope.h"
#include "platform/platformString.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

IMPLEMENT_CLASS_RECORD(MessageVector);

void MessageVector::registerClass() {
    AbstractClassRep::registerClassRep(&MessageVector::dynClassRep);
}

// Frees the texts without notifying anyone; the farewell notices belong to onRemove.
MessageVector::~MessageVector() {
    for (MessageLine& line : mMessageLines)
        delete[] line.message;
}

bool MessageVector::onAdd() {
    return Parent::onAdd();
}

void MessageVector::onRemove() {
    // Spectators may unregister from inside these calls; iterate over a copy of the list.
    std::vector<SpectatorRef> spectators = mSpectators;
    // Only notices go out here; the lines themselves stay in the list until the destructor.
    // Counting down keeps each index valid in a mirror that shrinks with every notice: for three
    // lines a spectator hears 2, 1, 0.
    for (U32 i = getNumLines(); i-- > 0;)
        for (const SpectatorRef& spectator : spectators)
            spectator.callback(spectator.spectatorKey, LineDeleted, i);
    for (const SpectatorRef& spectator : spectators)
        spectator.callback(spectator.spectatorKey, VectorDeletion, 0);
    // With the list empty, a deletion after this point notifies nobody.
    mSpectators.clear();
    Parent::onRemove();
}

bool MessageVector::insertLine(U32 position, const char* text, S32 tag) {
    if (position > getNumLines())
        return false;
    // The line's copy and its place in the list are taken as a load: a line the heaps cannot
    // hold is refused by its size, and the vector stays as it was.
    const size_t length = std::strlen(text);
    const bool taken = Memory::tryLoad([&] {
        // The unique_ptr owns the copy until the list has taken the pointer, so an insertion that
        // throws frees the text again.
        std::unique_ptr<char[]> copy(new char[length + 1]);
        std::memcpy(copy.get(), text, length + 1);
        mMessageLines.insert(mMessageLines.begin() + position, MessageLine{copy.get(), tag});
        // The list owns the text from here on; releasing it before the insertion would leak it on
        // a failure.
        copy.release();
    });
    if (!taken) {
        Con::errorf("MessageVector %d: not enough memory for a line of %llu bytes; it is not added", S32(getId()),
                    static_cast<unsigned long long>(length));
        return false;
    }
    // Sent after the insertion, so a spectator can already read the new line with
    // getLine(position).
    spectatorMessage(LineInserted, position);
    return true;
}

void MessageVector::deleteLine(U32 position) {
    if (position >= getNumLines())
        return;
    delete[] mMessageLines[position].message;
    mMessageLines.erase(mMessageLines.begin() + position);
    // The text is freed and the later lines have moved down by now, so getLine(position) no longer
    // gives the deleted line. A spectator has to work from its own record of it.
    spectatorMessage(LineDeleted, position);
}

void MessageVector::popBackLine() {
    if (getNumLines())
        deleteLine(getNumLines() - 1);
}

void MessageVector::popFrontLine() {
    if (getNumLines())
        deleteLine(0);
}

// Deleting from the back moves no other line, and each removal sends its own notice. The count is
// read again on each pass because a callback may change it.
void MessageVector::clear() {
    while (getNumLines())
        deleteLine(getNumLines() - 1);
}

// The key alone identifies a spectator: a second call with a known key returns without a replay
// and keeps the first callback.
void MessageVector::registerSpectator(SpectatorCallback callback, void* spectatorKey) {
    for (const SpectatorRef& spectator : mSpectators)
        if (spectator.spectatorKey == spectatorKey)
            return;
    mSpectators.push_back(SpectatorRef{callback, spectatorKey});
    for (U32 i = 0; i < getNumLines(); i++)
        callback(spectatorKey, LineInserted, i);
}

void MessageVector::unregisterSpectator(void* spectatorKey) {
    for (size_t s = 0; s < mSpectators.size(); s++) {
        if (mSpectators[s].spectatorKey != spectatorKey)
            continue;
        // A copy rather than a reference, because a callback that changes mSpectators could move
        // or remove the entry during the replay.
        SpectatorRef spectator = mSpectators[s];
        for (U32 i = getNumLines(); i-- > 0;)
            spectator.callback(spectatorKey, LineDeleted, i);
        // Look the key up again: the callbacks may have changed the list.
        for (size_t t = 0; t < mSpectators.size(); t++) {
            if (mSpectators[t].spectatorKey == spectatorKey) {
                mSpectators.erase(mSpectators.begin() + t);
                break;
            }
        }
        // Keys are unique in the list, so one match ends the search; the error below is reached
        // only when no entry has the key.
        return;
    }
    Con::errorf(ConsoleLogEntry::Plain,
                "MessageVector::unregisterSpectator: tried to unregister a spectator that isn't subscribed!");
}

void MessageVector::spectatorMessage(MessageCode code, U32 lineIndex) {
    // A copy, so a spectator that registers or unregisters meanwhile changes no loop in flight.
    std::vector<SpectatorRef> spectators = mSpectators;
    // A spectator that registers during this loop misses this message, but its own replay already
    // reflects the change.
    for (const SpectatorRef& spectator : spectators)
        spectator.callback(spectator.spectatorKey, code, lineIndex);
}

bool MessageVector::dump(const char* fileName, const char* header) {
    Con::printf("Dumping message vector %s to %s...", getName() ? getName() : "", fileName);
    FileObject file;
    if (!file.openForWrite(fileName, false))
        return false;
    if (header)
        file.writeLine(header);
    file.writeLine(std::to_string(getNumLines()).c_str());
    std::string escaped;
    for (const MessageLine& line : mMessageLines) {
        // Gives expandEscape four characters for each byte of text plus a terminator: a text of 5
        // bytes gets 21.
        escaped.assign(std::strlen(line.message) * 4 + 1, '\0');
        expandEscape(escaped.data(), line.message);
        // Going through c_str() stops at the terminator and leaves the unused zeros of the buffer
        // out of the file.
        std::string out = std::to_string(line.messageTag) + " " + escaped.c_str();
        file.writeLine(out.c_str());
    }
    file.close();
    return true;
}

// ---- script interface ----

static U32 scriptIndex(const char* text) {
    // Text that does not start with a number gives 0, the first line. "-1" becomes 4294967295,
    // which the range checks of the callers refuse.
    return U32(std::strtoul(text, nullptr, 10));
}

// The result is a copy, so it does not point into a line that deleteLine may free. Passing the
// text through "%s" keeps its percent signs from being read as formats.
static const char* returnCopy(const char* text) {
    return Con::formatReturnBuffer(U32(std::strlen(text)) + 1, "%s", text);
}

ConsoleMethod(MessageVector, clear, void, 2, 2, "()") {
    object->clear();
}

ConsoleMethod(MessageVector, pushBackLine, void, 4, 4, "(text, tag)") {
    object->pushBackLine(argv[2], dAtoi(argv[3]));
}

ConsoleMethod(MessageVector, popBackLine, bool, 2, 2, "()") {
    if (!object->getNumLines()) {
        Con::errorf(ConsoleLogEntry::Plain, "MessageVector::popBackLine(): underflow");
        return false;
    }
    object->popBackLine();
    return true;
}

ConsoleMethod(MessageVector, pushFrontLine, void, 3, 4, "(text, [tag])") {
    object->pushFrontLine(argv[2], argc == 4 ? dAtoi(argv[3]) : 0);
}

ConsoleMethod(MessageVector, popFrontLine, bool, 2, 2, "()") {
    if (!object->getNumLines()) {
        Con::errorf(ConsoleLogEntry::Plain, "MessageVector::popFrontLine(): underflow");
        return false;
    }
    object->popFrontLine();
    return true;
}

// A position equal to the count appends: with 3 lines, 0 to 3 are accepted here but only 0 to 2 by
// deleteLine.
ConsoleMethod(MessageVector, insertLine, bool, 4, 5, "(position, text, [tag])") {
    U32 position = scriptIndex(argv[2]);
    if (position > object->getNumLines())
        return false;
    return object->insertLine(position, argv[3], argc == 5 ? dAtoi(argv[4]) : 0);
}

ConsoleMethod(MessageVector, deleteLine, bool, 3, 3, "(position)") {
    U32 position = scriptIndex(argv[2]);
    if (position >= object->getNumLines())
        return false;
    object->deleteLine(position);
    return true;
}

ConsoleMethod(MessageVector, dump, void, 3, 4, "(fileName, [header])") {
    object->dump(argv[2], argc == 4 ? argv[3] : nullptr);
}

ConsoleMethod(MessageVector, getNumLines, S32, 2, 2, "()") {
    return S32(object->getNumLines());
}

// Tags need not be unique; the line nearest the front wins. An empty result can also be a matching
// line with no text, which getLineIndexByTag tells apart by its -1.
ConsoleMethod(MessageVector, getLineTextByTag, const char*, 3, 3, "(tag)") {
    S32 tag = dAtoi(argv[2]);
    for (U32 i = 0; i < object->getNumLines(); i++)
        if (object->getLine(i).messageTag == tag)
            return returnCopy(object->getLine(i).message);
    return "";
}

ConsoleMethod(MessageVector, getLineIndexByTag, S32, 3, 3, "(tag)") {
    S32 tag = dAtoi(argv[2]);
    for (U32 i = 0; i < object->getNumLines(); i++)
        if (object->getLine(i).messageTag == tag)
            return S32(i);
    return -1;
}

ConsoleMethod(MessageVector, getLineText, const char*, 3, 3, "(index)") {
    U32 index = scriptIndex(argv[2]);
    if (index >= object->getNumLines()) {
        Con::errorf(ConsoleLogEntry::Plain, "MessageVector::getLineText(con): out of bounds line");
        return "";
    }
    return returnCopy(object->getLine(index).message);
}

// The 0 returned for a bad index can also be a real tag; the console error marks the difference.
ConsoleMethod(MessageVector, getLineTag, S32, 3, 3, "(index)") {
    U32 index = scriptIndex(argv[2]);
    if (index >= object->getNumLines()) {
        Con::errorf(ConsoleLogEntry::Plain, "MessageVector::getLineTag(con): out of bounds line");
        return 0;
    }
    return object->getLine(index).messageTag;
}
