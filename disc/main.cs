// Entry script of the sample disc.
echo("Brask Zarod: main.cs running on the script console.");
