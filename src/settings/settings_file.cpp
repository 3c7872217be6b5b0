// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/file_aside.h"

namespace {

bool absolute(const char* p) {
    return p && p[0] == '/';
}

// Creates the folders above `path` that are missing, private to the player; the
// reason of the first that cannot be made, or 0.
int makeParents(const std::string& path) {
    for (size_t i = path.find('/', 1); i != std::string::npos; i = path.find('/', i + 1)) {
        const std::string dir = path.substr(0, i);
        if (mkdir(dir.c_str(), 0700) == 0) continue;
        const int error = errno;
        struct stat st {};
        if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        return error == EEXIST ? ENOTDIR : error;
    }
    return 0;
}

// Created whole or not at all, written aside and synced first: never over a file
// that appeared meanwhile, and never an empty one from a start that was killed.
bool writeNew(const std::string& path, const std::string& text, int& error) {
    error = makeParents(path);
    if (error == 0 && !createOnce(path, text.data(), text.size())) error = errno;
    return error == 0;
}

// Puts the whole default file over what an interrupted first start left.
bool writeOver(const std::string& path, const std::string& text, int& error) {
    std::string temp;
    const int fd = openTemporaryBeside(path, temp);
    bool ok = fd >= 0 && fchmod(fd, 0644) == 0 && writeAll(fd, text.data(), text.size()) &&
              fsync(fd) == 0 && rename(temp.c_str(), path.c_str()) == 0;
    error = ok ? 0 : errno;
    if (!ok && fd >= 0) unlink(temp.c_str());
    if (fd >= 0) close(fd);
    return ok;
}

// What a first start writes, cut short: nothing yet, or a beginning of it.
bool unfinishedDefaultFile(std::string_view text) {
    const std::string whole = defaultSettingsText();
    return text.size() < whole.size() && std::string_view(whole).starts_with(text);
}

// The file's lines, each cut to what any setting can use: a line of any length
// is read to its end, and the lines after it still count.
std::string readLines(int fd) {
    constexpr size_t kLongestLine = 4096;
    std::string text;
    size_t lineLength = 0;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') {
                text += '\n';
                lineLength = 0;
            } else if (lineLength++ < kLongestLine) {
                text += buf[i];
            }
        }
    }
    return text;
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
    text = readLines(fd);
    close(fd);
    if (unfinishedDefaultFile(text)) {
        int error = 0;
        if (!writeOver(path, defaultSettingsText(), error))
            messages.push_back("zuzu: " + path +
                               ": cannot write the settings file: " + std::strerror(error));
        return settings;
    }
    for (const SettingsProblem& p : parseSettings(text, settings, knowsKey))
        messages.push_back("zuzu: " + path + ":" + std::to_string(p.line) + ": " + p.message +
                           (p.ignored ? " (ignored)" : ""));
    return settings;
}

Settings playerSettings(KeyNameCheck knowsKey) {
    std::vector<std::string> problems;
    const std::string path = settingsFilePath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    if (!path.empty()) removeLeftoverTemporaries(path.substr(0, path.rfind('/')));
    Settings settings = loadSettingsFile(path, knowsKey, problems);
    for (const std::string& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
    const char* scale = std::getenv("ZUZU_SCALE");
    if (!applyEnvironment(settings, scale))
        std::fprintf(
            stderr, "zuzu: ZUZU_SCALE=%s is not a whole number from 1 to 16; using %s\n", scale,
            settings.scale > 0 ? "the settings file's scale" : "the largest scale that fits");
    return settings;
}
