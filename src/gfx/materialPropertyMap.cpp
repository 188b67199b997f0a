/*
 * Stores the properties that scripts give to materials and finds them by name or index.
 * addMaterialMapping() passes its script arguments to addMapping(), which checks lengths and room
 * first and only then interns strings and changes mMapEntries. Entries hold interned string
 * pointers and lie in one vector in the order they were first added; lookups scan it from the
 * front. A pointer from a lookup points into that vector, so it must not be kept across the adding
 * of a new material.
 */
#include "gfx/materialPropertyMap.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/stringTable.h"
#include "platform/loadTripwire.h"
#include "platform/platformString.h"
#include "sim/scriptNumber.h"
#include "sim/sim.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

IMPLEMENT_CLASS_RECORD(MaterialPropertyMap);

namespace {

const char* skipBlanks(const char* p) {
    while (*p == ' ' || *p == '\t')
        p++;
    return p;
}

bool hasPrefix(const char* text, const char* prefix) {
    // Only as many characters as the prefix has are compared, without regard to case, so
    // "Detail:rock" counts as "detail:".
    return dStrnicmp(text, prefix, dsize_t(std::strlen(prefix))) == 0;
}

// The map name a "detail:" or "environment:" parameter gives, as its start and length; false for
// other parameters.
bool mapName(const char* param, const char*& start, size_t& length) {
    if (hasPrefix(param, "detail:")) {
        start = skipBlanks(param + 7);
        length = std::strlen(start);
        return true;
    }
    if (hasPrefix(param, "environment:")) {
        // A map name, one space, the factor.
        start = skipBlanks(param + 12);
        const char* space = std::strchr(start, ' ');
        // For "environment: sky 0.5" start points at "sky 0.5" and length is 3; without a space
        // the name runs to the end of the text.
        length = space ? size_t(space - start) : std::strlen(start);
        return true;
    }
    return false;
}

} // namespace

void MaterialPropertyMap::registerClass() {
    AbstractClassRep::registerClassRep(&MaterialPropertyMap::dynClassRep);
}

MaterialPropertyMap::MaterialPropertyMap() = default;

// Because case is ignored, "Rock" and "rock" share one entry. A null or unknown name gives -1,
// which the two name lookups below turn into a null pointer.
S32 MaterialPropertyMap::getIndexFromName(const char* name) const {
    if (!name)
        return -1;
    for (size_t i = 0; i < mMapEntries.size(); i++)
        if (dStricmp(mMapEntries[i].name, name) == 0)
            return S32(i);
    return -1;
}

const MaterialPropertyMap::MapEntry* MaterialPropertyMap::getMapEntry(const char* name) const {
    S32 i = getIndexFromName(name);
    return i < 0 ? nullptr : &mMapEntries[i];
}

MaterialPropertyMap::MapEntry* MaterialPropertyMap::getNCMapEntry(const char* name) {
    S32 i = getIndexFromName(name);
    return i < 0 ? nullptr : &mMapEntries[i];
}

const MaterialPropertyMap::MapEntry* MaterialPropertyMap::getMapEntryFromIndex(S32 index) const {
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    return index >= 0 && size_t(index) < mMapEntries.size() ? &mMapEntries[index] : nullptr;
}

// Goes over the parameters twice: once to refuse names that are too long while nothing has
// changed, then again to fill the entry. A parameter it does not understand gives a warning only,
// and the result is still true.
bool MaterialPropertyMap::addMapping(S32 argc, const char** argv) {
    if (argc < 1 || !argv[0])
        return false;
    // Names are interned, and what the table holds stays: a name no material can have is refused
    // before anything is kept.
    const size_t nameLength = std::strlen(argv[0]);
    if (nameLength > MaxNameLength) {
        Con::errorf("Error, material name of %zu characters (at most %d): %.40s... not mapped", nameLength,
                    int(MaxNameLength), argv[0]);
        return false;
    }
    for (S32 i = 1; i < argc; i++) {
        const char* start = nullptr;
        size_t length = 0;
        if (argv[i] && mapName(argv[i], start, length) && length > MaxNameLength) {
            Con::errorf("Error, map name of %zu characters (at most %d) for material %s: not mapped", length,
                        int(MaxNameLength), argv[0]);
            return false;
        }
    }
    MapEntry* entry = getNCMapEntry(argv[0]);
    // The name is looked up before this test, so a material already in a full map can still be
    // remapped.
    if (!entry && mMapEntries.size() >= MaxEntries) {
        Con::errorf("Error, the material map holds %d materials already: %s not mapped", int(MaxEntries), argv[0]);
        return false;
    }
    const char* material = StringTable->insert(argv[0]);
    if (entry) {
        Con::warnf("Warning, overwriting material properties for: %s", material);
    } else {
        // The table doubles as it grows, to at most its bound of materials.
        Memory::EngineOwned own("the material map holds at most MaxEntries materials",
                                U64(MaxEntries) * sizeof(MapEntry));
        mMapEntries.emplace_back();
        entry = &mMapEntries.back();
    }
    entry->name = material;
    // Clearing both map names makes a remapped material lose a detail or environment map that the
    // new parameters leave out.
    entry->detailMapName = nullptr;
    entry->environMapName = nullptr;
    entry->reserved[0] = entry->reserved[1] = 0;

    for (S32 i = 1; i < argc; i++) {
        const char* param = argv[i];
        const char* start = nullptr;
        size_t length = 0;
        if (hasPrefix(param, "detail:")) {
            // The rest of the parameter is the name, spaces included, unlike the environment name,
            // which stops at the first space.
            entry->detailMapName = StringTable->insert(skipBlanks(param + 7));
        } else if (mapName(param, start, length)) {
            // The name may be followed by a factor, so it is copied out to get its own terminator
            // before it is interned.
            entry->environMapName = StringTable->insert(std::string(start, length).c_str());
            const char* space = start[length] == ' ' ? start + length : nullptr;
            F32 factor = 0.0f;
            // The factor is the text after the space; when it is absent or cannot be read as a
            // number, it is 0.
            if (space && !ScriptNumber::toFloat(space + 1, "environment factor", &factor))
                factor = 0.0f;
            entry->environMapFactor = factor;
        } else if (hasPrefix(param, "color:")) {
            F32 c[5] = {0, 0, 0, 0, 0};
            // Both colours share the first three numbers and differ in alpha: 1, 0.5, 0, 0.8, 0
            // gives (1, 0.5, 0, 0.8) and (1, 0.5, 0, 0). If the five cannot be read, the colours
            // stay unchanged.
            if (ScriptNumber::toFloatList(param + 6, 5, "material puff colour", c)) {
                entry->puffColor[0].set(c[0], c[1], c[2], c[3]);
                entry->puffColor[1].set(c[0], c[1], c[2], c[4]);
            }
        } else if (hasPrefix(param, "sound:")) {
            // Text that does not start with a number gives sound 0.
            entry->sound = std::atoi(param + 6);
        } else if (param[0]) {
            Con::warnf("Warning, misunderstood material parameter: %s in materialEntry %s", param, material);
        }
    }
    return true;
}

ConsoleFunction(addMaterialMapping, bool, 2, 99, "(materialName, [params...])") {
    MaterialPropertyMap* map = dynamic_cast<MaterialPropertyMap*>(Sim::findObject("MaterialPropertyMap"));
    if (!map) {
        Con::errorf("Error, cannot find the global material map object");
        return false;
    }
    // argv[0] is the script function's own name; stepping past it puts the material name first, as
    // addMapping() expects.
    return map->addMapping(argc - 1, argv + 1);
}
