// The Ogg Vorbis reader against oggdec's decode of the same files (tests/data/audio, made by
// make-ogg-fixtures.sh): equal lengths, samples within the conversion's rounding, seeks, links.
#include "audio/oggVorbisFile.h"
#include "core/memStream.h"
#include "../sdk_ax/signalMeasure.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

std::vector<U8> fixture(const char* name) {
    std::ifstream in(std::string(BRASK_TEST_DATA) + "/audio/" + name, std::ios::binary);
    return std::vector<U8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<S16> littleEndian16(const std::vector<U8>& raw) {
    std::vector<S16> out(raw.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = S16(raw[2 * i] | raw[2 * i + 1] << 8);
    return out;
}

struct OpenFile {
    std::vector<U8> bytes;
    std::unique_ptr<MemStream> stream;
    OggVorbisFile ogg;
    int result;
    explicit OpenFile(std::vector<U8> data) : bytes(std::move(data)) {
        stream = std::make_unique<MemStream>(U32(bytes.size()), bytes.data(), true, false);
        result = ogg.ov_open(stream.get(), nullptr, 0);
    }
    ~OpenFile() { ogg.ov_clear(); }
    // Everything left, read in pieces of `piece` bytes.
    std::vector<S16> readAll(int piece, bool bigEndian = false) {
        std::vector<U8> raw;
        std::vector<char> buf(piece);
        for (;;) {
            long n = ogg.ov_read(buf.data(), piece, bigEndian, nullptr);
            if (n == -3)
                continue;
            if (n <= 0)
                break;
            raw.insert(raw.end(), buf.begin(), buf.begin() + n);
        }
        if (bigEndian)
            for (size_t i = 0; i + 1 < raw.size(); i += 2)
                std::swap(raw[i], raw[i + 1]);
        return littleEndian16(raw);
    }
};

// The reader scales by 32767 and truncates toward zero; oggdec scales by 32768 and rounds. So a
// sample is never more than 2 away, and against oggdec's value brought to the reader's scale the
// reader's lies half a step nearer zero on average: below it for positive samples, above it for
// negative ones. Rounding, or the other scale, moves those means well away from a half.
void expectMatchesReference(const std::vector<S16>& ours, const std::vector<S16>& ref) {
    ASSERT_EQ(ours.size(), ref.size());
    int worst = 0;
    double sum[2] = {0, 0};
    int count[2] = {0, 0};
    for (size_t i = 0; i < ref.size(); ++i) {
        worst = std::max(worst, std::abs(int(ours[i]) - int(ref[i])));
        if (std::abs(int(ref[i])) < 64)
            continue;
        const int side = ref[i] > 0 ? 0 : 1;
        sum[side] += double(ours[i]) - double(ref[i]) * 32767.0 / 32768.0;
        ++count[side];
    }
    EXPECT_LE(worst, 2);
    ASSERT_GT(count[0], 100);
    ASSERT_GT(count[1], 100);
    EXPECT_NEAR(sum[0] / count[0], -0.5, 0.1) << "positive samples";
    EXPECT_NEAR(sum[1] / count[1], 0.5, 0.1) << "negative samples";
}

TEST(OggVorbisFile, DecodesLikeOggdecWithExactLengths) {
    for (const char* name : {"tone-mono", "tone-stereo"}) {
        OpenFile f(fixture((std::string(name) + ".ogg").c_str()));
        ASSERT_EQ(f.result, 0) << name;
        std::vector<S16> ref = littleEndian16(fixture((std::string(name) + ".raw").c_str()));
        int channels = f.ogg.ov_info(-1)->channels;
        EXPECT_EQ(f.ogg.ov_pcm_total(-1) * channels, S64(ref.size())) << name;
        // An odd piece size returns whole frames only.
        std::vector<S16> ours = f.readAll(4095);
        expectMatchesReference(ours, ref);
        char buf[16];
        EXPECT_EQ(f.ogg.ov_read(buf, sizeof buf, 0, nullptr), 0); // end of file, again and again
        EXPECT_EQ(f.ogg.ov_read(buf, sizeof buf, 0, nullptr), 0);
    }
}

TEST(OggVorbisFile, BigEndianOutputIsTheSameSamplesSwapped) {
    OpenFile a(fixture("tone-mono.ogg")), b(fixture("tone-mono.ogg"));
    EXPECT_EQ(a.readAll(4096, true), b.readAll(4096, false));
}

TEST(OggVorbisFile, ReadShorterThanAFrameReturnsNothingWithoutEnding) {
    OpenFile f(fixture("tone-stereo.ogg"));
    char buf[4];
    EXPECT_EQ(f.ogg.ov_read(buf, 3, 0, nullptr), 0);
    EXPECT_EQ(f.ogg.ov_read(buf, 4, 0, nullptr), 4);
}

TEST(OggVorbisFile, SeeksReturnToTheSameSamples) {
    OpenFile f(fixture("tone-mono.ogg"));
    std::vector<S16> ref = littleEndian16(fixture("tone-mono.raw"));
    std::vector<S16> first = f.readAll(4096);
    ASSERT_EQ(f.ogg.ov_pcm_seek(0), 0);
    EXPECT_EQ(f.ogg.ov_time_tell(), 0.0);
    EXPECT_EQ(f.readAll(4096), first);
    ASSERT_EQ(f.ogg.ov_pcm_seek(11025), 0);
    EXPECT_EQ(f.ogg.ov_pcm_tell(), 11025);
    std::vector<S16> tail = f.readAll(4096);
    ASSERT_EQ(tail.size(), ref.size() - 11025);
    expectMatchesReference(tail, std::vector<S16>(ref.begin() + 11025, ref.end()));
    ASSERT_EQ(f.ogg.ov_time_seek(0.5), 0);
    EXPECT_NEAR(f.ogg.ov_time_tell(), 0.5, 1e-6);
    S64 before = f.ogg.ov_pcm_tell();
    EXPECT_EQ(f.ogg.ov_time_seek(5.0), -131);
    EXPECT_EQ(f.ogg.ov_pcm_tell(), before);
}

TEST(OggVorbisFile, ChainedFileSumsItsLinks) {
    OpenFile f(fixture("chained.ogg"));
    ASSERT_EQ(f.result, 0);
    EXPECT_EQ(f.ogg.ov_pcm_total(-1), 22050 + 22050);
    EXPECT_EQ(f.ogg.ov_pcm_total(0), 22050);
    EXPECT_EQ(f.ogg.ov_pcm_total(1), 22050);
    EXPECT_NEAR(f.ogg.ov_time_total(-1), 1.5, 1e-9);
    EXPECT_EQ(f.ogg.ov_info(1)->channels, 2);
    EXPECT_EQ(f.ogg.ov_info(2), nullptr);
    EXPECT_EQ(f.ogg.ov_pcm_total(2), -131);
    // Both links decode, the second with its own channel count, each as oggdec decodes it alone
    // (oggdec's own decode of the chain loses the first link).
    std::vector<S16> ref = littleEndian16(fixture("tone-mono.raw"));
    std::vector<S16> second = littleEndian16(fixture("tone-stereo.raw"));
    ref.insert(ref.end(), second.begin(), second.end());
    expectMatchesReference(f.readAll(4096), ref);
}

TEST(OggVorbisFile, NotVorbisAndDamagedFilesAreRefusedAndLeaveTheReaderCleared) {
    OpenFile text(std::vector<U8>(5000, 'x'));
    EXPECT_EQ(text.result, -132);
    EXPECT_EQ(text.ogg.ov_pcm_total(-1), -131);
    std::vector<U8> damaged = fixture("tone-mono.ogg");
    for (size_t i = 40; i < 200; ++i)
        damaged[i] ^= 0x5A;
    OpenFile bad(damaged);
    EXPECT_LT(bad.result, 0);
    char buf[64];
    EXPECT_EQ(bad.ogg.ov_read(buf, 64, 0, nullptr), -131);
    std::vector<U8> cut = fixture("tone-mono.ogg");
    cut.resize(cut.size() / 2); // headers intact, the end missing
    OpenFile half(cut);
    if (half.result == 0)
        half.readAll(4096); // decodes what is there and stops
}

} // namespace

namespace {

// A memory stream that notes the size of every read.
class CountingStream : public MemStream {
public:
    using MemStream::MemStream;
    std::vector<U32> reads;

protected:
    bool _read(U32 size, void* buffer) override {
        reads.push_back(size);
        return MemStream::_read(size, buffer);
    }
};

} // namespace

// The decoding library decides the size of its reads and of its steps when it searches pages; the
// reader serves what it asks for rather than fixed 8,500-byte pieces (decided), and the file still
// decodes to its last sample, whatever its size.
TEST(OggVorbisFile, ReadsInTheDecodingLibrarysOwnPieces_DecidedDeviation) {
    std::vector<U8> bytes = fixture("tone-stereo.ogg");
    ASSERT_NE(bytes.size() % 8500, 0u);
    std::vector<S16> ref = littleEndian16(fixture("tone-stereo.raw"));
    CountingStream stream(U32(bytes.size()), bytes.data(), true, false);
    OggVorbisFile ogg;
    ASSERT_EQ(ogg.ov_open(&stream, nullptr, 0), 0);
    std::vector<S16> samples;
    char buf[4096];
    for (;;) {
        const long n = ogg.ov_read(buf, sizeof buf, 0, nullptr);
        if (n == -3)
            continue;
        if (n <= 0)
            break;
        for (long i = 0; i + 1 < n; i += 2)
            samples.push_back(S16(U8(buf[i]) | U8(buf[i + 1]) << 8));
    }
    ogg.ov_clear();
    EXPECT_EQ(samples.size(), ref.size());
    ASSERT_FALSE(stream.reads.empty());
    for (U32 size : stream.reads)
        EXPECT_LT(size, 8500u);
}
