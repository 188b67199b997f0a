/*
 * Turns a reflected enumeration field into name and value pairs by walking the class list, then
 * the class's fields, then the enumeration table. Each stage ends the call with a warning if it
 * fails, so add runs only once all the checks have passed.
 */
#include "gui/lists/guiEnumContent.h"

#include "console/console.h"
#include "sim/consoleObject.h"
#include "sim/consoleTypes.h"
#include "platform/platformString.h"

namespace GuiEnumContent {

void forEachRow(const char* className, const char* fieldName, const std::function<void(const char*, S32)>& add) {
    AbstractClassRep* rep = AbstractClassRep::getClassList();
    for (; rep; rep = rep->getNextClass())
        if (!dStricmp(rep->getClassName(), className))
            break;
    // The loop leaves rep null when it runs off the end of the list without a match.
    if (!rep) {
        Con::warnf("failed to locate class rep for '%s'", className);
        return;
    }
    const AbstractClassRep::Field* field = nullptr;
    for (const AbstractClassRep::Field& f : rep->mFieldList)
        if (f.fieldName && !dStricmp(f.fieldName, fieldName)) {
            field = &f;
            break;
        }
    if (!field) {
        Con::warnf("failed to locate field '%s' for class '%s'", fieldName, className);
        return;
    }
    // Both tests are needed, since the table is dereferenced right below.
    if (field->fieldType != TypeEnum || !field->enumTable) {
        Con::warnf("field '%s' is not an enumeration for class '%s'", fieldName, className);
        return;
    }
    const EnumTable* table = field->enumTable;
    for (S32 i = 0; i < table->entryCount; i++)
        add(table->entryArray[i].enumName, table->entryArray[i].enumValue);
}

} // namespace GuiEnumContent
