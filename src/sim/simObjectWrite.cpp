#include "console/console.h"
#include "core/stream.h"
#include "sim/consoleTypes.h"
#include "sim/simFieldDictionary.h"
#include "sim/simObject.h"
#include "sim/simSet.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

// Script text of objects: `write` and `writeFields` for sets and the object save file.

namespace {

void writeText(Stream& stream, const std::string& text) {
    stream.write(U32(text.size()), text.data());
}

void writeTabs(Stream& stream, U32 count) {
    for (U32 i = 0; i < count; i++)
        writeText(stream, "   ");
}

std::string expanded(const char* text) {
    std::string out(std::strlen(text) * 4 + 1, '\0');
    expandEscape(out.data(), text);
    out.resize(std::strlen(out.c_str()));
    return out;
}

bool isMarker(const AbstractClassRep::Field* field) {
    return field->fieldType < 0;
}

} // namespace

void SimObject::writeFields(Stream& stream, U32 tabStop) {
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
                std::string copy(value);
                if (!writeField(field.fieldName, copy.c_str()))
                    continue;
                char opening[512];
                if (field.elementCount == 1)
                    std::snprintf(opening, sizeof(opening), "%s = \"", field.fieldName);
                else
                    std::snprintf(opening, sizeof(opening), "%s[%u] = \"", field.fieldName, unsigned(i));
                std::string line = opening;
                const char* rest = copy.c_str();
                if (field.fieldType == TypeFilename) {
                    if (!docRoot.empty() && strncasecmp(rest, docRoot.c_str(), docRoot.size()) == 0) {
                        line += ".";
                        rest += docRoot.size() - 1;
                    } else if (!modRoot.empty() && strncasecmp(rest, modRoot.c_str(), modRoot.size()) == 0) {
                        line += "~";
                        rest += modRoot.size() - 1;
                    }
                }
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
        for (U32 i = 0; i < size(); i++)
            at(i)->write(stream, tabStop, flags);
    }
}

void SimFieldDictionary::writeFields(SimObject* object, Stream& stream, U32 tabStop) {
    for (SimFieldDictionaryIterator it(this); *it; ++it) {
        Entry* entry = *it;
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

// No file can be opened for writing until the resource manager offers a write directory, so a
// save answers false and writes nothing, as on the console.
bool SimObject::save(const char*, bool) {
    return false;
}
