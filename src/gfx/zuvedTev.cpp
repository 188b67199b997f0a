// Texture environments and texture-coordinate generation setters, and the translation of the
// enabled units' environments into TEV stages at the flush.
#include "gfx/zuvEdInternal.h"

#include "gfx/GDGeometry.h"
#include "gfx/GDTev.h"

#include <algorithm>
#include <cstring>

// The port's colour helpers (platformString.h, whose vector type clashes with the matrix library's).
struct Colorf32 {
    F32 r, g, b, a;
};
void colorf32Seti(Colorf32* c, const S32* i);
void colorf32Geti(const Colorf32* c, S32* i);

namespace {

// What GX needs to know of one stage's texture coordinate, map and raster channel. GDSetTevOrder
// writes two stages together, so the values are kept here until both halves of a pair are known.
struct StageOrder {
    U8 coord, map, chan;
};
struct KSel {
    U8 color, alpha;
};
// Both tables persist between flushes. zuvedUpdateTEV skips units whose dirty bit is clear and
// sends the entries built for them earlier.
StageOrder g_order[16];
KSel g_ksel[16];

// Relies on the swap operands being consecutive; colorArg and alphaArg also subtract the first one
// to number the swap table.
bool isSwapOperand(U32 op) {
    return op >= ZUVED_SWAP_RED && op <= ZUVED_SWAP_BLUE;
}

// Recomputes what follows from a unit's arguments: whether it needs a constant register and which
// raster channel it reads. zuvedTexEnvi runs it after each accepted change, as both decide how
// zuvedUpdateTEV lays out registers and channels.
void deriveEnv(U32 unit) {
    TZuvedTexEnv& e = g_state.texEnv[unit];
    const U8 oldConst = g_lastState.texEnv[unit].usesConstant;
    e.usesConstant = 0;
    e.colorChannel = 0;
    if (e.mode == GL_COMBINE_ARB) {
        // In combine mode -1 means that no argument reads a vertex colour. The other modes keep
        // channel 0.
        e.colorChannel = -1;
        // Only arguments the function reads count. By default the third argument is the constant,
        // but GL_MODULATE reads two, so the unit takes no constant register until a function with
        // three arguments is chosen.
        for (U32 i = 0; i < e.rgbArgs && i < 4; ++i)
            if (e.args[i].srcRGB == GL_CONSTANT_ARB)
                e.usesConstant = 1;
        for (U32 i = 0; i < e.alphaArgs && i < 4; ++i)
            if (e.args[i].srcAlpha == GL_CONSTANT_ARB)
                e.usesConstant = 1;
        for (U32 i = 0; i < e.rgbArgs && i < 4; ++i) {
            if (e.args[i].srcRGB == GL_PRIMARY_COLOR_ARB)
                e.colorChannel = 0;
            else if (e.args[i].srcRGB == ZUVED_PRIMARY_COLOR1)
                e.colorChannel = 1;
        }
        // A stage has one raster channel for colour and alpha together. The alpha arguments are
        // examined last, so their choice replaces one made by the RGB arguments.
        for (U32 i = 0; i < e.alphaArgs && i < 4; ++i) {
            if (e.args[i].srcAlpha == GL_PRIMARY_COLOR_ARB)
                e.colorChannel = 0;
            else if (e.args[i].srcAlpha == ZUVED_PRIMARY_COLOR1)
                e.colorChannel = 1;
        }
    }
    TZuvedTexEnv& last = g_lastState.texEnv[unit];
    last.colorChannel = e.colorChannel;
    last.rgbArgs = e.rgbArgs;
    last.alphaArgs = e.alphaArgs;
    if (e.usesConstant != oldConst) {
        last.usesConstant = e.usesConstant;
        // Constant registers are handed out in unit order: later users move.
        for (U32 u = unit + 1; u < 8; ++u)
            if (g_state.texEnv[u].usesConstant) {
                g_dirty.tevUnits |= static_cast<U8>(1u << u);
                // Marked as touched too, so that a list being recorded includes the units whose
                // register moved.
                g_touch.tevUnits |= static_cast<U8>(1u << u);
            }
    }
    // Worked out again from all units, since another unit may still read the second colour after
    // this one stopped.
    g_state.useSecondColor = 0;
    for (const TZuvedTexEnv& env : g_state.texEnv)
        if (env.colorChannel == 1)
            g_state.useSecondColor = 1;
    // Set even if nothing changed, because a display list must record a repeated value as well.
    g_touch.tevUnits |= static_cast<U8>(1u << unit);
}

// Arguments a combine function reads, or 0 for one the colour (rgb) or alpha side does not take.
U16 combineArguments(U32 function, bool rgb) {
    switch (function) {
    case GL_REPLACE:
        return 1;
    case GL_MODULATE:
    case GL_ADD:
        return 2;
    case GL_INTERPOLATE_ARB:
        return 3;
    case ZUVED_COMBINE_MADD:
        return rgb ? 3 : 0;
    case ZUVED_COMBINE_LERP_MOD:
        return rgb ? 4 : 0;
    default:
        return 0;
    }
}

// Stores one value of the active unit's environment, marking the unit when it changed.
void storeEnv(U32 TZuvedTexEnv::*field, U32 value) {
    const U32 unit = g_activeTextureARB;
    // The current value is stored unconditionally, while the copy in g_lastState decides whether
    // the unit has to be translated again. Setting the same value twice therefore costs no new TEV
    // setup.
    g_state.texEnv[unit].*field = value;
    if (g_lastState.texEnv[unit].*field != value) {
        g_lastState.texEnv[unit].*field = value;
        g_dirty.tevUnits |= static_cast<U8>(1u << unit);
    }
}

// Works like storeEnv for one combine argument. The caller has already limited index to 0 to 3.
void storeArg(U32 index, U32 TZuvedCombineArg::*field, U32 value) {
    const U32 unit = g_activeTextureARB;
    g_state.texEnv[unit].args[index].*field = value;
    if (g_lastState.texEnv[unit].args[index].*field != value) {
        g_lastState.texEnv[unit].args[index].*field = value;
        g_dirty.tevUnits |= static_cast<U8>(1u << unit);
    }
}

// Changes just the value of the constant and not whether it is used, so deriveEnv is not needed.
// The unit is therefore marked as touched here.
void storeColor(const F32 c[4]) {
    const U32 unit = g_activeTextureARB;
    std::memcpy(g_state.texEnv[unit].color, c, 4 * sizeof(F32));
    if (std::memcmp(g_lastState.texEnv[unit].color, c, 4 * sizeof(F32)) != 0) {
        std::memcpy(g_lastState.texEnv[unit].color, c, 4 * sizeof(F32));
        g_dirty.tevUnits |= static_cast<U8>(1u << unit);
    }
    g_touch.tevUnits |= static_cast<U8>(1u << unit);
}

} // namespace

void zuvedInitTexEnv(TZuvedTexEnv& env) {
    env = TZuvedTexEnv{};
    env.mode = GL_REPLACE;
    env.combineRGB = env.combineAlpha = GL_MODULATE;
    env.scale = 1.0f;
    env.colorChannel = 0;
    // Two arguments match the GL_MODULATE combiners set above. These counts must agree with
    // combineArguments for the chosen functions.
    env.rgbArgs = env.alphaArgs = 2;
    env.args[0] = {GL_TEXTURE, GL_SRC_COLOR, GL_TEXTURE, GL_SRC_ALPHA};
    env.args[1] = {GL_PREVIOUS_ARB, GL_SRC_COLOR, GL_PREVIOUS_ARB, GL_SRC_ALPHA};
    // The third argument is the weight of GL_INTERPOLATE_ARB, by default the alpha of the constant
    // colour.
    env.args[2] = {GL_CONSTANT_ARB, GL_SRC_ALPHA, GL_CONSTANT_ARB, GL_SRC_ALPHA};
}

// Sets one environment value of the active unit. Each branch checks the value before storing it,
// so an unsupported one leaves the unit untouched, and every accepted one ends in deriveEnv.
void zuvedTexEnvi(GLenum, GLenum pname, GLint value) {
    const U32 v = static_cast<U32>(value);
    TZuvedTexEnv& e = g_state.texEnv[g_activeTextureARB];
    if (pname == GL_TEXTURE_ENV_MODE) {
        if (v != GL_MODULATE && v != GL_DECAL && v != GL_REPLACE && v != GL_COMBINE_ARB)
            return;
        storeEnv(&TZuvedTexEnv::mode, v);
    } else if (pname == GL_COMBINE_RGB_ARB || pname == GL_COMBINE_ALPHA_ARB) {
        const bool rgb = pname == GL_COMBINE_RGB_ARB;
        // A count of 0 also rejects the functions that exist for RGB but not for alpha.
        const U16 n = combineArguments(v, rgb);
        if (n == 0)
            return;
        storeEnv(rgb ? &TZuvedTexEnv::combineRGB : &TZuvedTexEnv::combineAlpha, v);
        (rgb ? e.rgbArgs : e.alphaArgs) = n;
    } else if (pname >= GL_SOURCE0_RGB_ARB && pname <= GL_SOURCE0_RGB_ARB + 3) {
        // The parameter names of the four arguments are consecutive, so the difference from the
        // first is the argument index. GL_ONE and ZUVED_HALF are accepted as RGB sources but not
        // as alpha sources.
        if (v != GL_CONSTANT_ARB && v != GL_PRIMARY_COLOR_ARB && v != GL_PREVIOUS_ARB && v != GL_ZERO && v != GL_ONE &&
            v != GL_TEXTURE && v != ZUVED_PRIMARY_COLOR1 && v != ZUVED_HALF)
            return;
        storeArg(pname - GL_SOURCE0_RGB_ARB, &TZuvedCombineArg::srcRGB, v);
    } else if (pname >= GL_SOURCE0_ALPHA_ARB && pname <= GL_SOURCE0_ALPHA_ARB + 3) {
        if (v != GL_CONSTANT_ARB && v != GL_PRIMARY_COLOR_ARB && v != GL_PREVIOUS_ARB && v != GL_TEXTURE &&
            v != GL_ZERO && v != ZUVED_PRIMARY_COLOR1)
            return;
        storeArg(pname - GL_SOURCE0_ALPHA_ARB, &TZuvedCombineArg::srcAlpha, v);
    } else if (pname >= GL_OPERAND0_RGB_ARB && pname <= GL_OPERAND0_RGB_ARB + 3) {
        if (v != GL_SRC_COLOR && v != GL_ONE_MINUS_SRC_COLOR && v != GL_SRC_ALPHA && v != GL_ONE_MINUS_SRC_ALPHA &&
            !isSwapOperand(v))
            return;
        storeArg(pname - GL_OPERAND0_RGB_ARB, &TZuvedCombineArg::opRGB, v);
    } else if (pname >= GL_OPERAND0_ALPHA_ARB && pname <= GL_OPERAND0_ALPHA_ARB + 3) {
        if (v != GL_SRC_ALPHA && v != GL_ONE_MINUS_SRC_ALPHA && !isSwapOperand(v))
            return;
        storeArg(pname - GL_OPERAND0_ALPHA_ARB, &TZuvedCombineArg::opAlpha, v);
    } else {
        return;
    }
    // Must follow the store, because it reads the new sources and argument counts.
    deriveEnv(g_activeTextureARB);
}

void zuvedTexEnvf(GLenum target, GLenum pname, GLfloat value) {
    // The scale has its own path because the integer one would truncate it: 0.5 would become 0. It
    // does not affect constants or channels, so it marks the unit without calling deriveEnv.
    if (pname != GL_RGB_SCALE_ARB) {
        zuvedTexEnvi(target, pname, static_cast<GLint>(value));
        return;
    }
    const U32 unit = g_activeTextureARB;
    g_state.texEnv[unit].scale = value;
    if (g_lastState.texEnv[unit].scale != value) {
        g_lastState.texEnv[unit].scale = value;
        g_dirty.tevUnits |= static_cast<U8>(1u << unit);
    }
    g_touch.tevUnits |= static_cast<U8>(1u << unit);
}

void zuvedTexEnviv(GLenum target, GLenum pname, const GLint* values) {
    if (!values)
        return;
    if (pname == GL_TEXTURE_ENV_MODE) {
        zuvedTexEnvi(target, pname, values[0]);
    } else if (pname == GL_TEXTURE_ENV_COLOR) {
        Colorf32 c;
        // Integer colours are converted to floats first, so that both vector setters compare and
        // store the same form.
        colorf32Seti(&c, values);
        const F32 f[4] = {c.r, c.g, c.b, c.a};
        storeColor(f);
    }
}

void zuvedTexEnvfv(GLenum target, GLenum pname, const GLfloat* values) {
    if (!values)
        return;
    if (pname == GL_TEXTURE_ENV_MODE)
        zuvedTexEnvi(target, pname, static_cast<GLint>(values[0]));
    else if (pname == GL_TEXTURE_ENV_COLOR)
        storeColor(values);
}

// Reads the tracked state and not GX. For the colour, out must have room for four values; other
// parameters leave it unchanged.
void zuvedGetTexEnviv(GLenum, GLenum pname, GLint* out) {
    if (!out)
        return;
    const TZuvedTexEnv& e = g_state.texEnv[g_activeTextureARB];
    if (pname == GL_TEXTURE_ENV_MODE) {
        *out = static_cast<GLint>(e.mode);
    } else if (pname == GL_TEXTURE_ENV_COLOR) {
        const Colorf32 c{e.color[0], e.color[1], e.color[2], e.color[3]};
        colorf32Geti(&c, out);
    }
}

// Sets the generation mode of S or T for the active unit. Both coordinates share one bit per unit,
// so a change to either marks the whole unit, including its texture matrix.
void zuvedTexGeni(GLenum coord, GLenum pname, GLint value) {
    if ((coord != GL_S && coord != GL_T) || pname != GL_TEXTURE_GEN_MODE)
        return;
    const U32 v = static_cast<U32>(value);
    if (v != GL_EYE_LINEAR && v != GL_OBJECT_LINEAR && v != GL_SPHERE_MAP)
        return;
    const U32 unit = g_activeTextureARB, i = coord - GL_S;
    const U8 bit = static_cast<U8>(1u << unit);
    g_state.texGen[unit][i].mode = v;
    if (g_lastState.texGen[unit][i].mode != v) {
        g_lastState.texGen[unit][i].mode = v;
        g_dirty.texGenUnits |= bit;
        g_dirty.texMatrixUnits |= bit;
    }
    g_touch.texGenUnits |= bit;
    g_touch.texMatrixUnits |= bit;
}

void zuvedTexGenfv(GLenum coord, GLenum pname, const GLfloat* values) {
    if (!values || (coord != GL_S && coord != GL_T))
        return;
    if (pname == GL_TEXTURE_GEN_MODE) {
        zuvedTexGeni(coord, pname, static_cast<GLint>(static_cast<U32>(values[0])));
        return;
    }
    const U32 unit = g_activeTextureARB, i = coord - GL_S;
    const U8 bit = static_cast<U8>(1u << unit);
    TZuvedTexGen& g = g_state.texGen[unit][i];
    TZuvedTexGen& last = g_lastState.texGen[unit][i];
    if (pname == GL_OBJECT_PLANE) {
        std::memcpy(g.objectPlane, values, 4 * sizeof(F32));
        // An object plane is compared with the last one sent, so repeating the same plane leaves
        // the unit as it is.
        if (std::memcmp(last.objectPlane, values, 4 * sizeof(F32)) != 0) {
            std::memcpy(last.objectPlane, values, 4 * sizeof(F32));
            g_dirty.texGenUnits |= bit;
            g_dirty.texMatrixUnits |= bit;
        }
    } else if (pname == GL_EYE_PLANE) {
        // An eye plane is not compared with an earlier value: each call marks the unit's texture
        // matrix for rebuilding.
        std::memcpy(g.eyePlane, values, 4 * sizeof(F32));
        g_dirty.texMatrixUnits |= bit;
    } else {
        return;
    }
    g_touch.texGenUnits |= bit;
    g_touch.texMatrixUnits |= bit;
}

// ---- translation ----

namespace {

// The TEV inputs that stand for the GL sources in one unit. They depend on whether the unit comes
// first and whether its texture has a separate alpha image, which spares colorArg and alphaArg
// those cases. The colour and alpha combiners number their inputs differently, hence the separate
// alpha fields.
struct UnitInputs {
    U8 P, Pa; // previous (or rasterised) colour and alpha inputs
    U8 T, Ta; // texture colour and alpha (register 0 alpha for a separate alpha image)
    U8 Pa_alpha, Ta_alpha;
    S32 kreg; // constant register of the unit, or -1
};

// Translates one RGB argument; false when the pairing cannot be expressed.
bool colorArg(const TZuvedCombineArg& a, const UnitInputs& in, U8& out, U8& swap, U8& kcsel) {
    // The stage reads the plain colour, the plain alpha or, for vertex colours, a swapped channel.
    // Any other operand ends the translation of the unit.
    const U32 op = a.opRGB;
    if (op != GL_SRC_COLOR && op != GL_SRC_ALPHA && !isSwapOperand(op))
        return false;
    switch (a.srcRGB) {
    case GL_TEXTURE:
        if (isSwapOperand(op))
            return false;
        out = op == GL_SRC_COLOR ? in.T : in.Ta;
        return true;
    case GL_CONSTANT_ARB:
        if (isSwapOperand(op) || in.kreg < 0)
            return false;
        out = GX_CC_KONST;
        // The selectors are consecutive, so register 2 gives K2 for the colour or the alpha of K2.
        // The stage reads the constant through this selector, as GX_CC_KONST itself names no
        // register.
        kcsel = static_cast<U8>(op == GL_SRC_COLOR ? GX_TEV_KCSEL_K0 + in.kreg : GX_TEV_KCSEL_K0_A + in.kreg);
        return true;
    case GL_PRIMARY_COLOR_ARB:
    case ZUVED_PRIMARY_COLOR1:
        out = op == GL_SRC_ALPHA ? GX_CC_RASA : GX_CC_RASC;
        // The swap operands choose tables 1 and up; swap keeps the caller's 0 when no argument
        // needs one. The table applies to the raster input of the whole stage, so it is shared by
        // all arguments.
        if (isSwapOperand(op))
            swap = static_cast<U8>(op - ZUVED_SWAP_RED + 1);
        return true;
    case GL_PREVIOUS_ARB:
        if (isSwapOperand(op))
            return false;
        out = op == GL_SRC_COLOR ? in.P : in.Pa;
        return true;
    // For the fixed values the operand makes no difference beyond the check at the top.
    case GL_ONE:
        out = GX_CC_ONE;
        return true;
    case GL_ZERO:
        out = GX_CC_ZERO;
        return true;
    case ZUVED_HALF:
        out = GX_CC_HALF;
        return true;
    default:
        return false;
    }
}

// The alpha counterpart of colorArg, with a selector of its own for the constant. It writes to the
// same swap value, because the colour and alpha sides of a stage share the raster swap table.
bool alphaArg(const TZuvedCombineArg& a, const UnitInputs& in, U8& out, U8& swap, U8& kasel) {
    const U32 op = a.opAlpha;
    switch (a.srcAlpha) {
    case GL_TEXTURE:
        if (op != GL_SRC_ALPHA)
            return false;
        out = in.Ta_alpha;
        return true;
    case GL_CONSTANT_ARB:
        if (op != GL_SRC_ALPHA || in.kreg < 0)
            return false;
        out = GX_CA_KONST;
        kasel = static_cast<U8>(GX_TEV_KASEL_K0_A + in.kreg);
        return true;
    case GL_PRIMARY_COLOR_ARB:
    case ZUVED_PRIMARY_COLOR1:
        if (op != GL_SRC_ALPHA && !isSwapOperand(op))
            return false;
        out = GX_CA_RASA;
        if (isSwapOperand(op))
            swap = static_cast<U8>(op - ZUVED_SWAP_RED + 1);
        return true;
    case GL_PREVIOUS_ARB:
        if (op != GL_SRC_ALPHA)
            return false;
        out = in.Pa_alpha;
        return true;
    case GL_ZERO:
        out = GX_CA_ZERO;
        return true;
    default:
        return false;
    }
}

// Places the translated arguments of a combine function as the stage's inputs a, b, c, d
// (d + (1 - c) x a + c x b); false for a function the stage cannot compute.
bool placeArgs(U32 function, const U8 V[4], U8 in[4]) {
    // Inputs not named here keep the zero that recipe put there. Modulate gives V0 x V1, add gives
    // V0 + V1 and multiply-add gives V0 x V1 + V2. Interpolate with V0 = 0.8, V1 = 0.4 and V2 =
    // 0.25 gives 0.75 x 0.4 + 0.25 x 0.8 = 0.5.
    switch (function) {
    case GL_REPLACE:
        in[0] = V[0];
        return true;
    case GL_MODULATE:
        in[1] = V[1], in[2] = V[0];
        return true;
    case GL_ADD:
        in[0] = V[1], in[3] = V[0];
        return true;
    case GL_INTERPOLATE_ARB:
    case ZUVED_COMBINE_LERP_MOD:
        in[0] = V[1], in[1] = V[0], in[2] = V[2];
        return true;
    case ZUVED_COMBINE_MADD:
        in[1] = V[0], in[2] = V[1], in[3] = V[2];
        return true;
    default:
        return false;
    }
}

// The stage offers just these factors, and the comparison is exact: any other value, such as 3,
// counts as 1.
GXTevScale scaleOf(F32 s) {
    if (s == 2.0f)
        return GX_CS_SCALE_2;
    if (s == 4.0f)
        return GX_CS_SCALE_4;
    if (s == 0.5f)
        return GX_CS_DIVIDE_2;
    return GX_CS_SCALE_1;
}

// Builds the unit's main stage inputs; false when a combine argument cannot be expressed.
bool recipe(const TZuvedTexEnv& e, const TZuvedTexture* tex, const UnitInputs& in, U8 c[4], U8 a[4], U8& swap,
            U8& kcsel, U8& kasel, U8 v3[1]) {
    // The fixed modes depend on which components the texture has. A missing colour or alpha lets
    // the previous value through instead of multiplying or replacing it.
    const bool hasColor = tex->flags & ZUVED_TEX_COLOR, hasAlpha = tex->flags & ZUVED_TEX_ALPHA;
    // Zero in all inputs lets each case below set just the ones it needs; with c at zero the stage
    // returns d + a.
    std::fill(c, c + 4, static_cast<U8>(GX_CC_ZERO));
    std::fill(a, a + 4, static_cast<U8>(GX_CA_ZERO));
    switch (e.mode) {
    case GL_MODULATE:
        if (hasColor)
            c[1] = in.T, c[2] = in.P;
        else
            c[0] = in.P;
        if (hasAlpha)
            a[1] = in.Ta_alpha, a[2] = in.Pa_alpha;
        else
            a[0] = in.Pa_alpha;
        return true;
    case GL_REPLACE:
        c[0] = hasColor ? in.T : in.P;
        a[0] = hasAlpha ? in.Ta_alpha : in.Pa_alpha;
        return true;
    case GL_DECAL:
        // Decal blends by texture alpha: previous x (1 - alpha) + texture x alpha. Without alpha
        // the texture colour replaces the previous one, and in both cases the previous alpha
        // passes through.
        if (hasAlpha)
            c[0] = in.P, c[1] = in.T, c[2] = in.Ta;
        else
            c[0] = in.T;
        a[0] = in.Pa_alpha;
        return true;
    default:
        break;
    }
    U8 V[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO};
    for (U32 i = 0; i < e.rgbArgs && i < 4; ++i)
        if (!colorArg(e.args[i], in, V[i], swap, kcsel))
            return false;
    if (!placeArgs(e.combineRGB, V, c))
        return false;
    // The fourth argument does not fit the single stage. zuvedUpdateTEV multiplies by it in a
    // second one, and for functions with fewer arguments it stays zero.
    v3[0] = V[3];
    U8 A[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO};
    for (U32 i = 0; i < e.alphaArgs && i < 4; ++i)
        if (!alphaArg(e.args[i], in, A[i], swap, kasel))
            return false;
    if (!placeArgs(e.combineAlpha, A, a))
        return false;
    return true;
}

} // namespace

// Walks the enabled units in order and gives each its stages, maps, coordinate and constant
// register. Units marked dirty are translated through recipe; the rest are only counted. The mode,
// orders and selectors are sent at the end for all stages, because they depend on the totals. An
// early return leaves those totals unsent and the texturing flag set.
void zuvedUpdateTEV(TZuvedDisplayList*) {
    // These counters also advance for units that are not rebuilt, so that the units after them get
    // the right positions. There is at least one colour channel.
    U32 stage = 0, map = 0, coord = 0, kreg = 0, chans = 1;
    U32 coordOf[8] = {};
    for (U32 u = 0; u < g_state.texUnitsUsed && u < 8; ++u) {
        const U8 bit = static_cast<U8>(1u << u);
        if (!(g_state.texture2DMask & bit))
            continue;
        const TZuvedTexEnv& e = g_state.texEnv[u];
        const TZuvedTexture* tex = g_pActiveTexture[u];
        const bool alt = tex->altFormat >= 0;
        const bool four = e.mode == GL_COMBINE_ARB && e.combineRGB == ZUVED_COMBINE_LERP_MOD;
        const bool usesK = e.mode == GL_COMBINE_ARB && e.usesConstant;
        if (e.colorChannel == 1)
            chans = 2;
        // A unit may share the coordinate of another one. If unit 1 maps to unit 0, it reuses
        // coordinate 0 and the total stays 1. The source has to be an earlier enabled unit, since
        // coordOf is filled in during this walk.
        const U32 src = g_state.texCoordMap[u];
        if (src == u)
            coordOf[u] = coord++;
        const U32 myCoord = src == u ? coordOf[u] : coordOf[std::min<U32>(src, 7)];
        const S32 myK = usesK ? static_cast<S32>(kreg++) : -1;
        const U32 first = stage;
        // A unit takes one stage, one more for a separate alpha image and one more for the
        // four-argument function, so three at the most.
        const U32 stagesUsed = (alt ? 1 : 0) + 1 + (four ? 1 : 0);
        // GX has 16 stages. The return comes before the unit's dirty bit is cleared, so the unit
        // remains marked.
        if (stage + stagesUsed > 16)
            return;
        // The alpha image takes the first map and the colour image the next: a unit with both
        // followed by a plain one uses maps 0 and 1, then 2.
        const U32 altMap = map, mainMap = map + (alt ? 1 : 0);
        map += alt ? 2 : 1;
        stage += stagesUsed;
        if (!(g_dirty.tevUnits & bit))
            continue;
        g_dirty.tevUnits &= static_cast<U8>(~bit);
        // A fifth unit needing a constant ends this flush's translation; its bit is already clear,
        // so the next flush counts it as built and completes the rest.
        if (myK >= 4)
            return;

        const U8 chan = e.colorChannel == 1 ? GX_COLOR1A1 : GX_COLOR0A0;
        UnitInputs in;
        // At stage 0 there is no previous result, so the rasterised vertex colour takes its place.
        const bool fromRaster = first == 0;
        in.P = fromRaster ? GX_CC_RASC : GX_CC_CPREV;
        in.Pa = fromRaster ? GX_CC_RASA : GX_CC_APREV;
        in.Pa_alpha = fromRaster ? GX_CA_RASA : GX_CA_APREV;
        in.T = GX_CC_TEXC;
        // The extra stage below loads the separate alpha into register 0, and the main stage reads
        // it from there instead of from its own texture.
        in.Ta = alt ? GX_CC_A0 : GX_CC_TEXA;
        in.Ta_alpha = alt ? GX_CA_A0 : GX_CA_TEXA;
        in.kreg = myK;
        if (myK >= 0) {
            GXColor k;
            U8* kc[4] = {&k.r, &k.g, &k.b, &k.a};
            // Clamping comes first because the conversion to a byte cannot hold values outside the
            // range. The fraction is cut off: 0.5 gives 127.
            for (int i = 0; i < 4; ++i)
                *kc[i] = static_cast<U8>(std::clamp(e.color[i], 0.0f, 1.0f) * 255.0f);
            GDSetTevKColor(static_cast<GXTevKColorID>(myK), k);
        }
        U32 s = first;
        // This stage passes the previous colour on through input d and writes the alpha image to
        // register 0. The previous alpha is not overwritten, so the main stage can still combine
        // with it.
        if (alt) {
            g_order[s] = {static_cast<U8>(myCoord), static_cast<U8>(altMap), chan};
            GDSetTevColorCalc(static_cast<GXTevStageID>(s), GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO,
                              static_cast<GXTevColorArg>(in.P), GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE,
                              GX_TEVPREV);
            GDSetTevAlphaCalcAndSwap(static_cast<GXTevStageID>(s), GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA,
                                     GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVREG0, GX_TEV_SWAP0,
                                     GX_TEV_SWAP0);
            ++s;
        }
        U8 c[4], a[4], swap = 0, v3 = GX_CC_ZERO;
        // A unit without a constant has register -1; using 0 instead keeps the selector valid
        // although no input reads it.
        U8 kcsel = static_cast<U8>(GX_TEV_KCSEL_K0 + std::max(myK, 0));
        U8 kasel = static_cast<U8>(GX_TEV_KASEL_K0_A + std::max(myK, 0));
        if (!recipe(e, tex, in, c, a, swap, kcsel, kasel, &v3))
            return; // an argument the stages cannot express: the rest waits for the next flush
        g_order[s] = {static_cast<U8>(myCoord), static_cast<U8>(mainMap), chan};
        g_ksel[s] = {kcsel, kasel};
        // With four arguments the first stage puts its unscaled result in register 1. The scale
        // belongs to the final product, so it is applied in the second stage.
        const GXTevScale scale = four ? GX_CS_SCALE_1 : scaleOf(e.scale);
        GDSetTevColorCalc(static_cast<GXTevStageID>(s), static_cast<GXTevColorArg>(c[0]),
                          static_cast<GXTevColorArg>(c[1]), static_cast<GXTevColorArg>(c[2]),
                          static_cast<GXTevColorArg>(c[3]), GX_TEV_ADD, GX_TB_ZERO, scale, GX_TRUE,
                          four ? GX_TEVREG1 : GX_TEVPREV);
        GDSetTevAlphaCalcAndSwap(static_cast<GXTevStageID>(s), static_cast<GXTevAlphaArg>(a[0]),
                                 static_cast<GXTevAlphaArg>(a[1]), static_cast<GXTevAlphaArg>(a[2]),
                                 static_cast<GXTevAlphaArg>(a[3]), GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE,
                                 four ? GX_TEVREG1 : GX_TEVPREV, static_cast<GXTevSwapSel>(swap), GX_TEV_SWAP0);
        ++s;
        if (four) {
            // The second stage multiplies register 1 by the fourth argument, which may be the
            // texture, the vertex colour or the constant. It therefore needs the same order and
            // selectors as the first.
            g_order[s] = g_order[s - 1];
            g_ksel[s] = g_ksel[s - 1];
            GDSetTevColorCalc(static_cast<GXTevStageID>(s), GX_CC_ZERO, static_cast<GXTevColorArg>(v3), GX_CC_C1,
                              GX_CC_ZERO, GX_TEV_ADD, GX_TB_ZERO, scaleOf(e.scale), GX_TRUE, GX_TEVPREV);
            GDSetTevAlphaCalcAndSwap(static_cast<GXTevStageID>(s), GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO,
                                     GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV, GX_TEV_SWAP0,
                                     GX_TEV_SWAP0);
        }
    }
    // GX needs at least one stage, so without a textured unit a single one passes the vertex
    // colour through with no coordinate or map.
    if (stage == 0) {
        g_order[0] = {GX_TEXCOORD_NULL, static_cast<U8>(GX_TEXMAP_NULL), GX_COLOR0A0};
        GDSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        stage = 1;
    }
    GDSetGenMode(static_cast<U8>(coord), static_cast<U8>(chans), static_cast<U8>(stage));
    // Order and selector registers each cover two stages. With three stages the loop sends pairs
    // 0-1 and 2-3; entry 3 is sent too, but the stage count set above keeps it from running.
    for (U32 s = 0; s < stage; s += 2) {
        const StageOrder& o0 = g_order[s];
        const StageOrder& o1 = g_order[s + 1];
        GDSetTevOrder(static_cast<GXTevStageID>(s), static_cast<GXTexCoordID>(o0.coord),
                      static_cast<GXTexMapID>(o0.map), static_cast<GXChannelID>(o0.chan),
                      static_cast<GXTexCoordID>(o1.coord), static_cast<GXTexMapID>(o1.map),
                      static_cast<GXChannelID>(o1.chan));
        GDSetTevKonstantSel(static_cast<GXTevStageID>(s), static_cast<GXTevKColorSel>(g_ksel[s].color),
                            static_cast<GXTevKAlphaSel>(g_ksel[s].alpha),
                            static_cast<GXTevKColorSel>(g_ksel[s + 1].color),
                            static_cast<GXTevKAlphaSel>(g_ksel[s + 1].alpha));
    }
    // Reached just when every enabled unit was counted and the totals were sent.
    g_dirty.flags &= ~ZUVED_DIRTY_TEXTURING;
}

// Gives each table entry a valid neutral value, so that the unused half of a pair names no texture
// before any unit has filled it.
void zuvedInitTev() {
    for (U32 s = 0; s < 16; ++s) {
        g_order[s] = {GX_TEXCOORD_NULL, static_cast<U8>(GX_TEXMAP_NULL), GX_COLOR0A0};
        g_ksel[s] = {GX_TEV_KCSEL_K0, GX_TEV_KASEL_K0_A};
    }
}
