#pragma once

#include <functional>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// What a full disk does to a writer, for real: `work` runs in a child process that may not make
// any file grow by a single byte (RLIMIT_FSIZE 0, its signal ignored, so a write fails with EFBIG
// as it fails with ENOSPC on a full disk). Returns 1 when `work` reported success, 0 when it
// reported the failure, -1 when the child died another way. The caller then looks at the files.
inline int run_on_full_disk(const std::function<bool()>& work)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &none);
        bool ok = false;
        try {
            ok = work();
        } catch (...) {
            ok = false;
        }
        // No destructors, no atexit handlers: the parent's Qt state must stay untouched.
        ::_exit(ok ? 1 : 0);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
