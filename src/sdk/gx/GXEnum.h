// Register values of the graphics processor: primitives, vertex formats, pixel and texture state.
#pragma once

#include "platform/types.h"

// Defines the numeric values that the setters place in the command stream and the processor reads
// back. Many enumerators rely on implicit counting, so inserting or reordering one changes the
// encoding of those after it. Several enums give one number two names, and which applies depends
// on the attribute or operand it is used with. Enums with a U32 base are still sent as single
// bytes in several commands, so values used there must stay within 8 bits.
typedef U8 GXBool;
enum : U8 { GX_FALSE = 0, GX_TRUE = 1, GX_DISABLE = 0, GX_ENABLE = 1 };

// Draw opcodes; the low three bits carry the vertex format.
enum GXPrimitive : U8 {
    // Primitives are 8 apart, which leaves room for the vertex format: GX_TRIANGLES with
    // GX_VTXFMT2 gives 0x92.
    GX_QUADS = 0x80,
    GX_TRIANGLES = 0x90,
    GX_TRIANGLESTRIP = 0x98,
    GX_TRIANGLEFAN = 0xA0,
    GX_LINES = 0xA8,
    GX_LINESTRIP = 0xB0,
    GX_POINTS = 0xB8,
};

// Eight formats, 0 to 7, exactly fill the three low bits of a draw opcode.
enum GXVtxFmt : U8 {
    GX_VTXFMT0,
    GX_VTXFMT1,
    GX_VTXFMT2,
    GX_VTXFMT3,
    GX_VTXFMT4,
    GX_VTXFMT5,
    GX_VTXFMT6,
    GX_VTXFMT7,
    GX_MAX_VTXFMT
};

// The values from GX_VA_POS to GX_VA_TEX7 follow the order of the data in a vertex, and
// GXClearVtxDesc loops over them, so they must stay contiguous up to GX_VA_MAX_ATTR.
enum GXAttr : U32 {
    GX_VA_PNMTXIDX = 0,
    GX_VA_TEX0MTXIDX = 1,
    GX_VA_POS = 9,
    GX_VA_NRM = 10,
    GX_VA_CLR0 = 11,
    GX_VA_CLR1 = 12,
    GX_VA_TEX0 = 13,
    GX_VA_TEX1,
    GX_VA_TEX2,
    GX_VA_TEX3,
    GX_VA_TEX4,
    GX_VA_TEX5,
    GX_VA_TEX6,
    GX_VA_TEX7,
    GX_VA_MAX_ATTR,
    GX_VA_NULL = 0xFF,
};

// GX_NONE leaves the attribute out of the vertex, GX_DIRECT puts its data there, and the index
// types put an 8 or 16-bit array index there instead.
enum GXAttrType : U8 { GX_NONE = 0, GX_DIRECT = 1, GX_INDEX8 = 2, GX_INDEX16 = 3 };

// The meaning depends on the attribute: 0 is two components for a position but three for a normal.
enum GXCompCnt : U8 {
    GX_POS_XY = 0,
    GX_POS_XYZ = 1,
    GX_NRM_XYZ = 0,
    GX_CLR_RGB = 0,
    GX_CLR_RGBA = 1,
    GX_TEX_S = 0,
    GX_TEX_ST = 1,
};

// Two overlapping sets, numeric types and colour formats: 3 is GX_S16 for a position but GX_RGBA4
// for a colour.
enum GXCompType : U8 {
    GX_U8 = 0,
    GX_S8 = 1,
    GX_U16 = 2,
    GX_S16 = 3,
    GX_F32 = 4,
    GX_RGB565 = 0,
    GX_RGB8 = 1,
    GX_RGBX8 = 2,
    GX_RGBA4 = 3,
    GX_RGBA6 = 4,
    GX_RGBA8 = 5,
};

// The values work as bits, 1 for less, 2 for equal and 4 for greater: GX_LEQUAL is 1 + 2 = 3, and
// GX_NEQUAL is 1 + 4 = 5.
enum GXCompare : U8 { GX_NEVER, GX_LESS, GX_EQUAL, GX_LEQUAL, GX_GREATER, GX_NEQUAL, GX_GEQUAL, GX_ALWAYS };
enum GXAlphaOp : U8 { GX_AOP_AND, GX_AOP_OR, GX_AOP_XOR, GX_AOP_XNOR };

enum GXBlendMode : U8 { GX_BM_NONE, GX_BM_BLEND, GX_BM_LOGIC, GX_BM_SUBTRACT };
enum GXBlendFactor : U8 {
    GX_BL_ZERO = 0,
    GX_BL_ONE = 1,
    GX_BL_SRCCLR = 2,
    GX_BL_INVSRCCLR = 3,
    GX_BL_SRCALPHA = 4,
    GX_BL_INVSRCALPHA = 5,
    GX_BL_DSTALPHA = 6,
    GX_BL_INVDSTALPHA = 7,
    // Shares its number with GX_BL_SRCCLR, as a colour factor refers to the opposite operand: the
    // destination colour for the source factor, the source colour for the destination factor.
    GX_BL_DSTCLR = 2, // as a source factor
    GX_BL_INVDSTCLR = 3,
};
// Complementary operations add up to 15, such as GX_LO_AND (1) and GX_LO_NAND (14), so the order
// matters.
enum GXLogicOp : U8 {
    GX_LO_CLEAR,
    GX_LO_AND,
    GX_LO_REVAND,
    GX_LO_COPY,
    GX_LO_INVAND,
    GX_LO_NOOP,
    GX_LO_XOR,
    GX_LO_OR,
    GX_LO_NOR,
    GX_LO_EQUIV,
    GX_LO_INV,
    GX_LO_REVOR,
    GX_LO_INVCOPY,
    GX_LO_INVOR,
    GX_LO_NAND,
    GX_LO_SET,
};

enum GXCullMode : U8 { GX_CULL_NONE, GX_CULL_FRONT, GX_CULL_BACK, GX_CULL_ALL };

enum GXChannelID : U8 {
    GX_COLOR0 = 0,
    GX_COLOR1 = 1,
    GX_ALPHA0 = 2,
    GX_ALPHA1 = 3,
    // Addresses colour and alpha of channel 0 together, where 0 and 2 address them separately.
    GX_COLOR0A0 = 4,
    GX_COLOR1A1 = 5,
    GX_COLOR_ZERO = 6,
    GX_COLOR_NULL = 0xFF,
};
enum GXColorSrc : U8 { GX_SRC_REG = 0, GX_SRC_VTX = 1 };
// One bit per light, so these are combined with OR into a mask and are not indices; light 3 is
// 0x08.
enum GXLightID : U32 {
    GX_LIGHT_NULL = 0,
    GX_LIGHT0 = 0x01,
    GX_LIGHT1 = 0x02,
    GX_LIGHT2 = 0x04,
    GX_LIGHT3 = 0x08,
    GX_LIGHT4 = 0x10,
    GX_LIGHT5 = 0x20,
    GX_LIGHT6 = 0x40,
    GX_LIGHT7 = 0x80,
};
enum GXDiffuseFn : U8 { GX_DF_NONE, GX_DF_SIGN, GX_DF_CLAMP };
enum GXAttnFn : U8 { GX_AF_SPEC, GX_AF_SPOT, GX_AF_NONE };
enum GXSpotFn : U8 { GX_SP_OFF, GX_SP_FLAT, GX_SP_COS, GX_SP_COS2, GX_SP_SHARP, GX_SP_RING1, GX_SP_RING2 };

enum GXTexGenType : U8 { GX_TG_MTX3x4 = 0, GX_TG_MTX2x4 = 1 };
enum GXTexGenSrc : U8 {
    GX_TG_POS = 0,
    GX_TG_NRM = 1,
    GX_TG_BINRM = 2,
    GX_TG_TANGENT = 3,
    GX_TG_TEX0 = 4,
    GX_TG_TEX1,
    GX_TG_TEX2,
    GX_TG_TEX3,
    GX_TG_TEX4,
    GX_TG_TEX5,
    GX_TG_TEX6,
    GX_TG_TEX7,
};
enum GXTexCoordID : U8 {
    GX_TEXCOORD0,
    GX_TEXCOORD1,
    GX_TEXCOORD2,
    GX_TEXCOORD3,
    GX_TEXCOORD4,
    GX_TEXCOORD5,
    GX_TEXCOORD6,
    GX_TEXCOORD7,
    // A count for sizing and range checks, not a usable coordinate; 0xFF stands for none.
    GX_MAX_TEXCOORD = 8,
    GX_TEXCOORD_NULL = 0xFF,
};
enum GXTexMapID : U32 {
    GX_TEXMAP0,
    GX_TEXMAP1,
    GX_TEXMAP2,
    GX_TEXMAP3,
    GX_TEXMAP4,
    GX_TEXMAP5,
    GX_TEXMAP6,
    GX_TEXMAP7,
    GX_MAX_TEXMAP = 8,
    GX_TEXMAP_NULL = 0xFF,
};

// Matrix memory addresses: position matrices every three rows, texture matrices from row 30,
// post-transform matrices in their own memory from 64.
enum GXMtxID : U32 {
    // Position matrix n starts at row 3 * n, so the tenth, GX_PNMTX9, covers rows 27 to 29, right
    // below GX_TEXMTX0.
    GX_PNMTX0 = 0,
    GX_PNMTX1 = 3,
    GX_PNMTX2 = 6,
    GX_PNMTX3 = 9,
    GX_PNMTX4 = 12,
    GX_PNMTX5 = 15,
    GX_PNMTX6 = 18,
    GX_PNMTX7 = 21,
    GX_PNMTX8 = 24,
    GX_PNMTX9 = 27,
    GX_TEXMTX0 = 30,
    // Rows 30 to 59 hold ten texture matrices of three rows each, and this one follows them.
    GX_IDENTITY = 60,
    GX_PTTEXMTX0 = 64,
    GX_PTIDENTITY = 125,
};
// Selects the number of floats in the matrix load: 12 for three rows of four, 8 for two rows.
enum GXTexMtxType : U8 { GX_MTX3x4 = 0, GX_MTX2x4 = 1 };
enum GXProjectionType : U8 { GX_PERSPECTIVE = 0, GX_ORTHOGRAPHIC = 1 };

enum GXTevStageID : U8 { GX_TEVSTAGE0 = 0, GX_MAX_TEVSTAGE = 16 };
enum GXTevColorArg : U8 {
    GX_CC_CPREV,
    GX_CC_APREV,
    GX_CC_C0,
    GX_CC_A0,
    GX_CC_C1,
    GX_CC_A1,
    GX_CC_C2,
    GX_CC_A2,
    GX_CC_TEXC,
    GX_CC_TEXA,
    GX_CC_RASC,
    GX_CC_RASA,
    GX_CC_ONE,
    GX_CC_HALF,
    GX_CC_KONST,
    GX_CC_ZERO,
};
enum GXTevAlphaArg : U8 { GX_CA_APREV, GX_CA_A0, GX_CA_A1, GX_CA_A2, GX_CA_TEXA, GX_CA_RASA, GX_CA_KONST, GX_CA_ZERO };
enum GXTevOp : U8 { GX_TEV_ADD = 0, GX_TEV_SUB = 1 };
enum GXTevBias : U8 { GX_TB_ZERO, GX_TB_ADDHALF, GX_TB_SUBHALF };
enum GXTevScale : U8 { GX_CS_SCALE_1, GX_CS_SCALE_2, GX_CS_SCALE_4, GX_CS_DIVIDE_2 };
enum GXTevRegID : U8 { GX_TEVPREV, GX_TEVREG0, GX_TEVREG1, GX_TEVREG2 };
enum GXTevMode : U8 { GX_MODULATE, GX_DECAL, GX_BLEND, GX_REPLACE, GX_PASSCLR };
enum GXTevSwapSel : U8 { GX_TEV_SWAP0, GX_TEV_SWAP1, GX_TEV_SWAP2, GX_TEV_SWAP3 };
enum GXTevColorChan : U8 { GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA };
enum GXTevKColorID : U8 { GX_KCOLOR0, GX_KCOLOR1, GX_KCOLOR2, GX_KCOLOR3 };
// Values 0 to 7 are constants of (8 - value) / 8, so 3 is 5/8. From 0x0C whole registers are
// selected, and from 0x10 single components as 0x10 + 4 * component + register: green of K2 is
// 0x10 + 4 + 2 = 0x16.
enum GXTevKColorSel : U8 {
    GX_TEV_KCSEL_8_8 = 0x00,
    GX_TEV_KCSEL_7_8,
    GX_TEV_KCSEL_6_8,
    GX_TEV_KCSEL_5_8,
    GX_TEV_KCSEL_4_8,
    GX_TEV_KCSEL_3_8,
    GX_TEV_KCSEL_2_8,
    GX_TEV_KCSEL_1_8,
    GX_TEV_KCSEL_K0 = 0x0C,
    GX_TEV_KCSEL_K1,
    GX_TEV_KCSEL_K2,
    GX_TEV_KCSEL_K3,
    GX_TEV_KCSEL_K0_R = 0x10,
    GX_TEV_KCSEL_K1_R,
    GX_TEV_KCSEL_K2_R,
    GX_TEV_KCSEL_K3_R,
    GX_TEV_KCSEL_K0_G = 0x14,
    GX_TEV_KCSEL_K1_G,
    GX_TEV_KCSEL_K2_G,
    GX_TEV_KCSEL_K3_G,
    GX_TEV_KCSEL_K0_B = 0x18,
    GX_TEV_KCSEL_K1_B,
    GX_TEV_KCSEL_K2_B,
    GX_TEV_KCSEL_K3_B,
    GX_TEV_KCSEL_K0_A = 0x1C,
    GX_TEV_KCSEL_K1_A,
    GX_TEV_KCSEL_K2_A,
    GX_TEV_KCSEL_K3_A,
};
// Numbered like GXTevKColorSel, but without the whole-register range at 0x0C, since alpha takes a
// single component.
enum GXTevKAlphaSel : U8 {
    GX_TEV_KASEL_8_8 = 0x00,
    GX_TEV_KASEL_7_8,
    GX_TEV_KASEL_6_8,
    GX_TEV_KASEL_5_8,
    GX_TEV_KASEL_4_8,
    GX_TEV_KASEL_3_8,
    GX_TEV_KASEL_2_8,
    GX_TEV_KASEL_1_8,
    GX_TEV_KASEL_K0_R = 0x10,
    GX_TEV_KASEL_K1_R,
    GX_TEV_KASEL_K2_R,
    GX_TEV_KASEL_K3_R,
    GX_TEV_KASEL_K0_G = 0x14,
    GX_TEV_KASEL_K1_G,
    GX_TEV_KASEL_K2_G,
    GX_TEV_KASEL_K3_G,
    GX_TEV_KASEL_K0_B = 0x18,
    GX_TEV_KASEL_K1_B,
    GX_TEV_KASEL_K2_B,
    GX_TEV_KASEL_K3_B,
    GX_TEV_KASEL_K0_A = 0x1C,
    GX_TEV_KASEL_K1_A,
    GX_TEV_KASEL_K2_A,
    GX_TEV_KASEL_K3_A,
};

// An orthographic type is its perspective counterpart plus 8, as with 4 and 12; the short names at
// the end mean the perspective forms.
enum GXFogType : U8 {
    GX_FOG_NONE = 0,
    GX_FOG_PERSP_LIN = 2,
    GX_FOG_PERSP_EXP = 4,
    GX_FOG_PERSP_EXP2 = 5,
    GX_FOG_PERSP_REVEXP = 6,
    GX_FOG_PERSP_REVEXP2 = 7,
    GX_FOG_ORTHO_LIN = 10,
    GX_FOG_ORTHO_EXP = 12,
    GX_FOG_ORTHO_EXP2 = 13,
    GX_FOG_ORTHO_REVEXP = 14,
    GX_FOG_ORTHO_REVEXP2 = 15,
    GX_FOG_LIN = GX_FOG_PERSP_LIN,
    GX_FOG_EXP = GX_FOG_PERSP_EXP,
    GX_FOG_EXP2 = GX_FOG_PERSP_EXP2,
};

enum GXTexFmt : U32 {
    GX_TF_I4 = 0,
    GX_TF_I8 = 1,
    GX_TF_IA4 = 2,
    GX_TF_IA8 = 3,
    GX_TF_RGB565 = 4,
    GX_TF_RGB5A3 = 5,
    GX_TF_RGBA8 = 6,
    // Palette formats start here; their texels are indices that need a loaded palette in one of
    // the GXTlutFmt formats.
    GX_TF_C4 = 8,
    GX_TF_C8 = 9,
    GX_TF_C14X2 = 10,
    GX_TF_CMPR = 14,
};
enum GXTlutFmt : U8 { GX_TL_IA8 = 0, GX_TL_RGB565 = 1, GX_TL_RGB5A3 = 2 };
// Palette sizes in units of 16 entries.
enum GXTlutSize : U16 {
    // Multiply by 16 to get entries: GX_TLUT_256 is 16, and GX_TLUT_16K is 1024 for 16384 entries.
    GX_TLUT_16 = 1,
    GX_TLUT_32 = 2,
    GX_TLUT_64 = 4,
    GX_TLUT_128 = 8,
    GX_TLUT_256 = 16,
    GX_TLUT_512 = 32,
    GX_TLUT_1K = 64,
    GX_TLUT_2K = 128,
    GX_TLUT_4K = 256,
    GX_TLUT_8K = 512,
    GX_TLUT_16K = 1024,
};
enum GXTexWrapMode : U8 { GX_CLAMP, GX_REPEAT, GX_MIRROR };
// Odd values filter linearly within a level; from 2 upwards mipmaps are used, with 4 and 5
// blending between two levels.
enum GXTexFilter : U8 { GX_NEAR, GX_LINEAR, GX_NEAR_MIP_NEAR, GX_LIN_MIP_NEAR, GX_NEAR_MIP_LIN, GX_LIN_MIP_LIN };
enum GXAnisotropy : U8 { GX_ANISO_1, GX_ANISO_2, GX_ANISO_4 };
enum GXTexCacheSize : U8 { GX_TEXCACHE_32K, GX_TEXCACHE_128K, GX_TEXCACHE_512K, GX_TEXCACHE_NONE };

enum GXPixelFmt : U8 { GX_PF_RGB8_Z24, GX_PF_RGBA6_Z24, GX_PF_RGB565_Z16, GX_PF_Z24 };
enum GXZFmt16 : U8 { GX_ZC_LINEAR };

enum GXPerf0 : U32 { GX_PERF0_NONE = 0xFF };
enum GXPerf1 : U32 { GX_PERF1_NONE = 0xFF };
enum GXVCachePerf : U32 { GX_VC_ALL = 0xF };

// Top and bottom are separate bits, so 3 clamps both edges.
enum GXCopyClamp : U8 { GX_CLAMP_NONE = 0, GX_CLAMP_TOP = 1, GX_CLAMP_BOTTOM = 2 };
enum GXGamma : U8 { GX_GM_1_0, GX_GM_1_7, GX_GM_2_2 };
// Each value is a multiple of 4 for the video standard plus the scan mode, 0 for interlaced or 2
// for progressive: GX progressive 60 Hz RGB is 20 + 2 = 22.
enum GXTvMode : U32 {
    VI_TVMODE_NTSC_INT = 0,
    VI_TVMODE_NTSC_PROG = 2,
    VI_TVMODE_PAL_INT = 4,
    VI_TVMODE_EURGB60_INT = 20,
    VI_TVMODE_EURGB60_PROG = 22,
    VI_TVMODE_MPAL_INT = 8,
    VI_TVMODE_MPAL_PROG = 10
};
enum VIXFBMode : U8 { VI_XFBMODE_SF = 0, VI_XFBMODE_DF = 1 };
