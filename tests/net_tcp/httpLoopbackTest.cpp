// HTTPObject against a real HTTP server on 127.0.0.1: the test stands in for the platform's
// connected-socket events, connecting through the loopback socket layer and handing every
// received block to the receive handler until the server closes.
#include "net/tcpObject.h"

#include "console/console.h"
#include "platform/netLoopback.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Registers the classes and starts the console once (tcpObjectTest.cpp).
void tcpTestStartUp();

namespace {

NetSocket loopbackConnect(const char* address) {
    // "host:port" with the host 127.0.0.1 or localhost.
    const char* colon = std::strrchr(address, ':');
    NetAddress target;
    // Only the first and last bytes are set; the two between rely on NetAddress starting at zero.
    target.netNum[0] = 127;
    target.netNum[3] = 1;
    target.port = U16(colon ? std::atoi(colon + 1) : 80);
    NetSocket socket = NetLoopback::openSocket();
    if (socket == InvalidSocket || NetLoopback::connect(socket, &target) != Net::NoError)
        return InvalidSocket;
    return socket;
}
void loopbackClose(NetSocket socket) {
    NetLoopback::closeSocket(socket);
}
Net::Error loopbackSend(NetSocket socket, const U8* data, S32 size) {
    return NetLoopback::send(socket, data, size);
}

// Runs the Python server as a child process for as long as the object lives. The port comes back
// over a pipe, so the tests need no fixed port number.
class HttpServer {
public:
    bool start() {
        int out[2];
        if (pipe(out) != 0)
            return false;
        mPid = fork();
        if (mPid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            execlp("python3", "python3", BRASK_NET_DATA "/httpServer.py", BRASK_NET_DATA, nullptr);
            // Reached only if execlp fails. _exit ends the child without running the test
            // program's exit handlers or flushing its copied stdio buffers.
            _exit(127);
        }
        // The parent has to drop its own write end: if the child dies without printing, fscanf
        // then meets end of file and start returns false instead of waiting for ever. A failed
        // fork ends the same way.
        close(out[1]);
        // The server prints its port once it listens.
        FILE* stream = fdopen(out[0], "r");
        if (!stream || std::fscanf(stream, "%d", &mPort) != 1)
            mPort = 0;
        if (stream)
            std::fclose(stream);
        return mPort > 0;
    }
    // The check matters because mPid is -1 when start never ran or fork failed, and kill with -1
    // signals every process it may reach. waitpid reaps the child.
    ~HttpServer() {
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            waitpid(mPid, nullptr, 0);
        }
    }
    int port() const { return mPort; }

private:
    pid_t mPid = -1;
    int mPort = 0;
};

class HttpLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        tcpTestStartUp();
        Sim::init();
        NetLoopback::enable();
        TCPObject::Host& host = TCPObject::host();
        host.openConnectTo = loopbackConnect;
        host.closeConnectTo = loopbackClose;
        host.sendtoSocket = loopbackSend;
        // Brackets mark where each callback begins and ends, so order and line boundaries can be
        // compared as one string.
        Con::evaluate("$lines = \"\";"
                      "function HTTPObject::onLine(%this, %line) { $lines = $lines @ \"[\" @ %line @ \"]\"; }"
                      "function HTTPObject::onDisconnect(%this) { $lines = $lines @ \"<closed>\"; }"
                      "function HTTPObject::onConnected(%this) { }");
    }
    void TearDown() override {
        NetLoopback::disable();
        Sim::shutdown();
    }

    // What the platform would post: connected, every received block, then the close.
    std::string fetch(const std::string& path) {
        Con::setVariable("$lines", "");
        Con::evaluatef("$h = new HTTPObject(); $h.get(\"127.0.0.1:%d\", \"%s\");", server.port(), path.c_str());
        TCPObject* object = dynamic_cast<TCPObject*>(Sim::findObject(Con::getVariable("$h")));
        if (!object || object->getTag() == InvalidSocket)
            return "no connection";
        // Events find the object by socket number, so the tag is copied before any event can make
        // the object close and drop it.
        const NetSocket tag = object->getTag();
        // The request is sent in answer to this event, so it has to come before the first recv.
        TCPObject::processConnectedNotifyEvent(TCPObject::Connected, tag);
        U8 buffer[37]; // small blocks, so lines and chunks straddle them
        S32 read = 0;
        while (NetLoopback::recv(tag, buffer, sizeof(buffer), &read) == Net::NoError && read > 0)
            TCPObject::processConnectedReceiveEvent(tag, buffer, U32(read));
        // Posted after the last block, so that an unfinished last line is delivered before
        // <closed> is appended.
        TCPObject::processConnectedNotifyEvent(TCPObject::Disconnected, tag);
        Con::evaluate("$h.delete();");
        return Con::getVariable("$lines");
    }

    HttpServer server;
};

} // namespace

TEST_F(HttpLoopbackTest, FetchesPlainAndChunkedBodies) {
    ASSERT_TRUE(server.start());
    EXPECT_EQ(fetch("/plain.txt"), "[alpha][beta][gamma]<closed>");
    EXPECT_EQ(fetch("/chunked"), "[first line][second line][third]<closed>");
}

TEST_F(HttpLoopbackTest, TwoTCPObjectsExchangeLines) {
    // A listening socket and a connection through the loopback layer, both owned by TCPObjects.
    NetSocket listener = NetLoopback::openSocket();
    // Port 0 lets the system choose a free port, which getsockname then reports in network byte
    // order.
    ASSERT_EQ(NetLoopback::bind(listener, 0), Net::NoError);
    ASSERT_EQ(NetLoopback::listen(listener, 1), Net::NoError);
    sockaddr_storage bound{};
    socklen_t length = sizeof(bound);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    const int port = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

    // The connection completes in the listener's backlog before accept is called, which lets one
    // thread play both ends.
    Con::evaluatef("$a = new TCPObject(PeerA); $a.connect(\"127.0.0.1:%d\");", port);
    TCPObject* a = dynamic_cast<TCPObject*>(Sim::findObject("PeerA"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->getTag(), InvalidSocket);
    NetAddress peer;
    const NetSocket accepted = NetLoopback::accept(listener, &peer);
    ASSERT_NE(accepted, InvalidSocket);
    Con::evaluatef("$b = new TCPObject(PeerB, %d);", accepted);
    Con::evaluate("$got = \"\";"
                  "function PeerA::onLine(%this, %line) { $got = $got @ \"A:\" @ %line @ \";\"; }"
                  "function PeerB::onLine(%this, %line) { $got = $got @ \"B:\" @ %line @ \";\"; %this.send(\"echo \" @ "
                  "%line @ \"\\n\"); }"
                  "$a.send(\"hello\\r\\n\", \"world\\n\");");
    // Counts line feeds, not reads, because TCP may deliver two lines in one block or spread one
    // over several.
    auto pump = [](NetSocket tag, int lines) {
        U8 buffer[64];
        S32 read = 0;
        for (int seen = 0;
             seen < lines && NetLoopback::recv(tag, buffer, sizeof(buffer), &read) == Net::NoError && read > 0;) {
            for (S32 i = 0; i < read; i++)
                seen += buffer[i] == '\n';
            TCPObject::processConnectedReceiveEvent(tag, buffer, U32(read));
        }
    };
    // PeerB has to be served first: its onLine sends the echoes that the second call reads for
    // PeerA.
    pump(accepted, 2);
    pump(a->getTag(), 2);
    EXPECT_STREQ(Con::getVariable("$got"), "B:hello;B:world;A:echo hello;A:echo world;");
    Con::evaluate("$a.delete(); $b.delete();");
    // No TCPObject was ever given this socket, so deleting the two peers leaves it open.
    NetLoopback::closeSocket(listener);
}
