#include "net/missingFiles.h"

#include "core/res/resManager.h"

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

} // namespace NetMissingFiles
