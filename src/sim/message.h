// Script-visible messaging objects: reference-counted messages, listeners whose reactions are
// script methods, and forwarders that pass every message on to another queue.
#pragma once

#include "sim/dispatcher.h"
#include "sim/simObject.h"

class Message : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(Message)
    static void initPersistFields();

    Message();
    bool onAdd() override;
    void onRemove() override;

    const char* getType() const;
    void addReference() { mReferenceCount++; }
    // Deletes the message when the last holder lets go.
    void freeReference();
    S32 getReferenceCount() const { return mReferenceCount; }

    // The lowest free id from 1027 to 1089, or -1 when all are taken.
    static S32 getNextMessageID();

private:
    S32 mReferenceCount = 0;
};

class ScriptMsgListener : public SimObject, public virtual Dispatcher::IMessageListener {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(ScriptMsgListener)
    static void initPersistFields();

    ScriptMsgListener();
    bool onAdd() override;
    void onRemove() override;

    bool onMessageReceived(StringTableEntry queue, const char* event, const char* data) override;
    bool onMessageObjectReceived(StringTableEntry queue, Message* message) override;
    void onAddToQueue(StringTableEntry queue) override;
    void onRemoveFromQueue(StringTableEntry queue) override;

protected:
    // The script callback for a message object, by the message's id.
    bool callMessageObjectReceived(StringTableEntry queue, U32 messageId);
};

class MessageForwarder : public ScriptMsgListener {
    typedef ScriptMsgListener Parent;

public:
    DECLARE_CLASS_RECORD(MessageForwarder)
    static void initPersistFields();

    bool onMessageReceived(StringTableEntry queue, const char* event, const char* data) override;
    bool onMessageObjectReceived(StringTableEntry queue, Message* message) override;

    StringTableEntry toQueue = "";

    // Forwards nested deeper than this (a forwarder whose target leads back to its own queue)
    // are not passed on.
    static constexpr S32 MaxForwardDepth = 16;

private:
    // Passes the message on unless forwarding is nested too deeply; false when this forwarder
    // was deleted meanwhile.
    template <class Forward> bool forward(StringTableEntry queue, Forward send);
};
