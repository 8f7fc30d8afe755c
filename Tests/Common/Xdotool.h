#pragma once
// xdotool, run with fixed arguments (no shell), for the tests that drive windows on a virtual
// X server.
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// Runs xdotool and waits for it; true when it ran and succeeded. With output, what it wrote
// to standard output.
inline bool RunXdotool(const std::vector<std::string>& args, std::string* output = nullptr)
{
    std::vector<std::string> copies = args;
    std::string program = "xdotool";
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output != nullptr)
    {
        if (pipe(out) != 0)
            return false;
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
    }
    pid_t pid = 0;
    const bool spawned = posix_spawnp(&pid, "xdotool", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (output != nullptr)
    {
        close(out[1]);
        output->clear();
        char buffer[256];
        ssize_t n = 0;
        while (spawned && (n = read(out[0], buffer, sizeof(buffer))) > 0)
            output->append(buffer, (size_t)n);
        close(out[0]);
    }
    if (!spawned)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
