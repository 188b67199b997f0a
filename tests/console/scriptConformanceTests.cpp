// Conformance suite: every scripts/NAME.cs runs from source and from its compiled form, and its
// console transcript must equal scripts/NAME.out. BRASK_UPDATE_TRANSCRIPTS=1 rewrites the
// expected files from the source run.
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

std::vector<std::string> scriptNames() {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(SCRIPT_DIR))
        if (entry.path().extension() == ".cs")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ScriptConformance : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override { ScriptTestEnvironment::instance().reset(); }

    std::filesystem::path scriptPath() const { return std::filesystem::path(SCRIPT_DIR) / (GetParam() + ".cs"); }
    std::filesystem::path expectedPath() const { return std::filesystem::path(SCRIPT_DIR) / (GetParam() + ".out"); }
    std::string fileName() const { return GetParam() + ".cs"; }
};

TEST_P(ScriptConformance, FromSource) {
    std::string source = readFile(scriptPath());
    Transcript transcript;
    Con::evaluate(source.c_str(), false, fileName().c_str());
    std::string got = transcript.text();
    if (std::getenv("BRASK_UPDATE_TRANSCRIPTS")) {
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
    EXPECT_EQ(readFile(expectedPath()), transcript.text());
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptConformance, ::testing::ValuesIn(scriptNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
