// The class id listing as a script asks a connection for it: a header, then one line per
// networked class of the connection's class group with its id, each class once.
#include "gameConnTestSupport.h"

#include "console/console.h"
#include "sim/sim.h"

#include <regex>
#include <set>

TEST_F(GameConnTest, ListClassIdsPrintsTheNetworkedClassesOfTheGroup) {
    ASSERT_EQ(connectLocal(), "");
    gameConnConsoleLines().clear();
    Con::evaluate((std::to_string(mClient->getId()) + ".listClassIDs();").c_str(), false, nullptr);
    const std::vector<std::string> lines = gameConnConsoleLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "--------------- Class ID Listing ----------------");
    EXPECT_EQ(lines[1], " id    |   name");

    const std::regex row(R"((\d{7})\| (\S+))");
    std::set<std::string> names;
    for (size_t i = 2; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, row)) << lines[i];
        EXPECT_TRUE(names.insert(m[2]).second) << "listed twice: " << m[2];
        // The printed id is the class's id in the connection's group.
        const AbstractClassRep* rep = nullptr;
        for (const AbstractClassRep* r = AbstractClassRep::getClassList(); r; r = r->getNextClass())
            if (m[2] == r->getClassName())
                rep = r;
        ASSERT_NE(rep, nullptr) << m[2];
        EXPECT_EQ(std::stoi(m[1]), rep->getClassId(mClient->getNetClassGroup())) << m[2];
    }
    // Shapes, datablocks and events travel; groups and script objects do not.
    for (const char* listed : {"ShapeBase", "ShapeBaseData", "SimDataBlockEvent"})
        EXPECT_EQ(names.count(listed), 1u) << listed;
    for (const char* absent : {"SimGroup", "SimSet", "ScriptObject"})
        EXPECT_EQ(names.count(absent), 0u) << absent;
}
