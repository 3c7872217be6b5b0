// SPDX-License-Identifier: GPL-3.0-or-later
// A race in a link made whole again by running it headless.
#include "replay_run.h"

#include "platform/headless/headless.h"

static_assert(HeadlessPlatform::kAnyRace.calls >= int64_t(kReplayMaxFrames) * 8 &&
              HeadlessPlatform::kAnyRace.records >= size_t(kReplayMaxFrames) * 2);

bool replayFromLink(std::string_view link, const std::string& near, Replay& r, std::string& error) {
    if (!decodeReplayLink(link, r, error)) return false;
    const std::string dir = findReplayTrack(r, near, error);
    if (dir.empty()) return false;
    HeadlessPlatform headless;
    headless.limits = HeadlessPlatform::kAnyRace;
    ReplayRunOptions options;
    options.points = &r.points;
    const std::vector<std::string> d = runReplay(r, dir, headless, options);
    if (!d.empty() || r.points.size() != r.frames) {
        error = "the link's race does not come out as the link says";
        for (const std::string& s : d) error += "; " + s;
        return false;
    }
    return true;
}
