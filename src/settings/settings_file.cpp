// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool absolute(const char* p) {
    return p && p[0] == '/';
}

// Creates the folders above `path` that are missing, private to the player.
void makeParents(const std::string& path) {
    for (size_t i = path.find('/', 1); i != std::string::npos; i = path.find('/', i + 1))
        mkdir(path.substr(0, i).c_str(), 0700);
}

// Created whole or not at all: never over a file that appeared meanwhile.
bool writeNew(const std::string& path, const std::string& text, int& error) {
    makeParents(path);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno;
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    error = done == text.size() ? 0 : (errno ? errno : EIO);
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) unlink(path.c_str());
    return error == 0;
}

}  // namespace

std::string settingsFilePath(const char* xdgConfigHome, const char* home) {
    if (absolute(xdgConfigHome)) return std::string(xdgConfigHome) + "/zuzu/zuzu.conf";
    if (absolute(home)) return std::string(home) + "/.config/zuzu/zuzu.conf";
    return "";
}

Settings loadSettingsFile(const std::string& path, KeyNameCheck knowsKey,
                          std::vector<std::string>& messages) {
    Settings settings;
    if (path.empty()) return settings;
    // Not blocking on a pipe or a device that stands where the file should.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int error = errno;
        if (error != ENOENT && error != ENOTDIR) {
            messages.push_back("zuzu: " + path +
                               ": cannot read the settings file: " + std::strerror(error));
        } else if (!writeNew(path, defaultSettingsText(), error)) {
            messages.push_back("zuzu: " + path +
                               ": cannot write the settings file: " + std::strerror(error));
        }
        return settings;
    }
    struct stat st {};
    std::string text;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        messages.push_back("zuzu: " + path + ": not a file; the settings are the defaults");
        close(fd);
        return settings;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, size_t(n));
        if (text.size() > (1u << 20)) break;  // no settings file is that long
    }
    close(fd);
    for (const SettingsProblem& p : parseSettings(text, settings, knowsKey))
        messages.push_back("zuzu: " + path + ":" + std::to_string(p.line) + ": " + p.message +
                           " (ignored)");
    return settings;
}

Settings playerSettings(KeyNameCheck knowsKey) {
    std::vector<std::string> problems;
    Settings settings = loadSettingsFile(
        settingsFilePath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")), knowsKey, problems);
    for (const std::string& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
    const char* scale = std::getenv("ZUZU_SCALE");
    if (!applyEnvironment(settings, scale))
        std::fprintf(
            stderr, "zuzu: ZUZU_SCALE=%s is not a whole number from 1 to 16; using %s\n", scale,
            settings.scale > 0 ? "the settings file's scale" : "the largest scale that fits");
    return settings;
}
