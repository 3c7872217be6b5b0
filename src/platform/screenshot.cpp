#include "platform/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/png_picture.h"
#include "platform/screen.h"

namespace fs = std::filesystem;

bool writeScreenPng(const std::string& path, const uint8_t* pixels) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        ::unlink(path.c_str());
        return false;
    }
    if (!writePalettePng(f, pixels)) {
        std::fclose(f);
        ::unlink(path.c_str());
        return false;
    }
    const bool ok = std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
    if (std::fclose(f) != 0 || !ok) {
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

namespace {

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
    for (int n = 1; n < 100; ++n) {
        const std::string name =
            std::string(stamp) + (n == 1 ? "" : "-" + std::to_string(n)) + ".png";
        const fs::path path = dir / name;
        std::error_code ec;
        if (fs::exists(path, ec)) continue;
        if (writeScreenPng(path.string(), pixels)) return path.string();
        return {};
    }
    return {};
}
