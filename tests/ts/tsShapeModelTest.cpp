// The shape data model: integer sets, derived data of init, lookups, material lists and IFLs.
#include "shapeTestUtil.h"

#include "core/memStream.h"
#include "core/stringTable.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace shapetest;

namespace {

// Returns what a set writes to a stream as 32-bit words. The stream position after the write gives
// the length, and the 64 bytes leave room for two leading words and the six words of a full set.
std::vector<U32> words(const TSIntegerSet& set) {
    std::vector<char> buf(64);
    MemStream s(U32(buf.size()), buf.data(), false, true);
    s.setStatus(Stream::Ok);
    EXPECT_TRUE(set.write(&s));
    std::vector<U32> out(s.getPosition() / 4);
    std::memcpy(out.data(), buf.data(), out.size() * 4);
    return out;
}

TEST(IntegerSet, StreamWords) {
    TSIntegerSet empty, bit40;
    bit40.set(40);
    EXPECT_EQ(words(empty), (std::vector<U32>{0, 0}));
    // The second word counts the words that follow, up to the last one with a bit set. Bit 40 is
    // bit 8 of word 1, so two words follow: 0 and 0x100.
    EXPECT_EQ(words(bit40), (std::vector<U32>{0, 2, 0, 0x100}));

    // A word count above six is refused; missing words read as zero.
    U32 seven[9] = {0, 7, 1, 1, 1, 1, 1, 1, 1};
    MemStream s(sizeof(seven), seven, true, false);
    s.setStatus(Stream::Ok);
    TSIntegerSet set;
    EXPECT_FALSE(set.read(&s));
    U32 one[3] = {0, 1, 0x80000001};
    MemStream s1(sizeof(one), one, true, false);
    s1.setStatus(Stream::Ok);
    // Filling the set first shows that read replaces the old bits: the one stored word sets bits 0
    // and 31, and bits 32 and 191 must be gone.
    set.setAll();
    ASSERT_TRUE(set.read(&s1));
    EXPECT_TRUE(set.test(0) && set.test(31) && !set.test(32) && !set.test(191));
}

TEST(IntegerSet, RangesAndIteration) {
    TSIntegerSet a, b;
    // setAll(n) sets bits 0 to n - 1. 33 spills one bit into the second word, while 32 ends
    // exactly at a word's edge.
    a.setAll(33);
    EXPECT_TRUE(a.test(32) && !a.test(33));
    b.setAll(32);
    EXPECT_TRUE(b.test(31) && !b.test(32));
    TSIntegerSet empty;
    // On an empty set start() gives 192, one past the largest bit, so a loop that runs while i <
    // 192 does not enter its body.
    EXPECT_EQ(empty.start(), 192);
    EXPECT_EQ(empty.end(), 0);
    EXPECT_FALSE(empty.testAll(192));
    TSIntegerSet c;
    c.set(3), c.set(64), c.set(191);
    std::vector<S32> seen;
    for (S32 i = c.start(); i < 192; c.next(i))
        seen.push_back(i);
    EXPECT_EQ(seen, (std::vector<S32>{3, 64, 191}));
    // end() is one past the highest set bit, here 191 + 1.
    EXPECT_EQ(c.end(), 192);
    // Bits 0 to 32 less bits 0 to 31 leave only 32. The overlap that follows is a union: 32 joins
    // 3, 64 and 191, which makes four.
    a.takeAway(b);
    EXPECT_EQ(a.start(), 32);
    a.overlap(c);
    EXPECT_EQ(a.count(), 4);
}

class ShapeModel : public SampleShapeTest {};

TEST_F(ShapeModel, NamesAreFoundIgnoringCaseAndTheLowerIndexWins) {
    auto shape = fresh();
    ASSERT_TRUE(shape);
    S32 arm = shape->findName("Arm");
    ASSERT_GE(arm, 0);
    EXPECT_EQ(shape->findName("ARM"), arm);
    EXPECT_EQ(shape->findNode("aRm"), 1);
    EXPECT_EQ(shape->findNode("mount0"), 3);
    EXPECT_EQ(shape->findName("nothing"), -1);
    EXPECT_EQ(shape->findNode("nothing"), -1);
    EXPECT_EQ(shape->findSequence("FADE"), 1);
    EXPECT_EQ(shape->findDetail("detail50"), 1);
    // The added name differs from name 0 only in case, so a search that ignores case matches both
    // and must return the lower index.
    shape->names.push_back(StringTable->insert("ROOT", true));
    EXPECT_EQ(shape->findName("root"), 0);
}

TEST_F(ShapeModel, ChainsAndCounts) {
    auto shape = fresh();
    ASSERT_TRUE(shape);
    // The links are node indices: node 0 leads to its child 1, whose sibling is 3 and whose own
    // child is 2.
    EXPECT_EQ(shape->nodes[0].firstChild, 1);
    EXPECT_EQ(shape->nodes[1].nextSibling, 3);
    EXPECT_EQ(shape->nodes[1].firstChild, 2);
    EXPECT_EQ(shape->nodes[0].firstObject, 0);
    EXPECT_EQ(shape->nodes[1].firstObject, 1);
    // The skin object hangs from no node.
    EXPECT_EQ(shape->objects[3].node, -1);
    // Box 12, lathe 3 strips of 18 indices (16 each), hidden box 12, skinned tube 36.
    EXPECT_EQ(shape->details[0].polyCount, 12 + 48 + 12 + 36);
    EXPECT_EQ(shape->meshFrameCount, 1u);
    EXPECT_EQ(shape->flags & TSShape::AnyScale, 0u);
}

TEST_F(ShapeModel, FadeValues) {
    // The fade of detail 0 depends on its own size and on the detail after it. An ordinary next
    // detail gives -1 for both values, a billboard (subtree -1) gives 0.15 and 0.1, a negative
    // size of its own gives 0 for both, and a negative size of the next gives 0 and -1.
    struct Case {
        F32 size0, size1;
        S32 subtree1;
        F32 in0, out0;
    } cases[] = {{100, 50, 0, -1.0f, -1.0f}, {100, 50, -1, 0.15f, 0.1f}, {-1, 50, 0, 0, 0}, {100, -1, 0, 0, -1.0f}};
    for (const Case& c : cases) {
        auto shape = fresh();
        ASSERT_TRUE(shape);
        shape->details[0].size = c.size0;
        shape->details[1].size = c.size1;
        shape->details[1].subtree = c.subtree1;
        shape->init();
        EXPECT_EQ(shape->alphaIn[0], c.in0) << c.size0 << " " << c.size1 << " " << c.subtree1;
        EXPECT_EQ(shape->alphaOut[0], c.out0) << c.size0 << " " << c.size1 << " " << c.subtree1;
    }
    auto shape = fresh();
    // Detail 2 gets the same pair as a detail whose successor has a negative size.
    EXPECT_EQ(shape->alphaIn[2], 0.0f);
    EXPECT_EQ(shape->alphaOut[2], -1.0f);
}

TEST_F(ShapeModel, SkippedDetailsDrawTheFirstLoadedOne) {
    // The expected value for detail d is the larger of d and the skip count, with the skip count
    // held between 0 and the smallest visible detail. Skip 5 with visible 2 gives 2 for both
    // details; skip -3 counts as 0 and leaves 0 and 1.
    struct Case {
        S32 skip, visible;
        S32 expect0, expect1;
    } cases[] = {{2, 2, 2, 2}, {1, 2, 1, 1}, {0, 2, 0, 1}, {5, 2, 2, 2}, {2, 1, 1, 1}, {-3, 2, 0, 1}};
    for (const Case& c : cases) {
        // Each case needs its own shape because init overwrites objectDetail, and a reused shape
        // would carry over the redirection of the case before.
        auto shape = fresh();
        ASSERT_TRUE(shape);
        TSShape::smNumSkipLoadDetails = c.skip;
        shape->smallestVisibleDetail = c.visible;
        shape->init();
        // The skip count is static and would affect every later init, so it goes back to 0 before
        // the checks.
        TSShape::smNumSkipLoadDetails = 0;
        EXPECT_EQ(shape->details[0].objectDetail, c.expect0) << c.skip << "/" << c.visible;
        EXPECT_EQ(shape->details[1].objectDetail, c.expect1) << c.skip << "/" << c.visible;
    }
}

TEST_F(ShapeModel, FirstTranslucentObjectOfTheSubtree) {
    // first is an object index. Material 1 is used by object 0 and material 2 by object 2, so the
    // two flag words decide where the search stops; 4 is one past the last object of subtree 0.
    struct Case {
        U32 flags1, flags2;
        S32 first;
        bool translucent;
    } cases[] = {
        {0x47, 0x08000003, 0, true},        // the grid of object 0 uses the glass
        {0x3, 0x08000003, 4, false},        // nothing translucent: the end of the range
        {0x3, 0x4, 2, true},                // the third object
        {0x20000047, 0x80000004, 4, false}, // auxiliary maps do not count
    };
    for (const Case& c : cases) {
        auto shape = fresh();
        ASSERT_TRUE(shape);
        shape->materialList->setFlags(1, c.flags1);
        shape->materialList->setFlags(2, c.flags2);
        // The first translucent index and the shape's flag are derived from the material flags, so
        // init has to run after setFlags.
        shape->init();
        EXPECT_EQ(shape->subtreeFirstTranslucentObject[0], c.first) << std::hex << c.flags1;
        EXPECT_EQ((shape->flags & TSShape::HasTranslucency) != 0, c.translucent);
    }
}

TEST_F(ShapeModel, BoundsOfADetail) {
    auto shape = fresh();
    ASSERT_TRUE(shape);
    Box3F box(1, 2, 3, 4, 5, 6), untouched = box;
    // Detail -1 has no bounds to compute and leaves the caller's box as it was.
    shape->computeBounds(-1, box);
    EXPECT_EQ(box.min, untouched.min);
    shape->computeBounds(0, box);
    // The base box spans 2 x 2 at the root, the small box at mount0 reaches below it, and the
    // arm on its node at z = 1 reaches up to z = 2.
    EXPECT_EQ(box.min.x, -1.0f);
    EXPECT_FLOAT_EQ(box.min.z, -0.05f);
    EXPECT_NEAR(box.max.z, 2.0f, 1e-5f);
}

// Material lists written by hand in the layout of each version.
std::string materialBytes(S32 version, const char* name, U32 flags) {
    std::string out;
    auto u32 = [&](U32 v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    auto f32 = [&](F32 v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    out.push_back(1);
    u32(1);
    out.push_back(char(std::strlen(name)));
    out += name;
    // Fields are present only from the version that introduced them, in this order: flags from 2,
    // map indices from 5 with one more from 25, detail scale from 12, reflection amount from 21. A
    // reader given the wrong version would lose its place.
    if (version >= 2)
        u32(flags);
    if (version >= 5) {
        u32(0), u32(U32(-1)), u32(U32(-1));
        if (version >= 25)
            u32(U32(-1));
    }
    if (version >= 12)
        f32(2.0f);
    if (version >= 21)
        f32(0.5f);
    return out;
}

TEST(MaterialList, VersionsOfTheStoredLayout) {
    // Version 1 stores no flags and reads as 0x3 whatever the row gives. A stored 0x5 becomes 0x45
    // at version 15 but stays 0x5 at 25. A name ending in .ifl is dropped below version 6 by its
    // extension, and from 6 on only when the flags hold 0x08000000.
    struct Case {
        S32 version;
        const char* name;
        U32 flags;
        U32 expectFlags;
        bool named;
        F32 scale, amount;
    } cases[] = {
        {1, "dir/wood.png", 0x4, 0x3, true, 1.0f, 1.0f},
        {5, "FLAME.IFL", 0x3, 0x3, false, 1.0f, 1.0f},
        {6, "flame.ifl", 0x3, 0x3, true, 1.0f, 1.0f},
        {6, "flame.ifl", 0x08000003, 0x08000003, false, 1.0f, 1.0f},
        {15, "glass.png", 0x5, 0x45, true, 2.0f, 1.0f},
        {25, "c:\\art\\glass.png", 0x5, 0x5, true, 2.0f, 0.5f},
        // An empty name is kept: the material draws untextured.
        {25, "", 0x3, 0x3, true, 2.0f, 0.5f},
    };
    for (const Case& c : cases) {
        std::string bytes = materialBytes(c.version, c.name, c.flags);
        MemStream s(U32(bytes.size()), bytes.data(), true, false);
        s.setStatus(Stream::Ok);
        TSMaterialList list;
        ASSERT_TRUE(list.read(s, c.version)) << c.version;
        EXPECT_EQ(list.getFlags(0), c.expectFlags) << c.version;
        EXPECT_EQ(list.getMaterialName(0) != nullptr, c.named) << c.version << c.name;
        // Files too old to store map indices get the same values as those written here: a material
        // reflects through itself, index 0, and has no bump or light map.
        EXPECT_EQ(list.getReflectionMap(0), 0);
        EXPECT_EQ(list.getBumpMap(0), -1);
        EXPECT_EQ(list.getLightMap(0), -1);
        EXPECT_EQ(list.getDetailMapScale(0), c.scale);
        EXPECT_EQ(list.getReflectionAmount(0), c.amount);
        if (c.named) {
            EXPECT_EQ(std::string(list.getMaterialName(0)).find_first_of("/\\"), std::string::npos);
        }
        // The writer always writes the current layout, and reads back the same.
        std::vector<char> out(256);
        MemStream w(U32(out.size()), out.data(), false, true);
        w.setStatus(Stream::Ok);
        ASSERT_TRUE(list.write(w));
        // The reader gets only the bytes that were written, so a list reading past its own end
        // fails instead of consuming the zeros behind it.
        MemStream r(w.getPosition(), out.data(), true, false);
        r.setStatus(Stream::Ok);
        TSMaterialList back;
        ASSERT_TRUE(back.read(r, 25));
        // Only files below version 6 hide a name for its ".ifl" extension alone.
        if (c.version >= 6 || c.named) {
            EXPECT_TRUE(back == list) << c.version;
        }
    }
}

TEST(MaterialList, DamagedListsAndEdits) {
    std::string bytes = materialBytes(25, "a", 3);
    // The cuts leave nothing at all, end inside the material count, and take one byte off the last
    // float.
    for (size_t cut : {size_t(0), size_t(3), bytes.size() - 1}) {
        MemStream s(U32(cut), bytes.data(), true, false);
        s.setStatus(Stream::Ok);
        TSMaterialList list;
        EXPECT_FALSE(list.read(s, 25)) << cut;
    }
    std::string badMap = bytes;
    U32 nine = 9;
    // The offset skips the leading byte, the count, the length byte with the one-letter name, and
    // the flags, which lands on the reflection map. Index 9 lies outside a list of one material,
    // so the read must fail.
    std::memcpy(badMap.data() + 1 + 4 + 2 + 4, &nine, 4);
    MemStream s(U32(badMap.size()), badMap.data(), true, false);
    s.setStatus(Stream::Ok);
    TSMaterialList list;
    EXPECT_FALSE(list.read(s, 25));

    TSMaterialList four;
    for (int i = 0; i < 4; ++i)
        four.push_back("m", 0);
    four.push_back("fifth", 0x3, U32(-1));
    // The -1 given for the fifth material is replaced by its own index, 4, and a material that
    // reflects through itself takes the reflection from its alpha.
    EXPECT_EQ(four.getReflectionMap(4), 4);
    EXPECT_TRUE(four.reflectionInAlpha(4));
    four.load(0, "shapes", false);
    for (U32 i = 0; i < four.getMaterialCount(); ++i)
        EXPECT_TRUE(four.getFlags(i) & TSMaterialList::NoMipMap);
}

// Texture hooks that count what each handle is held by, as the program's texture table does.
struct HeldTextures {
    static inline std::map<U32, int> held;
    static inline std::vector<std::string> loaded;
    static U32 load(const char* name, U32, bool) {
        loaded.push_back(name);
        // Handles count up from 1 in load order, which leaves 0 to mean no texture. A repeated
        // name would get a new handle.
        const U32 handle = U32(loaded.size());
        held[handle]++;
        return handle;
    }
    // Entries are not erased at zero, so a released texture shows as 0 and one released too often
    // would show as -1.
    static void release(U32 handle) { held[handle]--; }
    static void retain(U32 handle) { held[handle]++; }
    HeldTextures(bool withRetain) {
        held.clear();
        loaded.clear();
        TSMaterialList::smTextureHooks.load = load;
        TSMaterialList::smTextureHooks.release = release;
        TSMaterialList::smTextureHooks.retain = withRetain ? retain : nullptr;
    }
    // Declare this object before any list in a test. Locals are destroyed in reverse order, so the
    // lists still find the release hook when they let their textures go.
    ~HeldTextures() { TSMaterialList::smTextureHooks = {}; }
};

// A client shape instance draws with a copy of its shape's list: the copy must draw with the same
// textures (a copy without them drew every piece of the board in one flat colour), and each texture
// must outlive whichever list lets it go last.
TEST(MaterialList, ACopySharesTheTexturesAndHoldsEachOnceMore) {
    HeldTextures hooks(true);
    auto list = std::make_unique<TSMaterialList>();
    list->push_back("dark.png", 0);
    list->push_back("light.png", 0);
    // The unnamed material makes no load call and keeps texture 0, in the list and in its copy.
    list->push_back("", 0);
    list->load(0, "shapes", false);
    ASSERT_EQ(HeldTextures::loaded, (std::vector<std::string>{"shapes/dark.png", "shapes/light.png"}));
    auto copy = std::make_unique<TSMaterialList>(list.get());
    EXPECT_EQ(copy->getTexture(0), list->getTexture(0));
    EXPECT_EQ(copy->getTexture(1), list->getTexture(1));
    EXPECT_EQ(copy->getTexture(2), 0u);
    EXPECT_EQ(HeldTextures::held, (std::map<U32, int>{{1, 2}, {2, 2}}));
    // The original goes first, so the copy is left as the only holder: each count falls from 2 to
    // 1, and to 0 when the copy goes.
    list.reset();
    EXPECT_EQ(HeldTextures::held, (std::map<U32, int>{{1, 1}, {2, 1}}));
    copy.reset();
    EXPECT_EQ(HeldTextures::held, (std::map<U32, int>{{1, 0}, {2, 0}}));
}

TEST(MaterialList, HooksThatReleaseButCannotHoldLeaveTheCopyWithoutTextures) {
    HeldTextures hooks(false);
    auto list = std::make_unique<TSMaterialList>();
    list->push_back("dark.png", 0);
    list->load(0, "shapes", false);
    TSMaterialList copy(list.get());
    // Without a retain hook a copied handle would be released twice after being held once, so the
    // copy takes none. The texture's count then ends at 0, not -1.
    EXPECT_EQ(copy.getTexture(0), 0u);
    list.reset();
    EXPECT_EQ(HeldTextures::held, (std::map<U32, int>{{1, 0}}));
}

// A shape at the root of the tree has an empty folder; its textures are looked up by name alone.
TEST(MaterialList, AnEmptyFolderLoadsTexturesByName) {
    HeldTextures hooks(true);
    TSMaterialList list;
    list.push_back("board.png", 0);
    list.push_back("piece.png", 0);
    // An empty folder and a null one behave alike: no slash is put before the name.
    list.load(0, "", false);
    list.load(1, nullptr, false);
    EXPECT_EQ(HeldTextures::loaded, (std::vector<std::string>{"board.png", "piece.png"}));
}

TEST_F(ShapeModel, IflFrameLists) {
    TSShape* shape = load("sample-v25.dts");
    ASSERT_TRUE(shape);
    U32 before = shape->materialList->getMaterialCount();
    shape->readIflMaterials("");
    const TSShape::IflMaterial& ifl = shape->iflMaterials[0];
    // The frames are appended behind the materials already in the list, so the first one has the
    // old count as its index.
    EXPECT_EQ(ifl.firstFrame, S32(before));
    EXPECT_EQ(ifl.frameCount, 3);
    EXPECT_EQ(ifl.firstFrameTime, 0);
    ASSERT_EQ(shape->iflFrameEndTimes.size(), 3u);
    // End times are running sums in seconds: frames of 3, 2 and 1 thirtieths end at 0.1, 0.16667
    // and 0.2.
    EXPECT_FLOAT_EQ(shape->iflFrameEndTimes[0], 0.1f);
    EXPECT_NEAR(shape->iflFrameEndTimes[1], 0.16667f, 1e-4f);
    EXPECT_NEAR(shape->iflFrameEndTimes[2], 0.2f, 1e-6f);
    EXPECT_STREQ(shape->materialList->getMaterialName(before), "flame0");
    EXPECT_STREQ(shape->materialList->getMaterialName(before + 2), "flame2");
    EXPECT_EQ(shape->materialList->getFlags(before), U32(TSMaterialList::IflFrame));
    EXPECT_TRUE(shape->flags & TSShape::IflInit);
    // Read once only.
    shape->readIflMaterials("");
    EXPECT_EQ(shape->materialList->getMaterialCount(), before + 3);
}

TEST_F(ShapeModel, IflNamesAreConvertedInACopyAndMayNotLeaveTheFolder) {
    // A name with a parent step is refused even where it would lead back to the same folder, as
    // sub\..\flame.ifl does. FLAME.IFL is found because case is ignored.
    struct Case {
        const char* name;
        bool found;
    } cases[] = {{"sub\\..\\flame.ifl", false}, {"../flame.ifl", false}, {"missing.ifl", false}, {"FLAME.IFL", true}};
    for (const Case& c : cases) {
        auto shape = fresh();
        ASSERT_TRUE(shape);
        const char* interned = StringTable->insert(c.name, true);
        // The table's string is shared by whoever interned the same name, so turning its
        // backslashes in place would change it for all of them. This copy of the text shows
        // whether that happened.
        std::string before = interned;
        shape->names[size_t(shape->iflMaterials[0].nameIndex)] = interned;
        shape->readIflMaterials("");
        EXPECT_EQ(shape->iflMaterials[0].frameCount, c.found ? 3 : 0) << c.name;
        if (!c.found) {
            // With no frames, firstFrame falls back to the material's own slot, which keeps it a
            // valid index into the material list.
            EXPECT_EQ(shape->iflMaterials[0].firstFrame, shape->iflMaterials[0].materialSlot) << c.name;
        }
        EXPECT_EQ(before, interned);
    }
}

} // namespace
