// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <string>

#include "platform/files.h"
#include "records/records.h"
#include "replay/replay.h"
#include "track/track.h"

namespace {

// Row 0's time in a score file; false when the file has none.
bool firstRowTime(std::string_view scoreFile, int32_t& time) {
    GameFile f;
    if (!f.openExisting(scoreFile)) return false;
    uint8_t row[kScoreRowSize];
    if (f.read(row, sizeof row) < 20) return false;
    time = static_cast<int32_t>(uint32_t(row[16]) | uint32_t(row[17]) << 8 |
                                uint32_t(row[18]) << 16 | uint32_t(row[19]) << 24);
    return true;
}

// Row 0 of a score file; false when the file has none.
bool firstRow(std::string_view scoreFile, ScoreEntry& row) {
    GameFile f;
    if (!f.openExisting(scoreFile)) return false;
    uint8_t bytes[kScoreFileSize];
    const size_t n = f.read(bytes, sizeof bytes);
    if (n < 20) return false;
    ScoreTable table{};
    decodeScoreTable(bytes, n, table);
    row = table.rows[0];
    return true;
}

}  // namespace

std::string replayFileName(int track) {
    return std::string(TrackCatalogue[track].stem) + ".rpl";
}

int32_t replayBestLap(const Replay& r) {
    int32_t best = 0;
    for (const auto& t : r.lapTimes) {
        const int32_t total =
            int32_t(t[0]) * 360000 + int32_t(t[1]) * 6000 + int32_t(t[2]) * 100 + int32_t(t[3]);
        if (total > 0 && (best == 0 || total < best)) best = total;
    }
    return best;
}

bool keepReplay(std::string_view name, const Replay& r) {
    const std::vector<uint8_t> bytes = encodeReplay(r);
    if (replaceFile(name, bytes.data(), bytes.size())) return true;
    reportNotWritten(name, errno);
    return false;
}

void ReplayKeeper::raceStarted(Replay& r) {
    idle();
    candidate_.reset();
    RaceReplayHooks::raceStarted(r);
    ghost_.reset();
    if (!ghostOn_ || r.track < 1 || r.track > kTrackCount) return;
    if (ghostSource_) ghost_ = ghostSource_(r);
    if (ghost_) return;
    GameFile f;
    if (!f.openExisting(replayFileName(r.track))) return;
    std::vector<uint8_t> bytes;
    uint8_t buf[4096];
    while (const size_t n = f.read(buf, sizeof buf)) bytes.insert(bytes.end(), buf, buf + n);
    Replay best;
    std::string error;
    // A ghost from another course would drive through its walls.
    if (decodeReplay(bytes.data(), bytes.size(), best, error) && best.track == r.track &&
        best.trackChecksum == r.trackChecksum && best.trackSize == r.trackSize)
        ghost_ = std::move(best);
}

void ReplayKeeper::drawGhost(uint8_t* pixels, uint32_t frame) const {
    if (ghost_) drawReplayCar(pixels, *ghost_, frame, kGhostColour);
}

void ReplayKeeper::recorded(const Replay& r) {
    keepReplay(kLastReplayName, r);
    candidate_.reset();
    const int32_t best = replayBestLap(r);
    if (best <= 0 || r.track < 1 || r.track > kTrackCount) return;
    int32_t first = 0;
    // An equal time goes below the rows that hold it: only a faster lap takes row 0.
    if (firstRowTime(scoreFileName(r.track), first) && first <= best) return;
    candidate_ = r;
    candidateLap_ = best;
}

void ReplayKeeper::idle() {
    if (!candidate_) return;
    const std::string scores = scoreFileName(candidate_->track);
    const Placing& p = lastPlacing;
    if (p.track != candidate_->track || p.entry.time != candidateLap_) return;
    // Under the lock of the score file's writes, so that the replay kept is that of
    // the row first in the table as another copy of the game may have written it.
    FolderLock lock(scores);
    ScoreEntry first{};
    if (firstRow(scores, first) && first.time == p.entry.time &&
        first.name.view() == p.entry.name.view() && first.topSpeed == p.entry.topSpeed)
        keepReplay(replayFileName(candidate_->track), *candidate_);
    candidate_.reset();
}
