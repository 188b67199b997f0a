// The shape code's calls into the GL emulation go through TSGL so that tests can list them: with
// a trace installed, each call is written as text ("zuvedEnable(0xbe2)") before it runs. Without a
// trace the cost is one test of a pointer.
#pragma once

#include "gfx/zuvEd.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <type_traits>
#include <vector>

namespace tsgl {

extern std::vector<std::string>* gTrace;

template <class T> void appendArg(std::string& out, T v) {
    char buf[48];
    if constexpr (std::is_floating_point_v<T>)
        std::snprintf(buf, sizeof buf, "%g", double(v));
    else if constexpr (std::is_pointer_v<T>)
        std::snprintf(buf, sizeof buf, "ptr");
    else if constexpr (std::is_unsigned_v<T> && sizeof(T) > 1)
        std::snprintf(buf, sizeof buf, "0x%x", unsigned(v));
    else
        std::snprintf(buf, sizeof buf, "%d", int(v));
    if (out.back() != '(')
        out += ',';
    out += buf;
}

template <class... A> void note(const char* name, A... args) {
    std::string line(name);
    line += '(';
    (appendArg(line, args), ...);
    line += ')';
    gTrace->push_back(std::move(line));
}

// Records the calls made while it lives.
class Trace {
public:
    Trace() : mPrev(gTrace) { gTrace = &calls; }
    ~Trace() { gTrace = mPrev; }
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;
    std::vector<std::string> calls;
    // Calls whose text begins with prefix.
    std::vector<std::string> matching(const char* prefix) const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }

private:
    std::vector<std::string>* mPrev;
};

} // namespace tsgl

#define TSGL(fn, ...) ((tsgl::gTrace ? tsgl::note(#fn __VA_OPT__(, ) __VA_ARGS__) : (void)0), fn(__VA_ARGS__))

namespace tsgl {

inline void env(GLenum pname, GLint v) {
    TSGL(zuvedTexEnvi, GLenum(GL_TEXTURE_ENV), pname, v);
}

// One combine stage of the active unit: function, then (source, operand) pairs, for colour or for
// alpha.
inline void combine(bool alpha, GLint fn, std::initializer_list<std::pair<GLint, GLint>> args) {
    env(alpha ? GL_COMBINE_ALPHA_ARB : GL_COMBINE_RGB_ARB, fn);
    GLenum i = 0;
    for (auto [src, op] : args) {
        env((alpha ? GL_SOURCE0_ALPHA_ARB : GL_SOURCE0_RGB_ARB) + i, src);
        env((alpha ? GL_OPERAND0_ALPHA_ARB : GL_OPERAND0_RGB_ARB) + i, op);
        ++i;
    }
}
inline void combineRGB(GLint fn, std::initializer_list<std::pair<GLint, GLint>> args) {
    combine(false, fn, args);
}
inline void combineAlpha(GLint fn, std::initializer_list<std::pair<GLint, GLint>> args) {
    combine(true, fn, args);
}

} // namespace tsgl
