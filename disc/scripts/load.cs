// Loads the scripts of every screen; the puzzle and historical-game screens are optional parts
// of the disc.
exec("scripts/ui.cs");
exec("scripts/messageBoxes.cs");
exec("scripts/notation.cs");
exec("scripts/board.cs");
exec("scripts/menu.cs");
exec("scripts/profiles.cs");
exec("scripts/setup.cs");
exec("scripts/levels.cs");
exec("scripts/game.cs");
exec("scripts/draws.cs");
exec("scripts/endings.cs");
exec("scripts/options.cs");
$Disc::hasPuzzles = isFile("scripts/puzzles.cs") && exec("scripts/puzzles.cs");
$Disc::hasHistory = isFile("scripts/history.cs") && exec("scripts/history.cs");
// The game screen's board in 3-D.
$Disc::has3D = exec("scripts/scene.cs");
