// The controller driven from scripts: the real interpreter and object model, a fresh temporary
// disc, the class-wide settings and the profiles at their defaults, and a CBrask named B.
#pragma once

#include "ControllerFixture.h"

#include <string>

class ScriptTest : public ControllerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Deletes B and creates it again with the defaults; `setup` runs before B.Init().
    void restart(const std::string& setup = "");
    // What the script echoes (normal console lines only).
    std::string echoes(const std::string& script);
    // Every console line the script prints, warnings and errors included.
    std::string transcriptOf(const std::string& script);

    void clearLines();
    std::string transcript(bool normalOnly = false) const;
};
