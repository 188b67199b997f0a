// The class registry: creation by name and by network id, ids and their bit widths, and the
// field lists that classes declare.
#include "simTestSupport.h"

#include "console/consoleInternal.h"

#include "sim/consoleTypes.h"
#include "sim/scriptObject.h"
#include "sim/simDataBlock.h"
#include "sim/typeValidators.h"
#include "testClasses.h"

#include <algorithm>
#include <cstring>
#include <memory>

class ClassRegistryTest : public simtest::SimTest {};

TEST_F(ClassRegistryTest, ListRunsNewestRegistrationFirst) {
    // The walk starts at the head of the list, where the newest registration sits, so the names
    // come out in reverse order of registration.
    std::vector<std::string> names;
    for (AbstractClassRep* rep = AbstractClassRep::getClassList(); rep; rep = rep->getNextClass())
        names.push_back(rep->getClassName());
    // The object model's own classes come first in registration order, so last in the list.
    std::vector<std::string> tail(names.end() - 6, names.end());
    // Read from the end, this is the registration order: SimObject first and ScriptGroup sixth.
    // Another class registered among these six would shift the tail.
    EXPECT_EQ(tail, (std::vector<std::string>{"ScriptGroup", "ScriptObject", "SimGroup", "SimSet", "SimDataBlock",
                                              "SimObject"}));
    EXPECT_EQ(names.front(), "RemoteEvent");
}

TEST_F(ClassRegistryTest, CreateByNameIsCaseSensitive) {
    // The object is never registered, so the unique_ptr owns it and deletes it directly, without
    // deleteObject.
    std::unique_ptr<ConsoleObject> made(AbstractClassRep::create("ScriptObject"));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->getClassName(), "ScriptObject");
    EXPECT_NE(dynamic_cast<ScriptObject*>(made.get()), nullptr);
    // Unlike field names, class names must match in case. A failed lookup gives null, as does a
    // null name.
    EXPECT_EQ(AbstractClassRep::create("scriptobject"), nullptr);
    EXPECT_EQ(AbstractClassRep::create("NoSuchClass"), nullptr);
    EXPECT_EQ(AbstractClassRep::create(nullptr), nullptr);
    // A created object is not registered.
    EXPECT_EQ(static_cast<SimObject*>(made.get())->getId(), 0u);
}

TEST_F(ClassRegistryTest, NetworkIdsFollowTheByteOrderOfNames) {
    using ACR = AbstractClassRep;
    // Network objects of group 0: Camera, Item, fxLight (upper case sorts before lower).
    EXPECT_EQ(ACR::NetClassCount[0][ACR::NetClassTypeObject], 3u);
    // An id is the class's position among the sorted names of its group and type. Plain byte order
    // compares 'C' (67), 'I' (73) and 'f' (102), so a new or renamed class can change the ids of
    // others.
    EXPECT_EQ(Camera::dynClassRep.getClassId(0), 0);
    EXPECT_EQ(Item::dynClassRep.getClassId(0), 1);
    EXPECT_EQ(fxLight::dynClassRep.getClassId(0), 2);
    // The width must hold the count itself and not just the highest id: 3 is 11 in binary, hence
    // two bits.
    EXPECT_EQ(ACR::NetClassBitSize[0][ACR::NetClassTypeObject], 2u);
    EXPECT_EQ(SimDataBlock::dynClassRep.getClassId(0), 0);
    EXPECT_EQ(ACR::NetClassBitSize[0][ACR::NetClassTypeDataBlock], 1u);
    // Numbering starts again at 0 for each type, so Camera, SimDataBlock and RemoteEvent all have
    // id 0 in group 0. An id means nothing without its group and type.
    EXPECT_EQ(RemoteEvent::dynClassRep.getClassId(0), 0);
    EXPECT_EQ(RemoteEvent::dynClassRep.getEventDirection(), 1);

    // Classes outside every group keep -1 in all four.
    for (U32 g = 0; g < 4; g++)
        EXPECT_EQ(ScriptObject::dynClassRep.getClassId(g), -1);
    // Groups without classes have no table and width 0.
    EXPECT_EQ(ACR::NetClassCount[1][0], 0u);
    EXPECT_EQ(ACR::classTable[1][0], nullptr);
    EXPECT_EQ(ACR::NetClassBitSize[1][0], 0u);
    EXPECT_EQ(ACR::getClassCRC(0), 0xFFFFFFFFu);
    EXPECT_EQ(ACR::getClassCRC(1), 0u);
}

TEST_F(ClassRegistryTest, BitWidthCoversEveryIdUpToTheCount) {
    // The pair 63 and 64 marks the step: 63 is the largest number that fits in 6 bits. A count of
    // 64 has ids 0 to 63, which would still fit, but the number 64 itself needs a seventh bit.
    const struct { U32 count, bits; } rows[] = {{1, 1}, {3, 2}, {14, 4}, {43, 6}, {54, 6}, {63, 6}, {64, 7}};
    for (auto row : rows)
        EXPECT_EQ(AbstractClassRep::getBitSize(row.count), row.bits) << row.count;
}

TEST_F(ClassRegistryTest, CreateByIdRejectsIdsOutsideTheTable) {
    // The arguments are group, type and id; id 1 is Item in the order checked by the test above.
    std::unique_ptr<ConsoleObject> item(AbstractClassRep::create(0, AbstractClassRep::NetClassTypeObject, 1));
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->getClassName(), "Item");
    // Ids from a peer are checked against the count rather than trusted.
    EXPECT_EQ(AbstractClassRep::create(0, AbstractClassRep::NetClassTypeObject, 3), nullptr);
    // The largest U32, which is also what -1 becomes when converted, must fail the range check
    // like any other id that is too high.
    EXPECT_EQ(AbstractClassRep::create(0, AbstractClassRep::NetClassTypeObject, 0xFFFFFFFF), nullptr);
    // Group 1 has no classes of this type, so even id 0 is refused. The next two calls pass a
    // group and a type that are themselves out of range, which have to be caught before the table
    // is indexed.
    EXPECT_EQ(AbstractClassRep::create(1, 0, 0), nullptr);
    EXPECT_EQ(AbstractClassRep::create(7, 0, 0), nullptr);
    EXPECT_EQ(AbstractClassRep::create(0, 9, 0), nullptr);
}

TEST_F(ClassRegistryTest, ClassNamespacesAreLinkedToTheirParents) {
    Namespace* group = SimGroup::dynClassRep.getNameSpace();
    ASSERT_NE(group, nullptr);
    // The link runs both ways: the class gives its namespace and the namespace points back to the
    // class.
    EXPECT_EQ(group->mClassRecord, &SimGroup::dynClassRep);
    // The parents follow the class chain from SimGroup through SimSet to SimObject, where a null
    // parent ends it.
    EXPECT_EQ(group->mParentNs, SimSet::dynClassRep.getNameSpace());
    EXPECT_EQ(SimSet::dynClassRep.getNameSpace()->mParentNs, SimObject::dynClassRep.getNameSpace());
    EXPECT_EQ(SimObject::dynClassRep.getNameSpace()->mParentNs, nullptr);
}

TEST_F(ClassRegistryTest, FieldListsInheritAndMarkGroups) {
    const AbstractClassRep::FieldList& fields = FieldsObject::dynClassRep.mFieldList;
    std::vector<std::string> names;
    for (const auto& f : fields)
        names.push_back(f.fieldName);
    // Inherited fields come first, then the class's own. Each group adds a begin and an end entry
    // to the list, named after the group with spaces turned into underscores. The checks below use
    // positions in this list, so a field added to a parent class shifts those after it: 12 is
    // count, 17 is slots and 18 is ranged.
    const std::vector<std::string> expected = {"SimBase_begingroup",
                                               "canSaveDynamicFields",
                                               "internalName",
                                               "parentGroup",
                                               "SimBase_endgroup",
                                               "Namespace_Linking_begingroup",
                                               "superclass",
                                               "class",
                                               "Namespace_Linking_endgroup",
                                               "Test_Values_begingroup",
                                               "text",
                                               "path",
                                               "count",
                                               "scale",
                                               "enabled",
                                               "mode",
                                               "tint",
                                               "slots",
                                               "ranged",
                                               "unit",
                                               "scaled",
                                               "target",
                                               "Test_Values_endgroup"};
    EXPECT_EQ(names, expected);
    // The marker's groupName keeps the space that its fieldName replaces with an underscore.
    EXPECT_STREQ(fields[5].groupName, "Namespace Linking");
    EXPECT_EQ(fields[5].fieldType, AbstractClassRep::FieldTypeGroupBegin);
    EXPECT_EQ(fields[8].fieldType, AbstractClassRep::FieldTypeGroupEnd);
    // A group marker stands for no data and has 0 elements, while slots, at 17, is an array of
    // three.
    EXPECT_EQ(fields[5].elementCount, 0u);
    EXPECT_EQ(fields[17].elementCount, 3u);
    EXPECT_STREQ(fields[3].docText, "Group hierarchy parent of the object.");
    // A field declared without a description has a null docText, not an empty string, so readers
    // must check for it.
    EXPECT_EQ(fields[1].docText, nullptr);
    // Lookup is by interned name, so any case finds the field.
    EXPECT_EQ(FieldsObject::dynClassRep.findField(Con::intern("COUNT")), &fields[12]);
    // An unknown name gives null and not a marker or a neighbouring field.
    EXPECT_EQ(FieldsObject::dynClassRep.findField(Con::intern("nothing")), nullptr);
    // The validator knows its own place in the list.
    EXPECT_EQ(fields[18].validator->fieldListIndex, 18);
}

// A class that adds no fields reads its parent's stored list; one that adds some has its own
// list, whose inherited fields are the very fields its parent's list holds, and each class finds
// its fields through its own list.
TEST_F(ClassRegistryTest, EqualFieldListsAndFieldsAreStoredOnce) {
    const AbstractClassRep::FieldList& base = SimObject::dynClassRep.mFieldList;
    const AbstractClassRep::FieldList& camera = Camera::dynClassRep.mFieldList;
    const AbstractClassRep::FieldList& fields = FieldsObject::dynClassRep.mFieldList;
    // With an empty parent list the loop below would compare nothing and still pass.
    ASSERT_FALSE(base.empty());
    // Equal data pointers show that both classes read the same storage; equal contents alone would
    // not prove that.
    EXPECT_EQ(camera.data(), base.data());
    EXPECT_EQ(camera.size(), base.size());
    EXPECT_NE(fields.data(), base.data());
    // This has to stop the test on failure, because the loop indexes fields with every position of
    // base.
    ASSERT_GT(fields.size(), base.size());
    // The addresses of the elements are compared, not their contents. The two lists have different
    // storage, yet the same position leads to the same Field object in both.
    for (size_t i = 0; i < base.size(); i++)
        EXPECT_EQ(&fields[i], &base[i]) << base[i].fieldName;
    StringTableEntry internalName = Con::intern("internalName");
    EXPECT_EQ(Camera::dynClassRep.findField(internalName), SimObject::dynClassRep.findField(internalName));
    const AbstractClassRep::Field* own = FieldsObject::dynClassRep.findField(internalName);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own, SimObject::dynClassRep.findField(internalName));
    // The field found by name must also be one that a walk over the class's list reaches, not a
    // separate copy with equal contents.
    EXPECT_NE(std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return &f == own; }), fields.end());
    const AbstractClassRep::Field* count = FieldsObject::dynClassRep.findField(Con::intern("count"));
    ASSERT_NE(count, nullptr);
    // A field added by FieldsObject must not show up in the list it inherits from, nor, as checked
    // next, in Camera, which shares that parent list.
    EXPECT_EQ(std::find_if(base.begin(), base.end(), [&](const auto& f) { return &f == count; }), base.end());
    EXPECT_EQ(Camera::dynClassRep.findField(Con::intern("count")), nullptr);
}

// Names declared from a buffer that holds another text each time are each interned from the
// text of the moment; the same name in another case finds the first entry.
TEST_F(ClassRegistryTest, FieldNamesFollowTheTextNotItsAddress) {
    std::vector<std::string> names, groups, docs;
    const AbstractClassRep::FieldList& fields = ReusedTextObject::dynClassRep.mFieldList;
    size_t first = 0;
    // Skips the inherited entries by looking for the first marker that belongs to this class, so
    // the test doesn't depend on how many fields the parents declare.
    while (first < fields.size() && std::strcmp(fields[first].fieldName, "alpha_begingroup") != 0)
        first++;
    // Three groups of one field each give 3 x 3 = 9 entries. The checks on first + 6 and first + 7
    // rely on this count.
    ASSERT_EQ(fields.size() - first, 9u);
    for (size_t i = first; i < fields.size(); i++) {
        names.push_back(fields[i].fieldName);
        // A dash stands for null, from which a std::string can't be built, and keeps it distinct
        // from an empty text.
        groups.push_back(fields[i].groupName ? fields[i].groupName : "-");
        docs.push_back(fields[i].docText ? fields[i].docText : "-");
    }
    // Only the markers turn the space into an underscore; the field itself stays "beta gamma".
    EXPECT_EQ(names, (std::vector<std::string>{"alpha_begingroup", "alpha", "alpha_endgroup", "beta_gamma_begingroup",
                                               "beta gamma", "beta_gamma_endgroup", "alpha_begingroup", "alpha",
                                               "alpha_endgroup"}));
    // The two lists below complement each other: a marker has a group name and no description, a
    // field has a description and no group name.
    EXPECT_EQ(groups, (std::vector<std::string>{"alpha", "-", "alpha", "beta gamma", "-", "beta gamma", "alpha", "-",
                                                "alpha"}));
    EXPECT_EQ(docs, (std::vector<std::string>{"-", "alpha", "-", "-", "beta gamma", "-", "-", "alpha", "-"}));
    // These compare pointers and not text: the repeated name must give the very same interned
    // entry.
    EXPECT_EQ(fields[first + 7].fieldName, fields[first + 1].fieldName);
    EXPECT_EQ(fields[first + 6].fieldName, fields[first].fieldName);
}

TEST_F(ClassRegistryTest, RemoveFieldIgnoresCase) {
    // The declaration calls below add to this one shared list. It is cleared first so the
    // positions and sizes checked here hold, and again at the end so nothing is left for a later
    // user of the list.
    AbstractClassRep::FieldDeclList& temp = ConsoleObject::tempFieldList();
    temp.clear();
    // The offset 0 refers to no real member; only the declarations are examined and no object is
    // read through them.
    ConsoleObject::addField("speed", TypeF32, 0);
    ConsoleObject::addDepricatedField("oldSpeed");
    EXPECT_TRUE(ConsoleObject::removeField("SPEED"));
    // The first call already took the entry out, so the same name now finds nothing and the result
    // is false.
    EXPECT_FALSE(ConsoleObject::removeField("speed"));
    ASSERT_EQ(temp.size(), 1u);
    EXPECT_STREQ(temp[0]->fieldName, "oldSpeed");
    EXPECT_EQ(temp[0]->fieldType, AbstractClassRep::FieldTypeDeprecated);
    // Group names of any length make their marker names.
    std::string longName(3000, 'g');
    ConsoleObject::addGroup(longName.c_str());
    // The deprecated field still holds position 0, so the marker is at 1. Its name is 3000 + 11 =
    // 3011 characters long.
    EXPECT_EQ(std::strlen(temp[1]->fieldName), 3000 + std::strlen("_begingroup"));
    temp.clear();
}

TEST_F(ClassRegistryTest, ValidatorsReportAndClamp) {
    FieldsObject* object = new FieldsObject;
    ASSERT_TRUE(object->registerObject());
    // Fields are looked up by interned name, so the names are interned once here and then passed
    // to each call.
    const char* ranged = Con::intern("ranged");
    const char* unit = Con::intern("unit");
    const char* scaled = Con::intern("scaled");
    char expectedUnit[256];
    // The object has no name yet, so the warning shows "unnamed" with its id, which is known only
    // after registration.
    std::snprintf(expectedUnit, sizeof(expectedUnit),
                  "FieldsObject - unnamed(%u) - invalid value for unit: Must be between 0 and 1",
                  unsigned(object->getId()));

    // For scaled, the input is divided by 10, the remainder is dropped, and only then is the range
    // of 0 to 100 checked. So 1000 gives 100 and 55 gives 5 without a warning, 1015 gives 101,
    // which is clamped to 100 with one, and -5 becomes 0 and counts as in range.
    const struct {
        const char* field;
        const char* value;
        const char* stored;
        bool warns;
    } rows[] = {
        {ranged, "5", "5", false},     {ranged, "11", "10", true}, {ranged, "-3", "0", true},
        {unit, "0.25", "0.25", false}, {unit, "1.5", "1", true},   {scaled, "1000", "100", false},
        {scaled, "1015", "100", true}, {scaled, "-5", "0", false}, {scaled, "55", "5", false},
    };
    for (auto row : rows) {
        SCOPED_TRACE(std::string(row.field) + "=" + row.value);
        // Each row counts only its own output: one line if the value was clamped, none otherwise.
        simtest::clearLines();
        object->setDataField(row.field, nullptr, row.value);
        EXPECT_STREQ(object->getDataField(row.field, nullptr), row.stored);
        EXPECT_EQ(simtest::lines().size(), row.warns ? 1u : 0u);
    }
    simtest::clearLines();
    object->setDataField(unit, nullptr, "2");
    // Stops the test when there is no line, since the checks below read the first one.
    ASSERT_EQ(simtest::lines().size(), 1u);
    EXPECT_EQ(simtest::lines()[0].level, ConsoleLogEntry::Warning);
    EXPECT_EQ(simtest::lines()[0].text, expectedUnit);
    simtest::clearLines();
    // Once the object has a name, the warning shows it in place of "unnamed".
    object->assignName("Lamp");
    object->setDataField(scaled, nullptr, "1015");
    ASSERT_EQ(simtest::lines().size(), 1u);
    EXPECT_NE(simtest::lines()[0].text.find("FieldsObject - Lamp("), std::string::npos);
    // This validator supplies its own message instead of the "Must be between" text used for unit.
    EXPECT_NE(simtest::lines()[0].text.find("Scaled value must be between 0 and 100"), std::string::npos);
    object->deleteObject();
}

// One validator object handed to two fields, and the same fields in a subclass that dropped the
// first: each warning names the field that was written.
TEST_F(ClassRegistryTest, ValidatorsSharedByFieldsNameTheFieldWritten) {
    auto* wide = new SharedLimitsObject;
    ASSERT_TRUE(wide->registerObject());
    auto* narrow = new NarrowLimitsObject;
    ASSERT_TRUE(narrow->registerObject());
    // A validator stores a single fieldListIndex, but low and high sit at different positions. A
    // warning that took the field name from that index alone would be wrong for one of them, so
    // each field is written and its warning checked for its own name.
    const struct {
        SimObject* object;
        const char* field;
    } rows[] = {{wide, "low"}, {wide, "high"}, {narrow, "high"}};
    for (auto row : rows) {
        SCOPED_TRACE(std::string(row.object->getClassName()) + "." + row.field);
        simtest::clearLines();
        row.object->setDataField(Con::intern(row.field), nullptr, "1.5");
        // The value is clamped to the upper limit as well as reported, so 1.5 reads back as 1 in
        // all three rows.
        EXPECT_STREQ(row.object->getDataField(Con::intern(row.field), nullptr), "1");
        ASSERT_EQ(simtest::lines().size(), 1u);
        EXPECT_NE(
            simtest::lines()[0].text.find(std::string("invalid value for ") + row.field + ": Must be between 0 and 1"),
            std::string::npos)
            << simtest::lines()[0].text;
    }
    wide->deleteObject();
    narrow->deleteObject();
}
