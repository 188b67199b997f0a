/*
 * Connects sockets with script objects and builds a small HTTP client on top. Socket events arrive
 * with a tag, find looks up the object in the shared table, and its handler updates the state and
 * calls the script. Received bytes pass through onReceive and parseLine to processLine, which
 * hands each line to onLine. HTTPObject overrides onReceive and processLine to steer by
 * mParseState, from status through headers to a plain or chunked body. Callbacks may delete or
 * close the object, so code that runs after one must hold the object and check it.
 */
#include "net/tcpObject.h"

#include "console/console.h"
#include "console/consoleConstructor.h"
#include "platform/platformString.h"
#include "sim/sim.h"
#include "sim/simObjectPtr.h"
#include "sim/simSet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

IMPLEMENT_CLASS_RECORD(TCPObject);
IMPLEMENT_CLASS_RECORD(HTTPObject);

// Heads of chains linked through mNext. The bucket is the tag masked with TableSize - 1, so
// TableSize must be a power of two.
TCPObject* TCPObject::table[TCPObject::TableSize] = {};

void registerTCPClasses() {
    AbstractClassRep::registerClassRep(&TCPObject::dynClassRep);
    AbstractClassRep::registerClassRep(&HTTPObject::dynClassRep);
}

TCPObject::Host& TCPObject::host() {
    static Host instance;
    return instance;
}

TCPObject::~TCPObject() {
    if (mTag != -1)
        host().closeConnectTo(mTag);
    // Has to happen before the memory goes, or find would walk through a dead entry.
    removeFromTable();
}

// ---- the socket table ----

TCPObject* TCPObject::find(NetSocket tag) {
    for (TCPObject* walk = table[U32(tag) & (TableSize - 1)]; walk; walk = walk->mNext)
        if (walk->mTag == tag)
            return walk;
    return nullptr;
}

void TCPObject::addToTable(NetSocket tag) {
    // Leaves the old bucket while mTag still names it; with mTag changed first, removeFromTable
    // would search the wrong chain.
    removeFromTable();
    mTag = tag;
    TCPObject*& bucket = table[U32(tag) & (TableSize - 1)];
    mNext = bucket;
    bucket = this;
}

void TCPObject::removeFromTable() {
    // Walks the links rather than the objects, so the head of a chain is unlinked like any other
    // entry. An object that is not in the table is simply not found.
    for (TCPObject** walk = &table[U32(mTag) & (TableSize - 1)]; *walk; walk = &(*walk)->mNext) {
        if (*walk == this) {
            *walk = mNext;
            break;
        }
    }
    mNext = nullptr;
}

// ---- creation ----

bool TCPObject::processArguments(S32 argc, const char** argv) {
    if (argc == 0)
        return true;
    if (argc == 1) {
        // The single argument is a socket handle, such as the one onConnectRequest gives the
        // script, so a new object can take over an accepted connection.
        addToTable(NetSocket(std::atoi(argv[0])));
        return true;
    }
    return false;
}

bool TCPObject::onAdd() {
    if (!Parent::onAdd())
        return false;
    // A named object answers its callbacks in its own namespace.
    if (getName() && getName()[0] && Con::linkNamespaces(getClassName(), getName()))
        mNamespace = Con::lookupNamespace(getName());
    if (Sim::gTCPGroup)
        Sim::gTCPGroup->addObject(this);
    return true;
}

// ---- lines ----

U32 TCPObject::parseLine(U8* buffer, U32 start, U32 size) {
    // Handles at most one line per call and returns the index behind it; the caller asks again for
    // the rest. From "ab\r\ncd" the first call delivers "ab" and returns 4, the next keeps "cd" in
    // mPending, and a later "e\n" completes "cde". A zero byte ends a line just as '\n' does.
    U32 end = start;
    while (end < size && buffer[end] != '\n' && buffer[end] != 0)
        end++;
    const bool terminated = end < size;

    if (!terminated || mPending) {
        if (!mPending)
            mPending.emplace();
        mPending->append(reinterpret_cast<const char*>(buffer + start), end - start);
        // Bounds what is stored for a line whose end does not come.
        if (mPending->size() > MaxLineLength) {
            Con::errorf("%s: a received line is longer than %u bytes; closing the connection.", getIdString(),
                        MaxLineLength);
            mPending.reset();
            disconnect();
            mState = StateClosed;
            // Claims the whole buffer; disconnect has set the tag to -1, which also stops the
            // receive loop.
            return size;
        }
        if (terminated) {
            // mPending must be empty before processLine runs: the HTTP chunk-size step puts a
            // saved line back into it, and a reset afterwards would lose that text.
            std::string line = std::move(*mPending);
            mPending.reset();
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            processLine(line.c_str());
        }
    } else {
        // The whole line lies in the buffer, so its end is overwritten with zeros instead of
        // copying it; the buffer must be writable.
        buffer[end] = 0;
        if (end > start && buffer[end - 1] == '\r')
            buffer[end - 1] = 0;
        processLine(reinterpret_cast<const char*>(buffer + start));
    }
    return terminated ? end + 1 : end;
}

U32 TCPObject::onReceive(U8* buffer, U32 size) {
    return parseLine(buffer, 0, size);
}

bool TCPObject::processLine(const char* line) {
    Con::executef(this, 2, "onLine", line);
    return true;
}

void TCPObject::finishLastLine() {
    if (!mPending)
        return;
    // Delivers a last text that came without a line end. It is taken out first, so it cannot be
    // delivered twice.
    std::string line = std::move(*mPending);
    mPending.reset();
    if (!line.empty())
        processLine(line.c_str());
}

// ---- notifications ----

void TCPObject::onDNSResolved() {
    mState = StateResolved;
    Con::executef(this, 1, "onDNSResolved");
}

void TCPObject::onDNSFailed() {
    mState = StateClosed;
    Con::executef(this, 1, "onDNSFailed");
}

void TCPObject::onConnected() {
    mState = StateOpen;
    Con::executef(this, 1, "onConnected");
}

void TCPObject::onConnectFailed() {
    mState = StateClosed;
    Con::executef(this, 1, "onConnectFailed");
}

void TCPObject::onConnectionRequest(const NetAddress* address, NetSocket handle) {
    char handleText[16];
    std::snprintf(handleText, sizeof(handleText), "%d", handle);
    char addressText[256];
    addressText[0] = 0;
    host().addressToString(address, addressText);
    addressText[255] = 0;
    Con::executef(this, 3, "onConnectRequest", addressText, handleText);
}

void TCPObject::onDisconnect() {
    // The last line reaches the script before onDisconnect does. Its handler may delete the
    // object, and the hold keeps it valid for the check that follows.
    Hold hold(this);
    finishLastLine();
    if (isDeleted())
        return;
    mState = StateClosed;
    Con::executef(this, 1, "onDisconnect");
}

// ---- sending and sockets ----

void TCPObject::send(const U8* bytes, U32 size) {
    host().sendtoSocket(mTag, bytes, S32(size));
}

void TCPObject::connect(const char* address) {
    addToTable(host().openConnectTo(address));
}

void TCPObject::listen(U16 port) {
    mState = StateListening;
    addToTable(host().openListenPort(port));
}

void TCPObject::disconnect() {
    if (mTag != -1)
        host().closeConnectTo(mTag);
    removeFromTable();
    mTag = -1;
}

// ---- the application's connected-socket events ----

void TCPObject::processConnectedReceiveEvent(NetSocket tag, const U8* data, U32 size) {
    TCPObject* object = find(tag);
    if (!object) {
        Con::printf("Got bad connected receive event.");
        return;
    }
    // Lines are cut in place, so the handlers work on a copy of the event's bytes.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    U8* buffer = reinterpret_cast<U8*>(bytes.data());
    // Keeps the object's memory valid while callbacks run, since the loop questions it after each
    // one.
    SimObject::Hold holdObject(object);
    U32 at = 0;
    while (at < size) {
        const U32 used = object->onReceive(buffer + at, size - at);
        // A handler that takes nothing would be asked again forever; an object deleted or
        // closed by its script takes nothing more.
        if (used == 0 || object->isDeleted() || object->getTag() != tag)
            break;
        at += used;
    }
}

void TCPObject::processConnectedAcceptEvent(NetSocket listenTag, NetSocket newTag, const NetAddress* address) {
    if (TCPObject* object = find(listenTag))
        object->onConnectionRequest(address, newTag);
}

void TCPObject::processConnectedNotifyEvent(U32 state, NetSocket tag) {
    // Events for a tag without an object are dropped. The handler call is the last use of the
    // object here, as its callback may delete it.
    TCPObject* object = find(tag);
    if (!object)
        return;
    switch (state) {
    case DNSResolved:
        object->onDNSResolved();
        break;
    case DNSFailed:
        object->onDNSFailed();
        break;
    case Connected:
        object->onConnected();
        break;
    case ConnectFailed:
        object->onConnectFailed();
        break;
    case Disconnected:
        object->onDisconnect();
        break;
    default:
        break;
    }
}

// ---- HTTP ----

namespace {

bool gEscapeTableBuilt = false;
// Marks the bytes that go out as %XX: those up to 32, those from 128 up and the punctuation listed
// below. '/', '?' and '=' are not marked and keep their meaning in the target.
bool gEscapeTable[256];

void buildEscapeTable() {
    if (gEscapeTableBuilt)
        return;
    for (U32 i = 0; i < 256; i++)
        gEscapeTable[i] = i <= 32 || i >= 128;
    for (U8 c : {'"', '#', '$', '%', '&', '\'', '+', '-', '_', '~'})
        gEscapeTable[c] = true;
    gEscapeTableBuilt = true;
}

char hexDigit(U32 value) {
    return char(value < 10 ? '0' + value : 'A' + value - 10);
}

} // namespace

void HTTPObject::expandPath(char* out, const char* in, U32 capacity) {
    buildEscapeTable();
    U32 at = 0;
    // Each step asks for room for a three-character escape and the final zero, so an escape is not
    // cut in half. "/a b" becomes "/a%20b". '%' is escaped too, so the input must be plain text:
    // "%20" would become "%2520".
    for (; *in && at + 3 < capacity; in++) {
        const U8 c = U8(*in);
        if (gEscapeTable[c]) {
            out[at++] = '%';
            out[at++] = hexDigit(c >> 4);
            out[at++] = hexDigit(c & 0xF);
        } else {
            out[at++] = char(c);
        }
    }
    out[at] = 0;
}

// Runs before a new request is stored. A body left from an earlier post would turn a get into a
// POST, and a saved line would surface in the next reply.
void HTTPObject::clearRequest() {
    mHost.reset();
    mPath.reset();
    mQuery.reset();
    mPostBody.reset();
    mSavedLine.reset();
}

// Only stores the request and starts connecting; onConnected builds and sends it from these fields
// once the socket is open.
void HTTPObject::get(const char* address, const char* path, const char* query) {
    clearRequest();
    mHost = address;
    mPath = path;
    if (query)
        mQuery = query;
    connect(address);
}

void HTTPObject::post(const char* address, const char* path, const char* query, const char* body) {
    clearRequest();
    mHost = address;
    mPath = path;
    // The script method requires a query argument, so an empty one means none and no '?' is added.
    if (query && query[0])
        mQuery = query;
    // Set even when empty, because its presence makes onConnected choose POST.
    mPostBody = body ? body : "";
    connect(address);
}

void HTTPObject::onConnected() {
    Hold hold(this);
    Parent::onConnected();
    // The script's onConnected may have deleted the object. Without a path no get or post is
    // waiting, so nothing is sent.
    if (isDeleted() || !mPath)
        return;
    std::string target = *mPath;
    if (mQuery)
        target += "?" + *mQuery;
    if (target.size() > TargetCapacity - 1)
        target.resize(TargetCapacity - 1);
    char escaped[TargetCapacity];
    expandPath(escaped, target.c_str(), sizeof(escaped));
    // Drops the port: "host:80" gives "host". Without a colon the whole address is kept.
    const std::string hostName = mHost ? mHost->substr(0, mHost->find(':')) : std::string();

    std::string request;
    if (mPostBody) {
        // The body is sent as it is, not escaped, so Content-Length is its plain byte count.
        request = std::string("POST ") + escaped + " HTTP/1.1\r\nHost: " + hostName +
                  "\r\nContent-Length: " + std::to_string(mPostBody->size()) + "\r\n\r\n" + *mPostBody;
    } else {
        request = std::string("GET ") + escaped + " HTTP/1.1\r\nHost: " + hostName + "\r\n\r\n";
        if (request.size() > TargetCapacity - 1)
            request.resize(TargetCapacity - 1);
    }
    send(reinterpret_cast<const U8*>(request.data()), U32(request.size()));
    mParseState = ReadingStatus;
    mChunked = false;
}

void HTTPObject::onConnectFailed() {
    // Cleared before the callback, so a script that calls get again from onConnectFailed keeps its
    // new request.
    mHost.reset();
    mPath.reset();
    mQuery.reset();
    Parent::onConnectFailed();
}

void HTTPObject::onDisconnect() {
    mHost.reset();
    mPath.reset();
    mQuery.reset();
    Parent::onDisconnect();
}

U32 HTTPObject::onReceive(U8* buffer, U32 size) {
    switch (mParseState) {
    case ReadingBody: {
        Hold hold(this);
        // The rest of the chunk is in the buffer, so parsing is limited to it and cannot run into
        // the next size line. For the chunk "ab\nc" of size 4, the first call delivers "ab" and
        // uses 3; the second uses 1, moves "c" to mSavedLine and switches to ReadingChunkSize.
        if (mChunked && size >= mChunkSize) {
            const U32 used = onDataReceive(buffer, mChunkSize);
            if (isDeleted())
                return used;
            mChunkSize -= used;
            if (mChunkSize == 0) {
                // A line running on into the next chunk waits here while its size line is read.
                if (mPending)
                    mSavedLine = std::move(*mPending);
                mPending.reset();
                mParseState = ReadingChunkSize;
            }
            return used;
        }
        // Here the body is either not chunked or the buffer ends inside the chunk; in the second
        // case used is below mChunkSize and the subtraction cannot wrap.
        const U32 used = onDataReceive(buffer, size);
        if (!isDeleted() && mChunked)
            mChunkSize -= used;
        return used;
    }
    case Finished:
        // Whatever follows the last chunk is swallowed.
        return size;
    default:
        return parseLine(buffer, 0, size);
    }
}

U32 HTTPObject::onDataReceive(U8* buffer, U32 size) {
    return parseLine(buffer, 0, size);
}

bool HTTPObject::processLine(const char* line) {
    // Status, header and size lines only move the state on; body lines go to the parent and so to
    // onLine.
    switch (mParseState) {
    case ReadingStatus:
        mParseState = ReadingHeaders;
        return true;
    case ReadingHeaders:
        if (dStricmp(line, "transfer-encoding: chunked") == 0)
            mChunked = true;
        // The blank line ends the headers, and by then mChunked is settled.
        if (!line[0])
            mParseState = mChunked ? ReadingChunkSize : ReadingBody;
        return true;
    case ReadingChunkSize: {
        // The line break behind a chunk's data arrives here as an empty line.
        if (!line[0])
            return true;
        U32 size = 0;
        for (const char* walk = line; *walk; walk++) {
            const char c = *walk;
            U32 digit;
            if (c >= '0' && c <= '9')
                digit = U32(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = U32(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = U32(c - 'A' + 10);
            else
                break;
            // Stops at the first character that is not a hex digit: "1a;x" gives 1, then 1 * 16 +
            // 10 = 26.
            size = size * 16 + digit;
        }
        mChunkSize = size;
        if (mSavedLine) {
            // The text cut off at the last chunk's end is pending again, so the next chunk's first
            // bytes continue the same line.
            mPending = std::move(*mSavedLine);
            mSavedLine.reset();
        }
        if (size == 0) {
            // The state changes first because finishLastLine goes through processLine, which in
            // ReadingChunkSize would take the restored text for a size.
            mParseState = Finished;
            finishLastLine();
        } else {
            mParseState = ReadingBody;
        }
        return true;
    }
    default:
        return Parent::processLine(line);
    }
}

// ---- script interface ----

ConsoleMethod(TCPObject, send, void, 3, 0, "(...)") {
    // Each argument is sent by itself with nothing added, so the script supplies its own line
    // ends.
    for (S32 i = 2; i < argc; i++)
        object->send(reinterpret_cast<const U8*>(argv[i]), U32(std::strlen(argv[i])));
}

ConsoleMethod(TCPObject, listen, void, 3, 3, "(int port)") {
    object->listen(U16(std::atoi(argv[2])));
}

ConsoleMethod(TCPObject, connect, void, 3, 3, "(string address)") {
    object->connect(argv[2]);
}

ConsoleMethod(TCPObject, disconnect, void, 2, 2, "()") {
    object->disconnect();
}

ConsoleMethod(HTTPObject, get, void, 4, 5, "(string address, string path, [string query])") {
    // Without the optional query a null is passed, which leaves the '?' out of the target.
    object->get(argv[2], argv[3], argc > 4 ? argv[4] : nullptr);
}

ConsoleMethod(HTTPObject, post, void, 6, 6, "(string address, string path, string query, string body)") {
    object->post(argv[2], argv[3], argv[4], argv[5]);
}
