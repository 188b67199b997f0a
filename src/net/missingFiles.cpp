/*
 * Empties the resource manager's list of files it could not find and turns the names into download
 * requests, keeping the load's error aside for a retry that brings nothing new.
 */
#include "net/missingFiles.h"

#include "core/res/resManager.h"
#include "core/unicode.h"
#include "net/netConnection.h"
#include "platform/platformMemory.h"

#include <cstdio>

namespace NetMissingFiles {

bool take(std::vector<std::string>* out) {
    if (!ResourceManager)
        return false;
    Vector<char*> names;
    const bool any = ResourceManager->getMissingFileList(names);
    // Each name is freed here even when the caller wants no copy.
    for (char* name : names) {
        if (out)
            out->emplace_back(name);
        dFree(name);
    }
    return any;
}

void setLogging(bool on) {
    if (ResourceManager)
        ResourceManager->setMissingFileLogging(on);
}

bool takeAfterFailure(bool hadNewFiles, const char* savedError, std::vector<std::string>* names) {
    if (!hadNewFiles) {
        // Without a saved error the current last error stays as it is.
        if (savedError[0])
            NetConnection::setLastError("%s", savedError);
        setLogging(false);
        return false;
    }
    const bool missing = take(names);
    setLogging(false);
    return missing;
}

void request(NetConnection& connection, const std::vector<std::string>& names, char (&savedError)[256]) {
    // Saved before the next line clears it; the other order would keep nothing to report.
    utf8CopyCut(savedError, sizeof(savedError), NetConnection::getLastError());
    NetConnection::setLastError("%s", "");
    for (const std::string& name : names)
        connection.addMissingFile(name.c_str());
    connection.requestMissingFiles();
}

} // namespace NetMissingFiles
