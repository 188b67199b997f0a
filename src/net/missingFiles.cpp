#include "net/missingFiles.h"

#include "core/res/resManager.h"
#include "net/netConnection.h"

#include <cstdio>

namespace NetMissingFiles {

bool take(std::vector<std::string>* out) {
    if (!ResourceManager)
        return false;
    Vector<char*> names;
    const bool any = ResourceManager->getMissingFileList(names);
    for (char* name : names) {
        if (out)
            out->emplace_back(name);
        delete[] name;
    }
    return any;
}

void setLogging(bool on) {
    if (ResourceManager)
        ResourceManager->setMissingFileLogging(on);
}

void request(NetConnection& connection, const std::vector<std::string>& names, char (&savedError)[256]) {
    std::snprintf(savedError, sizeof(savedError), "%s", NetConnection::getLastError());
    NetConnection::setLastError("%s", "");
    for (const std::string& name : names)
        connection.addMissingFile(name.c_str());
    connection.requestMissingFiles();
}

} // namespace NetMissingFiles
