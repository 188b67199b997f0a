// The list of seams and how to tell, inside the running program, whether each is filled.
#pragma once

#include <map>
#include <string>
#include <vector>

struct Seam {
    // "HEADER SCOPE::NAME", as the header scan names it.
    const char* id;
    // Where the program fills it, or why the start-up leaves it alone.
    const char* where;
    // Whether it is filled now; null for seams the start-up has no business filling (filled by
    // their own layer at definition, per object, or optional with a default answer).
    bool (*filled)();
};

// A seam whose filler or caller lies outside this system (the editor, the console's system menu, a
// host tool), with why; or a part the program keeps for a reason of its own.
struct SeamExcuse {
    // "HEADER NAME", as the compiler's list names it.
    const char* id;
    const char* why;
};

namespace seams {

const std::vector<Seam>& table();
const std::vector<SeamExcuse>& outside();
// Abstract classes that nothing in src/ implements where something should: open faults, each to be
// filled by its own change. The list may only shrink.
const std::vector<SeamExcuse>& gaps();

// Runs the program's start-up as the host entry does, on the sample disc and without a window, and
// on its first main-loop pass looks at every seam of the table that has a check.
std::map<std::string, bool> runStartUpAndLook();

} // namespace seams
