// Shape images: the datablock's state records, what preload derives from the image shape and the
// network form; the slots' state machine driven by injected ticks, on a server shape and on a
// ghost, with test doubles for emitters.
#include "shapeTestSupport.h"

#include "core/bitStream.h"
#include "game/shapes/shapeBaseImageData.h"
#include "math/mQuat.h"
#include "net/netStringTable.h"
#include "scene/lightInfo.h"
#include "sim/sim.h"
#include "sim/simSet.h"
#include "ts/tsShapeInstance.h"
#include "ts/tsThread.h"

#include <cmath>
#include <functional>
#include <string>

using namespace shapetest;

namespace {

// One log for the whole process, because emitters are made deep inside the slot code and the tests
// hold no pointer to them. Entries keep the order of the calls, so a test can check that one
// emitter is retired before the next is created.
struct EmitterLog {
    std::vector<std::string> events;
};
EmitterLog gEmitterLog;

// Stands in for a real emitter: it emits no particles and only writes calls to the log, under the
// name of its datablock.
class FakeEmitter : public ParticleEmitter {
public:
    FakeEmitter(ParticleEmitterData* data, std::string n) : name(std::move(n)) { onNewDataBlock(data); }
    // Only the elapsed milliseconds are logged. Positions, axis and velocity are dropped, so no
    // test here can check where particles would appear.
    void emitParticles(const Point3F&, bool, const Point3F&, const Point3F&, U32 ms) override {
        gEmitterLog.events.push_back("emit " + name + " " + std::to_string(ms));
    }
    // Deletes itself at once, since it has no particles to wait for. A caller must treat its
    // pointer as dead after this call.
    void deleteWhenEmpty() override {
        gEmitterLog.events.push_back("deleteWhenEmpty " + name);
        deleteObject();
    }
    std::string name;
};

// The factory that SetUp installs in place of the normal image services. Logging "create" here,
// before the object exists, puts each creation in sequence with the deleteWhenEmpty calls.
class FakeImageServices : public ShapeImageServices {
public:
    ParticleEmitter* createEmitter(ParticleEmitterData* data) override {
        gEmitterLog.events.push_back(std::string("create ") + data->getName());
        return new FakeEmitter(data, data->getName());
    }
};

class ShapeImageTest : public ShapeTest {
protected:
    // The log is global and survives from one test to the next, so it is emptied here, before the
    // fake services can add to it.
    void SetUp() override {
        ShapeTest::SetUp();
        gEmitterLog.events.clear();
        ShapeImageServices::set(&services);
    }
    // The base teardown goes first, so the fake services are still installed while it runs. The
    // pointer must then be reset, because services is a member of the fixture and dies with it.
    void TearDown() override {
        ShapeTest::TearDown();
        ShapeImageServices::set(nullptr);
    }

    // Declares an image datablock through the script compiler, so field names, parsing and preload
    // are all exercised. The extra fields come after shapeFile, so a test can name another shape
    // and the later assignment wins. Returns null if no object of that name was registered or it
    // is of another type.
    ShapeBaseImageData* image(const char* name, const std::string& fields) {
        const std::string script =
            std::string("datablock ShapeBaseImageData(") + name + ") { shapeFile = \"simage.dts\"; " + fields + "};";
        Con::evaluate(script.c_str(), false, nullptr);
        return dynamic_cast<ShapeBaseImageData*>(Sim::findObject(name));
    }

    // Makes a registered shape to carry images; pass GhostShape as T for the client side. Without
    // a datablock, all carriers of a test share one named "Carrier", created on first use. Its
    // maxEnergy of 10 leaves room for the energy levels the tests set, and some tests look it up
    // by name afterwards.
    template <class T = ShapeBase> T* carrier(ShapeBaseData* data = nullptr) {
        if (!data) {
            data = dynamic_cast<ShapeBaseData*>(Sim::findObject("Carrier"));
            if (!data)
                data = makeData("Carrier", "shapeFile = \"sbody.dts\"; maxEnergy = 10;");
        }
        T* shape = new T;
        shape->setDataBlock(data);
        // EXPECT and not ASSERT, because a fatal GoogleTest assertion cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(shape->registerObject());
        Sim::getRootGroup()->addObject(shape);
        return shape;
    }

    // Always passes an empty skin handle, so two mounts of one image count as the same request.
    // The case that cancels a deferred change depends on this.
    static void mount(ShapeBase* s, ShapeBaseImageData* data, U32 slot = 0, bool loaded = true) {
        StringHandle none;
        s->mountImage(data, slot, loaded, none);
    }

    // Advances one slot's state machine directly, without the shape's own tick, in steps of 2 ms.
    // Ten ticks make 0.02 s and outlast a 0.01 s state; sixty make 0.12 s and outlast a 0.1 s
    // state.
    static void ticks(ShapeBase* s, U32 n, U32 slot = 0) {
        for (U32 i = 0; i < n; ++i)
            s->updateImageState(slot, 0.002f);
    }

    // Turns a null state name into "(none)", since building a std::string from a null pointer is
    // undefined.
    static std::string stateOf(ShapeBase* s, U32 slot = 0) {
        const char* name = s->getImageState(slot);
        return name ? name : "(none)";
    }

    // Counts matching lines, not matches: a line that holds the text twice adds one. The log
    // gathers everything since it was last cleared, so clear it before the action under test when
    // the exact count matters.
    static S32 errorsContaining(const char* text) {
        S32 n = 0;
        for (const std::string& line : log())
            n += line.find(text) != std::string::npos;
        return n;
    }

    FakeImageServices services;
};

// ---- the datablock ----

TEST_F(ShapeImageTest, DatablockTable) {
    // One row: the script fields for the image, and the checks to run on the datablock once it has
    // registered.
    struct Case {
        const char* name;
        std::string fields;
        std::function<void(ShapeBaseImageData*)> check;
    };
    const Case cases[] = {
        {"no states", "",
         [](ShapeBaseImageData* d) {
             // In every transition field -1 means "no transition". It has to differ from 0, which
             // is a valid state index.
             for (const ShapeBaseImageData::StateData& s : d->state) {
                 EXPECT_EQ(s.name, nullptr);
                 EXPECT_EQ(s.transitionTimeout, -1);
                 for (S32 i = 0; i < 2; ++i) {
                     EXPECT_EQ(s.transitionLoaded[i], -1);
                     EXPECT_EQ(s.transitionAmmo[i], -1);
                     EXPECT_EQ(s.transitionTarget[i], -1);
                     EXPECT_EQ(s.transitionWet[i], -1);
                     EXPECT_EQ(s.transitionTrigger[i], -1);
                 }
             }
             EXPECT_EQ(d->fireState, -1);
         }},
        {"duplicate names resolve to the lower index",
         "stateName[0] = \"Start\"; stateTransitionOnTimeout[0] = \"READY\"; stateName[3] = \"Ready\"; "
         "stateName[5] = \"ready\"; stateFire[5] = true; stateFire[7] = true;",
         [](ShapeBaseImageData* d) {
             // Names match without regard to case, and the lowest index wins: "READY" fits both
             // state 3 and state 5 and resolves to 3.
             EXPECT_EQ(d->state[0].transitionTimeout, 3);
             EXPECT_EQ(d->lookupState("rEaDy"), 3);
             // States 5 and 7 are both flagged as firing, and the first one is taken.
             EXPECT_EQ(d->fireState, 5);
         }},
        {"bad transition goes to state 0 with one error",
         "stateName[0] = \"Start\"; stateTransitionOnTimeout[0] = \"Nowhere\";",
         [](ShapeBaseImageData* d) {
             // An unresolved name becomes 0, not -1, so the state still has a timeout transition
             // and it leads to the first state.
             EXPECT_EQ(d->state[0].transitionTimeout, 0);
             EXPECT_EQ(errorsContaining("Could not resolve state \"Nowhere\" for image \"BadTransition\""), 1);
         }},
        {"offset alone keeps an identity rotation", "offset = \"1 2 3\";",
         [](ShapeBaseImageData* d) {
             // Built without any rotation and compared for exact equality below, so even a
             // rounding error in the rotation part of mountOffset would fail.
             MatrixF expected(true);
             expected.setPosition(Point3F(1, 2, 3));
             for (U32 i = 0; i < 16; ++i)
                 EXPECT_EQ(d->mountOffset[i], expected[i]) << i;
             // The shape's mountPoint sits at (0, 0.25, 0): the image hangs by it.
             EXPECT_NEAR(d->mountTransform.getPosition().y, 2 - 0.25f, 1e-6f);
             // The same datablock is packed twice, with and without its offset, and the affine
             // transform is also written alone to learn its size. Everything else in the two
             // streams is equal, flag included, so it cancels out of the difference.
             U8 a[2048] = {}, b[2048] = {}, c[256] = {};
             BitStream withOffset(a, sizeof(a));
             d->packData(&withOffset);
             BitStream affine(c, sizeof(c));
             affine.writeAffineTransform(d->mountOffset);
             // Must come between the two packs: packData reads mountOffset when it is called.
             d->mountOffset.identity();
             BitStream identity(b, sizeof(b));
             d->packData(&identity);
             // The whole affine transform follows the cleared identity flag.
             EXPECT_EQ(withOffset.getCurPos() - identity.getCurPos(), affine.getCurPos());
         }},
        {"no mountPoint node: the mount transform is the offset",
         "shapeFile = \"simage-plain.dts\"; offset = \"1 2 3\";",
         [](ShapeBaseImageData* d) {
             for (U32 i = 0; i < 16; ++i)
                 EXPECT_EQ(d->mountTransform[i], d->mountOffset[i]) << i;
             // This shape has neither node, and -1 marks that. Other code must test for it before
             // using the index.
             EXPECT_EQ(d->muzzleNode, -1);
             EXPECT_EQ(d->ejectNode, -1);
         }},
        {"_vis companion found, missing one leaves the flag clear",
         "stateName[0] = \"Fire\"; stateSequence[0] = \"fire\"; stateSequenceRandomFlash[0] = true; "
         "stateName[1] = \"Reload\"; stateSequence[1] = \"reload\"; stateSequenceRandomFlash[1] = true;",
         [](ShapeBaseImageData* d) {
             const TSShape* s = d->shape.getObject();
             EXPECT_EQ(d->state[0].sequence, s->findSequence("fire"));
             EXPECT_EQ(d->state[0].sequenceVis, s->findSequence("fire_vis"));
             EXPECT_TRUE(d->state[0].flashSequence);
             EXPECT_EQ(d->state[1].sequence, s->findSequence("reload"));
             // The shape has "reload" but no "reload_vis", so the flash asked for in the script is
             // dropped for this state. hasFlash below stays true on the strength of state 0 alone.
             EXPECT_EQ(d->state[1].sequenceVis, -1);
             EXPECT_FALSE(d->state[1].flashSequence);
             EXPECT_TRUE(d->hasFlash);
             EXPECT_TRUE(d->isAnimated);
             // These two are found by name in the shape itself; no state in this image mentions
             // them.
             EXPECT_EQ(d->ambientSequence, s->findSequence("ambient"));
             EXPECT_EQ(d->spinSequence, s->findSequence("spin"));
         }},
        {"NoLight sends only the 2-bit zero", "lightType = \"NoLight\"; lightRadius = 4;",
         [](ShapeBaseImageData* d) {
             U8 a[2048] = {}, b[2048] = {};
             BitStream none(a, sizeof(a));
             d->packData(&none);
             // Only the type changes between the two packs, so the difference in length is exactly
             // what a lit image adds.
             d->lightType = ShapeBaseImageData::ConstantLight;
             BitStream lit(b, sizeof(b));
             d->packData(&lit);
             // That is 92 bits: two 32-bit values and four of 7 bits. The type field is in both
             // streams and cancels out.
             EXPECT_EQ(lit.getCurPos() - none.getCurPos(), 32 + 32 + 4 * 7);
         }},
        {"emitter without a node sits on the muzzle",
         "stateName[0] = \"Smoke\"; stateEmitterNode[1] = \"flame\"; stateName[1] = \"Flame\";",
         [](ShapeBaseImageData* d) {
             EXPECT_EQ(d->state[0].emitterNode, d->muzzleNode);
             // Guards the check above, which would also pass if both indices were -1.
             EXPECT_NE(d->muzzleNode, -1);
             EXPECT_EQ(d->state[1].emitterNode, d->shape->findNode("flame"));
         }},
    };
    // Runs parallel to cases: there must be one name per row, in the same order. The bad
    // transition row also expects its own name in the error text, so moving a row means moving its
    // name.
    const char* names[] = {"NoStates",   "Duplicates", "BadTransition", "OffsetAlone",
                           "PlainShape", "Flash",      "NoLightImage",  "EmitterNode"};
    U32 n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before the datablock is declared, so a row that counts errors sees only those of
        // its own preload.
        log().clear();
        ShapeBaseImageData* d = image(names[n++], c.fields);
        // Ends the whole table and not just this row, since the checks would dereference a null
        // pointer.
        ASSERT_NE(d, nullptr);
        c.check(d);
    }
}

// Packs a full set of states, unpacks it into a fresh datablock and packs that again. Equal bits
// show that nothing sent was lost or altered on reading; comparing the fields with the source also
// shows that the values sent were the right ones.
TEST_F(ShapeImageTest, ThirtyOneStatesRoundTripBitExact) {
    std::string fields = "mountPoint = 3; offset = \"0.5 0 1\"; rotation = \"0 0 1 1.5\"; eyeOffset = \"0 0.2 0\"; "
                         "mass = 2.5; usesEnergy = true; minEnergy = 3; lightType = \"PulsingLight\"; "
                         "lightColor = \"0.5 0.25 1 1\"; lightTime = 250; lightRadius = 7; shellVelocity = 2; "
                         "firstPerson = false; correctMuzzleVector = false; cloakable = false; emap = true;";
    // The optional fields come at different intervals, so states differ in which ones they carry.
    // State 9, for instance, gets a timeout of 1.125, fire, an energy drain, "Empty" and
    // "SpinDown", while state 10 gets only its name and two transitions.
    for (int i = 0; i < 31; ++i) {
        const std::string n = std::to_string(i);
        // The timeouts form a ring: state 30 leads back to S0.
        const std::string next = std::to_string((i + 1) % 31);
        fields += "stateName[" + n + "] = \"S" + n + "\"; stateTransitionOnTimeout[" + n + "] = \"S" + next + "\"; ";
        // Since 7 and 31 share no factor, each state is the trigger target of exactly one other or
        // of itself: state 5 leads to S4, as 35 % 31 is 4. A mixed-up index would show.
        fields += "stateTransitionOnTriggerDown[" + n + "] = \"S" + std::to_string((i * 7) % 31) + "\"; ";
        // Multiples of 0.125 are exact in binary, so the timeouts can be compared with EXPECT_EQ
        // after the trip through text and the stream.
        if (i % 3 == 0)
            fields += "stateTimeoutValue[" + n + "] = " + std::to_string(0.125 * i) + "; stateFire[" + n + "] = true; ";
        if (i % 4 == 1)
            fields += "stateEnergyDrain[" + n + "] = 1.5; stateWaitForTimeout[" + n + "] = false; ";
        if (i % 5 == 2)
            fields += "stateSequence[" + n + "] = \"fire\"; stateSequenceRandomFlash[" + n +
                      "] = true; stateDirection[" + n + "] = false; stateRecoil[" + n + "] = \"HeavyRecoil\"; ";
        if (i % 6 == 3)
            fields += "stateLoadedFlag[" + n + "] = \"Empty\"; stateSpinThread[" + n + "] = \"SpinDown\"; ";
    }
    ShapeBaseImageData* d = image("AllStates", fields);
    ASSERT_NE(d, nullptr);

    U8 first[4096] = {}, second[4096] = {};
    BitStream w(first, sizeof(first));
    d->packData(&w);
    ASSERT_TRUE(w.isValid());
    const S32 bits = w.getCurPos();

    // Neither registered nor preloaded, so it holds just its defaults and what unpackData puts
    // there.
    ShapeBaseImageData copy;
    BitStream r(first, sizeof(first));
    copy.unpackData(&r);
    // Reader and writer must use the same number of bits, or whatever follows in the same packet
    // would be misread.
    EXPECT_EQ(r.getCurPos(), bits);
    EXPECT_TRUE(copy.statesLoaded);

    BitStream again(second, sizeof(second));
    copy.packData(&again);
    ASSERT_EQ(again.getCurPos(), bits);
    // Rounds the bit count up to whole bytes, so 17 bits compare 3 bytes. The spare bits of the
    // last byte match because both buffers start zeroed.
    EXPECT_EQ(std::memcmp(first, second, size_t((bits + 7) / 8)), 0);

    for (U32 i = 0; i < ShapeBaseImageData::MaxStates; ++i) {
        const ShapeBaseImageData::StateData& a = d->state[i];
        const ShapeBaseImageData::StateData& b = copy.state[i];
        SCOPED_TRACE(i);
        EXPECT_STREQ(a.name, b.name);
        EXPECT_EQ(a.transitionTimeout, b.transitionTimeout);
        EXPECT_EQ(a.transitionTrigger[1], b.transitionTrigger[1]);
        EXPECT_EQ(a.timeoutValue, b.timeoutValue);
        EXPECT_EQ(a.energyDrain, b.energyDrain);
        EXPECT_EQ(a.fire, b.fire);
        EXPECT_EQ(a.waitForTimeout, b.waitForTimeout);
        EXPECT_EQ(a.direction, b.direction);
        EXPECT_EQ(a.sequence, b.sequence);
        EXPECT_EQ(a.sequenceVis, b.sequenceVis);
        EXPECT_EQ(a.loadedFlag, b.loadedFlag);
        EXPECT_EQ(a.spin, b.spin);
        EXPECT_EQ(a.recoil, b.recoil);
    }
    EXPECT_EQ(copy.mountPoint, 3);
    EXPECT_EQ(copy.lightType, ShapeBaseImageData::PulsingLight);
    EXPECT_EQ(copy.lightTime, 250);
    // Exact equality, although this offset has a rotation: the matrix must cross the wire without
    // being compressed.
    for (U32 i = 0; i < 16; ++i)
        EXPECT_EQ(copy.mountOffset[i], d->mountOffset[i]);
}

TEST_F(ShapeImageTest, DecidedDeviationReceivedSequenceAndNodeIndicesAreCheckedAgainstTheClientShape) {
    ShapeBaseImageData* d = image("Remote", "stateName[0] = \"A\"; stateSequence[0] = \"fire\";");
    ASSERT_NE(d, nullptr);
    // Put in after preload has resolved the real indices, so the packet carries numbers that the
    // shape on the receiving end does not have.
    d->state[0].sequence = 400;
    d->state[0].sequenceVis = 401;
    d->state[0].emitterNode = 77;
    d->state[0].emitterId = 0;
    U8 buffer[4096] = {};
    BitStream w(buffer, sizeof(buffer));
    d->packData(&w);
    // On the heap, because it gets registered and is later destroyed through deleteObject.
    ShapeBaseImageData* copy = new ShapeBaseImageData;
    BitStream r(buffer, sizeof(buffer));
    copy->unpackData(&r);
    // Set directly on the copy, so that preload meets a bad node whatever the packet carried for a
    // state without an emitter.
    copy->state[0].emitterNode = 77;
    ASSERT_TRUE(copy->registerObject());
    // Cleared after registering, so the messages checked below come from the explicit preload
    // call.
    log().clear();
    char error[256] = "";
    ASSERT_TRUE(copy->preload(false, error)) << error;
    // The fallbacks differ: a bad sequence becomes -1, which means none, while a bad node becomes
    // the muzzle.
    EXPECT_EQ(copy->state[0].sequence, -1);
    EXPECT_EQ(copy->state[0].sequenceVis, -1);
    EXPECT_EQ(copy->state[0].emitterNode, copy->muzzleNode);
    EXPECT_TRUE(logHas("names a sequence the shape lacks"));
    EXPECT_TRUE(logHas("names a node the shape lacks"));
    copy->deleteObject();
}

// A datablock whose preload fails must not remain findable by name, and the reason must reach the
// log. The two cases log different texts, so one clearing of the log is enough.
TEST_F(ShapeImageTest, PreloadFailures) {
    log().clear();
    Con::evaluate("datablock ShapeBaseImageData(NoShapeFile) { mass = 1; };", false, nullptr);
    EXPECT_EQ(Sim::findObject("NoShapeFile"), nullptr);
    EXPECT_TRUE(logHas("Bad Datablock from server"));
    Con::evaluate("datablock ShapeBaseImageData(Missing) { shapeFile = \"nothere.dts\"; };", false, nullptr);
    EXPECT_EQ(Sim::findObject("Missing"), nullptr);
    EXPECT_TRUE(logHas("Unable to load shape: nothere.dts"));
}

// ---- the slots ----

constexpr const char* kFireImage = "stateName[0] = \"Activate\"; stateTransitionOnTimeout[0] = \"Ready\"; "
                                   "stateName[1] = \"Ready\"; stateTransitionOnTriggerDown[1] = \"Fire\"; "
                                   "stateName[2] = \"Fire\"; stateFire[2] = true; stateTimeoutValue[2] = 0.01; "
                                   "stateTransitionOnTimeout[2] = \"Ready\";";

// The pair comes first because the fire count case needs both ends of a connection. All rows share
// one fixture, so each image needs a name of its own.
TEST_F(ShapeImageTest, SlotTableWithDecidedDeviationsChainStopsAt32AndReplacedEmitterFinishes) {
    makePair();
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"state 0 passed through on mount",
         [&] {
             ShapeBase* s = carrier();
             mount(s, image("PassThrough", kFireImage));
             // "Activate" has a timeout transition but no timeout value, so it is already left
             // within the mount call.
             EXPECT_EQ(stateOf(s), "Ready");
         }},
        {"the shape's tick runs the machine",
         [&] {
             ShapeBase* s = carrier();
             mount(s, image("Ticked", kFireImage));
             // The trigger is released while "Fire" still runs. If it were held, "Ready" would
             // lead straight back to "Fire" and the check at the end would fail.
             s->setImageTriggerState(0, true);
             s->setImageTriggerState(0, false);
             EXPECT_EQ(stateOf(s), "Fire");
             for (int i = 0; i < 10; ++i)
                 s->processTick(nullptr);
             EXPECT_EQ(stateOf(s), "Ready");
         }},
        {"deferred change and its cancel",
         [&] {
             ShapeBase* s = carrier();
             ShapeBaseImageData* busy = image("Busy", "stateName[0] = \"Busy\"; stateAllowImageChange[0] = false; "
                                                      "stateTimeoutValue[0] = 0.1; stateTransitionOnTimeout[0] = "
                                                      "\"Idle\"; stateName[1] = \"Idle\";");
             ShapeBaseImageData* other = image("Other", kFireImage);
             mount(s, busy);
             // "Busy" bars image changes for 0.1 s, so this request waits as the pending image and
             // the mounted one stays.
             mount(s, other);
             EXPECT_EQ(s->getPendingImage(0), other);
             EXPECT_EQ(s->getMountedImageData(0), busy);
             mount(s, busy); // same image, same skin: the wait is cancelled
             EXPECT_EQ(s->getPendingImage(0), nullptr);
             // These 0.12 s carry the slot into "Idle", which allows changes. That the image is
             // still busy afterwards proves that the request was dropped, not just hidden.
             ticks(s, 60);
             EXPECT_EQ(stateOf(s), "Idle");
             EXPECT_EQ(s->getMountedImageData(0), busy);
             // Requested again while busy: the switch happens on entering Idle.
             s->setImageState(0, 0, true);
             mount(s, other);
             EXPECT_EQ(s->getMountedImageData(0), busy);
             ticks(s, 60);
             EXPECT_EQ(s->getMountedImageData(0), other);
             EXPECT_EQ(stateOf(s), "Ready");
             // Unmounting is never deferred.
             mount(s, busy);
             // The image is again in a state that bars changes, so the unmount below is tried
             // where a mount would have to wait.
             EXPECT_EQ(stateOf(s), "Busy");
             EXPECT_TRUE(s->unmountImage(0));
             EXPECT_EQ(s->getMountedImageData(0), nullptr);
         }},
        {"a client's trigger is ignored, the server's acts at once",
         [&] {
             ShapeBaseImageData* d = image("Trig", kFireImage);
             GhostShape* g = carrier<GhostShape>();
             mount(g, d);
             g->setImageTriggerState(0, true);
             // On a ghost even the stored trigger flag stays false; it is not only the transition
             // that is held back.
             EXPECT_FALSE(g->getImageTriggerState(0));
             EXPECT_EQ(stateOf(g), "Ready");
             ShapeBase* s = carrier();
             mount(s, d);
             s->setImageTriggerState(0, true);
             EXPECT_TRUE(s->getImageTriggerState(0));
             EXPECT_EQ(stateOf(s), "Fire");
             EXPECT_EQ(s->getMountedImage(0).fireCount, 1u);
         }},
        {"fire count wraps: 8 firings give no client firing, 3 give one",
         [&] {
             ShapeBaseImageData* d = image("Wrap", kFireImage);
             // The count is kept in three bits. Eight firings bring it back to 0, which equals the
             // ghost's own count, so the ghost sees no change. Three leave it at 3, and the ghost
             // enters "Fire" once, not three times.
             for (U32 firings : {8u, 3u}) {
                 SCOPED_TRACE(firings);
                 ShapeBase* s = carrier();
                 GhostShape* g = carrier<GhostShape>();
                 mount(s, d);
                 mount(g, d);
                 for (U32 i = 0; i < firings; ++i) {
                     s->setImageTriggerState(0, true);
                     s->setImageTriggerState(0, false);
                     // 0.02 s, enough to finish the 0.01 s "Fire" state, so the next trigger finds
                     // the slot in "Ready".
                     ticks(s, 10);
                 }
                 EXPECT_EQ(s->getMountedImage(0).fireCount, firings & 7);
                 EXPECT_EQ(stateOf(s), "Ready");
                 U8 buffer[256] = {};
                 BitStream w(buffer, sizeof(buffer));
                 // Sent without FirstUpdateMask, so the ghost treats it as a change to an image it
                 // already has and compares fire counts.
                 s->packImageSlots(server, ShapeBase::ImageMaskN, &w);
                 BitStream r(buffer, sizeof(buffer));
                 ASSERT_TRUE(g->unpackImageSlots(client, &r));
                 EXPECT_EQ(stateOf(g), firings == 8 ? "Ready" : "Fire");
             }
         }},
        {"energy at exactly minEnergy is no ammunition",
         [&] {
             ShapeBase* s = carrier();
             mount(s, image("Energy", "usesEnergy = true; minEnergy = 2; stateName[0] = \"Ready\";"));
             s->setEnergyLevel(2);
             // A step of zero seconds refreshes the ammunition flag without moving the state's
             // timeout.
             s->updateImageState(0, 0);
             EXPECT_FALSE(s->getImageAmmoState(0));
             s->setEnergyLevel(2.5f);
             s->updateImageState(0, 0);
             EXPECT_TRUE(s->getImageAmmoState(0));
             // Scripts cannot set the ammunition of an energy image.
             s->setImageAmmoState(0, false);
             EXPECT_TRUE(s->getImageAmmoState(0));
         }},
        {"backward sequence plays from its end at -2",
         [&] {
             GhostShape* g = carrier<GhostShape>();
             // With a timeout of 0.5 s, a scale of magnitude 2 fits a one-second sequence into the
             // state. The sign carries the direction, and a thread running backward has to start
             // at position 1, the end.
             mount(g, image("Backward", "stateName[0] = \"Back\"; stateSequence[0] = \"fire\"; "
                                        "stateDirection[0] = false; stateTimeoutValue[0] = 0.5;"));
             TSThread* t = g->getImageStruct(0)->animThread;
             ASSERT_NE(t, nullptr);
             EXPECT_FLOAT_EQ(t->timeScale, -2.0f);
             EXPECT_FLOAT_EQ(t->pos, 1.0f);
         }},
        {"a fourth emitter replaces the one with least time left, which is told to finish",
         [&] {
             // Declared first, because the emitter datablocks below refer to it by name.
             Con::evaluate("datablock ParticleData(Spark) { lifetimeMS = 100; };", false, nullptr);
             for (const char* e : {"E1", "E2", "E3", "E4"})
                 Con::evaluate((std::string("datablock ParticleEmitterData(") + e +
                                ") { category = \"fx\"; particles = \"Spark\"; };")
                                   .c_str(),
                               false, nullptr);
             GhostShape* g = carrier<GhostShape>();
             // The mount lands in "Idle", which has no emitter. The times 3, 1, 2 and 5 are out of
             // order, so the victim is neither the oldest nor the newest emitter.
             mount(g, image("Smoky", "stateName[0] = \"Idle\"; "
                                     "stateName[1] = \"A\"; stateEmitter[1] = E1; stateEmitterTime[1] = 3; "
                                     "stateName[2] = \"B\"; stateEmitter[2] = E2; stateEmitterTime[2] = 1; "
                                     "stateName[3] = \"C\"; stateEmitter[3] = E3; stateEmitterTime[3] = 2; "
                                     "stateName[4] = \"D\"; stateEmitter[4] = E4; stateEmitterTime[4] = 5;"));
             gEmitterLog.events.clear();
             // Forced state changes with no ticks between them, so no emitter time runs out: when
             // E4 arrives, 3, 1 and 2 seconds are left and E2 has to go.
             for (U32 st = 1; st <= 4; ++st)
                 g->setImageState(0, st, true);
             const std::vector<std::string> expected = {"create E1", "create E2", "create E3", "deleteWhenEmpty E2",
                                                        "create E4"};
             EXPECT_EQ(gEmitterLog.events, expected);
             const ShapeBase::MountedImage& m = g->getMountedImage(0);
             // E4 takes over E2's place at index 1, with its own full time.
             EXPECT_FLOAT_EQ(m.emitter[1].time, 5.0f);
             // The same emitter on the same node only gets more time.
             gEmitterLog.events.clear();
             // E1 is still running in its slot, so entering state "A" again creates nothing and
             // retires nothing.
             g->setImageState(0, 1, true);
             EXPECT_TRUE(gEmitterLog.events.empty());
         }},
        {"mount point 32 hangs the image on the object transform",
         [&] {
             ShapeBase* s = carrier();
             MatrixF at(true);
             at.setPosition(Point3F(4, 5, 6));
             s->setTransform(at);
             mount(s, image("FarMount", "mountPoint = 32; stateName[0] = \"Ready\";"));
             // The local named image hides the fixture's helper from here on, so the datablock has
             // to be made before this line.
             MatrixF mount32, image;
             s->getMountTransform(32, &mount32);
             s->getImageTransform(0, &image);
             EXPECT_EQ(mount32.getPosition(), Point3F(4, 5, 6));
             // The image shape's mountPoint (0, 0.25, 0) is brought to the mount.
             EXPECT_NEAR(image.getPosition().y, 5 - 0.25f, 1e-5f);
         }},
        {"a cyclic datablock stops after 32 immediate transitions with one error",
         [&] {
             ShapeBase* s = carrier();
             log().clear();
             // Mounted as loaded, each state's loaded transition holds the moment it is entered,
             // so the two would follow each other without end in a single call.
             mount(s, image("Cyclic", "stateName[0] = \"Ping\"; stateTransitionOnLoaded[0] = \"Pong\"; "
                                      "stateName[1] = \"Pong\"; stateTransitionOnLoaded[1] = \"Ping\";"));
             EXPECT_EQ(errorsContaining("passed 32 states at once"), 1);
             // Either name is accepted: the rule is that the slot is left in a valid state, not
             // which one.
             EXPECT_TRUE(stateOf(s) == "Ping" || stateOf(s) == "Pong");
         }},
    };
    // A fatal assertion inside a row returns only from its lambda, so the remaining rows still
    // run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

TEST_F(ShapeImageTest, CorrectedAimAtAWallTwoUnitsAheadIsPushedToSixUnits) {
    ShapeBaseData* wallData = makeData("Wall", "shapeFile = \"sbody.dts\";");
    ASSERT_NE(wallData, nullptr);
    ShapeBase* wall = makeShape(wallData);
    MatrixF at(true);
    // The wall's centre is at 2.5 and its face at 2, so the body reaches half a unit towards the
    // shooter.
    at.setPosition(Point3F(0, 2.5f, 0));
    wall->setTransform(at);
    wall->addToScene();
    AimShape* shooter = carrier<AimShape>();
    // Both shapes have to be in the scene, or the search from the eye would have no wall to meet.
    shooter->addToScene();
    shooter->eye.setPosition(Point3F(0, 0, 1));
    MatrixF muzzle(true);
    // One unit to the side of the eye at the same height, so the corrected direction depends on
    // the distance of the aim point.
    muzzle.setPosition(Point3F(1, 0, 1));
    Point3F aim;
    ASSERT_TRUE(shooter->getCorrectedAim(muzzle, &aim));
    // The wall's face is 2 units ahead; the aim point moves out to (0, 6, 1).
    Point3F expected(-1, 6, 0);
    // From the muzzle at (1, 0, 1) to (0, 6, 1) is (-1, 6, 0), which gives x of about -0.164.
    // Aiming at the wall's face itself would give (-1, 2, 0) and x of about -0.447, far outside
    // the tolerance.
    expected.normalize();
    EXPECT_NEAR(aim.x, expected.x, 1e-4f);
    EXPECT_NEAR(aim.y, expected.y, 1e-4f);
    EXPECT_NEAR(aim.z, expected.z, 1e-4f);
}

TEST_F(ShapeImageTest, ImageLightsByType) {
    struct Case {
        const char* type;
        U32 elapsed;
        bool lit;
        F32 intensity;
    };
    // With lightTime at 200, the pulsing rows fit 0.575 + 0.425 * sin(pi * elapsed / 200): the
    // middle at 0, the peak at 100, the lowest point at 300, so a full cycle takes 400 ms. The
    // weapon fire light fades as 1 - elapsed / 200 and is gone at 201.
    const Case cases[] = {
        {"NoLight", 0, false, 0},
        {"ConstantLight", 5000, true, 1},
        {"PulsingLight", 0, true, 0.575f},
        {"PulsingLight", 100, true, 1.0f},
        {"PulsingLight", 300, true, 0.15f},
        {"WeaponFireLight", 0, true, 1},
        {"WeaponFireLight", 100, true, 0.5f},
        {"WeaponFireLight", 201, false, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.elapsed));
        const std::string name = "Light" + std::to_string(n++);
        ShapeBaseImageData* d = image(name.c_str(), std::string("lightType = \"") + c.type +
                                                        "\"; lightTime = 200; lightRadius = 3; "
                                                        "lightColor = \"1 0.5 0.25 1\"; stateName[0] = \"On\";");
        ASSERT_NE(d, nullptr);
        ShapeBase* s = carrier();
        mount(s, d);
        LightInfo light;
        // The carrier's last fire is at time 0.
        ASSERT_EQ(s->getImageLight(0, Point3F(1, 2, 3), c.elapsed, &light), c.lit);
        // An unlit image has no light values to compare.
        if (!c.lit)
            continue;
        // Intensity scales the colour and not the radius: green for the first pulsing row is 0.5 *
        // 0.575, or 0.2875, while mRadius stays 3.
        EXPECT_NEAR(light.mColor.red, c.intensity, 1e-5f);
        EXPECT_NEAR(light.mColor.green, 0.5f * c.intensity, 1e-5f);
        EXPECT_EQ(light.mType, LightInfo::Point);
        EXPECT_EQ(light.mRadius, 3.0f);
        // The mount position plus the mount transform's translation, without its rotation.
        const Point3F expected = Point3F(1, 2, 3) + d->mountTransform.getPosition();
        EXPECT_EQ(light.mPosition, expected);
    }
}

TEST_F(ShapeImageTest, ScriptMethodsAndCallbacks) {
    // Callbacks are looked up under the datablock's name, so these functions belong to the image
    // "Gun" and get the shape and the slot as arguments.
    Con::evaluate("function Gun::onMount(%this, %obj, %slot) { echo(\"onMount\" SPC %slot); }"
                  "function Gun::onUnmount(%this, %obj, %slot) { echo(\"onUnmount\" SPC %slot); }"
                  "function Gun::fired(%this, %obj, %slot) { echo(\"fired\" SPC %slot); }",
                  false, nullptr);
    ASSERT_NE(image("Gun", std::string(kFireImage) + "stateScript[2] = \"fired\"; mass = 3;"), nullptr);
    ShapeBase* s = carrier();
    s->assignName("Holder");
    // Script evaluates the arguments of echo before it prints, so a callback's line comes ahead of
    // the line of the call that caused it. The third echo asks about slots that hold no image and
    // tries to mount an object that is no image; each query must give its neutral answer.
    const std::vector<std::string> out =
        eval("echo(Holder.mountImage(Gun, 1, false) SPC (Holder.getMountedImage(1) == Gun.getId()) SPC "
             "Holder.getImageLoaded(1) SPC Holder.getImageState(1) SPC Holder.getMountSlot(Gun) SPC "
             "Holder.isImageMounted(Gun) SPC Holder.isImageMounted(Holder));"
             "echo(Holder.setImageTrigger(1, true) SPC Holder.isImageFiring(1) SPC Holder.getImageState(1));"
             "echo(Holder.mountImage(Holder, 0) SPC Holder.getMountedImage(0) SPC Holder.getImageState(7) SPC "
             "Holder.getMuzzleVector(7) SPC Holder.getImageSkinTag(9) SPC Holder.setImageAmmo(1, true) SPC "
             "Holder.getImageAmmo(1));"
             "echo(Holder.unmountImage(1) SPC Holder.unmountImage(1) SPC Holder.getMountedImage(1));");
    const std::vector<std::string> expected = {
        "onMount 1", "0 1 0 Ready 1 1 0", "fired 1", "1 1 Fire", "0 0 Error 0 1 0 -1 1 1", "onUnmount 1", "1 0 0",
    };
    EXPECT_EQ(out, expected);
}

// The trigger enters "Fire", whose script deletes the shape while its own state machine is still
// on the call stack. The engine code must return from there without touching the shape again.
TEST_F(ShapeImageTest, ScriptThatDeletesItsShapeFromAStateCallback) {
    Con::evaluate("function Kaboom::fired(%this, %obj, %slot) { echo(\"fired\"); %obj.delete(); }", false, nullptr);
    ASSERT_NE(image("Kaboom", std::string(kFireImage) + "stateScript[2] = \"fired\";"), nullptr);
    ShapeBase* s = carrier();
    s->assignName("Doomed");
    // From here on s points to a deleted object and must not be used.
    const std::vector<std::string> out = eval("Doomed.mountImage(Kaboom, 0); Doomed.setImageTrigger(0, true); "
                                              "echo(isObject(Doomed));");
    const std::vector<std::string> expected = {"fired", "0"};
    EXPECT_EQ(out, expected);
}

TEST_F(ShapeImageTest, GhostReceivesTheImageOverTheConnection) {
    makePair();
    ShapeBaseImageData* d = image("Sent", kFireImage);
    ASSERT_NE(d, nullptr);
    ShapeBase* s = carrier();
    mount(s, d);
    // The trigger is left down, so the server's slot is in "Fire" when it is packed.
    s->setImageTriggerState(0, true);
    U8 buffer[256] = {};
    BitStream w(buffer, sizeof(buffer));
    s->packImageSlots(server, ShapeBase::ImageMaskN | ShapeBase::FirstUpdateMask, &w);
    // A ghost not yet added reads the firing flag of the first update.
    GhostShape* g = new GhostShape;
    // Done by hand, since carrier() would register the ghost. The lookup relies on the carrier()
    // call above having created "Carrier".
    g->setDataBlock(dynamic_cast<ShapeBaseData*>(Sim::findObject("Carrier")));
    BitStream r(buffer, sizeof(buffer));
    ASSERT_TRUE(g->unpackImageSlots(client, &r));
    // Both ends live in one process, so the id received resolves to the very datablock the server
    // mounted.
    EXPECT_EQ(g->getMountedImageData(0), d);
    EXPECT_EQ(stateOf(g), "Fire");
    EXPECT_EQ(r.getCurPos(), w.getCurPos());
    // A plain delete, because this ghost was not registered.
    delete g;

    // An id that names no image datablock fails the update.
    U8 bad[64] = {};
    BitStream bw(bad, sizeof(bad));
    bw.writeFlag(true);
    bw.writeFlag(true);
    // A valid id, but of a shape datablock and not an image. The two flags before it lead the
    // reader to the point where it expects an image's id.
    writeDataBlockId(&bw, dynamic_cast<SimObject*>(Sim::findObject("Carrier"))->getId());
    GhostShape* g2 = carrier<GhostShape>();
    BitStream br(bad, sizeof(bad));
    // Clears any earlier message, so the text checked below must come from this update.
    NetConnection::setLastError("%s", "");
    EXPECT_FALSE(g2->unpackImageSlots(client, &br));
    EXPECT_STREQ(NetConnection::getLastError(), "Invalid packet (mounted images).");
}

} // namespace
