// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "pc/cp437.h"

const char* const kDefaultRaceKeys[kRaceKeys] = {"Up", "Down", "Left", "Right", "B", "Escape"};

const char* const kPaletteNames[static_cast<int>(Palette::Count)] = {
    "original", "deuteranopia", "protanopia", "tritanopia", "contrast"};

namespace {

enum class Kind { Switch, Number, Key, Choice, Text };

struct Row {
    const char* name;
    Kind kind;
    const char* defaultValue;
    const char* comment;  // lines apart by '\n'
    bool Settings::*flag = nullptr;
    int Settings::*number = nullptr;
    int min = 0, max = 0;
    const char* autoWord = nullptr;  // a word that stands for 0
    int key = -1;                    // RaceKey
    // The words of a switch for its two states.
    const char* offWord = "off";
    const char* onWord = "on";
    // A Choice: its words, and where the chosen word's place in them goes.
    const char* const* words = nullptr;
    int wordCount = 0;
    void (*choose)(Settings&, int) = nullptr;
    // A Text: where it goes, and whether a value is one (false with the reason);
    // an empty one always is.
    std::string Settings::*text = nullptr;
    bool (*takes)(std::string_view value, std::string& why) = nullptr;
};

const char* const kLanguageNames[] = {"fi", "en"};

void chooseLanguage(Settings& s, int n) {
    s.language = static_cast<Language>(n);
}

void choosePalette(Settings& s, int n) {
    s.palette = static_cast<Palette>(n);
}

const char* const kGhostNames[] = {"off", "on", "world"};

void chooseGhost(Settings& s, int n) {
    s.ghost = static_cast<Ghost>(n);
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool takesBoardAddress(std::string_view v, std::string& why) {
    if (isBoardAddress(v)) return true;
    why = "board takes an address like http://host:8080 or https://host/path, not " + shownText(v);
    return false;
}

// What the board takes as a name: 1 to 15 characters of the score files' own.
bool takesBoardName(std::string_view v, std::string& why) {
    const std::string bytes = utf8ToCp437(v);
    if (cp437ToUtf8(bytes) != v) {
        why = "board_name takes only characters the game can show, not " + shownText(v);
        return false;
    }
    if (bytes.size() > 15) {
        why = "board_name takes at most 15 characters, not " + shownText(v);
        return false;
    }
    return true;
}

// Every setting. A new one is a field of Settings and a row here.
const Row kRows[] = {
    {"scale", Kind::Number, "auto",
     "The window's starting scale: auto (the largest that fits the desktop)\n"
     "or a whole number from 1 to 16. ZUZU_SCALE in the environment wins over it.",
     nullptr, &Settings::scale, 1, 16, "auto"},
    {"fullscreen", Kind::Switch, "off",
     "on starts the game in fullscreen; Alt+Enter switches at any time.", &Settings::fullscreen},
    {"volume", Kind::Number, "60", "Loudness of the tones, from 0 (silent) to 100.", nullptr,
     &Settings::volume, 0, 100},
    {"speaker", Kind::Switch, "clean",
     "clean plays the tones as the PC sent them to its speaker; model as that small\n"
     "speaker itself made them sound, its paper cone in the PC's case.",
     &Settings::speakerModel, nullptr, 0, 0, nullptr, -1, "clean", "model"},
    {"gamepad", Kind::Switch, "on",
     "on reads game controllers: the d-pad, the left stick and the buttons give the\n"
     "codes of the keys (SDL's controller database, and SDL_GAMECONTROLLERCONFIG).",
     &Settings::gamepad},
    {"deadzone", Kind::Number, "25",
     "How far, in percent of its travel, a stick or a trigger moves before it counts,\n"
     "from 0 to 90.",
     nullptr, &Settings::deadzone, 0, 90},
    {"replays", Kind::Switch, "off",
     "on keeps replays beside the score files: <course>.rpl of the race that set the\n"
     "course's best lap, and last.rpl of the latest race (see zuzu-replay).",
     &Settings::replays},
    {"ghost", Kind::Choice, "off",
     "on draws the car of the race that set the course's best lap as a dim line\n"
     "beside yours, frame by frame. It keeps replays too, as it is drawn from them.\n"
     "world draws the course's best lap on the world board (see board) instead.",
     nullptr, nullptr, 0, 0, nullptr, -1, "off", "on", kGhostNames, 3, chooseGhost},
    {"language", Kind::Choice, "fi",
     "The language of the game's texts: fi (Finnish, the game's own) or en (English).\n"
     "In English the answers are y / n and r / q; the Finnish letters answer too.",
     nullptr, nullptr, 0, 0, nullptr, -1, "off", "on", kLanguageNames, 2, chooseLanguage},
    {"palette", Kind::Choice, "original",
     "The colours the picture is shown in: original, or one whose colours stay apart\n"
     "for a colour vision: deuteranopia, protanopia, tritanopia, or contrast for all\n"
     "of them at once. The game itself sees the same colours whatever is chosen.",
     nullptr, nullptr, 0, 0, nullptr, -1, "off", "on", kPaletteNames,
     static_cast<int>(Palette::Count), choosePalette},
    {"board", Kind::Text, "",
     "The world board laps are sent to, as http://host:port or https://host/path.\n"
     "With one, every lap placed in a course's table here is sent to it in the\n"
     "background, and kept in the outbox folder until the board has it. Empty: the\n"
     "game never touches the network.",
     nullptr, nullptr, 0, 0, nullptr, -1, "off", "on", nullptr, 0, nullptr, &Settings::board,
     takesBoardAddress},
    {"board_name", Kind::Text, "",
     "The name the board shows with your laps, at most 15 characters; empty: the\n"
     "name typed when the lap was placed.",
     nullptr, nullptr, 0, 0, nullptr, -1, "off", "on", nullptr, 0, nullptr, &Settings::boardName,
     takesBoardName},
    {"key_accelerate", Kind::Key, kDefaultRaceKeys[kAccelerate],
     "The race's keys, by SDL key name (Up, W, Space, Left Shift, Keypad 8, ...).\n"
     "A key that is bound elsewhere no longer drives. Typing is never rebound.",
     nullptr, nullptr, 0, 0, nullptr, kAccelerate},
    {"key_brake", Kind::Key, kDefaultRaceKeys[kBrake], nullptr, nullptr, nullptr, 0, 0, nullptr,
     kBrake},
    {"key_left", Kind::Key, kDefaultRaceKeys[kSteerLeft], nullptr, nullptr, nullptr, 0, 0, nullptr,
     kSteerLeft},
    {"key_right", Kind::Key, kDefaultRaceKeys[kSteerRight], nullptr, nullptr, nullptr, 0, 0,
     nullptr, kSteerRight},
    {"key_full_speed", Kind::Key, kDefaultRaceKeys[kFullSpeed], nullptr, nullptr, nullptr, 0, 0,
     nullptr, kFullSpeed},
    {"key_give_up", Kind::Key, kDefaultRaceKeys[kGiveUp], nullptr, nullptr, nullptr, 0, 0, nullptr,
     kGiveUp},
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string quoted(std::string_view s) {
    return shownText(s);
}

// The length of the UTF-8 character of text at the start of s; 0 for a byte that
// starts none (a stray, overlong or surrogate form), or a control character.
size_t textCharacter(std::string_view s) {
    const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = at(0);
    if (c < 0x80) return c < 0x20 || c == 0x7F ? 0 : 1;
    const size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                     : c >= 0xE0 && c <= 0xEF ? 3
                     : c >= 0xF0 && c <= 0xF4 ? 4
                                              : 0;
    if (n == 0 || s.size() < n) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((at(k) & 0xC0) != 0x80) return 0;
    if ((c == 0xE0 && at(1) < 0xA0) || (c == 0xED && at(1) >= 0xA0) ||
        (c == 0xF0 && at(1) < 0x90) || (c == 0xF4 && at(1) >= 0x90))
        return 0;
    if (c == 0xC2 && at(1) < 0xA0) return 0;  // the C1 controls
    return n;
}

// Sets the row's field from a value; the reason when the value is not one of its.
bool apply(const Row& row, std::string_view value, Settings& s, KeyNameCheck knowsKey,
           std::string& why) {
    const std::string name = row.name;
    switch (row.kind) {
        case Kind::Switch:
            if (sameWord(value, row.onWord) || sameWord(value, row.offWord)) {
                s.*row.flag = sameWord(value, row.onWord);
                return true;
            }
            why = name + " takes " + row.onWord + " or " + row.offWord + ", not " + quoted(value);
            return false;
        case Kind::Number: {
            if (row.autoWord && sameWord(value, row.autoWord)) {
                s.*row.number = 0;
                return true;
            }
            bool digits = !value.empty() && value.size() <= 9;
            for (char c : value) digits = digits && c >= '0' && c <= '9';
            const int n = digits ? std::atoi(std::string(value).c_str()) : -1;
            if (digits && n >= row.min && n <= row.max) {
                s.*row.number = n;
                return true;
            }
            why = name + " takes " + (row.autoWord ? std::string(row.autoWord) + " or " : "") +
                  std::to_string(row.min) + " to " + std::to_string(row.max) + ", not " +
                  quoted(value);
            return false;
        }
        case Kind::Key:
            if (knowsKey ? knowsKey(value) : !value.empty()) {
                s.raceKeys[row.key] = std::string(value);
                return true;
            }
            why = name + ": unknown key name " + quoted(value);
            return false;
        case Kind::Choice: {
            std::string words;
            for (int n = 0; n < row.wordCount; ++n) {
                if (sameWord(value, row.words[n])) {
                    row.choose(s, n);
                    return true;
                }
                words += std::string(n == 0                   ? ""
                                     : n + 1 == row.wordCount ? " or "
                                                              : ", ") +
                         row.words[n];
            }
            why = name + " takes " + words + ", not " + quoted(value);
            return false;
        }
        case Kind::Text:
            if (!value.empty() && !row.takes(value, why)) return false;
            s.*row.text = std::string(value);
            return true;
    }
    return false;
}

}  // namespace

Settings::Settings()
    : scale(0),
      fullscreen(false),
      volume(0),
      speakerModel(false),
      gamepad(false),
      deadzone(0),
      replays(false),
      ghost(Ghost::Off),
      language(Language::Finnish),
      palette(Palette::Original) {
    std::string unused;
    for (const Row& row : kRows) apply(row, row.defaultValue, *this, nullptr, unused);
}

std::string shownText(std::string_view text) {
    constexpr int kShownCharacters = 60;
    std::string out = "\"";
    size_t i = 0;
    for (int shown = 0; i < text.size() && shown < kShownCharacters; ++shown) {
        const std::string_view rest = text.substr(i);
        size_t n = textCharacter(rest);
        if (n == 0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(rest[0]));
            out += hex;
            n = 1;
        } else if (rest[0] == '\\' || rest[0] == '"') {
            out += '\\';
            out += rest[0];
        } else {
            out.append(rest.substr(0, n));
        }
        i += n;
    }
    out += '"';
    if (i < text.size()) out += "...";
    return out;
}

std::vector<SettingsProblem> parseSettings(std::string_view text, Settings& into,
                                           KeyNameCheck knowsKey) {
    std::vector<SettingsProblem> problems;
    int setOnLine[std::size(kRows)] = {};  // the first good line of each setting
    bool toldAgain[std::size(kRows)] = {};
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 mark
    int lineNumber = 0;
    while (!text.empty() || lineNumber == 0) {
        ++lineNumber;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // A comment starts a line or follows a blank, so that a key name may hold '#'.
        for (size_t i = 0; i < line.size(); ++i)
            if (line[i] == '#' && (i == 0 || isBlank(line[i - 1]))) {
                line = line.substr(0, i);
                break;
            }
        line = trim(line);
        if (line.empty()) continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            problems.push_back({lineNumber, "not a `name = value` line: " + quoted(line)});
            continue;
        }
        const std::string_view name = trim(line.substr(0, eq));
        const std::string_view value = trim(line.substr(eq + 1));
        const Row* row = nullptr;
        for (const Row& r : kRows)
            if (sameWord(name, r.name)) row = &r;
        if (!row) {
            problems.push_back({lineNumber, "unknown setting " + quoted(name)});
            continue;
        }
        std::string why;
        if (value.empty() && row->kind != Kind::Text) {
            problems.push_back({lineNumber, std::string(row->name) + " has no value"});
        } else if (!apply(*row, value, into, knowsKey, why)) {
            problems.push_back({lineNumber, why});
        } else {
            const size_t k = size_t(row - kRows);
            if (setOnLine[k] == 0) {
                setOnLine[k] = lineNumber;
            } else if (!toldAgain[k]) {
                toldAgain[k] = true;
                problems.push_back({lineNumber,
                                    std::string(row->name) + " is set again (first on line " +
                                        std::to_string(setOnLine[k]) + "); the last one counts",
                                    false});
            }
        }
    }
    return problems;
}

bool isBoardAddress(std::string_view v) {
    std::string_view rest;
    for (std::string_view scheme : {"http://", "https://"})
        if (v.size() > scheme.size() && v.substr(0, scheme.size()) == scheme)
            rest = v.substr(scheme.size());
    if (rest.empty()) return false;
    const size_t slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);
    std::string_view port;
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        for (char c : host.substr(1, close - 1))
            if (!isDigit(c) && !(c >= 'a' && c <= 'f') && !(c >= 'A' && c <= 'F') && c != ':' &&
                c != '.')
                return false;
        const std::string_view after = host.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':' || after.size() == 1) return false;
            port = after.substr(1);
        }
    } else {
        const size_t colon = host.find(':');
        if (colon != std::string_view::npos) {
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
            if (port.empty()) return false;
        }
        if (host.empty()) return false;
        for (char c : host)
            if (!isAsciiLetter(c) && !isDigit(c) && c != '-' && c != '.') return false;
    }
    if (!port.empty()) {
        if (port.size() > 5) return false;
        for (char c : port)
            if (!isDigit(c)) return false;
        const int n = std::atoi(std::string(port).c_str());
        if (n < 1 || n > 65535) return false;
    }
    for (char c : path)
        if (!isAsciiLetter(c) && !isDigit(c) && (c == '\0' || !std::strchr("/-._~", c)))
            return false;
    return true;
}

std::string defaultSettingsText() {
    std::string out =
        "# ZUZU II settings: one `name = value` a line; # starts a comment.\n"
        "# The game writes this file once, with every setting at its default, and never\n"
        "# again: delete a line to get its default back.\n";
    for (const Row& row : kRows) {
        if (row.comment) {
            out += "\n";
            for (const char* c = row.comment; *c;) {
                const char* nl = std::strchr(c, '\n');
                const size_t n = nl ? size_t(nl - c) : std::strlen(c);
                out += "# " + std::string(c, n) + "\n";
                c += n + (nl ? 1 : 0);
            }
        }
        out +=
            std::string(row.name) + " =" + (*row.defaultValue ? " " : "") + row.defaultValue + "\n";
    }
    return out;
}

bool applyEnvironment(Settings& s, const char* zuzuScale) {
    if (!zuzuScale || !*zuzuScale) return true;
    Settings probe;
    std::string unused;
    for (const Row& row : kRows)
        if (row.number == &Settings::scale && apply(row, trim(zuzuScale), probe, nullptr, unused) &&
            probe.scale > 0) {
            s.scale = probe.scale;
            return true;
        }
    return false;
}
