/*
 * Carries datagrams between in-process interfaces on a clock that moves only in advance(). A
 * sendto() call passes through send(), which records the datagram and draws its fate, and
 * schedule(), which queues a copy with a due time. advance() then moves the due copies to the
 * inbox of the interface whose address matches, and recv() takes them out one at a time. Nothing
 * reaches an inbox before advance() is called, even with zero latency.
 */
#include "fakeNetwork.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

bool FakeNetwork::stringToAddress(const char* text, NetAddress* address) {
    unsigned a, b, c, d, port;
    char tail;
    if (std::sscanf(text, "IP:%u.%u.%u.%u:%u%c", &a, &b, &c, &d, &port, &tail) != 5)
        return false;
    if (a > 255 || b > 255 || c > 255 || d > 255 || port > 65535)
        return false;
    *address = NetAddress{};
    address->netNum[0] = U8(a);
    address->netNum[1] = U8(b);
    address->netNum[2] = U8(c);
    address->netNum[3] = U8(d);
    address->port = U16(port);
    return true;
}

std::string FakeNetwork::addressToString(const NetAddress& address) {
    char text[64];
    std::snprintf(text, sizeof(text), "IP:%u.%u.%u.%u:%u", address.netNum[0], address.netNum[1], address.netNum[2],
                  address.netNum[3], address.port);
    return text;
}

bool FakeNetwork::compareAddresses(const NetAddress& a, const NetAddress& b) {
    return a.type == b.type && std::memcmp(a.netNum, b.netNum, sizeof(a.netNum)) == 0 && a.port == b.port;
}

FakeNetInterface* FakeNetwork::addInterface(const char* address) {
    NetAddress parsed;
    if (!stringToAddress(address, &parsed) || find(parsed))
        return nullptr;
    // The network owns the interface; holding it by unique_ptr keeps the returned pointer valid
    // when the vector grows.
    mInterfaces.push_back(std::make_unique<FakeNetInterface>(this, parsed));
    return mInterfaces.back().get();
}

FakeNetInterface* FakeNetwork::find(const NetAddress& address) {
    for (auto& netInterface : mInterfaces)
        if (compareAddresses(netInterface->address(), address))
            return netInterface.get();
    return nullptr;
}

void FakeNetwork::schedule(const NetAddress& from, const NetAddress& to, const U8* data, S32 size) {
    U32 due = mNow + mConditions.latencyMs;
    if (mConditions.reorderJitterMs)
        due += std::uniform_int_distribution<U32>(0, mConditions.reorderJitterMs)(mRandom);
    mInFlight.push_back({due, mOrder++, from, to, std::vector<U8>(data, data + size)});
}

void FakeNetwork::send(const NetAddress& from, const NetAddress& to, const U8* data, S32 size) {
    // Recorded before the loss draw, so sent() also lists datagrams that are then dropped.
    mSent.push_back({from, to, std::vector<U8>(data, data + size), mNow});
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    if (chance(mRandom) < mConditions.loss) {
        mDropped++;
        return;
    }
    schedule(from, to, data, size);
    // The second copy draws its own jitter, so it can arrive well apart from the first, or ahead
    // of it.
    if (chance(mRandom) < mConditions.duplicate)
        schedule(from, to, data, size);
}

void FakeNetwork::advance(U32 ms) {
    mNow += ms;
    // Datagrams due at the same time arrive in the order they were scheduled.
    std::stable_sort(mInFlight.begin(), mInFlight.end(), [](const InFlight& a, const InFlight& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    size_t delivered = 0;
    for (; delivered < mInFlight.size() && mInFlight[delivered].due <= mNow; delivered++) {
        InFlight& datagram = mInFlight[delivered];
        // A datagram for an address without an interface vanishes here and is not counted in
        // dropped().
        if (FakeNetInterface* target = find(datagram.to))
            target->mInbox.push_back({datagram.from, std::move(datagram.data)});
    }
    mInFlight.erase(mInFlight.begin(), mInFlight.begin() + static_cast<std::ptrdiff_t>(delivered));
}

Net::Error FakeNetInterface::sendto(const NetAddress* address, const U8* data, S32 size) {
    if (!address || size < 0 || (size && !data))
        return Net::UnknownError;
    mNetwork->send(mAddress, *address, data, size);
    return Net::NoError;
}

Net::Error FakeNetInterface::recv(U8* buffer, S32 bufferSize, S32* bytesRead, NetAddress* from) {
    if (mInbox.empty()) {
        *bytesRead = -1;
        return Net::WouldBlock;
    }
    Arrived& next = mInbox.front();
    const S32 size = std::min<S32>(bufferSize, S32(next.data.size()));
    std::memcpy(buffer, next.data.data(), size_t(size));
    *bytesRead = size;
    if (from)
        *from = next.from;
    // The whole datagram is removed, including bytes that did not fit the buffer.
    mInbox.pop_front();
    return Net::NoError;
}
