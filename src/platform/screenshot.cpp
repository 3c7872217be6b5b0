// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/png_picture.h"
#include "pc/screen.h"

namespace fs = std::filesystem;

namespace {

// The picture in a new hidden file of `dir`, written whole and synced; its path,
// or empty. Only a finished picture ever gets a screenshot's name.
std::string writeHiddenPng(const fs::path& dir, const uint8_t* pixels) {
    for (int n = 0; n < 100; ++n) {
        const std::string hidden =
            (dir / (".zuzu-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ".part"))
                .string();
        const int fd = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        std::FILE* f = ::fdopen(fd, "wb");
        if (!f) {
            ::close(fd);
            ::unlink(hidden.c_str());
            return {};
        }
        const bool ok = writePalettePng(f, pixels) && std::fflush(f) == 0 && ::fsync(fd) == 0;
        if (std::fclose(f) != 0 || !ok) {
            ::unlink(hidden.c_str());
            return {};
        }
        return hidden;
    }
    return {};
}

// Gives the hidden file the name `path`, unless a file has that name already
// (`taken`), in one step that never replaces anything. Where the filesystem
// cannot rename that way, a hard link does the same; where it has no links
// either, a rename after a look.
bool putInPlace(const std::string& hidden, const std::string& path, bool& taken) {
    taken = false;
    if (::renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST) {
        taken = true;
        return false;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(hidden.c_str(), path.c_str()) == 0) {
        ::unlink(hidden.c_str());
        return true;
    }
    if (errno == EEXIST) {
        taken = true;
        return false;
    }
    std::error_code ec;
    if (fs::exists(path, ec) || ec) {
        taken = !ec;
        return false;
    }
    return ::rename(hidden.c_str(), path.c_str()) == 0;
}

// XDG_PICTURES_DIR="$HOME/Pictures" in user-dirs.dirs, as xdg-user-dirs writes it.
std::string picturesFromUserDirs() {
    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path file;
    if (config && *config)
        file = fs::path(config) / "user-dirs.dirs";
    else if (home && *home)
        file = fs::path(home) / ".config/user-dirs.dirs";
    else
        return {};
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_PICTURES_DIR=\"";
        if (line.rfind(key, 0) != 0 || line.back() != '"') continue;
        std::string v = line.substr(key.size(), line.size() - key.size() - 1);
        if (v.rfind("$HOME", 0) == 0) {
            if (!home) return {};
            v = home + v.substr(5);
        }
        return v.empty() || v[0] != '/' ? std::string() : v;
    }
    return {};
}

}  // namespace

std::string screenshotFolder() {
    std::string pictures;
    if (const char* env = std::getenv("XDG_PICTURES_DIR"); env && *env == '/')
        pictures = env;
    else
        pictures = picturesFromUserDirs();
    std::error_code ec;
    const fs::path dir = !pictures.empty() && fs::is_directory(pictures, ec)
                             ? fs::path(pictures) / "zuzu"
                             : fs::path("screenshots");
    fs::create_directories(dir, ec);
    return dir.string();
}

std::string saveScreenshot(const uint8_t* pixels, std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "zuzu-%Y-%m-%d-%H%M%S", &local);
    const fs::path dir = screenshotFolder();
    const std::string hidden = writeHiddenPng(dir, pixels);
    if (hidden.empty()) return {};
    for (int n = 1; n < 100; ++n) {
        const std::string path =
            (dir / (std::string(stamp) + (n == 1 ? "" : "-" + std::to_string(n)) + ".png"))
                .string();
        bool taken = false;
        if (putInPlace(hidden, path, taken)) return path;
        if (!taken) break;
    }
    ::unlink(hidden.c_str());
    return {};
}
