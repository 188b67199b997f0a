// Conformance suite: every scripts/NAME.cs runs from source and from its compiled form, and its
// console transcript must equal scripts/NAME.out. A twin NAME.bas, the same program in the second
// syntax, must give the same transcript once its file name is read as NAME.cs.
// BRASK_UPDATE_TRANSCRIPTS=1 rewrites the expected files from the source run of the .cs files.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/codeBlock.h"
#include "console/console.h"
#include "scriptTestEnvironment.h"

namespace {

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Script {
    std::string name;
    std::string ext; // "cs" or "bas"
};

void PrintTo(const Script& s, std::ostream* os) {
    *os << s.name << "." << s.ext;
}

std::vector<Script> scripts() {
    std::vector<Script> list;
    for (auto& entry : std::filesystem::directory_iterator(SCRIPT_DIR)) {
        std::string ext = entry.path().extension().string();
        if (ext == ".cs" || ext == ".bas")
            list.push_back({entry.path().stem().string(), ext.substr(1)});
    }
    std::sort(list.begin(), list.end(),
              [](const Script& a, const Script& b) { return a.name + "." + a.ext < b.name + "." + b.ext; });
    return list;
}

class ScriptConformance : public ::testing::TestWithParam<Script> {
protected:
    void SetUp() override { ScriptTestEnvironment::instance().reset(); }

    bool isMain() const { return GetParam().ext == "cs"; }
    std::string fileName() const { return GetParam().name + "." + GetParam().ext; }
    std::filesystem::path scriptPath() const { return std::filesystem::path(SCRIPT_DIR) / fileName(); }
    std::filesystem::path expectedPath() const {
        return std::filesystem::path(SCRIPT_DIR) / (GetParam().name + ".out");
    }
    // Messages name the running file; a twin's transcript is compared as if it were NAME.cs.
    std::string normalised(std::string text) const {
        if (isMain())
            return text;
        const std::string from = fileName();
        const std::string to = GetParam().name + ".cs";
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    }
};

TEST_P(ScriptConformance, FromSource) {
    std::string source = readFile(scriptPath());
    Transcript transcript;
    Con::evaluate(source.c_str(), false, fileName().c_str());
    std::string got = normalised(transcript.text());
    if (std::getenv("BRASK_UPDATE_TRANSCRIPTS") && isMain()) {
        std::ofstream(expectedPath(), std::ios::binary) << got;
        return;
    }
    EXPECT_EQ(readFile(expectedPath()), got);
}

TEST_P(ScriptConformance, FromCompiledFile) {
    std::string source = readFile(scriptPath());
    StringTableEntry name = Con::intern(fileName().c_str());
    Transcript transcript;
    std::string bytes;
    CodeBlock* compiler = new CodeBlock;
    ASSERT_TRUE(compiler->compile(bytes, name, source.c_str()));
    delete compiler;

    CodeBlock* block = new CodeBlock;
    ASSERT_TRUE(block->read(name, (const U8*)bytes.data(), (U32)bytes.size()));
    block->exec(0, name, nullptr, 0, nullptr, false, nullptr, -1);
    if (std::getenv("BRASK_UPDATE_TRANSCRIPTS"))
        return;
    EXPECT_EQ(readFile(expectedPath()), normalised(transcript.text()));
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptConformance, ::testing::ValuesIn(scripts()),
                         [](const ::testing::TestParamInfo<Script>& info) {
                             return info.param.name + "_" + info.param.ext;
                         });

} // namespace
