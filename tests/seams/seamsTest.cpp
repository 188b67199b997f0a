// The places where a lower layer leaves a function for a higher one to fill (function pointers,
// hook tables, service objects) and where the program fills them. The list below is checked two
// ways: against the headers, so that a new place cannot appear without being listed here, and
// against the program after its own start-up (run as the host entry runs it, without a window), so
// that none the program needs is left empty.
#include "seamTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string stripComment(const std::string& line) {
    const size_t at = line.find("//");
    return at == std::string::npos ? line : line.substr(0, at);
}

// Every seam the headers under src/ declare, as "HEADER SCOPE::NAME": function-pointer variables
// and members (hook slots), and the static setters of service objects (`static void set(X*)`).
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

} // namespace

TEST(Seams, EverySeamTheHeadersDeclareIsListed) {
    const std::set<std::string> found = scanSeams(fs::path(BRASK_SOURCE_DIR) / "src");
    std::set<std::string> listed;
    for (const Seam& seam : seams::table())
        EXPECT_TRUE(listed.insert(seam.id).second) << "listed twice: " << seam.id;
    for (const std::string& id : found)
        EXPECT_TRUE(listed.count(id)) << "a seam the list lacks (add it to seamTable.cpp, with where the program "
                                         "fills it): "
                                      << id;
    for (const std::string& id : listed)
        EXPECT_TRUE(found.count(id)) << "listed but no longer declared: " << id;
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
