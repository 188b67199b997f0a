// Input bindings: maps from input events (device, modifier bits, event code) to script functions
// or command texts, the text form of devices and event descriptors, and the dispatch of input
// events through the active maps.
#pragma once

#include "console/stringTableEntry.h"
#include "platform/event.h"
#include "sim/simObject.h"

#include <memory>
#include <string>
#include <vector>

// The parsed form of an event descriptor such as 'shift-ctrl f1'.
struct EventDescriptor {
    U8 modifiers = 0;
    U8 eventType = 0;
    U16 eventCode = 0;
};

class ActionMap : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(ActionMap)
    static void initPersistFields();

    enum NodeFlags {
        Ranged = 0x01,
        Scaled = 0x02,
        DeadZone = 0x04,
        Inverted = 0x08,
        Command = 0x10,
    };

    enum { AnyKeyCode = 0xFFFE };

    struct Node {
        U32 modifiers = 0;
        U32 eventCode = 0;
        U32 flags = 0;
        F32 deadZoneLow = 0.0f;
        F32 deadZoneHigh = 0.0f;
        F32 scale = 1.0f;
        SimObject* object = nullptr; // compared only; reached through objectId, it may be gone
        U32 objectId = 0;
        StringTableEntry function = nullptr;
        std::unique_ptr<std::string> makeCommand;
        std::unique_ptr<std::string> breakCommand;
    };

    struct DeviceMap {
        U32 deviceType = 0;
        U32 deviceInstance = 0;
        std::vector<Node> nodes;
    };

    // A pending release: the press it belongs to and what the release must call.
    struct BreakEntry {
        U32 deviceType = 0;
        U32 deviceInstance = 0;
        U32 eventCode = 0;
        SimObject* object = nullptr;
        StringTableEntry function = nullptr;
        std::unique_ptr<std::string> breakCommand;
        U32 flags = 0;
        F32 deadZoneLow = 0.0f;
        F32 deadZoneHigh = 0.0f;
        F32 scale = 1.0f;
        U32 objectId = 0;
    };
    static std::vector<BreakEntry> smBreakTable;

    ActionMap();
    ~ActionMap() override;
    bool onAdd() override;

    // Text form of devices, modifiers and event codes.
    static bool createEventDescriptor(const char* text, EventDescriptor* out);
    // Device names are at most this long: they are printed into 16-byte buffers, and a name cut
    // to fit would name another device.
    static constexpr size_t MaxDeviceNameLength = 15;
    // Refuses a name longer than MaxDeviceNameLength.
    static bool getDeviceTypeAndInstance(const char* name, U32& type, U32& instance);
    // Refuses a device whose name would not fit the buffer of 16 bytes.
    static bool getDeviceName(U32 type, U32 instance, char* buffer);
    static const char* getModifierString(U32 modifiers);
    static bool getKeyString(U32 code, char* buffer);
    static const char* buildActionString(const InputEvent* event);
    // Both bits of every modifier group that has either bit set.
    static U32 widenModifiers(U32 modifiers);

    // The binding store.
    Node* getNode(U32 deviceType, U32 deviceInstance, U32 modifiers, U32 eventCode, SimObject* object = nullptr);
    void removeNode(U32 deviceType, U32 deviceInstance, U32 modifiers, U32 eventCode, SimObject* object = nullptr);
    const Node* findNode(U32 deviceType, U32 deviceInstance, U32 modifiers, U32 eventCode) const;
    // The node bound to a device and descriptor text; reports an error when there is none.
    const Node* findBoundNode(const char* device, const char* descriptor) const;
    bool findBoundNode(const char* function, U32& mapIndex, U32& nodeIndex) const;
    bool nextBoundNode(const char* function, U32& mapIndex, U32& nodeIndex) const;
    const std::vector<std::unique_ptr<DeviceMap>>& getDeviceMaps() const { return mDeviceMaps; }

    bool processBind(U32 argc, const char** argv, SimObject* object);
    bool processBindCmd(const char* device, const char* descriptor, const char* makeCommand, const char* breakCommand);
    bool processUnbind(const char* device, const char* descriptor, SimObject* object = nullptr);

    const char* getBinding(const char* function) const;
    const char* getCommand(const char* device, const char* descriptor) const;
    bool isInverted(const char* device, const char* descriptor) const;
    F32 getScale(const char* device, const char* descriptor) const;
    const char* getDeadZone(const char* device, const char* descriptor) const;

    // Writes the map as script source to a file below the write directory, or line by line to the
    // console when fileName is null.
    void dumpActionMap(const char* fileName, bool append) const;

    // Dispatch.
    static bool handleEventGlobal(const InputEvent* event);
    static bool handleEvent(const InputEvent* event);
    bool processAction(const InputEvent* event);
    void enterBreakEvent(const InputEvent* event, const Node* node);
    static bool checkBreakTable(const InputEvent* event);

private:
    const Node* findEventNode(const InputEvent* event, U32 code) const;
    // Parses a device and descriptor pair, or fails without a message.
    static bool parseEvent(const char* device, const char* descriptor, U32& type, U32& instance, EventDescriptor& desc);
    bool buildBindLine(const DeviceMap& map, const Node& node, bool escaped, std::string& line) const;

    std::vector<std::unique_ptr<DeviceMap>> mDeviceMaps;
};
