/*
 * Binds a loaded terrain file to a scene object, and keeps the client's copy of that object in
 * step with the server's. The server computes the file's CRC when the block is added and
 * packUpdate sends it; unpackUpdate stores it on the client, whose onAdd then refuses a file that
 * differs. Between setFile calls the block works through pointers into the file's own arrays, so
 * edits made through the block change the file that save writes. Holes travel and persist as
 * packed runs, live as flags on the material squares, and are summarised again in the chunks and
 * the grid levels. Height and alpha edits write raw values first; the updateGrid methods must
 * follow to bring the derived grid back into agreement.
 */
#include "terrain/terrData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "core/bitStream.h"
#include "core/crc.h"
#include "core/res/resManager.h"
#include "core/res/resStreamBytes.h"
#include "core/stream.h"
#include "core/stringTable.h"
#include "gfx/gBitmap.h"
#include "gfx/materialPropertyMap.h"
#include "net/netConnection.h"
#include "platform/loadTripwire.h"
#include "scene/objectTypes.h"
#include "scene/sceneGraph.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"
#include "terrain/blender.h"

IMPLEMENT_NET_CLASS_RECORD(TerrainBlock, 1, AbstractClassRep::NetTypeObject, 0);

// Hooks that start out null and are shared by all blocks. updateGridMaterials tests
// smFlushCacheRect before calling it, and a new caller needs the same test.
void (*TerrainBlock::smFlushCache)() = nullptr;
void (*TerrainBlock::smFlushCacheRect)(const Point2I&, const Point2I&) = nullptr;
bool (*TerrainBlock::smInitBlender)(TerrainBlock*) = nullptr;

namespace {

constexpr U32 kSquares = TerrainBlockSize * TerrainBlockSize;

// ".ter" is appended unless the name already ends in it (any case).
void terrainFileNameOf(const char* name, char* out, size_t size) {
    const char* dot = std::strrchr(name, '.');
    // Only the last dot counts: "hills.v2" becomes "hills.v2.ter", while "hills.TER" is kept as it
    // is. A result longer than the buffer is cut to fit, with its terminator.
    if (dot && !dStricmp(dot, ".ter"))
        std::snprintf(out, size, "%s", name);
    else
        std::snprintf(out, size, "%s.ter", name);
}

// The CRC of the file's bytes as they stand on the disc; the file stays loaded (and locked) meanwhile.
bool fileCrcOf(const char* name, U32& crc) {
    Stream* stream = ResourceManager->openStream(name);
    if (!stream)
        return false;
    // The result is held in a local so that the stream is closed whether or not the read
    // succeeded. The caller may use crc only when this returns true.
    const bool ok = resStreamCrc(*stream, stream->getStreamSize(), 0xFFFFFFFF, crc);
    ResourceManager->closeStream(stream);
    return ok;
}

} // namespace

TerrainBlock::TerrainBlock() {
    mTypeMask = U32(StaticObjectType) | U32(TerrainObjectType) | U32(StaticRenderedObjectType) | U32(ShadowCasterBit);
    // ScopeAlways ghosts the block to clients wherever their viewpoint is, so terrain is not
    // dropped by distance.
    mNetFlags |= Ghostable | ScopeAlways;
    // -1 marks a slot without a material property, the same value lookUpMaterialProperties starts
    // each slot from.
    std::fill(std::begin(materialPropertyIndex), std::end(materialPropertyIndex), -1);
}

// Some of these may already be gone: onRemove nulls blender and dropBlendedLightMaps nulls
// lightingObject after deleting, which makes the deletes here harmless.
TerrainBlock::~TerrainBlock() {
    delete blender;
    delete lightMap;
    delete lightingObject;
}

void TerrainBlock::registerClass() {
    AbstractClassRep::registerClassRep(&TerrainBlock::dynClassRep);
}

void TerrainBlock::consoleInit() {}

void TerrainBlock::initPersistFields() {
    // The parent's fields have to be registered first, because the removal of "position" at the
    // end takes away one that is not added here.
    Parent::initPersistFields();
    addGroup("Media");
    addField("detailTexture", TypeFilename, FIELD_OFFSET(detailTextureName, TerrainBlock));
    addField("terrainFile", TypeFilename, FIELD_OFFSET(terrainFileName, TerrainBlock));
    addField("bumpTexture", TypeFilename, FIELD_OFFSET(bumpTextureName, TerrainBlock));
    endGroup("Media");
    addGroup("Misc");
    addField("squareSize", TypeS32, FIELD_OFFSET(squareSize, TerrainBlock));
    // Holds the packed runs, not one entry per square; see checkEmptyRuns for the layout.
    addField("emptySquares", TypeS32Vector, FIELD_OFFSET(emptySquareRuns, TerrainBlock));
    addField("bumpScale", TypeF32, FIELD_OFFSET(bumpScale, TerrainBlock));
    addField("bumpOffset", TypeF32, FIELD_OFFSET(bumpOffset, TerrainBlock));
    addField("zeroBumpScale", TypeS32, FIELD_OFFSET(zeroBumpScale, TerrainBlock));
    addField("tile", TypeBool, FIELD_OFFSET(tile, TerrainBlock));
    endGroup("Misc");
    // The block places itself.
    removeField("position");
}

// Has to run before a block is added, since the load in onAdd depends on ".ter" files being given
// to constructTerrainFile.
void registerTerrainResources() {
    if (ResourceManager)
        ResourceManager->registerExtension(".ter", constructTerrainFile);
}

// ---------------------------------------------------------------------------------------------
// Adding and removing

void TerrainBlock::setFile(const Resource<TerrainFile>& newFile) {
    // A file no block uses any more leaves memory: a long session loads terrain after terrain.
    Resource<TerrainFile> previous = mFile;
    // previous still refers to the old file at this point, so the purge comes after the block's
    // own reference has moved on to the new one.
    mFile = newFile;
    previous.purge();
    TerrainFile* f = file();
    // These pointers are borrowed from the file and are refreshed as a set. With no file they all
    // become null, so none is left pointing into a file that may have left memory.
    for (U32 l = 0; l < TerrainLevels; l++)
        gridMap[l] = f ? f->gridMap[l] : nullptr;
    baseMaterialMap = f ? f->baseMaterialMap : nullptr;
    materialFileName = f ? f->materialFileName : nullptr;
    chunkMap = f ? f->chunkMap : nullptr;
    materialMap = f ? f->materialMap : nullptr;
    heightMap = f ? f->heightMap : nullptr;
    flagMap = f ? f->flagMap : nullptr;
}

// Returns false when no file is loaded, without attempting a write.
bool TerrainBlock::save(const char* fileName) {
    return file() && file()->save(fileName);
}

// Level 8 is the top of the grid: 256 >> 8 leaves one square, whose range covers the whole block.
// The answer is only as fresh as the last updateGrid, and is 0 without a file.
U16 TerrainBlock::getMinHeight() const {
    return gridMap[8] ? gridMap[8]->minHeight : 0;
}
U16 TerrainBlock::getMaxHeight() const {
    return gridMap[8] ? gridMap[8]->maxHeight : 0;
}

void TerrainBlock::lookUpMaterialProperties() {
    // The cast gives null both when nothing has that name and when the object found is of another
    // type. Every slot then ends up as -1.
    MaterialPropertyMap* map = dynamic_cast<MaterialPropertyMap*>(Sim::findObject("MaterialPropertyMap"));
    for (U32 k = 0; k < TerrainMaterialSlots; k++) {
        materialPropertyIndex[k] = -1;
        const char* name = materialFileName ? materialFileName[k] : nullptr;
        if (!name || !map)
            continue;
        // The prefix goes first, then everything up to the last slash: "terrain.desert/sand" is
        // looked up as "sand".
        if (!std::strncmp(name, "terrain.", 8))
            name += 8;
        if (const char* slash = std::strrchr(name, '/'))
            name = slash + 1;
        materialPropertyIndex[k] = map->getIndexFromName(name);
    }
}

bool TerrainBlock::onAdd() {
    if (!Parent::onAdd())
        return false;
    // Checked before the size is used to place the block. unpackUpdate applies the same limits to
    // a size that arrives over the network.
    if (squareSize < 1 || squareSize > MaxSquareSize) {
        Con::errorf("TerrainBlock: the square size %d is not a whole number from 1 to %d.", squareSize, MaxSquareSize);
        return false;
    }
    MatrixF placement(true);
    // Centres the 256 by 256 squares on the origin. With a square size of 8 the corner lies at
    // -1024 and the far edge at +1024.
    placement.setPosition(Point3F(-128.0f * squareSize, -128.0f * squareSize, 0));
    setTransform(placement);

    Resource<TerrainFile> loaded;
    if (terrainFileName && terrainFileName[0] && ResourceManager)
        loaded = ResourceManager->load(terrainFileName);
    if (!loaded) {
        if (isClientObject())
            NetConnection::setLastError("You are missing a file needed to play this mission: %s",
                                        terrainFileName ? terrainFileName : "");
        return false;
    }
    // Must come before the material lookup and the unpacking of holes, which read the pointers set
    // here.
    setFile(loaded);
    // The file was just loaded from these bytes; a check that cannot read them again (the heaps
    // refused the open) refuses the block rather than place it with a CRC no client can match.
    U32 fileCrc = 0;
    if (!fileCrcOf(terrainFileName, fileCrc))
        return false;
    lookUpMaterialProperties();

    // The box does not come from the height data, so a later change of heights needs no new box.
    mObjBox.min.set(-1e10f, -1e10f, -1e10f);
    mObjBox.max.set(1e10f, 1e10f, 1e10f);
    setGlobalBounds();
    resetWorldBox();
    setRenderTransform(mObjToWorld);

    if (isClientObject()) {
        // On a client crc already holds the server's value from unpackUpdate. It is compared,
        // never overwritten, as that would hide a mismatch.
        if (crc != fileCrc) {
            NetConnection::setLastError("Your terrain file doesn't match the version that is running on the server.");
            return false;
        }
        if (detailTextureName && detailTextureName[0])
            detailTextureHandle = TextureHandle(detailTextureName, FullMipTexture);
        if (bumpTextureName && bumpTextureName[0]) {
            bumpTextureHandle = TextureHandle(bumpTextureName, HalvedMipTexture);
            if (!bumpTextureHandle)
                Con::errorf("Error: missing bump map texture\n%s", bumpTextureName);
            else
                bumpTextureHandleB = TextureHandle(bumpTextureName, InvertedHalvedMipTexture);
        }
        // A light map that is already there is kept, so adding the block does not discard its
        // contents.
        if (!lightMap)
            lightMap = new GBitmap(512, 512, false, GBitmap::RGB5551);
        flushCache();
        if (!initMMXBlender())
            return false;
        textureCallbackKey = TextureManager::registerEventCallback(textureEventCallback, this);
        // Remembers the registration, so that onRemove unregisters only if onAdd got this far; a
        // server block or a refused one has no key to give back.
        mTextureCallbackRegistered = true;
        dynLightTexture = TextureHandle("common/lighting/lightFalloffMono", PlainTexture, true);
        // The GL emulation has no vertex buffers: the renderer draws from its own arrays.
        vertexBuffer = -1;
    } else {
        // This is the value packUpdate sends and clients compare against their own file.
        crc = fileCrc;
    }
    addToScene();
    // The holes are applied last because they write into the file's arrays, and a run list that
    // does not fit the block makes the add fail.
    return unpackEmptySquares();
}

void TerrainBlock::onRemove() {
    // The convexes naming this block leave every working list that holds them, so no collision
    // query after the removal reaches the block through them.
    for (Convex* c = sTerrainConvexList.next; c != &sTerrainConvexList;) {
        // The successor is read before retire, since retiring a convex takes it out of lists and
        // its next pointer can no longer be relied on.
        Convex* following = c->next;
        if (c->getObject() == this)
            c->retire();
        c = following;
    }
    lightMapTexture = TextureHandle();
    delete blender;
    // Nulled because the destructor deletes blender again.
    blender = nullptr;
    removeFromScene();
    vertexBuffer = -1;
    flushCache();
    if (mTextureCallbackRegistered) {
        TextureManager::unregisterEventCallback(textureCallbackKey);
        mTextureCallbackRegistered = false;
    }
    // Done after the cache flush and the removal from the scene, so the file's arrays are still in
    // place while those run. It nulls every borrowed pointer.
    setFile(Resource<TerrainFile>());
    Parent::onRemove();
}

void TerrainBlock::dropBlendedLightMaps() {
    delete lightingObject;
    lightingObject = nullptr;
    lightMapTexture = TextureHandle();
    lightMapsRefused = false;
}

// The void pointer must be the block that was passed at registration. The block therefore has to
// unregister before it is destroyed, which onRemove does.
void TerrainBlock::textureEventCallback(U32 code, void* block) {
    static_cast<TerrainBlock*>(block)->processTextureEvent(code);
}

// Evens out texel pairs along the outer edges and along the middle lines of a three-byte bitmap,
// so the texture meets itself without a step when it repeats. Other pixel sizes are left
// untouched.
void TerrainBlock::tweakTerrainBmp(GBitmap* bmp) {
    if (!bmp || bmp->bytesPerPixel != 3)
        return;
    const U32 levels = bmp->levelCount;
    // The four smallest levels are skipped: with 9 levels, 0 to 4 are blended. Adding 5 on the
    // left, rather than subtracting from the unsigned count, keeps a bitmap with fewer than five
    // levels from wrapping round.
    for (U32 level = 0; level + 5 <= levels; level++) {
        const U32 v = bmp->getWidth(level);
        // The loops below use the width for rows as well as columns, so a level lower than it is
        // wide would be overrun.
        if (v < 2 || bmp->getHeight(level) < v)
            continue;
        U8* bits = bmp->getAddress(0, 0, level);
        auto blend = [&](U32 x0, U32 y0, U32 x1, U32 y1) {
            U8* a = bits + 3 * (y0 * v + x0);
            U8* b = bits + 3 * (y1 * v + x1);
            for (U32 c = 0; c < 3; c++) {
                // The mean of two bytes without leaving eight bits, rounded down: 7 and 9 give 3 +
                // 4 + 1 = 8, and 7 and 8 give 3 + 4 + 0 = 7. The last term restores the half that
                // both shifts lost when both values are odd.
                const U8 m = U8((a[c] >> 1) + (b[c] >> 1) + (a[c] & b[c] & 1));
                a[c] = b[c] = m;
            }
        };
        for (U32 p : {0u, v / 2}) {
            // The neighbour before p, with wrap-round. For a width of 256 the pairs are 255 with 0
            // and 127 with 128; adding v first keeps the unsigned value from going below zero.
            const U32 before = (p + v - 1) % v;
            for (U32 row = 0; row < v; row++)
                blend(before, row, p, row);
            for (U32 col = 0; col < v; col++)
                blend(col, before, col, p);
        }
    }
}

// Values changed in the inspector reach clients through a full update; on a client block there is
// nothing to send.
void TerrainBlock::inspectPostApply() {
    Parent::inspectPostApply();
    if (isServerObject())
        setMaskBits(InitMask);
}

// The render transform follows at once, so the block is drawn where it collides, with no
// interpolation between the two.
void TerrainBlock::setTransform(const MatrixF& mat) {
    Parent::setTransform(mat);
    setRenderTransform(mat);
}

void TerrainBlock::processTextureEvent(U32 code) {
    if (code == 0) {
        flushCache();
        vertexBuffer = -1;
    }
}

// ---------------------------------------------------------------------------------------------
// Replication

namespace {

// The count goes first so that readRuns knows how many follow; an empty list is just a zero.
void writeRuns(BitStream* stream, const Vector<S32>& runs) {
    stream->write(U32(runs.size()));
    for (S32 run : runs)
        stream->write(run);
}

// The count comes from the peer: more runs than the packet holds is a bad update.
bool readRuns(BitStream* stream, Vector<S32>& runs) {
    U32 n = 0;
    stream->read(&n);
    // The packet size is divided instead of multiplying n, because n * 4 can wrap: 0x40000001 * 4
    // is 4 in 32 bits and would pass. The test stands before setSize so that a huge count
    // allocates nothing.
    if (!stream->isValid() || n > stream->getReadByteSize() / 4)
        return false;
    runs.setSize(n);
    for (U32 i = 0; i < n; i++)
        stream->read(&runs[i]);
    return stream->isValid();
}

} // namespace

// The order and types of the writes must match the reads in unpackUpdate exactly, as the stream
// carries no field names. The second flag is written only when the first is false, since a full
// update already contains the runs.
U32 TerrainBlock::packUpdate(NetConnection*, U32 mask, BitStream* stream) {
    if (stream->writeFlag(mask & InitMask)) {
        stream->write(crc);
        stream->writeFlag(tile);
        // At most 255 characters, which with the terminator fills the 256-byte buffers in
        // unpackUpdate.
        stream->writeString(terrainFileName ? terrainFileName : "", 255);
        stream->writeString(detailTextureName ? detailTextureName : "", 255);
        stream->writeString(bumpTextureName ? bumpTextureName : "", 255);
        if (bumpScale <= 0.0f) {
            Con::errorf("Bump scale cannot be less than or equal to 0.  Setting to 0.0001.");
            // Corrects the block's own field, not just the value sent, so the message is not
            // repeated for each client.
            bumpScale = 0.0001f;
        }
        stream->write(bumpScale);
        stream->write(bumpOffset);
        stream->write(zeroBumpScale);
        stream->write(squareSize);
        writeRuns(stream, emptySquareRuns);
    } else if (stream->writeFlag(mask & EmptyMask)) {
        writeRuns(stream, emptySquareRuns);
    }
    return 0;
}

void TerrainBlock::unpackUpdate(NetConnection*, BitStream* stream) {
    if (stream->readFlag()) {
        U32 newCrc = 0;
        stream->read(&newCrc);
        const bool newTile = stream->readFlag();
        // Everything is read into locals first and the fields are assigned only after the checks,
        // so a rejected update leaves the block as it was.
        char name[256], detail[256], bump[256];
        stream->readString(name);
        stream->readString(detail);
        stream->readString(bump);
        F32 scale = 0, offset = 0;
        S32 zero = 0, size = 0;
        stream->read(&scale);
        stream->read(&offset);
        stream->read(&zero);
        stream->read(&size);
        Vector<S32> runs;
        if (!readRuns(stream, runs)) {
            NetConnection::setLastError("Invalid terrain update.");
            return;
        }
        if (size < 1 || size > MaxSquareSize) {
            NetConnection::setLastError("Invalid terrain square size %d.", size);
            return;
        }
        crc = newCrc;
        tile = newTile;
        // The buffers are on the stack, so the names are put in the string table, whose copies
        // outlive this call.
        terrainFileName = StringTable->insert(name);
        detailTextureName = StringTable->insert(detail);
        bumpTextureName = StringTable->insert(bump);
        bumpScale = scale;
        bumpOffset = offset;
        zeroBumpScale = zero;
        squareSize = size;
        emptySquareRuns = runs;
        detailTextureHandle = detailTextureName[0] ? TextureHandle(detailTextureName, FullMipTexture) : TextureHandle();
        bumpTextureHandle = bumpTextureName[0] ? TextureHandle(bumpTextureName, HalvedMipTexture) : TextureHandle();
        bumpTextureHandleB =
            bumpTextureName[0] ? TextureHandle(bumpTextureName, InvertedHalvedMipTexture) : TextureHandle();
    } else if (stream->readFlag()) {
        Vector<S32> runs;
        if (!readRuns(stream, runs)) {
            NetConnection::setLastError("Invalid terrain update.");
            return;
        }
        // Tested before it is stored, so a bad list replaces neither the current runs nor the
        // holes.
        if (!checkEmptyRuns(runs))
            return;
        emptySquareRuns = runs;
        // Before onAdd there is no file to mark; the stored runs then wait for onAdd to unpack
        // them.
        if (file())
            unpackEmptySquares();
    }
}

// ---------------------------------------------------------------------------------------------
// Holes

bool TerrainBlock::checkEmptyRuns(const Vector<S32>& runs) {
    for (S32 run : runs) {
        const U32 start = U32(run) & 0xFFFF, count = U32(run) >> 16;
        if (count && start + count - 1 > 65535) {
            Con::errorf("TerrainBlock::unpackEmpties: invalid entry.");
            return false;
        }
    }
    return true;
}

bool TerrainBlock::unpackEmptySquares() {
    // Every run is checked before any square changes, so a bad list leaves the holes as they were.
    if (!checkEmptyRuns(emptySquareRuns))
        return false;
    // The runs are the complete list of holes, so old ones are cleared first; otherwise a square
    // that was filled in again would stay empty.
    for (U32 i = 0; i < kSquares; i++)
        materialMap[i].flags &= ~SquareMaterial::SquareEmpty;
    for (S32 run : emptySquareRuns) {
        const U32 start = U32(run) & 0xFFFF, count = U32(run) >> 16;
        for (U32 k = 0; k < count; k++)
            materialMap[start + k].flags |= SquareMaterial::SquareEmpty;
    }
    rebuildEmptyFlags();
    return true;
}

// The reverse of unpackEmptySquares: gathers flagged squares into runs in index order, so a run
// may continue from the end of one row into the next. It does not touch the chunk and grid flags;
// rebuildEmptyFlags does that.
void TerrainBlock::packEmptySquares() {
    emptySquareRuns.clear();
    bool warned = false;
    for (U32 i = 0; i < kSquares;) {
        if (!(materialMap[i].flags & SquareMaterial::SquareEmpty)) {
            i++;
            continue;
        }
        U32 j = i;
        // j stops one past the last empty square. Squares 16 to 18 give i = 16 and j = 19, packed
        // as (3 << 16) | 16 = 0x00030010.
        while (j < kSquares && (materialMap[j].flags & SquareMaterial::SquareEmpty))
            j++;
        // Past the limit the scan goes on but further runs are dropped; their squares stay empty
        // in memory, yet are neither saved nor sent.
        if (emptySquareRuns.size() < MaxEmptyRunPairs) {
            emptySquareRuns.push_back(S32(((j - i) << 16) | i));
        } else if (!warned) {
            Con::warnf("TerrainBlock::packEmptySquares: More than %d run pairs encountered.  Extras will not persist.",
                       MaxEmptyRunPairs);
            warned = true;
        }
        i = j;
    }
    // Marks only the holes as changed, so clients get the short update instead of the full one.
    setMaskBits(EmptyMask);
}

// Derives all hole summaries from the flags in materialMap, and must run after those flags change.
void TerrainBlock::rebuildEmptyFlags() {
    for (U32 cy = 0; cy < TerrainChunkSide; cy++)
        for (U32 cx = 0; cx < TerrainChunkSide; cx++) {
            U16 bits = 0;
            for (U32 r = 0; r < 4; r++)
                for (U32 c = 0; c < 4; c++)
                    if (materialMap[terrainIndex(cx * 4 + c, cy * 4 + r)].flags & SquareMaterial::SquareEmpty)
                        bits |= U16(1u << (r * 4 + c));
            chunkMap[cx + TerrainChunkSide * cy].emptyFlags = bits;
        }
    for (U32 i = 0; i < kSquares; i++) {
        GridSquare& sq = gridMap[0][i];
        if (materialMap[i].flags & SquareMaterial::SquareEmpty)
            sq.flags |= GridSquare::EmptyFlag;
        else
            sq.flags &= ~GridSquare::EmptyFlag;
    }
    // Levels go upwards because each one reads the level below. A larger square is empty only if
    // all four of its children are, so one solid square keeps every square above it from being
    // skipped as a hole.
    for (U32 l = 1; l < TerrainLevels; l++) {
        const U32 w = TerrainBlockSize >> l;
        for (U32 y = 0; y < w; y++)
            for (U32 x = 0; x < w; x++) {
                const GridSquare* child = gridMap[l - 1];
                const U32 cw = w * 2;
                const bool all = (child[2 * x + cw * 2 * y].flags & child[2 * x + 1 + cw * 2 * y].flags &
                                  child[2 * x + cw * (2 * y + 1)].flags & child[2 * x + 1 + cw * (2 * y + 1)].flags &
                                  GridSquare::EmptyFlag) != 0;
                GridSquare& sq = gridMap[l][x + w * y];
                if (all)
                    sq.flags |= GridSquare::EmptyFlag;
                else
                    sq.flags &= ~GridSquare::EmptyFlag;
            }
    }
}

// ---------------------------------------------------------------------------------------------
// Materials

void TerrainBlock::getMaterialAlpha(const Point2I& pos, U8 alphas[TerrainMaterialSlots]) {
    const U32 i = terrainIndex(U32(pos.x), U32(pos.y));
    for (U32 k = 0; k < TerrainMaterialSlots; k++)
        alphas[k] = file()->materialAlphaMap[k] ? file()->materialAlphaMap[k][i] : 0;
}

void TerrainBlock::setMaterialAlpha(const Point2I& pos, const U8 alphas[TerrainMaterialSlots]) {
    const U32 i = terrainIndex(U32(pos.x), U32(pos.y));
    for (U32 k = 0; k < TerrainMaterialSlots; k++)
        if (file()->materialAlphaMap[k])
            file()->materialAlphaMap[k][i] = alphas[k];
}

S32 TerrainBlock::getMaterialAlphaIndex(const char* name) {
    // All slots are searched for the name, ignoring case, before a free one is taken, so a
    // material in a late slot is not added a second time.
    for (U32 k = 0; k < TerrainMaterialSlots; k++)
        if (materialFileName[k] && materialFileName[k][0] && !dStricmp(materialFileName[k], name))
            return S32(k);
    for (U32 k = 0; k < TerrainMaterialSlots; k++)
        if (!materialFileName[k] || !materialFileName[k][0]) {
            materialFileName[k] = StringTable->insert(name, false);
            // The slot may still hold alphas from an earlier use; cleared, the new material shows
            // nowhere until it is painted.
            std::memset(getMaterialAlphaMap(k), 0, kSquares);
            flushCache();
            initMMXBlender();
            return S32(k);
        }
    // Every slot is taken by another material.
    return -1;
}

void TerrainBlock::setBaseMaterials(S32 count, const char** names) {
    // Names beyond the last slot are ignored and slots beyond count are emptied. The blender is
    // not rebuilt here; buildMaterialMap does that.
    for (S32 k = 0; k < TerrainMaterialSlots; k++)
        materialFileName[k] = k < count ? StringTable->insert(names[k], false) : nullptr;
}

void TerrainBlock::buildMaterialMap() {
    flushCache();
    initMMXBlender();
}

// ---------------------------------------------------------------------------------------------
// Editing

void TerrainBlock::setHeight(const Point2I& pos, F32 height) {
    // Heights are stored in steps of 1/32: 10.5 becomes 336. The fraction is cut off, and the
    // height must lie between 0 and just under 2048 to fit 16 bits. Call updateGrid afterwards, as
    // the stored ranges do not change here.
    heightMap[terrainIndex(U32(pos.x), U32(pos.y))] = U16(S32(height * 32.0f));
}

void TerrainBlock::updateGrid(const Point2I& min, const Point2I& max) {
    // Starts one point before the edit because the squares there use the edited points as corners.
    // For a single point at 8 this gives chunks 1 and 2; at 0 it gives -1, which & 63 wraps to
    // chunk 63 on the far side.
    for (S32 cy = (min.y - 1) >> 2; cy < ((max.y + 4) >> 2); cy++)
        for (S32 cx = (min.x - 1) >> 2; cx < ((max.x + 4) >> 2); cx++)
            file()->buildChunkDeviance(cx & 63, cy & 63);
    for (S32 y = min.y - 1; y <= max.y; y++)
        for (S32 x = min.x - 1; x <= max.x; x++) {
            const U16 h[4] = {file()->getHeight(x, y), file()->getHeight(x + 1, y), file()->getHeight(x, y + 1),
                              file()->getHeight(x + 1, y + 1)};
            GridSquare* sq = findSquare(0, x, y);
            sq->minHeight = *std::min_element(h, h + 4);
            sq->maxHeight = *std::max_element(h, h + 4);
        }
    // Each level takes its range from the four squares below it, so the order is upwards. For
    // point 8 at level 1, x runs over 3 and 4, the squares that begin at 6 and 8.
    for (U32 l = 1; l < TerrainLevels; l++) {
        const S32 step = 1 << l;
        for (S32 y = (min.y - 1) >> l; y < ((max.y + step) >> l); y++)
            for (S32 x = (min.x - 1) >> l; x < ((max.x + step) >> l); x++) {
                const S32 sx = (x << l) & TerrainBlockMask, sy = (y << l) & TerrainBlockMask;
                const S32 half = step >> 1;
                // Reversed limits, so the first child always replaces both.
                U16 lo = 65535, hi = 0;
                for (S32 c = 0; c < 4; c++) {
                    const GridSquare* child = findSquare(l - 1, sx + (c & 1) * half, sy + (c >> 1) * half);
                    lo = std::min(lo, child->minHeight);
                    hi = std::max(hi, child->maxHeight);
                }
                GridSquare* sq = findSquare(l, sx, sy);
                sq->minHeight = lo;
                sq->maxHeight = hi;
            }
    }
}

void TerrainBlock::updateGridMaterials(const Point2I& min, const Point2I& max) {
    TerrainFile* f = file();
    for (S32 y = min.y - 1; y <= max.y; y++)
        for (S32 x = min.x - 1; x <= max.x; x++) {
            GridSquare* sq = findSquare(0, x, y);
            sq->flags &= ~GridSquare::MaterialFlags;
            const U32 corner[4] = {terrainIndex(x, y), terrainIndex(x + 1, y), terrainIndex(x, y + 1),
                                   terrainIndex(x + 1, y + 1)};
            // Adds up each material over the square's four corners, at most 4 * 255 = 1020. One
            // non-zero corner is enough for the material to count as present.
            U32 sum[TerrainMaterialSlots] = {};
            U32 present = 0;
            for (U32 k = 0; k < TerrainMaterialSlots; k++) {
                const U8* map = f->materialAlphaMap[k];
                if (!map)
                    continue;
                for (U32 c : corner)
                    sum[k] += map[c];
                if (sum[k]) {
                    sq->flags |= U16(1u << (GridSquare::MaterialFlagShift + k));
                    present++;
                }
            }
            // A square blends at most four materials: the weakest ones go.
            while (present > 4) {
                S32 weakest = -1;
                for (U32 k = 0; k < TerrainMaterialSlots; k++)
                    if (sum[k] && (weakest < 0 || sum[k] < sum[weakest]))
                        weakest = S32(k);
                for (U32 c : corner)
                    f->materialAlphaMap[weakest][c] = 0;
                sum[weakest] = 0;
                sq->flags &= ~U16(1u << (GridSquare::MaterialFlagShift + weakest));
                present--;
            }
        }
    // Level 1 squares collect the materials of their four children. For a single point at 8 this
    // covers squares 3 and 4, the parents of the level 0 squares 7 and 8 handled above.
    for (S32 y = (min.y - 2) >> 1; y <= (max.y + 1) >> 1; y++)
        for (S32 x = (min.x - 2) >> 1; x <= (max.x + 1) >> 1; x++) {
            GridSquare* sq = findSquare(1, x * 2, y * 2);
            for (S32 c = 0; c < 4; c++)
                sq->flags |= findSquare(0, x * 2 + (c & 1), y * 2 + (c >> 1))->flags & GridSquare::MaterialFlags;
        }
    // Runs last, so that whatever is rebuilt after the flush sees the new alphas and flags.
    if (smFlushCacheRect)
        smFlushCacheRect(min, Point2I(max.x - min.x, max.y - min.y));
}

// ---------------------------------------------------------------------------------------------
// Script interface

ConsoleMethod(TerrainBlock, save, bool, 3, 3, "(string fileName)") {
    char name[1024];
    terrainFileNameOf(argv[2], name, sizeof(name));
    return object->save(name);
}

ConsoleMethod(TerrainBlock, getSquareSize, F32, 2, 2, "()") {
    return F32(object->squareSize);
}

// Without a loaded file the text is dropped silently, and the matching getter returns an empty
// string.
ConsoleMethod(TerrainBlock, setTextureScript, void, 3, 3, "(string script)") {
    if (object->file())
        object->file()->setTextureScript(argv[2]);
}

ConsoleMethod(TerrainBlock, setHeightfieldScript, void, 3, 3, "(string script)") {
    if (object->file())
        object->file()->setHeightfieldScript(argv[2]);
}

ConsoleMethod(TerrainBlock, getTextureScript, const char*, 2, 2, "()") {
    return object->file() ? object->file()->getTextureScript() : "";
}

ConsoleMethod(TerrainBlock, getHeightfieldScript, const char*, 2, 2, "()") {
    return object->file() ? object->file()->getHeightfieldScript() : "";
}

ConsoleFunction(makeTestTerrain, void, 2, 10, "(string fileName, string materials...)") {
    // Owned by the pointer, so the file is freed on return whether or not the save succeeds.
    std::unique_ptr<TerrainFile> f;
    {
        Memory::EngineOwned own("a test terrain is one block of fixed size", sizeof(TerrainFile));
        f.reset(new TerrainFile);
    }
    const S32 materials = std::min<S32>(argc - 2, TerrainMaterialSlots);
    for (S32 k = 0; k < materials; k++) {
        char name[256];
        std::snprintf(name, sizeof(name), "%s", argv[2 + k]);
        // Material names are kept without an extension: "sand.png" is stored as "sand".
        if (char* dot = std::strrchr(name, '.'))
            *dot = 0;
        f->materialFileName[k] = StringTable->insert(name, false);
    }
    if (materials <= 0)
        f->materialFileName[0] = StringTable->insert("Default", false);
    for (U32 y = 0; y < TerrainBlockSize; y++)
        for (U32 x = 0; x < TerrainBlockSize; x++) {
            // The remainders repeat one 128 by 128 hill four times across the block, each with its
            // peak at (64, 64).
            const F32 dx = 64.0f - F32(x % 128), dy = 64.0f - F32(y % 128);
            // Limited to 1 because the corners of a tile lie about 90 points from the centre;
            // beyond 1 the square of (1 - r) would rise again.
            const F32 r = std::min(1.0f, std::sqrt(dx * dx + dy * dy) / 64.0f);
            // The peak is 20000 steps, or 625 units at 32 steps each. At (32, 64) r is 0.5, which
            // gives 20000 * 0.25 = 5000, and at the edge of a tile the height is 0.
            f->heightMap[x + 256 * y] = U16(S32(20000.0f * (1.0f - r) * (1.0f - r)));
            f->baseMaterialMap[x + 256 * y] = 0;
        }
    char name[1024];
    terrainFileNameOf(argv[1], name, sizeof(name));
    if (!f->save(name))
        Con::errorf("makeTestTerrain: could not write %s.", name);
}
