// SPDX-License-Identifier: GPL-3.0-or-later
// The native headless twin of a browser run, for the web tests: the same keys
// give the screens the page must show, and the autopilot's race gives the key
// script, the clock readings, the tones and the score file the page must repeat.
//
//   web-twin screens OUT HOLDS KEYS [SCORES]  screen at the start of each pause
//       numbered in HOLDS (1,2,...) as OUT/pause-N.bin, at every key read as
//       OUT/key-N.bin; SCORES is a directory of score files to start with
//   web-twin race OUT TRACK SOUND LAPS NAME CLOCK  the autopilot drives LAPS laps
//       (Esc after the last, when fewer than 3); CLOCK >= 0 fixes the time of day
//       at the race's start to CLOCK ms after midnight; writes OUT/race.json,
//       OUT/key-N.bin and OUT/<stem>.scr
//   web-twin bytes OUT TRACK SOUND BYTES  the race is given the keyboard bytes of
//       the file BYTES ("frame byte" a line, as the page recorded them) instead
//       of the autopilot's, then "q"; writes what race writes
//   web-twin speaker CHANGES OUT FRAMES VOLUME MODEL LATENCY_MS  the speaker's
//       samples, as the page's audio worklet asks for them (blocks of 128 from
//       frame 0), for the tone changes in CHANGES ("ns hz" a line); writes
//       FRAMES 16-bit samples to OUT
//   web-twin link OUT TRACK [STAND]  the autopilot's three laps with sound (after
//       STAND frames standing on the start line), recorded:
//       OUT/race.rpl, and OUT/link.json with the race's link text and lap times
//   web-twin courses OUT CLOCK NAME  one game that races every course in turn
//       (down, Enter, k, the autopilot's three laps, NAME, q), the time of day at
//       each race's start fixed to CLOCK ms after midnight, recorded: OUT/<stem>.rpl
//       and OUT/courses.json with each race's key script (the recorded bytes at
//       their frames), link text, frames and lap times
//
// KEYS is one word per key: down, up, enter, esc, or t:TEXT for typed text (UTF-8).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input/keyboard.h"
#include "pc/cp437.h"
#include "pc/speaker_stream.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "race/race.h"
#include "replay/replay.h"
#include "scenario/autopilot.h"
#include "shell/shell.h"
#include "track/track.h"

namespace fs = std::filesystem;

namespace {

// Readings of the time of day, a clock that can be fixed at the race's start the
// way the page's test hook fixes it, and every keyboard byte of a race with the
// frame it came in.
class TwinPlatform : public HeadlessPlatform {
  public:
    TwinPlatform() { self = this; }

    int64_t fixedDayMs = -1;
    int64_t raceStartMs = -1;
    int frames = 0;  // 3 ms pauses since the race started
    std::vector<TimeOfDay> readings;
    std::vector<std::pair<int, int>> script;

    void setKeyboardHandler(KeyboardByteHandler h) override {
        if (h && !game_) {
            raceStartMs = nowMs;
            frames = 0;
        }
        game_ = h;
        HeadlessPlatform::setKeyboardHandler(h ? record : nullptr);
    }
    KeyboardByteHandler keyboardHandler() const override { return game_; }

    TimeOfDay timeOfDay() override {
        TimeOfDay t = HeadlessPlatform::timeOfDay();
        if (fixedDayMs >= 0 && raceStartMs >= 0) {
            const int64_t h = (fixedDayMs + nowMs - raceStartMs) / 10 % 8640000;
            t = {static_cast<int16_t>(h / 360000), static_cast<int16_t>(h / 6000 % 60),
                 static_cast<int16_t>(h / 100 % 60), static_cast<int16_t>(h % 100)};
        }
        if (game_) readings.push_back(t);
        return t;
    }

  private:
    static void record(uint8_t b) {
        self->script.emplace_back(self->frames, b);
        self->game_(b);
    }
    static TwinPlatform* self;
    KeyboardByteHandler game_ = nullptr;
};

TwinPlatform* TwinPlatform::self = nullptr;

void pushKeys(HeadlessPlatform& p, const std::string& words) {
    std::istringstream in(words);
    std::string w;
    while (in >> w) {
        if (w == "down")
            p.typeExtended(80);
        else if (w == "up")
            p.typeExtended(72);
        else if (w == "enter")
            p.keys.push_back(13);
        else if (w == "esc")
            p.keys.push_back(27);
        else if (w.starts_with("t:"))
            p.typeText(utf8ToCp437(w.substr(2)));
        else {
            std::fprintf(stderr, "web-twin: unknown key %s\n", w.c_str());
            std::exit(2);
        }
    }
}

void dumpScreen(const fs::path& file) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(screen.pixels), sizeof screen.pixels);
}

// A fresh working directory with the shipped game files, and score files over them.
fs::path gameDir(const char* scores) {
    char tmpl[] = "/tmp/zuzu-web-twin-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    for (const auto& e : fs::directory_iterator(fs::path(ZUZU_BINARY_DIR) / "game"))
        fs::copy_file(e.path(), dir / e.path().filename());
    if (scores)
        for (const auto& e : fs::directory_iterator(scores))
            if (e.path().extension() == ".scr")
                fs::copy_file(e.path(), dir / e.path().filename(),
                              fs::copy_options::overwrite_existing);
    return dir;
}

void play(TwinPlatform& p) {
    setPlatform(&p);
    const char* argv[] = {"zuzu"};
    try {
        runGame(1, argv);
    } catch (const ScriptEnded&) {
    }
    setPlatform(nullptr);
}

int screens(const fs::path& out, const std::string& holds, const std::string& keys,
            const char* scores) {
    std::set<int> at;
    std::istringstream in(holds);
    for (std::string n; std::getline(in, n, ',');)
        if (!n.empty()) at.insert(std::stoi(n));
    const fs::path dir = gameDir(scores);
    fs::current_path(dir);
    TwinPlatform p;
    pushKeys(p, keys);
    int pauses = 0, reads = 0;
    p.onPause = [&](int) {
        if (at.count(++pauses)) dumpScreen(out / ("pause-" + std::to_string(pauses) + ".bin"));
    };
    p.onKeyWait = [&] { dumpScreen(out / ("key-" + std::to_string(++reads) + ".bin")); };
    play(p);
    fs::remove_all(dir);
    return 0;
}

// A race's bytes at the frames they came in.
using Script = std::vector<std::pair<int, int>>;

int race(const fs::path& out, int track, char sound, int laps, const std::string& name,
         int64_t clock, const Script* given = nullptr) {
    const std::string stem(TrackCatalogue[track].stem);
    const fs::path dir = gameDir(nullptr);
    fs::current_path(dir);
    TwinPlatform p;
    p.fixedDayMs = clock;
    for (int i = 1; i < track; ++i) p.typeExtended(80);
    p.keys.push_back(13);
    p.keys.push_back(sound);
    p.typeText(utf8ToCp437(name) + "\r");
    p.keys.push_back('q');
    Autopilot pilot(Autopilot::loadLine(stem));
    bool ended = false;
    int reads = 0;
    size_t next = 0;
    int16_t startHeading = 0;
    p.onPause = [&](int ms) {
        if (!p.keyboardHandler() || ms != 3) return;
        if (++p.frames == 1) startHeading = carState.heading;
        if (given) {
            for (; next < given->size() && (*given)[next].first <= p.frames; ++next)
                p.deliverKeyboardByte(static_cast<uint8_t>((*given)[next].second));
            if (p.frames > 60000) std::exit(3);
            return;
        }
        if (ended) return;
        if (raceState.lap > laps) {
            ended = true;
            p.deliverKeyboardByte(1);  // Esc
        } else {
            pilot.frame(p);
        }
        if (p.frames > 60000) std::exit(3);
    };
    p.onKeyWait = [&] {
        if (p.raceStartMs >= 0) dumpScreen(out / ("key-" + std::to_string(reads + 1) + ".bin"));
        ++reads;
    };
    play(p);

    std::ofstream json(out / "race.json");
    json << "{\"stem\": \"" << stem << "\", \"frames\": " << p.frames
         << ", \"lap\": " << raceState.lap << ", \"raceStartMs\": " << p.raceStartMs
         << ", \"topSpeed\": " << raceState.topSpeed << ", \"startHeading\": " << startHeading
         << ", \"heading\": " << carState.heading << ",\n \"lapTimes\": [";
    for (int k = 0; k < 3; ++k) {
        const LapTime& t = raceState.lapTimes[k];
        json << (k ? ", " : "") << "[" << t.hours << ", " << t.minutes << ", " << t.seconds << ", "
             << t.hundredths << "]";
    }
    json << "],\n \"readings\": [";
    for (size_t i = 0; i < p.readings.size(); ++i) {
        const TimeOfDay& t = p.readings[i];
        json << (i ? ", " : "") << "[" << t.hours << ", " << t.minutes << ", " << t.seconds << ", "
             << t.hundredths << "]";
    }
    json << "],\n \"tones\": [";
    for (size_t i = 0; i < p.tones.size(); ++i) {
        const HeadlessPlatform::Tone& t = p.tones[i];
        json << (i ? ", " : "") << "[" << t.hz << ", " << t.startMs - p.raceStartMs << ", "
             << (t.stopMs < 0 ? -1 : t.stopMs - p.raceStartMs) << "]";
    }
    json << "],\n \"script\": [";
    for (size_t i = 0; i < p.script.size(); ++i)
        json << (i ? ", " : "") << "[" << p.script[i].first << ", " << p.script[i].second << "]";
    json << "]}\n";
    json.close();
    fs::copy_file(dir / (stem + ".scr"), out / (stem + ".scr"),
                  fs::copy_options::overwrite_existing);
    fs::remove_all(dir);
    return 0;
}

void writeReplay(const fs::path& file, const Replay& r) {
    const std::vector<uint8_t> bytes = encodeReplay(r);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

void writeLapTimes(std::ostream& json, const Replay& r) {
    json << "[";
    for (int k = 0; k < 3; ++k)
        json << (k ? ", " : "") << "[" << r.lapTimes[k][0] << ", " << r.lapTimes[k][1] << ", "
             << r.lapTimes[k][2] << ", " << r.lapTimes[k][3] << "]";
    json << "]";
}

// Keeps every race it is told of.
class KeepAll : public RaceReplayHooks {
  public:
    void recorded(const Replay& r) override { races.push_back(r); }
    std::vector<Replay> races;
};

// One game of the keys given to p, through a recorder: the autopilot drives
// every race on its course's line. Every race as it was recorded.
// With `standFirst`, the car stands that many frames on the start line first.
std::vector<Replay> autopilotGame(TwinPlatform& p, int standFirst = 0) {
    KeepAll keep;
    ReplayRecorder recorder(p, keep);
    std::optional<Autopilot> pilot;
    if (standFirst > 0) p.limits = HeadlessPlatform::kAnyRace;
    p.onPause = [&](int ms) {
        if (!p.keyboardHandler() || ms != 3) return;
        if (p.frames == 0)
            pilot.emplace(Autopilot::loadLine(std::string(TrackCatalogue[selectedTrack].stem)));
        if (p.frames >= standFirst) pilot->frame(p);
        if (++p.frames > 60000 + standFirst) std::exit(3);
    };
    setPlatform(&recorder);
    const char* argv[] = {"zuzu"};
    try {
        runGame(1, argv);
    } catch (const ScriptEnded&) {
    }
    setPlatform(nullptr);
    return keep.races;
}

int link(const fs::path& out, int track, int standFirst) {
    const fs::path dir = gameDir(nullptr);
    fs::current_path(dir);
    TwinPlatform p;
    for (int i = 1; i < track; ++i) p.typeExtended(80);
    p.keys.push_back(13);
    p.keys.push_back('k');
    p.typeText("Autopilot\r");
    p.keys.push_back('q');
    const std::vector<Replay> races = autopilotGame(p, standFirst);
    if (races.empty()) return 1;
    const Replay& r = races.back();
    writeReplay(out / "race.rpl", r);
    std::ofstream json(out / "link.json");
    json << "{\"link\": \"" << encodeReplayLink(r) << "\", \"frames\": " << r.frames
         << ", \"topSpeed\": " << r.topSpeed << ", \"lapTimes\": ";
    writeLapTimes(json, r);
    json << "}\n";
    fs::remove_all(dir);
    return 0;
}

int courses(const fs::path& out, int64_t clock, const std::string& name) {
    const fs::path dir = gameDir(nullptr);
    fs::current_path(dir);
    TwinPlatform p;
    p.fixedDayMs = clock;
    for (int track = 1; track <= kTrackCount; ++track) {
        if (track > 1) p.typeExtended(80);  // the menu stays on the course raced last
        p.keys.push_back(13);
        p.keys.push_back('k');
        p.typeText(utf8ToCp437(name) + "\r");
        p.keys.push_back('q');
    }
    const std::vector<Replay> races = autopilotGame(p);
    if (races.size() != size_t(kTrackCount)) {
        std::fprintf(stderr, "web-twin: %zu races, not %d\n", races.size(), kTrackCount);
        return 1;
    }
    std::ofstream json(out / "courses.json");
    json << "[";
    for (const Replay& r : races) {
        writeReplay(out / (r.stem + ".rpl"), r);
        json << (r.track > 1 ? ",\n " : "") << "{\"track\": " << r.track << ", \"stem\": \""
             << r.stem << "\", \"frames\": " << r.frames << ", \"topSpeed\": " << r.topSpeed
             << ", \"lapTimes\": ";
        writeLapTimes(json, r);
        json << ",\n  \"link\": \"" << encodeReplayLink(r) << "\",\n  \"script\": [";
        for (size_t i = 0; i < r.keys.size(); ++i)
            json << (i ? ", " : "") << "[" << r.keys[i].frame << ", " << int(r.keys[i].byte) << "]";
        json << "]}";
    }
    json << "]\n";
    fs::remove_all(dir);
    return 0;
}

}  // namespace

int speaker(const char* changes, const char* out, long frames, int volume, bool model,
            double latencyMs) {
    speakerStreamStart(volume, model, static_cast<int64_t>(latencyMs * 1e6));
    std::ifstream in(changes);
    for (long long ns; in >> ns;) {
        int hz = 0;
        in >> hz;
        speakerStreamPush(ns, hz);
    }
    std::vector<int16_t> samples;
    for (long frame = 0; frame < frames; frame += 128) {
        const int16_t* block = speakerStreamRender(128, frame);
        samples.insert(samples.end(), block, block + std::min(128L, frames - frame));
    }
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
    return 0;
}

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv, argv + argc);
    if (argc >= 5 && a[1] == "screens") {
        fs::create_directories(a[2]);
        return screens(fs::absolute(a[2]), a[3], a[4], argc > 5 ? argv[5] : nullptr);
    }
    if (argc == 8 && a[1] == "race") {
        fs::create_directories(a[2]);
        return race(fs::absolute(a[2]), std::stoi(a[3]), a[4][0], std::stoi(a[5]), a[6],
                    std::stoll(a[7]));
    }
    if (argc == 6 && a[1] == "bytes") {
        fs::create_directories(a[2]);
        Script given;
        std::ifstream in(a[5]);
        for (int frame, b; in >> frame >> b;) given.emplace_back(frame, b);
        // A name of no letter the results wait answers, in case the lap places.
        return race(fs::absolute(a[2]), std::stoi(a[3]), a[4][0], 3, "A", -1, &given);
    }
    if (argc == 8 && a[1] == "speaker")
        return speaker(argv[2], argv[3], std::stol(a[4]), std::stoi(a[5]), a[6] == "1",
                       std::stod(a[7]));
    if (argc == 5 && a[1] == "courses") {
        fs::create_directories(a[2]);
        return courses(fs::absolute(a[2]), std::stoll(a[3]), a[4]);
    }
    if ((argc == 4 || argc == 5) && a[1] == "link") {
        fs::create_directories(a[2]);
        return link(fs::absolute(a[2]), std::stoi(a[3]), argc == 5 ? std::stoi(a[4]) : 0);
    }
    std::fprintf(stderr,
                 "usage: web-twin screens OUT HOLDS KEYS [SCORES]\n"
                 "       web-twin race OUT TRACK SOUND LAPS NAME CLOCK\n"
                 "       web-twin bytes OUT TRACK SOUND BYTES\n"
                 "       web-twin speaker CHANGES OUT FRAMES VOLUME MODEL LATENCY_MS\n"

                 "       web-twin link OUT TRACK [STAND]\n"
                 "       web-twin courses OUT CLOCK NAME\n");
    return 2;
}
