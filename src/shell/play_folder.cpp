// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/play_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "common/file_aside.h"
#include "platform/files.h"
#include "track/track.h"

#ifndef ZUZU_INSTALLED_DATA_RELATIVE
#define ZUZU_INSTALLED_DATA_RELATIVE "../share/zuzu"
#endif

namespace {

bool isAbsolute(const char* p) {
    return p && p[0] == '/';
}

std::string withoutTrailingSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string join(const std::string& dir, std::string_view name) {
    return dir + "/" + std::string(name);
}

bool readWhole(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    out.clear();
    char buf[8192];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

// Every missing folder of the path, made private as the XDG rules ask.
bool makeFolders(const std::string& dir, std::string& error) {
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/') continue;
        const std::string path = dir.substr(0, i);
        if (::mkdir(path.c_str(), 0700) == 0) continue;
        const int e = errno;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        error = std::strerror(e == EEXIST ? ENOTDIR : e);
        return false;
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

// The installed courses and fresh score files, by name.
std::map<std::string, std::string> installedFiles(const std::string& installed) {
    std::map<std::string, std::string> files;
    if (installed.empty()) return files;
    for (int n = 1; n <= kTrackCount; ++n)
        for (const std::string& name : {trackFileName(n), scoreFileName(n)}) {
            std::string bytes;
            if (readWhole(join(installed, name), bytes)) files[name] = std::move(bytes);
        }
    return files;
}

// Courses follow the installed ones; a score file is the player's once it exists.
// One file that cannot be written does not keep the others out.
bool bringInstalledFiles(const std::string& installed, const std::string& dir, std::string& error) {
    const std::map<std::string, std::string> files = installedFiles(installed);
    error.clear();
    for (const auto& [name, bytes] : files) {
        const std::string path = join(dir, name);
        bool ok = true;
        if (name.ends_with(".scr")) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0) continue;
            ok = createOnce(path, bytes.data(), bytes.size());
        } else {
            std::string there;
            if (readWhole(path, there) && there == bytes) continue;
            ok = replaceFile(path, bytes.data(), bytes.size());
        }
        if (!ok && error.empty()) error = "cannot write " + path + ": " + std::strerror(errno);
    }
    return error.empty();
}

// The installed files, with the player's own score files over them wherever the
// data folder still lets them be read: a folder that cannot be written keeps its
// records in view.
PlayFolder inMemory(const std::string& installed, const std::string& dataFolder = {}) {
    std::map<std::string, std::string> files = installedFiles(installed);
    for (int n = 1; n <= kTrackCount && !dataFolder.empty(); ++n) {
        std::string bytes;
        if (readWhole(join(dataFolder, scoreFileName(n)), bytes) && !bytes.empty())
            files[scoreFileName(n)] = std::move(bytes);
    }
    keepFilesInMemory(std::move(files));
    return {PlayPlace::Memory, {}};
}

std::string ownExecutable() {
    std::vector<char> buf(256);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), n);
        if (buf.size() > 65536) return {};
        buf.resize(buf.size() * 2);
    }
}

std::string workingDirectory() {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::current_path(ec);
    return ec ? std::string(".") : p.string();
}

// HOME may be unset for a daemon-like start; the password entry still knows.
const char* homeFolder() {
    const char* home = std::getenv("HOME");
    if (isAbsolute(home)) return home;
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? pw->pw_dir : nullptr;
}

}  // namespace

std::string installedDataFolder(const std::string& exe, const std::string& relative) {
    if (exe.empty()) return {};
    const std::filesystem::path p = std::filesystem::path(exe).parent_path() / relative;
    return withoutTrailingSlashes(p.lexically_normal().string());
}

std::string installedGameFolder() {
    return installedDataFolder(ownExecutable(), ZUZU_INSTALLED_DATA_RELATIVE);
}

std::string playerDataFolder(const char* xdgDataHome, const char* home) {
    if (isAbsolute(xdgDataHome)) return withoutTrailingSlashes(xdgDataHome) + "/zuzu";
    if (isAbsolute(home)) return withoutTrailingSlashes(home) + "/.local/share/zuzu";
    return {};
}

bool holdsCourses(const std::string& dir) {
    for (int n = 1; n <= kTrackCount; ++n) {
        struct stat st {};
        if (::stat(join(dir, trackFileName(n)).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return true;
    }
    return false;
}

PlayFolder preparePlayFolder(const std::string& workingDir, const std::string& installed,
                             const std::string& dataFolder, std::FILE* messages) {
    if (holdsCourses(workingDir)) {
        removeLeftoverTemporaries(workingDir);
        return {PlayPlace::WorkingDirectory, workingDir};
    }
    std::string error;
    if (dataFolder.empty()) {
        std::fprintf(messages,
                     "zuzu: no data folder (HOME is not set); records are kept in memory only\n");
        return inMemory(installed);
    }
    if (!makeFolders(dataFolder, error)) {
        std::fprintf(messages, "zuzu: %s: %s; records are kept in memory only\n",
                     dataFolder.c_str(), error.c_str());
        return inMemory(installed, dataFolder);
    }
    removeLeftoverTemporaries(dataFolder);
    if (!bringInstalledFiles(installed, dataFolder, error)) {
        // A folder left without a single course (a full disk) has nothing to race on.
        if (!holdsCourses(dataFolder)) {
            std::fprintf(messages, "zuzu: %s; records are kept in memory only\n", error.c_str());
            return inMemory(installed, dataFolder);
        }
        std::fprintf(messages, "zuzu: %s\n", error.c_str());
    }
    return {PlayPlace::DataFolder, dataFolder};
}

void enterPlayFolder() {
    const std::string installed = installedGameFolder();
    const PlayFolder folder =
        preparePlayFolder(workingDirectory(), installed,
                          playerDataFolder(std::getenv("XDG_DATA_HOME"), homeFolder()), stderr);
    if (folder.place == PlayPlace::DataFolder && ::chdir(folder.path.c_str()) != 0) {
        std::fprintf(stderr, "zuzu: cannot enter %s: %s; records are kept in memory only\n",
                     folder.path.c_str(), std::strerror(errno));
        inMemory(installed, folder.path);
    }
}
