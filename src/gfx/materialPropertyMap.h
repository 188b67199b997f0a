// Gameplay properties that scripts attach to material names: a sound, two puff colours, a
// detail texture and an environment map with its strength. One object, named
// "MaterialPropertyMap", made at game start.
#pragma once

#include "core/color.h"
#include "core/stringTable.h"
#include "sim/simObject.h"

#include <vector>

class MaterialPropertyMap : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(MaterialPropertyMap)

    struct MapEntry {
        StringTableEntry name = nullptr;
        StringTableEntry detailMapName = nullptr;
        StringTableEntry environMapName = nullptr;
        U32 reserved[2] = {0, 0};
        F32 environMapFactor = 0.0f;
        S32 sound = -1;
        ColorF puffColor[2] = {ColorF(0, 0, 0, 1), ColorF(0, 0, 0, 1)};
    };

    // Adds the class to the object model; before the class registry is initialised.
    static void registerClass();

    // The longest name a mapping takes (a material list's names are no longer), and the most
    // materials the map holds: names come from script, and each one kept is kept for good.
    enum { MaxNameLength = 1023, MaxEntries = 4096 };

    MaterialPropertyMap();
    // argv[0] is the material name, the rest "detail:", "environment:", "color:" or "sound:".
    // A material or map name longer than MaxNameLength, or a new material once the map holds
    // MaxEntries, is refused with an error and false, the map as it was.
    bool addMapping(S32 argc, const char** argv);
    const MapEntry* getMapEntry(const char* name) const;
    MapEntry* getNCMapEntry(const char* name);
    S32 getIndexFromName(const char* name) const;
    const MapEntry* getMapEntryFromIndex(S32 index) const;
    U32 getEntryCount() const { return U32(mMapEntries.size()); }

private:
    std::vector<MapEntry> mMapEntries;
};
