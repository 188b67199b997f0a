// TSShapeConstructor: a datablock that adds the animations of sequence files to a base shape when
// it is preloaded. Every user of the shared shape then sees them.
//
// Pack form: base data, baseShape (string, at most 255 characters), the number of set sequence
// entries (7 bits), then each set entry in index order (string, at most 255 characters).
#pragma once

#include "core/res/resManager.h"
#include "sim/simDataBlock.h"
#include "ts/tsShape.h"

class TSShapeConstructor : public SimDataBlock {
    typedef SimDataBlock Parent;

public:
    enum { MaxSequences = 127 };

    // File name of the base shape; null when unset.
    StringTableEntry baseShape = nullptr;
    // "file" or "file<space or tab>name": the file's sequences, the last one renamed when a name
    // follows.
    StringTableEntry sequence[MaxSequences] = {};
    Resource<TSShape> shape;

    DECLARE_CLASS_RECORD(TSShapeConstructor)
    static void initPersistFields();
    // Makes the class known to scripts (the start-up calls it before the console starts).
    static void registerClass();

    TSShapeConstructor() = default;
    ~TSShapeConstructor() override;

    bool onAdd() override;
    void packData(BitStream* stream) override;
    void unpackData(BitStream* stream) override;
    // Loads the base shape and imports every sequence entry once. errorBuffer holds 256 bytes.
    bool preload(bool server, char* errorBuffer) override;
};
