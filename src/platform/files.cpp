#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    ::fchmod(fd, 0644);
    bool ok = writeAll(fd, static_cast<const unsigned char*>(data), size) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}
