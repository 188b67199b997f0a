// Stream sockets for scripts: a TCPObject connects or listens, splits what it receives into
// lines for its `onLine` callback and sends text; an HTTPObject issues GET requests and delivers
// the response body line by line, chunked or not. The platform reports socket activity as
// connected-socket events, which the application hands to the three handlers below.
#pragma once

#include "platform/platformNet.h"
#include "sim/simObject.h"

#include <optional>
#include <string>

class TCPObject : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(TCPObject)

    enum State { StateClosed = 0, StateResolved = 1, StateOpen = 2, StateListening = 3 };
    enum Notify { DNSResolved = 0, DNSFailed = 1, Connected = 2, ConnectFailed = 3, Disconnected = 4 };
    static constexpr U32 TableSize = 256;
    // A line that grows past this without an end closes the connection.
    static constexpr U32 MaxLineLength = 64 * 1024;

    // The socket operations used; the platform's by default.
    struct Host {
        NetSocket (*openConnectTo)(const char* address) = Net::openConnectTo;
        NetSocket (*openListenPort)(U16 port) = Net::openListenPort;
        void (*closeConnectTo)(NetSocket tag) = Net::closeConnectTo;
        Net::Error (*sendtoSocket)(NetSocket tag, const U8* data, S32 size) = Net::sendtoSocket;
        void (*addressToString)(const NetAddress* address, char text[256]) = Net::addressToString;
    };
    static Host& host();

    TCPObject() = default;
    ~TCPObject() override;

    bool processArguments(S32 argc, const char** argv) override;
    bool onAdd() override;

    // Returns the bytes consumed (the buffer may be written to: complete lines are cut in place).
    virtual U32 onReceive(U8* buffer, U32 size);
    virtual bool processLine(const char* line);
    virtual void onDNSResolved();
    virtual void onDNSFailed();
    virtual void onConnected();
    virtual void onConnectFailed();
    virtual void onConnectionRequest(const NetAddress* address, NetSocket handle);
    virtual void onDisconnect();

    void send(const U8* bytes, U32 size);
    void connect(const char* address);
    void listen(U16 port);
    void disconnect();
    void finishLastLine();

    static TCPObject* find(NetSocket tag);
    void addToTable(NetSocket tag);
    void removeFromTable();
    NetSocket getTag() const { return mTag; }
    State getState() const { return mState; }

    // The application's connected-socket events.
    static void processConnectedReceiveEvent(NetSocket tag, const U8* data, U32 size);
    static void processConnectedAcceptEvent(NetSocket listenTag, NetSocket newTag, const NetAddress* address);
    static void processConnectedNotifyEvent(U32 state, NetSocket tag);

protected:
    U32 parseLine(U8* buffer, U32 start, U32 size);
    NetSocket mTag = -1;
    TCPObject* mNext = nullptr;
    State mState = StateClosed;
    // Bytes of a line whose end has not arrived yet.
    std::optional<std::string> mPending;

private:
    static TCPObject* table[TableSize];
};

class HTTPObject : public TCPObject {
    typedef TCPObject Parent;

public:
    DECLARE_CLASS_RECORD(HTTPObject)

    enum ParseState { ReadingStatus = 0, ReadingHeaders = 1, ReadingChunkSize = 2, ReadingBody = 3, Finished = 4 };
    static constexpr U32 TargetCapacity = 8192;

    U32 onReceive(U8* buffer, U32 size) override;
    bool processLine(const char* line) override;
    void onConnected() override;
    void onConnectFailed() override;
    void onDisconnect() override;
    virtual U32 onDataReceive(U8* buffer, U32 size);

    // A query of null is none; `post` sends its body with a POST request.
    void get(const char* address, const char* path, const char* query);
    void post(const char* address, const char* path, const char* query, const char* body);
    // Percent-escapes `in` into `out` (capacity bytes, terminated).
    static void expandPath(char* out, const char* in, U32 capacity);
    ParseState getParseState() const { return mParseState; }

private:
    void clearRequest();

    ParseState mParseState = ReadingStatus;
    bool mChunked = false;
    U32 mChunkSize = 0;
    std::optional<std::string> mHost;
    std::optional<std::string> mPath;
    std::optional<std::string> mQuery;
    std::optional<std::string> mPostBody;
    std::optional<std::string> mSavedLine;
};

void registerTCPClasses();
