// The water surface of a water block: a rectangle fitted to the terrain grid, and two bit
// pyramids that say where in it water lies (terrain below the surface) so that drawing can skip
// dry areas and take wholly wet ones without descending further.
//
// The fluid works in the terrain's frame: x and y in world units from the terrain tile's corner,
// z the world height. It knows nothing of scene objects; its water block feeds it.
#pragma once

#include "core/color.h"
#include "gfx/gTexManager.h"
#include "math/mPlane.h"
#include "math/mPoint.h"
#include "platform/types.h"

class fluid {
public:
    fluid();
    ~fluid();
    fluid(const fluid&) = delete;
    fluid& operator=(const fluid&) = delete;

    // Places the rectangle on the terrain grid and stores the surface parameters; x0, y0, width
    // and height come back fitted to the grid. Rebuilds the pyramids.
    void SetInfo(F32& x0, F32& y0, F32& width, F32& height, F32 surfaceHeight, F32 waveHeight, F32& opacity,
                 F32& envIntensity, S32 dryEdges, bool depthTextured, F32 surfaceTiles, F32 shoreTiles, F32 parallax,
                 F32 flowDegrees, F32 flowSpeed, F32 distortFrequency, F32 distortAmplitude, F32 distortPeriod,
                 ColorF specularColor, F32 specularExponent, bool tiling, U32 terrainWidth, U32 squareSize);
    // The terrain's 256 x 256 heights (1/32 unit each), not owned; rebuilds the pyramids.
    void SetTerrainData(const U16* heights);
    // Six planes (a, b, c, d) of the view volume, widened by the largest rise of a wave crest.
    void SetFrustrumPlanes(const F32* planes);
    void SetEyePosition(F32 x, F32 y, F32 z);
    void SetFogParameters(F32 red, F32 green, F32 blue, F32 visibleDistance);
    void SetFogFn(F32 (*fn)(F32 distance, F32 heightDifference)) { m_pFogFn = fn; }
    void SetTextures(TextureHandle surface, TextureHandle envMapOver, TextureHandle envMapUnder, TextureHandle shore,
                     TextureHandle depth, TextureHandle shoreDepth, TextureHandle specularMask);

    // Whether the block under the point holds water.
    bool IsFluidAtXY(F32 x, F32 y) const;

    S32 GetRejectBit(S32 level, S32 x, S32 y) const;
    S32 GetAcceptBit(S32 level, S32 x, S32 y) const;
    void SetRejectBit(S32 level, S32 x, S32 y, S32 value);
    void SetAcceptBit(S32 level, S32 x, S32 y, S32 value);

    void RebuildMasks();
    void BuildLowerMasks();
    // Zeroes the region of nonzero bytes 4-connected to (x, y) in a width x height map.
    static void FloodFill(U8* map, S32 x, S32 y, S32 width, S32 height);

    static S32 liveInstances() { return m_Instances; }

    // ---- The walk: the pyramid turned into triangles around the camera, once a frame ----

    // One emitted vertex: 23 floats, the layout the renderer's arrays point into.
    struct vertex {
        F32 x, y, z;
        F32 surfaceS, surfaceT;
        F32 shoreS, shoreT;
        F32 envR, envG, envB, envA;
        F32 envS, envT;
        F32 fogR, fogG, fogB, fogA;
        F32 depthS, depthT;
        F32 specR, specG, specB, specA;
    };
    static_assert(sizeof(vertex) == 92, "the renderer strides 92 bytes");

    // A quad-tree cell on the walk's stack; clip bits per corner in the order (minX, minY),
    // (maxX, minY), (minX, maxY), (maxX, maxY).
    struct node {
        S32 level, cellX, cellY;
        S32 blockX, blockY;
        F32 minX, minY, maxX, maxY;
        U8 clip[4];
    };

    struct block {
        F32 minX, minY, maxX, maxY;
        F32 distance[4];
        F32 lod[4];
    };

    // Draws the surface for this frame; tells whether the eye is under this water.
    void Render(bool& eyeSubmerged);
    // The specular colour of every vertex the index pool refers to, from the sun.
    void CalcVertSpecular();

    // Fills the shared pools with this frame's triangles; tells whether the eye is under water.
    void RunQuadTree(bool& eyeSubmerged);
    void ProcessNode(node& n);
    void ProcessBlock(block& b);
    void ProcessBlockLODLow(block& b);
    void ProcessBlockLODTrans(block& b);
    void ProcessBlockLODMorph(block& b);
    void ProcessBlockLODHigh(block& b);
    void setupCornersAndCentre(block& b, vertex* v);
    void SetupVert(F32 x, F32 y, F32 distance, vertex* v);
    void InterpolateVerts(vertex* a, vertex* p1, vertex* p2, vertex* p3, vertex* b, F32 lodA, F32 lodB);
    void InterpolateVert(vertex* a, vertex* mid, vertex* b, F32 lod);
    static F32 ComputeLOD(F32 distance);
    U8 ComputeClipBits(F32 x, F32 y, F32 z) const;
    F32 DISTANCE(F32 x, F32 y, F32 z) const;
    vertex* AcquireVertices(S32 count);
    void AddTriangleIndices(S16 a, S16 b, S16 c);
    static void ReleaseVertexMemory();

    // The 32 triangles of a 5 x 5 grid, diagonals in diamonds round the centre vertex 12.
    static const S16 HighLODIndices[96];
    // Indices are signed in the specular pass: a frame's pool stays below this many vertices.
    static constexpr S32 MaxFrameVertices = 32767;

    static vertex* m_pVertex;
    static S32 m_VAllocated;
    static S32 m_VUsed;
    static S16* m_pIndex;
    static S16* m_pINext;
    static S32 m_IAllocated;
    static S32 m_IUsed;
    static U16 m_IOffset;

    // Pyramid levels 0..5; level L is a 2^L x 2^L grid of bits, level 5 one bit per block.
    static constexpr S32 MaskLevels = 6;
    static constexpr S32 MaxBlocks = 32;
    static constexpr S32 m_MaskOffset[MaskLevels] = {0, 1, 2, 4, 12, 44};

    bool m_Tiling = false;
    S32 m_OriginSquareX = 0;
    S32 m_OriginSquareY = 0;
    S32 m_WidthSquares = 4;
    S32 m_HeightSquares = 4;
    F32 m_InvWidth = 0;
    F32 m_InvHeight = 0;
    S32 m_WidthBlocks = 1;
    S32 m_HeightBlocks = 1;
    F32 m_SurfaceHeight = 0;
    S32 m_DryEdges = 0;
    S32 m_FineBlocks = 1;
    PlaneF m_ClipPlanes[6];
    Point3F m_EyePos{0, 0, 0};
    F32 m_Seconds = 0;
    F32 m_StartSeconds = 0;
    ColorF m_FogColor{0, 0, 0, 1};
    F32 m_SurfaceAlpha = 0;
    F32 m_EnvIntensity = 1;
    F32 m_WaveHeight = 0;
    F32 m_WaveScale = 0;
    const U16* m_pHeights = nullptr;
    bool m_DepthTextured = false;
    F32 m_SurfaceTiles = 0;
    F32 m_ShoreTiles = 0;
    F32 m_ParallaxFactor = 0;
    F32 m_FlowDegrees = 0;
    F32 m_FlowSpeed = 0;
    F32 m_FlowOffsetU = 0;
    F32 m_FlowOffsetV = 0;
    F32 m_DistortFrequency = 0;
    F32 m_DistortAmplitude = 0;
    F32 m_DistortPeriod = 0;
    ColorF m_SpecularColor{0, 0, 0, 1};
    F32 m_SpecularExponent = 0;
    U32 m_TerrainWidth = 2048;
    U32 m_SquareSize = 8;
    TextureHandle m_SurfaceTex;
    TextureHandle m_EnvOverTex;
    TextureHandle m_EnvUnderTex;
    TextureHandle m_ShoreTex;
    TextureHandle m_DepthTex;
    TextureHandle m_ShoreDepthTex;
    TextureHandle m_SpecMaskTex;
    F32 m_CellOffset[5] = {0, 8, 16, 24, 32};
    F32 (*m_pFogFn)(F32, F32) = nullptr;
    U8 m_RejectBits[172] = {};
    U8 m_AcceptBits[44] = {};
    S32 m_DrawWire = 0;

private:
    static S32 m_Instances;
};
