// The start of every test binary of the scene level and above: math types, the object model, the
// network and scene classes, the binary's own classes, the console (its lines captured), the class
// registry and the scene's collision hooks — once per process.
#pragma once

#include <string>
#include <vector>

namespace scenetest {

// Every console line printed since the last clear.
std::vector<std::string>& lines();
// The captured lines, each ended by a newline.
std::string transcript();

// Starts the script system once; `registerOwnClasses` registers the binary's own classes after
// the scene object's and before the registry is built.
void startSceneLevel(void (*registerOwnClasses)());

} // namespace scenetest
