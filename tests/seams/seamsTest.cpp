// The seams between layers: abstract classes and what derives from them, function-pointer slots and
// hook tables, setters of any name that install a function or an interface in static storage, and
// the functions a header offers that nothing calls. tools/seam-scan finds them with the compiler
// over src/ and writes tests/seams/seams.txt; the slow test "seams.scanIsCurrent" checks that the
// file is what the compiler sees now. Here the file is checked against the table of seams (each
// with where the program fills it), against the excuses for seams whose caller lies outside this
// system, and against the program after its own start-up (run as the host entry runs it, without
// a window), so that none the program needs is left empty.
#include "seamTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string stripComment(const std::string& line) {
    const size_t at = line.find("//");
    return at == std::string::npos ? line : line.substr(0, at);
}

// The function-pointer variables and members (hook slots) the headers under src/ declare, and the
// static setters of service objects (`static void set(X*)`, whose classes have defaults and so are
// not abstract), as "HEADER SCOPE::NAME", from the text alone.
std::set<std::string> scanSeams(const fs::path& src) {
    static const std::regex functionPointer(R"(^\s*(?:inline\s+)?(?:static\s+|extern\s+)?(?:inline\s+)?)"
                                            R"((?:const\s+)?[\w:<>]+[\s\*&]*\(\*\s*(\w+)\)\s*\()");
    static const std::regex serviceSetter(R"(^\s*static\s+void\s+set\s*\(\s*\w+\s*\*)");
    static const std::regex scopeOpen(R"(^\s*(?:template\s*<[^>]*>\s*)?(?:struct|class|namespace)\s+(\w+)[^;]*$)");
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".h")
            continue;
        const std::string header = fs::relative(entry.path(), src).generic_string();
        std::ifstream in(entry.path());
        // The scopes open at each brace depth ("" for braces that are no scope).
        std::vector<std::string> scopes;
        std::string pending;
        for (std::string raw; std::getline(in, raw);) {
            const std::string line = stripComment(raw);
            std::smatch m;
            auto scope = [&] {
                std::string s;
                for (const std::string& name : scopes)
                    if (!name.empty())
                        s += name + "::";
                return s;
            };
            if (std::regex_search(line, m, scopeOpen))
                pending = m[1];
            else if (line.find("typedef") == std::string::npos && line.find("using ") == std::string::npos &&
                     std::regex_search(line, m, functionPointer) && line.find(") {") == std::string::npos &&
                     line.find("){") == std::string::npos)
                found.insert(header + " " + scope() + m[1].str());
            else if (std::regex_search(line, m, serviceSetter))
                found.insert(header + " " + scope() + "set");
            for (char c : line) {
                if (c == '{') {
                    scopes.push_back(pending);
                    pending.clear();
                } else if (c == '}' && !scopes.empty()) {
                    scopes.pop_back();
                }
            }
        }
    }
    return found;
}

struct Scanned {
    std::string kind;
    std::string id;
    std::vector<std::string> derived;
};

// The compiler's list: "KIND HEADER NAME[ : DERIVED...]" a line.
std::vector<Scanned> readScan() {
    std::ifstream in(fs::path(BRASK_SOURCE_DIR) / "tests/seams/seams.txt");
    std::vector<Scanned> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        Scanned s;
        std::string header, name, word;
        words >> s.kind >> header >> name;
        s.id = header + " " + name;
        if (words >> word && word == ":")
            while (words >> word)
                s.derived.push_back(word);
        out.push_back(s);
    }
    return out;
}

const char* excuseFor(const std::string& id, const std::vector<SeamExcuse>& list = seams::outside()) {
    for (const SeamExcuse& e : list)
        if (id == e.id)
            return e.why;
    return nullptr;
}

} // namespace

TEST(Seams, EverySlotAndSetterTheCompilerFindsIsInTheTable) {
    std::set<std::string> found;
    for (const Scanned& s : readScan())
        if (s.kind == "slot" || s.kind == "setter")
            found.insert(s.id);
    const std::set<std::string> serviceSetters = scanSeams(fs::path(BRASK_SOURCE_DIR) / "src");
    ASSERT_GT(found.size(), 100u) << "tests/seams/seams.txt is missing or empty";
    std::set<std::string> listed;
    for (const Seam& seam : seams::table())
        EXPECT_TRUE(listed.insert(seam.id).second) << "listed twice: " << seam.id;
    for (const std::string& id : found)
        EXPECT_TRUE(listed.count(id)) << "a seam the table lacks (add it to seamTable.cpp, with where the program "
                                         "fills it): "
                                      << id;
    for (const std::string& id : listed)
        EXPECT_TRUE(found.count(id) || serviceSetters.count(id)) << "in the table but declared nowhere: " << id;
}

// A function-pointer slot that the quick look at the headers sees and the compiler's list lacks
// means the list is out of date: run tools/seam-scan again.
TEST(Seams, TheCompilersListHasEverySlotTheHeadersShow) {
    std::set<std::string> scanned;
    for (const Scanned& s : readScan())
        scanned.insert(s.id);
    for (const std::string& id : scanSeams(fs::path(BRASK_SOURCE_DIR) / "src"))
        EXPECT_TRUE(scanned.count(id) || (id.size() > 5 && id.compare(id.size() - 5, 5, "::set") == 0))
            << "tests/seams/seams.txt is out of date (run tools/seam-scan): " << id;
}

// An interface with no implementation in src/ is a part that never runs, unless its implementer
// lies outside this system.
TEST(Seams, EveryAbstractClassIsImplementedInTheProgram) {
    size_t classes = 0;
    for (const Scanned& s : readScan()) {
        if (s.kind != "abstract")
            continue;
        ++classes;
        const char* why = excuseFor(s.id);
        const char* gap = excuseFor(s.id, seams::gaps());
        if (s.derived.empty())
            EXPECT_TRUE(why || gap) << "nothing in src/ implements " << s.id;
        else
            EXPECT_FALSE(why || gap) << s.id << " is implemented by " << s.derived[0] << "; its entry is stale";
    }
    EXPECT_GT(classes, 20u);
}

// Entry points that one part of the program offers for another to call: each has a caller in src/.
// (The compiler's list names every function a header offers that nothing in src/ calls.)
TEST(Seams, TheEntryPointsOtherPartsCallHaveACaller) {
    static const char* const entryPoints[] = {"app/kioErrorScreen.h dvdVerifyStatus", "sdk/os/os.h OSCancelThread",
                                              "math/mRandom.h MRandomLCG::setJournal", "gfx/zuvEd.h zuvedCancelWorker",
                                              "sdk/thp/THPPlayer.h THPHostSetDiscWait"};
    std::set<std::string> uncalled;
    for (const Scanned& s : readScan())
        if (s.kind == "uncalled")
            uncalled.insert(s.id);
    ASSERT_FALSE(uncalled.empty());
    for (const char* id : entryPoints)
        EXPECT_FALSE(uncalled.count(id)) << "nothing in src/ calls " << id;
}

TEST(Seams, EveryExcuseNamesWhatTheCompilerLists) {
    std::set<std::string> scanned;
    for (const Scanned& s : readScan())
        scanned.insert(s.id);
    for (const auto* list : {&seams::outside(), &seams::gaps()})
        for (const SeamExcuse& e : *list)
            EXPECT_TRUE(scanned.count(e.id)) << "an entry for what the compiler no longer lists: " << e.id;
}

TEST(Seams, TheProgramsStartUpFillsEverySeamItNeeds) {
    const std::map<std::string, bool> filled = seams::runStartUpAndLook();
    ASSERT_FALSE(filled.empty()) << "the start-up never reached its main loop";
    for (const Seam& seam : seams::table()) {
        if (!seam.filled)
            continue;
        auto it = filled.find(seam.id);
        ASSERT_NE(it, filled.end()) << seam.id;
        EXPECT_TRUE(it->second) << "left empty by the start-up: " << seam.id << " (to be filled by " << seam.where
                                << ")";
    }
    EXPECT_TRUE(filled.at("client graph's decal manager"));
    EXPECT_TRUE(filled.at("visible distance of the client graph"));
    EXPECT_TRUE(filled.at("start-up order of the game's subsystems"));
    EXPECT_TRUE(filled.at("shutdown order of the game's subsystems"));
}
