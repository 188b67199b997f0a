// How messages name an object: its class, then its name, or its id once it has one and no name.
#pragma once

#include "sim/simObject.h"

#include <string>

inline std::string objectLabel(const SimObject* object) {
    std::string label = object->getClassName();
    if (object->getName() && *object->getName()) {
        label += ' ';
        label += object->getName();
    } else if (object->getId()) {
        label += ' ';
        label += std::to_string(object->getId());
    }
    return label;
}
