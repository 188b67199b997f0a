// A telnet password is kept out of the lines the system prints of its own accord (the trace of
// calls and results); every other text, the script's own included, is printed as it stands.
echo("BEGIN");
telnetSetParameters(23460, "secret", "ro");
echo("error from room 1");
function passOn(%password) {
    return %password;
}
trace(true);
passOn("secret");
passOn("not the secret");
trace(false);
echo("the script says: secret");
echo("END");
