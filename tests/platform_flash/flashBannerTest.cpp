// The save banner's rules: header fields, cut titles, the icons that are stored, and what is
// refused (read back with the test-only banner reader).
#include "platform/flash/flashStream.h"

#include "bannerReader.h"
#include "flashDirFixture.h"
#include "platform/platformShutdown.h"
#include "sdk/nand/nand.h"
#include "sdk/os/hostConfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using FS = FlashStream;

// Sets up the flash store on a fresh directory and prepares a valid picture with eight valid
// icons. A test spoils one input, calls write() and looks at the banner file. The file's content
// from before the test is kept, so that a refused write can be shown to have left it untouched.
class FlashBannerTest : public FlashDirTest {
protected:
    void SetUp() override {
        FlashDirTest::SetUp();
        ASSERT_TRUE(FS::init({}));
        g_savingFlash.store(false);
        before = bytes();
        // One colour per image: the picture white, icon i grey level i.
        pictureTexels.assign(192 * 64 * 2, 0xff);
        for (int i = 0; i < 8; ++i) {
            iconTexels[i].assign(48 * 48 * 2, 0);
            // The high byte holds the opaque bit and the five red bits. Icon 5 becomes 0x94 0x00:
            // red 5, with green and blue 0.
            for (size_t t = 0; t < iconTexels[i].size(); t += 2)
                iconTexels[i][t] = U8(0x80 | (i << 2));
            // The images only point at the texels, so the address is taken after assign(), which
            // may move the buffer.
            icons[i] = {48, 48, 5, iconTexels[i].data()};
            iconPointers[i] = &icons[i];
            speeds[i] = FS::SpeedNormal;
        }
        picture = {192, 64, 5, pictureTexels.data()};
    }
    std::vector<U8> bytes() {
        // A file that cannot be opened yields an empty vector.
        std::ifstream in(dir / "banner.bin", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    BannerContents read() {
        // The reader has to accept the file before any field is compared; its own error text
        // explains a failure.
        const std::vector<U8> b = bytes();
        BannerContents c;
        std::string error;
        EXPECT_TRUE(readBanner(b.data(), b.size(), c, error)) << error;
        return c;
    }
    bool write(const char* title = "Brask Zarod", const char* comment = "", FS::AnimationMode mode = FS::AnimBounce) {
        return FS::writeBanner(title, comment, &picture, iconPointers, speeds, mode);
    }

    std::vector<U8> before, pictureTexels, iconTexels[8];
    FS::BannerImage picture, icons[8];
    const FS::BannerImage* iconPointers[8];
    FS::AnimationSpeed speeds[8];
};

TEST_F(FlashBannerTest, TheGamesBannerHasItsHeaderFieldsAndEightIcons) {
    ASSERT_TRUE(write());
    // 24736 bytes come before the icons, 24576 of them the picture at two bytes a texel. Eight
    // icons of 48 x 48 x 2 = 4608 bytes bring the total to 61600.
    EXPECT_EQ(bytes().size(), 61600u);
    const BannerContents c = read();
    EXPECT_EQ(c.flags, 0u);
    // Each icon has two bits, icon 0 in the lowest. Normal speed is 2, and eight times binary 10
    // gives 0xAAAA.
    EXPECT_EQ(c.speeds, 0xAAAA);
    EXPECT_EQ(c.title, u"Brask Zarod");
    EXPECT_EQ(c.comment, u" ") << "an empty comment is one space";
    ASSERT_EQ(c.icons.size(), 8u);
    EXPECT_EQ(c.picture[0], 255);
    // Five bits widen to eight by repeating the top bits below: 5 becomes 40 | 1 = 41.
    EXPECT_EQ(c.icons[5][0], U8((5 << 3) | (5 >> 2))) << "icon 5 keeps its own texels";
}

TEST_F(FlashBannerTest, SpeedsModeAndLongTexts) {
    speeds[0] = FS::SpeedFast, speeds[1] = FS::SpeedSlow, speeds[2] = FS::AnimationSpeed(9);
    iconPointers[3] = nullptr; // icons after a missing one are not stored
    ASSERT_TRUE(write("A title of exactly forty characters, yes", "c", FS::AnimLoop));
    const BannerContents c = read();
    // Fast is stored as 3 and slow as 1, while the unknown speed 9 falls back to normal, 2.
    // Together that is 0x27, and the fields of the icons that are not stored stay 0.
    EXPECT_EQ(c.speeds, 0x0000 | 3 | 1 << 2 | 2 << 4);
    // Looping sets this flag; the bouncing mode of the other tests leaves the flags at 0.
    EXPECT_EQ(c.flags, 0x10u);
    // The title is cut to 31 characters, even in the middle of a word.
    EXPECT_EQ(c.title, u"A title of exactly forty charac");
    EXPECT_EQ(c.icons.size(), 3u);
    const std::vector<U8> b = bytes();
    EXPECT_EQ(b[24736 + 3 * 4608], 0) << "the fourth icon's place stays clear";
}

TEST_F(FlashBannerTest, ABadPictureOrIconWritesNothing) {
    // One way to make the inputs invalid. The function changes the fixture's images in place, so
    // each row needs a new SetUp().
    struct Row {
        const char* what;
        void (*spoil)(FS::BannerImage& picture, FS::BannerImage* icons);
    };
    const Row rows[] = {
        {"picture swapped to 64 x 192", [](FS::BannerImage& p, FS::BannerImage*) { std::swap(p.width, p.height); }},
        {"picture in another format", [](FS::BannerImage& p, FS::BannerImage*) { p.gxFormat = 4; }},
        {"picture without texels", [](FS::BannerImage& p, FS::BannerImage*) { p.texels = nullptr; }},
        {"icon 2 of 32 x 32", [](FS::BannerImage&, FS::BannerImage* i) { i[2].width = i[2].height = 32; }},
        {"icon 7 without texels", [](FS::BannerImage&, FS::BannerImage* i) { i[7].texels = nullptr; }},
    };
    // Each row starts afresh: the directory the fixture made goes first, or it would be left behind.
    TearDown();
    for (const Row& row : rows) {
        SetUp();
        row.spoil(picture, icons);
        EXPECT_FALSE(write()) << row.what;
        EXPECT_EQ(bytes(), before) << row.what;
        TearDown();
    }
    // Sets up once more for the checks below, and also so that the framework's own TearDown() has
    // a matching setup to undo.
    SetUp();
    EXPECT_FALSE(FS::writeBanner("t", "c", nullptr, iconPointers, speeds, FS::AnimBounce)) << "no picture";
    EXPECT_EQ(bytes(), before);
    FS::reset();
    EXPECT_FALSE(write()) << "the store is not set up";
}

// A banner whose saving fails when the stream closes is reported as not written, and the old
// file stays as it was.
TEST_F(FlashBannerTest, AFailedCloseIsReportedAsNotWritten_DecidedDeviation) {
    // Saving can fail while data is written or only at the close, and both must count as not
    // written. A fault serves for one failure: nothing clears it, yet the write after the loop
    // succeeds.
    for (NANDHostOp op : {NANDHostOp::Write, NANDHostOp::Close}) {
        NANDHostInjectFault(op, "banner.bin", NAND_ERR_ACCESS);
        EXPECT_FALSE(write()) << int(op);
        EXPECT_EQ(bytes(), before) << int(op);
    }
    EXPECT_TRUE(write());
    EXPECT_EQ(bytes().size(), 61600u);
}

TEST(BannerReader, RGB5A3TexelsDecodeFromTheirTiles) {
    // An 8 x 4 image: two tiles. Tile 0 opaque red; tile 1 translucent, alpha 3 of 7, blue 15.
    U8 tiles[8 * 4 * 2];
    // 0xfc00 has the top bit set, meaning opaque, and red at its maximum of 31.
    for (int t = 0; t < 16; ++t)
        tiles[2 * t] = 0xfc, tiles[2 * t + 1] = 0x00;
    // 0x300f has the top bit clear, so three bits of alpha (3) and four bits per colour follow,
    // with blue 15.
    for (int t = 16; t < 32; ++t)
        tiles[2 * t] = 0x30, tiles[2 * t + 1] = 0x0f;
    U8 rgba[8 * 4 * 4];
    decodeRGB5A3(tiles, 8, 4, rgba);
    // Three bits of alpha widen to eight by repetition: 3 gives 96 + 12 + 1 = 109.
    const U8 red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, U8(3 << 5 | 3 << 2 | 3 >> 1)};
    // The output is in plain rows of 8 pixels. Pixel 3 of row 1 comes from tile 0, pixel 4 of row
    // 2 from tile 1.
    EXPECT_EQ(std::memcmp(rgba + (1 * 8 + 3) * 4, red, 4), 0);
    EXPECT_EQ(std::memcmp(rgba + (2 * 8 + 4) * 4, blue, 4), 0);
}

} // namespace
