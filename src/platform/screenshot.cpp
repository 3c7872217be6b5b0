// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/file_aside.h"
#include "pc/screen.h"
#include "platform/files.h"
#include "platform/png_picture.h"

namespace fs = std::filesystem;

namespace {

// The picture in a new hidden file beside `path`, written whole and synced, and
// held open (so locked) until it has its name; its descriptor, or -1 with errno.
// Only a finished picture ever gets a screenshot's name.
int writeHiddenPng(const std::string& path, const uint8_t* pixels, std::string& hidden) {
    const int fd = openTemporaryBeside(path, hidden);
    if (fd < 0) return -1;
    const int copy = ::dup(fd);
    std::FILE* f = copy < 0 ? nullptr : ::fdopen(copy, "wb");
    bool ok = f && ::fchmod(fd, 0644) == 0 && writePalettePng(f, pixels) && std::fflush(f) == 0 &&
              ::fsync(fd) == 0;
    int e = errno;
    if (f && std::fclose(f) != 0 && ok) {
        ok = false;
        e = errno;
    } else if (!f && copy >= 0) {
        ::close(copy);
    }
    if (ok) return fd;
    ::unlink(hidden.c_str());
    ::close(fd);
    errno = e ? e : EIO;
    return -1;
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

std::string screenshotFolder(bool make) {
    std::string pictures;
    if (const char* env = std::getenv("XDG_PICTURES_DIR"); env && *env == '/')
        pictures = env;
    else
        pictures = picturesFromUserDirs();
    std::error_code ec;
    const fs::path dir = !pictures.empty() && fs::is_directory(pictures, ec)
                             ? fs::path(pictures) / "zuzu"
                             : fs::path("screenshots");
    if (make) fs::create_directories(dir, ec);
    return dir.string();
}

std::string saveScreenshot(const uint8_t* pixels, std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "zuzu-%Y-%m-%d-%H%M%S", &local);
    const fs::path dir = screenshotFolder();
    const std::string first = (dir / (std::string(stamp) + ".png")).string();
    std::string hidden;
    const int fd = writeHiddenPng(first, pixels, hidden);
    if (fd < 0) {
        reportNotWritten(first, errno);
        return {};
    }
    int error = EEXIST;
    for (int n = 1; n < 100; ++n) {
        std::string path = first;
        if (n > 1) {
            // Appended piece by piece: GCC 12 at -O3 warns of an overlap
            // (-Wrestrict) in a concatenation of temporaries that has none.
            std::string name = stamp;
            name.append("-").append(std::to_string(n)).append(".png");
            path = (dir / name).string();
        }
        bool taken = false;
        if (putInPlace(hidden, path, taken)) {
            ::close(fd);
            return path;
        }
        error = errno;
        if (!taken) break;
    }
    ::unlink(hidden.c_str());
    ::close(fd);
    reportNotWritten(first, error);
    return {};
}
