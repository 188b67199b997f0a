// Entry script of the application tests' disc.
echo("app test disc");
