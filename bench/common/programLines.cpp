/*
 * Runs a program as a child with both its output streams on one pipe, and times on the steady
 * clock, from just before the spawn, how long the first line with the marker takes to arrive.
 */
#include "programLines.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

extern char** environ;

double secondsToLine(const char* const* argv, const char* marker) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1.0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child holds its own copies; with this one left open, fgets would never see the end of
    // the output.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return -1.0;
    }
    double seconds = -1.0;
    FILE* in = fdopen(fds[0], "r");
    char line[512];
    while (in && std::fgets(line, sizeof line, in)) {
        // Only the first match sets the time. Reading goes on to the end so that the child cannot
        // block on a full pipe.
        if (seconds < 0 && std::strncmp(line, marker, std::strlen(marker)) == 0)
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (in)
        std::fclose(in);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1.0;
}
