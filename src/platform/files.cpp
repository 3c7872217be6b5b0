// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

std::optional<std::map<std::string, std::string>> memoryFiles;

}  // namespace

void keepFilesInMemory(std::map<std::string, std::string> files) {
    memoryFiles = std::move(files);
}

void keepFilesOnDisk() {
    memoryFiles.reset();
}

bool GameFile::openExisting(std::string_view name) {
    close();
    std::string path(name);
    if (memoryFiles) {
        auto it = memoryFiles->find(path);
        // An empty file reads as nothing, just like a missing one.
        if (it == memoryFiles->end() || it->second.empty()) return false;
        bytes_ = it->second;
        file_ = fmemopen(bytes_.data(), bytes_.size(), "rb");
        return file_ != nullptr;
    }
    file_ = std::fopen(path.c_str(), "r+b");
    return file_ != nullptr;
}

bool GameFile::openBytes(const void* data, size_t size) {
    close();
    if (size == 0) return false;
    file_ = fmemopen(const_cast<void*>(data), size, "rb");
    return file_ != nullptr;
}

size_t GameFile::read(void* dst, size_t n) {
    if (!file_ || n == 0) return 0;
    return std::fread(dst, 1, n, file_);
}

bool GameFile::skip(size_t n) {
    if (!file_ || n == 0) return file_ != nullptr;
    return std::fseek(file_, static_cast<long>(n), SEEK_CUR) == 0;
}

void GameFile::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    bytes_.clear();
}

namespace {

FileReplacedHook replacedHook = nullptr;

bool writeAll(int fd, const unsigned char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

bool replaceFile(std::string_view name, const void* data, size_t size) {
    std::string path(name);
    if (memoryFiles) {
        (*memoryFiles)[path].assign(static_cast<const char*>(data), size);
        return true;
    }
    struct stat link, st{};
    const bool exists = ::lstat(path.c_str(), &link) == 0;
    if (exists) {
        // An existing file is only ever replaced if the game could open it for
        // reading and writing: the rename alone would need nothing but the folder.
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return false;
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        ::close(fd);
        if (!regular) return false;
        // A link stays a link: the file it leads to is the one replaced.
        if (S_ISLNK(link.st_mode)) {
            char* real = ::realpath(path.c_str(), nullptr);
            if (!real) return false;
            path = real;
            std::free(real);
        }
    }
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    if (exists) {
        // The old file's group and mode, as far as the player may give them.
        struct stat made;
        if (::fstat(fd, &made) == 0 && made.st_gid != st.st_gid)
            (void)!::fchown(fd, uid_t(-1), st.st_gid);
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        ::fchmod(fd, 0644);
    }
    bool ok = writeAll(fd, static_cast<const unsigned char*>(data), size) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    if (ok && replacedHook) replacedHook(name);
    return ok;
}

void setFileReplacedHook(FileReplacedHook hook) {
    replacedHook = hook;
}
