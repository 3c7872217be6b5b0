// SPDX-License-Identifier: GPL-3.0-or-later
// The port zuzu-board names on its first line of standard output, read from the
// pipe it writes to; 0 when no such line comes within the time.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

inline int listeningPort(int fd, int seconds = 30) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, size_t(n));
    }
    const size_t colon = line.rfind(':');
    if (line.find("http://") == std::string::npos || colon == std::string::npos) return 0;
    return std::atoi(line.c_str() + colon + 1);
}
