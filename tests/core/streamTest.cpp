/*
 * Checks the bytes that typed stream writes produce, what reads give back, and how both fail at
 * the end of the data. A MemStream has one position for reading and writing, so the tests go back
 * to 0 between the two. The window test lays a ResizeFilterStream over a MemStream and checks that
 * the source's position survives.
 */
#include "core/filterStream.h"
#include "core/memStream.h"
#include "core/stringTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes the bytes from the buffer's start up to the current position, so it has to be called
// before the stream is set back to 0.
std::vector<U8> written(const U8* buf, const MemStream& s) {
    return std::vector<U8>(buf, buf + s.getPosition());
}

TEST(Stream, TypedValuesAreLittleEndian) {
    U8 buf[64];
    MemStream s(sizeof buf, buf);
    s.write(U16(258));
    s.write(U32(1));
    s.write(F32(1.0f));
    s.write(S16(-2));
    s.write(F64(1.0));
    s.write(true);
    s.write(U8(0xAB));
    // 258 is 0x0102 and is stored as 02 01; -2 becomes FE FF. The values take 2 + 4 + 4 + 2 + 8 +
    // 1 + 1 = 22 bytes, with no padding between them.
    EXPECT_EQ(written(buf, s), (std::vector<U8>{0x02, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0xFE,
                                                0xFF, 0,    0,    0,    0,    0,    0,    0xF0, 0x3F, 0x01, 0xAB}));
    s.setPosition(0);
    U16 a = 0;
    U32 b = 0;
    F32 c = 0;
    S16 d = 0;
    F64 e = 0;
    bool f = false;
    EXPECT_TRUE(s.read(&a) && s.read(&b) && s.read(&c) && s.read(&d) && s.read(&e) && s.read(&f));
    EXPECT_EQ(a, 258);
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(c, 1.0f);
    EXPECT_EQ(d, -2);
    EXPECT_EQ(e, 1.0);
    EXPECT_TRUE(f);
}

TEST(Stream, FailedReadsLeaveTheDestinationUntouched) {
    U8 buf[3] = {1, 2, 3};
    MemStream s(sizeof buf, buf);
    U32 v = 0xDEADBEEF;
    EXPECT_FALSE(s.read(&v));
    EXPECT_EQ(v, 0xDEADBEEFu);
    s.setPosition(0);
    ColorI c(9, 9, 9, 9);
    EXPECT_FALSE(s.read(&c)) << "three of four colour bytes is a failure";
    EXPECT_EQ(c, ColorI(9, 9, 9, 9));
    bool flag = true;
    // The failed colour read used up the three bytes, so not even the one byte of a flag is left.
    EXPECT_FALSE(s.read(&flag));
    EXPECT_TRUE(flag);
}

TEST(Stream, StringsAndLongStrings) {
    U8 buf[1024];
    MemStream s(sizeof buf, buf);
    std::string longText(300, 'q');
    s.writeString(longText.c_str());
    // The length byte holds at most 255, so the 300 letters are cut: 1 + 255 = 256 bytes.
    EXPECT_EQ(s.getPosition(), 256u);
    EXPECT_EQ(buf[0], 255);
    s.writeString(nullptr);
    EXPECT_EQ(s.getPosition(), 257u);
    EXPECT_EQ(buf[256], 0);
    s.writeLongString(512, "hello");
    s.setPosition(0);
    char str[256];
    s.readString(str);
    EXPECT_EQ(std::string(str), std::string(255, 'q'));
    s.readString(str);
    EXPECT_STREQ(str, "");
    char longBuf[513];
    s.readLongString(512, longBuf);
    EXPECT_STREQ(longBuf, "hello");

    MemStream t(sizeof buf, buf);
    t.write(U32(600));
    t.setPosition(0);
    longBuf[0] = 'k';
    // The length 600 is over the limit of 512, so the read stops after the four length bytes and
    // copies nothing.
    t.readLongString(512, longBuf);
    EXPECT_EQ(t.getStatus(), Stream::IOError);
    EXPECT_EQ(t.getPosition(), 4u);
    EXPECT_EQ(longBuf[0], 'k');

    // The result is that of the last transfer: the length byte, or the text after it.
    U8 small[4];
    MemStream u(sizeof small, small);
    EXPECT_TRUE(u.writeString("ab"));
    // "ab" took three of the four bytes. The length byte of "cd" still fits, its text does not, so
    // the position ends at 4.
    EXPECT_FALSE(u.writeString("cd"));
    EXPECT_EQ(u.getPosition(), 4u);
    EXPECT_FALSE(u.writeString(nullptr));
    MemStream v(sizeof small, small);
    EXPECT_TRUE(v.writeString(""));
}

TEST(Stream, ReadSTStringInterns) {
    _StringTable::create();
    U8 buf[16];
    MemStream s(sizeof buf, buf);
    s.writeString("Name");
    s.setPosition(0);
    EXPECT_EQ(s.readSTString(), StringTable->insert("NAME"));
    _StringTable::destroy();
}

TEST(Stream, ReadLine) {
    // A line feed ends a line and carriage returns are dropped wherever they stand. A full buffer
    // ends a line too: size 4 holds three characters and the terminator, so "abcdef" comes back as
    // "abc" and "def".
    struct Case {
        std::string bytes;
        U32 bufSize;
        std::vector<std::string> lines;
    } cases[] = {
        {"ab\r\nc", 64, {"ab", "c"}},
        {"\r\r\n", 64, {""}},
        {"abcdef\n", 4, {"abc", "def"}},
        {"a\rb\n\nz", 64, {"ab", "", "z"}},
    };
    for (const Case& c : cases) {
        std::string data = c.bytes;
        MemStream s(U32(data.size()), data.data(), true, false);
        for (const std::string& want : c.lines) {
            std::vector<U8> line(c.bufSize);
            s.readLine(line.data(), c.bufSize);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(line.data())), want) << c.bytes;
        }
    }
    U8 buf[8];
    MemStream w(sizeof buf, buf);
    w.writeLine(reinterpret_cast<const U8*>("x"));
    EXPECT_EQ(written(buf, w), (std::vector<U8>{'x', '\r', '\n'}));
}

TEST(Stream, Colours) {
    U8 buf[16];
    MemStream s(sizeof buf, buf);
    s.write(ColorF(1.0f, 0.5f, 0.0f, 2.0f));
    // Components are scaled by 255 and rounded, and only the low byte is kept: 0.5 gives 127.5, so
    // 128; 2.0 gives 510, and 510 - 256 = 254.
    EXPECT_EQ(written(buf, s), (std::vector<U8>{255, 128, 0, 254}));
    s.write(ColorI(1, 2, 3, 4));
    s.setPosition(0);
    ColorF f;
    ColorI i;
    EXPECT_TRUE(s.read(&f));
    EXPECT_FLOAT_EQ(f.red, 1.0f);
    EXPECT_FLOAT_EQ(f.green, 128 * 0.0039215689f);
    EXPECT_TRUE(s.read(&i));
    EXPECT_EQ(i, ColorI(1, 2, 3, 4));
    EXPECT_EQ(Stream::getStatusString(Stream::EOS), std::string("StreamEOS"));
    EXPECT_EQ(Stream::getStatusString(Stream::Status(9)), std::string("Invalid Stream::Status"));
}

// Decided deviation: a colour is one transfer of four bytes, so a colour cut short fails both ways.
TEST(Stream, DecidedDeviation_AColourCutShortIsAFailure) {
    U8 buf[3] = {7, 7, 7};
    MemStream s(sizeof buf, buf);
    EXPECT_FALSE(s.write(ColorI(1, 2, 3, 4)));
    s.setPosition(0);
    EXPECT_FALSE(s.write(ColorF(1.0f, 1.0f, 1.0f, 1.0f)));
    s.setPosition(0);
    ColorF f(0.25f, 0.25f, 0.25f, 0.25f);
    EXPECT_FALSE(s.read(&f));
    EXPECT_EQ(f.alpha, 0.25f);
}

TEST(MemStream, EndOfBufferRules) {
    U8 buf[4] = {};
    U8 data[5] = {1, 2, 3, 4, 5};
    MemStream s(4, buf);
    EXPECT_TRUE(s.write(4, data));
    EXPECT_EQ(s.getStatus(), Stream::EOS);
    EXPECT_FALSE(s.write(1, data));
    EXPECT_EQ(s.getStatus(), Stream::EOS);
    s.setPosition(0);
    U8 out[5] = {};
    EXPECT_TRUE(s.read(4, out));
    // Reaching the end exactly leaves Ok after a read, but EOS after a write; a read reports EOS
    // when it asks for more than is left.
    EXPECT_EQ(s.getStatus(), Stream::Ok);
    s.setPosition(0);
    EXPECT_FALSE(s.read(5, out));
    EXPECT_EQ(s.getStatus(), Stream::EOS);
    EXPECT_EQ(s.getPosition(), 4u);
    EXPECT_FALSE(s.setPosition(5));
    EXPECT_EQ(s.getStatus(), Stream::UnknownError);
    EXPECT_EQ(s.getPosition(), 4u) << "a refused position is not kept";

    MemStream ro(4, buf, true, false);
    EXPECT_FALSE(ro.write(U8(1)));
    EXPECT_EQ(ro.getStatus(), Stream::IllegalCall);
    EXPECT_TRUE(ro.hasCapability(Stream::CapPosition));
    EXPECT_FALSE(ro.hasCapability(Stream::CapWrite));
}

TEST(ResizeFilterStream, WindowOntoASource) {
    U8 bytes[30];
    for (int i = 0; i < 30; ++i)
        bytes[i] = U8(i);
    MemStream src(sizeof bytes, bytes, true, false);
    src.setPosition(3);
    ResizeFilterStream win;
    EXPECT_FALSE(win.setStreamOffset(0, 1)) << "no source yet";
    ASSERT_TRUE(win.attachStream(&src));
    EXPECT_EQ(win.getStreamSize(), 30u);
    EXPECT_FALSE(win.setStreamOffset(30, 0));
    // 25 + 6 = 31 passes the 30 source bytes. Offset 30 fails even with size 0, since an offset
    // must lie inside the source.
    EXPECT_FALSE(win.setStreamOffset(25, 6));
    ASSERT_TRUE(win.setStreamOffset(10, 10));
    U8 out[20] = {};
    EXPECT_FALSE(win.read(20, out)) << "a read cut short at the window's end fails";
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[9], 19);
    EXPECT_EQ(out[10], 0);
    EXPECT_EQ(src.getPosition(), 3u) << "the source position is restored";
    EXPECT_FALSE(win.read(1, out));
    EXPECT_EQ(win.getStatus(), Stream::EOS);
    EXPECT_TRUE(win.setPosition(9));
    // Window positions run from 0 to 9. Asking for 10 fails but still moves the window to its end,
    // so the position reads 10 and no longer 9.
    EXPECT_FALSE(win.setPosition(10));
    EXPECT_EQ(win.getPosition(), 10u);
    EXPECT_FALSE(win.write(U8(1)));
    EXPECT_TRUE(win.hasCapability(Stream::CapRead));
    win.detachStream();
    EXPECT_EQ(win.getStatus(), Stream::Closed);
    EXPECT_FALSE(win.read(1, out));
}

} // namespace
