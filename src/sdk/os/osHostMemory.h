// Memory the console's system layer takes for itself on this host: the video stand-in's copies of
// the frame it shows, the flash stand-in's image of a file. On the console that memory is the
// system's, sized by the screen or by the store's largest file, never by what the game loads; here
// it comes from the same allocator as the game's, so the stand-in says whose it is while it takes it.
#pragma once

// While one lives on a thread, its allocations are the system layer's own.
class OSHostOwned {
public:
    explicit OSHostOwned(const char* reason);
    ~OSHostOwned();
    OSHostOwned(const OSHostOwned&) = delete;
    OSHostOwned& operator=(const OSHostOwned&) = delete;
};

// Whether an OSHostOwned lives on this thread now.
bool OSHostOwnedNow();
