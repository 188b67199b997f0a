// Start-up figures of the real program, read from what it prints.
#pragma once

// Starts the program argv[0] (argv ends with a null) with its output and error output on a pipe
// and answers the seconds from the start until the first line beginning with `marker`;
// negative when it cannot start, never prints the line or does not exit with status 0.
double secondsToLine(const char* const* argv, const char* marker);
