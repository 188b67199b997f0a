/*
 * Keeps an ordered list of functions for each point of the start-up, frame and shutdown, together
 * with the canvas's hooks. Subsystems add their functions first; running a place then calls them
 * in list order. All of it is file-level state without locking.
 */
#include "app/appHooks.h"

#include <vector>

namespace {

// The name is stored as a pointer, so its text must outlive the entry, as a string literal does.
struct Entry {
    const char* name;
    void (*fn)();
};
struct TimeEntry {
    const char* name;
    void (*fn)(U32);
};

std::vector<Entry> gPlaces[AppHooks::PlaceCount];
std::vector<TimeEntry> gTimePlaces[AppHooks::TimePlaceCount];
CanvasHooks gCanvas;
bool gRenderFallback = true;

} // namespace

namespace AppHooks {

// A null function or an out-of-range place is ignored without a report.
void add(Place place, const char* name, void (*fn)()) {
    if (place < PlaceCount && fn)
        gPlaces[place].push_back({name, fn});
}

// After two calls for one place, the later function runs first.
void addFirst(Place place, const char* name, void (*fn)()) {
    if (place < PlaceCount && fn)
        gPlaces[place].insert(gPlaces[place].begin(), {name, fn});
}

void add(TimePlace place, const char* name, void (*fn)(U32)) {
    if (place < TimePlaceCount && fn)
        gTimePlaces[place].push_back({name, fn});
}

std::vector<const char*> names(Place place) {
    std::vector<const char*> out;
    if (place < PlaceCount)
        for (const auto& step : gPlaces[place])
            out.push_back(step.name);
    return out;
}

void run(Place place) {
    // By index: a function may add another to a later place.
    for (size_t i = 0; i < gPlaces[place].size(); ++i)
        gPlaces[place][i].fn();
}

void run(TimePlace place, U32 elapsed) {
    for (size_t i = 0; i < gTimePlaces[place].size(); ++i)
        gTimePlaces[place][i].fn(elapsed);
}

U32 count(Place place) {
    return place < PlaceCount ? U32(gPlaces[place].size()) : 0;
}

void clear() {
    for (auto& list : gPlaces)
        list.clear();
    for (auto& list : gTimePlaces)
        list.clear();
    gCanvas = CanvasHooks();
    gRenderFallback = true;
}

void setCanvas(const CanvasHooks& hooks) {
    gCanvas = hooks;
}

const CanvasHooks& canvas() {
    return gCanvas;
}

bool canvasExists() {
    return gCanvas.exists && gCanvas.exists();
}

// Without a canvas switch, the fallback answers, and setRenderEnabled writes to that same
// fallback.
bool renderEnabled() {
    return gCanvas.renderEnabled ? *gCanvas.renderEnabled : gRenderFallback;
}

void setRenderEnabled(bool on) {
    if (gCanvas.renderEnabled)
        *gCanvas.renderEnabled = on;
    else
        gRenderFallback = on;
}

} // namespace AppHooks
