// The host's own watcher of power-button presses, beside the callback the title registers
// (OSSetPowerCallback): OSHostPressPower calls the callback, then the observer. Both must be safe
// in a signal handler, as SIGTERM presses the button.
#pragma once

void OSHostSetPowerObserver(void (*observer)());
using OSHostPowerObserverFn = void (*)();
OSHostPowerObserverFn OSHostPowerObserver();
