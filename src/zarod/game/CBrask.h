// The chess controller the game's scripts play through. It owns one of the two engines (standard
// or giveaway), keeps the game as a history of FEN positions and coordinate moves, runs the
// computer's search on a worker thread, answers the board display's attack queries and replays
// games from the disc's game collections.
//
// Each controller owns its engine, its worker, its position and its place in the history, so any
// number of them may live, search and be deleted in any order; deleting one stops and waits for
// its worker before the engine goes. The standard engine's process-wide tables are counted by the
// engines that use them and rebuilt only when none lives. The settings (modes, clock, level,
// depth, score window) stay class-wide: the scripts set them before an Init, which hands them to
// the engine it makes. Every operation runs on the main thread; a search is stopped and its worker
// waited for before anything touches the engine, and the queries that read the engine's board
// refuse while a search is requested or running.
#pragma once

#include "platform/types.h"
#include "sim/simObject.h"
#include "zarod/game/CAnalyseThread.h"

#include <string>
#include <vector>

class OpeningBook;

class CBraskEngine;
class BraskGiveaway;
class Stream;

// Writes the FEN of Zarod960 start number n (n ≥ 960 counts as 0): placement, " w - -", no
// castling rights and no move counters. `out` needs 64 bytes.
void zarod960FEN(U32 n, char* out);

// Where the puzzle results live (the player's profile); absent until profiles exist.
struct PuzzleRecords {
    virtual ~PuzzleRecords() = default;
    virtual void SetPuzzleSolved(int number) = 0;
    virtual void SetPuzzleFailed(int number) = 0;
    virtual bool GetPuzzleSolved(int number) = 0;
    virtual int GetRandomPuzzle(int first, int count) = 0;
};

class CBrask : public SimObject {
    typedef SimObject Parent;

public:
    DECLARE_CLASS_RECORD(CBrask)

    enum EBraskMode : int {};
    enum EZarodMode : int { ZarodStandard = 0, ZarodGiveaway = 1, ZarodRandom = 2 };
    enum ETimeMode : int { TimeTournament = 0, TimeBlitz = 1, TimeDepth = 2 };
    enum EPGN : int {
        PGN_History = 0,
        PGN_TopTen = 1,
        PGN_Hard = 2,
        PGN_Medium = 3,
        PGN_BestMove = 4,
        PGN_MateInOne = 5,
        PGN_Count = 6,
    };

    static constexpr int kFENSize = 100;

    // The ply history: record 0 is the start position with an empty move; record i holds the
    // move played in position i-1 and the position after it.
    struct SGame {
        int m_nGame = -1;
        std::vector<std::string> m_Moves;
        std::vector<std::string> m_FENs;
        std::vector<int> m_Times;

        void Clear();
        int NumPositions() const { return int(m_FENs.size()); }
        void AddPosition(const char* fen, const char* move, int time);
        const char* GetFEN(int i) const { return m_FENs[i].c_str(); }
        const char* GetMove(int i) const { return m_Moves[i].c_str(); }
        int GetTime(int i) const { return m_Times[i]; }
        void DelPosition(int k);
        void SetPosition(int i, const char* fen, const char* move, int time);
    };

    struct SMove {
        char m_szMove[6];
        int m_nScore;
    };

    struct SPGNHeaderData {
        U32 m_nOffset = 0xFFFFFFFFu;
        int m_nYear = 0;
        S8 m_nResult = -1;
        std::string m_pWhite;
        std::string m_pBlack;
    };

    struct SPGNHeader {
        std::string m_pPGNFile;
        std::string m_pPGHFile;
        std::vector<SPGNHeaderData> m_Headers;
    };

    CBrask();
    ~CBrask() override;

    // Makes the class and its script methods known to the scripts, with the player profiles
    // keeping the puzzle results.
    static void registerClass();

    // --- Modes, settings, start and end ---
    void Init();
    void Quit();
    void SetBraskMode(int mode) { m_BraskMode = mode; }
    void SetZarodMode(int mode) { m_ZarodMode = mode; }
    void SetTimeMode(int mode) { m_TimeMode = mode; }
    void SetTimeLeft(int seconds) { m_nTimeLeft = seconds; }
    void SetTimeMoves(int moves) { m_nTimeMoves = moves; }
    void SetTimeGain(int seconds) { m_nTimeGain = seconds; }
    void SetLevel(int level) { m_nLevel = level; }
    void SetDepth(int depth) { m_nDepth = depth; }
    void SetScores(int max, int min) {
        m_nMaxScoreWindow = max;
        m_nMinScoreWindow = min;
    }
    void InitZarodMode();
    void InitTimeMode();
    void Trace(const char*) {}

    // --- Positions, moves and the ply history ---
    // A FEN the engine cannot take, or one longer than the buffer, is refused with a console
    // error and changes nothing; the result says whether it was taken.
    bool SetPosition(const char* fen, int time);
    void SetPosition960(U32 n);
    const char* GetFEN() const { return m_szFEN; }
    // A move that is not coordinate text or that the engine refuses is not recorded.
    bool EnterMove(const char* move, int time);
    bool SetPly(int index);
    int GetNumPlys() const { return m_Game.NumPositions(); }
    int GetPly() const { return m_nPly; }
    const char* GetPlyMove(U32 i) const;
    const char* GetPlyFEN(U32 i) const;
    int GetPlyTime(U32 i) const;
    bool IsLegalMove(const char* move);
    bool IsMate();
    bool InCheck();
    bool IsDraw();
    bool IsValid();
    int GetTurno();
    bool ReySolo(int colour);
    // Whether a side (0 white, 1 black) can still mate by some series of legal moves, judged by
    // the material of the shown position; always in giveaway, where material never stops a win.
    bool CanMate(int colour) const;
    const char* GetPiece(int file, int rank) const;
    int GetScore();

    // --- The computer's move and the player's help ---
    const char* GetMove();
    void StartThread();
    void StopAnalyse();
    const char* GetMoveSpy();
    void PickMoveSpy();
    void StorePlayerMoves();
    int GetPlayerScore(const char* move) const;
    const char* GetPlayerBestMove() const;
    int GetPlayerBestScore() const;
    const char* GetPlayerBestMoveNotMate() const;
    int GetPlayerBestScoreNotMate() const;

    // --- Attack and exchange queries (standard engine only) ---
    void UpdateAttacksON(int file, int rank);
    void UpdateAttacksOFF(int file, int rank);
    int GetWAttack(int file, int rank);
    int GetBAttack(int file, int rank);
    int GetMoveWAttack(int ff, int fr, int tf, int tr);
    int GetMoveBAttack(int ff, int fr, int tf, int tr);
    int ExchangeEvaluator(int ff, int fr, int tf, int tr);
    int HungScore(int file, int rank);
    const char* GetOpenbookMoves();
    const char* GetWAttackers(int ff, int fr, int tf, int tr);
    const char* GetBAttackers(int ff, int fr, int tf, int tr);
    const char* GetWAttacked(int ff, int fr, int tf, int tr);
    const char* GetBAttacked(int ff, int fr, int tf, int tr);

    // --- Game collections ---
    void LoadGames();
    bool LoadPGN(int collection);
    bool LoadHeaders(int collection);
    bool LoadHeaders002(int collection, Stream& stream);
    void SaveHeaders(int) {}
    bool LoadGame(int collection, U32 game);
    const char* ConvertAlgebraicMove(const char* san, int side);
    void AddAlgebraicMove(const char* san, int side);
    const SPGNHeader& GetCollection(int collection) const { return m_PGN[collection]; }

    // --- Historical games and puzzles ---
    void Historical_ByName(const char* a, const char* b);
    void Historical_ByYear(U32 a, U32 b);
    void Historical_ByTopTen();
    int Historical_NumRecords() const { return int(m_Selection.size()); }
    const char* Historical_WhiteName(U32 k) const;
    const char* Historical_BlackName(U32 k) const;
    int Historical_Year(U32 k) const;
    int Historical_HowWon(U32 k) const;
    void Historical_Play(U32 k);
    void Puzzle_ByMateInOne() { selectAll(PGN_MateInOne); }
    void Puzzle_ByBestMove() { selectAll(PGN_BestMove); }
    void Puzzle_ByMedium() { selectAll(PGN_Medium); }
    void Puzzle_ByHard() { selectAll(PGN_Hard); }
    int Puzzle_NumRecords() const { return int(m_Selection.size()); }
    void Puzzle_Play(U32 k);
    void Puzzle_SetSolved(U32 k);
    void Puzzle_SetFailed(U32 k);
    bool Puzzle_GetSolved(U32 k);
    int Puzzle_GetRandom();
    // First puzzle number of a collection in the profile's puzzle states, and how many states
    // the collection has there (0 for a collection that holds no puzzles).
    static int PuzzleFirst(int collection);
    static int PuzzleSlots(int collection);
    static void SetPuzzleRecords(PuzzleRecords* records) { s_pPuzzleRecords = records; }
    static PuzzleRecords* GetPuzzleRecords() { return s_pPuzzleRecords; }

    // --- Saved games, in the slots of the active profile ---
    // Writes the whole history into slot 0 to 9. False (and the slot untouched) when saving is
    // off, the slot does not exist, the history is empty or longer than a slot holds.
    bool ProfileSaveGame(U32 slot, const char* name, int colour);
    // Rebuilds the game of a slot: settings, start position, then the moves with their clocks.
    // False when saving is off, the slot does not exist or is empty, or (damaged slot) when the
    // move list has no end or holds a square off the board or a move that is not legal; the game
    // then stands on the last move that could be played.
    bool ProfileLoadGame(U32 slot);

    // Status of this controller's worker: 0 idle, 1 search requested, 2 searching, 3 move ready.
    int WorkerStatus() const;

    // --- Per-object state ---
    SGame m_Game;
    bool m_bGamesLoaded = false;
    SPGNHeader m_PGN[PGN_Count];
    std::vector<int> m_Selection;
    int m_nSelectedPGN = 0;
    std::vector<SMove> m_PlayerMoves;
    int m_nBestNotMate = 0;
    bool m_bInit = false;
    char m_szFEN[kFENSize] = "";
    CBraskEngine* m_pBraskEngine = nullptr;
    BraskGiveaway* m_pGiveawayEngine = nullptr;
    OpeningBook* m_pBook = nullptr;
    CAnalyseThread* m_pAnalyseThread = nullptr;
    int m_nPly = 0;
    // The chess mode this controller's engine was made for (saved with its games).
    int m_nEngineMode = 0;
    char m_MoveSpy[6] = "";

    // --- Class-wide settings ---
    static int m_BraskMode;
    static int m_ZarodMode;
    static int m_TimeMode;
    static int m_nTimeLeft;
    static int m_nTimeMoves;
    static int m_nTimeGain;
    static int m_nLevel;
    static int m_nDepth;
    static int m_nMaxScoreWindow;
    static int m_nMinScoreWindow;

    static const char* DefaultFEN();
    // Puts every class-wide setting back to its default (for tests and a fresh program state).
    static void ResetDefaults();

private:
    // Stops and waits for the worker, then frees the engines and this controller's use of the
    // standard engine's tables.
    void releaseEngines();
    // Drops a ready move (status 3 → 0); a search requested or running goes on.
    void forgetReadyMove();
    void resetHistory(const char* fen, int time);
    // Stops and waits for the worker and drops any move it found: the position is about to change.
    void stopAndForget();
    bool searching() const;
    // The standard engine exists, no search runs, and its board may be searched and evaluated
    // (not so with a pawn on the first or last rank).
    bool boardPlayable() const;
    bool engineSetPosition(const char* fen);
    // The one check of a move the controller takes, for IsLegalMove and EnterMove alike.
    bool moveFits(const char* move) const;
    void recordMove(const char* move, int time);
    bool squareArgs(int file, int rank, U8& square) const;
    bool moveArgs(int ff, int fr, int tf, int tr, U8& from, U8& to) const;
    int moveAttack(int colour, int ff, int fr, int tf, int tr);
    const char* attackers(int colour, int ff, int fr, int tf, int tr);
    const char* attacked(int colour, int ff, int fr, int tf, int tr);
    void selectAll(int collection);
    const SPGNHeaderData* selected(U32 k) const;
    int puzzleCount() const;
    int puzzleNumber(U32 k, const char* method) const;
    void scanCollection(int collection, Stream& stream);
    void replayMoveText(Stream& stream, U32 game);

    static PuzzleRecords* s_pPuzzleRecords;
};
