/*
 * Takes the video options out of a command line and into a VIHostConfig, leaving the remaining
 * arguments in their order for other parsers. On an error the argument list stays as it was, but
 * options read before the bad one have already changed the config.
 */
#include "sdk/vi/VI.h"

#include <cstdlib>

bool viHostTakeOptions(std::vector<std::string>& args, VIHostConfig& config, std::string& error) {
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool takesValue = a == "--shot" || a == "--shots" || a == "--every";
        if (!takesValue) {
            if (a == "--realtime")
                config.realtime = true;
            else
                rest.push_back(a);
            continue;
        }
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            error = a + " needs a value";
            return false;
        }
        const std::string& value = args[++i];
        if (a == "--shot") {
            config.shotPath = value;
        } else if (a == "--shots") {
            config.shotsDir = value;
        } else {
            char* end = nullptr;
            const unsigned long n = std::strtoul(value.c_str(), &end, 10);
            // strtoul alone is too lenient: it stops quietly at the x of "12x" and wraps a
            // negative number round, hence the checks of the end and the sign. An overflow returns
            // the largest value and fails the upper limit.
            if (!end || *end != '\0' || n == 0 || n > 1000000 || value[0] == '-') {
                error = "--every needs a whole number from 1 to 1000000, not \"" + value + "\"";
                return false;
            }
            config.every = static_cast<U32>(n);
        }
    }
    // A folder without an interval means a picture at every retrace.
    if (!config.shotsDir.empty() && config.every == 0)
        config.every = 1;
    args.swap(rest);
    return true;
}
