// The chess controller's script methods. Each converts its text arguments (numbers with atoi,
// 8-bit numbers cut to their low byte, flags true unless 0), calls one operation of the
// controller, the profile manager or the platform, and hands the result back. Every method takes
// exactly the arguments it lists; the usage texts are empty.
#include "zarod/game/CBrask.h"

#include "console/consoleConstructor.h"
#include "platform/flash/flashStream.h"
#include "platform/platformString.h"
#include "zarod/game/CBraskProfiles.h"

namespace {

// A script can name a method through its namespace (CBrask::GetMove(%x)) and hand it any object,
// or none: such a call is refused instead of working on something that is not a controller.
void refuse(const char* method, SimObject* object) {
    // The two cases are kept apart because a null object has no id to print. The checked wrapper
    // calls this once its cast to CBrask has failed and then returns an empty value of the
    // method's type, so a refused number method answers 0 and a refused flag method false.
    if (object)
        Con::errorf("CBrask::%s - object %d is not a CBrask", method, object->getId());
    else
        Con::errorf("CBrask::%s - called without a CBrask object", method);
}

// Callers that need an unsigned number cast this result, so a negative text wraps to a very large
// one: "-1" becomes 4294967295. The test slot >= kNumSlots in ProfileLoadGame and ProfileSaveGame
// therefore catches negative slots too.
int num(const char* text) {
    return dAtoi(text);
}

// The cut wraps, it does not limit: "255" stays 255, but "256" becomes 0, "300" becomes 44 and
// "-1" becomes 255. A script has to keep its values within 0 to 255 itself.
U8 num8(const char* text) {
    return U8(dAtoi(text));
}

CBraskProfiles* profiles() {
    return CBraskProfiles::Ref();
}

// The profile manager keeps the puzzle results the controller's puzzle browser records.
struct ProfilePuzzles : PuzzleRecords {
    void SetPuzzleSolved(int n) override { profiles()->SetPuzzleSolved(n); }
    void SetPuzzleFailed(int n) override { profiles()->SetPuzzleFailed(n); }
    // The sign is tested before the cast, because the cast to unsigned would turn -1 into
    // 4294967295 and ask the manager about that puzzle. A negative number counts as not solved.
    bool GetPuzzleSolved(int n) override { return n >= 0 && profiles()->GetPuzzleSolved(unsigned(n)); }
    int GetRandomPuzzle(int first, int count) override { return profiles()->GetRandomPuzzle(first, count); }
};

} // namespace

// A script method of CBrask taking exactly `args` arguments after the object; the body sees
// `object` (the controller) and argv (argv[2] is the first argument).
#define BRASK_METHOD(name, returnType, args)                                                                           \
    static returnType cbBrask_##name(CBrask*, const char** argv);                                                      \
    static returnType cbBrask_##name##_checked(SimObject* object, S32, const char** argv) {                            \
        CBrask* brask = dynamic_cast<CBrask*>(object);                                                                 \
        if (!brask) {                                                                                                  \
            refuse(#name, object);                                                                                     \
            using Result = returnType;                                                                                 \
            return Result();                                                                                           \
        }                                                                                                              \
        return cbBrask_##name(brask, argv);                                                                            \
    }                                                                                                                  \
    CONSOLE_RECORD_PLACE static constexpr ConsoleConstructor gBraskMethod_##name(                                      \
        "CBrask", #name, cbBrask_##name##_checked, "", (args) + 2, (args) + 2, __FILE__, __COUNTER__);                 \
    static returnType cbBrask_##name([[maybe_unused]] CBrask* object, [[maybe_unused]] const char** argv)

void CBrask::registerClass() {
    // Static, because SetPuzzleRecords is given its address: a plain local would be gone as soon
    // as this function returns, while the controller still records through it. It holds no data of
    // its own, as each call goes straight on to the profile manager.
    static ProfilePuzzles puzzles;
    AbstractClassRep::registerClassRep(&CBrask::dynClassRep);
    SetPuzzleRecords(&puzzles);
}

// --- Game, position and moves ---

BRASK_METHOD(Trace, void, 1) {
    object->Trace(argv[2]);
}
// A method with 0 arguments is registered with 2 as both its least and its greatest count, since
// the two argv entries ahead of the first argument are counted as well. One with 4 arguments is
// registered with 6, so its body may read up to argv[5] without testing a count.
BRASK_METHOD(Init, void, 0) {
    object->Init();
}
BRASK_METHOD(Quit, void, 0) {
    object->Quit();
}
BRASK_METHOD(SetPosition, void, 1) {
    // The script supplies just the position text; the second argument of the controller's call is
    // fixed at 0 and cannot be chosen from a script.
    object->SetPosition(argv[2], 0);
}
BRASK_METHOD(SetPosition960, void, 1) {
    object->SetPosition960(U32(num(argv[2])));
}
BRASK_METHOD(GetFEN, const char*, 0) {
    return object->GetFEN();
}
BRASK_METHOD(EnterMove, void, 2) {
    // The number is the clock value in seconds that goes with the move, as in ProfileLoadGame,
    // where decodeClock turns 0 hours, 5 minutes and 30 seconds into 330. The controller's answer
    // whether it took the move is dropped here, so a script that needs to know asks IsLegalMove
    // first.
    object->EnterMove(argv[2], num(argv[3]));
}
BRASK_METHOD(StopAnalyse, void, 0) {
    object->StopAnalyse();
}
BRASK_METHOD(GetNumPlys, S32, 0) {
    return object->GetNumPlys();
}
BRASK_METHOD(GetPly, S32, 0) {
    return object->GetPly();
}
BRASK_METHOD(SetPly, bool, 1) {
    return object->SetPly(num(argv[2]));
}
BRASK_METHOD(GetPlyMove, const char*, 1) {
    // The ply arrives unsigned here and in the two methods below: "-1" asks for ply 4294967295,
    // not for one counted back from the end.
    return object->GetPlyMove(U32(num(argv[2])));
}
BRASK_METHOD(GetPlyFEN, const char*, 1) {
    return object->GetPlyFEN(U32(num(argv[2])));
}
BRASK_METHOD(GetPlyTime, S32, 1) {
    return object->GetPlyTime(U32(num(argv[2])));
}
BRASK_METHOD(IsLegalMove, bool, 1) {
    // The text has the form ProfileLoadGame builds: from-square, to-square and, for a promotion, a
    // fifth character, as in "e2e4" or "e7e8q".
    return object->IsLegalMove(argv[2]);
}
BRASK_METHOD(IsMate, bool, 0) {
    return object->IsMate();
}
BRASK_METHOD(IsDraw, bool, 0) {
    return object->IsDraw();
}
BRASK_METHOD(IsValid, bool, 0) {
    return object->IsValid();
}
BRASK_METHOD(InCheck, bool, 0) {
    return object->InCheck();
}
BRASK_METHOD(GetMove, const char*, 0) {
    return object->GetMove();
}
BRASK_METHOD(GetMoveSpy, const char*, 0) {
    return object->GetMoveSpy();
}
BRASK_METHOD(GetPiece, const char*, 2) {
    return object->GetPiece(num(argv[2]), num(argv[3]));
}

// --- Attacks and the opening book ---

#define BRASK_SQUARE_METHOD(name, returnType)                                                                          \
    BRASK_METHOD(name, returnType, 2) {                                                                                \
        return object->name(num(argv[2]), num(argv[3]));                                                               \
    }
// The four-number form of the macro above. The numbers go on in script order and are not checked
// here for lying on the board.
#define BRASK_MOVE_METHOD(name, returnType)                                                                            \
    BRASK_METHOD(name, returnType, 4) {                                                                                \
        return object->name(num(argv[2]), num(argv[3]), num(argv[4]), num(argv[5]));                                   \
    }

// The macro's body is a return statement even for a void method. That compiles as long as the
// controller's method is void too; if it began to return a value, its line here would need the new
// type.
BRASK_SQUARE_METHOD(UpdateAttacksON, void)
BRASK_SQUARE_METHOD(UpdateAttacksOFF, void)
BRASK_SQUARE_METHOD(GetWAttack, S32)
BRASK_SQUARE_METHOD(GetBAttack, S32)
BRASK_MOVE_METHOD(GetMoveWAttack, S32)
BRASK_MOVE_METHOD(GetMoveBAttack, S32)
BRASK_MOVE_METHOD(ExchangeEvaluator, S32)
BRASK_SQUARE_METHOD(HungScore, S32)
BRASK_METHOD(GetOpenbookMoves, const char*, 0) {
    return object->GetOpenbookMoves();
}
BRASK_MOVE_METHOD(GetWAttackers, const char*)
BRASK_MOVE_METHOD(GetBAttackers, const char*)
BRASK_MOVE_METHOD(GetWAttacked, const char*)
BRASK_MOVE_METHOD(GetBAttacked, const char*)

// --- Modes, clock and strength ---

#define BRASK_SETTER(name)                                                                                             \
    BRASK_METHOD(name, void, 1) {                                                                                      \
        object->name(num(argv[2]));                                                                                    \
    }

BRASK_SETTER(SetBraskMode)
BRASK_SETTER(SetZarodMode)
BRASK_SETTER(SetTimeMode)
BRASK_SETTER(SetTimeLeft)
BRASK_SETTER(SetTimeMoves)
BRASK_SETTER(SetTimeGain)
BRASK_SETTER(SetLevel)
BRASK_SETTER(SetDepth)
BRASK_METHOD(SetScores, void, 2) {
    object->SetScores(num(argv[2]), num(argv[3]));
}
BRASK_METHOD(GetScore, S32, 0) {
    return object->GetScore();
}
BRASK_METHOD(GetTurno, S32, 0) {
    return object->GetTurno();
}
BRASK_METHOD(ReySolo, bool, 1) {
    return object->ReySolo(num(argv[2]));
}
BRASK_METHOD(CanMate, bool, 1) {
    return object->CanMate(num(argv[2]));
}

// --- Historical games ---

BRASK_METHOD(Historical_ByName, void, 2) {
    object->Historical_ByName(argv[2], argv[3]);
}
BRASK_METHOD(Historical_ByYear, void, 2) {
    // Text that does not start with a number reads as 0, so an empty field in a script asks for
    // year 0 and is not refused here.
    object->Historical_ByYear(U32(num(argv[2])), U32(num(argv[3])));
}
BRASK_METHOD(Historical_ByTopTen, void, 0) {
    object->Historical_ByTopTen();
}
BRASK_METHOD(Historical_NumRecords, S32, 0) {
    return object->Historical_NumRecords();
}
BRASK_METHOD(Historical_WhiteName, const char*, 1) {
    return object->Historical_WhiteName(U32(num(argv[2])));
}
BRASK_METHOD(Historical_BlackName, const char*, 1) {
    return object->Historical_BlackName(U32(num(argv[2])));
}
BRASK_METHOD(Historical_Year, S32, 1) {
    return object->Historical_Year(U32(num(argv[2])));
}
BRASK_METHOD(Historical_HowWon, S32, 1) {
    return object->Historical_HowWon(U32(num(argv[2])));
}
BRASK_METHOD(Historical_Play, void, 1) {
    object->Historical_Play(U32(num(argv[2])));
}

// --- Scoring the player's moves ---

BRASK_METHOD(StorePlayerMoves, void, 0) {
    object->StorePlayerMoves();
}
BRASK_METHOD(GetPlayerScore, S32, 1) {
    return object->GetPlayerScore(argv[2]);
}
BRASK_METHOD(GetPlayerBestMove, const char*, 0) {
    return object->GetPlayerBestMove();
}
BRASK_METHOD(GetPlayerBestScore, S32, 0) {
    return object->GetPlayerBestScore();
}
BRASK_METHOD(GetPlayerBestMoveNotMate, const char*, 0) {
    return object->GetPlayerBestMoveNotMate();
}
BRASK_METHOD(GetPlayerBestScoreNotMate, S32, 0) {
    return object->GetPlayerBestScoreNotMate();
}

// --- Puzzles ---

BRASK_METHOD(Puzzle_ByMateInOne, void, 0) {
    object->Puzzle_ByMateInOne();
}
BRASK_METHOD(Puzzle_ByBestMove, void, 0) {
    object->Puzzle_ByBestMove();
}
BRASK_METHOD(Puzzle_ByMedium, void, 0) {
    object->Puzzle_ByMedium();
}
BRASK_METHOD(Puzzle_ByHard, void, 0) {
    object->Puzzle_ByHard();
}
BRASK_METHOD(Puzzle_NumRecords, S32, 0) {
    return object->Puzzle_NumRecords();
}
BRASK_METHOD(Puzzle_Play, void, 1) {
    object->Puzzle_Play(U32(num(argv[2])));
}
BRASK_METHOD(Puzzle_SetSolved, void, 1) {
    // Takes the way through the controller, whose puzzle browser records into the profile by means
    // of the ProfilePuzzles object set in registerClass. ProfileSetPuzzleSolved further down skips
    // the controller and hands its number to the profile manager directly, so the two are not
    // interchangeable.
    object->Puzzle_SetSolved(U32(num(argv[2])));
}
BRASK_METHOD(Puzzle_SetFailed, void, 1) {
    object->Puzzle_SetFailed(U32(num(argv[2])));
}
BRASK_METHOD(Puzzle_GetSolved, bool, 1) {
    return object->Puzzle_GetSolved(U32(num(argv[2])));
}
BRASK_METHOD(Puzzle_GetRandom, S32, 0) {
    return object->Puzzle_GetRandom();
}

// --- Profile management ---

BRASK_METHOD(SetActiveProfile, void, 1) {
    // Works on the profile manager and leaves `object` unused, as the other profile methods do.
    // The call must still be made on a CBrask object, because the wrapper checks that before the
    // body runs.
    profiles()->SetActiveProfile(num(argv[2]));
}
BRASK_METHOD(GetActiveProfile, S32, 0) {
    return profiles()->GetActiveProfile();
}
BRASK_METHOD(GetProfileSaveable, bool, 0) {
    // While this is false, ProfileSaveGame and ProfileLoadGame return false before they touch a
    // slot or the current game.
    return profiles()->GetSaveable();
}
BRASK_METHOD(SetProfileSaveable, void, 1) {
    // Any number but 0 switches saving on, negative ones included. The word "true" passed as text
    // reads as 0 and so switches it off; scripts should pass 1.
    profiles()->SetSaveable(num(argv[2]) != 0);
}
BRASK_METHOD(MsgDialog, void, 2) {
    // The order is turned round: a script gives the number first and the text second, while the
    // manager takes the text first.
    profiles()->MsgDialog(argv[3], num(argv[2]));
}
BRASK_METHOD(LoadProfiles, void, 0) {
    profiles()->LoadProfiles();
}
BRASK_METHOD(SaveActiveProfile, bool, 0) {
    // ProfileSaveGame does not call this: it fills the slot through the manager's setters and
    // returns.
    return profiles()->SaveActiveProfile();
}
BRASK_METHOD(ResetActiveProfile, void, 0) {
    profiles()->ResetProfile(profiles()->GetActiveProfile());
}
BRASK_METHOD(InitTrophy, void, 0) {
    profiles()->InitTrophy();
}

// --- Profile fields: ProfileSetX calls SetX, ProfileGetX returns GetX ---

#define PROFILE_FIELD(Field, convert)                                                                                  \
    BRASK_METHOD(ProfileSet##Field, void, 1) {                                                                         \
        profiles()->Set##Field(convert(argv[2]));                                                                      \
    }                                                                                                                  \
    BRASK_METHOD(ProfileGet##Field, S32, 0) {                                                                          \
        return profiles()->Get##Field();                                                                               \
    }

BRASK_METHOD(ProfileSetPlayerName, void, 1) {
    // The cast chooses the SetPlayerName overload for unsigned characters. Without it the call
    // would still compile, but would go to the plain char overload that the script method
    // SetPlayerName uses in the platform section.
    profiles()->SetPlayerName(reinterpret_cast<const unsigned char*>(argv[2]));
}
BRASK_METHOD(ProfileGetPlayerName, const char*, 0) {
    return profiles()->GetPlayerName();
}
BRASK_METHOD(ProfileSetPlayerImage, void, 1) {
    profiles()->SetPlayerImage(argv[2]);
}
BRASK_METHOD(ProfileGetPlayerImage, const char*, 0) {
    return profiles()->GetPlayerImage();
}
// Each of these lines makes two script methods, here ProfileSetElo with one argument and
// ProfileGetElo with none. The manager must have both SetElo and GetElo under exactly that name,
// or the line does not compile. The second parameter is the converter for the setter; the getter
// returns its value as S32 without one.
PROFILE_FIELD(Elo, num)
PROFILE_FIELD(AdventureProgress, num)
PROFILE_FIELD(AdventureTilesetUnlock, num8)
PROFILE_FIELD(PlayedTime, num)
PROFILE_FIELD(GamesWon, num)
PROFILE_FIELD(GamesTied, num)
PROFILE_FIELD(GamesLost, num)
// The puzzle setters take a profile puzzle number; their getters count.
BRASK_METHOD(ProfileSetPuzzleFailed, void, 1) {
    // Written out by hand, because PROFILE_FIELD needs one name for both directions. Here the
    // setters name a single puzzle (SetPuzzleFailed) and the getters a total (GetPuzzlesPlayed).
    profiles()->SetPuzzleFailed(num(argv[2]));
}
BRASK_METHOD(ProfileSetPuzzleSolved, void, 1) {
    profiles()->SetPuzzleSolved(num(argv[2]));
}
BRASK_METHOD(ProfileGetPuzzlesPlayed, S32, 0) {
    return profiles()->GetPuzzlesPlayed();
}
BRASK_METHOD(ProfileGetPuzzlesSolved, S32, 0) {
    return profiles()->GetPuzzlesSolved();
}
// From here on the fields go through num8, so a number outside 0 to 255 wraps before the manager
// sees it: a volume of 256 would arrive as 0.
PROFILE_FIELD(TrainerEnabled, num8)
PROFILE_FIELD(OpeningTips, num8)
PROFILE_FIELD(ShowLegalMoves, num8)
PROFILE_FIELD(ShowThreats, num8)
PROFILE_FIELD(Spy, num8)
PROFILE_FIELD(ShowLastMove, num8)
PROFILE_FIELD(DynamicTips, num8)
PROFILE_FIELD(BraskGiveup, num8)
PROFILE_FIELD(AcceptDraw, num8)
PROFILE_FIELD(PieceMovement, num8)
PROFILE_FIELD(MusicVolume, num8)
PROFILE_FIELD(SoundVolume, num8)
PROFILE_FIELD(IngameVoices, num8)
PROFILE_FIELD(Language, num8)
PROFILE_FIELD(Skin, num8)
PROFILE_FIELD(BoardMode, num8)
PROFILE_FIELD(NotationEnabled, num8)
PROFILE_FIELD(NotationType, num8)
PROFILE_FIELD(FriendlyLevel, num8)

// --- Saved games ---

#define SAVE_GAME_FIELD(Field)                                                                                         \
    BRASK_METHOD(ProfileGetSaveGame##Field, S32, 1) {                                                                  \
        return S32(profiles()->GetSaveGame##Field(unsigned(num(argv[2]))));                                            \
    }

BRASK_METHOD(ProfileGetSaveGameName, const char*, 1) {
    // An empty name marks a slot that cannot be loaded: ProfileLoadGame looks at the first
    // character of this name and returns false when there is none. A script can use the same test
    // to tell which slots to offer.
    return profiles()->GetSaveGameName(unsigned(num(argv[2])));
}
// The argument of these getters is the slot, cast to unsigned. Whatever width the manager keeps a
// field in, the value comes back as S32. They read the stored slot, not the running game, so a
// script can describe a saved game without loading it.
SAVE_GAME_FIELD(Color)
SAVE_GAME_FIELD(BraskMode)
SAVE_GAME_FIELD(ZarodMode)
SAVE_GAME_FIELD(TimeMode)
SAVE_GAME_FIELD(TimeStart)
SAVE_GAME_FIELD(TimeMoves)
SAVE_GAME_FIELD(TimeGain)
SAVE_GAME_FIELD(Level)
BRASK_METHOD(ProfileGetSaveGameDate, const char*, 1) {
    // The manager may answer with a null pointer here, which is turned into an empty text, so the
    // script sees no difference between a missing date and the empty one that ProfileSaveGame
    // writes.
    const char* date = profiles()->GetSaveGameDate(unsigned(num(argv[2])));
    return date ? date : "";
}
// Both answer whether the game was loaded or saved, so that a script learns of an overlong game
// or a damaged slot.
BRASK_METHOD(ProfileLoadGame, bool, 1) {
    // False does not mean that nothing changed. An unsaveable profile, a bad slot or an empty name
    // is refused before anything is touched, but after that the modes, clock and start position
    // are already replaced. A damaged move list then leaves the game at its last good move, and a
    // game too large for the heaps is set back to its start.
    return object->ProfileLoadGame(U32(num(argv[2])));
}
BRASK_METHOD(ProfileSaveGame, bool, 3) {
    // The arguments are slot, name and colour. The name should not be empty, since ProfileLoadGame
    // would refuse the slot. All moves are checked and encoded before the slot is reset, so a
    // refused save keeps the slot's old game. The limit counts moves, not positions: 334 positions
    // are 333 moves and still fit, 335 do not.
    return object->ProfileSaveGame(U32(num(argv[2])), argv[3], num(argv[4]));
}

// --- Platform ---

BRASK_METHOD(KioFlashInit, void, 0) {
    // Just raises a flag and returns; no flash work is done during this call.
    g_needFlashInit2 = 1;
}
BRASK_METHOD(PlatformXbox, bool, 0) {
    return profiles()->PlatformXbox();
}
BRASK_METHOD(SetMessagesXbox, void, 6) {
    // The six texts keep their script order. The wrapper's record asks for exactly 8 entries, so
    // argv[7] is present.
    profiles()->SetMessagesXbox(argv[2], argv[3], argv[4], argv[5], argv[6], argv[7]);
}
BRASK_METHOD(SetMessagesPS3, void, 9) {
    // Nine texts, registered with a count of 11, which makes argv[10] the last one. A change in
    // their number has to be made both in the macro's argument count and in this call.
    profiles()->SetMessagesPS3(argv[2], argv[3], argv[4], argv[5], argv[6], argv[7], argv[8], argv[9], argv[10]);
}
BRASK_METHOD(SetPlayerName, void, 1) {
    // Passes plain characters and so reaches a different overload from ProfileSetPlayerName, which
    // casts its text to unsigned characters.
    profiles()->SetPlayerName(argv[2]);
}
BRASK_METHOD(StartSignIn, void, 1) {
    profiles()->StartSignIn(num(argv[2]));
}
BRASK_METHOD(StopSignIn, void, 0) {
    profiles()->StopSignIn();
}
BRASK_METHOD(ProfileSignedIn, bool, 0) {
    return profiles()->ProfileSignedIn();
}
BRASK_METHOD(GetSignInCounter, S32, 0) {
    return profiles()->GetSignInCounter();
}
BRASK_METHOD(SelectProfile, S32, 0) {
    return profiles()->SelectProfile();
}
BRASK_METHOD(ControllerConnected, bool, 0) {
    return profiles()->ControllerConnected();
}

// --- Achievements (nothing to award on this console) ---

#define LOGRO(name, number)                                                                                            \
    BRASK_METHOD(Logro##name, void, 0) {                                                                               \
        profiles()->Logro(CBraskProfiles::ELogro(number));                                                             \
    }

// Each line makes a method without arguments, here LogroREYAJEDREZ. The number is cast to ELogro,
// so the compiler does not notice one that disagrees with the enumeration: it has to be kept in
// step by hand. The list runs from 0 to 35 without gaps, and the name serves only the script side.
LOGRO(REYAJEDREZ, 0)
LOGRO(FIESTA, 1)
LOGRO(NOVATO, 2)
LOGRO(PROMESA, 3)
LOGRO(PROFESIONAL, 4)
LOGRO(EXPERTO, 5)
LOGRO(VETERANO, 6)
LOGRO(MAESTRO, 7)
LOGRO(RAPIDO, 8)
LOGRO(PISTOLERO, 9)
LOGRO(ABUSON, 10)
LOGRO(MARRULLERO, 11)
LOGRO(MATAGIGANTES, 12)
LOGRO(LUCHADOR, 13)
LOGRO(DAVIDGOLIATH, 14)
LOGRO(APRENDIZ, 15)
LOGRO(DISCIPULO, 16)
LOGRO(ESCOLASTICO, 17)
LOGRO(ERUDITO, 18)
LOGRO(RIVALCORREOSO, 19)
LOGRO(RIVALRESPETADO, 20)
LOGRO(DUELISTA, 21)
LOGRO(DEVASTADOR, 22)
LOGRO(AFICIONADOAJEDREZ, 23)
LOGRO(LOCOAJEDREZ, 24)
LOGRO(ADICTOAJEDREZ, 25)
LOGRO(GUARDIA, 26)
LOGRO(BRUTO, 27)
LOGRO(BUFON, 28)
LOGRO(MERCADER, 29)
LOGRO(HEROE, 30)
LOGRO(ESPIA, 31)
LOGRO(OBISPO, 32)
LOGRO(CABALLERO, 33)
LOGRO(REINA, 34)
LOGRO(REY, 35)
