// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/file_aside.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace {

WriteStepHook stepHook = nullptr;

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The hidden names earlier versions gave their temporary files: the first
// start's ".zuzu-new.XXXXXX" and the screenshots' ".zuzu-PID-N.part".
bool earlierTemporaryName(std::string_view name) {
    if (name.starts_with(".zuzu-new.")) return name.size() == 16;
    if (!name.starts_with(".zuzu-") || !name.ends_with(".part")) return false;
    name = name.substr(6, name.size() - 11);
    const size_t dash = name.find('-');
    return dash != std::string_view::npos && allDigits(name.substr(0, dash)) &&
           allDigits(name.substr(dash + 1));
}

// Where hard links are not to be had: made exclusively, and removed again if
// the write fails, since nobody else's file can be under that name.
bool createExclusive(const std::string& path, const void* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno == EEXIST;
    bool ok = writeAll(fd, data, size) && ::fsync(fd) == 0;
    int e = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (!ok) ::unlink(path.c_str());
    errno = e;
    return ok;
}

}  // namespace

void setWriteStepHook(WriteStepHook hook) {
    stepHook = hook;
}

void reachedWriteStep(WriteStep step) {
    if (stepHook) stepHook(step);
}

int openTemporaryBeside(const std::string& path, std::string& tempPath) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    // Room for the prefix and the six random letters in a name of 255 bytes.
    const std::string base = path.substr(dir.size()).substr(0, 200);
    tempPath = dir + std::string(kTemporaryPrefix) + base + ".XXXXXX";
    const int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // A lock nobody else can hold yet: it tells another copy's cleanup that
    // this file is still being written.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    reachedWriteStep(WriteStep::Opened);
    return fd;
}

bool writeAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t w = ::write(fd, p, size);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        size -= static_cast<size_t>(w);
    }
    return true;
}

bool createOnce(const std::string& path, const void* data, size_t size) {
    std::string temp;
    const int fd = openTemporaryBeside(path, temp);
    if (fd < 0) return false;
    ::fchmod(fd, 0644);
    bool ok = writeAll(fd, data, size);
    if (ok) reachedWriteStep(WriteStep::Written);
    ok = ok && ::fsync(fd) == 0;
    if (ok) reachedWriteStep(WriteStep::Synced);
    bool linked = false;
    if (ok) linked = ::link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST;
    const bool noLinks =
        ok && !linked && (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS);
    const int e = errno;
    ::unlink(temp.c_str());
    ::close(fd);
    if (noLinks) return createExclusive(path, data, size);
    if (linked) reachedWriteStep(WriteStep::Placed);
    errno = e;
    return ok && linked;
}

void removeLeftoverTemporaries(const std::string& dir, int minAgeSeconds) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    const int dfd = ::dirfd(d);
    const std::time_t now = std::time(nullptr);
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (!name.starts_with(kTemporaryPrefix) && !earlierTemporaryName(name)) continue;
        struct stat st {};
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            now - st.st_mtime < minAgeSeconds)
            continue;
        const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {};
        // A copy still writing it holds its lock; the name must still be this file.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
            held.st_ino == st.st_ino && held.st_dev == st.st_dev)
            ::unlinkat(dfd, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(d);
}
