// Deleted objects' memory waits on the deferred list (Sim::releaseDeferred) until nothing can
// reach it. Besides the end of each pass, the list is emptied between the events of a pass (and
// an execution of script frees what it made itself, SimObject::releaseDeletedSince). The
// main loop opens the release points around its event step (ReleasePoints); every dispatcher
// there marks the outside code it runs as busy (Busy): a game event, a simulation event, the parts
// of the time step around the simulation's events. releaseBetweenEvents empties the list only
// while the points are open and nothing is busy, so no engine frame holds an object then, whether
// or not it took a Hold. A nested loop (a dialog's event loop inside a callback) runs inside
// something busy, where the points stay closed; it has a release point of its own instead
// (NestedLoop). Main thread only.
#pragma once

#include "platform/types.h"

namespace Sim {

// A nested loop's release point, at the end of each of its passes: what was made since the loop
// began and deleted since goes unless a frame holds it. The frames outside the loop were stopped
// when it began, so none of them can have met such an object; the loop's own passes have
// returned. What was made before the loop waits for the main loop's pass.
class NestedLoop {
public:
    NestedLoop();
    NestedLoop(const NestedLoop&) = delete;
    NestedLoop& operator=(const NestedLoop&) = delete;
    void endOfPass() const;

private:
    U64 mMade;
};

class ReleasePoints {
public:
    ReleasePoints();
    ~ReleasePoints();
    ReleasePoints(const ReleasePoints&) = delete;
    ReleasePoints& operator=(const ReleasePoints&) = delete;

private:
    bool mOpened;
};

class Busy {
public:
    Busy();
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
};

// Whether releaseBetweenEvents would empty the list now.
bool atReleasePoint();
void releaseBetweenEvents();

} // namespace Sim
