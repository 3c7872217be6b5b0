// SPDX-License-Identifier: GPL-3.0-or-later
// A read-only file or folder stops an ordinary user's writes, but root writes
// anywhere. To make such an obstacle hold for whoever runs the tests, a child
// process gives up the capabilities that let root ignore file modes. It keeps its
// uid, and with it its reading and searching, so it still reaches a checkout in a
// private home; an ordinary user has nothing to give up.
#pragma once

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// In a child, before its work or its exec: from here on, and in whatever it
// execs, writes obey file modes. False when that cannot be had (root without the
// right to shrink its bounding set); the caller must then stop.
inline bool writesObeyFileModes() {
    constexpr int kOverrides[] = {CAP_DAC_OVERRIDE, CAP_FOWNER};
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    // An exec by uid 0 takes back whatever the bounding set still holds.
    for (int cap : kOverrides)
        if (prctl(PR_CAPBSET_READ, cap, 0, 0, 0) == 1 &&
            prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && geteuid() == 0)
            return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    for (int cap : kOverrides) {
        const unsigned bit = 1u << (cap % 32);
        data[cap / 32].effective &= ~bit;
        data[cap / 32].permitted &= ~bit;
        data[cap / 32].inheritable &= ~bit;
    }
    return syscall(SYS_capset, &header, data) == 0;
}

// Runs `body` in a child whose writes obey file modes and returns its result
// (0..124): 125 when the child could not give up its overrides, -1 when it died.
inline int inChildObeyingFileModes(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) _exit(writesObeyFileModes() ? body() : 125);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
