// The resource registry: every data file the engine knows, loose on the disc or a member of a ZIP
// archive, found by name. Loading runs the creator registered for the file's extension and keeps
// the object until the entry is unlocked and purged.
#pragma once

#include "core/stringTable.h"
#include "core/tVector.h"

#include <memory>
#include <typeinfo>
#include <vector>

class Stream;
class ResourceObject;
class FindMatch;

class ResourceInstance {
public:
    ResourceObject* owner = nullptr;
    virtual ~ResourceInstance() = default;
};

typedef ResourceInstance* (*RESOURCE_CREATE_FN)(Stream& stream);

class ResourceObject {
public:
    // Written: a file the program wrote, read back from the write directory, which the disc does
    // not show.
    enum Flags { ArchiveMember = 1 << 0, DiskFile = 1 << 1, Transient = 1 << 2, Written = 1 << 3 };

    ResourceObject* purgePrev = nullptr;
    ResourceObject* purgeNext = nullptr;
    ResourceObject* hashNext = nullptr;
    ResourceObject* listNext = nullptr;
    ResourceObject* listPrev = nullptr;
    ResourceInstance* instance = nullptr;
    U32 flags = 0;
    U32 flagsBeforeScan = 0;         // kept by a change of mod paths, given back when no path is accepted
    StringTableEntry path = nullptr; // directory, no trailing '/'; the empty text at the root
    StringTableEntry name = nullptr;
    StringTableEntry zipPath = nullptr;
    StringTableEntry zipName = nullptr;
    U32 fileOffset = 0;
    U32 fileSize = 0;
    U32 compressedSize = 0;
    S32 lockCount = 0;
    // CRC-32 of an archive member's data from the archive's directory; checked when it is read whole.
    U32 crc = 0;

    ResourceInstance* getInstance() const { return instance; }
    bool isLoaded() const { return instance != nullptr; }
    bool getFileTimes(U64* createTime, U64* modifyTime);

    void unlinkList();
    void linkAfter(ResourceObject* prev);
    void unlinkPurge();
    void linkPurgeAfter(ResourceObject* prev);
};

class ResDictionary {
public:
    enum { InitialSize = 3571 };
    ResDictionary();
    ~ResDictionary();

    void insert(ResourceObject* entry);
    ResourceObject* find(StringTableEntry path, StringTableEntry name);
    ResourceObject* find(StringTableEntry path, StringTableEntry name, StringTableEntry zipPath,
                         StringTableEntry zipName);
    void pushBehind(ResourceObject* entry, U32 mask);
    void remove(ResourceObject* entry);
    U32 getSize() const { return mSize; }
    U32 getCount() const { return mCount; }

private:
    U32 bucket(StringTableEntry path, StringTableEntry name) const;
    ResourceObject** mBuckets;
    U32 mCount = 0;
    U32 mSize = InitialSize;
};

class ResManager {
public:
    static void create();
    static void destroy();
    static const char* smExcludedDirectories;

    ResManager();
    ~ResManager();

    void registerExtension(const char* extension, RESOURCE_CREATE_FN createFunction);

    ResourceObject* find(const char* fileName);
    ResourceObject* load(const char* fileName, bool fresh = false);
    ResourceInstance* loadInstance(const char* fileName, bool fresh = false);
    ResourceInstance* loadInstance(ResourceObject* entry, bool fresh = false);
    void unlock(ResourceObject* entry);
    void purge();
    void purge(ResourceObject* entry);
    void freeResource(ResourceObject* entry);
    bool add(const char* fileName, ResourceInstance* instance, bool extraLock = false);
    ResourceObject* createResource(StringTableEntry path, StringTableEntry name);
    ResourceObject* createZipResource(StringTableEntry path, StringTableEntry name, StringTableEntry zipPath,
                                      StringTableEntry zipName);

    Stream* openStream(const char* fileName);
    Stream* openStream(ResourceObject* entry);
    void closeStream(Stream* stream);
    bool getCrc(const char* fileName, U32& crc, U32 start = 0xFFFFFFFF);
    U32 getSize(const char* fileName);
    StringTableEntry getPathOf(const char* fileName);
    void setFileNameEcho(bool on) { mEchoFileNames = on; }
    void dumpLoadedResources();

    // Search paths and mod paths. A folder or archive whose directory the heaps cannot hold is
    // refused by name and leaves the registry as it was; false then.
    bool searchPath(const char* directory);
    void addPath(const char* directory, bool = false) { searchPath(directory); }
    bool scanZip(ResourceObject* archive);
    bool setModZip(const char* modPath);
    void setModPaths(U32 count, const char** paths);
    const char* getModPaths() const { return mModPaths; }
    void initExcludedDirectories();
    void removePath(const char* pattern);

    void setMissingFileLogging(bool on);
    void clearMissingFileList();
    // Moves the names into `list` (the caller then owns them and frees each with dFree); false
    // when there were none.
    bool getMissingFileList(Vector<char*>& list);

    // Writing. Names are relative to the host's write directory; absolute names and names that
    // climb out with ".." are refused, and nothing is written without a write directory.
    bool isValidWriteFileName(const char* name);
    // The host path a write of `name` goes to, or "" when the write is refused.
    static bool resolveWritePath(const char* name, char* out, U32 outSize);
    // A new stream writing `name`, or null; the file appears when the stream is closed (deleted).
    Stream* openFileForWrite(const char* name);

    ResourceObject* findMatch(const char* pattern, const char** nameOut, ResourceObject* after = nullptr);
    ResourceObject* findMatchMultiExprs(const char* patterns, const char** nameOut, ResourceObject* after = nullptr);

    // Where a search that script continues from call to call stands: the last match by its names
    // and its index in the list, never the entry, which the registry may free between the calls.
    struct SearchPlace {
        bool started = false;
        StringTableEntry path = nullptr;
        StringTableEntry name = nullptr;
        StringTableEntry zipPath = nullptr;
        StringTableEntry zipName = nullptr;
        U32 index = 0;
    };
    // The next entry matching the patterns (a tab-separated list when multi) after the place,
    // which moves to it; null when there is none. The search goes on after the entry of the
    // place's names while it is registered, else from the index that entry had.
    ResourceObject* findNextMatch(const char* patterns, bool multi, SearchPlace& place, const char** nameOut);
    S32 findMatches(FindMatch* matcher);

    // Entry iteration for tests and tools, newest first.
    ResourceObject* firstEntry() { return mResourceList.listNext; }
    ResDictionary& getDictionary() { return mDictionary; }
    bool isInPurgeList(ResourceObject* entry) const;

private:
    struct ExtensionRecord {
        StringTableEntry extension;
        RESOURCE_CREATE_FN createFunction;
        ExtensionRecord* next;
    };

    bool splitName(const char* fileName, StringTableEntry& path, StringTableEntry& name);
    const char* buildFullName(StringTableEntry path, StringTableEntry name);
    RESOURCE_CREATE_FN findCreator(StringTableEntry name);
    void markFile(ResourceObject* entry, U32 size);
    // Entries made before any is registered, so that a scan the heaps cannot hold changes nothing.
    using EntryPool = std::vector<std::unique_ptr<ResourceObject>>;
    // The entry for the name, made (from `pool` when given) and registered when there is none.
    ResourceObject* makeEntry(StringTableEntry path, StringTableEntry name, StringTableEntry zipPath,
                              StringTableEntry zipName, EntryPool* pool);
    // Opening inside a load scope; the stream is made whole or not at all.
    Stream* openEntry(ResourceObject* entry);
    // A written file's stream over its bytes as they are now, its sizes brought up to date; null
    // when the file is gone.
    Stream* openWritten(ResourceObject* entry);
    // Reads the archive's directory and registers its members as one transaction.
    bool enterArchive(ResourceObject* zipEntry, const char* archivePath);
    void deleteEntry(ResourceObject* entry);

    char mWriteablePath[1024] = {};
    char* mModPaths = nullptr;
    ResourceObject mPurgeList;
    ResourceObject mResourceList;
    ResDictionary mDictionary;
    bool mEchoFileNames = false;
    Vector<char*> mMissingFiles;
    bool mLogMissingFiles = false;
    ExtensionRecord* mExtensions = nullptr;
    char mFullName[1024] = {};
};

extern ResManager* ResourceManager;

// For readers that load a whole file: true when `size` bytes fit the reader's `limit`; otherwise
// reports the file and the reader and answers false.
bool resWholeFileFits(const char* reader, const char* fileName, U64 size, U32 limit);

// The file whose reader the resource manager runs now on this thread ("" outside one), so a
// reader that is handed only a stream can name its file in its messages.
const char* resReadingFileName();

// A locked entry whose loaded object is not of the wanted type: reports both types and gives the
// lock back.
void resRefuseWrongType(ResourceObject* entry, const std::type_info& wanted);

// A lock-counting handle on a loaded resource.
template <class T> class Resource {
public:
    Resource() = default;
    Resource(ResourceObject* entry) : mEntry(checked(entry)) {}
    Resource(const Resource& other) : mEntry(other.mEntry) {
        if (mEntry)
            mEntry->lockCount++;
    }
    ~Resource() { unlock(); }
    Resource& operator=(ResourceObject* entry) {
        _unlock();
        mEntry = checked(entry);
        return *this;
    }
    Resource& operator=(const Resource& other) {
        if (this == &other)
            return *this;
        _unlock();
        mEntry = other.mEntry;
        if (mEntry)
            mEntry->lockCount++;
        return *this;
    }
    void unlock() {
        _unlock();
        mEntry = nullptr;
    }
    void _unlock() {
        if (mEntry && ResourceManager)
            ResourceManager->unlock(mEntry);
    }
    void purge() {
        ResourceObject* entry = mEntry;
        unlock();
        if (entry && entry->lockCount == 0 && ResourceManager)
            ResourceManager->purge(entry);
    }
    explicit operator bool() const { return mEntry && mEntry->isLoaded(); }
    T* operator->() const { return getObject(); }
    T& operator*() const { return *getObject(); }
    T* getObject() const { return mEntry ? static_cast<T*>(mEntry->getInstance()) : nullptr; }
    ResourceObject* getEntry() const { return mEntry; }

private:
    // A name is owned by the type that loaded it; a handle of another type takes nothing.
    static ResourceObject* checked(ResourceObject* entry) {
        if (entry && entry->instance && !dynamic_cast<T*>(entry->instance)) {
            resRefuseWrongType(entry, typeid(T));
            return nullptr;
        }
        return entry;
    }

    ResourceObject* mEntry = nullptr;
};
