/*
 * Keeps a registry of files on the disc, in zip archives and in the write directory, and loads,
 * shares and frees the objects made from them. A file name is split into interned path and name
 * and looked up by pointer in mDictionary; the entry's flags tell openEntry how to open it, and
 * loadInstance hands the stream to the creator registered for the extension. Locks keep an
 * instance alive, and unlocking the last one moves its entry to the purge list. searchPath,
 * scanZip and setModPaths fill the registry, with chain order in the dictionary deciding between
 * entries of one name.
 */
#include "core/res/resManager.h"
#include "core/res/resStreamBytes.h"
#include "platform/loadTripwire.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "console/loadBoundary.h"
#include "console/objectModel.h"
#include "core/crc.h"
#include "core/filterStream.h"
#include "core/findMatch.h"
#include "core/memStream.h"
#include "core/res/writeFileStream.h"
#include "core/res/zipAggregate.h"
#include "core/res/zipSubStream.h"
#include "core/zeroedTable.h"
#include "platform/disc/fileStream.h"
#include "platform/disc/platformFile.h"
#include "platform/platformAssert.h"
#include "platform/platformMemory.h"
#include "platform/platformString.h"

#include "sdk/os/hostConfig.h"

#include <zlib.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

void resLinkScriptFileFunctions();

ResManager* ResourceManager = nullptr;

namespace {
// The entry whose creator runs now, for the names in its reader's messages.
} // namespace

// A list separated by semicolons. setModPaths gives it to the platform for the time of its scans,
// and create() offers it as a console variable when there is an object model.
const char* ResManager::smExcludedDirectories = ".svn;CVS";

namespace {

// Takes the last dot onwards, so "map.old.zip" gives ".zip". The result points into name itself,
// and is null for a null name or one without a dot.
const char* extensionOf(const char* name) {
    return name ? std::strrchr(name, '.') : nullptr;
}

// A written file's stream: it owns the one block its bytes were read into.
struct OwnedBlock {
    // The block comes from dMalloc in openWritten, so it has to go back through dFree.
    struct Free {
        void operator()(U8* p) const { dFree(p); }
    };
    std::unique_ptr<U8, Free> bytes;
};
// OwnedBlock stands first among the bases, so the block is in place before MemStream receives its
// address and is freed only after MemStream is gone.
class OwnedMemStream : private OwnedBlock, public MemStream {
public:
    OwnedMemStream(std::unique_ptr<U8, Free>&& block, U32 size)
        : OwnedBlock{std::move(block)}, MemStream(size, bytes.get(), true, false) {}
    // The next `size` bytes where they lie, the position moved past them; null, nothing moved,
    // past the end.
    const U8* readInPlace(U32 size) {
        const U32 at = getPosition();
        // Subtracting avoids the overflow that at + size could have with a huge size; the position
        // is at most the stream size, so the difference cannot wrap.
        if (size > getStreamSize() - at || !setPosition(at + size))
            return nullptr;
        return bytes.get() + at;
    }
};

// Where a written file lies on the host, when it is there.
bool writtenHostPath(const ResourceObject* entry, char* host, U32 size) {
    const std::string full =
        entry->path && *entry->path ? std::string(entry->path) + "/" + entry->name : std::string(entry->name);
    std::error_code error;
    return ResManager::resolveWritePath(full.c_str(), host, size) && std::filesystem::is_regular_file(host, error);
}

// A host file's size, 0 when it cannot be read or does not fit the entry's fields.
U32 hostFileSize(const char* host) {
    std::error_code error;
    const auto size = std::filesystem::file_size(host, error);
    return error || size > 0xFFFFFFFFu ? 0 : U32(size);
}

// A written file's sizes as the file is now: it may have been written again since.
void takeWrittenSize(ResourceObject* entry) {
    // A file that is gone, or cannot be resolved any more, gets size 0 instead of keeping its old
    // one.
    char host[1024];
    entry->fileSize = entry->compressedSize = writtenHostPath(entry, host, sizeof(host)) ? hostFileSize(host) : 0;
}

// A file at the root has the empty text as its directory, never null: null means "not known".
StringTableEntry internDirectory(const char* text) {
    return StringTable->insert(text ? text : "", false);
}

// The CRC of a stored member, taken from the archive's bytes where the stream holds them: the
// member is never copied, so a member as large as the archive costs no memory beside it.
bool storedCrcMatches(FileStream& archive, U32 size, U32 expected) {
    // readInPlace moves the position, and openEntry still needs the start of the member's data for
    // its window, so the position is put back whatever the outcome. An empty member has CRC 0 and
    // matches only when 0 is expected.
    const U32 start = archive.getPosition();
    const U8* bytes = size ? archive.readInPlace(size) : nullptr;
    const bool ok = (size == 0 || bytes) && U32(crc32(crc32(0, nullptr, 0), bytes, size)) == expected;
    return archive.setPosition(start) && ok;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Entries and the dictionary

void ResourceObject::unlinkList() {
    // With both links null this does nothing, so an entry that is on no list may be passed. The
    // list heads are entries too and are not unlinked themselves.
    if (listPrev)
        listPrev->listNext = listNext;
    if (listNext)
        listNext->listPrev = listPrev;
    listPrev = listNext = nullptr;
}

// The entry must be off the list before this call, as its old neighbours are not told. Called with
// the list head as prev, it puts the newest entry first.
void ResourceObject::linkAfter(ResourceObject* prev) {
    listPrev = prev;
    listNext = prev->listNext;
    if (listNext)
        listNext->listPrev = this;
    prev->listNext = this;
}

void ResourceObject::unlinkPurge() {
    if (purgePrev)
        purgePrev->purgeNext = purgeNext;
    if (purgeNext)
        purgeNext->purgePrev = purgePrev;
    purgePrev = purgeNext = nullptr;
}

// An entry must not be on the purge list already: linking it twice would cut the list. unlock()
// links only when the count reaches zero, and add() unlinks first.
void ResourceObject::linkPurgeAfter(ResourceObject* prev) {
    purgePrev = prev;
    purgeNext = prev->purgeNext;
    if (purgeNext)
        purgeNext->purgePrev = this;
    prev->purgeNext = this;
}

bool ResourceObject::getFileTimes(U64* createTime, U64* modifyTime) {
    std::string full = path && *path ? std::string(path) + "/" + name : std::string(name);
    return Platform::getFileTimes(full.c_str(), createTime, modifyTime);
}

// Bucket arrays are zero pages: a short run with few files touches few of them.
ResDictionary::ResDictionary() {
    mBuckets = ZeroedTable::make<ResourceObject*>(mSize);
}

ResDictionary::~ResDictionary() {
    ZeroedTable::destroy(mBuckets, mSize);
}

// Hashes the addresses, not the text. That works because both strings are interned, so equal names
// share one pointer. An entry's path and name must therefore not change while it is in the
// dictionary, or find and remove would look in another bucket.
U32 ResDictionary::bucket(StringTableEntry path, StringTableEntry name) const {
    U64 key = (U64(reinterpret_cast<uintptr_t>(path)) >> 2) + (U64(reinterpret_cast<uintptr_t>(name)) >> 2);
    return U32(key % mSize);
}

void ResDictionary::insert(ResourceObject* entry) {
    U32 b = bucket(entry->path, entry->name);
    entry->hashNext = mBuckets[b];
    mBuckets[b] = entry;
    // Grows once there are more entries than buckets: a table of 1001 buckets becomes one of 2001
    // at the 1002nd entry. Twice the size less one is odd for whatever size came before.
    if (++mCount <= mSize)
        return;
    U32 newSize = mSize * 2 - 1;
    ResourceObject** old = mBuckets;
    U32 oldSize = mSize;
    mBuckets = ZeroedTable::make<ResourceObject*>(newSize);
    // bucket() divides by mSize, so the new size must be set before an entry is placed again.
    mSize = newSize;
    for (U32 i = 0; i < oldSize; i++) {
        for (ResourceObject* walk = old[i]; walk;) {
            // hashNext is reused for the new chain, so the rest of the old chain has to be
            // remembered first.
            ResourceObject* next = walk->hashNext;
            U32 nb = bucket(walk->path, walk->name);
            walk->hashNext = mBuckets[nb];
            mBuckets[nb] = walk;
            walk = next;
        }
    }
    ZeroedTable::destroy(old, oldSize);
}

// The first match in the chain is returned, so where pushBehind puts an entry decides which of
// several files with one name is seen.
ResourceObject* ResDictionary::find(StringTableEntry path, StringTableEntry name) {
    for (ResourceObject* walk = mBuckets[bucket(path, name)]; walk; walk = walk->hashNext)
        if (walk->path == path && walk->name == name)
            return walk;
    return nullptr;
}

// Also compares the archive, which tells apart members of the same name in different archives.
// Null archive names match an entry that belongs to none.
ResourceObject* ResDictionary::find(StringTableEntry path, StringTableEntry name, StringTableEntry zipPath,
                                    StringTableEntry zipName) {
    for (ResourceObject* walk = mBuckets[bucket(path, name)]; walk; walk = walk->hashNext)
        if (walk->path == path && walk->name == name && walk->zipPath == zipPath && walk->zipName == zipName)
            return walk;
    return nullptr;
}

void ResDictionary::remove(ResourceObject* entry) {
    // Walks the links rather than the entries, so the bucket's first entry needs no case of its
    // own. An entry that is not found leaves the count alone.
    for (ResourceObject** link = &mBuckets[bucket(entry->path, entry->name)]; *link; link = &(*link)->hashNext) {
        if (*link == entry) {
            *link = entry->hashNext;
            entry->hashNext = nullptr;
            mCount--;
            return;
        }
    }
}

// Moves an entry behind the leading run of chain entries that have a flag of the mask, whatever
// their names. With the mask DiskFile and a chain of disc file A and archive member B, a further
// entry C gives A, C, B. The run ends at the first entry without such a flag. The number of
// entries does not change.
void ResDictionary::pushBehind(ResourceObject* entry, U32 mask) {
    U32 b = bucket(entry->path, entry->name);
    for (ResourceObject** link = &mBuckets[b]; *link; link = &(*link)->hashNext) {
        if (*link == entry) {
            *link = entry->hashNext;
            break;
        }
    }
    ResourceObject** link = &mBuckets[b];
    while (*link && ((*link)->flags & mask))
        link = &(*link)->hashNext;
    entry->hashNext = *link;
    *link = entry;
}

// ---------------------------------------------------------------------------------------------
// The manager

void ResManager::create() {
    // A second call changes nothing, so the manager and what it has registered survive it.
    if (ResourceManager)
        return;
    resLinkScriptFileFunctions();
    ResourceManager = new ResManager;
    if (Con::ObjectModel* model = Con::getObjectModel()) {
        S32 type = model->findTypeId("TypeString");
        if (type >= 0)
            Con::addVariable("Pref::ResourceManager::excludedDirectories", type, &smExcludedDirectories);
    }
}

void ResManager::destroy() {
    if (!ResourceManager)
        return;
    Con::removeVariable("Pref::ResourceManager::excludedDirectories");
    delete ResourceManager;
    ResourceManager = nullptr;
}

ResManager::ResManager() = default;

// purge() frees the unlocked instances, then the walk frees those still locked. That walk deletes
// no entry, so the list stays whole beneath it; the entries go afterwards, one after the other
// from the front.
ResManager::~ResManager() {
    purge();
    if (mModPaths)
        dFree(mModPaths);
    mModPaths = nullptr;
    for (ResourceObject* walk = mResourceList.listNext; walk; walk = walk->listNext) {
        delete walk->instance;
        walk->instance = nullptr;
    }
    while (mResourceList.listNext)
        deleteEntry(mResourceList.listNext);
    while (mExtensions) {
        ExtensionRecord* next = mExtensions->next;
        delete mExtensions;
        mExtensions = next;
    }
    clearMissingFileList();
}

void ResManager::registerExtension(const char* extension, RESOURCE_CREATE_FN createFunction) {
    const char* dot = extensionOf(extension);
    AssertFatal(dot, "ResManager::registerExtension: an extension needs a '.'");
    if (!dot)
        return;
    // Put at the front, so the latest registration for an extension is found first and replaces
    // earlier ones. The extension may be given with text before its dot, as only the part from the
    // last dot is kept.
    mExtensions = new ExtensionRecord{StringTable->insert(dot, false), createFunction, mExtensions};
}

// The extension is compared without regard to case, so "TREE.PNG" finds the creator for ".png".
RESOURCE_CREATE_FN ResManager::findCreator(StringTableEntry name) {
    const char* dot = extensionOf(name);
    if (!dot)
        return nullptr;
    for (ExtensionRecord* walk = mExtensions; walk; walk = walk->next)
        if (dStricmp(walk->extension, dot) == 0)
            return walk->createFunction;
    return nullptr;
}

// "art/trees/oak.png" gives "art/trees" and "oak.png", and "oak.png" alone gives the empty
// directory. Both parts are interned, as the dictionary compares pointers. A directory of 1024
// characters or more is refused, with path and name left unset.
bool ResManager::splitName(const char* fileName, StringTableEntry& path, StringTableEntry& name) {
    static char buffer[1024];
    const char* slash = std::strrchr(fileName, '/');
    if (!slash) {
        path = internDirectory("");
        name = StringTable->insert(fileName, false);
        return true;
    }
    size_t length = size_t(slash - fileName);
    if (length >= sizeof(buffer))
        return false;
    std::memcpy(buffer, fileName, length);
    buffer[length] = 0;
    path = internDirectory(buffer);
    name = StringTable->insert(slash + 1, false);
    return true;
}

// The result lies in mFullName and lasts only until the next call. A caller that goes on to other
// work with the name has to copy it first, as openStream and scanZip do. Longer names are cut to
// the buffer.
const char* ResManager::buildFullName(StringTableEntry path, StringTableEntry name) {
    if (path && *path)
        std::snprintf(mFullName, sizeof(mFullName), "%s/%s", path, name);
    else
        std::snprintf(mFullName, sizeof(mFullName), "%s", name);
    return mFullName;
}

// Puts the entry ahead of the archive members that follow the disc files at the front of its
// chain. The flags are replaced, not added to, so Transient is cleared and a Written mark has to
// be set after this call.
void ResManager::markFile(ResourceObject* entry, U32 size) {
    mDictionary.pushBehind(entry, ResourceObject::DiskFile);
    entry->flags = ResourceObject::DiskFile;
    entry->fileOffset = 0;
    entry->fileSize = size;
    entry->compressedSize = size;
}

// Returns a matching entry as it is, flags included, so the callers set the flags themselves.
// Without a zipName the archive is not compared, and an archive member of that name will do as
// well.
ResourceObject* ResManager::makeEntry(StringTableEntry path, StringTableEntry name, StringTableEntry zipPath,
                                      StringTableEntry zipName, EntryPool* pool) {
    if (!path)
        path = internDirectory("");
    ResourceObject* existing = zipName ? mDictionary.find(path, name, zipPath, zipName) : mDictionary.find(path, name);
    if (existing)
        return existing;
    ResourceObject* entry = nullptr;
    // The scans fill the pool before they register a file, so taking an entry from it needs no
    // allocation. Without a pool, or with an empty one, a new entry is allocated.
    if (pool && !pool->empty()) {
        entry = pool->back().release();
        pool->pop_back();
    } else {
        entry = new ResourceObject;
    }
    entry->path = path;
    entry->name = name;
    entry->zipPath = zipPath;
    entry->zipName = zipName;
    // Stays Transient until the caller finds a file for it; purge() deletes entries that still
    // have this mark.
    entry->flags = ResourceObject::Transient;
    entry->linkAfter(&mResourceList);
    mDictionary.insert(entry);
    return entry;
}

ResourceObject* ResManager::createResource(StringTableEntry path, StringTableEntry name) {
    return makeEntry(path, name, nullptr, nullptr, nullptr);
}

ResourceObject* ResManager::createZipResource(StringTableEntry path, StringTableEntry name, StringTableEntry zipPath,
                                              StringTableEntry zipName) {
    return makeEntry(path, name, zipPath, zipName, nullptr);
}

// Asks the registry first, then the disc, then the write directory. A file found outside the
// registry is entered there, so the next question is answered from the dictionary.
ResourceObject* ResManager::find(const char* fileName) {
    if (!fileName)
        return nullptr;
    StringTableEntry path, name;
    if (!splitName(fileName, path, name))
        return nullptr;
    if (ResourceObject* entry = mDictionary.find(path, name))
        return entry;
    // Inside a load each step may be refused: the entry is made last, once nothing else can fail,
    // so a refused load never leaves one that names no file.
    if (Platform::isFile(fileName)) {
        const S32 size = Platform::getFileSize(fileName);
        ResourceObject* entry = createResource(path, name);
        markFile(entry, size < 0 ? 0 : U32(size));
        return entry;
    }
    // What the program wrote lies in the write directory, which the disc does not show.
    char host[1024];
    std::error_code error;
    if (resolveWritePath(fileName, host, sizeof(host)) && std::filesystem::is_regular_file(host, error)) {
        const U32 size = hostFileSize(host);
        ResourceObject* entry = createResource(path, name);
        markFile(entry, size);
        // Added after markFile, which assigns the flags anew. openEntry looks at this flag to read
        // the host's file instead of the disc.
        entry->flags |= ResourceObject::Written;
        return entry;
    }
    // Room first, so that a copy the heaps hold is never dropped by a list that cannot grow.
    if (mLogMissingFiles) {
        mMissingFiles.reserve(mMissingFiles.size() + 1);
        // Each failed search adds a copy, repeated names too; getMissingFileList sorts those out.
        mMissingFiles.push_back(dStrdup(fileName));
    }
    return nullptr;
}

ResourceObject* ResManager::load(const char* fileName, bool fresh) {
    ResourceObject* entry = find(fileName);
    if (!entry)
        return nullptr;
    // A fresh load drops the old instance only when nobody holds a lock on it. Otherwise the
    // callers go on sharing the one that is loaded.
    if (entry->lockCount == 0 && fresh && entry->instance) {
        delete entry->instance;
        entry->instance = nullptr;
    }
    // Locked and off the purge list before the reader runs, so a purge() during the load cannot
    // free this entry.
    entry->lockCount++;
    entry->unlinkPurge();
    if (!entry->instance) {
        entry->instance = loadInstance(entry);
        if (!entry->instance) {
            // Only the lock is taken back. The entry stays registered without an instance, and a
            // later load tries again.
            entry->lockCount--;
            return nullptr;
        }
    }
    return entry;
}

// Takes no lock and does not store the result in the entry, so each call that succeeds gives a new
// instance for the caller to keep and delete.
ResourceInstance* ResManager::loadInstance(const char* fileName, bool fresh) {
    return loadInstance(find(fileName), fresh);
}

namespace {
// The entry whose reader runs, for resReadingFileName; readers may load other files in turn.
thread_local const ResourceObject* tlReading = nullptr;
// One buffer for each thread, written anew by every resReadingFileName call that has a name to
// give.
thread_local char tlReadingName[1024];

// Makes an entry the one being read and restores the previous one at the end of its scope, also
// when an exception leaves it. That way a reader that loads a second file gets its own name back
// afterwards.
struct ReadingFile {
    explicit ReadingFile(const ResourceObject* entry) : outer(tlReading) { tlReading = entry; }
    ~ReadingFile() { tlReading = outer; }
    const ResourceObject* outer;
};
} // namespace

// Opens the file, picks the creator by extension and runs it on the stream. instance is set only
// when the creator returns, so a refused allocation leaves it null and the load fails like one the
// creator turned down.
ResourceInstance* ResManager::loadInstance(ResourceObject* entry, bool) {
    Stream* stream = openStream(entry);
    if (!stream)
        return nullptr;
    RESOURCE_CREATE_FN creator = findCreator(entry->name);
    if (!creator) {
        Con::errorf("ResourceObject::construct: NULL resource create function for '%s'.", entry->name);
        // The stream is a plain pointer, so each way out after the open has to close it.
        closeStream(stream);
        return nullptr;
    }
    // The creator turns the file into memory: an allocation the heaps cannot hold refuses the
    // resource by name, as a damaged file would be.
    ResourceInstance* instance = nullptr;
    {
        ReadingFile reading(entry);
        // Kept here: the reader may load other files, which name themselves in the same buffer.
        char name[sizeof(tlReadingName)];
        std::snprintf(name, sizeof(name), "%s", resReadingFileName());
        Con::loadOrRefuse(name, [&] { instance = creator(*stream); });
    }
    if (instance)
        instance->owner = entry;
    closeStream(stream);
    return instance;
}

// Gives the bytes where they lie for a disc file, a written file, or a window straight over a disc
// file. Other streams, such as a member that has to be inflated, give null.
const U8* resReadInPlace(Stream& stream, U32 size) {
    if (auto* file = dynamic_cast<FileStream*>(&stream))
        return file->readInPlace(size);
    if (auto* written = dynamic_cast<OwnedMemStream*>(&stream))
        return written->readInPlace(size);
    auto* window = dynamic_cast<ResizeFilterStream*>(&stream);
    auto* file = window ? dynamic_cast<FileStream*>(window->getStream()) : nullptr;
    const U32 at = window ? window->getPosition() : 0;
    // at is within the window, so the subtraction cannot wrap, and a size that reaches past the
    // window is refused even where the archive has more bytes.
    if (!file || window->getStatus() == Stream::Closed || size > window->getStreamSize() - at)
        return nullptr;
    // The window's place is turned into the archive's: offset 500 and position 20 read from 520.
    // The archive's own position is put back, and the window moves on only when the bytes were
    // there.
    const U32 saved = file->getPosition();
    const U8* bytes = file->setPosition(window->getStreamOffset() + at) ? file->readInPlace(size) : nullptr;
    file->setPosition(saved);
    if (bytes)
        window->setPosition(at + size);
    return bytes;
}

// Reads in pieces of at most 16384 bytes, so 40000 bytes take two full pieces and one of 7232. The
// sum goes on from start, which lets a caller chain several streams. crc is written only when the
// whole size was read; size 0 gives start back.
bool resStreamCrc(Stream& stream, U32 size, U32 start, U32& crc) {
    U8 piece[16384];
    Memory::BoundedReads bounded("a CRC is taken through one fixed piece at a time", sizeof(piece));
    U32 left = size;
    U32 sum = start;
    bool ok = true;
    while (ok && left > 0) {
        const U32 step = left < sizeof(piece) ? left : U32(sizeof(piece));
        ok = stream.read(step, piece);
        if (ok)
            sum = calculateCRC(piece, S32(step), sum);
        left -= step;
    }
    if (ok)
        crc = sum;
    return ok;
}

// Lets a reader ask before it allocates, so that the message can give the file and the full size.
bool resCopyFits(const char* reader, const char* fileName, U64 bytes) {
    if (Memory::fits(bytes))
        return true;
    Con::errorf("%s: %s: not enough memory for its %llu bytes", reader, fileName ? fileName : "",
                static_cast<unsigned long long>(bytes));
    return false;
}

// Always gives some text for a message, even when the stream is read outside a load and has no
// file name.
const char* resLoadingName() {
    const char* name = resReadingFileName();
    return *name ? name : "a stream";
}

void ResManager::unlock(ResourceObject* entry) {
    if (!entry)
        return;
    // Each load needs exactly one unlock. At zero the instance is kept, and the next load takes it
    // back from the purge list without reading the file again.
    if (--entry->lockCount == 0)
        entry->linkPurgeAfter(&mPurgeList);
}

bool ResManager::isInPurgeList(ResourceObject* entry) const {
    for (ResourceObject* walk = mPurgeList.purgeNext; walk; walk = walk->purgeNext)
        if (walk == entry)
            return true;
    return false;
}

void ResManager::purge() {
    // Takes the first entry anew each time instead of walking the list. Deleting an instance may
    // unlock other resources, which then join at the front and are freed in the same call.
    while (ResourceObject* entry = mPurgeList.purgeNext) {
        entry->unlinkPurge();
        delete entry->instance;
        entry->instance = nullptr;
        // An entry still marked Transient has no file to load it from again, so it goes together
        // with its instance. Entries with a file stay and can be loaded later.
        if (entry->flags & ResourceObject::Transient)
            freeResource(entry);
    }
}

// Drops the instance whatever the lock count, so the caller must know that nobody uses it any
// more. Unlike the full purge, it keeps the entry even when it is Transient.
void ResManager::purge(ResourceObject* entry) {
    if (!entry)
        return;
    entry->unlinkPurge();
    delete entry->instance;
    entry->instance = nullptr;
}

// Does not touch the instance, which must be gone or null by now. The entry has to leave both
// lists and the dictionary before it is deleted, as they hold plain pointers to it.
void ResManager::deleteEntry(ResourceObject* entry) {
    entry->unlinkPurge();
    entry->unlinkList();
    mDictionary.remove(entry);
    delete entry;
}

void ResManager::freeResource(ResourceObject* entry) {
    if (!entry)
        return;
    delete entry->instance;
    entry->instance = nullptr;
    deleteEntry(entry);
}

// Registers an object made by the program under a file name. On true the manager owns the
// instance; on false, for a null argument, an overlong directory or a name that already has an
// instance, it stays with the caller.
bool ResManager::add(const char* fileName, ResourceInstance* instance, bool extraLock) {
    if (!fileName || !instance)
        return false;
    StringTableEntry path, name;
    if (!splitName(fileName, path, name))
        return false;
    ResourceObject* entry = mDictionary.find(path, name);
    if (entry && entry->instance)
        return false;
    if (!entry)
        entry = createResource(path, name);
    // With both flags in the mask the entry goes behind the disc files and the archive members at
    // the front of its chain.
    mDictionary.pushBehind(entry, ResourceObject::ArchiveMember | ResourceObject::DiskFile);
    entry->instance = instance;
    instance->owner = entry;
    entry->unlinkPurge();
    // With the extra lock the instance lives until a matching unlock. Without it the next purge()
    // may delete it, unless a load locks it first.
    if (extraLock) {
        entry->lockCount = 1;
    } else {
        entry->lockCount = 0;
        entry->linkPurgeAfter(&mPurgeList);
    }
    return true;
}

Stream* ResManager::openStream(const char* fileName) {
    return openStream(find(fileName));
}

Stream* ResManager::openStream(ResourceObject* entry) {
    if (!entry)
        return nullptr;
    if (mEchoFileNames)
        Con::printf("FILE ACCESS: %s/%s", entry->path ? entry->path : "", entry->name);
    // An open turns outside bytes into memory (a disc file read whole, a written file, an archive's
    // headers and inflater): what the heaps cannot hold refuses the open by the file's name.
    char name[sizeof(mFullName)];
    // Copied, because openEntry builds other names in mFullName while this one is still needed for
    // a refusal.
    std::snprintf(name, sizeof(name), "%s", buildFullName(entry->path, entry->name));
    Stream* stream = nullptr;
    Con::loadOrRefuse(name, [&] { stream = openEntry(entry); });
    return stream;
}

Stream* ResManager::openEntry(ResourceObject* entry) {
    // Written is looked at first because such entries carry DiskFile as well, and the disc does
    // not have their bytes.
    if (entry->flags & ResourceObject::Written)
        return openWritten(entry);
    if (entry->flags & ResourceObject::DiskFile) {
        auto stream = std::make_unique<FileStream>();
        if (!stream->open(buildFullName(entry->path, entry->name), FileStream::Read))
            return nullptr;
        // The size recorded by the scan is replaced by that of the file just opened; getCrc relies
        // on this.
        entry->fileSize = stream->getStreamSize();
        return stream.release();
    }
    if (!(entry->flags & ResourceObject::ArchiveMember))
        return nullptr;

    // Each open member gets a stream of its own on the archive, so members can be read side by
    // side without sharing a position. Once the local header is read, that stream stands at the
    // member's data.
    auto archive = std::make_unique<FileStream>();
    auto header = std::make_unique<ZipLocalFileHeader>();
    bool ok = archive->open(buildFullName(entry->zipPath, entry->zipName), FileStream::Read) &&
              archive->setPosition(entry->fileOffset) && header->readFromStream(*archive);
    if (!ok) {
        Con::errorf("ResourceManager::loadStream: '%s' Not in the zip! (%s/%s)", entry->name,
                    entry->zipPath ? entry->zipPath : "", entry->zipName ? entry->zipName : "");
        return nullptr;
    }
    const U16 method = header->compressionMethod;
    header.reset();
    // The directory's sizes are checked against the method before a window or an inflater is set
    // up with them.
    if (!zipMemberSizeIsSound(buildFullName(entry->zipPath, entry->zipName), entry->name, method, entry->compressedSize,
                              entry->fileSize))
        return nullptr;

    if (method == 0 || entry->fileSize == 0) {
        // A stored member must lie inside the archive and match its directory CRC; the archive
        // is in memory already, so it is checked once here.
        auto window = std::make_unique<ResizeFilterStream>();
        // Added in 64 bits, since a position near the end of a 4 GB range plus a size would wrap
        // in 32 and seem to fit. An empty member comes here whatever its method, and its CRC is
        // compared only when it is stored.
        if (U64(archive->getPosition()) + entry->fileSize > archive->getStreamSize() ||
            (method == 0 && !storedCrcMatches(*archive, entry->fileSize, entry->crc)) ||
            !window->attachStream(archive.get()) || !window->setStreamOffset(archive->getPosition(), entry->fileSize))
            return nullptr;
        // From here the filter carries the archive stream, and closeStream deletes both. Until
        // this point the unique pointers free everything on each failed check.
        archive.release();
        return window.release();
    }
    if (method == 8) {
        auto inflater = std::make_unique<ZipSubRStream>();
        if (!inflater->attachStream(archive.get()))
            return nullptr;
        inflater->setCompressedSize(entry->compressedSize);
        inflater->setUncompressedSize(entry->fileSize);
        // The inflater gets the expected CRC because a compressed member's bytes are not known
        // until they are read, unlike a stored one's.
        inflater->setExpectedCrc(entry->crc);
        inflater->setNames(buildFullName(entry->zipPath, entry->zipName), entry->name);
        archive.release();
        return inflater.release();
    }
    return nullptr;
}

// Peels a chain of filters from the outside in: a window over an archive deletes the window, then
// the archive. The inner stream is fetched before the detach, and the filter is detached before it
// is deleted. Null is accepted.
void ResManager::closeStream(Stream* stream) {
    while (FilterStream* filter = dynamic_cast<FilterStream*>(stream)) {
        stream = filter->getStream();
        filter->detachStream();
        delete filter;
    }
    delete stream;
}

// Refuses an entry that is locked, because the loaded instance is thrown away first. Also false
// for an entry that has no file behind it, for a failed open and for a short read.
bool ResManager::getCrc(const char* fileName, U32& crc, U32 start) {
    ResourceObject* entry = find(fileName);
    if (!entry || !(entry->flags & (ResourceObject::DiskFile | ResourceObject::ArchiveMember)) || entry->lockCount != 0)
        return false;
    entry->unlinkPurge();
    delete entry->instance;
    entry->instance = nullptr;
    Stream* stream = openStream(entry);
    if (!stream)
        return false;
    // fileSize is read only now, since opening a disc or written file may just have changed it.
    const bool ok = resStreamCrc(*stream, entry->fileSize, start, crc);
    closeStream(stream);
    return ok;
}

// Builds "art/oak.png" from the entry being read, or "oak.png" for a file at the root. Outside a
// reader it gives the empty text, never null. The text lasts until the thread's next call.
const char* resReadingFileName() {
    if (!tlReading || !tlReading->name)
        return "";
    const char* path = tlReading->path ? tlReading->path : "";
    dSprintf(tlReadingName, sizeof(tlReadingName), "%s%s%s", path, *path ? "/" : "", tlReading->name);
    return tlReadingName;
}

// A file of exactly limit bytes still passes. The size is taken in 64 bits, so callers can test it
// before they narrow it.
bool resWholeFileFits(const char* reader, const char* fileName, U64 size, U32 limit) {
    if (size <= limit)
        return true;
    Con::errorf("%s: %s is %llu bytes, more than the %u it can read", reader, fileName ? fileName : "",
                static_cast<unsigned long long>(size), limit);
    return false;
}

namespace {

// The readable name of a type: the demangled name where the runtime gives one.
std::string typeName(const std::type_info& type) {
    int status = 0;
    // The demangler allocates its result with malloc, so it is copied and given back with free.
    // When it fails, the raw type name is used and free gets null, which it accepts.
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : type.name();
    std::free(readable);
    return name;
}

} // namespace

// The entry must hold an instance. typeid on the reference gives the type the object really has,
// not that of the base class. The unlock gives back the lock that the caller's load took.
void resRefuseWrongType(ResourceObject* entry, const std::type_info& wanted) {
    const ResourceInstance& held = *entry->instance;
    const bool inDirectory = entry->path && entry->path[0];
    Con::errorf("ResourceManager: %s%s%s is loaded as %s, not as %s", inDirectory ? entry->path : "",
                inDirectory ? "/" : "", entry->name, typeName(typeid(held)).c_str(), typeName(wanted).c_str());
    if (ResourceManager)
        ResourceManager->unlock(entry);
}

// A written file is measured on the host at each call; other files give the size in their entry.
// Zero stands for a missing file as well as an empty one.
U32 ResManager::getSize(const char* fileName) {
    ResourceObject* entry = find(fileName);
    if (entry && (entry->flags & ResourceObject::Written))
        takeWrittenSize(entry);
    return entry ? entry->fileSize : 0;
}

// Null means the file was not found, while a file at the root gives the empty text.
StringTableEntry ResManager::getPathOf(const char* fileName) {
    ResourceObject* entry = find(fileName);
    return entry ? entry->path : nullptr;
}

// A lock count of 0 in the list shows an instance that waits for the next purge.
void ResManager::dumpLoadedResources() {
    for (ResourceObject* walk = mResourceList.listNext; walk; walk = walk->listNext)
        if (walk->instance)
            Con::printf("LoadedRes: %s/%s (%d)", walk->path ? walk->path : "", walk->name, walk->lockCount);
}

// ---------------------------------------------------------------------------------------------
// Search paths, archives and mod paths

namespace {

// What a block of `bytes` takes from a console heap: the tag and block headers, 32-byte grains.
U64 heapBlockCost(U64 bytes) {
    // For 100 bytes: 100 + 63 is 163, rounded down to 160, and with the last 32 that makes 192.
    return ((bytes + 32 + 31) & ~U64(31)) + 32;
}

// What a load may still take from the heaps: the free bytes beyond the reserve, and free blocks of
// the unit heap that holds a block of `smallSize` bytes, of which `smallCount` are wanted. With the
// host's allocator there are no heaps to measure: the largest block the console could give stands
// for it.
U64 spareForLoad(U64 smallSize, U64 smallCount) {
#if BRASK_SYSTEM_MALLOC
    (void)smallSize;
    (void)smallCount;
    return Memory::largestFreeBlock();
#else
    const Memory::HeapFigures figures = Memory::heapFigures();
    const U64 free = figures.mem1Free + figures.mem2Free;
    // Clamped at zero, since the unsigned difference would become huge when less than the reserve
    // is free.
    U64 spare = free > Memory::kReserve ? free - Memory::kReserve : 0;
    for (U32 c = 0; c < kUnitHeapClasses; ++c) {
        // Stops at the first class whose blocks are large enough. Its free blocks count only as
        // far as they are wanted: 500 wanted with 300 free adds 300.
        if (g_unitHeapBlockSize[c] >= smallSize) {
            // Valued at the price enterArchive puts on each entry, so a block that is free here
            // cancels exactly one entry's share of the cost.
            spare += std::min<U64>(figures.unitFree[c], smallCount) * heapBlockCost(smallSize);
            break;
        }
    }
    return spare;
#endif
}

} // namespace

// False only for a null directory or one the heaps refuse. An archive in the folder that cannot be
// entered is reported by scanZip, and the folder still counts as searched.
bool ResManager::searchPath(const char* directory) {
    if (!directory)
        return false;
    // The folder's list, and an entry for each file the registry does not know yet, are made
    // inside a load scope before any file is registered: a folder whose directory the heaps
    // cannot hold is refused by name and the registry stays as it was.
    Vector<Platform::FileInfo> files;
    EntryPool pool;
    U64 failed = 0;
    const bool listed = Memory::tryLoad(
        [&] {
            Platform::dumpPath(directory, files, -1);
            // Counted with the same lookup that makeEntry does for files outside archives, so the
            // pool holds enough entries for the loop below.
            U32 fresh = 0;
            for (const Platform::FileInfo& file : files)
                if (!mDictionary.find(internDirectory(file.pFullPath), file.pFileName))
                    fresh++;
            pool.reserve(fresh);
            for (U32 i = 0; i < fresh; i++)
                pool.push_back(std::make_unique<ResourceObject>());
        },
        &failed);
    if (!listed) {
        Con::errorf("ResourceManager: folder '%s': not enough memory for its directory (a block of %llu bytes)",
                    directory, static_cast<unsigned long long>(failed));
        return false;
    }
    // Registering takes nothing from the heaps: the entries are made, the dictionary's buckets
    // are zero pages.
    for (const Platform::FileInfo& file : files) {
        StringTableEntry path = internDirectory(file.pFullPath);
        ResourceObject* entry = makeEntry(path, file.pFileName, nullptr, nullptr, &pool);
        markFile(entry, file.fileSize);
        const char* dot = extensionOf(file.pFileName);
        if (dot && dStricmp(dot, ".zip") == 0) {
            // The archive's own entry names itself as archive. scanZip opens it by these two
            // fields, and its members carry them as part of their key.
            entry->zipPath = path;
            entry->zipName = file.pFileName;
            scanZip(entry);
        }
    }
    return true;
}

bool ResManager::enterArchive(ResourceObject* zipEntry, const char* archivePath) {
    // The archive is read whole when it opens (by name, when the heaps cannot hold it); what its
    // directory costs is figured from the counts its end record states and checked before the
    // directory is read. The directory and an entry for each new member are made inside a load
    // scope before any member is registered, so a refused archive leaves the registry and the
    // heaps as they were.
    FileStream stream;
    // The end record comes first, as it states the number of members and so lets the cost be known
    // before the directory takes memory.
    ZipEOCDRecord end;
    bool opened = false;
    U64 failed = 0;
    if (!Memory::tryLoad(
            [&] { opened = stream.open(archivePath, FileStream::Read) && ZipAggregate::readEndRecord(stream, end); },
            &failed)) {
        Con::errorf("ResourceManager: %s: not enough memory for its end record (a block of %llu bytes)", archivePath,
                    static_cast<unsigned long long>(failed));
        return false;
    }
    if (!opened)
        return false;
    const U64 members = end.totalEntries;
    // Three parts: the directory, the pool's array of pointers and one entry for each member. With
    // 1000 members and 4-byte pointers the array costs 4064 bytes. Members that are registered
    // already are counted too, so the figure may be higher than what is needed.
    const U64 cost = ZipAggregate::directoryCost(end, archivePath) + heapBlockCost(members * sizeof(void*)) +
                     members * heapBlockCost(sizeof(ResourceObject));
    const U64 spare = spareForLoad(sizeof(ResourceObject), members);
    if (cost > spare) {
        Con::errorf("ResourceManager: %s: not enough memory for its directory of %llu members (%llu bytes, %llu free)",
                    archivePath, static_cast<unsigned long long>(members), static_cast<unsigned long long>(cost),
                    static_cast<unsigned long long>(spare));
        return false;
    }
    ZipAggregate archive;
    EntryPool pool;
    bool read = false;
    // held and read tell two failures apart: held is false when an allocation was refused, read
    // when the directory itself could not be read.
    const bool held = Memory::tryLoad(
        [&] {
            read = archive.openAggregate(stream, archivePath);
            if (!read)
                return;
            U32 fresh = 0;
            // Looked up with the archive's names, as makeEntry does, so scanning an archive again
            // finds its old entries and needs few new ones or none.
            for (const ZipAggregate::FileEntry& member : archive)
                if (!mDictionary.find(member.path, member.name, zipEntry->zipPath, zipEntry->zipName))
                    fresh++;
            pool.reserve(fresh);
            for (U32 i = 0; i < fresh; i++)
                pool.push_back(std::make_unique<ResourceObject>());
        },
        &failed);
    if (!held) {
        Con::errorf("ResourceManager: %s: not enough memory for its directory of %llu members (a block of %llu bytes)",
                    archivePath, static_cast<unsigned long long>(members), static_cast<unsigned long long>(failed));
        return false;
    }
    if (!read)
        return false;
    for (const ZipAggregate::FileEntry& member : archive) {
        // Entries that exist already are refreshed with the sizes, offset and CRC of this scan.
        ResourceObject* entry = makeEntry(member.path, member.name, zipEntry->zipPath, zipEntry->zipName, &pool);
        entry->flags = ResourceObject::ArchiveMember;
        entry->fileSize = member.fileSize;
        entry->compressedSize = member.compressedSize;
        entry->fileOffset = member.fileOffset;
        entry->crc = member.crc;
        // Goes behind the disc files at the front of the chain but ahead of members entered before
        // it, so among archives the one scanned later comes first.
        mDictionary.pushBehind(entry, ResourceObject::DiskFile);
    }
    return true;
}

bool ResManager::scanZip(ResourceObject* archiveEntry) {
    // The entry needs its archive names set first, as searchPath does before it calls.
    if (!archiveEntry || !archiveEntry->zipName)
        return false;
    char archivePath[sizeof(mFullName)];
    // Copied out of mFullName, which the next buildFullName call overwrites.
    std::snprintf(archivePath, sizeof(archivePath), "%s", buildFullName(archiveEntry->zipPath, archiveEntry->zipName));
    if (!enterArchive(archiveEntry, archivePath)) {
        Con::errorf("Error opening zip (%s/%s), need to handle this better...",
                    archiveEntry->zipPath ? archiveEntry->zipPath : "", archiveEntry->zipName);
        return false;
    }
    return true;
}

// For "base" this looks for "base.zip", ignoring case, in the listing of the working directory,
// and enters its members. False when there is no such file or the archive cannot be entered.
bool ResManager::setModZip(const char* modPath) {
    if (!modPath)
        return false;
    std::string wanted = std::string(modPath) + ".zip";
    Vector<Platform::FileInfo> files;
    U64 failed = 0;
    if (!Memory::tryLoad([&] { Platform::dumpPath(Platform::getWorkingDirectory(), files, -1); }, &failed)) {
        Con::errorf("ResourceManager: folder '%s': not enough memory for its directory (a block of %llu bytes)",
                    Platform::getWorkingDirectory(), static_cast<unsigned long long>(failed));
        return false;
    }
    // Points into files, so the list must live until the entry has taken what it needs.
    const Platform::FileInfo* found = nullptr;
    for (const Platform::FileInfo& file : files) {
        if (dStricmp(file.pFileName, wanted.c_str()) == 0) {
            found = &file;
            break;
        }
    }
    if (!found)
        return false;
    ResourceObject* entry = createResource(internDirectory(""), found->pFileName);
    markFile(entry, found->fileSize);
    // Set before enterArchive, which copies both names into every member's key.
    entry->zipName = found->pFileName;
    entry->zipPath = entry->path;
    return enterArchive(entry, found->pFileName);
}

void ResManager::initExcludedDirectories() {
    Platform::clearExcludedDirectories();
    std::string list = smExcludedDirectories ? smExcludedDirectories : "";
    size_t start = 0;
    // ".svn;CVS" gives the pieces 0 to 4 and 5 to 8; start then becomes 9, past the size of 8, and
    // the loop ends. Empty pieces are skipped.
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            Platform::addExcludedDirectory(list.substr(start, end - start).c_str());
        start = end + 1;
    }
}

void ResManager::setModPaths(U32 count, const char** paths) {
    // Every entry is marked until a scan finds its file again. When no path is accepted the old
    // marks come back, so a refused call leaves the registry usable. A path whose folder the heaps
    // cannot hold is not accepted.
    for (ResourceObject* walk = mResourceList.listNext; walk; walk = walk->listNext) {
        // Kept aside so that a call without an accepted path can put it back. markFile and
        // enterArchive overwrite the Transient mark for files that are found again.
        walk->flagsBeforeScan = walk->flags;
        walk->flags = ResourceObject::Transient;
    }
    // The exclusions must be in place before the paths are tested and scanned. They are cleared
    // after the loop, so they do not affect listings made later.
    initExcludedDirectories();
    std::string accepted;
    StringTableEntry root = Platform::getWorkingDirectory();
    for (U32 i = 0; i < count; i++) {
        const char* path = paths[i];
        bool valid = Platform::isSubDirectory(root, path) && !Platform::isExcludedDirectory(path);
        // The archive is tried even when the folder is valid, so a mod can consist of both. A path
        // outside the working directory or an excluded one can still be accepted through its
        // archive.
        bool zipped = setModZip(path);
        if (!valid && !zipped) {
            Con::errorf("setModPaths: invalid mod path directory name: '%s'", path);
            continue;
        }
        // A folder that could not be listed is passed over only when no archive stands in for it.
        if (valid && !searchPath(path) && !zipped)
            continue;
        if (!accepted.empty())
            accepted += ';';
        accepted += path;
    }
    Platform::clearExcludedDirectories();
    if (accepted.empty()) {
        // Entries that a scan reached before it failed already have new flags and keep them; only
        // those still marked get the old ones back.
        for (ResourceObject* walk = mResourceList.listNext; walk; walk = walk->listNext)
            if (walk->flags == ResourceObject::Transient)
                walk->flags = walk->flagsBeforeScan;
        return;
    }
    if (mModPaths)
        dFree(mModPaths);
    // accepted is a copy of its own, so freeing the old text first does no harm even if the paths
    // pointed into it.
    mModPaths = dStrdup(accepted.c_str());
    for (ResourceObject* walk = mResourceList.listNext; walk;) {
        ResourceObject* next = walk->listNext;
        // Files that were not found again leave the registry. An entry with an instance stays, as
        // someone may hold it; it keeps its Transient mark, so the purge after its last unlock
        // removes it.
        if ((walk->flags & ResourceObject::Transient) && !walk->instance)
            deleteEntry(walk);
        walk = next;
    }
}

// Removes entries from the registry only, not files. Entries with an instance stay, and find()
// registers a file again if it still lies on the disc or in the write directory.
void ResManager::removePath(const char* pattern) {
    if (!pattern)
        return;
    for (ResourceObject* walk = mResourceList.listNext; walk;) {
        // Fetched before the entry may be deleted, as its links go with it.
        ResourceObject* next = walk->listNext;
        if (!walk->instance && FindMatch::isMatch(pattern, buildFullName(walk->path, walk->name), false))
            deleteEntry(walk);
        walk = next;
    }
}

void ResManager::setMissingFileLogging(bool on) {
    mLogMissingFiles = on;
    // Switching the logging off also throws away the names collected so far.
    if (!on)
        clearMissingFileList();
}

// The list's room goes too: how far it grew depends on where a load was refused, and what a
// refused load took is given back once the list has been read.
void ResManager::clearMissingFileList() {
    for (char* name : mMissingFiles)
        dFree(name);
    mMissingFiles.clear();
    mMissingFiles.compact();
}

// The copies pass to the caller's list, to be freed with dFree. A name the list already has, from
// this call or before it, is freed here instead. Names that differ only in case both stay.
bool ResManager::getMissingFileList(Vector<char*>& list) {
    if (mMissingFiles.size() == 0)
        return false;
    for (char* name : mMissingFiles) {
        bool known = false;
        for (char* have : list)
            if (std::strcmp(have, name) == 0)
                known = true;
        if (known)
            dFree(name);
        else
            list.push_back(name);
    }
    mMissingFiles.clear();
    mMissingFiles.compact();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writing

bool ResManager::resolveWritePath(const char* name, char* out, U32 outSize) {
    const std::string& root = hostConfig().writeDir;
    if (root.empty() || !name || !*name || name[0] == '/' || std::strchr(name, ':') || std::strchr(name, '\\'))
        return false;
    // Inner steps up are folded first: "prefs/../save/a.cs" becomes "save/a.cs" and is accepted. A
    // ".." that is left over, as in "../a.cs", would leave the directory and is refused.
    std::filesystem::path relative = std::filesystem::path(name).lexically_normal();
    if (relative.empty() || relative.is_absolute())
        return false;
    for (const auto& part : relative)
        if (part == "..")
            return false;
    std::string full = (std::filesystem::path(root) / relative).string();
    // outSize includes the terminator, so a path of 1023 characters just fits in 1024 bytes.
    if (full.size() + 1 > outSize)
        return false;
    std::memcpy(out, full.c_str(), full.size() + 1);
    return true;
}

// With no writeable paths set, each name that resolves is valid. Otherwise its directory must
// equal one item of the list, ignoring case.
bool ResManager::isValidWriteFileName(const char* name) {
    char full[1024];
    if (!resolveWritePath(name, full, sizeof(full)))
        return false;
    if (!mWriteablePath[0])
        return true;
    const char* slash = std::strrchr(name, '/');
    // A file in a directory needs a dot after its last slash, so "save/game" is refused and
    // "save/game.cs" is not.
    if (slash && !std::strchr(slash, '.'))
        return false;
    size_t dirLength = slash ? size_t(slash - name) : 0;
    std::string list = mWriteablePath;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        // Equal lengths rule out prefixes: "save/a.cs" matches the item "save" but not "saves". A
        // name without a directory has length 0 and matches only an empty item.
        if (end - start == dirLength && dStrnicmp(list.c_str() + start, name, dirLength) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// A name without a slash is refused, so files cannot be written straight into the root of the
// write directory. The caller closes the stream it gets.
Stream* ResManager::openFileForWrite(const char* name) {
    if (!name || !isValidWriteFileName(name) || !std::strchr(name, '/') || dStrlen(name) >= 1024)
        return nullptr;
    char full[1024];
    if (!resolveWritePath(name, full, sizeof(full)))
        return nullptr;
    WriteFileStream* stream = new WriteFileStream;
    if (!stream->open(full)) {
        delete stream;
        return nullptr;
    }
    StringTableEntry path, file;
    if (splitName(name, path, file)) {
        // The entry is made as soon as the file is open, so the program can find it again by name.
        // If the disc has a file of that name, its entry now leads to the written copy.
        ResourceObject* entry = createResource(path, file);
        mDictionary.pushBehind(entry, ResourceObject::DiskFile);
        entry->flags = ResourceObject::DiskFile | ResourceObject::Written;
        entry->fileOffset = 0;
        // Nothing has been written yet. getSize and openWritten take the real size from the host
        // when they are asked.
        entry->fileSize = entry->compressedSize = 0;
    }
    return stream;
}

Stream* ResManager::openWritten(ResourceObject* entry) {
    // Read whole into memory as a disc file is when it opens, and bound the same way: one block
    // of the file's size, taken inside the open's scope, so a file the heaps cannot hold is
    // refused by name with its size.
    constexpr U32 kMaxWrittenFileSize = 32u << 20;
    char host[1024];
    if (!writtenHostPath(entry, host, sizeof(host)))
        return nullptr;
    std::error_code error;
    const std::uintmax_t hostSize = std::filesystem::file_size(host, error);
    // The size is tested in 64 bits, before it is narrowed to 32 below. A file of exactly 32 MB is
    // still read.
    if (error || !resWholeFileFits("ResourceManager", host, hostSize, kMaxWrittenFileSize))
        return nullptr;
    Memory::noteOutsideRead("written file", hostSize);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(host, "rb"), std::fclose);
    if (!in)
        return nullptr;
    const U32 size = U32(hostSize);
    // An empty file gets no block, and the stream then has a null buffer and size 0.
    std::unique_ptr<U8, OwnedBlock::Free> block(size ? static_cast<U8*>(dMalloc(size)) : nullptr);
    // A file written again since its size was taken reads as far as it then goes.
    const U32 got = size ? U32(std::fread(block.get(), 1, size, in.get())) : 0;
    if (std::ferror(in.get()))
        return nullptr;
    // Both the entry and the stream take the number of bytes really read, so a file that became
    // shorter does not leave unread bytes at the end.
    entry->fileSize = entry->compressedSize = got;
    return new OwnedMemStream(std::move(block), got);
}

// ---------------------------------------------------------------------------------------------
// Enumeration

ResourceObject* ResManager::findMatch(const char* pattern, const char** nameOut, ResourceObject* after) {
    // Goes on behind after, which must still be in the list, or starts at the front when it is
    // null. The name lies in mFullName and lasts until the next name is built, so the caller has
    // to copy it before it asks again.
    for (ResourceObject* walk = after ? after->listNext : mResourceList.listNext; walk; walk = walk->listNext) {
        const char* full = buildFullName(walk->path, walk->name);
        if (FindMatch::isMatch(pattern, full, false)) {
            *nameOut = full;
            return walk;
        }
    }
    return nullptr;
}

ResourceObject* ResManager::findMatchMultiExprs(const char* patterns, const char** nameOut, ResourceObject* after) {
    for (ResourceObject* walk = after ? after->listNext : mResourceList.listNext; walk; walk = walk->listNext) {
        const char* full = buildFullName(walk->path, walk->name);
        if (FindMatch::isMatchMultipleExprs(patterns, full, false)) {
            *nameOut = full;
            return walk;
        }
    }
    return nullptr;
}

// Remembers its place by names and index, not by pointer, so entries may be deleted between two
// calls. After the last match the place is reset, and a further call starts from the front.
ResourceObject* ResManager::findNextMatch(const char* patterns, bool multi, SearchPlace& place, const char** nameOut) {
    ResourceObject* walk = mResourceList.listNext;
    U32 index = 0;
    if (place.started) {
        ResourceObject* last = mDictionary.find(place.path, place.name, place.zipPath, place.zipName);
        if (last) {
            walk = last->listNext;
            index = place.index + 1;
        } else {
            // The last match is gone, so the entry now at its index is the one that followed it,
            // as long as nothing before it changed: after a match at 7, seven entries are skipped.
            for (; walk && index < place.index; walk = walk->listNext)
                index++;
        }
    }
    for (; walk; walk = walk->listNext, index++) {
        const char* full = buildFullName(walk->path, walk->name);
        if (multi ? FindMatch::isMatchMultipleExprs(patterns, full, false)
                  : FindMatch::isMatch(patterns, full, false)) {
            place = {true, walk->path, walk->name, walk->zipPath, walk->zipName, index};
            *nameOut = full;
            return walk;
        }
    }
    place = {};
    return nullptr;
}

// The matcher keeps pointers into this static buffer, so its list is good only until the next
// call.
S32 ResManager::findMatches(FindMatch* matcher) {
    static char buffer[16384];
    U32 used = 0;
    for (ResourceObject* walk = mResourceList.listNext; walk && !matcher->isFull(); walk = walk->listNext) {
        const char* full = buildFullName(walk->path, walk->name);
        U32 length = U32(dStrlen(full));
        // Stops at the first name that might not fit, so the result can be shorter than the
        // registry's matches.
        if (used + length >= 16380)
            break;
        std::memcpy(buffer + used, full, length + 1);
        // The room is kept only for a match; the next name overwrites one that did not match.
        if (matcher->findMatch(buffer + used, false))
            used += length + 1;
    }
    return S32(matcher->numMatches());
}

// ---------------------------------------------------------------------------------------------
// Script functions

ConsoleFunction(dumpResourceStats, void, 1, 1, "()") {
    if (ResourceManager)
        ResourceManager->dumpLoadedResources();
}

// Frees only what is not locked; resources in use stay loaded.
ConsoleFunction(purgeResources, void, 1, 1, "()") {
    if (ResourceManager)
        ResourceManager->purge();
}

ConsoleFunction(addResPath, void, 2, 3, "(path, [ignoreZips=false])") {
    if (ResourceManager)
        ResourceManager->searchPath(argv[1]);
}

ConsoleFunction(removeResPath, void, 2, 2, "(pathExpression)") {
    if (ResourceManager)
        ResourceManager->removePath(argv[1]);
}

ConsoleFunction(setModPaths, void, 2, 2, "(paths)") {
    if (!ResourceManager)
        return;
    char buffer[512];
    // Copied because the split below writes into the text. At most 511 characters are taken over.
    std::snprintf(buffer, sizeof(buffer), "%s", argv[1]);
    const char* paths[256];
    U32 count = 0;
    for (char* walk = buffer; *walk && count < 256;) {
        char* end = std::strchr(walk, ';');
        // Each ';' becomes a terminator, so "base;;mods" gives the two paths "base" and "mods".
        // They point into buffer, which outlives the call below.
        if (end)
            *end = 0;
        if (*walk)
            paths[count++] = walk;
        if (!end)
            break;
        walk = end + 1;
    }
    ResourceManager->setModPaths(count, paths);
}

// Gives the empty text, not null, until a setModPaths call has accepted a path.
ConsoleFunction(getModPaths, const char*, 1, 1, "()") {
    return ResourceManager && ResourceManager->getModPaths() ? ResourceManager->getModPaths() : "";
}
