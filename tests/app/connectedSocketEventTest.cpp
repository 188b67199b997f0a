// The application hands connected-socket events to the TCP objects that own the sockets.
#include "appTestSupport.h"

#include "console/console.h"
#include "net/tcpObject.h"
#include "platform/event.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace AppTest;

namespace {

// Tags count up from 40, so nextTag - 1 is the last one handed out.
NetSocket nextTag = 40;
NetSocket fakeConnect(const char*) {
    return nextTag++;
}
NetSocket fakeListen(U16) {
    return 90;
}
void fakeClose(NetSocket) {}
void fakeAddress(const NetAddress*, char text[256]) {
    std::strcpy(text, "IP:127.0.0.1:5000");
}

} // namespace

TEST(ConnectedSocketEventTest, ReceiveAcceptAndNotifyReachTheirObjects) {
    TestGame game;
    // The host table is reached by reference and outlives this test, so its entries are copied
    // here and put back at the end.
    TCPObject::Host saved = TCPObject::host();
    TCPObject::host().openConnectTo = fakeConnect;
    TCPObject::host().openListenPort = fakeListen;
    TCPObject::host().closeConnectTo = fakeClose;
    TCPObject::host().addressToString = fakeAddress;
    eval("$seen = \"\";"
         "function TCPObject::onLine(%this, %line) { $seen = $seen @ \"[\" @ %line @ \"]\"; }"
         "function TCPObject::onConnected(%this) { $seen = $seen @ \"<up>\"; }"
         "function TCPObject::onDisconnect(%this) { $seen = $seen @ \"<closed>\"; }"
         "function TCPObject::onConnectRequest(%this, %a, %h) { $seen = $seen @ \"<\" @ %a @ \" \" @ %h @ \">\"; }"
         "$sock = new TCPObject(); $sock.connect(\"IP:127.0.0.1:80\");"
         "$server = new TCPObject(); $server.listen(5000);");
    // The connect moves nextTag from 40 to 41, so the lookup is for 40; -1 means no object owns
    // that tag.
    const NetSocket tag = TCPObject::find(nextTag - 1) ? nextTag - 1 : -1;
    ASSERT_NE(tag, -1);

    ConnectedNotifyEvent up;
    up.state = TCPObject::Connected;
    up.tag = U32(tag);
    game.processEvent(reinterpret_cast<Event*>(&up));

    ConnectedReceiveEvent received;
    received.tag = U32(tag);
    std::memcpy(received.data, "one\ntwo\n", 8);
    // The size counts 8 bytes ahead of the data plus the 8 bytes of text, 16 in all.
    received.size = U16(8 + 8);
    game.processEvent(reinterpret_cast<Event*>(&received));

    // A size beyond the data area is not read.
    ConnectedReceiveEvent broken;
    broken.tag = U32(tag);
    broken.size = 0xffff;
    game.processEvent(reinterpret_cast<Event*>(&broken));

    ConnectedAcceptEvent accept;
    // 90 is the tag fakeListen gave $server, which routes the request there; 91 reaches the script
    // as %h.
    accept.portTag = 90;
    accept.connectionTag = 91;
    game.processEvent(reinterpret_cast<Event*>(&accept));

    ConnectedNotifyEvent down;
    down.state = TCPObject::Disconnected;
    down.tag = U32(tag);
    game.processEvent(reinterpret_cast<Event*>(&down));

    // One string checks both content and order: the oversized event leaves no trace between [two]
    // and the connect request.
    EXPECT_EQ(std::string(eval("return $seen;")), "<up>[one][two]<IP:127.0.0.1:5000 91><closed>");
    // Deleted while the fakes are still installed, so a close made on the way out reaches
    // fakeClose.
    eval("$sock.delete(); $server.delete();");
    TCPObject::host() = saved;
}
