// Shared state of the GL emulation's modules: the emulated GL state, its change sets, the matrix
// stacks, the client arrays, the vertex ring, the display-list store and the texture objects.
#pragma once

#include "gfx/GDBase.h"
#include "gfx/zuvEd.h"
#include "gfx/zuvedTexture.h"

// Group bits of TZuvedDirty::flags.
enum : U32 {
    ZUVED_DIRTY_CULL = 0x1,
    ZUVED_DIRTY_DEPTH = 0x2,
    ZUVED_DIRTY_POLYGON_OFFSET = 0x4,
    ZUVED_DIRTY_BLEND = 0x8,
    ZUVED_DIRTY_ALPHA_TEST = 0x10,
    ZUVED_DIRTY_LIGHTING = 0x20,
    ZUVED_DIRTY_LIGHT_COLOR = 0x40,
    ZUVED_DIRTY_TEXTURING = 0x80,
    ZUVED_DIRTY_PROJECTION = 0x100,
    ZUVED_DIRTY_MODELVIEW = 0x200,
    ZUVED_DIRTY_CURRENT_COLOR0 = 0x400,
    ZUVED_DIRTY_CURRENT_COLOR1 = 0x800,
    ZUVED_DIRTY_FOG = 0x1000,
    ZUVED_DIRTY_VERTEX_ARRAY = 0x2000,
    ZUVED_DIRTY_NORMAL_ARRAY = 0x4000,
    ZUVED_DIRTY_COLOR_ARRAY0 = 0x8000,
    ZUVED_DIRTY_COLOR_ARRAY1 = 0x10000,
    ZUVED_DIRTY_ALL_GROUPS = 0x1FFFF,
};

struct TZuvedDirty {
    U32 flags;
    U8 tevUnits, textureUnits, texGenUnits, texMatrixUnits, lights, texCoordArrays;

    void reset() { *this = TZuvedDirty{}; }
    void set(const TZuvedDirty& o) {
        flags |= o.flags;
        tevUnits |= o.tevUnits;
        textureUnits |= o.textureUnits;
        texGenUnits |= o.texGenUnits;
        texMatrixUnits |= o.texMatrixUnits;
        lights |= o.lights;
        texCoordArrays |= o.texCoordArrays;
    }
    void clear(const TZuvedDirty& o) {
        flags &= ~o.flags;
        tevUnits &= static_cast<U8>(~o.tevUnits);
        textureUnits &= static_cast<U8>(~o.textureUnits);
        texGenUnits &= static_cast<U8>(~o.texGenUnits);
        texMatrixUnits &= static_cast<U8>(~o.texMatrixUnits);
        lights &= static_cast<U8>(~o.lights);
        texCoordArrays &= static_cast<U8>(~o.texCoordArrays);
    }
};

struct TZuvedColor {
    U8 r, g, b, a;
    U32 word() const { return static_cast<U32>(r) << 24 | g << 16 | b << 8 | a; }
    GXColor gx() const { return {r, g, b, a}; }
};

struct TZuvedCombineArg {
    U32 srcRGB, opRGB, srcAlpha, opAlpha;
};

struct TZuvedTexEnv {
    U32 mode;
    F32 color[4];
    U32 combineRGB, combineAlpha;
    F32 scale;
    S32 colorChannel;
    U16 rgbArgs, alphaArgs;
    U8 usesConstant;
    TZuvedCombineArg args[4];
};

struct TZuvedTexGen {
    U32 mode;
    F32 objectPlane[4];
    F32 eyePlane[4];
};

struct TZuvedLight {
    F32 ambient[4], diffuse[4], specular[4], position[4];
    F32 eyePosition[3], eyeDirection[3], spotDirection[3], eyeSpotDirection[3];
    F32 spotExponent, spotCutoff;
    F32 constant, linear, quadratic;
};

struct TZuvedMaterial {
    F32 ambient[4], diffuse[4], specular[4], emission[4];
    F32 shininess;
};

struct TZuvedFog {
    U32 mode;
    F32 density, start, end;
    TZuvedColor color;
    F32 projNear, projFar;
    U8 ortho;
};

struct TZuvedState {
    U32 frontFace, cullFaceMode, gxCullMode;
    U8 depthMask, colorMaskRGB, colorMaskAlpha;
    U32 depthFunc, alphaFunc;
    U8 alphaRef;
    U32 blendSrc, blendDst, blendEquation;
    F32 polygonOffsetScale;
    U32 texUnitsUsed;
    TZuvedColor currentColor[2];
    F32 currentNormal[3];
    F32 currentTexCoord[8][2];
    TZuvedColor clearColor;
    U32 clearDepth;
    U8 depthTestEnabled, cullFaceEnabled, normalizeEnabled, fogEnabled, polygonOffsetFillEnabled, scissorTestEnabled,
        alphaTestEnabled, lightingEnabled, blendEnabled;
    U8 vertexArrayEnabled, normalArrayEnabled, indexArraysEnabled;
    U32 texture2DMask, texGenSMask, texGenTMask, lightMask, clipPlaneMask, texCoordArrayMask, colorArrayMask;
    TZuvedTexEnv texEnv[8];
    TZuvedTexGen texGen[8][2];
    TZuvedLight light[8];
    TZuvedMaterial material;
    TZuvedFog fog;
    S32 viewport[4];
    F32 depthRangeNear, depthRangeFar;
    S32 scissorBox[4];
    U32 texCoordMap[8];
    U8 useSecondColor;
    F32 lightModelAmbient[4];
    U32 colorFromCurrent;
};

extern TZuvedState g_state, g_lastState;
extern TZuvedDirty g_dirty, g_touch;
extern bool g_needGXFlush;
extern U32 g_activeTextureARB, g_clientTextureARB, g_activeColor;
extern U32 g_lockState, g_firstLock, g_lockCount;
extern ZuvedVideoMode g_videoMode;

// ---- shared helpers ----
// Counts a refused call and reports it on the console.
void zuvedRefuse(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A console error that is not a refused call (an upload the heaps cannot hold).
void zuvedReportError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline void zuvedMark(U32 groups) {
    g_dirty.flags |= groups;
    g_touch.flags |= groups;
}
// Sets the unit bits from `first` up to texUnitsUsed - 1 in one per-unit set.
U8 zuvedUnitsFrom(U32 first);
bool zuvedNeedTextureCoords(U32 unit);
// True when `bytes` more may be written where the pipe points (always, unless a list is recorded).
bool zuvedPipeRoom(U32 bytes);

// ---- state flush and its steps ----
struct TZuvedDisplayList;
void zuvedUpdateState(TZuvedDisplayList* list);
void zuvedUpdatePolygonOffset();
void zuvedUpdateAlphaTest();
void zuvedUpdateBlend();
void zuvedUpdateDepthTest();
void zuvedUpdateCullface();
void zuvedUpdateColorMask();
void zuvedUpdateLightColor();
void zuvedUpdateLighting();
void zuvedUpdateFog();
void zuvedUpdateLights();
void zuvedUpdateProjectionMatrix();
void zuvedUpdateModelViewMatrix();
void zuvedUpdateTextureGen();
void zuvedUpdateTextureMatrix();
void zuvedUpdateTEV(TZuvedDisplayList* list);
void zuvedUpdateTextures();
void zuvedUpdateViewport();
void zuvedUpdateScissor();
void zuvedTexutreMatrixUpdate();
void zuvedUpdateArrays(U32 extraUnits);
void zuvedGetAmbientColor(GXColor* out);

// ---- matrices ----
void zuvedGetProj(Mtx44 out);
void zuvedGetMV(Mtx out);
void zuvedGetMVInvXpose(Mtx out);
void zuvedPointToView(const F32 in[3], F32 out[3]);
void zuvedDirToView(const F32 in[3], F32 out[3]);
void GLMatrixToMTX(const F32* gl, Mtx44 out);
void GLMatrixToMTX(const F64* gl, Mtx44 out);
void MTXToGLMatrix(const Mtx44 in, F32* gl);
U32 zuvedMatrixStackDepth(GLenum which);
const F32 (*zuvedMatrixTop(GLenum which))[4];

// ---- start-up of the modules, in the order the emulation's start-up calls them ----
void zuvedInitMatrices();
void zuvedInitState();
void zuvedInitLists();
void zuvedInitArrays();
void zuvedInit3();
void zuvedInit4();
void zuvedShutdownModules();

// ---- vertex ring (immediate mode, array copies) ----
constexpr U32 ZUVED_VERTEX_BUFFER_SIZE = 0x400000;
constexpr U32 ZUVED_VERTEX_BUFFER_WRAP = 0x3C0000;
extern U8* g_vertexBuffer;
extern U32 g_vertexIndex, g_vertexBufferUsed, g_vertexBufferMax;
extern U32 g_inBegin;
// Makes room for `bytes` at the write position: wraps to the start of the ring (after the processor
// has finished with it) when they do not fit. False when they can never fit.
bool zuvedReserveVertexBytes(U32 bytes);
void zuvedAdvanceVertexIndex(U32 bytes);

// ---- display lists ----
struct TZuvedDisplayList {
    U8* data;
    U32 size;
    U16 drawCount, minIndex, maxIndex, flags;
    TZuvedDirty stateSet, stateLeft;
    // Called while another list recorded: that list holds this one's data.
    bool calledInList;
};
enum : U16 {
    ZUVED_LIST_NORMAL = 0x100,
    ZUVED_LIST_COLOR0 = 0x200,
    ZUVED_LIST_COLOR1 = 0x400,
    ZUVED_LIST_ALLOCATED = 0x800,
    ZUVED_LIST_COMPILED = 0x1000,
    ZUVED_LIST_VOLATILE = 0x2000,
    ZUVED_LIST_FLUSH = 0x4000,
    ZUVED_LIST_DELETE = 0x8000,
};
extern TZuvedDisplayList* g_pCurrentList;
void zuvedListRecordDraw(U16 minIndex, U16 maxIndex, U16 arrayFlags);
void zuvedListBeforeDraw();
void zuvedFlushList(TZuvedDisplayList* list);
void zuvedDeleteList(TZuvedDisplayList* list);

// ---- client arrays ----
struct TZuvedArray {
    const U8* pointer;
    const U32* indexPointer;
    S32 size;
    U32 type;
    S32 stride;
    U8 gxCompCount, gxCompType;
    U32 byteStride;
    U32 elementSize;
};
extern TZuvedArray g_vertexPointer, g_normalPointer, g_colorPointer[2], g_texturePointer[8];

// ---- textures ----
extern TZuvedTexture* g_pActiveTexture[8];
extern TZuvedTexture* g_pZeroTexture;
extern U16 g_emptyTexture[64];
void zuvedTextureLoad(U32 map, TZuvedTexture* texture, bool alternate);
void zuvedInitTexEnv(TZuvedTexEnv& env);

// ---- swap ----
void zuvedPurgeAll();

// ---- module entry points shared between files ----
bool zuvedFillVertexBuffer(U32 first, U32 last);
void zuvedDrawIndicies(GLenum mode, U32 first, U32 count, const U16* indices, U32 minimum, U32 maximum, bool locked);
void wgFillIndex8(U8 index, U32 n);
void wgFillIndex16(U16 index, U32 n);
U32 zuvedListMemoryUsage(U32* count, U32* largest);
U32 zuvedTextureMemoryUsage();
GLuint zuvedTextureName(const TZuvedTexture* t);
const TZuvedTexture* zuvedLookupTexture(GLuint name);
U32 zuvedHostSwapCount();
U32 zuvedHostQueuedFrames();
const TZuvedDisplayList* zuvedHostList(GLuint name);
void zuvedHostHoldFrames(bool hold);
void zuvedSendArray(GXAttr attr, const TZuvedArray& a);
