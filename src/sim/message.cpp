/*
 * Runs the script side of messages and their listeners. Registration links an object's script
 * namespaces and then calls its onAdd; removal calls onRemove while those links still stand. A
 * listener turns each dispatched event into a script method call and hands the script's result
 * back as a bool. A forwarder first dispatches the same message to its target queue and only then
 * runs its own callback, provided it still exists.
 */
#include "sim/message.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "platform/platformString.h"
#include "sim/consoleTypes.h"
#include "sim/sim.h"

#include <string>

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
    // The links come before the callback, so that an onAdd defined in the object's script class
    // can be found.
    linkNamespaces();
    Con::executef(this, 1, "onAdd");
    return true;
}

void Message::onRemove() {
    Con::executef(this, 1, "onRemove");
    unlinkNamespaces();
    Parent::onRemove();
}

// The script class stands as the type when one is set, so scripts can tell their own messages
// apart without a C++ class for each.
const char* Message::getType() const {
    if (mScriptClass && *mScriptClass)
        return mScriptClass;
    return getClassName();
}

// The count starts at 0, so holders must call addReference first: after two of those, the first
// release leaves 1 and returns, and the second reaches 0 and deletes. A message that was never
// registered has nothing to unregister and is deleted directly.
void Message::freeReference() {
    if (--mReferenceCount > 0)
        return;
    if (isProperlyAdded())
        deleteObject();
    else
        delete this;
}

// Searches upwards, so with 1027 and 1028 in use it gives 1029. Nothing is reserved: until an
// object is registered under the id, another call returns the same one.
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
    // The queues are left before the namespaces are unlinked.
    if (isBeingDeleted())
        leaveAllQueues();
    unlinkNamespaces();
    Parent::onRemove();
}

bool ScriptMsgListener::onMessageReceived(StringTableEntry queue, const char* event, const char* data) {
    return dAtob(Con::executef(this, 4, "onMessageReceived", queue, event, data));
}

bool ScriptMsgListener::onMessageObjectReceived(StringTableEntry queue, Message* message) {
    return callMessageObjectReceived(queue, message->getId());
}

bool ScriptMsgListener::callMessageObjectReceived(StringTableEntry queue, U32 messageId) {
    return dAtob(Con::executef(this, 3, "onMessageObjectReceived", queue, Con::getIntArg(S32(messageId))));
}

// The script may delete the listener; its queue list is then gone with it.
void ScriptMsgListener::onAddToQueue(StringTableEntry queue) {
    if (outlives([&] { Con::executef(this, 2, "onAddToQueue", queue); }))
        IMessageListener::onAddToQueue(queue);
}

void ScriptMsgListener::onRemoveFromQueue(StringTableEntry queue) {
    if (outlives([&] { Con::executef(this, 2, "onRemoveFromQueue", queue); }))
        IMessageListener::onRemoveFromQueue(queue);
}

void MessageForwarder::initPersistFields() {
    Parent::initPersistFields();
    addField("toQueue", TypeCaseString, FIELD_OFFSET(toQueue, MessageForwarder), "Queue to forward to");
}

namespace {
// Shared by all forwarders on a thread, so a loop through several of them is counted as one chain.
thread_local S32 gForwardDepth = 0;
} // namespace

// True also when nothing was sent, for want of a target or at the depth limit, so the caller still
// runs its own script callback.
template <class Forward> bool MessageForwarder::forward(StringTableEntry queue, Forward send) {
    if (!toQueue || !*toQueue)
        return true;
    // Sends start at depths 0 to 15; a seventeenth nested one is refused, which ends a loop of
    // queues.
    if (gForwardDepth >= MaxForwardDepth) {
        Con::errorf("MessageForwarder - forwards from queue '%s' to '%s' are nested too deeply; not forwarded", queue,
                    toQueue);
        return true;
    }
    // Listeners on the target queue may delete this forwarder.
    gForwardDepth++;
    const bool alive = outlives([&] { send(toQueue); });
    // The counter is no member, so it can be lowered even when this forwarder is gone.
    gForwardDepth--;
    return alive;
}

bool MessageForwarder::onMessageReceived(StringTableEntry queue, const char* event, const char* data) {
    // The texts may live in buffers that the forwarded dispatch reuses.
    const std::string eventText = event ? event : "", dataText = data ? data : "";
    if (!forward(queue, [&](StringTableEntry target) {
            // The return stops here when the forwarder was deleted, since the parent's callback
            // would use it.
            Dispatcher::dispatchMessage(target, eventText.c_str(), dataText.c_str());
        }))
        return true;
    return Parent::onMessageReceived(queue, eventText.c_str(), dataText.c_str());
}

bool MessageForwarder::onMessageObjectReceived(StringTableEntry queue, Message* message) {
    // Listeners on the target queue may delete the message; the script callback needs only its id.
    const U32 id = message->getId();
    if (!forward(queue, [&](StringTableEntry target) { Dispatcher::dispatchMessageObject(target, message); }))
        return true;
    return callMessageObjectReceived(queue, id);
}
