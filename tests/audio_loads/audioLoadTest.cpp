// Sounds as loads: a WAV's samples and their copy for the voices, an Ogg sound and a MIDI
// sequence are taken inside load scopes. Each reader's small fixture is loaded with its k-th
// allocation failing; sounds that fill the heaps, an Ogg header the heaps could not hold and
// MIDI files of many tracks are refused by name, never halting the game.
#include "../support/heapTestSupport.h"
#include "../support/loadSweep.h"
#include "audio/audio.h"
#include "audio/midiPlayer.h"
#include "audio/oggVorbisFile.h"
#include "audioDiscFixture.h"
#include "console/console.h"
#include "core/memStream.h"
#include "platform/platformMemory.h"
#include "sdk/os/os.h"
#include "tools/smfmake/smfWriter.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <malloc.h>

namespace {

using heaptest::PanicThrows;

using heaptest::Squeeze;

// The fixture keeps each console line as a string in the heaps being measured. While heaps are
// compared, the lines are looked through and dropped after each load, in room reserved before.
struct LogWatch {
    std::string text;
    bool seen = false;
    explicit LogWatch(std::string wanted) : text(std::move(wanted)) {
        DiscFixture::sLog.clear();
        DiscFixture::sLog.reserve(1024);
    }
    void look() {
        for (const std::string& line : DiscFixture::sLog)
            seen |= line.find(text) != std::string::npos;
        DiscFixture::sLog.clear();
    }
};

std::string le16(U32 v) {
    return std::string{char(v & 0xFF), char(v >> 8 & 0xFF)};
}
std::string le32(U32 v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}

std::string wavHeader(U32 dataBytes) {
    const std::string fmt = "fmt " + le32(16) + le16(1) + le16(1) + le32(22050) + le32(44100) + le16(2) + le16(16);
    return "RIFF" + le32(U32(4 + fmt.size() + 8 + dataBytes)) + "WAVE" + fmt + "data" + le32(dataBytes);
}

std::string wav(U32 samples) {
    std::string data;
    for (U32 i = 0; i < samples; ++i)
        data += le16(U16(S16((i * 2654435761u) >> 20)));
    return wavHeader(U32(data.size())) + data;
}

std::string storedFixture(const char* name) {
    std::string path = BRASK_TEST_DATA "/audio/";
    path += name;
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---- Ogg pages, to give a real stream another comment header ----

U32 oggCrc(const std::string& page) {
    U32 crc = 0;
    for (unsigned char c : page) {
        crc ^= U32(c) << 24;
        for (int i = 0; i < 8; ++i)
            crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

std::string page(U8 flags, U32 serial, U32 sequence, const std::string& lacing, const std::string& body) {
    std::string p = "OggS";
    p += char(0);
    p += char(flags);
    p += std::string(8, '\0'); // granule 0: header pages
    p += le32(serial) + le32(sequence) + le32(0);
    p += char(lacing.size());
    p += lacing + body;
    const U32 crc = oggCrc(p);
    p.replace(22, 4, le32(crc));
    return p;
}

struct OggFile {
    std::vector<std::string> headers; // the three header packets
    U32 serial = 0;
    std::vector<std::string> audioPages;
};

OggFile splitOgg(const std::string& file) {
    OggFile out;
    std::string packet;
    size_t at = 0;
    while (at + 27 <= file.size()) {
        const U8* h = reinterpret_cast<const U8*>(file.data() + at);
        const U32 segments = h[26];
        size_t bodyAt = at + 27 + segments, size = 0;
        for (U32 i = 0; i < segments; ++i)
            size += h[27 + i];
        const std::string whole = file.substr(at, 27 + segments + size);
        if (out.headers.size() == 3) {
            out.audioPages.push_back(whole);
        } else {
            out.serial = U32(h[14]) | U32(h[15]) << 8 | U32(h[16]) << 16 | U32(h[17]) << 24;
            for (U32 i = 0; i < segments; ++i) {
                packet.append(file, bodyAt, h[27 + i]);
                bodyAt += h[27 + i];
                if (h[27 + i] < 255) {
                    out.headers.push_back(packet);
                    packet.clear();
                }
            }
        }
        at += whole.size();
    }
    return out;
}

// The stream again, its comment header replaced by one holding a comment of `commentBytes`.
std::string withComment(const OggFile& ogg, size_t commentBytes) {
    const std::string vendor = "test";
    std::string comment = "\x03vorbis" + le32(U32(vendor.size())) + vendor + le32(1) + le32(U32(commentBytes + 2)) +
                          "C=" + std::string(commentBytes, 'c') + "\x01";
    std::string out;
    U32 sequence = 0;
    const auto put = [&](const std::vector<const std::string*>& packets, U8 firstFlags) {
        std::string lacing, body;
        U8 flags = firstFlags;
        for (const std::string* p : packets) {
            size_t left = p->size();
            size_t from = 0;
            for (;;) {
                const size_t lace = left < 255 ? left : 255;
                lacing += char(lace);
                body.append(*p, from, lace);
                from += lace;
                left -= lace;
                if (lacing.size() == 255) {
                    out += page(flags, ogg.serial, sequence++, lacing, body);
                    lacing.clear();
                    body.clear();
                    flags = lace == 255 ? 1 : 0; // the next page continues this packet
                }
                if (lace < 255)
                    break;
            }
        }
        if (!lacing.empty())
            out += page(flags, ogg.serial, sequence++, lacing, body);
    };
    put({&ogg.headers[0]}, 2);
    put({&comment, &ogg.headers[2]}, 0);
    for (std::string p : ogg.audioPages) {
        p.replace(18, 4, le32(sequence++));
        p.replace(22, 4, le32(0));
        p.replace(22, 4, le32(oggCrc(p)));
        out += p;
    }
    return out;
}

class SoundLoads : public AudioDiscFixture {
protected:
    void SetUp() override {
        AudioDiscFixture::SetUp();
        Memory::failScopedAllocation(0);
    }
    void mount() {
        remount();
        ResourceManager->searchPath("s");
    }
    static int sizeOf(U32 buffer) {
        int v = 0;
        alGetBufferi(buffer, AL_SIZE, &v);
        return v;
    }
    // Loads a sound's buffer through its resource: the sweep's load, undone by dropping it.
    static bool loadSound(Resource<AudioBuffer>& r) { return r->getALBuffer() != 0; }
    static void dropSound(Resource<AudioBuffer>& r) {
        alDeleteBuffers(1, &r->mALBuffer);
        r->mALBuffer = 0;
    }
    void sweepSound(const char* name, const char* reader) {
        Resource<AudioBuffer> r = AudioBuffer::find(name);
        ASSERT_TRUE(bool(r));
        LogWatch refusal(std::string(name) + ": not enough memory");
        int size = -1;
        const loadSweep::Result result = loadSweep::sweep(
            [&] {
                const bool ok = loadSound(r);
                refusal.look();
                return ok;
            },
            [&] { dropSound(r); },
            [&] {
                ASSERT_TRUE(loadSound(r));
                if (size < 0)
                    size = sizeOf(r->mALBuffer);
                EXPECT_EQ(sizeOf(r->mALBuffer), size);
                dropSound(r);
            });
        std::printf("load sweep: %s: %llu allocations, %llu refused, %llu survived\n", reader,
                    (unsigned long long)result.allocations, (unsigned long long)result.refused,
                    (unsigned long long)result.survived);
        RecordProperty("allocations", int(result.allocations));
        RecordProperty("survived", int(result.survived));
        EXPECT_TRUE(refusal.seen) << "a refusal names the sound";
    }
};

TEST_F(SoundLoads, EveryAllocationOfAWavLoadFailingInTurnRefusesItAndGivesBackItsMemory) {
    writeFile("s/small.wav", wav(300));
    mount();
    sweepSound("s/small.wav", "WAV sound buffer and voice copy");
}

TEST_F(SoundLoads, EveryAllocationOfAnOggLoadFailingInTurnRefusesItAndGivesBackItsMemory) {
    writeFile("s/tone.ogg", storedFixture("tone-mono.ogg"));
    mount();
    sweepSound("s/tone.ogg", "Ogg sound");
}

// A hundred refused loads in a row (the voice copy failing each time) leave the heaps exactly where
// they were.
TEST_F(SoundLoads, AHundredRefusedSoundLoadsInARowLeaveTheHeapsAtTheirBaseline) {
    writeFile("s/small.wav", wav(300));
    mount();
    Resource<AudioBuffer> r = AudioBuffer::find("s/small.wav");
    ASSERT_TRUE(loadSound(r));
    dropSound(r);
    // Counted on a second load: the first also opened the file, which later loads do not.
    Memory::failScopedAllocation(0);
    ASSERT_TRUE(loadSound(r));
    const U64 perLoad = Memory::scopedAllocations();
    dropSound(r);
    LogWatch refusal("s/small.wav: not enough memory");
    const Memory::HeapFigures base = Memory::heapFigures();
    for (int i = 0; i < 100; ++i) {
        Memory::failScopedAllocation(perLoad); // the last one: the copy for the voices
        ASSERT_FALSE(loadSound(r)) << "load " << i + 1;
        refusal.look();
    }
    EXPECT_TRUE(refusal.seen);
    Memory::failScopedAllocation(0);
    const Memory::HeapFigures now = Memory::heapFigures();
    std::printf("100 refused WAV loads: MEM1 free %llu -> %llu, MEM2 free %llu -> %llu, live %llu -> %llu\n",
                (unsigned long long)base.mem1Free, (unsigned long long)now.mem1Free, (unsigned long long)base.mem2Free,
                (unsigned long long)now.mem2Free, (unsigned long long)base.hostLive, (unsigned long long)now.hostLive);
    EXPECT_EQ(now, base);
    EXPECT_TRUE(loadSound(r));
    dropSound(r);
}

// Before, the seventh 8 MiB sound ended the game with "kioAlloc: alloc failed" in the voice copy.
TEST_F(SoundLoads, PreloadedEightMegabyteSoundsFillTheHeapsAndTheNextIsRefusedByName) {
    SKIP_WITH_SYSTEM_MALLOC();
    PanicThrows halts;
    constexpr U32 kBytes = 8u << 20;
    constexpr int kSounds = 14;
    for (int i = 0; i < kSounds; ++i)
        writeSparseFile("s/big" + std::to_string(i) + ".wav", wavHeader(kBytes), 44 + kBytes);
    mount();
    std::vector<Resource<AudioBuffer>> sounds;
    for (int i = 0; i < kSounds; ++i)
        sounds.push_back(AudioBuffer::find(("s/big" + std::to_string(i) + ".wav").c_str()));
    takeLog();
    // The baseline after one clean load and one report, so that what the first of each makes for
    // good is already there.
    ASSERT_TRUE(loadSound(sounds[0]));
    dropSound(sounds[0]);
    Con::errorf("%s: not enough memory for a block of %u bytes", sounds[0]->mFilename, kBytes);
    takeLog();
    const Memory::HeapFigures base = Memory::heapFigures();
    int loaded = 0, refused = 0;
    for (auto& r : sounds) {
        bool ok = false;
        ASSERT_NO_THROW(ok = loadSound(r)) << "a sound the heaps cannot hold halted the game";
        (ok ? loaded : refused)++;
        if (!ok) {
            EXPECT_NE(takeLog().find(std::string(r->mFilename) + ": not enough memory"), std::string::npos);
        }
    }
    EXPECT_GE(loaded, 5);
    EXPECT_GE(refused, 1);
    for (auto& r : sounds)
        if (r->mALBuffer)
            dropSound(r);
    EXPECT_EQ(Memory::heapFigures(), base);
    // Memory given back, a sound loads again.
    EXPECT_TRUE(loadSound(sounds[0]));
    dropSound(sounds[0]);
}

// Before, the library took the 15 MB packet two and a half times over from the host (the open
// succeeded); now a packet the console heaps could not hold three times is refused unread.
TEST_F(SoundLoads, AnOggHeaderPacketLargerThanTheHeapsCouldHoldIsRefusedBeforeTheLibrarySeesIt) {
    SKIP_WITH_SYSTEM_MALLOC();
    const OggFile ogg = splitOgg(storedFixture("tone-mono.ogg"));
    ASSERT_EQ(ogg.headers.size(), 3u);
    // The same stream with a small comment opens: the pages are well made.
    {
        const std::string small = withComment(ogg, 1000);
        MemStream stream(U32(small.size()), const_cast<char*>(small.data()), true, false);
        EXPECT_GE(oggLargestPacket(&stream), 1026u);
        EXPECT_LT(oggLargestPacket(&stream), 65536u);
        OggVorbisFile file;
        ASSERT_EQ(file.ov_open(&stream, nullptr, 0, "small.ogg"), 0);
    }
    constexpr size_t kComment = 15u << 20;
    const std::string huge = withComment(ogg, kComment);
    char* bytes = static_cast<char*>(std::malloc(huge.size())); // host memory: not the heaps'
    std::memcpy(bytes, huge.data(), huge.size());
    const U32 size = U32(huge.size());
    {
        MemStream stream(size, bytes, true, false);
        EXPECT_EQ(oggLargestPacket(&stream), kComment + 26);
        EXPECT_EQ(stream.getPosition(), 0u);
        // A scene that holds memory: no block of 30 MiB is left.
        Squeeze scene(U64(30) << 20);
        takeLog();
        OggVorbisFile file;
        EXPECT_LT(file.ov_open(&stream, nullptr, 0, "huge.ogg"), 0);
        EXPECT_NE(takeLog().find("huge.ogg: not enough memory for an Ogg packet of " + std::to_string(kComment + 26) +
                                 " bytes"),
                  std::string::npos);
    }
    // Junk before the first page does not hide the packet from the count.
    {
        std::string shifted = "junk" + huge.substr(0, 1 << 16);
        MemStream stream(U32(shifted.size()), shifted.data(), true, false);
        EXPECT_GT(oggLargestPacket(&stream), U64(1) << 15);
    }
    std::free(bytes);
}

// A stream that fails for memory at its `refuseAt`-th read (1 is the first), as a stream whose own
// allocation is refused inside a load scope does; it counts the reads it was asked for.
class RefusingStream : public MemStream {
public:
    RefusingStream(std::string& bytes, U32 refuseAt)
        : MemStream(U32(bytes.size()), bytes.data(), true, false), mRefuseAt(refuseAt) {}
    U32 reads = 0;

protected:
    bool _read(U32 size, void* buffer) override {
        if (++reads == mRefuseAt)
            throw Memory::OutOfMemory(4096);
        return MemStream::_read(size, buffer);
    }

private:
    U32 mRefuseAt;
};

// Decodes the whole stream; the bytes it gave.
U64 decodeAll(Stream& stream) {
    OggVorbisFile file;
    if (file.ov_open(&stream, nullptr, 0, "tone.ogg") < 0)
        return 0;
    char pcm[4096];
    int section = 0;
    U64 total = 0;
    for (long n; (n = file.ov_read(pcm, sizeof pcm, 0, &section)) > 0;)
        total += U64(n);
    return total;
}

// Each read the library makes of an Ogg sound's stream refused in turn, many times over. Before,
// the callback turned the refusal into the end of the file: the load was accepted with the rest of
// the sound missing (or as a file that is not Vorbis). Now the refusal reaches the load's boundary
// once the library has returned, and what the library held is cleared.
TEST_F(SoundLoads, EachReadOfAnOggStreamRefusedForMemoryRefusesTheLoadAndKeepsNothing) {
    std::string ogg = storedFixture("tone-mono.ogg");
    RefusingStream clean(ogg, 0);
    const U64 whole = decodeAll(clean);
    ASSERT_GT(whole, 0u);
    const U32 reads = clean.reads;
    ASSERT_GT(reads, 1u);
    const auto refusedAt = [&](U32 k) {
        RefusingStream stream(ogg, k);
        U64 failed = 0;
        U64 got = 0;
        const bool loaded = Memory::tryLoad([&] { got = decodeAll(stream); }, &failed);
        return !loaded && failed == 4096;
    };
    for (U32 k = 1; k <= reads; ++k)
        EXPECT_TRUE(refusedAt(k)) << "read " << k << " of " << reads;
    const Memory::HeapFigures heaps = Memory::heapFigures();
    const size_t host = mallinfo2().uordblks;
    for (int round = 0; round < 200; ++round)
        for (U32 k = 1; k <= reads; ++k)
            ASSERT_TRUE(refusedAt(k));
    const size_t now = mallinfo2().uordblks;
    std::printf("Ogg reads refused: %u reads x 200, host memory in use %zu -> %zu bytes\n", reads, host, now);
    EXPECT_LE(now, host + (64u << 10));
    EXPECT_EQ(Memory::heapFigures(), heaps);
    RefusingStream again(ogg, 0);
    EXPECT_EQ(decodeAll(again), whole);
}

class MidiLoads : public DiscFixture {
protected:
    void SetUp() override {
        DiscFixture::SetUp();
        audioScriptStartUp();
        writeFile("m/a4.mid", bytesOfSmf(smfWrite(125, {{150, 150, 69, 127}}, {})));
        // Every track an empty chunk: 8 bytes in the file, a track record in each instance.
        std::string many = std::string("MThd") + be32(6) + be16(1) + be16(65535) + be16(96);
        for (int i = 0; i < 65535; ++i)
            many += std::string("MTrk") + be32(0);
        writeFile("m/many.mid", many);
        writeFile("m/set.wt", "wave table bytes");
        writeFile("m/set.pcm", "sample set bytes");
        remount();
        ResourceManager->searchPath("m");
        midiSystemInit();
        AXInit();
        ASSERT_TRUE(Audio::OpenALInit());
        Memory::failScopedAllocation(0);
    }
    void TearDown() override {
        MidiInstance::destroyAll();
        Audio::OpenALShutdown();
        AXQuit();
        DiscFixture::TearDown();
    }
    static std::string bytesOfSmf(const std::vector<U8>& v) { return std::string(v.begin(), v.end()); }
    static std::string be16(U32 v) { return std::string{char(v >> 8 & 0xFF), char(v & 0xFF)}; }
    static std::string be32(U32 v) { return be16(v >> 16) + be16(v & 0xFFFF); }
    // Called as a script calls them, without compiling a line each time.
    static S32 create(const char* midi) {
        const char* argv[] = {"midiCreate", midi, "m/set.wt", "m/set.pcm"};
        return std::atoi(Con::execute(4, argv));
    }
    static void destroy(S32 id) {
        const std::string text = std::to_string(id);
        const char* argv[] = {"midiDestroy", text.c_str()};
        Con::execute(2, argv);
    }
};

TEST_F(MidiLoads, EveryAllocationOfAMidiInstanceFailingInTurnRefusesItAndGivesBackItsMemory) {
    S32 id = 0;
    LogWatch refusal("m/a4.mid: not enough memory");
    const loadSweep::Result result = loadSweep::sweep(
        [&] {
            id = create("m/a4.mid");
            refusal.look();
            return id > 0;
        },
        [&] { destroy(id); });
    std::printf("load sweep: MIDI: %llu allocations, %llu refused, %llu survived\n",
                (unsigned long long)result.allocations, (unsigned long long)result.refused,
                (unsigned long long)result.survived);
    RecordProperty("allocations", int(result.allocations));
    EXPECT_TRUE(refusal.seen);
}

// Before, each instance of a file of 65,535 empty tracks took 2 MiB that nothing checked, and
// about the fortieth ended the game with "kioAlloc: alloc failed".
TEST_F(MidiLoads, InstancesOfAFileOfManyTracksAreRefusedByNameWhenTheirTracksNoLongerFit) {
    SKIP_WITH_SYSTEM_MALLOC();
    PanicThrows halts;
    ASSERT_GT(create("m/a4.mid"), 0); // the files loaded: what a first touch makes stays
    MidiInstance::destroyAll();
    const S32 first = create("m/many.mid");
    ASSERT_GT(first, 0);
    destroy(first);
    LogWatch refusal("m/many.mid: not enough memory for its 65535 tracks");
    std::vector<S32> made;
    made.reserve(200);
    const Memory::HeapFigures base = Memory::heapFigures();
    S32 id = 0;
    for (int i = 0; i < 200; ++i) {
        ASSERT_NO_THROW(id = create("m/many.mid")) << "a sequence's tracks halted the game";
        refusal.look();
        if (id <= 0)
            break;
        made.push_back(id);
    }
    EXPECT_LE(id, 0) << "200 instances of 2 MiB each fitted";
    EXPECT_GE(made.size(), 10u);
    EXPECT_TRUE(refusal.seen);
    for (S32 m : made)
        destroy(m);
    EXPECT_EQ(Memory::heapFigures(), base);
}

} // namespace
