// brask-bookmake GAMES.pgn PLIES: prints the first PLIES moves of every game in the file as one line
// of coordinate moves (e2e4 e7e5 ...), read through the chess controller's own SAN converter. A
// move the converter cannot read ends that game's line, with a note on stderr.
#include "sdk/dvd/dvd.h"
#include "zarod/game/CBrask.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kStart[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// The move words of each game: tags, comments, variations, move numbers and results removed.
std::vector<std::vector<std::string>> readGames(std::istream& in) {
    std::vector<std::vector<std::string>> games;
    std::vector<std::string> current;
    // Set once the current game has a move word. The first tag line after that closes the game;
    // the tag lines following it find the flag down and push nothing.
    bool inMoves = false;
    // Both outlast a line, since a brace comment or a variation may run over several. Parentheses
    // nest, so variation holds a depth, while comment is only on or off.
    int comment = 0, variation = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (!comment && !line.empty() && line[0] == '[') {
            if (inMoves && !current.empty())
                games.push_back(current);
            if (inMoves)
                current.clear();
            inMoves = false;
            continue;
        }
        std::string word;
        auto flush = [&] {
            if (word.empty())
                return;
            std::string w = word;
            word.clear();
            // Cuts off a move number glued to its move: "1.e4" gives "e4" and "12...Nf6" gives
            // "Nf6", while a bare "12." leaves nothing and is dropped below.
            size_t dot = w.find_last_of('.');
            if (dot != std::string::npos)
                w = w.substr(dot + 1);
            if (w.empty() || w == "1-0" || w == "0-1" || w == "1/2-1/2" || w == "*" || w[0] == '$')
                return;
            // A move number without its dot, such as "12", is dropped here; the hyphen test spares
            // castling written with zeros, "0-0".
            if (std::isdigit(static_cast<unsigned char>(w[0])) && w.find('-') == std::string::npos)
                return;
            current.push_back(w);
        };
        for (char c : line) {
            if (comment) {
                comment = c != '}';
                continue;
            }
            if (c == '{' || c == ';') {
                // Flushing first keeps a word that touches the brace: "e4{good}" still yields
                // "e4".
                flush();
                if (c == ';')
                    break;
                comment = 1;
            } else if (c == '(') {
                flush();
                ++variation;
            } else if (c == ')') {
                flush();
                if (variation)
                    --variation;
            } else if (variation) {
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                flush();
            } else {
                word.push_back(c);
            }
        }
        flush();
        if (!current.empty())
            inMoves = true;
    }
    // The last game has no tag line after it to close it.
    if (!current.empty())
        games.push_back(current);
    return games;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: brask-bookmake GAMES.pgn PLIES\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "brask-bookmake: cannot read %s\n", argv[1]);
        return 1;
    }
    // Text that is not a number gives 0, and then no move is read and no line printed.
    const int plies = std::atoi(argv[2]);
    // The controller lives on a disc; an empty one is enough for converting moves.
    const std::filesystem::path disc =
        std::filesystem::temp_directory_path() / ("brask-bookmake-" + std::to_string(getpid()));
    // The process id in the name keeps runs going at the same time out of each other's directory.
    std::filesystem::create_directories(disc);
    if (!DVDHostMount(disc.c_str())) {
        std::fprintf(stderr, "brask-bookmake: cannot mount %s\n", disc.c_str());
        return 1;
    }
    const auto games = readGames(in);
    int number = 0;
    {
        // The inner block ends the controller's life before the wait for the disc and the removal
        // of its directory below.
        CBrask brask;
        for (const auto& game : games) {
            ++number;
            brask.SetPosition(kStart, 0);
            brask.Init();
            std::string out;
            int side = 1; // the converter's 1 is White
            for (int i = 0; i < int(game.size()) && i < plies; ++i, side ^= 1) {
                const std::string move = brask.ConvertAlgebraicMove(game[i].c_str(), side);
                // SAN can only be read against a position, so each converted move is entered
                // before the next word is converted. On failure the moves already gathered are
                // still printed, and the next game starts afresh from kStart.
                if (move.empty() || !brask.EnterMove(move.c_str(), 0)) {
                    std::fprintf(stderr, "game %d: move %d (%s) does not read; the line stops there\n", number, i + 1,
                                 game[i].c_str());
                    break;
                }
                out += (out.empty() ? "" : " ") + move;
            }
            if (!out.empty())
                std::printf("%s\n", out.c_str());
        }
        brask.Quit();
    }
    DVDHostWaitIdle();
    std::filesystem::remove_all(disc);
    return 0;
}
