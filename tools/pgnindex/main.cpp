// brask-pgnindex GAMES.pgn...: writes the index file (.pgh, beside each game text) that lets the
// chess controller find a collection's games without scanning the text.
//
// .pgh, little-endian: string magic "BRASKGAMES", U32 version 2, U32 count, then per game: U32 byte
// offset of its first tag line, U32 year (the first four characters of the Date tag as a number, 0
// when they are not one), string White, string Black, U8 result (1 "1-0", 0 "0-1", 255 other).
// A string is a length byte and that many bytes (names are cut at 255 bytes).
//
// Games are found as the controller finds them when it scans: a tag line (its first word begins
// with "[") that follows any other line (the move text, or a blank line) begins a new game.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <strings.h>
#include <vector>

namespace {

struct Game {
    uint32_t offset = UINT32_MAX, year = 0;
    std::string white, black;
    uint8_t result = 255;
};

// The first blank-separated word of a line.
std::string firstWord(const std::string& line) {
    const size_t a = line.find_first_not_of(" \t");
    if (a == std::string::npos)
        return "";
    return line.substr(a, line.find_first_of(" \t", a) - a);
}

std::vector<Game> scan(const std::string& text) {
    std::vector<Game> games;
    Game cur;
    bool movesSeen = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t lineStart = at;
        at = end + 1;
        const std::string word = firstWord(line);
        if (word.empty() || word[0] != '[') {
            movesSeen = true;
            continue;
        }
        if (movesSeen) {
            if (cur.offset != UINT32_MAX)
                games.push_back(cur);
            cur = Game();
            movesSeen = false;
        }
        if (cur.offset == UINT32_MAX)
            cur.offset = uint32_t(lineStart);
        const size_t q1 = line.find('"'), q2 = q1 == std::string::npos ? q1 : line.find('"', q1 + 1);
        if (q2 == std::string::npos)
            continue;
        const std::string name = word.substr(1), value = line.substr(q1 + 1, q2 - q1 - 1);
        if (!strcasecmp(name.c_str(), "Date"))
            cur.year = uint32_t(std::atoi(value.substr(0, 4).c_str()));
        else if (!strcasecmp(name.c_str(), "White"))
            cur.white = value;
        else if (!strcasecmp(name.c_str(), "Black"))
            cur.black = value;
        else if (!strcasecmp(name.c_str(), "Result"))
            cur.result = value == "1-0" ? 1 : value == "0-1" ? 0 : 255;
    }
    if (cur.offset != UINT32_MAX)
        games.push_back(cur);
    return games;
}

void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(char(v >> (8 * i)));
}

void putString(std::string& out, const std::string& s) {
    const size_t n = s.size() > 255 ? 255 : s.size();
    out.push_back(char(n));
    out.append(s, 0, n);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: brask-pgnindex GAMES.pgn...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string path = argv[i];
        std::ifstream in(path, std::ios::binary);
        if (!in || path.size() < 4 || path.compare(path.size() - 4, 4, ".pgn") != 0) {
            std::fprintf(stderr, "%s: cannot read (or not a .pgn)\n", path.c_str());
            return 1;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.size() > UINT32_MAX) {
            std::fprintf(stderr, "%s: too large for 32-bit offsets\n", path.c_str());
            return 1;
        }
        const std::vector<Game> games = scan(text);
        std::string out;
        putString(out, "BRASKGAMES");
        put32(out, 2);
        put32(out, uint32_t(games.size()));
        for (const Game& g : games) {
            put32(out, g.offset);
            put32(out, g.year);
            putString(out, g.white);
            putString(out, g.black);
            out.push_back(char(g.result));
        }
        const std::string target = path.substr(0, path.size() - 4) + ".pgh";
        std::ofstream o(target, std::ios::binary);
        if (!(o << out)) {
            std::fprintf(stderr, "%s: cannot write\n", target.c_str());
            return 1;
        }
        std::printf("%s: %zu games\n", target.c_str(), games.size());
    }
    return 0;
}
