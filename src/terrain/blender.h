// The terrain's material blender: the block's material textures and alpha maps, and the drawing
// that sums them into one 128 x 128 terrain texture with four smaller mip levels. The graphics
// processor does the summing; the frame being drawn is left as it was.
#pragma once

#include "gfx/gTexManager.h"
#include "platform/types.h"

#include <vector>

class GBitmap;
class TerrainBlock;

class Blender {
public:
    // Takes a copy of the list of alpha maps (256 x 256 bytes each, owned by the terrain file).
    Blender(int count, int reserved, U8** alphaMaps);
    ~Blender();
    Blender(const Blender&) = delete;
    Blender& operator=(const Blender&) = delete;

    void addSourceTexture(int i, GBitmap* bitmap);
    void blend(TextureHandle t, int x, int y, int level, const U16* lightMap);
    // Renders square (x, y) of 2^level grid squares a side into t: each material drawn additively,
    // weighted by its alpha at the grid points, where the level-0 squares carry its bit.
    void blendGL(TextureHandle t, int x, int y, int level, const U16* lightMap);

    // The level-0 squares whose material bits blendGL reads; the renderer's current block by default.
    TerrainBlock* block = nullptr;

    std::vector<U8*> alphaMaps;
    S32 count = 0;
    S32 reserved = 0;
    std::vector<TextureHandle> sourceTextures;
};

// Makes the block's blender from its named materials; installed as the block's set-up hook.
bool initTerrainBlender(TerrainBlock* block);
