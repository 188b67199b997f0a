// Display lists: the command stream of a list's state changes and draws is recorded through the
// write-gather pipe and played back with one call command, with the bookkeeping that keeps the
// emulated state consistent around the call.
#include "gfx/zuvEdInternal.h"
#include "platform/loadTripwire.h"

#include "gfx/GDGeometry.h"
#include "platform/platformMemory.h"
#include "sdk/gx/GXHost.h"
#include "sdk/os/os.h"

#include <cstring>
#include <vector>

// Records GL state changes and draws into a memory buffer by redirecting the write-gather pipe,
// then copies the result into an allocated block that one GX call replays. Recording runs from
// zuvedNewList through zuvedListBeforeDraw and zuvedListRecordDraw for each draw to zuvedEndList,
// and g_pCurrentList is non-null only in between. Each list remembers which state groups it sets
// itself and which it leaves changed, so that zuvedCallList can send what is missing before the
// call and mark what the call disturbed after it. Deleted lists are freed at once when possible,
// otherwise they wait for zuvedPurgeLists.
TZuvedDisplayList* g_pCurrentList = nullptr;

namespace {

constexpr U32 kListMax = 16384;
// Recorded commands go here first; a list that does not fit is refused.
constexpr U32 kRecordSize = ZUVED_VERTEX_BUFFER_SIZE;
constexpr U32 kRecordSlack = 4096; // room for the direct register loads a flush may add

TZuvedDisplayList* g_listStore = nullptr;
// The memory figure is the sum of the padded sizes of all live list data. The maximum is a
// high-water mark: freeing a list does not lower it.
U32 g_displayListCount = 0, g_displayListMemoryUsage = 0, g_displayListMaxSize = 0;
// Set when a deletion is postponed, so that zuvedPurgeLists can skip scanning the whole table
// otherwise.
bool g_listsDeleted = false;
std::vector<U8> g_recordBuffer;

// Names start at 1 because 0 means no list: name 1 is slot 0 and name 16384 is slot 16383. A
// non-null result only means the name is in range; the slot need not be allocated or compiled.
TZuvedDisplayList* record(GLuint name) {
    if (name < 1 || name > kListMax || !g_listStore)
        return nullptr;
    return &g_listStore[name - 1];
}

// Leaves the flags alone, so the slot stays allocated until the caller clears them. The usage is
// reduced before size is zeroed, and a drawCount of 0 makes zuvedCallList ignore the list.
void freeData(TZuvedDisplayList& l) {
    if (l.data) {
        _kioFree(l.data);
        g_displayListMemoryUsage -= l.size;
    }
    l.data = nullptr;
    l.size = 0;
    l.drawCount = 0;
}

// Both indices are inclusive: with a stride of 12, indices 10 to 12 flush 36 bytes from offset
// 120. A list without draws has minimum 0xFFFF and maximum 0, which fails the test and flushes
// nothing.
void flushRange(const TZuvedArray& a, U32 minIndex, U32 maxIndex) {
    if (a.pointer && maxIndex >= minIndex)
        DCFlushRange(const_cast<U8*>(a.pointer) + static_cast<size_t>(minIndex) * a.byteStride,
                     (maxIndex - minIndex + 1) * a.byteStride);
}

} // namespace

void zuvedInitLists() {
    Memory::EngineOwned own("the display-list table, of fixed size",
                            sizeof(TZuvedDisplayList) * kListMax + kRecordSize);
    // The table is allocated once and reused by a later init, which only zeroes it.
    if (!g_listStore)
        g_listStore = static_cast<TZuvedDisplayList*>(
            _kioAllocFromMem2(sizeof(TZuvedDisplayList) * kListMax, 0, __FILE__, __LINE__));
    std::memset(g_listStore, 0, sizeof(TZuvedDisplayList) * kListMax);
    g_displayListCount = g_displayListMemoryUsage = g_displayListMaxSize = 0;
    g_listsDeleted = false;
    g_pCurrentList = nullptr;
    g_recordBuffer.assign(kRecordSize, 0);
}

void zuvedShutdownLists() {
    if (!g_listStore)
        return;
    // The data pointers live in the table, so they are freed before the table itself.
    for (U32 i = 0; i < kListMax; ++i)
        freeData(g_listStore[i]);
    _kioFree(g_listStore);
    g_listStore = nullptr;
    g_recordBuffer.clear();
    g_recordBuffer.shrink_to_fit();
}

// Finds the first run of free slots long enough for the range and returns the name of its first
// slot. For a range of 3 with slots 4 to 6 free, run reaches 3 at i = 6, first is 4 and the names
// are 5 to 7.
GLuint zuvedGenLists(GLsizei range) {
    if (range <= 0 || static_cast<U32>(range) > kListMax || !g_listStore) {
        zuvedRefuse("zuvedGenLists: bad range %d", range);
        return 0;
    }
    const U32 n = static_cast<U32>(range);
    U32 run = 0;
    for (U32 i = 0; i < kListMax; ++i) {
        run = (g_listStore[i].flags & ZUVED_LIST_ALLOCATED) ? 0 : run + 1;
        if (run == n) {
            const U32 first = i + 1 - n;
            for (U32 k = first; k <= i; ++k) {
                g_listStore[k] = TZuvedDisplayList{};
                g_listStore[k].flags = ZUVED_LIST_ALLOCATED;
                g_listStore[k].minIndex = 0xFFFF;
            }
            g_displayListCount += n;
            return first + 1;
        }
    }
    OSPanic("zuvedLists", __LINE__, "zuvedGenLists: out of display lists; increase ZUVED_DISPLAYLIST_MAX");
}

// A name that was generated but never recorded gives GL_FALSE, because only zuvedEndList sets the
// compiled flag.
GLboolean zuvedIsList(GLuint name) {
    const TZuvedDisplayList* l = record(name);
    return l && (l->flags & ZUVED_LIST_COMPILED) ? GL_TRUE : GL_FALSE;
}

void zuvedNewList(GLuint name, GLenum mode) {
    TZuvedDisplayList* l = record(name);
    if (!l) {
        zuvedRefuse("zuvedNewList: no display list %u", name);
        return;
    }
    if (g_pCurrentList || g_inBegin) {
        zuvedRefuse("zuvedNewList: a list is already being recorded");
        return;
    }
    if (mode != GL_COMPILE && mode != GL_COMPILE_AND_EXECUTE)
        return;
    if (l->data) {
        GXFlush(); // the processor may still have a call of the old data queued
        freeData(*l);
    }
    // The delete mark survives recording again, so a list already waiting for the purge is still
    // freed by it.
    const U16 keep = l->flags & (ZUVED_LIST_ALLOCATED | ZUVED_LIST_DELETE);
    *l = TZuvedDisplayList{};
    l->flags = keep;
    // The largest index, so that the first recorded draw replaces it.
    l->minIndex = 0xFFFF;
    if (mode == GL_COMPILE_AND_EXECUTE)
        l->flags |= ZUVED_LIST_VOLATILE;
    // With lighting off, vertices take the current colour unless a colour array is enabled. This
    // is settled before the flush below so that it goes out with the other pending state.
    if (!g_state.lightingEnabled) {
        const U32 cfc = g_state.colorArrayMask ? 0 : 1;
        if (cfc != g_state.colorFromCurrent) {
            g_state.colorFromCurrent = cfc;
            g_dirty.flags |= ZUVED_DIRTY_LIGHTING;
        }
    }
    // Pending state must leave through the real pipe before the redirect, or it would end up in
    // the list. Clearing both sets afterwards makes g_touch gather just the groups set while
    // recording.
    zuvedUpdateArrays(0);
    zuvedUpdateState(nullptr);
    g_dirty.reset();
    g_touch.reset();
    __writeSize = 0;
    g_gdRecordOverflow = false;
    GXRedirectWriteGatherPipe(g_recordBuffer.data());
    GXResetWriteGatherPipe();
    // The limit lies 4096 bytes before the end of the buffer, so a flush that starts just below it
    // still has room to finish.
    g_gdRecordEnd = g_recordBuffer.data() + kRecordSize - kRecordSlack;
    g_pCurrentList = l;
}

void zuvedListBeforeDraw() {
    TZuvedDisplayList* l = g_pCurrentList;
    // A group set to the value it already had is in g_touch but not in g_dirty. It must still be
    // recorded, because the list may be called when GX holds another value.
    if (l->drawCount == 0) {
        // Every group set since the list began goes into the list, changed or not.
        g_dirty = g_touch;
        l->stateSet = g_touch;
    }
    // Collects over all draws the groups the list sends, which are those that differ from the
    // tracked state after a call.
    l->stateLeft.set(g_dirty);
}

// Widens the index range over all draws: 5 to 20 followed by 3 to 9 gives 3 to 20. zuvedFlushList
// later flushes this one range in each array named by the flags.
void zuvedListRecordDraw(U16 minIndex, U16 maxIndex, U16 arrayFlags) {
    TZuvedDisplayList* l = g_pCurrentList;
    ++l->drawCount;
    if (minIndex < l->minIndex)
        l->minIndex = minIndex;
    if (maxIndex > l->maxIndex)
        l->maxIndex = maxIndex;
    l->flags |= arrayFlags;
}

void zuvedEndList() {
    TZuvedDisplayList* l = g_pCurrentList;
    if (!l) {
        zuvedRefuse("zuvedEndList: no list is being recorded");
        return;
    }
    // The write position has to be read before the pipe is restored, as it is the only measure of
    // the recorded length.
    const U32 written = static_cast<U32>(static_cast<U8*>(GXGetWriteGatherPipePtr()) - g_recordBuffer.data());
    // GX takes display lists in multiples of 32 bytes: 45 bytes written become 64, and the 19
    // spare bytes are filled with no-operation commands below.
    const U32 size = (written + 31) & ~31u;
    GXRestoreWriteGatherPipe();
    g_gdRecordEnd = nullptr;
    g_pCurrentList = nullptr;
    if (g_gdRecordOverflow) {
        g_gdRecordOverflow = false;
        zuvedRefuse("zuvedEndList: the list does not fit the %u-byte list buffer", kRecordSize);
        l->drawCount = 0;
        // An overflowed list counts as compiled but has no draws, so zuvedIsList accepts it and
        // zuvedCallList does nothing with it.
        l->flags |= ZUVED_LIST_COMPILED;
        // The state the list changed was not all sent anywhere: send it all again.
        g_dirty.set(l->stateLeft);
        g_dirty.set(g_touch);
        return;
    }
    if (l->drawCount > 0) {
        std::memset(g_recordBuffer.data() + written, GX_CMD_NOP, size - written);
        l->data = static_cast<U8*>(_kioAllocFromMem2(size, 0, __FILE__, __LINE__));
        DCInvalidateRange(l->data, size);
        std::memcpy(l->data, g_recordBuffer.data(), size);
        l->size = size;
        g_displayListMemoryUsage += size;
        if (size > g_displayListMaxSize)
            g_displayListMaxSize = size;
    }
    // The flush flag makes the first call write the vertex arrays back to memory before GX reads
    // them.
    l->flags |= ZUVED_LIST_COMPILED | ZUVED_LIST_FLUSH;
}

void zuvedAbandonList(GLuint name) {
    TZuvedDisplayList* l = record(name);
    if (!l)
        return;
    // Recording is unwound before the deletion: with g_pCurrentList cleared, zuvedDeleteLists no
    // longer treats the list as busy and may free it at once.
    if (l == g_pCurrentList) {
        GXRestoreWriteGatherPipe();
        g_gdRecordEnd = nullptr;
        g_gdRecordOverflow = false;
        g_pCurrentList = nullptr;
        // The state the list changed was sent nowhere: send it all again.
        g_dirty.set(l->stateLeft);
        g_dirty.set(g_touch);
        l->drawCount = 0;
    }
    zuvedDeleteLists(name, 1);
}

// Uses the array pointers set at the time of the call, since the list stores indices and not
// vertices. The low eight flag bits stand for the texture-coordinate arrays of units 0 to 7;
// positions are flushed for every list.
void zuvedFlushList(TZuvedDisplayList* l) {
    for (U32 u = 0; u < 8; ++u)
        if (l->flags & (1u << u))
            flushRange(g_texturePointer[u], l->minIndex, l->maxIndex);
    flushRange(g_vertexPointer, l->minIndex, l->maxIndex);
    if (l->flags & ZUVED_LIST_NORMAL)
        flushRange(g_normalPointer, l->minIndex, l->maxIndex);
    if (l->flags & ZUVED_LIST_COLOR0)
        flushRange(g_colorPointer[0], l->minIndex, l->maxIndex);
    if (l->flags & ZUVED_LIST_COLOR1)
        flushRange(g_colorPointer[1], l->minIndex, l->maxIndex);
}

void zuvedCallList(GLuint name) {
    TZuvedDisplayList* l = record(name);
    if (!l) {
        zuvedRefuse("zuvedCallList: no display list %u", name);
        return;
    }
    // A list that is still being recorded cannot call itself.
    if (l->drawCount == 0 || !l->data || l == g_pCurrentList)
        return;
    bool flushed = false;
    if (l->flags & ZUVED_LIST_FLUSH) {
        zuvedFlushList(l);
        // A volatile list keeps the flag and so flushes its arrays on every call.
        if (!(l->flags & ZUVED_LIST_VOLATILE))
            l->flags &= ~ZUVED_LIST_FLUSH;
        flushed = true;
    }
    // The choice follows the arrays the list was recorded with, not those enabled now.
    if (!g_state.lightingEnabled) {
        const U32 cfc = (l->flags & (ZUVED_LIST_COLOR0 | ZUVED_LIST_COLOR1)) ? 0 : 1;
        if (cfc != g_state.colorFromCurrent) {
            g_state.colorFromCurrent = cfc;
            g_dirty.flags |= ZUVED_DIRTY_LIGHTING;
        }
    }
    // Groups the list sets itself need not be sent first. What remains dirty is state the list
    // relies on but does not set.
    g_dirty.clear(l->stateSet);
    // The arrays the list reads, each only where GX may point elsewhere now.
    if (g_lockState == 2)
        g_lockState = 1;
    if ((g_dirty.flags & ZUVED_DIRTY_VERTEX_ARRAY) && g_vertexPointer.pointer) {
        zuvedSendArray(GX_VA_POS, g_vertexPointer);
        g_dirty.flags &= ~ZUVED_DIRTY_VERTEX_ARRAY;
    }
    if ((l->flags & ZUVED_LIST_NORMAL) && (g_dirty.flags & ZUVED_DIRTY_NORMAL_ARRAY) && g_normalPointer.pointer) {
        zuvedSendArray(GX_VA_NRM, g_normalPointer);
        g_dirty.flags &= ~ZUVED_DIRTY_NORMAL_ARRAY;
    }
    // Shifting by c relies on the bits for colour 1 lying directly above those for colour 0, in
    // both the list flags and the dirty flags.
    for (U32 c = 0; c < 2; ++c) {
        const U32 group = ZUVED_DIRTY_COLOR_ARRAY0 << c;
        if ((l->flags & (ZUVED_LIST_COLOR0 << c)) && (g_dirty.flags & group) && g_colorPointer[c].pointer) {
            zuvedSendArray(c == 0 ? GX_VA_CLR0 : GX_VA_CLR1, g_colorPointer[c]);
            g_dirty.flags &= ~group;
        }
    }
    U32 attr = GX_VA_TEX0;
    for (U32 u = 0; u < 8; ++u) {
        const U8 bit = static_cast<U8>(1u << u);
        if (!(l->flags & bit))
            continue;
        if ((g_dirty.texCoordArrays & bit) && g_texturePointer[u].pointer) {
            zuvedSendArray(static_cast<GXAttr>(attr), g_texturePointer[u]);
            g_dirty.texCoordArrays &= static_cast<U8>(~bit);
        }
        // The attribute advances for each unit the list uses, even if its array was not sent
        // again: units 0 and 2 map to TEX0 and TEX1.
        ++attr;
    }
    zuvedUpdateState(l);
    gdInvalidateVtxCache();
    if (flushed)
        std::atomic_thread_fence(std::memory_order_seq_cst);
    if (zuvedPipeRoom(16)) {
        // The outer recorded list now holds the address of this data, so zuvedDeleteLists must not
        // free it at once.
        if (g_pCurrentList)
            l->calledInList = true;
        GXCallDisplayList(l->data, l->size);
        __writeSize += 13;
    }
    // GX now holds the values the list left behind, so these groups are sent again from the
    // tracked state at the next flush.
    g_dirty.set(l->stateLeft);
}

void zuvedCallLists(GLsizei n, GLenum type, const void* lists) {
    if (n <= 0 || !lists)
        return;
    for (GLsizei i = 0; i < n; ++i) {
        GLuint name;
        switch (type) {
        case GL_UNSIGNED_BYTE:
            name = static_cast<const U8*>(lists)[i];
            break;
        case GL_UNSIGNED_SHORT:
            name = static_cast<const U16*>(lists)[i];
            break;
        case GL_UNSIGNED_INT:
            name = static_cast<const U32*>(lists)[i];
            break;
        default:
            return;
        }
        zuvedCallList(name);
    }
}

void zuvedDeleteLists(GLuint first, GLsizei range) {
    if (range <= 0)
        return;
    for (U64 name = first; name < static_cast<U64>(first) + static_cast<U64>(range); ++name) {
        TZuvedDisplayList* l = record(static_cast<GLuint>(name));
        if (!l) {
            zuvedRefuse("zuvedDeleteLists: no display list %llu", static_cast<unsigned long long>(name));
            continue;
        }
        // A list already marked for deletion was counted out then, so deleting it twice lowers the
        // count once.
        if (l->flags & ZUVED_LIST_ALLOCATED && !(l->flags & ZUVED_LIST_DELETE))
            --g_displayListCount;
        // Once the processor has run what is queued, nothing reads the data but another recorded
        // list, which may still be called this frame: only such a list waits for the swap.
        if (l != g_pCurrentList && !l->calledInList && gxHostDrain()) {
            freeData(*l);
            l->flags = 0;
            continue;
        }
        // The allocated flag stays set, which keeps zuvedGenLists from handing out the name before
        // the purge.
        l->flags |= ZUVED_LIST_DELETE;
        g_listsDeleted = true;
    }
}

void zuvedPurgeLists() {
    if (!g_listsDeleted || !g_listStore)
        return;
    for (U32 i = 0; i < kListMax; ++i) {
        TZuvedDisplayList& l = g_listStore[i];
        if (!(l.flags & ZUVED_LIST_DELETE) || &l == g_pCurrentList)
            continue;
        freeData(l);
        l.flags = 0;
    }
    g_listsDeleted = false;
}

// Arms the flush again, for use after the vertex data behind a compiled list has changed.
void zuvedFlushListZORVIK(GLuint name) {
    TZuvedDisplayList* l = record(name);
    if (l && (l->flags & ZUVED_LIST_COMPILED))
        l->flags |= ZUVED_LIST_FLUSH;
}

// Frees the data but keeps the slot and its flags, so the name stays allocated.
void zuvedDeleteList(TZuvedDisplayList* l) {
    if (!l)
        return;
    GXFlush();
    freeData(*l);
}

void zuvedListAddPatch(U32) {}

U32 zuvedListMemoryUsage(U32* count, U32* largest) {
    if (count)
        *count = g_displayListCount;
    if (largest)
        *largest = g_displayListMaxSize;
    return g_displayListMemoryUsage;
}

const TZuvedDisplayList* zuvedHostList(GLuint name) {
    return record(name);
}
