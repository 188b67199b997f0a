// The chess board and pieces on screen: script objects built on static shapes. The board's
// datablock names a dummy shape with one node per square ("e-4" for e4, any case) and possibly
// further marker nodes; the board answers where a piece on a square stands as a transform text
// that a piece's setTransform reads unchanged.
#pragma once

#include "game/shapes/staticShape.h"

#include <string>

class TSShapeInstance;

class TableroData : public StaticShapeData {
    typedef StaticShapeData Parent;

public:
    DECLARE_CLASS_RECORD(TableroData)
    static void initPersistFields();

    TableroData();
    // Loads the dummy shape as well; fails when it cannot be loaded.
    bool preload(bool server, char* errorBuffer) override;

    // Not sent to clients: the board's ghost never asks for squares.
    const char* tableroDummy;
    Resource<TSShape> dummyShape;
};

class Tablero : public StaticShape {
    typedef StaticShape Parent;

public:
    DECLARE_CLASS_RECORD(Tablero)
    // Registers the board and piece classes with their script methods.
    static void registerClasses();

    Tablero() = default;
    ~Tablero() override;

    bool onAdd() override;
    void onRemove() override;
    bool onNewDataBlock(GameBaseData* dptr) override;

    // "x y z ax ay az angle" of the dummy shape's node with that name (any case), or the empty
    // text. The position is the board's world position plus the node's offset: the board's own
    // rotation and scale are not applied, and the rotation is the node's alone.
    std::string GetDummyTransform(const char* nodeName) const;
    // The same for the square named by the first two characters of the text (file letter, rank
    // digit), that is the node "%c-%c".
    std::string getCasillaTransform(const char* square) const;

    TableroData* getDataBlock() const { return mDataBlock; }

protected:
    SimObjectPtr<TableroData> mDataBlock;
    // Read only for node transforms, in the dummy shape's default pose.
    TSShapeInstance* mDummyInstance = nullptr;
};

class PiezaData : public StaticShapeData {
    typedef StaticShapeData Parent;

public:
    DECLARE_CLASS_RECORD(PiezaData)
    // Accepts the piece even when its shape fails to load, with a warning naming the file.
    bool preload(bool server, char* errorBuffer) override;
};

class Pieza : public StaticShape {
    typedef StaticShape Parent;

public:
    DECLARE_CLASS_RECORD(Pieza)

    bool onAdd() override;
    void onRemove() override;
    bool onNewDataBlock(GameBaseData* dptr) override;

    PiezaData* getDataBlock() const { return mDataBlock; }

protected:
    SimObjectPtr<PiezaData> mDataBlock;
};
