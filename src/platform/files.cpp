#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

bool GameFile::openExisting(std::string_view name) {
    close();
    std::string path(name);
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
}

namespace {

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
    const std::string path(name);
    const auto* bytes = static_cast<const unsigned char*>(data);
    struct stat link;
    const bool exists = ::lstat(path.c_str(), &link) == 0;
    // An existing file is only ever written if the game could open it for reading
    // and writing; the rename alone would need nothing but the folder.
    int existing = -1;
    struct stat st {};
    if (exists) {
        existing = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (existing < 0) return false;
        if (::fstat(existing, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(existing);
            return false;
        }
    }
    // The new file takes the old one's place only where nobody could tell but by
    // its bytes: a plain file of the player's own, with no other name, and the
    // same group and mode.
    std::string temp = path + ".XXXXXX";
    int fd = -1;
    if (!exists || (S_ISREG(link.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid())) {
        fd = ::mkstemp(temp.data());
        struct stat made;
        if (fd >= 0 && exists &&
            ((::fstat(fd, &made) == 0 && made.st_gid != st.st_gid &&
              ::fchown(fd, uid_t(-1), st.st_gid) != 0) ||
             ::fchmod(fd, st.st_mode & 07777) != 0)) {
            ::close(fd);
            ::unlink(temp.c_str());
            fd = -1;
        }
    }
    if (fd < 0) {
        // Written in place, as the game always did, when the folder takes no new
        // file or the old one is linked, shared or someone else's.
        if (existing < 0) return false;
        bool ok = writeAll(existing, bytes, size) && ::ftruncate(existing, off_t(size)) == 0 &&
                  ::fsync(existing) == 0;
        return ::close(existing) == 0 && ok;
    }
    if (existing >= 0) ::close(existing);
    if (!exists) ::fchmod(fd, 0644);
    bool ok = writeAll(fd, bytes, size) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}
