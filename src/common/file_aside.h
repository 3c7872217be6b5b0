// SPDX-License-Identifier: GPL-3.0-or-later
// Files written aside and put in place in one step, and what an interrupted
// write leaves behind.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Every temporary file the game makes starts so: that is how a later start tells
// what a killed copy left from the player's own files.
inline constexpr std::string_view kTemporaryPrefix = ".zuzu-tmp-";

// A new temporary file in the folder of `path`, named after it, open for writing
// and locked for as long as it stays open, so that another copy's cleanup leaves
// it alone. -1 with errno when the folder takes no new file.
int openTemporaryBeside(const std::string& path, std::string& tempPath);

// The whole block, or false with errno.
bool writeAll(int fd, const void* data, size_t size);

// Creates `path` with the bytes only if nothing of that name exists, and never
// leaves half a file: written aside, synced, then linked into place, which fails
// rather than replace whatever appeared meanwhile. True when the file is there,
// ours or one that appeared meanwhile; false with errno.
bool createOnce(const std::string& path, const void* data, size_t size);

// Removes from `dir` the temporary files of interrupted writes: those of the
// game's own pattern (and of the names earlier versions gave them) that are
// older than `minAgeSeconds` and that no running copy holds.
void removeLeftoverTemporaries(const std::string& dir, int minAgeSeconds = 10);

// The steps of a write, for tests that stop a writer at each of them.
enum class WriteStep { Opened, Written, Synced, Placed };
using WriteStepHook = void (*)(WriteStep);
void setWriteStepHook(WriteStepHook hook);
void reachedWriteStep(WriteStep step);
