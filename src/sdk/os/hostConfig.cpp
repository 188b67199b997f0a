#include "sdk/os/hostConfig.h"

#include <cstdlib>

HostConfig& hostConfig() {
    static HostConfig config;
    return config;
}

std::string defaultFlashDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/brask/flash";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/brask/flash";
    return ".local/share/brask/flash";
}
