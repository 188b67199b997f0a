/*
 * Checks the engine's zip reading and writing against outside judges: members must read as the
 * host's unzip delivers them, and zlib must accept what the writer produces. Archives come from
 * the host's zip tool or are built by hand, then damaged by overwriting header fields in a byte
 * string. They are reopened either straight through ZipAggregate over a memory stream, which tests
 * the directory alone, or through the resource manager, which also opens and reads a member. On
 * the second path the order matters: write the archive, remount, search, then find and open. Tests
 * that replace an archive also recreate the manager between remounting and searching.
 */
#include "discFixture.h"

#include "core/memStream.h"
#include "core/res/zipAggregate.h"
#include "core/res/zipSubStream.h"

#include <zlib.h>

#include <cstring>
#include <functional>

namespace {

// Reads a whole stream in pieces of `chunk` bytes.
bool readAll(Stream& stream, U32 size, U32 chunk, std::string& out) {
    // Sized up front because the reads write straight into the string. After a failed read it
    // keeps the full size, with zeros wherever nothing was delivered.
    out.assign(size, '\0');
    // A size of 0 succeeds without touching the stream. `chunk` must not be 0, or `at` would never
    // advance.
    for (U32 at = 0; at < size;) {
        // The last piece is cut to what is left: 10000 bytes in pieces of 777 take twelve full
        // reads and one of 676.
        U32 n = std::min(chunk, size - at);
        if (!stream.read(n, &out[at]))
            return false;
        at += n;
    }
    return true;
}

// A growable in-memory sink for the deflating writer.
class StringSink : public Stream {
public:
    std::string bytes;
    // There is no open step, so the sink marks itself usable on construction.
    StringSink() { setStatus(Ok); }
    // Only writing is offered, and seeking is refused as well, so a writer has to produce its
    // output strictly front to back.
    bool hasCapability(Capability cap) const override { return cap == CapWrite; }
    U32 getPosition() const override { return U32(bytes.size()); }
    bool setPosition(U32) override { return false; }
    U32 getStreamSize() override { return U32(bytes.size()); }

protected:
    bool _read(U32, void*) override { return false; }
    bool _write(U32 size, const void* buffer) override {
        bytes.append(static_cast<const char*>(buffer), size);
        return true;
    }
};

// Returns a bare deflate stream without a zip header. Checks here are EXPECT because ASSERT needs
// a function returning void.
std::string rawDeflate(const std::string& data) {
    StringSink sink;
    ZipSubWStream writer;
    EXPECT_TRUE(writer.attachStream(&sink));
    EXPECT_TRUE(writer.write(U32(data.size()), data.data()));
    // Detach before taking the bytes, so that the writer has ended its stream; the round-trip test
    // has zlib confirm that the end is there.
    writer.detachStream();
    return sink.bytes;
}

// Derives from DiscFixture directly, so these tests run without the zip tools: their archives are
// built by handZip.
class ZipClaimTest : public DiscFixture {};

class ZipArchiveTest : public DiscFixture {
protected:
    void SetUp() override {
        DiscFixture::SetUp();
        // A skip in SetUp also keeps the test body from running, so the tests can rely on the
        // archives made below.
        if (!haveZipTools())
            GTEST_SKIP() << "zip and unzip are needed";
        // The tests use this length as a literal: 100000 is the expected end position and 99990
        // leaves ten bytes to read.
        writeFile("src/text/big.txt", text(100000));
        writeFile("src/bin/noise.bin", pattern(9000, 7));
        writeFile("src/empty.txt", "");
        writeFile("src/Win\\name.txt", "backslash");
        // Deflated text and empty file, stored noise; a comment on the first member.
        ASSERT_TRUE(zip("src", "-r ../pack.zip text empty.txt"));
        // A second run on the same archive with -0 stores this member, so pack.zip mixes both
        // methods. Naming the file without -r adds no record for "bin/".
        ASSERT_TRUE(zip("src", "-0 ../pack.zip bin/noise.bin"));
        ASSERT_TRUE(zip("src", "-D -r ../dirs.zip text"));
        // The comment lengthens the directory record of text/big.txt, so a reader must step over
        // it to reach the next record.
        ASSERT_TRUE(std::system(("cd '" + mRoot.string() +
                                 "' && echo 'a note' | zip -q -c pack.zip text/big.txt >/dev/null 2>&1")
                                    .c_str()) == 0);
        // Must follow the zip commands, so that the search meets finished archives.
        remount();
        ResourceManager->searchPath("/");
    }
};

TEST_F(ZipArchiveTest, MembersReadLikeUnzipAtAnyChunking) {
    struct {
        const char* name;
        const char* member;
    } members[] = {{"pack/text/big.txt", "text/big.txt"},
                   {"pack/bin/noise.bin", "bin/noise.bin"},
                   {"pack/empty.txt", "empty.txt"}};
    for (auto& m : members) {
        // The expected bytes come from unzip and not from the source file, so both readers are
        // given the same archive.
        std::string expected = unzipMember("pack.zip", m.member);
        ResourceObject* entry = ResourceManager->find(m.name);
        ASSERT_NE(entry, nullptr) << m.name;
        // Compared for equality, not masked: no other flag may be set on the entry.
        EXPECT_EQ(entry->flags, U32(ResourceObject::ArchiveMember));
        EXPECT_EQ(entry->fileSize, expected.size());
        // One byte, just below, at and just above 4096, and everything at once. With 4097, the
        // 9000-byte member is read as 4097, 4097 and 806, so the pieces drift across 4096-byte
        // boundaries.
        for (U32 chunk : {1u, 4095u, 4096u, 4097u, 100000u}) {
            Stream* stream = ResourceManager->openStream(entry);
            ASSERT_NE(stream, nullptr);
            std::string got;
            EXPECT_TRUE(readAll(*stream, U32(expected.size()), chunk, got)) << m.name << " chunk " << chunk;
            EXPECT_TRUE(got == expected) << m.name << " chunk " << chunk;
            ResourceManager->closeStream(stream);
        }
    }
    // Healthy reads must not log anything.
    EXPECT_EQ(takeLog(), "");
}

TEST_F(ZipArchiveTest, InflaterRewindsAndRefusesPositionsPastTheEnd) {
    std::string expected = unzipMember("pack.zip", "text/big.txt");
    Stream* stream = ResourceManager->openStream("pack/text/big.txt");
    ASSERT_NE(stream, nullptr);
    std::string head;
    ASSERT_TRUE(readAll(*stream, 10000, 777, head));
    // Deflated data can only be decoded from its beginning, so going back from 10000 means
    // starting the inflater over.
    EXPECT_TRUE(stream->setPosition(0));
    std::string again;
    ASSERT_TRUE(readAll(*stream, 64, 64, again));
    EXPECT_EQ(again, expected.substr(0, 64));
    // A forward move from 64: everything in between has to be inflated and dropped.
    EXPECT_TRUE(stream->setPosition(50000));
    ASSERT_TRUE(readAll(*stream, 100, 100, again));
    EXPECT_EQ(again, expected.substr(50000, 100));
    // Back from 50100 to a position other than 0, which needs both a restart and a skip of 20
    // bytes.
    EXPECT_TRUE(stream->setPosition(20));
    ASSERT_TRUE(readAll(*stream, 10, 10, again));
    EXPECT_EQ(again, expected.substr(20, 10));
    EXPECT_FALSE(stream->setPosition(U32(expected.size()) + 1));
    ResourceManager->closeStream(stream);
}

TEST_F(ZipArchiveTest, ReadingPastTheEndDeliversTheRestAndFails) {
    Stream* stream = ResourceManager->openStream("pack/text/big.txt");
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->setPosition(99990));
    char buffer[64];
    // Ten bytes remain after 99990, so a 64-byte read returns false, sets EOS and leaves the
    // position at 100000, not at 100054.
    EXPECT_FALSE(stream->read(sizeof(buffer), buffer));
    EXPECT_EQ(stream->getStatus(), Stream::EOS);
    EXPECT_EQ(stream->getPosition(), 100000u);
    EXPECT_FALSE(stream->read(1, buffer));
    ResourceManager->closeStream(stream);
}

TEST_F(ZipArchiveTest, DirectoryRecordsAndSeparators) {
    ZipAggregate archive;
    ASSERT_TRUE(archive.openAggregate("dirs.zip"));
    // zip -D leaves out directory records; add one by hand-free means: pack.zip has none either,
    // so check the member list of an archive that has them.
    std::vector<std::string> names;
    for (const auto& e : archive)
        names.push_back(std::string(e.path) + "|" + e.name);
    EXPECT_EQ(names, std::vector<std::string>{"dirs/text|big.txt"});

    // Without -D, zip also writes a record for "text/" itself.
    ASSERT_TRUE(zip("src", "-r ../withdirs.zip text"));
    remount();
    // The same object is opened a second time, so the list below also proves that the entries of
    // dirs.zip were dropped.
    ASSERT_TRUE(archive.openAggregate("withdirs.zip"));
    names.clear();
    for (const auto& e : archive)
        names.push_back(std::string(e.path) + "|" + e.name);
    EXPECT_EQ(names, std::vector<std::string>{"withdirs/text|big.txt"}); // "text/" is skipped
}

TEST_F(ZipArchiveTest, BackslashNamesAreEnteredWithSlashes) {
    ZipAggregate archive;
    // Index 4 of the name is its slash. Replacing one byte with another keeps all lengths and
    // offsets in the archive valid.
    std::string bytes = readHost("dirs.zip");
    // Rename the member inside a copy: "text/big.txt" becomes "text\big.txt" in both headers.
    for (size_t at = 0; (at = bytes.find("text/big.txt", at)) != std::string::npos; at++)
        bytes[at + 4] = '\\';
    MemStream stream(U32(bytes.size()), bytes.data(), true, false);
    // The name given with the stream supplies the prefix of the entries: "data/x.zip" becomes
    // "data/x", and the member's folder is appended to it.
    ASSERT_TRUE(archive.openAggregate(stream, "data/x.zip"));
    ASSERT_EQ(archive.size(), 1u);
    EXPECT_STREQ(archive.begin()->path, "data/x/text");
    EXPECT_STREQ(archive.begin()->name, "big.txt");
}

TEST_F(ZipArchiveTest, WriterRoundTripsThroughTheReaderBeyondItsBuffer) {
    std::string data = text(3 * 1024 * 1024) + pattern(600000, 3);
    std::string packed = rawDeflate(data);
    ASSERT_GT(packed.size(), 0u);
    // zlib itself agrees the stream is complete.
    z_stream z{};
    // Negative window bits select raw deflate, without the zlib header and checksum, as zip
    // members hold it.
    ASSERT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    std::string check(data.size(), '\0');
    z.next_in = reinterpret_cast<Bytef*>(packed.data());
    z.avail_in = U32(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(check.data());
    z.avail_out = U32(check.size());
    // The output buffer is exactly as large as the data. Z_STREAM_END comes only once the final
    // block has been read, so a stream without its end would fail here.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    inflateEnd(&z);
    EXPECT_TRUE(check == data);

    MemStream source(U32(packed.size()), packed.data(), true, false);
    ZipSubRStream reader;
    ASSERT_TRUE(reader.attachStream(&source));
    // Raw deflate does not record its unpacked size, so the reader has to be told.
    reader.setUncompressedSize(U32(data.size()));
    std::string got;
    ASSERT_TRUE(readAll(reader, U32(data.size()), 65536, got));
    EXPECT_TRUE(got == data);
    reader.detachStream();
}

// ---------------------------------------------------------------------------------------------
// Damaged and hostile archives

struct Archive {
    std::string bytes;
    // The end record takes 22 bytes when no archive comment follows it. The string must hold at
    // least that many, or the subtraction wraps.
    U32 eocd() const { return U32(bytes.size() - 22); }
    // Copied with memcpy because header fields need not be aligned. The little-endian fields are
    // taken as they lie, so the host must be little-endian too.
    U32 u32(size_t at) const {
        U32 v;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    }
    void put16(size_t at, U16 v) { std::memcpy(&bytes[at], &v, 2); }
    void put32(size_t at, U32 v) { std::memcpy(&bytes[at], &v, 4); }
    // The end record keeps the directory's offset at +16. It counts from the start of the archive,
    // so it serves directly as an index into `bytes`.
    U32 directory() const { return u32(eocd() + 16); }
};

bool opens(const std::string& bytes) {
    // MemStream is given a writable pointer, which a const string does not offer, and the caller's
    // bytes stay untouched.
    std::string copy = bytes;
    MemStream stream(U32(copy.size()), copy.data(), true, false);
    ZipAggregate archive;
    return archive.openAggregate(stream, "x.zip");
}

TEST_F(ZipArchiveTest, DamagedDirectoriesAreRefused) {
    Archive good{readHost("pack.zip")};
    // The undamaged archive must open first; otherwise the refusals below would prove nothing.
    ASSERT_TRUE(opens(good.bytes));
    struct Case {
        const char* what;
        std::function<void(Archive&)> damage;
    };
    // Each case breaks one thing. Offsets from eocd() reach the end record: +4 volume number, +8
    // and +10 entry counts, +12 directory size, +16 directory offset. Offsets from directory()
    // reach the first member record: +28 name length, +30 extra length. The size 0xFFFFFFF0 also
    // tests the sum: added to an offset of 0x1000 in 32 bits it wraps to 0xFF0.
    std::vector<Case> cases = {
        {"empty file", [](Archive& a) { a.bytes.clear(); }},
        {"truncated to half", [](Archive& a) { a.bytes.resize(a.bytes.size() / 2); }},
        {"cut last byte", [](Archive& a) { a.bytes.pop_back(); }},
        {"archive comment", [](Archive& a) { a.bytes += "comment"; }},
        {"bad end signature", [](Archive& a) { a.bytes[a.eocd()] = 'X'; }},
        {"multi-volume", [](Archive& a) { a.put16(a.eocd() + 4, 1); }},
        {"entry counts differ", [](Archive& a) { a.put16(a.eocd() + 8, 1); }},
        {"huge entry count",
         [](Archive& a) {
             // Both counts change together, so they still agree and the refusal cannot come from
             // comparing them.
             a.put16(a.eocd() + 8, 0xFFFF);
             a.put16(a.eocd() + 10, 0xFFFF);
         }},
        {"directory offset past the end", [](Archive& a) { a.put32(a.eocd() + 16, 0x7FFFFFF0); }},
        {"directory size past the end", [](Archive& a) { a.put32(a.eocd() + 12, 0xFFFFFFF0); }},
        {"bad header signature", [](Archive& a) { a.bytes[a.directory()] = 'X'; }},
        {"name longer than the buffer", [](Archive& a) { a.put16(a.directory() + 28, 4000); }},
        {"extra field past the directory", [](Archive& a) { a.put16(a.directory() + 30, 0xFFFF); }},
    };
    for (Case& c : cases) {
        // A fresh copy for each case, so damage does not add up.
        Archive bad = good;
        c.damage(bad);
        EXPECT_FALSE(opens(bad.bytes)) << c.what;
    }
}

class DamagedMemberTest : public ZipArchiveTest {
protected:
    // Replaces pack.zip by `bytes`, rescans and reads the member whole.
    bool readMember(const std::string& bytes, const char* name, std::string* out = nullptr) {
        // False means that the member was not found, not opened or not read. `out` is written only
        // once a read was tried, even if that read failed.
        writeFile("pack.zip", bytes);
        remount();
        // The manager is recreated so that nothing it knew of the previous pack.zip, which had the
        // same name, carries over.
        ResManager::destroy();
        ResManager::create();
        ResourceManager->searchPath("/");
        ResourceObject* entry = ResourceManager->find(name);
        if (!entry)
            return false;
        Stream* stream = ResourceManager->openStream(entry);
        if (!stream)
            return false;
        std::string got;
        // The length comes from the archive's directory, so a false claim there also sets the size
        // of `got`.
        bool ok = readAll(*stream, entry->fileSize, 4096, got);
        ResourceManager->closeStream(stream);
        if (out)
            *out = got;
        return ok;
    }
    // Offset of the first byte of the named member's data.
    static size_t dataOf(const std::string& bytes, const char* member) {
        // Walks the local headers by their signature. Each has 30 fixed bytes, with the name
        // length at +26 and the extra length at +28, followed by name, extra field and data.
        size_t local = bytes.find(std::string("PK\3\4"));
        while (local != std::string::npos) {
            U16 nameLength, extraLength;
            std::memcpy(&nameLength, &bytes[local + 26], 2);
            std::memcpy(&extraLength, &bytes[local + 28], 2);
            // The whole stored name must be equal, so the record for "text/" does not match
            // "text/big.txt".
            if (bytes.compare(local + 30, nameLength, member) == 0)
                return local + 30 + nameLength + extraLength;
            local = bytes.find(std::string("PK\3\4"), local + 4);
        }
        return std::string::npos;
    }
};

TEST_F(DamagedMemberTest, CorruptMembersFailInsteadOfLoading) {
    std::string good = readHost("pack.zip");
    std::string expected = unzipMember("pack.zip", "text/big.txt");
    std::string got;
    // Establishes that the unchanged archive loads by this route, and leaves its 100000 bytes in
    // `got` for the check on the bomb below.
    ASSERT_TRUE(readMember(good, "pack/text/big.txt", &got));
    EXPECT_TRUE(got == expected);

    size_t data = dataOf(good, "text/big.txt");
    ASSERT_NE(data, std::string::npos);
    Archive a{good};
    // The member's directory record (the archive also holds a record for "text/").
    size_t dir = good.find("text/big.txt", a.directory());
    ASSERT_NE(dir, std::string::npos);
    // The name follows 46 fixed bytes in a directory record, so this steps back to the record's
    // start. The search began at the directory to pass over the same name in the local header.
    dir -= 46;

    std::string flipped = good; // deflate data damaged in the middle
    for (size_t i = 100; i < 140; i++)
        flipped[data + i] = char(~flipped[data + i]);
    EXPECT_FALSE(readMember(flipped, "pack/text/big.txt"));

    std::string wrongCrc = good; // the directory's CRC for the first member
    // The data and the local header stay intact, so only a comparison with the directory's CRC can
    // refuse this member.
    wrongCrc[dir + 16] ^= 1;
    EXPECT_FALSE(readMember(wrongCrc, "pack/text/big.txt"));

    // The directory claims less compressed data than there is: the data is cut short.
    Archive shortened{good};
    // +20 is the compressed size.
    shortened.put32(dir + 20, 50);
    EXPECT_FALSE(readMember(shortened.bytes, "pack/text/big.txt"));

    // A bomb: the directory claims a tiny size for a member that inflates to 100000 bytes.
    Archive bomb{good};
    // +24 is the uncompressed size.
    bomb.put32(dir + 24, 10);
    ASSERT_FALSE(readMember(bomb.bytes, "pack/text/big.txt", &got)); // its CRC no longer matches
    // `got` would still hold 100000 bytes from the good read if the member had not been opened, so
    // this also shows that the read was tried and kept to the claim.
    EXPECT_LE(got.size(), 10u);

    // The local header offset points nowhere.
    Archive lost{good};
    // +42 is the local header's offset; the value, about 16 million, lies far behind the end of
    // this archive.
    lost.put32(dir + 42, 0x00FFFFFF);
    EXPECT_FALSE(readMember(lost.bytes, "pack/text/big.txt"));
    EXPECT_NE(takeLog().find("Not in the zip!"), std::string::npos);
}

TEST_F(DamagedMemberTest, DamagedStoredMembersAreRefused) {
    std::string good = readHost("pack.zip");
    Archive a{good};
    // Find the stored member's directory record and give it a size beyond the file.
    size_t at = a.directory();
    size_t record = good.find("bin/noise.bin", at);
    ASSERT_NE(record, std::string::npos);
    record -= 46;
    // Both sizes get the same value, as a stored member requires, and at 15 MiB it is well under
    // the 33 MiB refused in the claims test. What remains wrong is that the data would run past
    // the file.
    a.put32(record + 20, 0x00F00000);
    a.put32(record + 24, 0x00F00000);
    EXPECT_FALSE(readMember(a.bytes, "pack/bin/noise.bin"));

    // A damaged byte inside stored data fails its CRC.
    std::string flipped = good;
    size_t data = dataOf(good, "bin/noise.bin");
    ASSERT_NE(data, std::string::npos);
    std::string got;
    // Writes the good archive back over the damaged one, which the unzip call on the next line
    // depends on.
    ASSERT_TRUE(readMember(good, "pack/bin/noise.bin", &got));
    EXPECT_TRUE(got == unzipMember("pack.zip", "bin/noise.bin"));
    // Stored bytes have no structure that could break, so a single changed bit shows only in the
    // CRC.
    flipped[data + 4000] ^= 0x10;
    EXPECT_FALSE(readMember(flipped, "pack/bin/noise.bin"));
}

TEST(ZipSubRStreamTest, TruncatedDataEndsInsteadOfLooping) {
    std::string data = std::string(50000, 'a') + "tail";
    std::string packed;
    {
        StringSink sink;
        ZipSubWStream writer;
        writer.attachStream(&sink);
        writer.write(U32(data.size()), data.data());
        writer.detachStream();
        packed = sink.bytes;
    }
    // Covers no data at all, a single byte, a short beginning and half of the stream.
    for (size_t cut : {size_t(0), size_t(1), size_t(30), packed.size() / 2}) {
        std::string part = packed.substr(0, cut);
        MemStream source(U32(part.size()), part.data(), true, false);
        ZipSubRStream reader;
        // Attaching succeeds even with an empty source; the lack of data shows only at the read.
        ASSERT_TRUE(reader.attachStream(&source));
        reader.setUncompressedSize(U32(data.size()));
        std::string got(data.size(), '\0');
        EXPECT_FALSE(reader.read(U32(data.size()), got.data())) << cut;
        // IOError, not EOS: data that stops early is told apart from a member read to its proper
        // end.
        EXPECT_EQ(reader.getStatus(), Stream::IOError) << cut;
    }
}

// A member's claimed size sizes the buffers of whoever reads it whole, so a claim that cannot be
// true fails the open, with a message naming the archive and the member; true claims still open.
TEST_F(ZipClaimTest, ClaimedSizesThatCannotBeTrueFailTheOpen) {
    const std::string text = "a member whose claim is checked\n";
    const std::string packed = rawDeflate(text);
    // The CRC is right for the full text in every case, so a refusal can only come from the sizes.
    const U32 crc = U32(crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())));
    const U32 packedSize = U32(packed.size());
    const struct {
        const char* what;
        U16 method;
        // A reference, so the strings it is bound to must outlive the table; `text` and `packed`
        // do.
        const std::string& data;
        // Kept apart from the data's real length so that a case can claim 40000 compressed bytes
        // while the archive holds a few dozen.
        U32 compressedSize;
        // Deflate expands at most about 1032 to 1: 40 bytes give some 41 KB, far below 1 MiB,
        // while 40000 bytes could reach 39 MiB and so make 33 MiB possible. The text is 32 bytes
        // long, so the stored cases claim 33 and 3.
        U32 claimedSize;
        bool opens;
    } cases[] = {
        {"deflated, true claim", 8, packed, packedSize, U32(text.size()), true},
        {"stored, true claim", 0, text, U32(text.size()), U32(text.size()), true},
        {"deflated, claims 4 GiB less one byte", 8, packed, packedSize, 0xFFFFFFFFu, false},
        {"deflated, claims 2 GiB", 8, packed, packedSize, 0x80000000u, false},
        {"deflated, claims 200 MiB", 8, packed, packedSize, 200u << 20, false},
        // Only the limit refuses these: 40000 compressed bytes could inflate to 39 MiB.
        {"deflated, claims 33 MiB", 8, packed, 40000, 33u << 20, false},
        // Only the ratio refuses these: a few dozen bytes cannot inflate to a mebibyte.
        {"deflated, claims 1 MiB", 8, packed, packedSize, 1u << 20, false},
        {"stored, claims more than it stores", 0, text, U32(text.size()), U32(text.size()) + 1, false},
        {"stored, claims less than it stores", 0, text, U32(text.size()), 3, false},
    };
    for (const auto& c : cases) {
        writeFile("claims.zip", handZip("m.txt", c.method, c.data, crc, c.compressedSize, c.claimedSize));
        remount();
        ResManager::destroy();
        ResManager::create();
        ResourceManager->searchPath("/");
        // Empties the log, so the names looked for below must come from this open.
        takeLog();
        ResourceObject* entry = ResourceManager->find("claims/m.txt");
        // A false claim does not hide the member: it is still listed, and the refusal comes when
        // it is opened.
        ASSERT_NE(entry, nullptr) << c.what;
        Stream* stream = ResourceManager->openStream(entry);
        EXPECT_EQ(stream != nullptr, c.opens) << c.what;
        if (stream) {
            std::string got(text.size(), '\0');
            EXPECT_TRUE(stream->read(U32(got.size()), got.data())) << c.what;
            EXPECT_EQ(got, text) << c.what;
            ResourceManager->closeStream(stream);
        } else {
            std::string log = takeLog();
            EXPECT_NE(log.find("claims.zip"), std::string::npos) << c.what << ": " << log;
            EXPECT_NE(log.find("m.txt"), std::string::npos) << c.what << ": " << log;
        }
    }
}

// A deflated member that claims fewer bytes than its data inflates to is refused at the end of
// its claim, with a message naming the archive and the member, whether or not its CRC was made to
// match the shortened text; a read that stops inside the claim does not need to look further.
TEST_F(ZipClaimTest, UnderClaimedDeflatedMembersAreRefusedByName) {
    const std::string text = "a member that inflates to more than it claims\n";
    const std::string packed = rawDeflate(text);
    // The text has 46 bytes, so 36 lie beyond the claim.
    const U32 claimed = 10;
    const auto crcOf = [](const std::string& bytes) {
        return U32(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
    };
    const struct {
        const char* what;
        U32 crc;
    } cases[] = {
        {"CRC of the whole text", crcOf(text)},
        {"CRC of the claimed bytes", crcOf(text.substr(0, claimed))},
    };
    for (const auto& c : cases) {
        writeFile("claims.zip", handZip("m.txt", 8, packed, c.crc, U32(packed.size()), claimed));
        remount();
        ResManager::destroy();
        ResManager::create();
        ResourceManager->searchPath("/");
        takeLog();
        Stream* stream = ResourceManager->openStream("claims/m.txt");
        ASSERT_NE(stream, nullptr) << c.what;
        std::string got(claimed, '\0');
        // Stops at 4 of 10 bytes, inside the claim, so it succeeds.
        EXPECT_TRUE(stream->read(4, got.data())) << c.what;
        // The remaining 6 bytes reach the end of the claim, where the excess is noticed and the
        // read fails.
        EXPECT_FALSE(stream->read(claimed - 4, got.data() + 4)) << c.what;
        EXPECT_EQ(stream->getStatus(), Stream::IOError) << c.what;
        ResourceManager->closeStream(stream);
        const std::string log = takeLog();
        EXPECT_NE(log.find("Zip: m.txt in claims.zip inflates to more than the 10 bytes it claims"), std::string::npos)
            << c.what << ": " << log;
    }
}

} // namespace
