/*
 * Describes a shape by a base file and a list of sequence files, sends that description over a bit
 * stream, and builds the shape from it. preload loads the base shape through ResourceManager and
 * imports the sequences into that shape object. What has been imported is recorded on the shape,
 * not on the datablock, so a repeated preload continues where the last one stopped.
 */
#include "ts/tsShapeConstruct.h"

#include "console/console.h"
#include "console/loadBoundary.h"
#include "core/bitStream.h"
#include "core/stringTable.h"
#include "sim/consoleTypes.h"

#include <cstdio>
#include <cstring>
#include <string>

IMPLEMENT_NET_CLASS_RECORD(TSShapeConstructor, 1, AbstractClassRep::NetTypeDataBlock, 0);

void TSShapeConstructor::registerClass() {
    AbstractClassRep::registerClassRep(&TSShapeConstructor::dynClassRep);
}

void TSShapeConstructor::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Media");
    addField("baseShape", TypeFilename, FIELD_OFFSET(baseShape, TSShapeConstructor));
    endGroup("Media");
    addGroup("Sequences");
    for (S32 i = 0; i < MaxSequences; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "sequence%d", i);
        // The name buffer is local and rewritten on each turn, so the field is given the string
        // table's pointer instead. Each field's offset is that of its own array slot.
        addField(StringTable->insert(name), TypeFilename,
                 FIELD_OFFSET(sequence, TSShapeConstructor) + size_t(i) * sizeof(StringTableEntry));
    }
    endGroup("Sequences");
}

TSShapeConstructor::~TSShapeConstructor() = default;

bool TSShapeConstructor::onAdd() {
    return Parent::onAdd();
}

// unpackData must read in this same order. Empty slots are not sent, so entries 0 and 2 arrive as
// 0 and 1. The count has 7 bits and can be at most 127.
void TSShapeConstructor::packData(BitStream* stream) {
    Parent::packData(stream);
    stream->writeString(baseShape ? baseShape : "", 255);
    S32 count = 0;
    for (StringTableEntry s : sequence)
        count += s ? 1 : 0;
    stream->writeInt(count, 7);
    for (StringTableEntry s : sequence)
        if (s)
            stream->writeString(s, 255);
}

void TSShapeConstructor::unpackData(BitStream* stream) {
    Parent::unpackData(stream);
    baseShape = stream->readSTString();
    S32 count = stream->readInt(7);
    // Slots past the count become null, the end mark at which preload stops.
    for (S32 i = 0; i < MaxSequences; ++i)
        sequence[i] = i < count ? stream->readSTString() : nullptr;
}

// Names from a datablock (possibly sent by a peer) resolve inside the resource tree only.
static bool insideResourceTree(const char* name) {
    if (!name || !*name || name[0] == '/' || name[0] == '\\' || std::strchr(name, ':'))
        return false;
    std::string n = name;
    for (char& c : n)
        if (c == '\\')
            c = '/';
    size_t at = 0;
    for (;;) {
        size_t slash = n.find('/', at);
        // Only a whole segment equal to ".." is rejected: "a/../b" fails, while "a/..b" passes.
        // Backslashes were turned into slashes above so that they split segments too.
        if (n.compare(at, slash == std::string::npos ? std::string::npos : slash - at, "..") == 0 &&
            (slash == std::string::npos ? n.size() - at : slash - at) == 2)
            return false;
        if (slash == std::string::npos)
            return true;
        at = slash + 1;
    }
}

// errorBuffer must hold 256 bytes. It is written only for sequence errors; a bad base name or a
// failed base load returns false without a message.
bool TSShapeConstructor::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer))
        return false;
    if (!insideResourceTree(baseShape) || !ResourceManager)
        return false;
    shape = ResourceManager->load(baseShape);
    if (!shape)
        return false;
    TSShape* target = shape.getObject();
    if (target->getSequencesConstructed())
        return true;

    // A missing file does not stop the loop, so the other sequences are still imported, but the
    // result is false and the shape stays unmarked for another try. A refused or failed import
    // returns at once.
    bool missing = false;
    for (S32 i = 0; i < MaxSequences && sequence[i]; ++i) {
        // An entry imported by an earlier, partly failed preload is not imported again.
        if (target->hasConstructedEntry(sequence[i]))
            continue;
        char entry[256];
        std::snprintf(entry, sizeof(entry), "%s", sequence[i]);
        // An entry is a file name, optionally followed by blanks and a new name: "run.dsq fast" is
        // cut at 7 and opens "run.dsq".
        size_t cut = std::strcspn(entry, " \t");
        bool renamed = entry[cut] != 0;
        std::string fileName(entry, cut);
        Stream* s = insideResourceTree(fileName.c_str()) ? ResourceManager->openStream(fileName.c_str()) : nullptr;
        if (!s || s->getStatus() != Stream::Ok) {
            if (s)
                ResourceManager->closeStream(s);
            std::snprintf(errorBuffer, 256, "Missing sequence %s for %s", sequence[i], baseShape);
            missing = true;
            continue;
        }
        // Refused by the sequence file's name; the shape keeps what it held.
        bool ok = false;
        const bool held = Con::loadOrRefuse(fileName.c_str(),
                                            [&] { ok = target->importSequences(s) && s->getStatus() == Stream::Ok; });
        // Closed before the results are checked, so neither error return leaves the stream open.
        ResourceManager->closeStream(s);
        if (!held) {
            std::snprintf(errorBuffer, 256, "Not enough memory for sequence %s of %s", sequence[i], baseShape);
            return false;
        }
        if (!ok) {
            std::snprintf(errorBuffer, 256, "Load sequence %s failed for %s", sequence[i], baseShape);
            return false;
        }
        target->addConstructedEntry(sequence[i]);
        if (renamed && !target->sequences.empty()) {
            const char* space = std::strchr(entry, ' ');
            const char* tab = std::strchr(entry, '\t');
            // renamed means that at least one blank was found. If only blanks follow the file
            // name, the sequence keeps its name; otherwise just the last sequence in the shape is
            // renamed.
            const char* name = space > tab ? space : tab;
            while (*name == ' ' || *name == '\t')
                ++name;
            if (*name)
                target->sequences.back().nameIndex = target->addName(name);
        }
    }
    if (!missing)
        target->setSequencesConstructed(true);
    return !missing;
}
