// smfmake OUT.mid DIVISION < score: writes a one-track Standard MIDI File. Score lines:
//   note TICK DURATION NOTE VELOCITY [CHANNEL]
//   tempo TICK BPM
#include "smfWriter.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: smfmake OUT.mid DIVISION < score\n");
        return 2;
    }
    std::vector<SmfNote> notes;
    std::vector<SmfTempo> tempos;
    std::string line;
    for (int number = 1; std::getline(std::cin, line); ++number) {
        std::istringstream in(line);
        std::string kind;
        // Blank lines and lines whose first word starts with # are skipped, yet the loop header
        // still counts them, so the number in an error message matches the input line.
        if (!(in >> kind) || kind[0] == '#')
            continue;
        if (kind == "note") {
            U32 tick, duration, note, velocity, channel = 0;
            // Both limits keep the values within a MIDI data byte's seven bits. A line that fails
            // here drops through to the error below and ends the run.
            if (in >> tick >> duration >> note >> velocity && note < 128 && velocity < 128) {
                in >> channel;
                // The channel is optional and stays 0 when absent; the mask wraps larger ones, so
                // 17 becomes 1.
                notes.push_back({tick, duration, U8(note), U8(velocity), U8(channel & 15)});
                continue;
            }
        } else if (kind == "tempo") {
            U32 tick;
            double bpm;
            if (in >> tick >> bpm && bpm > 0) {
                // Converts to microseconds per quarter note with the fraction dropped: 140 BPM
                // gives 428571.
                tempos.push_back({tick, U32(60e6 / bpm)});
                continue;
            }
        }
        std::fprintf(stderr, "smfmake: line %d not understood: %s\n", number, line.c_str());
        return 1;
    }
    std::vector<U8> file = smfWrite(U16(std::stoi(argv[2])), notes, tempos);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return out ? 0 : 1;
}
