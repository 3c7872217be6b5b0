// SPDX-License-Identifier: GPL-3.0-or-later
#include "pc/cp437.h"
#include "track/track.h"
#include "world/world.h"

namespace {

bool samePlacing(const Placing& a, const Placing& b) {
    return a.track == b.track && a.place == b.place && a.entry.time == b.entry.time &&
           a.entry.topSpeed == b.entry.topSpeed && a.entry.name.view() == b.entry.name.view();
}

}  // namespace

OutboxHooks::OutboxHooks(ReplayHooks& inner, Outbox& outbox, std::string name)
    : inner_(inner), outbox_(outbox), name_(std::move(name)) {}

void OutboxHooks::raceStarted(Replay& r) {
    // The race before placed its lap, if it did, before this one began.
    idle();
    candidate_.reset();
    inner_.raceStarted(r);
}

void OutboxHooks::recorded(const Replay& r) {
    inner_.recorded(r);
    candidate_.reset();
    if (replayBestLap(r) <= 0 || r.track < 1 || r.track > kTrackCount) return;
    candidate_ = r;
    placingBefore_ = lastPlacing;
}

void OutboxHooks::idle() {
    inner_.idle();
    if (!candidate_) return;
    // A placing is made after the name entry: this race's is a new one, of its
    // course and its best lap. Until then the race may still place.
    const Placing& p = lastPlacing;
    if (samePlacing(p, placingBefore_) || p.track != candidate_->track ||
        p.entry.time != replayBestLap(*candidate_))
        return;
    const std::vector<uint8_t> bytes = encodeReplay(*candidate_);
    outbox_.queue({name_.empty() ? cp437ToUtf8(p.entry.name.view()) : name_,
                   std::string(bytes.begin(), bytes.end())});
    candidate_.reset();
}
