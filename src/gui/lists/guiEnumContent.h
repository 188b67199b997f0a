// The rows of a registered class's enumeration field, for the drop-downs that list them.
#pragma once

#include "platform/types.h"

#include <functional>

namespace GuiEnumContent {

// Finds the class and its field (both ignoring case) and hands each row of the field's
// enumeration to add, in table order. A missing class or field, or a field that is no
// enumeration, gets a console warning and adds nothing.
void forEachRow(const char* className, const char* fieldName, const std::function<void(const char*, S32)>& add);

} // namespace GuiEnumContent
