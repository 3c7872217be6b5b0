// Permission bits bind everyone but root. A test of what the player may not do
// runs the game's code in a child process as the player: as root, the unprivileged
// uid 65534, so that the bits apply; as anyone else, the runner itself, who
// cannot switch users and need not.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace as_player {

inline bool runnerIsRoot() {
    return ::geteuid() == 0;
}

// Who the player is in the child.
inline uid_t playerUid() {
    return runnerIsRoot() ? 65534 : ::geteuid();
}
inline gid_t playerGid() {
    return runnerIsRoot() ? 65534 : ::getegid();
}

// A uid that is neither the player nor root; only root can give a file to it.
constexpr uid_t kSomeoneElse = 65533;

// Makes a path the player's own (as root; otherwise it is already).
inline void giveToPlayer(const std::filesystem::path& p) {
    if (runnerIsRoot()) (void)!::lchown(p.c_str(), playerUid(), playerGid());
}

// Runs `body` as the player in a child process and returns what it returned;
// 126 if the child could not become the player, -1 if it did not end normally.
inline int run(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (runnerIsRoot() && (::setgroups(0, nullptr) != 0 || ::setgid(playerGid()) != 0 ||
                               ::setuid(playerUid()) != 0))
            ::_exit(126);
        ::_exit(body());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace as_player
