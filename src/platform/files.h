// SPDX-License-Identifier: GPL-3.0-or-later
// Files of the working directory, read and written in whole blocks. Nothing is
// reported: a file that cannot be opened reads as nothing.
#pragma once

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

class GameFile {
  public:
    GameFile() = default;
    GameFile(const GameFile&) = delete;
    GameFile& operator=(const GameFile&) = delete;
    ~GameFile() { close(); }

    // Opens an existing file for reading and writing, the way the game opens
    // every file it did not create; one that refuses either counts as missing.
    bool openExisting(std::string_view name);
    // Reads from bytes in memory as if they were a file (for the fuzzers).
    bool openBytes(const void* data, size_t size);
    // Reads up to n bytes into dst; returns how many were there.
    size_t read(void* dst, size_t n);
    bool skip(size_t n);
    void close();
    bool isOpen() const { return file_ != nullptr; }

  private:
    std::FILE* file_ = nullptr;
    std::string bytes_;  // what a file kept in memory held when it was opened
};

// Creates or replaces `name` with the given bytes in one rename, so a failure or
// an interruption leaves the old file as it was. An existing file that cannot be
// opened for reading and writing is left alone; a replaced one keeps its mode,
// and a link keeps leading to it. Where the folder takes no new file or refuses
// the rename (read-only, or someone else's sticky folder), a file the player may
// write is written in place, as the game always did. False, with errno, when
// nothing was written.
bool replaceFile(std::string_view name, const void* data, size_t size);

// One line on standard error: the file (by its full path) was not written, and
// why. A lap that was announced and then not saved must not pass in silence.
void reportNotWritten(std::string_view name, int error);

// Holds the folder of `name` against the other copies of the game playing there,
// from a read of a file to its writing, so that no copy writes a table built from
// what another has changed meanwhile. Held for a write only, never while the
// player plays. Where there are no locks (files in memory, a filesystem without
// them, a copy that holds on for seconds) nothing is held and the write goes on.
class FolderLock {
  public:
    explicit FolderLock(std::string_view name);
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// From now on the game's files live in memory only, starting from these
// (name -> bytes): GameFile reads them and replaceFile changes them, and nothing
// reaches the disk. For a player whose data folder cannot be made.
void keepFilesInMemory(std::map<std::string, std::string> files);
// Back to the files of the working directory.
void keepFilesOnDisk();
// Whether the game's files live in memory only.
bool filesInMemory();

// Told the name of every file replaceFile has put in place, so that a backend
// whose files live elsewhere (the browser's IndexedDB) can keep them there too.
using FileReplacedHook = void (*)(std::string_view name);
void setFileReplacedHook(FileReplacedHook hook);
