#include "sim/message.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "platform/platformString.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"

IMPLEMENT_CLASS_RECORD(Message);
IMPLEMENT_CLASS_RECORD(ScriptMsgListener);
IMPLEMENT_CLASS_RECORD(MessageForwarder);

//-----------------------------------------------------------------------------
// Message

void Message::initPersistFields() {
    Parent::initPersistFields();
}

Message::Message() {
    mNamespaceLinks = 3;
}

bool Message::onAdd() {
    if (!Parent::onAdd())
        return false;
    linkNamespaces();
    Con::executef(this, 1, "onAdd");
    return true;
}

void Message::onRemove() {
    Con::executef(this, 1, "onRemove");
    unlinkNamespaces();
    Parent::onRemove();
}

const char* Message::getType() const {
    if (mScriptClass && *mScriptClass)
        return mScriptClass;
    return getClassName();
}

void Message::freeReference() {
    if (--mReferenceCount > 0)
        return;
    if (isProperlyAdded())
        deleteObject();
    else
        delete this;
}

S32 Message::getNextMessageID() {
    for (U32 id = 1027; id <= 1089; id++)
        if (!Sim::findObject(id))
            return S32(id);
    return -1;
}

ConsoleMethod(Message, getType, const char*, 2, 2, "") {
    return object->getType();
}

ConsoleMethod(Message, addReference, void, 2, 2, "") {
    object->addReference();
}

ConsoleMethod(Message, freeReference, void, 2, 2, "") {
    object->freeReference();
}

//-----------------------------------------------------------------------------
// Script listeners and forwarders

void ScriptMsgListener::initPersistFields() {
    Parent::initPersistFields();
}

ScriptMsgListener::ScriptMsgListener() {
    mNamespaceLinks = 3;
}

bool ScriptMsgListener::onAdd() {
    if (!Parent::onAdd())
        return false;
    linkNamespaces();
    Con::executef(this, 1, "onAdd");
    return true;
}

void ScriptMsgListener::onRemove() {
    Con::executef(this, 1, "onRemove");
    unlinkNamespaces();
    Parent::onRemove();
}

bool ScriptMsgListener::onMessageReceived(StringTableEntry queue, const char* event, const char* data) {
    return dAtob(Con::executef(this, 4, "onMessageReceived", queue, event, data));
}

bool ScriptMsgListener::onMessageObjectReceived(StringTableEntry queue, Message* message) {
    return dAtob(Con::executef(this, 3, "onMessageObjectReceived", queue, Con::getIntArg(S32(message->getId()))));
}

void ScriptMsgListener::onAddToQueue(StringTableEntry queue) {
    Con::executef(this, 2, "onAddToQueue", queue);
    IMessageListener::onAddToQueue(queue);
}

void ScriptMsgListener::onRemoveFromQueue(StringTableEntry queue) {
    Con::executef(this, 2, "onRemoveFromQueue", queue);
    IMessageListener::onRemoveFromQueue(queue);
}

void MessageForwarder::initPersistFields() {
    Parent::initPersistFields();
    addField("toQueue", TypeCaseString, FIELD_OFFSET(toQueue, MessageForwarder), "Queue to forward to");
}

bool MessageForwarder::onMessageReceived(StringTableEntry queue, const char* event, const char* data) {
    if (toQueue && *toQueue)
        Dispatcher::dispatchMessage(toQueue, event, data);
    return Parent::onMessageReceived(queue, event, data);
}

bool MessageForwarder::onMessageObjectReceived(StringTableEntry queue, Message* message) {
    if (toQueue && *toQueue)
        Dispatcher::dispatchMessageObject(toQueue, message);
    return Parent::onMessageObjectReceived(queue, message);
}
