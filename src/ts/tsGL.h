// The shape code's calls into the GL emulation go through TSGL so that tests can list them: with
// a trace installed, each call is written as text ("zuvedEnable(0xbe2)") before it runs. Without a
// trace the cost is one test of a pointer.
#pragma once

#include "gfx/zuvEd.h"

#include <cstdio>
#include <string>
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
