// The scene layer's places in the start-up and shutdown: its script classes, the two scene
// graphs with their roots, the decal manager and the lighting kit's light managers.
#pragma once

namespace AppStartup {
void registerScene();
// The terrain block's script class and the terrain file reader.
void registerTerrain();
// The interior file reader and the interior sub-object classes.
void registerInterior();
} // namespace AppStartup
