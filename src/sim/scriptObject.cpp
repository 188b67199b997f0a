/*
 * Ties the registration of plain script objects and script groups to their script callbacks. The
 * namespaces are linked before onAdd is called, and each callback is given the object's id as
 * text.
 */
#include "sim/scriptObject.h"

#include "console/console.h"

IMPLEMENT_CLASS_RECORD(ScriptObject);
IMPLEMENT_CLASS_RECORD(ScriptGroup);

void ScriptObject::initPersistFields() {
    Parent::initPersistFields();
}

ScriptObject::ScriptObject() {
    mNamespaceLinks = 3;
}

bool ScriptObject::onAdd() {
    if (!Parent::onAdd())
        return false;
    linkNamespaces();
    Con::executef(this, 2, "onAdd", getIdString());
    return true;
}

void ScriptObject::onRemove() {
    // The script hears of the removal before the parent's own removal runs; the namespaces are
    // unlinked last.
    Con::executef(this, 2, "onRemove", getIdString());
    Parent::onRemove();
    unlinkNamespaces();
}

void ScriptGroup::initPersistFields() {
    Parent::initPersistFields();
}

ScriptGroup::ScriptGroup() {
    mNamespaceLinks = 3;
}

bool ScriptGroup::onAdd() {
    if (!Parent::onAdd())
        return false;
    linkNamespaces();
    Con::executef(this, 2, "onAdd", getIdString());
    return true;
}

void ScriptGroup::onRemove() {
    Con::executef(this, 2, "onRemove", getIdString());
    Parent::onRemove();
    unlinkNamespaces();
}
