// Script the engine asks for where no script may run (the loading beat, asked for inside a read)
// waits for a script point: a native call returning to the interpreter, or the main loop between
// its steps. Any thread may ask. It runs on the main thread with no load under way, once for each
// time it was asked, and what is asked while it runs waits for the next point.
#pragma once

namespace Con {

void deferScript(void (*run)());
bool deferredScriptPending();
// A script point: runs what is deferred, unless a load is under way or it is already running.
void runDeferredScript();

} // namespace Con
