// An in-process network for tests: interfaces named "IP:a.b.c.d:port" exchange datagrams through
// it with the same calls as the platform's Net entry points. Every datagram sent is recorded;
// loss, latency, duplication and reordering come from a seeded generator and an injected clock.
// Nothing here opens a socket.
#pragma once

#include "platform/platformNet.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

class FakeNetwork;

class FakeNetInterface {
public:
    FakeNetInterface(FakeNetwork* network, const NetAddress& address) : mNetwork(network), mAddress(address) {}

    const NetAddress& address() const { return mAddress; }

    Net::Error sendto(const NetAddress* address, const U8* data, S32 size);
    // The next datagram that has arrived: its bytes, their count and the sender. WouldBlock and a
    // count of -1 when none is waiting; a datagram longer than the buffer is cut to it.
    Net::Error recv(U8* buffer, S32 bufferSize, S32* bytesRead, NetAddress* from);

private:
    friend class FakeNetwork;
    struct Arrived {
        NetAddress from;
        std::vector<U8> data;
    };
    FakeNetwork* mNetwork;
    NetAddress mAddress;
    std::deque<Arrived> mInbox;
};

class FakeNetwork {
public:
    struct Conditions {
        double loss = 0;        // probability a datagram is never delivered
        U32 latencyMs = 0;      // delay of every datagram
        double duplicate = 0;   // probability a datagram is delivered twice
        U32 reorderJitterMs = 0; // extra delay drawn in [0, jitter], so later datagrams can overtake
    };
    struct Datagram {
        NetAddress from;
        NetAddress to;
        std::vector<U8> data;
        U32 sendTime = 0;
    };

    explicit FakeNetwork(U32 seed = 1) : mRandom(seed) {}

    FakeNetInterface* addInterface(const char* address);
    void setConditions(const Conditions& conditions) { mConditions = conditions; }

    U32 now() const { return mNow; }
    // Moves the clock and hands every datagram that is due to its interface, in arrival order.
    void advance(U32 ms);

    const std::vector<Datagram>& sent() const { return mSent; }
    size_t dropped() const { return mDropped; }

    static bool stringToAddress(const char* text, NetAddress* address);
    static std::string addressToString(const NetAddress& address);
    static bool compareAddresses(const NetAddress& a, const NetAddress& b);

private:
    friend class FakeNetInterface;
    struct InFlight {
        U32 due;
        uint64_t order;
        NetAddress from;
        NetAddress to;
        std::vector<U8> data;
    };
    void send(const NetAddress& from, const NetAddress& to, const U8* data, S32 size);
    void schedule(const NetAddress& from, const NetAddress& to, const U8* data, S32 size);
    FakeNetInterface* find(const NetAddress& address);

    std::mt19937 mRandom;
    Conditions mConditions;
    U32 mNow = 0;
    uint64_t mOrder = 0;
    size_t mDropped = 0;
    std::vector<std::unique_ptr<FakeNetInterface>> mInterfaces;
    std::vector<Datagram> mSent;
    std::vector<InFlight> mInFlight;
};
