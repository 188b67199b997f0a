// Fixed-function lighting and fog: lights, the front material and the light model folded into the
// processor's one lit colour channel, and the fog unit.
#include "gfx/zuvEdInternal.h"

#include "gfx/GDLight.h"
#include "gfx/GDPixel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Scales the vector to unit length in place. A zero vector is left as it is, because dividing by
// its length would fill it with NaNs.
void normalize(F32 v[3]) {
    const F32 len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0.0f)
        for (int i = 0; i < 3; ++i)
            v[i] /= len;
}

// Clamps to 0..1 and then truncates rather than rounds, so 0.5 becomes 127.5 and is stored as 127.
// NaN is turned into 0 first, since std::clamp would let it through and converting NaN to an
// integer is undefined.
U8 unitByte(F32 v) {
    return static_cast<U8>((std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f)) * 255.0f);
}

GXColor colorOf(const F32 c[4]) {
    return {unitByte(c[0]), unitByte(c[1]), unitByte(c[2]), unitByte(c[3])};
}

TZuvedLight* lightOf(GLenum light) {
    // The subtraction is unsigned, so an enum below GL_LIGHT0 wraps to a huge value and the single
    // compare rejects both ends of the range.
    const U32 i = light - GL_LIGHT0;
    if (i >= 8) {
        zuvedRefuse("zuvedLight: no light 0x%x", light);
        return nullptr;
    }
    return &g_state.light[i];
}

// Sets one bit per light, so GL_LIGHT2 gives 0x04. The shift has no range check of its own;
// callers must have passed the enum through lightOf first.
void markLight(GLenum light) {
    g_dirty.lights |= static_cast<U8>(1u << (light - GL_LIGHT0));
    g_touch.lights |= static_cast<U8>(1u << (light - GL_LIGHT0));
}

} // namespace

// Stores one light parameter and marks what has to be sent again. Colours and positions read four
// floats from v, a spot direction three, the scalar parameters one. A bad light or a null v
// changes nothing, and an unknown pname is ignored.
void zuvedLightfv(GLenum light, GLenum pname, const GLfloat* v) {
    TZuvedLight* l = lightOf(light);
    if (!l || !v)
        return;
    switch (pname) {
    case GL_AMBIENT:
        std::memcpy(l->ambient, v, 16);
        markLight(light);
        break;
    case GL_DIFFUSE:
        std::memcpy(l->diffuse, v, 16);
        markLight(light);
        break;
    case GL_SPECULAR:
        std::memcpy(l->specular, v, 16);
        zuvedMark(ZUVED_DIRTY_LIGHT_COLOR);
        break;
    case GL_POSITION:
        std::memcpy(l->position, v, 16);
        // As in OpenGL, w = 0 means a directional light. Only the matching one of eyeDirection and
        // eyePosition is refreshed, so readers must test position[3] before choosing which to use.
        // The conversion to view space happens now, and the flush steps use the stored result.
        if (v[3] == 0.0f) {
            zuvedDirToView(v, l->eyeDirection);
            normalize(l->eyeDirection);
        } else {
            // Homogeneous divide: (2, 4, 6, 2) is the point (1, 2, 3).
            const F32 p[3] = {v[0] / v[3], v[1] / v[3], v[2] / v[3]};
            zuvedPointToView(p, l->eyePosition);
        }
        markLight(light);
        break;
    case GL_SPOT_DIRECTION:
        std::memcpy(l->spotDirection, v, 12);
        zuvedDirToView(v, l->eyeSpotDirection);
        normalize(l->eyeSpotDirection);
        markLight(light);
        break;
    case GL_SPOT_EXPONENT:
        l->spotExponent = v[0];
        markLight(light);
        break;
    case GL_SPOT_CUTOFF:
        l->spotCutoff = v[0];
        markLight(light);
        break;
    // The conditional chain selects the field itself, which then receives v[0].
    case GL_CONSTANT_ATTENUATION:
    case GL_LINEAR_ATTENUATION:
    case GL_QUADRATIC_ATTENUATION:
        (pname == GL_CONSTANT_ATTENUATION ? l->constant : pname == GL_LINEAR_ATTENUATION ? l->linear : l->quadratic) =
            v[0];
        // Attenuation is used twice: in the ambient sum of zuvedGetAmbientColor and in the light's
        // own registers, so both need marking.
        zuvedMark(ZUVED_DIRTY_LIGHT_COLOR);
        markLight(light);
        break;
    default:
        break;
    }
}

// Forwards only the parameters that hold a single float. Letting GL_POSITION or a colour through
// would make zuvedLightfv read past the one value passed here.
void zuvedLightf(GLenum light, GLenum pname, GLfloat value) {
    switch (pname) {
    case GL_SPOT_EXPONENT:
    case GL_SPOT_CUTOFF:
    case GL_CONSTANT_ATTENUATION:
    case GL_LINEAR_ATTENUATION:
    case GL_QUADRATIC_ATTENUATION:
        zuvedLightfv(light, pname, &value);
        break;
    default:
        break;
    }
}

// There is a single material, the front one. GL_BACK is dropped, while GL_FRONT_AND_BACK sets it
// just as GL_FRONT does.
void zuvedMaterialfv(GLenum face, GLenum pname, const GLfloat* v) {
    if (face == GL_BACK || !v)
        return;
    TZuvedMaterial& m = g_state.material;
    switch (pname) {
    case GL_AMBIENT:
        std::memcpy(m.ambient, v, 16);
        break;
    case GL_DIFFUSE:
        std::memcpy(m.diffuse, v, 16);
        break;
    case GL_SPECULAR:
        std::memcpy(m.specular, v, 16);
        break;
    case GL_EMISSION:
        std::memcpy(m.emission, v, 16);
        break;
    case GL_SHININESS:
        m.shininess = v[0];
        break;
    case GL_AMBIENT_AND_DIFFUSE:
        std::memcpy(m.ambient, v, 16);
        std::memcpy(m.diffuse, v, 16);
        break;
    default:
        // Leaves before the mark below, so an unknown pname causes no resend.
        return;
    }
    zuvedMark(ZUVED_DIRTY_LIGHT_COLOR);
}

void zuvedLightModelfv(GLenum pname, const GLfloat* v) {
    if (pname != GL_LIGHT_MODEL_AMBIENT || !v)
        return;
    std::memcpy(g_state.lightModelAmbient, v, 16);
    zuvedMark(ZUVED_DIRTY_LIGHT_COLOR);
}

void zuvedFogf(GLenum pname, GLfloat value) {
    TZuvedFog& f = g_state.fog;
    switch (pname) {
    case GL_FOG_MODE: {
        // Converting a negative, too large or NaN float to U32 is undefined, so those become 0.
        // That matches none of the three modes, and the current mode stays.
        const U32 mode = value >= 0.0f && value < 4294967296.0f ? static_cast<U32>(value) : 0;
        if (mode == GL_EXP || mode == GL_EXP2 || mode == GL_LINEAR)
            f.mode = mode;
        break;
    }
    case GL_FOG_DENSITY:
        f.density = value;
        break;
    case GL_FOG_START:
        f.start = value;
        break;
    case GL_FOG_END:
        f.end = value;
        break;
    default:
        break;
    }
    zuvedMark(ZUVED_DIRTY_FOG);
}

void zuvedFogfv(GLenum pname, const GLfloat* v) {
    if (!v)
        return;
    if (pname == GL_FOG_COLOR) {
        const GXColor c = colorOf(v);
        g_state.fog.color = {c.r, c.g, c.b, c.a};
        zuvedMark(ZUVED_DIRTY_FOG);
    } else {
        zuvedFogf(pname, v[0]);
    }
}

// GL mode enums are small enough to survive the trip through float exactly, so GL_FOG_MODE works
// through this path too.
void zuvedFogi(GLenum pname, GLint value) {
    zuvedFogf(pname, static_cast<GLfloat>(value));
}

// Resets lights, material and model ambient to their defaults. All eight lights, not just the
// first, start with white diffuse and specular.
void zuvedInit4() {
    for (TZuvedLight& l : g_state.light) {
        l = TZuvedLight{};
        l.ambient[3] = 1.0f;
        for (int i = 0; i < 4; ++i)
            l.diffuse[i] = l.specular[i] = 1.0f;
        // 180 is the exact value zuvedUpdateLights tests for to switch the spot cone off.
        l.spotCutoff = 180.0f;
        l.constant = 1.0f;
    }
    TZuvedMaterial& m = g_state.material;
    m = TZuvedMaterial{};
    for (int i = 0; i < 3; ++i) {
        m.ambient[i] = 0.2f;
        m.diffuse[i] = 0.8f;
    }
    m.ambient[3] = m.diffuse[3] = m.specular[3] = m.emission[3] = 1.0f;
    for (int i = 0; i < 3; ++i)
        g_state.lightModelAmbient[i] = 0.2f;
    g_state.lightModelAmbient[3] = 1.0f;
    // The last-sent copies are set to the same defaults, so both states agree from the start. No
    // dirty flag is raised here.
    std::memcpy(g_lastState.light, g_state.light, sizeof(g_state.light));
    g_lastState.material = g_state.material;
    std::memcpy(g_lastState.lightModelAmbient, g_state.lightModelAmbient, sizeof(g_state.lightModelAmbient));
}

// ---- flush steps ----

void zuvedGetAmbientColor(GXColor* out) {
    const TZuvedState& s = g_state;
    F32 sum[4] = {0, 0, 0, 0};
    for (U32 i = 0; i < 8; ++i) {
        if (!(s.lightMask & (1u << i)))
            continue;
        const TZuvedLight& l = s.light[i];
        F32 attn = 1.0f;
        if (l.position[3] != 0.0f) {
            const F32* p = l.eyePosition;
            const F32 d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            const F32 den = l.constant + l.linear * d + l.quadratic * d * d;
            // With constant 1, linear 0.5 and distance 2 the denominator is 2 and the light counts
            // half. A zero denominator drops the light instead of dividing by zero.
            attn = den != 0.0f ? 1.0f / den : 0.0f;
        }
        for (int k = 0; k < 4; ++k)
            sum[k] += l.ambient[k] * attn;
    }
    F32 c[4];
    // With the defaults and no light on, red is (0 + 0.2) * 0.2 + 0 = 0.04, stored as byte 10.
    // Alpha is (0 + 1) * 1 + 1 = 2, which colorOf clamps to 255.
    for (int k = 0; k < 4; ++k)
        c[k] = (sum[k] + s.lightModelAmbient[k]) * s.material.ambient[k] + s.material.emission[k];
    *out = colorOf(c);
}

void zuvedUpdateLightColor() {
    // The flag stays set while lighting is off, so material changes made meanwhile are sent once
    // it is on again.
    if (!g_state.lightingEnabled)
        return;
    GXColor amb;
    zuvedGetAmbientColor(&amb);
    GDSetChanAmbColor(GX_COLOR0A0, amb);
    GDSetChanMatColor(GX_COLOR0A0, colorOf(g_state.material.diffuse));
    g_dirty.flags &= ~ZUVED_DIRTY_LIGHT_COLOR;
}

void zuvedUpdateLighting() {
    TZuvedState& s = g_state;
    // The flags are copied before the lighting bit is cleared; modeChanged and the colour tests
    // below rely on this copy.
    const U32 f = g_dirty.flags;
    g_lastState.lightingEnabled = s.lightingEnabled;
    g_dirty.flags &= ~ZUVED_DIRTY_LIGHTING;
    // Only a change of the channel set-up is sent; a current colour that changed while the register
    // was not in use waits in g_lastState, which keeps the register's own value.
    const bool modeChanged = (f & ZUVED_DIRTY_LIGHTING) != 0;
    if (s.lightingEnabled) {
        if (modeChanged) {
            GDSetChanCtrl(GX_COLOR0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, s.lightMask, GX_DF_CLAMP, GX_AF_SPOT);
            // Alpha is not lit. It comes straight from the material register, which
            // zuvedUpdateLightColor loads with the diffuse alpha.
            GDSetChanCtrl(GX_ALPHA0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
        }
        g_lastState.lightMask = s.lightMask;
    } else if (!s.colorFromCurrent) {
        if (modeChanged) {
            GDSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
            GDSetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
        }
    } else {
        if (modeChanged) {
            GDSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
            GDSetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
        }
        for (U32 c = 0; c < 2; ++c) {
            // A mode change forces the write even if the colour looks unchanged, because the lit
            // path puts the material diffuse into the same GX_COLOR0A0 register. The shift relies
            // on the second colour's flag being the bit just above the first's.
            if (s.currentColor[c].word() != g_lastState.currentColor[c].word() ||
                (f & (ZUVED_DIRTY_CURRENT_COLOR0 << c)) || modeChanged) {
                GDSetChanMatColor(c == 0 ? GX_COLOR0A0 : GX_COLOR1A1, s.currentColor[c].gx());
                g_lastState.currentColor[c] = s.currentColor[c];
            }
        }
    }
    g_dirty.flags &= ~(ZUVED_DIRTY_CURRENT_COLOR0 | ZUVED_DIRTY_CURRENT_COLOR1);
}

void zuvedUpdateLights() {
    const TZuvedState& s = g_state;
    if (!s.lightingEnabled)
        return;
    for (U32 i = 0; i < 8; ++i) {
        const U8 bit = static_cast<U8>(1u << i);
        // A changed light that is switched off keeps its dirty bit, so it is sent when the mask
        // later includes it.
        if (!(s.lightMask & bit) || !(g_dirty.lights & bit))
            continue;
        g_dirty.lights &= static_cast<U8>(~bit);
        const TZuvedLight& l = s.light[i];
        // GX light ids are single bits, so the mask bit serves directly as the id: light 2 is
        // 0x04.
        const GXLightID id = static_cast<GXLightID>(bit);
        if (l.position[3] != 0.0f) {
            GDSetLightPos(id, l.eyePosition[0], l.eyePosition[1], l.eyePosition[2]);
            GDSetLightAttnK(id, l.constant, l.linear, l.quadratic);
        } else {
            // A directional light sits far away along its direction, unattenuated.
            GDSetLightPos(id, l.eyeDirection[0] * 1.0e16f, l.eyeDirection[1] * 1.0e16f, l.eyeDirection[2] * 1.0e16f);
            // Constant 1 with no distance terms gives a factor of exactly 1, matching the attn of
            // 1 used for directional lights in zuvedGetAmbientColor.
            GDSetLightAttnK(id, 1.0f, 0.0f, 0.0f);
        }
        if (l.spotCutoff == 180.0f) {
            GDSetLightSpot(id, 180.0f, GX_SP_OFF);
        } else {
            GDSetLightSpot(id, l.spotCutoff, GX_SP_FLAT);
            GDSetLightDir(id, l.eyeSpotDirection[0], l.eyeSpotDirection[1], l.eyeSpotDirection[2]);
        }
        // Only diffuse goes into the light's colour; its ambient part is already in the channel's
        // ambient register.
        GDSetLightColor(id, colorOf(l.diffuse));
    }
    g_lastState.lightMask = s.lightMask;
}

void zuvedUpdateFog() {
    const TZuvedState& s = g_state;
    const TZuvedFog& f = s.fog;
    if (s.fogEnabled) {
        GXFogType type;
        F32 start = f.start, end = f.end;
        switch (f.mode) {
        case GL_EXP:
            type = f.ortho ? GX_FOG_ORTHO_EXP : GX_FOG_PERSP_EXP;
            start = 0.0f;
            // The hardware takes a distance range rather than a density, so density is turned into
            // an end distance: 0.5 gives 16, and denser fog ends nearer.
            end = 8.0f / f.density;
            break;
        case GL_EXP2:
            type = f.ortho ? GX_FOG_ORTHO_EXP2 : GX_FOG_PERSP_EXP2;
            start = 0.0f;
            end = 8.0f / f.density;
            break;
        case GL_LINEAR:
            type = f.ortho ? GX_FOG_ORTHO_LIN : GX_FOG_PERSP_LIN;
            break;
        default:
            // An unknown mode sends nothing and leaves the dirty flag and the last-sent state
            // untouched.
            return;
        }
        GDSetFog(type, start, end, f.projNear, f.projFar, f.color.gx());
    } else {
        GDSetFog(GX_FOG_NONE, 0.0f, 1.0f, 0.0f, 1.0f, {0, 0, 0, 0});
    }
    g_lastState.fogEnabled = s.fogEnabled;
    g_lastState.fog = s.fog;
    g_dirty.flags &= ~ZUVED_DIRTY_FOG;
}
