/*
 * Implements a board whose squares are named nodes of a second, dummy shape, and the pieces that
 * go with it. The board's datablock loads the dummy shape in preload, and the board builds its own
 * instance of it whenever it receives a datablock. A query turns a square into a node name, looks
 * the node up in that instance and returns position and rotation as text, empty when there is no
 * answer. The script methods at the end copy that text into the console's return buffer.
 */
#include "game/shapes/tablero.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/stringTable.h"
#include "math/mQuat.h"
#include "sim/consoleTypes.h"
#include "ts/tsShapeInstance.h"

#include <cstdio>
#include <cstring>

IMPLEMENT_NET_CLASS_RECORD(TableroData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(Tablero, 1, AbstractClassRep::NetTypeObject, 0);
IMPLEMENT_NET_CLASS_RECORD(PiezaData, 1, AbstractClassRep::NetTypeDataBlock, 0);
IMPLEMENT_NET_CLASS_RECORD(Pieza, 1, AbstractClassRep::NetTypeObject, 0);

// ---- TableroData ----

TableroData::TableroData() : tableroDummy(StringTable->insert("")) {}

void TableroData::initPersistFields() {
    Parent::initPersistFields();
    addGroup("Data");
    addField("tableroDummy", TypeFilename, FIELD_OFFSET(tableroDummy, TableroData));
    endGroup("Data");
}

bool TableroData::preload(bool server, char* errorBuffer) {
    // The board's own shape does not decide: only the dummy shape must load.
    Parent::preload(server, errorBuffer);
    Resource<TSShape> loaded;
    if (ResourceManager && tableroDummy && tableroDummy[0])
        loaded = ResourceManager->load(tableroDummy, computeCRC);
    // Assigned even when nothing was loaded, so a repeated preload with an emptied tableroDummy
    // does not keep the earlier shape.
    dummyShape = loaded;
    if (dummyShape && TSShapeInstance::fitsInMemory(*dummyShape))
        return true;
    dSprintf(errorBuffer, 256, "ShapeBaseData: Couldn't load shape \"%s\"", tableroDummy ? tableroDummy : "");
    return false;
}

// ---- Tablero ----

Tablero::~Tablero() {
    // The board owns the instance; the shape under it is held by the datablock's resource.
    delete mDummyInstance;
}

bool Tablero::onAdd() {
    return Parent::onAdd();
}

void Tablero::onRemove() {
    Parent::onRemove();
}

bool Tablero::onNewDataBlock(GameBaseData* dptr) {
    mDataBlock = dynamic_cast<TableroData*>(dptr);
    if (!mDataBlock || !Parent::onNewDataBlock(dptr))
        return false;
    // The old instance reads the previous datablock's shape, so it goes before a new one is made.
    // Clearing the pointer matters when the new datablock has no dummy shape, as it would
    // otherwise dangle.
    delete mDummyInstance;
    mDummyInstance = nullptr;
    // A datablock changed by script after its preload may hold no dummy shape; the board then
    // answers no square.
    if (mDataBlock && mDataBlock->dummyShape)
        mDummyInstance = new TSShapeInstance(mDataBlock->dummyShape, true);
    return true;
}

std::string Tablero::GetDummyTransform(const char* nodeName) const {
    // The instance reads the datablock's dummy shape: without the datablock there is none.
    if (!mDummyInstance || !mDataBlock || !nodeName)
        return std::string();
    const TSShape* shape = mDummyInstance->getShape();
    // The lookup takes two steps, from text to name index and from name index to node, and either
    // can fail with a negative value.
    const S32 name = shape->findName(nodeName);
    const S32 node = name >= 0 ? shape->findNode(name) : -1;
    if (node < 0 || U32(node) >= mDummyInstance->nodeTransforms.size())
        return std::string();
    const MatrixF& m = mDummyInstance->nodeTransforms[U32(node)];
    // Only the board's position is added to the node's: a board at (10, 0, 5) and a node at (1, 2,
    // 0) give (11, 2, 5). The rotation written below is the node's own.
    const Point3F pos = getPosition() + m.getPosition();
    const AngAxisF rot(m);
    char text[256];
    std::snprintf(text, sizeof(text), "%g %g %g %g %g %g %g", pos.x, pos.y, pos.z, rot.axis.x, rot.axis.y, rot.axis.z,
                  rot.angle);
    return text;
}

std::string Tablero::getCasillaTransform(const char* square) const {
    if (!square || !square[0] || !square[1])
        return std::string();
    char name[16];
    // "e4" becomes the node name "e-4". Only the first two characters count, so "e45" asks for the
    // same node, and both are passed on in the case they were written.
    std::snprintf(name, sizeof(name), "%c-%c", square[0], square[1]);
    return GetDummyTransform(name);
}

// ---- PiezaData ----

bool PiezaData::preload(bool server, char* errorBuffer) {
    if (!Parent::preload(server, errorBuffer)) {
        // Scripts rely on the piece being accepted; the player would otherwise see nothing and
        // learn nothing.
        Con::warnf("PiezaData: %s is kept without its shape \"%s\": %s", getName() ? getName() : "piece",
                   shapeName ? shapeName : "", errorBuffer[0] ? errorBuffer : "preload failed");
        // The buffer is emptied because the datablock is accepted after all, and leftover text
        // would look like a failure to the caller. The warning above reads it first, so callers
        // must pass a buffer that already holds a terminated string.
        errorBuffer[0] = 0;
    }
    return true;
}

// ---- Pieza ----

bool Pieza::onAdd() {
    return Parent::onAdd();
}

void Pieza::onRemove() {
    Parent::onRemove();
}

bool Pieza::onNewDataBlock(GameBaseData* dptr) {
    mDataBlock = dynamic_cast<PiezaData*>(dptr);
    // A datablock of another class is refused before the base class sees it.
    if (!mDataBlock)
        return false;
    return Parent::onNewDataBlock(dptr);
}

// ---- script ----

void Tablero::registerClasses() {
    static bool done = false;
    if (done)
        return;
    done = true;
    AbstractClassRep::registerClassRep(&TableroData::dynClassRep);
    AbstractClassRep::registerClassRep(&Tablero::dynClassRep);
    AbstractClassRep::registerClassRep(&PiezaData::dynClassRep);
    AbstractClassRep::registerClassRep(&Pieza::dynClassRep);
}

namespace {

// The text passed in is a temporary that dies with the calling statement, so its characters must
// be copied out. The extra byte carries the terminating zero.
const char* returnText(const std::string& text) {
    char* ret = Con::getReturnBuffer(U32(text.size() + 1));
    std::memcpy(ret, text.c_str(), text.size() + 1);
    return ret;
}

} // namespace

ConsoleMethod(Tablero, getCasillaTransform, const char*, 3, 3, "(square) e.g. e4") {
    return returnText(object->getCasillaTransform(argv[2]));
}

ConsoleMethod(Tablero, getDummyTransform, const char*, 3, 3, "(nodeName)") {
    return returnText(object->GetDummyTransform(argv[2]));
}
