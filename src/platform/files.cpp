// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "common/file_aside.h"

namespace {

std::optional<std::map<std::string, std::string>> memoryFiles;

}  // namespace

void keepFilesInMemory(std::map<std::string, std::string> files) {
    memoryFiles = std::move(files);
}

void keepFilesOnDisk() {
    memoryFiles.reset();
}

bool filesInMemory() {
    return memoryFiles.has_value();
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

// The folder will not take a new file, or will not let it take the old one's name.
bool folderRefuses(int error) {
    return error == EACCES || error == EPERM;
}

// Over the old bytes, then cut to the new length: the old way, for a file whose
// folder allows nothing else.
bool writeInPlace(int fd, const void* data, size_t size) {
    if (::lseek(fd, 0, SEEK_SET) != 0 || !writeAll(fd, data, size)) return false;
    reachedWriteStep(WriteStep::Written);
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0 || ::fsync(fd) != 0) return false;
    reachedWriteStep(WriteStep::Synced);
    return true;
}

// Closes fd and gives errno back as it was.
void closeKeepingErrno(int fd) {
    const int e = errno;
    ::close(fd);
    errno = e;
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
    int old = -1;
    if (exists) {
        // An existing file is only ever replaced if the game could open it for
        // reading and writing: the rename alone would need nothing but the folder.
        old = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (old < 0) return false;
        if (::fstat(old, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(old);
            errno = EISDIR;
            return false;
        }
        // A link stays a link: the file it leads to is the one replaced.
        if (S_ISLNK(link.st_mode)) {
            char* real = ::realpath(path.c_str(), nullptr);
            if (!real) {
                closeKeepingErrno(old);
                return false;
            }
            path = real;
            std::free(real);
        }
    }
    std::string temp;
    const int fd = openTemporaryBeside(path, temp);
    if (fd < 0) {
        const bool ok = old >= 0 && folderRefuses(errno) && writeInPlace(old, data, size);
        if (old >= 0) closeKeepingErrno(old);
        if (ok && replacedHook) replacedHook(name);
        return ok;
    }
    if (exists) {
        // The old file's group and mode, as far as the player may give them.
        struct stat made;
        if (::fstat(fd, &made) == 0 && made.st_gid != st.st_gid)
            (void)!::fchown(fd, uid_t(-1), st.st_gid);
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        ::fchmod(fd, 0644);
    }
    bool ok = writeAll(fd, data, size);
    if (ok) reachedWriteStep(WriteStep::Written);
    ok = ok && ::fsync(fd) == 0;
    if (ok) reachedWriteStep(WriteStep::Synced);
    bool inPlace = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        inPlace = old >= 0 && folderRefuses(errno);
    }
    if (!ok) {
        const int e = errno;
        ::unlink(temp.c_str());
        errno = e;
    }
    closeKeepingErrno(fd);  // the lock that kept other copies' cleanup away ends here
    if (inPlace) ok = writeInPlace(old, data, size);
    if (old >= 0) closeKeepingErrno(old);
    if (ok) reachedWriteStep(WriteStep::Placed);
    if (ok && replacedHook) replacedHook(name);
    return ok;
}

void reportNotWritten(std::string_view name, int error) {
    std::string path(name);
    if (!path.starts_with('/')) {
        char* here = ::getcwd(nullptr, 0);
        if (here) path = std::string(here) + "/" + path;
        std::free(here);
    }
    std::fprintf(stderr, "zuzu: cannot write %s: %s\n", path.c_str(), std::strerror(error));
}

FolderLock::FolderLock(std::string_view name) {
    if (memoryFiles) return;
    const size_t slash = name.rfind('/');
    const std::string dir =
        slash == std::string_view::npos ? "." : std::string(name.substr(0, slash + 1));
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    // A copy writes for milliseconds; one that holds on for seconds is stopped or
    // stuck, and is not waited for.
    for (int tries = 0; tries < 2500; ++tries) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        const timespec step{0, 2'000'000};
        ::nanosleep(&step, nullptr);
    }
    ::close(fd_);
    fd_ = -1;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

void setFileReplacedHook(FileReplacedHook hook) {
    replacedHook = hook;
}
