/*
 * Checks the fake network on its own, without a real connection on top. The tests send short texts
 * between interfaces, move the clock with advance() and compare what drain() collects with what
 * was sent. The conditions are set before sending, because each datagram's loss, due time and
 * duplication are settled at the moment it is sent.
 */
#include "fakeNetwork.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Empties the inbox into strings, in arrival order. Texts longer than the 64-byte buffer would
// come back cut.
std::vector<std::string> drain(FakeNetInterface* netInterface) {
    std::vector<std::string> out;
    U8 buffer[64];
    S32 size = 0;
    NetAddress from;
    while (netInterface->recv(buffer, sizeof(buffer), &size, &from) == Net::NoError)
        out.emplace_back(reinterpret_cast<const char*>(buffer), size_t(size));
    // The loop ends on WouldBlock, which must also have set the count to -1.
    EXPECT_EQ(size, -1);
    return out;
}

void sendText(FakeNetInterface* from, FakeNetInterface* to, const std::string& text) {
    from->sendto(&to->address(), reinterpret_cast<const U8*>(text.data()), S32(text.size()));
}

} // namespace

TEST(FakeNetwork, AddressTextRoundTripsAndBadTextIsRefused) {
    NetAddress address;
    ASSERT_TRUE(FakeNetwork::stringToAddress("IP:10.0.2.15:28000", &address));
    EXPECT_EQ(FakeNetwork::addressToString(address), "IP:10.0.2.15:28000");
    for (const char* bad : {"10.0.2.15:28000", "IP:10.0.2:28000", "IP:256.0.0.1:1", "IP:1.2.3.4:70000",
                            "IP:1.2.3.4:5x", ""})
        EXPECT_FALSE(FakeNetwork::stringToAddress(bad, &address)) << bad;
}

TEST(FakeNetwork, RoutesByAddressRecordsEveryDatagramAndDropsUnknownTargets) {
    FakeNetwork network;
    FakeNetInterface* a = network.addInterface("IP:1.1.1.1:1000");
    FakeNetInterface* b = network.addInterface("IP:2.2.2.2:2000");
    FakeNetInterface* c = network.addInterface("IP:2.2.2.2:2001");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(network.addInterface("IP:1.1.1.1:1000"), nullptr);

    sendText(a, b, "to b");
    sendText(a, c, "to c");
    NetAddress nowhere;
    FakeNetwork::stringToAddress("IP:9.9.9.9:9", &nowhere);
    a->sendto(&nowhere, reinterpret_cast<const U8*>("x"), 1);
    // With no latency each datagram is due at the time it was sent, so advancing by zero delivers
    // it.
    network.advance(0);

    EXPECT_EQ(drain(b), std::vector<std::string>{"to b"});
    EXPECT_EQ(drain(c), std::vector<std::string>{"to c"});
    EXPECT_TRUE(drain(a).empty());
    // The datagram to the unknown address is recorded like the other two, although no inbox
    // receives it.
    ASSERT_EQ(network.sent().size(), 3u);
    EXPECT_EQ(FakeNetwork::addressToString(network.sent()[1].from), "IP:1.1.1.1:1000");
    EXPECT_EQ(FakeNetwork::addressToString(network.sent()[1].to), "IP:2.2.2.2:2001");
}

TEST(FakeNetwork, LatencyHoldsDatagramsOnTheInjectedClock) {
    FakeNetwork network;
    FakeNetInterface* a = network.addInterface("IP:1.1.1.1:1");
    FakeNetInterface* b = network.addInterface("IP:1.1.1.2:1");
    network.setConditions({0, 50, 0, 0});
    sendText(a, b, "late");
    network.advance(49);
    EXPECT_TRUE(drain(b).empty());
    // 49 + 1 reaches the due time of 50 exactly, and a datagram due now is delivered.
    network.advance(1);
    EXPECT_EQ(drain(b), std::vector<std::string>{"late"});
}

TEST(FakeNetwork, SeededLossDuplicationAndReorderingRepeatPerSeed) {
    auto run = [](U32 seed) {
        FakeNetwork network(seed);
        FakeNetInterface* a = network.addInterface("IP:1.1.1.1:1");
        FakeNetInterface* b = network.addInterface("IP:1.1.1.2:1");
        network.setConditions({0.2, 10, 0.2, 30});
        for (int i = 0; i < 1000; i++)
            sendText(a, b, std::to_string(i));
        // The latest possible due time is 10 + 30 = 40, so one step of 100 delivers all that was
        // not lost.
        network.advance(100);
        return drain(b);
    };
    const std::vector<std::string> first = run(7);
    EXPECT_EQ(first, run(7));
    EXPECT_NE(first, run(8));

    std::vector<int> counts(1000, 0);
    bool reordered = false;
    int previous = -1;
    for (const std::string& text : first) {
        const int value = std::stoi(text);
        counts[size_t(value)]++;
        // Two copies arriving next to each other are equal and do not count as reordering.
        reordered |= value < previous;
        previous = value;
    }
    int lost = 0, duplicated = 0;
    for (int count : counts) {
        lost += count == 0;
        duplicated += count == 2;
    }
    // About 1000 * 0.2 = 200 losses are expected, and 800 * 0.2 = 160 duplicates among the rest;
    // the bounds leave wide room on both sides.
    EXPECT_GT(lost, 120);
    EXPECT_LT(lost, 280);
    EXPECT_GT(duplicated, 100);
    EXPECT_TRUE(reordered);
}
