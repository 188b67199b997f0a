/*
 * Saves a tree of chunk objects as nested binary records and rebuilds the tree from them. After
 * two leading U32 words comes the root's record: a length byte, a bit-packed header, the payload,
 * then the child records, depth first. Loading maps the header's tag to a class through a table
 * that initChunkMappings must have filled, lets the new object read its payload, registers it and
 * attaches its children. Tags or versions without a fitting class become an UnknownChunk holding
 * the raw bytes. Saving follows the same order, using two shared static buffers.
 */
#include "core/chunk/chunkFile.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/loadBoundary.h"
#include "core/bitStream.h"
#include "core/crc.h"
#include "core/pendingNames.h"
#include "core/res/resStreamBytes.h"
#include "core/res/writeFileStream.h"
#include "platform/platformMemory.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"

#include <cstring>
#include <memory>

IMPLEMENT_CLASS_RECORD(SimChunk);
IMPLEMENT_CLASS_RECORD(TextChunk);
IMPLEMENT_CLASS_RECORD(UnknownChunk);

std::vector<SimChunk::FourCCRecord> SimChunk::smFourCCList;

namespace {

const U32 kMagic = 0x4B48434D; // "MCHK" read as a little-endian U32
const U32 kFileVersion = 2;

// Payload and header buffers shared by every save.
InfiniteBitStream& chunkBuffer() {
    // One static buffer serves every chunk of every save, so a writeChunk must not start another
    // save: that would rewind the payload being written.
    static InfiniteBitStream buffer;
    return buffer;
}
InfiniteBitStream& headerBuffer() {
    static InfiniteBitStream buffer;
    return buffer;
}

// A chunk that the load holds until its parent, or the chunk-file group, takes it: when the load
// is refused (a corrupt record, or memory inside its load scope) what it made goes again.
class HeldChunk {
public:
    explicit HeldChunk(SimChunk* chunk = nullptr, bool registered = false) : mChunk(chunk), mRegistered(registered) {}
    ~HeldChunk() { reset(); }
    HeldChunk(const HeldChunk&) = delete;
    HeldChunk& operator=(const HeldChunk&) = delete;

    SimChunk* get() const { return mChunk; }
    void setRegistered() { mRegistered = true; }
    // Gives up ownership without destroying anything. Callers do this only after addObject, so a
    // chunk is held until its new owner has it.
    SimChunk* release() {
        SimChunk* chunk = mChunk;
        mChunk = nullptr;
        return chunk;
    }
    // A registered chunk has to go through deleteObject, while one that was not registered yet is
    // plainly deleted. The replacement counts as unregistered until setRegistered is called.
    void reset(SimChunk* chunk = nullptr) {
        if (mChunk) {
            if (mRegistered)
                mChunk->deleteObject();
            else
                delete mChunk;
        }
        mChunk = chunk;
        mRegistered = false;
    }

private:
    SimChunk* mChunk;
    bool mRegistered;
};

U32 bytesLeft(Stream& stream) {
    U32 size = stream.getStreamSize();
    U32 at = stream.getPosition();
    // The comparison keeps the unsigned subtraction from wrapping: size 100 at position 120 gives
    // 0, not 4294967276.
    return size > at ? size - at : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Chunk classes

U32 SimChunk::packFourCC(const char* text) {
    // The first character lands in the lowest byte, so "TEXT" gives 0x54584554. A shorter text
    // leaves the upper bytes zero, and characters past the fourth are ignored. The U8 cast stops a
    // negative char from spreading sign bits over the other bytes.
    U32 value = 0;
    for (U32 i = 0; i < 4 && text[i]; i++)
        value |= U32(U8(text[i])) << (8 * i);
    return value;
}

U32 SimChunk::getFourCC() {
    return packFourCC("SCHK");
}

// The base chunk carries no payload of its own; it serves to group children, which loadInner and
// saveInner handle outside these two methods.
void SimChunk::readChunk(BitStream&, U32, U32, U32, U32) {}

void SimChunk::writeChunk(BitStream&) {}

StringTableEntry SimChunk::getFourCCString() {
    U32 value = getFourCC();
    char text[5];
    for (U32 i = 0; i < 4; i++)
        text[i] = char((value >> (8 * i)) & 0xFF);
    text[4] = 0;
    return StringTable->insert(text, true);
}

void SimChunk::registerClasses() {
    AbstractClassRep::registerClassRep(&SimChunk::dynClassRep);
    AbstractClassRep::registerClassRep(&UnknownChunk::dynClassRep);
    AbstractClassRep::registerClassRep(&TextChunk::dynClassRep);
}

namespace {

// The walk starts at the record itself, so SimChunk counts as its own descendant.
bool derivesFromChunk(const AbstractClassRep* rep) {
    for (; rep; rep = rep->getParentClass())
        if (rep == &SimChunk::dynClassRep)
            return true;
    return false;
}

} // namespace

void SimChunk::initChunkMappings() {
    Con::printf("Initializing chunk mappings...");
    // Emptying the table first lets the mapping run again without duplicate entries.
    smFourCCList.clear();
    for (AbstractClassRep* rep = AbstractClassRep::getClassList(); rep; rep = rep->getNextClass()) {
        // Only a class descended from the chunk class can make a chunk: its record says so
        // without building (and tearing down) an instance of every other class.
        if (!derivesFromChunk(rep))
            continue;
        // The tag comes from a virtual method, so an instance is needed to ask for it. The probe
        // is never registered, which is why a plain delete ends it.
        ConsoleObject* object = rep->create();
        if (!object)
            continue;
        if (SimChunk* chunk = dynamic_cast<SimChunk*>(object)) {
            Con::printf("   o '%s' maps to %s", chunk->getFourCCString(), rep->getClassName());
            smFourCCList.push_back({chunk->getFourCC(), rep});
        }
        delete object;
    }
    if (ResourceManager)
        ResourceManager->registerExtension(".chunk", ChunkFile::constructChunkFile);
}

// The first table entry with the tag that yields a chunk wins, so of two classes sharing a tag the
// one listed earlier is used. The result is never null, and loadInner relies on that. An unfilled
// table would turn every tag into an UnknownChunk.
SimChunk* SimChunk::createChunkFromFourCC(U32 fourCC) {
    for (const FourCCRecord& record : smFourCCList) {
        if (record.fourCC != fourCC)
            continue;
        ConsoleObject* object = record.classRep->create();
        if (SimChunk* chunk = dynamic_cast<SimChunk*>(object))
            return chunk;
        delete object;
    }
    Con::warnf("SimChunk::createChunkFromFourCC - encountered unknown fourCC '%c%c%c%c'", char(fourCC >> 24),
               char(fourCC >> 16), char(fourCC >> 8), char(fourCC));
    return new UnknownChunk;
}

TextChunk::TextChunk() {
    // Starting from an interned empty text lets writeChunk take the length of a chunk whose text
    // was never set.
    textData = StringTable->insert("", false);
}

void TextChunk::initPersistFields() {
    Parent::initPersistFields();
    addField("textData", TypeString, FIELD_OFFSET(textData, TextChunk));
}

U32 TextChunk::getFourCC() {
    return packFourCC("TEXT");
}

// Version 1 is a bit-packed string of at most 255 characters; version 2 is the length twice, then
// the raw bytes. A refused text leaves textData as it was and does not fail the load, because
// nothing is reported back to loadInner.
void TextChunk::readChunk(BitStream& payload, U32 length, U32 version, U32, U32) {
    if (version == 1) {
        char text[256];
        payload.readString(text);
        PendingNames::assign(textData, text);
        return;
    }
    if (version != 2)
        return;
    U32 n = 0, again = 0;
    // The two lengths take 8 bytes, so a payload of 20 bytes can hold a text of at most 12. The
    // sum is done in 64 bits because 0xFFFFFFFF + 8 would wrap to 7 and pass. The same bound keeps
    // n + 1 below from wrapping.
    if (!payload.read(&n) || !payload.read(&again) || n != again || U64(n) + 8 > length) {
        Con::errorf("TextChunk::readChunk - bad text length");
        return;
    }
    std::unique_ptr<char[]> text(new (std::nothrow) char[n + 1]);
    if (!text) {
        Con::errorf("TextChunk::readChunk - not enough memory for a text of %u bytes", n);
        return;
    }
    if (n && !payload.read(n, text.get()))
        return;
    text[n] = 0;
    PendingNames::assign(textData, text.get());
}

void TextChunk::writeChunk(BitStream& payload) {
    U32 n = U32(std::strlen(textData));
    // The reader expects the length twice before the text: this is the first, and writeLongString
    // supplies the second.
    payload.write(n);
    payload.writeLongString(n, textData);
}

UnknownChunk::~UnknownChunk() {
    delete[] data;
}

void UnknownChunk::readChunk(BitStream& payload, U32 length_, U32 version_, U32 crc_, U32 fourCC_) {
    fourCC = fourCC_;
    for (U32 i = 0; i < 4; i++)
        fourCCText[i] = char((fourCC_ >> (8 * i)) & 0xFF);
    fourCCText[4] = 0;
    version = version_;
    crc = crc_;
    length = length_;
    delete[] data;
    // Cleared before the allocation, so that if new throws, the destructor does not free the old
    // block a second time.
    data = nullptr;
    data = new U8[length ? length : 1];
    if (length)
        payload.read(length, data);
}

void UnknownChunk::writeChunk(BitStream& payload) {
    if (length)
        payload.write(length, data);
}

// ---------------------------------------------------------------------------------------------
// Files

SimChunk* ChunkFile::getRoot() const {
    // The file keeps an id instead of a pointer and looks the root up each time, so null is a
    // normal answer that callers have to handle.
    SimChunk* root = nullptr;
    if (mRootId)
        Sim::findObject(mRootId, root);
    return root;
}

void ChunkFile::setRoot(SimChunk* root) {
    mRootId = root ? root->getId() : 0;
}

ResourceInstance* ChunkFile::constructChunkFile(Stream& stream) {
    ChunkFile* file = new ChunkFile;
    if (!file->load(stream)) {
        delete file;
        return nullptr;
    }
    return file;
}

bool ChunkFile::load(Stream& stream) {
    // Both leading words must match exactly: a lower version and a higher one are refused alike,
    // with different messages.
    U32 magic = 0, version = 0;
    if (!stream.read(&magic) || magic != kMagic) {
        Con::errorf("ChunkFile::load - unexpected header value!");
        return false;
    }
    if (!stream.read(&version) || version < kFileVersion) {
        Con::errorf("ChunkFile::load - encountered file header version from the past!");
        return false;
    }
    if (version > kFileVersion) {
        Con::errorf("ChunkFile::load - encountered file header version from the future!");
        return false;
    }
    // The tree is made inside a load scope: one that memory cannot hold is refused by the file's
    // name, and whatever part of it was made is taken down again. Its texts are interned only once
    // the whole tree is placed.
    bool ok = true;
    // The root is counted here; loadInner adds each chunk's children as soon as it reads their
    // number, before any of them is made.
    mChunkCount = 1;
    const bool loaded = Con::loadOrRefuse(resLoadingName(), [&] {
        PendingNames texts;
        HeldChunk root(loadInner(stream, 0, ok), true);
        if (!ok || !root.get())
            return;
        Sim::getChunkFileGroup()->addObject(root.get());
        texts.intern();
        setRoot(root.release());
    });
    // Both results matter: a corrupt record clears ok but lets the scope finish normally, while
    // loaded tells whether the scope itself was refused.
    return loaded && ok;
}

SimChunk* ChunkFile::loadInner(Stream& stream, U32 depth, bool& ok) {
    // The root is at depth 0, so chunks at depth MaxDepth still load. The limit bounds the
    // recursion, which keeps a 256-byte header and a 256-byte text on the stack at each level.
    if (depth > MaxDepth) {
        Con::errorf("ChunkFile::loadInner - chunks nested too deeply");
        ok = false;
        return nullptr;
    }
    U8 headerLength = 0;
    U8 header[256];
    if (!stream.read(&headerLength) || headerLength == 0 || !stream.read(headerLength, header)) {
        Con::errorf("ChunkFile::loadInner - truncated chunk header");
        ok = false;
        return nullptr;
    }
    // The fields must be read in the order writeRecord packs them, since nothing in the header
    // marks where one ends. The length byte is at most 255, so the header array always has room.
    BitStream headerStream(header, headerLength);
    U32 version = headerStream.readCussedU32();
    U32 length = headerStream.readCussedU32();
    char fourCCText[256];
    headerStream.readString(fourCCText);
    U32 childCount = headerStream.readCussedU32();
    U32 crc = 0;
    // The checks that follow also refuse a tag longer than four characters, which packFourCC would
    // otherwise cut down to a different, shorter tag.
    bool crcRead = headerStream.read(&crc);
    // Every child record takes at least two bytes, so counts beyond the rest of the file are lies.
    if (headerStream.getError() || !crcRead || std::strlen(fourCCText) > 4 || length > bytesLeft(stream) ||
        childCount > bytesLeft(stream) / 2) {
        Con::errorf("ChunkFile::loadInner - corrupt chunk header");
        ok = false;
        return nullptr;
    }
    // A child record takes a few bytes of the file but a whole object in memory.
    if (!Memory::fits(U64(childCount) * sizeof(SimChunk))) {
        Con::errorf("ChunkFile::loadInner - %s: not enough memory for %u chunks", resLoadingName(), childCount);
        ok = false;
        return nullptr;
    }
    mChunkCount += childCount;
    if (mChunkCount > MaxChunks) {
        Con::errorf("ChunkFile::loadInner - %s: more than %u chunks in one file", resLoadingName(), U32(MaxChunks));
        ok = false;
        return nullptr;
    }
    // The payload is read where the file's stream holds it, or into one buffer of our own.
    std::unique_ptr<U8, void (*)(void*)> own{nullptr, dFree};
    // An empty payload stays null all the way through. Otherwise the bytes belong either to the
    // stream or to own, which lives until this call returns and so outlasts readChunk.
    const U8* payload = length ? resReadInPlace(stream, length) : nullptr;
    if (length && !payload) {
        own.reset(static_cast<U8*>(dTryMalloc(length)));
        if (!own) {
            Con::errorf("ChunkFile::loadInner - %s: not enough memory for a '%s' chunk of %u bytes", resLoadingName(),
                        fourCCText, length);
            ok = false;
            return nullptr;
        }
        if (!stream.read(length, own.get())) {
            Con::errorf("ChunkFile::loadInner - truncated chunk payload");
            ok = false;
            return nullptr;
        }
        payload = own.get();
    }
    // Checked before any object is made, so a damaged payload does not reach readChunk. The start
    // value must equal the one in writeRecord.
    if (calculateCRC(payload, S32(length), 0xFFFFFFFF) != crc) {
        Con::errorf("ChunkFile::loadInner - CRC mismatch in a '%s' chunk", fourCCText);
        ok = false;
        return nullptr;
    }

    U32 fourCC = SimChunk::packFourCC(fourCCText);
    HeldChunk chunk(SimChunk::createChunkFromFourCC(fourCC));
    // A class may read payloads up to its own version, so a version 3 record for a class at
    // version 2 is kept as raw bytes. Its children are still loaded beneath it.
    if (chunk.get()->getChunkVersion() < version) {
        Con::warnf("ChunkFile::loadInner - found a '%s' chunk with version %d; highest supported version is %d. "
                   "Treating as unknown chunk...",
                   fourCCText, S32(version), S32(chunk.get()->getChunkVersion()));
        chunk.reset(new UnknownChunk);
    }
    // An unknown chunk keeps its payload: its copy is checked before it is made.
    if (dynamic_cast<UnknownChunk*>(chunk.get()) && !Memory::fits(length)) {
        Con::errorf("ChunkFile::loadInner - %s: not enough memory to keep a '%s' chunk of %u bytes", resLoadingName(),
                    fourCCText, length);
        ok = false;
        return nullptr;
    }
    // Only read: the bit stream takes a writable buffer but reads never write to it.
    BitStream payloadStream(const_cast<U8*>(payload), S32(length));
    // The payload is read before registration, so a readChunk cannot count on its object being
    // registered yet.
    chunk.get()->readChunk(payloadStream, length, version, crc, fourCC);
    if (!chunk.get()->registerObject()) {
        ok = false;
        return nullptr;
    }
    chunk.setRegistered();
    // Children follow their parent's payload directly in the stream, so they must be read here and
    // in order; the recursion leaves the stream at the next sibling.
    for (U32 i = 0; i < childCount && ok; i++) {
        HeldChunk child(loadInner(stream, depth + 1, ok), true);
        if (child.get()) {
            chunk.get()->addObject(child.get());
            child.release();
        }
    }
    // When a child fails, the partly filled chunk is still returned, and callers have to test ok
    // as well as the pointer. Load then drops the whole tree through its held root.
    return chunk.release();
}

bool ChunkFile::save(const char* fileName) {
    chunkBuffer().reset();
    Stream* out = ResourceManager ? ResourceManager->openFileForWrite(fileName) : nullptr;
    if (!out) {
        Con::errorf("ChunkFile::save - cannot open '%s' for write.", fileName);
        return false;
    }
    bool ok = out->write(kMagic) && out->write(kFileVersion);
    if (SimChunk* root = getRoot())
        ok = saveInner(*out, root) && ok;
    chunkBuffer().reset();
    chunkBuffer().compact();
    WriteFileStream* file = dynamic_cast<WriteFileStream*>(out);
    // A failed save is marked before the stream is deleted, and close is called only when all
    // writes succeeded. The result of close counts too, so an error at that last step makes the
    // save fail.
    if (file && !ok)
        file->setStatus(Stream::IOError);
    ok = ok && (!file || file->close());
    delete out;
    return ok;
}

namespace {

bool writeRecord(Stream& out, U32 version, const U8* payload, U32 length, const char* fourCC, U32 children) {
    InfiniteBitStream& header = headerBuffer();
    header.reset();
    header.writeCussedU32(version);
    header.writeCussedU32(length);
    header.writeString(fourCC, 4);
    header.writeCussedU32(children);
    header.write(calculateCRC(payload, S32(length), 0xFFFFFFFF));
    // The position is rounded up to whole bytes. The version, length and child count take at most
    // 37 bits each and the CRC 32, so 143 bits besides the tag of at most four characters, and the
    // length fits the single byte written next.
    U32 headerLength = header.getPosition();
    return out.write(U8(headerLength)) && out.write(headerLength, header.getBuffer()) &&
           (length == 0 || out.write(length, payload));
}

} // namespace

bool ChunkFile::saveInner(Stream& out, SimChunk* chunk) {
    InfiniteBitStream& payload = chunkBuffer();
    payload.reset();
    chunk->writeChunk(payload);
    // A payload that ends inside a byte is rounded up, so 13 bits become 2 bytes. The payload has
    // to be complete before its record starts, because the header carries its length and CRC.
    U32 length = payload.getPosition();
    std::unique_ptr<U8[]> bytes(new U8[length ? length : 1]);
    std::memcpy(bytes.get(), payload.getBuffer(), length);
    if (!writeRecord(out, chunk->getChunkVersion(), bytes.get(), length, chunk->getFourCCString(), chunk->size()))
        return false;
    for (U32 i = 0; i < chunk->size(); i++) {
        SimObject* member = (*chunk)[i];
        if (SimChunk* child = dynamic_cast<SimChunk*>(member)) {
            if (!saveInner(out, child))
                return false;
            continue;
        }
        // The parent's header has already counted this member, so an empty record takes its place.
        // Skipping it would make the loader read the next record in the file as a child of this
        // chunk.
        Con::errorf("ChunkFile::saveInner - got unexpected class '%s' as child of object %d!",
                    member ? member->getClassName() : "NULL OBJECT", S32(chunk->getId()));
        if (!writeRecord(out, 0, nullptr, 0, "", 0))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Script functions

ConsoleFunction(saveChunkFile, bool, 3, 3, "(rootChunk, filename)") {
    SimChunk* root = nullptr;
    if (!Sim::findObject(argv[1], root)) {
        Con::errorf("writeChunkFile - Unable to locate root chunk '%s'", argv[1]);
        return false;
    }
    // This object only carries the root's id into save; the tree stays where it is.
    ChunkFile file;
    file.setRoot(root);
    if (!file.save(argv[2])) {
        Con::errorf("writeChunkFile - Failed to save '%s' to '%s'", argv[1], argv[2]);
        return false;
    }
    return true;
}

ConsoleFunction(loadChunkFile, S32, 2, 2, "(filename)") {
    // Any registered resource type loads here; only a chunk file has a root.
    Resource<ResourceInstance> file = ResourceManager ? ResourceManager->load(argv[1]) : nullptr;
    ChunkFile* chunks = bool(file) ? dynamic_cast<ChunkFile*>(file.getObject()) : nullptr;
    if (!chunks) {
        Con::errorf("loadChunkFile - failed to open '%s'", argv[1]);
        return 0;
    }
    SimChunk* root = chunks->getRoot();
    // Zero stands both for a failed load and for a loaded file whose root can no longer be found.
    return root ? S32(root->getId()) : 0;
}
