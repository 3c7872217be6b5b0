// SPDX-License-Identifier: GPL-3.0-or-later
#include "replay/replay.h"

#include "common/session.h"
#include "common/texts.h"
#include "platform/files.h"
#include "pc/random.h"
#include "pc/screen.h"
#include "race/race.h"
#include "track/track.h"

bool fileChecksum(std::string_view name, uint32_t& crc, uint32_t& size) {
    GameFile f;
    crc = 0;
    size = 0;
    if (!f.openExisting(name)) return false;
    uint8_t buf[4096];
    for (;;) {
        const size_t n = f.read(buf, sizeof buf);
        if (n == 0) break;
        crc = crc32(buf, n, crc);
        size += static_cast<uint32_t>(n);
    }
    return true;
}

RaceReplayHooks::RaceReplayHooks() : lapTextBefore_(raceState.lapText.view()) {}

void RaceReplayHooks::raceStarted(Replay& r) {
    r.track = static_cast<uint16_t>(selectedTrack);
    if (selectedTrack >= 1 && selectedTrack <= kTrackCount)
        r.stem = std::string(TrackCatalogue[selectedTrack].stem);
    fileChecksum(trackFileName(selectedTrack), r.trackChecksum, r.trackSize);
    ReplayStart& s = r.start;
    s.random = randomState();
    s.carFrame = raceState.carFrame;
    s.hazardFrame = raceState.hazardFrame;
    s.engineAccumulator = raceState.engineAccumulator;
    for (int i = 0; i < kMaxHazards; ++i) s.hazardColours[i] = hazardStates[i].colour & 15;
    s.textSize = static_cast<uint8_t>(screen.textSize);
    s.language = gameLanguage == Language::English ? 1 : 0;
    s.lapText = lapTextBefore_.substr(0, 7);
    s.engineHz = gameSettings.engineHz;
    s.beepHz = gameSettings.beepHz;
}

ReplayPoint RaceReplayHooks::carPoint() {
    return {carState.screenX, carState.screenY};
}

void RaceReplayHooks::raceEnded(Replay& r) {
    for (int k = 0; k < 3; ++k) {
        const LapTime& t = raceState.lapTimes[k];
        r.lapTimes[k][0] = t.hours;
        r.lapTimes[k][1] = t.minutes;
        r.lapTimes[k][2] = t.seconds;
        r.lapTimes[k][3] = t.hundredths;
    }
    r.topSpeed = raceState.topSpeed;
    r.screenChecksum = crc32(screen.pixels, sizeof screen.pixels);
    lapTextBefore_ = std::string(raceState.lapText.view());
}

void applyReplayStart(const Replay& r) {
    const ReplayStart& s = r.start;
    selectedTrack = static_cast<int16_t>(r.track);
    gameSettings = {s.engineHz, s.beepHz};
    setRandomState(s.random);
    raceState.carFrame = s.carFrame;
    raceState.hazardFrame = s.hazardFrame;
    raceState.engineAccumulator = s.engineAccumulator;
    raceState.raceEnd = 'e';
    raceState.lapText.assign(s.lapText);
    for (int i = 0; i < kMaxHazards; ++i) hazardStates[i].colour = s.hazardColours[i];
    setTextSize(s.textSize);
    gameLanguage = s.language == 1 ? Language::English : Language::Finnish;
}
