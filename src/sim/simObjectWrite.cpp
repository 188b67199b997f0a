/*
 * Turns objects into script text and saves that text in a file. SimObject::save reads the old
 * file, has the object write itself into a memory stream, puts the result between two marker lines
 * and replaces the file by renaming. The write methods recurse through sets, and each object emits
 * its class fields before its dynamic ones. Save and writeFields also share the console variables
 * $DocRoot and $ModRoot, which are set only around the write and shorten file names.
 */
#include "console/console.h"
#include "console/loadBoundary.h"
#include "platform/loadTripwire.h"
#include "core/stream.h"
#include "sim/consoleTypes.h"
#include "sim/simFieldDictionary.h"
#include "sim/simObject.h"
#include "sim/simSet.h"

#include "sdk/os/hostConfig.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <strings.h>
#include <vector>

// Script text of objects: `write` and `writeFields` for sets and the object save file.

namespace {

// Writes the bare characters, with neither a length nor a closing zero.
void writeText(Stream& stream, const std::string& text) {
    stream.write(U32(text.size()), text.data());
}

void writeTabs(Stream& stream, U32 count) {
    for (U32 i = 0; i < count; i++)
        writeText(stream, "   ");
}

// Allows four output characters for each input character plus the closing zero, so a text of 3
// gets 13 bytes; expandEscape must never need more. The string is then cut to its real length, or
// the spare zeros would reach the stream.
std::string expanded(const char* text) {
    std::string out(std::strlen(text) * 4 + 1, '\0');
    expandEscape(out.data(), text);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Negative types mark groups and deprecated fields and have no value to write.
bool isMarker(const AbstractClassRep::Field* field) {
    return field->fieldType < 0;
}

} // namespace

void SimObject::writeFields(Stream& stream, U32 tabStop) {
    // Both are empty outside a save unless something else sets them, and file names are then
    // written in full.
    std::string docRoot = Con::getVariable("$DocRoot");
    std::string modRoot = Con::getVariable("$ModRoot");
    if (AbstractClassRep* rep = getClassRep()) {
        for (const AbstractClassRep::Field& field : rep->mFieldList) {
            if (isMarker(&field))
                continue;
            for (U32 i = 0; i < field.elementCount; i++) {
                char index[16];
                std::snprintf(index, sizeof(index), "%u", unsigned(i));
                const char* value = getDataField(field.fieldName, index);
                if (!value)
                    continue;
                // Copied before writeField runs, so that nothing it does can change the text
                // behind the pointer. A false answer from writeField leaves the element out.
                std::string copy(value);
                if (!writeField(field.fieldName, copy.c_str()))
                    continue;
                char opening[512];
                // A single value is written as name = "...", an array element with its index, as
                // in name[2] = "...".
                if (field.elementCount == 1)
                    std::snprintf(opening, sizeof(opening), "%s = \"", field.fieldName);
                else
                    std::snprintf(opening, sizeof(opening), "%s[%u] = \"", field.fieldName, unsigned(i));
                std::string line = opening;
                const char* rest = copy.c_str();
                if (field.fieldType == TypeFilename) {
                    // The document root is tried first because save cuts both roots from the same
                    // name, so the mod root is a prefix of it and would otherwise win. The root's
                    // final slash is kept: with "data/maps/", "data/maps/sky.png" becomes
                    // "./sky.png", and with mod root "data/", "data/art/a.png" becomes
                    // "~/art/a.png". Case is ignored.
                    if (!docRoot.empty() && strncasecmp(rest, docRoot.c_str(), docRoot.size()) == 0) {
                        line += ".";
                        rest += docRoot.size() - 1;
                    } else if (!modRoot.empty() && strncasecmp(rest, modRoot.c_str(), modRoot.size()) == 0) {
                        line += "~";
                        rest += modRoot.size() - 1;
                    }
                }
                // Escaped so that a quote inside the value cannot end the string early.
                line += expanded(rest);
                line += "\";\r\n";
                writeTabs(stream, tabStop);
                writeText(stream, line);
            }
        }
    }
    if (mFieldDictionary && mCanSaveDynamicFields)
        mFieldDictionary->writeFields(this, stream, tabStop);
}

void SimObject::write(Stream& stream, U32 tabStop, U32 flags) {
    if ((flags & SelectedOnly) && !isSelected())
        return;
    writeTabs(stream, tabStop);
    char head[1024];
    std::snprintf(head, sizeof(head), "new %s(%s) {\r\n", getClassName(), mName ? mName : "");
    writeText(stream, head);
    writeFields(stream, tabStop + 1);
    writeTabs(stream, tabStop);
    writeText(stream, "};\r\n");
}

void SimSet::write(Stream& stream, U32 tabStop, U32 flags) {
    // Held over the whole walk so that the members stay put. The mutex is recursive, so calls made
    // below may lock the same set again.
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    if (!(flags & SelectedOnly) || isSelected()) {
        writeTabs(stream, tabStop);
        char head[1024];
        std::snprintf(head, sizeof(head), "new %s(%s) {\r\n", getClassName(), getName() ? getName() : "");
        writeText(stream, head);
        writeFields(stream, tabStop + 1);
        if (size() > 0) {
            writeText(stream, "\r\n");
            for (U32 i = 0; i < size(); i++)
                at(i)->write(stream, tabStop + 1, flags);
        }
        writeTabs(stream, tabStop);
        writeText(stream, "};\r\n");
    } else {
        // An unselected set writes no block of its own but still visits its members, at its own
        // depth, so selected objects inside it are not lost.
        for (U32 i = 0; i < size(); i++)
            at(i)->write(stream, tabStop, flags);
    }
}

void SimFieldDictionary::writeFields(SimObject* object, Stream& stream, U32 tabStop) {
    for (SimFieldDictionaryIterator it(this); *it; ++it) {
        Entry* entry = *it;
        // Names that the class also declares are skipped, since the class field loop handles them.
        if (object->findField(entry->slotName) || !object->writeField(entry->slotName, entry->value))
            continue;
        writeTabs(stream, tabStop + 1);
        std::string line = entry->slotName;
        line += " = \"";
        line += expanded(entry->value);
        line += "\";\r\n";
        writeText(stream, line);
    }
}

namespace {

// Save compares whole lines with these texts. If either changes, blocks in existing files are no
// longer recognised.
const char* const beginMessage = "//--- OBJECT WRITE BEGIN ---";
const char* const endMessage = "//--- OBJECT WRITE END ---";

// A stream that collects the text before it goes to the file in one piece.
class TextStream : public Stream {
public:
    std::string text;
    bool hasCapability(Capability cap) const override { return cap == CapWrite; }
    U32 getPosition() const override { return U32(text.size()); }
    // The stream only grows at its end, so its position is always its size.
    bool setPosition(U32) override { return false; }
    U32 getStreamSize() override { return U32(text.size()); }

protected:
    bool _read(U32, void*) override { return false; }
    bool _write(U32 size, const void* buffer) override {
        text.append(static_cast<const char*>(buffer), size);
        return true;
    }
};

// A file that cannot be opened gives no lines, so saving to a new name starts from an empty file.
std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    Memory::noteOutsideRead("written file", 0);
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Binary mode leaves the carriage return in place. It is removed so that marker lines
        // match with either line ending; save puts "\r\n" back on every line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace

// Files are written only below the host's write directory, and only to relative paths that
// stay inside it.
std::string SimObject::resolveWritePath(const char* fileName) {
    const std::string& root = hostConfig().writeDir;
    if (root.empty() || !fileName || !*fileName)
        return "";
    std::filesystem::path relative(fileName);
    // The extra checks catch Windows forms that are not absolute, such as "C:file" with a drive
    // only or "\file" with a root only.
    if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory())
        return "";
    // Any ".." part is refused, even in "a/../b" which would stay inside. A name such as "a..b"
    // passes, because whole parts are compared.
    for (const auto& part : relative)
        if (part == "..")
            return "";
    return (std::filesystem::path(root) / relative).string();
}

bool SimObject::save(const char* fileName, bool selectedOnly) {
    std::string target = resolveWritePath(fileName);
    if (target.empty())
        return false;
    std::filesystem::path path(target);
    // The file's present lines are outside data: read inside a load scope, and a file the heaps
    // cannot hold is refused by name before anything is written.
    std::vector<std::string> oldLines;
    if (!Con::loadOrRefuse(fileName, [&] { oldLines = readLines(path); }))
        return false;
    std::error_code error;
    // A failure here is not reported at once; it shows when the temporary file cannot be opened.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), error);

    std::string name(fileName);
    size_t lastSlash = name.rfind('/');
    size_t firstSlash = name.find('/');
    // The roots come from the name as given, not from the resolved path: "data/maps/a.mis" gives
    // "data/maps/" and "data/". Without a slash both are empty.
    Con::setVariable("$DocRoot", lastSlash == std::string::npos ? "" : name.substr(0, lastSlash + 1).c_str());
    Con::setVariable("$ModRoot", firstSlash == std::string::npos ? "" : name.substr(0, firstSlash + 1).c_str());

    TextStream stream;
    size_t i = 0;
    for (; i < oldLines.size() && oldLines[i] != beginMessage; i++)
        stream.text += oldLines[i] + "\r\n";
    // Without a begin marker this is the end of the file, so the new block is appended and nothing
    // follows it.
    size_t afterBlock = i;
    if (i < oldLines.size()) {
        // Skip the old block; a begin marker without an end marker keeps the rest of the file.
        size_t end = i + 1;
        while (end < oldLines.size() && oldLines[end] != endMessage)
            end++;
        afterBlock = end < oldLines.size() ? end + 1 : i + 1;
    }
    stream.text += std::string(beginMessage) + "\r\n";
    write(stream, 0, selectedOnly ? SelectedOnly : 0);
    stream.text += std::string(endMessage) + "\r\n";
    for (size_t j = afterBlock; j < oldLines.size(); j++)
        stream.text += oldLines[j] + "\r\n";

    // Cleared so that a later write outside save does not shorten names by this file's folders.
    Con::setVariable("$DocRoot", "");
    Con::setVariable("$ModRoot", "");

    // Written beside the target and renamed over it, so a failed write never leaves half a file.
    std::filesystem::path temporary = path;
    // The same folder keeps the rename within one file system.
    temporary += ".tmp";
    {
        // The inner block closes the file before it is renamed. A leftover temporary file is
        // overwritten.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(stream.text.data(), std::streamsize(stream.text.size()));
        if (!out.good())
            return false;
    }
    std::filesystem::rename(temporary, path, error);
    return !error;
}
