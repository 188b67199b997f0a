// A draw's vertex format and transform state resolved once per draw: where each attribute lies and
// how to read it, which matrices apply and which colour channels are lit. Transforming a vertex
// then reads no register and takes no branch on state that cannot change within the draw. The
// arithmetic is the general one, operation for operation, so the vertices come out to the bit.
#pragma once

#include "platform/types.h"

struct GXRegs;
struct GXVertex;

// Bytes of one vertex of format fmt in a draw command.
U32 gxVertexSize(const GXRegs& g, U8 fmt);

class GXVertexPlan {
public:
    void build(const GXRegs& g, U8 fmt);
    U32 size() const { return m_size; }
    // Fetches and transforms the vertex at data; fills what rasterisation reads (clip position, eye
    // depth, the enabled colour channels, the generated texture coordinates) and zeroes the rest.
    void transform(const U8* data, GXVertex& out) const;

private:
    // Flat attribute block: position, normal, colour 0, colour 1, eight texture coordinates.
    static constexpr int kPos = 0, kNrm = 3, kClr = 6, kTex = 14, kValues = 30;
    struct Attr {
        const U8* base;  // array of an indexed attribute (null: the attribute keeps its default)
        U32 stride;
        U16 offset;      // in the vertex
        U8 index;        // 0 direct, 1 or 2 bytes of index
        U8 type;         // component or colour type
        U8 count;        // components (colours: 0)
        U8 dst;          // first value in the flat block
        bool f32;        // components are plain floats
        F32 scale;
    };
    Attr m_attrs[12]; // position to the last texture coordinate
    U32 m_nAttrs = 0, m_size = 0;
    F32 m_defaults[kValues];
    F32 m_pos[3][4], m_nrm[3][3], m_proj[6];
    bool m_perspective = false;
    U32 m_nChans = 0, m_nTexGens = 0;
    // A channel with neither part lit passes each component from the vertex or the material.
    bool m_unlit[2];
    bool m_fromVertex[2][4];
    // Colour (part 0) and alpha (part 1) of each channel.
    struct Channel {
        bool lit, matVtx, ambVtx;
        F32 mat[4], amb[4];
        U8 first, last;
        U8 lightMask, diffFn, attnFn;
    };
    Channel m_chan[2][2];
    struct TexGen {
        S8 src;     // first input value in the flat block (w is 1), or -1 for (0, 0, 1, 1)
        bool normal; // the input is the normal (w is 0)
        bool rows3, normalize;
        const F32 (*mtx)[4];
        const F32 (*post)[4]; // null: none
    };
    TexGen m_texGen[8];
    const GXRegs* m_regs = nullptr; // lights and texture matrices, read-only while drawing
};
