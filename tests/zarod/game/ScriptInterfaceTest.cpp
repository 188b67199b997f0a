// The controller as the game's scripts meet it, through the real interpreter: every method's
// name, argument count and result kind, then one table of cases per category of methods.
#include "ScriptFixture.h"

#include "console/consoleInternal.h"
#include "platform/flash/flashStream.h"
#include "sdk/os/hostConfig.h"
#include "zarod/game/CBraskProfilesKio.h"

#include <filesystem>

#include <map>
#include <sstream>
#include <strings.h>

namespace {

// Every method in registration order: its name, the arguments the script writes and the result
// (- none, i integer, b boolean, t text).
const char kMethods[] = R"(
Trace 1 - | Init 0 - | Quit 0 - | SetPosition 1 - | SetPosition960 1 - | GetFEN 0 t | EnterMove 2 - |
StopAnalyse 0 - | GetNumPlys 0 i | GetPly 0 i | SetPly 1 b | GetPlyMove 1 t | GetPlyFEN 1 t | GetPlyTime 1 i |
IsLegalMove 1 b | IsMate 0 b | IsDraw 0 b | IsValid 0 b | InCheck 0 b | GetMove 0 t | GetMoveSpy 0 t |
GetPiece 2 t |
UpdateAttacksON 2 - | UpdateAttacksOFF 2 - | GetWAttack 2 i | GetBAttack 2 i | GetMoveWAttack 4 i |
GetMoveBAttack 4 i | ExchangeEvaluator 4 i | HungScore 2 i | GetOpenbookMoves 0 t | GetWAttackers 4 t |
GetBAttackers 4 t | GetWAttacked 4 t | GetBAttacked 4 t |
SetBraskMode 1 - | SetZarodMode 1 - | SetTimeMode 1 - | SetTimeLeft 1 - | SetTimeMoves 1 - | SetTimeGain 1 - |
SetLevel 1 - | SetDepth 1 - | SetScores 2 - | GetScore 0 i | GetTurno 0 i | ReySolo 1 b | CanMate 1 b |
Historical_ByName 2 - | Historical_ByYear 2 - | Historical_ByTopTen 0 - | Historical_NumRecords 0 i |
Historical_WhiteName 1 t | Historical_BlackName 1 t | Historical_Year 1 i | Historical_HowWon 1 i |
Historical_Play 1 - |
StorePlayerMoves 0 - | GetPlayerScore 1 i | GetPlayerBestMove 0 t | GetPlayerBestScore 0 i |
GetPlayerBestMoveNotMate 0 t | GetPlayerBestScoreNotMate 0 i |
Puzzle_ByMateInOne 0 - | Puzzle_ByBestMove 0 - | Puzzle_ByMedium 0 - | Puzzle_ByHard 0 - | Puzzle_NumRecords 0 i |
Puzzle_Play 1 - | Puzzle_SetSolved 1 - | Puzzle_SetFailed 1 - | Puzzle_GetSolved 1 b | Puzzle_GetRandom 0 i |
SetActiveProfile 1 - | GetActiveProfile 0 i | GetProfileSaveable 0 b | SetProfileSaveable 1 - | MsgDialog 2 - |
LoadProfiles 0 - | SaveActiveProfile 0 b | ResetActiveProfile 0 - | InitTrophy 0 - |
ProfileSetPlayerName 1 - | ProfileSetPlayerImage 1 - | ProfileSetElo 1 - | ProfileSetAdventureProgress 1 - |
ProfileSetAdventureTilesetUnlock 1 - | ProfileSetPlayedTime 1 - | ProfileSetGamesWon 1 - |
ProfileSetGamesTied 1 - | ProfileSetGamesLost 1 - | ProfileSetPuzzleFailed 1 - | ProfileSetPuzzleSolved 1 - |
ProfileSetTrainerEnabled 1 - | ProfileSetOpeningTips 1 - | ProfileSetShowLegalMoves 1 - |
ProfileSetShowThreats 1 - | ProfileSetSpy 1 - | ProfileSetShowLastMove 1 - | ProfileSetDynamicTips 1 - |
ProfileSetBraskGiveup 1 - | ProfileSetAcceptDraw 1 - | ProfileSetPieceMovement 1 - | ProfileSetMusicVolume 1 - |
ProfileSetSoundVolume 1 - | ProfileSetIngameVoices 1 - | ProfileSetLanguage 1 - | ProfileSetSkin 1 - |
ProfileSetBoardMode 1 - | ProfileSetNotationEnabled 1 - | ProfileSetNotationType 1 - |
ProfileSetFriendlyLevel 1 - |
ProfileGetPlayerName 0 t | ProfileGetPlayerImage 0 t | ProfileGetElo 0 i | ProfileGetAdventureProgress 0 i |
ProfileGetAdventureTilesetUnlock 0 i | ProfileGetPlayedTime 0 i | ProfileGetGamesWon 0 i |
ProfileGetGamesTied 0 i | ProfileGetGamesLost 0 i | ProfileGetPuzzlesPlayed 0 i | ProfileGetPuzzlesSolved 0 i |
ProfileGetTrainerEnabled 0 i | ProfileGetOpeningTips 0 i | ProfileGetShowLegalMoves 0 i |
ProfileGetShowThreats 0 i | ProfileGetSpy 0 i | ProfileGetShowLastMove 0 i | ProfileGetDynamicTips 0 i |
ProfileGetBraskGiveup 0 i | ProfileGetAcceptDraw 0 i | ProfileGetPieceMovement 0 i | ProfileGetMusicVolume 0 i |
ProfileGetSoundVolume 0 i | ProfileGetIngameVoices 0 i | ProfileGetLanguage 0 i | ProfileGetSkin 0 i |
ProfileGetBoardMode 0 i | ProfileGetNotationEnabled 0 i | ProfileGetNotationType 0 i |
ProfileGetFriendlyLevel 0 i |
ProfileGetSaveGameName 1 t | ProfileGetSaveGameColor 1 i | ProfileGetSaveGameBraskMode 1 i |
ProfileGetSaveGameZarodMode 1 i | ProfileGetSaveGameTimeMode 1 i | ProfileGetSaveGameTimeStart 1 i |
ProfileGetSaveGameTimeMoves 1 i | ProfileGetSaveGameTimeGain 1 i | ProfileGetSaveGameLevel 1 i |
ProfileGetSaveGameDate 1 t | ProfileLoadGame 1 b | ProfileSaveGame 3 b |
KioFlashInit 0 - | PlatformXbox 0 b | SetMessagesXbox 6 - | SetMessagesPS3 9 - | SetPlayerName 1 - |
StartSignIn 1 - | StopSignIn 0 - | ProfileSignedIn 0 b | GetSignInCounter 0 i | SelectProfile 0 i |
ControllerConnected 0 b |
LogroREYAJEDREZ 0 - | LogroFIESTA 0 - | LogroNOVATO 0 - | LogroPROMESA 0 - | LogroPROFESIONAL 0 - |
LogroEXPERTO 0 - | LogroVETERANO 0 - | LogroMAESTRO 0 - | LogroRAPIDO 0 - | LogroPISTOLERO 0 - |
LogroABUSON 0 - | LogroMARRULLERO 0 - | LogroMATAGIGANTES 0 - | LogroLUCHADOR 0 - | LogroDAVIDGOLIATH 0 - |
LogroAPRENDIZ 0 - | LogroDISCIPULO 0 - | LogroESCOLASTICO 0 - | LogroERUDITO 0 - | LogroRIVALCORREOSO 0 - |
LogroRIVALRESPETADO 0 - | LogroDUELISTA 0 - | LogroDEVASTADOR 0 - | LogroAFICIONADOAJEDREZ 0 - |
LogroLOCOAJEDREZ 0 - | LogroADICTOAJEDREZ 0 - | LogroGUARDIA 0 - | LogroBRUTO 0 - | LogroBUFON 0 - |
LogroMERCADER 0 - | LogroHEROE 0 - | LogroESPIA 0 - | LogroOBISPO 0 - | LogroCABALLERO 0 - | LogroREINA 0 - |
LogroREY 0 -
)";

// The transcript is compared whole, so it needs a newline for every echo.
struct Case {
    const char* script;
    const char* transcript;
};

// Runs each case on a fresh controller named B and compares what it echoes.
class ScriptCategoryTest : public ScriptTest {
protected:
    // The restart puts the class-wide settings and the profiles back as well as B, so a case never
    // depends on the one before it. echoes drops warnings and errors, which therefore do not show
    // up in the comparison.
    void runCases(std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            restart();
            EXPECT_EQ(echoes(c.script), c.transcript) << c.script;
        }
    }
};

// Checks the table in both directions: the two counts catch an extra or lost method, and the loop
// at the end catches a wrong name, argument count or result kind.
TEST_F(ScriptCategoryTest, EveryMethodIsRegisteredWithItsExactCountAndKind) {
    std::map<std::string, std::pair<int, char>> expected;
    std::istringstream in(kMethods);
    std::string name, bar;
    int args;
    char kind;
    // Reads three words at a time and then swallows the bar. The last entry has no bar after it;
    // that read fails, which also ends the loop.
    while (in >> name >> args >> kind) {
        expected[name] = {args, kind};
        in >> bar;
    }
    // A name listed twice in the table would collapse into one map entry, so this count also
    // guards against repeats.
    ASSERT_EQ(expected.size(), 201u);
    Namespace* ns = Namespace::find(StringTable->insert("CBrask"));
    ASSERT_NE(ns, nullptr);
    Vector<Namespace::Entry*> entries;
    ns->getEntryList(&entries);
    // Interned names compare without regard to case, as the interpreter looks them up.
    struct NoCase {
        bool operator()(const std::string& a, const std::string& b) const {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        }
    };
    std::map<std::string, Namespace::Entry*, NoCase> own;
    // The list also holds methods inherited from parent namespaces; only those owned by CBrask
    // itself count towards the 201.
    for (Namespace::Entry* e : entries)
        if (e->mOwnerNs == ns)
            own[e->mEntryName] = e;
    EXPECT_EQ(own.size(), 201u);
    const std::map<char, int> kinds = {{'-', Namespace::Entry::KindVoid},
                                       {'i', Namespace::Entry::KindInt},
                                       {'b', Namespace::Entry::KindBool},
                                       {'t', Namespace::Entry::KindString}};
    for (const auto& [method, want] : expected) {
        auto it = own.find(method);
        // Adds a failure and goes on, so that a single run names all the missing methods and a
        // null entry is never read.
        if (it == own.end()) {
            ADD_FAILURE() << method << " is not registered";
            continue;
        }
        const Namespace::Entry* e = it->second;
        // The interpreter counts the method name and the object as arguments too, hence + 2:
        // EnterMove is listed with 2 and registered with 4. Equal minimum and maximum make the
        // count exact.
        EXPECT_EQ(e->mMinArgCount, want.first + 2) << method;
        EXPECT_EQ(e->mMaxArgCount, want.first + 2) << method;
        // With no usage text, a call with a wrong count prints just "usage: ", which the argument
        // count test relies on.
        EXPECT_STREQ(e->mUsageText, "") << method;
        EXPECT_EQ(e->mKind, kinds.at(want.second)) << method;
    }
}

// Byte settings keep the low eight bits: 300 becomes 300 - 256 = 44 and -1 becomes 255, while the
// number of games won keeps its sign. Text counts as its leading number, so "1850 points" gives
// 1850 and "abc" gives 0. A flag is true for any number but 0, which makes the text "true" false.
TEST_F(ScriptCategoryTest, ArgumentsAreConvertedAsNumbersBytesFlagsAndTexts) {
    runCases({
        {"B.ProfileSetMusicVolume(300); echo(B.ProfileGetMusicVolume());", "44\n"},
        {"B.ProfileSetSkin(-1); echo(B.ProfileGetSkin());", "255\n"},
        {"B.ProfileSetElo(\"abc\"); echo(B.ProfileGetElo());", "0\n"},
        {"B.ProfileSetElo(\"1850 points\"); echo(B.ProfileGetElo());", "1850\n"},
        {"B.ProfileSetGamesWon(-3); echo(B.ProfileGetGamesWon());", "-3\n"},
        {"B.SetProfileSaveable(2); echo(B.GetProfileSaveable());", "1\n"},
        {"B.SetProfileSaveable(0); echo(B.GetProfileSaveable());", "0\n"},
        {"B.SetProfileSaveable(\"true\"); echo(B.GetProfileSaveable());", "0\n"},
        {"B.ProfileSetPlayerName(\"Ann Lee\"); echo(B.ProfileGetPlayerName());", "Ann Lee\n"},
        {"echo(B.GetPlyMove(-1) @ \"|\" @ B.GetPlyTime(\"x\") @ \"|\" @ B.GetPiece(1, 1));", "|0|R\n"},
        {"echo(B.IsValid() SPC B.IsMate() SPC B.InCheck() SPC B.GetTurno());", "1 0 0 0\n"},
    });
    // Scripts have no getter for the score window, so the class-wide fields are read directly. The
    // text "x" arrives as 0, like other text without a leading number.
    echoes("B.SetScores(\"7\", \"x\");");
    EXPECT_EQ(CBrask::m_nMaxScoreWindow, 7);
    EXPECT_EQ(CBrask::m_nMinScoreWindow, 0);
    echoes("B.SetScores(50, -30);");
    EXPECT_EQ(CBrask::m_nMaxScoreWindow, 50) << "the first number is the maximum";
    EXPECT_EQ(CBrask::m_nMinScoreWindow, -30);
}

// The console turns the call away before the method runs: $r comes out empty and B still has its
// start record only, which together give "[] 1".
TEST_F(ScriptCategoryTest, WrongArgumentCountsNeverReachTheMethod) {
    struct Row {
        const char* call;
        const char* method;
    } rows[] = {
        {"B.EnterMove(\"e2e4\")", "EnterMove"},
        {"B.EnterMove(\"e2e4\", 0, 1)", "EnterMove"},
        {"B.SetPly()", "SetPly"},
        {"B.ProfileSaveGame(0, \"x\")", "ProfileSaveGame"},
        {"B.GetMoveWAttack(7, 1, 6)", "GetMoveWAttack"},
        {"B.Init(1)", "Init"},
    };
    for (const Row& r : rows) {
        restart();
        // Takes the transcript of all levels, not just the echoes, so that the console's refusal
        // is in the text along with the echo.
        const std::string t =
            transcriptOf(std::string("$r = ") + r.call + "; echo(\"[\" @ $r @ \"]\" SPC B.GetNumPlys());");
        EXPECT_NE(t.find(std::string("CBrask::") + r.method + " - wrong number of arguments."), std::string::npos) << t;
        EXPECT_NE(t.find("usage: \n"), std::string::npos) << t;
        EXPECT_NE(t.find("[] 1\n"), std::string::npos) << r.call << "\n" << t;
    }
}

// Squares are given as file and rank from 1, so (6, 3) is f3. Three white units reach it at the
// start: the pawns on e2 and g2 and the knight on g1. GetMoveWAttack(7, 1, 6, 3) asks the same
// after g1f3; the knight now stands on the square and no longer counts, leaving 2, and
// GetWAttackers names them. SetPly returns false for the ply that is already current, and a step
// back keeps the later records. Sides are 0 for white and 1 for black, and CanMate(2) is simply 0.
TEST_F(ScriptCategoryTest, GamePositionAndMoves) {
    runCases({
        {"B.EnterMove(\"e2e4\", 0); B.EnterMove(\"e7e5\", 0); echo(B.GetNumPlys() SPC B.GetPly() SPC "
         "B.GetPlyMove(2));",
         "3 2 e7e5\n"},
        {"B.EnterMove(\"e2e4\", 0); echo(B.SetPly(0) SPC B.SetPly(0) SPC B.GetPly() SPC B.GetNumPlys());", "1 0 0 2\n"},
        {"echo(B.IsLegalMove(\"e2e4\") SPC B.IsLegalMove(\"e2e5\") SPC B.IsLegalMove(\"xyz\"));", "1 0 0\n"},
        {"B.SetPosition(\"\"); echo(B.GetNumPlys() SPC B.GetPlyTime(0) SPC B.GetFEN());",
         "1 0 rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1\n"},
        {"B.SetPosition960(518); echo(B.GetFEN());", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - -\n"},
        {"B.SetPosition960(0); echo(B.GetPiece(1, 1) @ B.GetPiece(3, 8));", "Bq\n"},
        {"B.SetPosition(\"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1\"); B.Init(); B.EnterMove(\"a1a8\", 0);"
         "echo(B.IsMate() SPC B.InCheck() SPC B.GetTurno());",
         "1 1 1\n"},
        {"B.SetPosition(\"k7/8/8/8/8/8/8/K7 w - - 0 1\"); B.Init(); echo(B.ReySolo(0) SPC B.ReySolo(1));", "1 1\n"},
        {"B.SetPosition(\"k7/8/8/8/8/8/8/KQ6 w - - 0 1\"); B.Init(); echo(B.CanMate(0) SPC B.CanMate(1) SPC B.CanMate(2));",
         "1 0 0\n"},
        {"echo(B.GetWAttack(6, 3) SPC B.GetBAttack(3, 3) SPC B.GetMoveWAttack(7, 1, 6, 3));", "3 0 2\n"},
        {"echo(B.GetWAttackers(7, 1, 6, 3) @ \"|\");", "e2 g2 |\n"},
        {"B.StorePlayerMoves(); echo(B.GetPlayerScore(\"zz\") SPC (B.GetPlayerBestMove() !$= \"\"));", "0 1\n"},
        {"B.Trace(\"x\"); echo(B.GetMoveSpy() !$= \"\");", "1\n"},
    });
}

TEST_F(ScriptCategoryTest, QueriesRefuseWhileTheEngineThinks) {
    // Depth 60 is far more than the search can finish while the script runs, so the engine is
    // still thinking when the queries arrive.
    restart("B.SetTimeMode(2); B.SetDepth(60);");
    // GetMove starts the search and has no move to give yet, hence "[]". Until StopAnalyse the
    // board queries answer 0 or empty text, whatever the position, though IsValid stays 1. The
    // same two questions afterwards get the true answers, 1 and 3. A script must therefore not
    // read a 0 here as "illegal" or "not attacked".
    EXPECT_EQ(echoes("echo(\"[\" @ B.GetMove() @ \"]\");"
                     "echo(B.IsLegalMove(\"e2e4\") SPC B.IsMate() SPC B.InCheck() SPC B.IsValid());"
                     "echo(B.GetWAttack(6, 3) SPC B.GetScore() SPC B.GetOpenbookMoves() @ \"|\");"
                     "B.StopAnalyse();"
                     "echo(B.IsLegalMove(\"e2e4\") SPC B.GetWAttack(6, 3));"),
              "[]\n0 0 0 1\n0 0 |\n1 3\n");
}

// Time mode 1 puts the time left into the start record, while mode 2 leaves that clock at 0 with
// the same setting. The text "12s" is read as 12, and a ply that does not exist has clock 0. In
// Zarod mode 2 the usual start array comes without castling rights. An unknown mode such as 7
// accepts no move and finds none.
TEST_F(ScriptCategoryTest, ModesAndClocks) {
    runCases({
        {"B.SetTimeLeft(600); B.SetTimeMode(1); B.Init(); echo(B.GetPlyTime(0));", "600\n"},
        {"B.SetTimeLeft(600); B.SetTimeMode(2); B.Init(); echo(B.GetPlyTime(0));", "0\n"},
        {"B.EnterMove(\"e2e4\", 3725); B.EnterMove(\"e7e5\", \"12s\"); echo(B.GetPlyTime(1) SPC B.GetPlyTime(2) "
         "SPC B.GetPlyTime(9));",
         "3725 12 0\n"},
        {"B.SetZarodMode(1); B.Init(); echo(B.IsLegalMove(\"e2e4\") SPC B.GetScore() SPC B.InCheck());", "1 0 0\n"},
        {"B.SetZarodMode(2); B.SetPosition(\"\"); B.Init(); echo(B.GetFEN());",
         "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1\n"},
        {"B.SetZarodMode(7); B.Init(); echo(B.IsLegalMove(\"e2e4\") SPC \"[\" @ B.GetMove() @ \"]\");", "0 []\n"},
    });
    // These settings have no getters for scripts, so they are checked in the class after Init has
    // run, which shows that Init leaves them as set.
    restart("B.SetLevel(3); B.SetDepth(5); B.SetTimeMoves(40); B.SetTimeGain(2); B.SetBraskMode(4);");
    EXPECT_EQ(CBrask::m_nLevel, 3);
    EXPECT_EQ(CBrask::m_nDepth, 5);
    EXPECT_EQ(CBrask::m_nTimeMoves, 40);
    EXPECT_EQ(CBrask::m_nTimeGain, 2);
    EXPECT_EQ(CBrask::m_BraskMode, 4);
}

TEST_F(ScriptCategoryTest, HistoricalGamesAndPuzzles) {
    // The names on the disc are the ones the controller opens for the historical list and the
    // puzzle collections, so they must match to the letter.
    putGame("games.pgn", "2000 History Games.pgn");
    std::string six;
    // Six copies of one puzzle are enough, as only the counts and indexes matter. It has rooks on
    // a1 and a5, so "R1a3" needs its rank digit to be told apart and must come out as a1a3. Its
    // four moves plus the start give the 5 records expected after Puzzle_Play, which leaves the
    // board at ply 0.
    for (int i = 0; i < 6; ++i)
        six += "[FEN \"4k3/1P6/8/R7/8/8/8/R3K3 w - - 0 1\"]\n\n1.R1a3 Kd7 2.b8Q Ke6 *\n\n";
    putBytes("Mate in one.pgn", six);
    putBytes("200 Easy Tactics.pgn", six);
    // Puzzle_SetSolved(5) and ProfileSetPuzzleSolved(5) mark different puzzles, so two are solved.
    // A puzzle that is failed and then solved counts once as played, so puzzles 2 and 3 give 2
    // played and 1 solved. With indexes 0 to 4 solved, 5 is the only unsolved one left, which
    // makes the random pick certain.
    runCases({
        {"B.Historical_ByName(\"ab\", \"\"); echo(B.Historical_NumRecords() SPC B.Historical_WhiteName(0) SPC "
         "B.Historical_Year(0) SPC B.Historical_HowWon(0));",
         "3 Abel, Ann 1858 1\n"},
        {"B.Historical_ByYear(1900, 1910); echo(B.Historical_NumRecords() SPC B.Historical_BlackName(1) @ \"|\" @ "
         "B.Historical_BlackName(9) @ \"|\");",
         "3 Abbott, Fay||\n"},
        {"B.Historical_ByYear(1858, 0); B.Historical_Play(0); echo(B.GetNumPlys());", "29\n"},
        {"B.Puzzle_ByMateInOne(); B.Puzzle_SetSolved(5); B.ProfileSetPuzzleSolved(5);"
         "echo(B.Puzzle_NumRecords() SPC B.Puzzle_GetSolved(5) SPC B.Puzzle_GetSolved(4) SPC "
         "B.ProfileGetPuzzlesSolved());",
         "6 1 0 2\n"},
        {"B.Puzzle_ByMedium(); B.Puzzle_SetFailed(2); B.Puzzle_SetSolved(2); B.Puzzle_SetFailed(3);"
         "echo(B.ProfileGetPuzzlesPlayed() SPC B.ProfileGetPuzzlesSolved());",
         "2 1\n"},
        {"B.Puzzle_ByMedium(); B.Puzzle_Play(1); echo(B.GetPly() SPC B.GetNumPlys() SPC B.GetPlyMove(1));",
         "0 5 a1a3\n"},
        {"B.Puzzle_ByMedium(); for ($i = 0; $i < 5; $i++) B.Puzzle_SetSolved($i);"
         "echo(B.Puzzle_GetRandom());",
         "5\n"},
    });
    // The restart clears what the cases marked as solved, so the two numbers checked below come
    // from the next script alone.
    restart();
    echoes("B.Puzzle_ByMateInOne(); B.Puzzle_SetSolved(5); B.ProfileSetPuzzleSolved(5);");
    // List index 5 in the mate-in-one collection is 1200 + 5 in the profile.
    EXPECT_TRUE(CBraskProfiles::Ref()->GetPuzzleSolved(1205)) << "the list index plus the collection's base";
    EXPECT_TRUE(CBraskProfiles::Ref()->GetPuzzleSolved(5)) << "a profile puzzle number as it stands";
}

// Numbers out of range are ignored without a message: profiles 10 and -1 leave profile 3 active,
// and puzzle 5000 changes no count. Failing puzzle 7 again once it is solved takes nothing back,
// so it remains 1 played and 1 solved. ResetActiveProfile returns the rating to its default of
// 1000.
TEST_F(ScriptCategoryTest, ProfilesAndStatistics) {
    runCases({
        {"echo(B.GetActiveProfile()); B.SetActiveProfile(3); echo(B.GetActiveProfile());"
         "B.SetActiveProfile(10); B.SetActiveProfile(-1); echo(B.GetActiveProfile());",
         "0\n3\n3\n"},
        {"echo(B.ProfileGetElo() SPC B.ProfileGetLanguage() SPC B.ProfileGetSkin() SPC B.ProfileGetFriendlyLevel());",
         "1000 255 7 1\n"},
        // After a win, a draw and a loss the scripts count them and the player's time.
        {"B.ProfileSetGamesWon(B.ProfileGetGamesWon() + 1); B.ProfileSetGamesTied(B.ProfileGetGamesTied() + 1);"
         "B.ProfileSetGamesLost(B.ProfileGetGamesLost() + 1); B.ProfileSetGamesWon(B.ProfileGetGamesWon() + 1);"
         "B.ProfileSetPlayedTime(B.ProfileGetPlayedTime() + 95);"
         "echo(B.ProfileGetGamesWon() SPC B.ProfileGetGamesTied() SPC B.ProfileGetGamesLost() SPC "
         "B.ProfileGetPlayedTime());",
         "2 1 1 95\n"},
        {"B.ProfileSetElo(1200); B.ResetActiveProfile(); echo(B.ProfileGetElo());", "1000\n"},
        {"B.ProfileSetPuzzleFailed(7); B.ProfileSetPuzzleSolved(7); B.ProfileSetPuzzleFailed(7);"
         "B.ProfileSetPuzzleFailed(5000); echo(B.ProfileGetPuzzlesPlayed() SPC B.ProfileGetPuzzlesSolved());",
         "1 1\n"},
        {"echo(B.SaveActiveProfile());", "0\n"}, // the save store is not set up
    });
}

// Setters change memory only. The rating of 900 is set after the save, so LoadProfiles brings back
// 1500. With saving off SaveActiveProfile returns 0 and writes nothing, so the rating of 1 is lost
// in the same way and 1500 returns once more.
TEST_F(ScriptCategoryTest, ProfilesReachTheFlashStoreOnlyWhenSaved) {
    const std::filesystem::path flash = disc / "flash";
    // Has to be set before FlashStream::init, so that the store is made in this test's temporary
    // directory. The fixture's SetUp has reset the stream, so init starts afresh.
    hostConfig().flashDir = flash.string();
    std::vector<FlashStreamEntry> table;
    // The table gives every profile file the same fixed size, which is the size checked on the
    // disc at the end.
    for (const char* name : CBraskProfiles::FILENAMES)
        table.push_back({name, CBraskProfilesKio::kFileSize});
    ASSERT_TRUE(FlashStream::init(table));
    EXPECT_EQ(
        echoes("B.SetActiveProfile(1); B.ProfileSetPlayerName(\"Kim\"); B.ProfileSetElo(1500);"
               "echo(B.SaveActiveProfile()); B.ProfileSetElo(900); B.LoadProfiles();"
               "echo(B.ProfileGetPlayerName() SPC B.ProfileGetElo());"
               "B.SetProfileSaveable(0); B.ProfileSetElo(1);"
               "echo(B.SaveActiveProfile()); B.SetProfileSaveable(1); B.LoadProfiles(); echo(B.ProfileGetElo());"),
        "1\nKim 1500\n0\n1500\n");
    EXPECT_EQ(std::filesystem::file_size(flash / "prof02.dat"), CBraskProfilesKio::kFileSize);
    // The host settings are global, and the next test has a disc of its own, so the path must not
    // stay behind.
    hostConfig().flashDir.clear();
}

// The second clock, 400000 s, returns as 356800 because a slot holds at most 99 hours. The colour
// is kept as a byte, so 300 reads back as 300 - 256 = 44, while the start time keeps its sign and
// stays -7. Slot 12 does not exist and reads as empty text and 0. Loading slot 4 fails because it
// is empty, saving to slot 10 because slots end at 9.
TEST_F(ScriptCategoryTest, SavedGames) {
    runCases({
        {"B.EnterMove(\"e2e4\", 3725); B.EnterMove(\"e7e5\", 400000); echo(B.ProfileSaveGame(2, \"Evening\", 1));"
         "echo(B.ProfileGetSaveGameName(2) SPC B.ProfileGetSaveGameColor(2) SPC B.ProfileGetSaveGameTimeMode(2) SPC "
         "B.ProfileGetSaveGameLevel(2) @ \"|\" @ B.ProfileGetSaveGameDate(2) @ \"|\");"
         "B.SetPosition(\"\"); B.Init(); echo(B.ProfileLoadGame(2) SPC B.GetNumPlys() SPC B.GetPlyTime(1) SPC "
         "B.GetPlyTime(2));",
         "1\nEvening 1 2 1||\n1 3 3725 356800\n"},
        {"echo(B.ProfileGetSaveGameName(12) @ \"|\" @ B.ProfileGetSaveGameDate(12) @ \"|\" @ "
         "B.ProfileGetSaveGameLevel(12));",
         "||0\n"},
        {"B.SetTimeMode(0); B.SetTimeLeft(-7); B.Init(); B.ProfileSaveGame(0, \"neg\", 300);"
         "echo(B.ProfileGetSaveGameTimeStart(0) SPC B.ProfileGetSaveGameColor(0));",
         "-7 44\n"},
        {"echo(B.ProfileLoadGame(4) SPC B.ProfileSaveGame(10, \"x\", 0));", "0 0\n"},
    });
}

// Methods without a result add empty text when joined with @, so nothing may appear between the
// brackets. SetPlayerName leaves the profile's own player name empty; that one is set by
// ProfileSetPlayerName.
TEST_F(ScriptCategoryTest, PlatformHooksAndAchievements) {
    // The flag is global, so it is cleared first to make sure that the 1 seen below was set by
    // KioFlashInit, and cleared again at the end for later tests.
    g_needFlashInit2 = 0;
    runCases({
        {"echo(B.ProfileSignedIn() SPC B.GetSignInCounter() SPC B.PlatformXbox() SPC B.SelectProfile() SPC "
         "B.ControllerConnected());",
         "1 0 0 1 1\n"},
        {"echo(\"[\" @ B.LogroMAESTRO() @ B.InitTrophy() @ B.StartSignIn(1) @ B.Trace(\"t\") @ B.StopSignIn() @ "
         "B.MsgDialog(3, \"text\") @ B.SetPlayerName(\"acct\") @ B.SetMessagesXbox(1, 2, 3, 4, 5, 6) @ "
         "B.SetMessagesPS3(1, 2, 3, 4, 5, 6, 7, 8, 9) @ \"]\" SPC B.ProfileGetPlayerName() @ \"|\");",
         "[] |\n"},
        {"B.KioFlashInit(); echo(B.ProfileGetElo());", "1000\n"},
    });
    // The request is only noted here: the flag is raised, and the script still reads the default
    // rating of 1000 right after the call.
    EXPECT_EQ(g_needFlashInit2, 1);
    g_needFlashInit2 = 0;
}

} // namespace
