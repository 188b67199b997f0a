#!/usr/bin/env python3
"""Chess controllers made, searching and deleted in any order, as a player's disc meets them.

usage: controllerDiscs.py BRASK WORK_DIR CASE [ROUNDS]

Writes a disc whose main.cs drives the case, runs it with --log --realtime (the workers search on
real threads, as in the window), and checks that brask ends normally and prints the case's
"check: " lines as expected. With RUN_UNDER set (for example "valgrind -q --error-exitcode=99"),
brask runs under it. ROUNDS is the number of controllers the "rounds" case makes and deletes.

Cases:
  searchersMeet  a second controller starts, restarts and searches while the first one's worker
                 searches; the first is deleted from a schedule in the middle of its search
  ownPosition    each controller keeps its own place in its own history, and a game saved by
                 one controller while another lives loads back, in standard and giveaway chess
  rounds         ROUNDS controllers of every chess mode made, started and deleted in every
                 state, from a schedule and from a method of their own
  puzzleIndex    a puzzle index outside the selected set is refused by name
"""
import os
import shutil
import subprocess
import sys

# Polls a controller's move from a schedule until it has one, then calls %then with it.
POLL = r"""
function pollMove(%c, %then, %polls) {
   if (!isObject(%c)) {
      echo("check: controller gone while waiting");
      quit();
      return;
   }
   %m = %c.GetMove();
   if (%m !$= "" || %polls > 6000) {
      call(%then, %c, %m);
      return;
   }
   schedule(5, 0, pollMove, %c, %then, %polls + 1);
}

// A search that runs until it is stopped.
function longSearch() {
   Setter.SetTimeMode(0);
   Setter.SetTimeLeft(3600);
   Setter.SetTimeMoves(1);
   Setter.SetDepth(30);
}

function shortSearch(%depth) {
   Setter.SetTimeMode(2);
   Setter.SetDepth(%depth);
}
new CBrask(Setter);
"""

CASES = {}

CASES["searchersMeet"] = (POLL + r"""
longSearch();
new CBrask(First);
First.Init();
First.GetMove();
echo("check: first thinking " @ (First.GetMove() $= ""));
// Controllers made, started and deleted while the first searches, each with an engine of its own.
for (%i = 0; %i < 20; %i++) {
   %c = new CBrask();
   %c.Init();
   %c.delete();
}
shortSearch(3);
new CBrask(Second);
Second.Init();
echo("check: second, which never searched, answers " @ Second.IsLegalMove("e2e4"));
echo("check: first still thinking " @ (First.GetMove() $= "" && !First.IsLegalMove("e2e4")));
// Deleted from a schedule in the middle of its search.
First.schedule(30, "delete");
schedule(60, 0, afterFirstGone);

function afterFirstGone() {
   echo("check: first gone " @ !isObject(First) @ ", second answers " @ Second.IsLegalMove("e2e4"));
   pollMove(Second, secondMoved, 0);
}

function secondMoved(%c, %move) {
   echo("check: second plays a legal move " @ (%move !$= "" && %c.IsLegalMove(%move)));
   Second.delete();
   Setter.delete();
   quit();
}
""", ["first thinking 1", "second, which never searched, answers 1", "first still thinking 1",
      "first gone 1, second answers 1", "second plays a legal move 1"], [])

CASES["ownPosition"] = (POLL + r"""
shortSearch(1);
Setter.SetProfileSaveable(1);
new CBrask(First);
First.Init();
First.EnterMove("e2e4", 0);
First.EnterMove("e7e5", 0);
First.EnterMove("g1f3", 0);
new CBrask(Second);
Second.SetPosition("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 0);
Second.Init();
echo("check: first stands at ply " @ First.GetPly() @ " with a knight on f3: " @ First.GetPiece(6, 3));
echo("check: second stands at ply " @ Second.GetPly() @ " with a pawn on e2: " @ Second.GetPiece(5, 2));
echo("check: first may play b8c6: " @ First.IsLegalMove("b8c6") @ ", second e2e4: " @ Second.IsLegalMove("e2e4"));
First.EnterMove("b8c6", 0);
echo("check: first's game: " @ First.GetNumPlys() SPC First.GetPlyMove(1) SPC First.GetPlyMove(2) SPC First.GetPlyMove(3) SPC First.GetPlyMove(4));
echo("check: first saved " @ First.ProfileSaveGame(0, "two boards", 0));
new CBrask(Loader);
echo("check: loaded " @ Loader.ProfileLoadGame(0) @ " with " @ Loader.GetNumPlys() @ " positions, the last alike: " @ (Loader.GetPlyFEN(4) $= First.GetPlyFEN(4)));
Loader.delete();

// A giveaway game saved while another controller has set standard chess for its next start.
Setter.SetZarodMode(1);
new CBrask(Giveaway);
Giveaway.Init();
Giveaway.EnterMove("e2e3", 0);
Giveaway.EnterMove("d7d6", 0);
Giveaway.EnterMove("f1b5", 0);
Giveaway.EnterMove("a7a6", 0);
Setter.SetZarodMode(0);
Second.Init();
echo("check: giveaway game of " @ Giveaway.GetNumPlys() @ " positions saved " @ Giveaway.ProfileSaveGame(1, "giveaway", 0));
new CBrask(Loader);
echo("check: giveaway game loaded " @ Loader.ProfileLoadGame(1) @ " with " @ Loader.GetNumPlys() @ " positions");
pollMove(Loader, loaderMoved, 0);

function loaderMoved(%c, %move) {
   echo("check: the loaded game goes on " @ (%move !$= "" && %c.IsLegalMove(%move)));
   Loader.delete();
   Giveaway.delete();
   First.delete();
   Second.delete();
   Setter.delete();
   quit();
}
""", ["first stands at ply 3 with a knight on f3: N", "second stands at ply 0 with a pawn on e2: P",
      "first may play b8c6: 1, second e2e4: 1", "first's game: 5 e2e4 e7e5 g1f3 b8c6", "first saved 1",
      "loaded 1 with 5 positions, the last alike: 1", "giveaway game of 5 positions saved 1",
      "giveaway game loaded 1 with 5 positions", "the loaded game goes on 1"], [])

CASES["rounds"] = (POLL + r"""
// Each round makes a controller of the next chess mode and leaves it in another state: deleted
// at once, while its search is requested, after its move, after Quit, from a schedule while it
// searches, or from a method of its own while it searches.
function CBrask::dropSelf(%this) {
   %this.delete();
}

function round(%n) {
   %mode = %n % 3;
   Setter.SetZarodMode(%mode);
   if (%n % 7 == 5)
      longSearch();
   else
      shortSearch(2);
   %c = new CBrask();
   %c.Init();
   switch (%n % 6) {
   case 0:
      %c.delete();
   case 1:
      %c.GetMove();
      %c.delete();
   case 2:
      %c.GetMove();
      %c.EnterMove(%mode == 1 ? "e2e3" : "e2e4", 0);
      %c.GetMove();
      %c.delete();
   case 3:
      %c.GetMove();
      %c.Quit();
      %c.delete();
   case 4:
      %c.GetMove();
      %c.schedule(1, "delete");
   case 5:
      %c.GetMove();
      %c.dropSelf();
   }
}

function rounds(%done) {
   for (%i = 0; %i < 10 && %done < $rounds; %i++)
      round(%done++);
   if (%done < $rounds) {
      schedule(1, 0, rounds, %done);
      return;
   }
   echo("check: rounds done " @ %done);
   Setter.SetZarodMode(0);
   shortSearch(3);
   new CBrask(Last);
   Last.Init();
   pollMove(Last, lastMoved, 0);
}

function lastMoved(%c, %move) {
   echo("check: a controller after them plays a legal move " @ (%move !$= "" && %c.IsLegalMove(%move)));
   Last.delete();
   Setter.delete();
   quit();
}

$rounds = ROUNDS;
rounds(0);
""", ["rounds done ROUNDS", "a controller after them plays a legal move 1"], [])

CASES["puzzleIndex"] = (r"""
new CBrask(Puzzles);
Puzzles.SetTimeMode(2);
Puzzles.Init();
Puzzles.Puzzle_ByHard();
echo("check: hard puzzles " @ Puzzles.Puzzle_NumRecords());
Puzzles.Puzzle_SetSolved(250);
Puzzles.Puzzle_SetFailed(12);
Puzzles.Puzzle_SetSolved(3);
Puzzles.Puzzle_ByMedium();
echo("check: medium puzzles " @ Puzzles.Puzzle_NumRecords() @ ", the 50th solved " @ Puzzles.Puzzle_GetSolved(50) @ ", the 2nd played " @ Puzzles.ProfileGetPuzzlesPlayed());
echo("check: puzzles played " @ Puzzles.ProfileGetPuzzlesPlayed() @ ", solved " @ Puzzles.ProfileGetPuzzlesSolved());
Puzzles.delete();
quit();
""", ["hard puzzles 10", "medium puzzles 60, the 50th solved 0, the 2nd played 1", "puzzles played 1, solved 1"],
    ["CBrask::Puzzle_SetSolved: puzzle 250 is not in the selected set of 10; the profile is unchanged",
     "CBrask::Puzzle_SetFailed: puzzle 12 is not in the selected set of 10; the profile is unchanged"])

PUZZLE = '[Event "p"]\n[FEN "4k3/1P6/8/R7/8/8/8/R3K3 w - - 0 1"]\n\n1.R1a3 *\n\n'


def main():
    brask, work, case = sys.argv[1], sys.argv[2], sys.argv[3]
    rounds = sys.argv[4] if len(sys.argv) > 4 else "1000"
    script, want, messages = CASES[case]
    script = script.replace("ROUNDS", rounds)
    want = [w.replace("ROUNDS", rounds) for w in want]
    shutil.rmtree(work, ignore_errors=True)
    disc = os.path.join(work, "disc")
    os.makedirs(os.path.join(disc, "Games"))
    os.makedirs(os.path.join(work, "flash"))
    with open(os.path.join(disc, "main.cs"), "w") as f:
        f.write(script)
    if case == "puzzleIndex":
        with open(os.path.join(disc, "Games", "200 Advanced Tactics.pgn"), "w") as f:
            f.write(PUZZLE * 10)
        with open(os.path.join(disc, "Games", "200 Easy Tactics.pgn"), "w") as f:
            f.write(PUZZLE * 60)
    command = os.environ.get("RUN_UNDER", "").split() + [
        brask, "--disc", disc, "--flash", os.path.join(work, "flash"), "--log", "--realtime"]
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=3000)
    out = run.stdout.decode("utf-8", "replace").replace("\r", "")
    got = [l[len("check: "):] for l in out.split("\n") if l.startswith("check: ")]
    faults = []
    if run.returncode != 0:
        faults.append("exit status %d" % run.returncode)
    if got != want:
        faults.append("checks differ:\n  want %s\n  got  %s" % (want, got))
    for message in messages:
        if message not in out:
            faults.append("no message: " + message)
    if faults:
        sys.stdout.write(out[-20000:])
        print("\n".join(faults))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
