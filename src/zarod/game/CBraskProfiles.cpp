/*
 * Holds the ten profiles in static storage and works on the one that m_nActiveProfile selects:
 * field access goes through active(), slot access through slotOf(), which yields null for a bad
 * slot number. Changes stay in memory until SaveActiveProfile stores them. Puzzle results feed
 * GetRandomPuzzle, which prefers unplayed puzzles, then failed ones. The active index, the
 * saveable flag and the last puzzle are static too, so the first Ref() resets them through the
 * constructor, while the records keep their contents.
 */
#include "zarod/game/CBraskProfiles.h"

#include "console/console.h"
#include "core/unicode.h"
#include "zarod/game/CBraskProfilesKio.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

constinit CBraskProfiles::SProfile CBraskProfiles::m_Profiles[kNumProfiles];
int CBraskProfiles::m_nActiveProfile = 0;
bool CBraskProfiles::m_bSaveable = true;
// -1 matches no puzzle number, so the next random choice excludes nothing.
int CBraskProfiles::m_LastPuzzlePlayed = -1;
CBraskProfiles* CBraskProfiles::m_pRef = nullptr;

// Indexed by profile number; reordering the names would attach existing files to other profiles.
const char* const CBraskProfiles::FILENAMES[kNumProfiles] = {"prof01.dat", "prof02.dat", "prof03.dat", "prof04.dat",
                                                             "prof05.dat", "prof06.dat", "prof07.dat", "prof08.dat",
                                                             "prof09.dat", "prof10.dat"};

namespace {

enum : U8 { kNotPlayed = 0, kSolved = 1, kFailed = 2 };

// Copies up to the NUL or capacity - 1 bytes and terminates; the bytes after the NUL stay.
// Text is UTF-8: a cut at the field's capacity falls before the character it would split.
void storeText(char* field, size_t capacity, const char* text) {
    utf8CopyCut(field, U32(capacity), text);
}

bool validPuzzle(long n) {
    return n >= 0 && n < CBraskProfiles::kNumPuzzles;
}

} // namespace

CBraskProfiles::CBraskProfiles() {
    m_nActiveProfile = 0;
    m_bSaveable = true;
    m_LastPuzzlePlayed = -1;
}

CBraskProfiles::~CBraskProfiles() = default;

CBraskProfiles* CBraskProfiles::Ref() {
    if (!m_pRef) {
        // The pointer is set before OnCreate runs, so a Ref() call made from inside it would get
        // this object and not create a second one.
        m_pRef = new CBraskProfilesKio;
        m_pRef->OnCreate();
    }
    return m_pRef;
}

// Leaves the instance itself in place: a later Ref() returns the same object and does not run
// OnCreate again.
void CBraskProfiles::ResetAll() {
    for (SProfile& p : m_Profiles)
        p.Reset();
    m_nActiveProfile = 0;
    m_bSaveable = true;
    m_LastPuzzlePlayed = -1;
}

// --- Fields ---

void CBraskProfiles::SetPlayerName(const unsigned char* name) {
    if (name)
        storeText(active().PlayerName, sizeof active().PlayerName, reinterpret_cast<const char*>(name));
}

void CBraskProfiles::SetPlayerImage(const char* image) {
    if (image)
        storeText(active().PlayerImage, sizeof active().PlayerImage, image);
}

void CBraskProfiles::SetPuzzleSolved(int n) {
    if (validPuzzle(n))
        active().PuzzleStatus[n] = kSolved;
}

void CBraskProfiles::SetPuzzleFailed(int n) {
    // A solved puzzle stays solved when it is failed later, whereas SetPuzzleSolved does replace a
    // failure.
    if (validPuzzle(n) && active().PuzzleStatus[n] != kSolved)
        active().PuzzleStatus[n] = kFailed;
}

bool CBraskProfiles::GetPuzzleSolved(unsigned int n) const {
    // A negative number passed by a caller turns into a huge unsigned one, so the single
    // comparison rejects it as well.
    return n < unsigned(kNumPuzzles) && active().PuzzleStatus[n] == kSolved;
}

int CBraskProfiles::GetPuzzlesPlayed() const {
    int count = 0;
    // Solved and failed both count as played: statuses 0, 1, 2, 1 give 3 here and 2 in
    // GetPuzzlesSolved.
    for (U8 s : active().PuzzleStatus)
        count += s != kNotPlayed;
    return count;
}

int CBraskProfiles::GetPuzzlesSolved() const {
    int count = 0;
    for (U8 s : active().PuzzleStatus)
        count += s == kSolved;
    return count;
}

// --- Slots ---

// A slot's name and date: a null text empties them.
static void storeSlotText(char* field, size_t capacity, const char* text) {
    if (text)
        storeText(field, capacity, text);
    else
        field[0] = 0;
}

void CBraskProfiles::SetSaveGameName(unsigned int slot, const char* name) {
    if (SSaveGame* s = slotOf(slot))
        storeSlotText(s->Name, sizeof s->Name, name);
}

void CBraskProfiles::SetSaveGameDate(unsigned int slot, const char* date) {
    if (SSaveGame* s = slotOf(slot))
        storeSlotText(s->Date, sizeof s->Date, date);
}

void CBraskProfiles::SetSaveGameFEN(unsigned int slot, const char* fen) {
    // A null position is ignored and the old one stays, unlike a null name or date, which empties
    // its field.
    if (SSaveGame* s = slotOf(slot); s && fen)
        storeText(s->FEN, sizeof s->FEN, fen);
}

void CBraskProfiles::SetSaveGameMoves(unsigned int slot, const unsigned char* moves) {
    SSaveGame* s = slotOf(slot);
    if (!s || !moves)
        return;
    U32 n = 0;
    // The source needs a 0xFF or at least kMaxMoveBytes readable bytes. At the limit n is 1998,
    // the last index of Moves, which leaves room for the end byte. Bytes after it keep their old
    // values.
    while (n < kMaxMoveBytes && moves[n] != 0xFF) {
        s->Moves[n] = moves[n];
        ++n;
    }
    s->Moves[n] = 0xFF;
}

// Generates the setter and getter of one numeric slot field. A bad slot makes the setter do
// nothing and the getter return 0, which a caller cannot tell from a stored 0.
#define SLOT_FIELD(Field, Type)                                                                                        \
    void CBraskProfiles::SetSaveGame##Field(unsigned int slot, Type v) {                                               \
        if (SSaveGame* s = slotOf(slot))                                                                               \
            s->Field = v;                                                                                              \
    }                                                                                                                  \
    Type CBraskProfiles::GetSaveGame##Field(unsigned int slot) const {                                                 \
        const SSaveGame* s = slotOf(slot);                                                                             \
        return s ? s->Field : Type(0);                                                                                 \
    }

SLOT_FIELD(Color, U8)
SLOT_FIELD(BraskMode, U16)
SLOT_FIELD(ZarodMode, U16)
SLOT_FIELD(TimeMode, U16)
SLOT_FIELD(TimeStart, U32)
SLOT_FIELD(TimeMoves, U16)
SLOT_FIELD(TimeGain, U16)
SLOT_FIELD(Level, U16)

#undef SLOT_FIELD

const char* CBraskProfiles::GetSaveGameName(unsigned int slot) const {
    const SSaveGame* s = slotOf(slot);
    // The text is not copied: the pointer leads into the record and still refers to the same
    // profile's slot after SetActiveProfile.
    return s ? s->Name : "";
}

const char* CBraskProfiles::GetSaveGameDate(unsigned int slot) const {
    const SSaveGame* s = slotOf(slot);
    return s ? s->Date : nullptr;
}

const char* CBraskProfiles::GetSaveGameFEN(unsigned int slot) const {
    const SSaveGame* s = slotOf(slot);
    return s ? s->FEN : "";
}

const unsigned char* CBraskProfiles::GetSaveGameMoves(unsigned int slot) const {
    const SSaveGame* s = slotOf(slot);
    return s ? s->Moves : nullptr;
}

// --- The manager ---

bool CBraskProfiles::SetActiveProfile(int n) {
    if (n < 0 || n >= kNumProfiles) {
        Con::errorf("CBraskProfiles::SetActiveProfile: no profile %d (there are %d, numbered from 0)", n, kNumProfiles);
        return false;
    }
    m_nActiveProfile = n;
    // The last choice was made from another profile's results, so it must not exclude a puzzle
    // here.
    m_LastPuzzlePlayed = -1;
    return true;
}

void CBraskProfiles::ResetProfile(int n) {
    if (n >= 0 && n < kNumProfiles)
        m_Profiles[n].Reset();
}

void CBraskProfiles::ResetSaveGame(unsigned int slot) {
    // Zero is the default of every slot field, so clearing the bytes equals a fresh slot; the
    // empty Name marks it as unused.
    if (SSaveGame* s = slotOf(slot))
        std::memset(static_cast<void*>(s), 0, sizeof *s);
}

// Returns a puzzle from `first` to first + count - 1, cut at the last puzzle. A bad `first` gives
// 0, and neither that case nor an empty range changes m_LastPuzzlePlayed.
int CBraskProfiles::GetRandomPuzzle(int first, int count) {
    if (first >= kNumPuzzles || first < 0)
        return 0;
    // An empty range has nothing to choose from: its first number stands for it.
    if (count <= 0)
        return first;
    // The sum is made in long long so that a huge count cannot overflow int. With first 4990 and
    // count 20, 5009 is cut to 4999.
    const int last = int(std::min<long long>((long long)first + count - 1, kNumPuzzles - 1));
    if (first == last) {
        m_LastPuzzlePlayed = first;
        return first;
    }
    const U8* status = active().PuzzleStatus;
    int chosen = -1;
    // Failed puzzles get their turn only when no unplayed one is eligible, since the first group
    // with a candidate ends the loop.
    for (U8 wanted : {kNotPlayed, kFailed}) {
        int k = 0;
        for (int n = first; n <= last; ++n)
            k += status[n] == wanted && n != m_LastPuzzlePlayed;
        if (k == 0)
            continue;
        int pick = k == 1 ? 0 : std::rand() % k;
        // The test must match the counting loop above. `pick` drops only at eligible puzzles, so a
        // pick of 2 passes two of them and takes the third.
        for (int n = first; n <= last; ++n)
            if (status[n] == wanted && n != m_LastPuzzlePlayed && pick-- == 0) {
                chosen = n;
                break;
            }
        break;
    }
    // Reached when all that remains is solved or was the last choice. If only puzzle 1 of 0 to 2
    // is failed, the others are solved and 1 came last, the choice is between 0 and 2.
    if (chosen < 0) {
        const int n = last - first + 1;
        const bool lastInRange = m_LastPuzzlePlayed >= first && m_LastPuzzlePlayed <= last;
        // The range holds at least two puzzles here, because first == last has already returned,
        // so the divisor is never zero.
        int pick = std::rand() % (lastInRange ? n - 1 : n);
        for (int p = first; p <= last; ++p)
            if (p != m_LastPuzzlePlayed && pick-- == 0) {
                chosen = p;
                break;
            }
    }
    m_LastPuzzlePlayed = chosen;
    return chosen;
}
