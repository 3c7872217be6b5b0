// SPDX-License-Identifier: GPL-3.0-or-later
#include "track_text.h"

#include <charconv>
#include <cstdio>
#include <sstream>

#include "pc/cp437.h"

namespace {

class Cursor {
  public:
    explicit Cursor(std::string_view line) : s_(line) {}

    void skipBlanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
    }
    bool atEnd() {
        skipBlanks();
        return i_ >= s_.size() || s_[i_] == '#';
    }
    std::string_view word() {
        skipBlanks();
        size_t b = i_;
        while (i_ < s_.size() && s_[i_] != ' ' && s_[i_] != '\t' && s_[i_] != '\r' && s_[i_] != '#')
            ++i_;
        return s_.substr(b, i_ - b);
    }
    bool number(int16_t& v) {
        std::string_view w = word();
        if (w.empty()) return false;
        long n = 0;
        auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), n);
        if (ec != std::errc() || p != w.data() + w.size() || n < -32768 || n > 32767) return false;
        v = static_cast<int16_t>(n);
        return true;
    }
    // A quoted text, UTF-8 with escapes, into code page 437 bytes.
    bool quoted(std::string& out, std::string& why) {
        skipBlanks();
        if (i_ >= s_.size() || s_[i_] != '"') {
            why = "a text in double quotes expected";
            return false;
        }
        ++i_;
        std::string utf8;
        for (;;) {
            if (i_ >= s_.size()) {
                why = "the text has no closing quote";
                return false;
            }
            char c = s_[i_++];
            if (c == '"') break;
            if (c != '\\') {
                utf8 += c;
                continue;
            }
            if (i_ >= s_.size()) {
                why = "a lone backslash";
                return false;
            }
            char e = s_[i_++];
            if (e == '"' || e == '\\') {
                flush(utf8, out, why);
                out += e;
            } else if (e == 'x' && i_ + 2 <= s_.size()) {
                unsigned v = 0;
                auto [p, ec] = std::from_chars(s_.data() + i_, s_.data() + i_ + 2, v, 16);
                if (ec != std::errc() || p != s_.data() + i_ + 2) {
                    why = "\\x needs two hexadecimal digits";
                    return false;
                }
                i_ += 2;
                if (!flush(utf8, out, why)) return false;
                out += static_cast<char>(v);
            } else {
                why = "unknown escape \\" + std::string(1, e);
                return false;
            }
        }
        return flush(utf8, out, why);
    }

  private:
    static bool flush(std::string& utf8, std::string& out, std::string& why) {
        if (utf8.empty()) return true;
        std::string bytes = utf8ToCp437(utf8);
        if (cp437ToUtf8(bytes) != utf8) {
            why = "the text has characters that code page 437 cannot show";
            return false;
        }
        out += bytes;
        utf8.clear();
        return true;
    }

    std::string_view s_;
    size_t i_ = 0;
};

bool parseHex(std::string_view hex, std::vector<uint8_t>& out) {
    if (hex.size() % 2) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        auto [p, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
        if (ec != std::errc() || p != hex.data() + i + 2) return false;
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

std::string toHex(const uint8_t* p, size_t n) {
    std::string s;
    char buf[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        s += buf;
    }
    return s;
}

}  // namespace

bool parseTrackSource(std::string_view text, std::string_view fileName, TrackSource& out,
                      std::string& error) {
    out = TrackSource{};
    bool haveStart = false, haveCheckpoint = false;
    int lineNo = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        Cursor c(line);
        auto fail = [&](const std::string& what) {
            error = std::string(fileName) + ":" + std::to_string(lineNo) + ": " + what;
            return false;
        };
        if (c.atEnd()) {
            if (end == text.size()) break;
            continue;
        }
        const std::string kind(c.word());
        auto numbers = [&](std::initializer_list<int16_t*> fields) {
            for (int16_t* f : fields)
                if (!c.number(*f)) return false;
            return true;
        };
        bool ok = true;
        if (kind == "wall") {
            TrackPoint p{};
            ok = numbers({&p.x, &p.y});
            out.walls.push_back(p);
        } else if (kind == "break") {
            out.walls.push_back({0, 0});
        } else if (kind == "start" || kind == "checkpoint") {
            bool& seen = kind == "start" ? haveStart : haveCheckpoint;
            if (seen) return fail("a second " + kind + " line");
            seen = true;
            TrackRect& r = kind == "start" ? out.start : out.checkpoint;
            ok = numbers({&r.x1, &r.y1, &r.x2, &r.y2});
        } else if (kind == "hazard") {
            Hazard h{};
            ok = numbers({&h.x, &h.baseY, &h.topY});
            out.hazards.push_back(h);
        } else if (kind == "water" || kind == "block") {
            TrackPoint p{};
            ok = numbers({&p.x, &p.y});
            (kind == "water" ? out.water : out.blocks).push_back(p);
        } else if (kind == "label") {
            TrackSource::Label l;
            if (!numbers({&l.x, &l.y})) return fail("label needs X Y \"TEXT\"");
            std::string bytes, why;
            if (!c.quoted(bytes, why)) return fail(why);
            if (bytes.size() > 255) return fail("a label holds at most 255 characters");
            l.length = static_cast<uint8_t>(bytes.size());
            std::copy(bytes.begin(), bytes.end(), l.bytes.begin());
            if (!c.atEnd()) {
                if (c.word() != "pad") return fail("only \"pad HEX\" may follow a label's text");
                std::vector<uint8_t> pad;
                if (!parseHex(c.word(), pad)) return fail("pad needs hexadecimal byte pairs");
                if (l.length + pad.size() > 255) return fail("text and pad exceed 255 bytes");
                std::copy(pad.begin(), pad.end(), l.bytes.begin() + l.length);
            }
            out.labels.push_back(l);
        } else if (kind == "count") {
            const std::string which(c.word());
            int16_t n = 0;
            if (!c.number(n)) return fail("count needs KIND N");
            std::optional<int16_t>* slot = which == "walls"     ? &out.wallCount
                                           : which == "hazards" ? &out.hazardCount
                                           : which == "water"   ? &out.waterCount
                                           : which == "blocks"  ? &out.blockCount
                                           : which == "labels"  ? &out.labelCount
                                                                : nullptr;
            if (!slot) return fail("unknown count kind \"" + which + "\"");
            *slot = n;
        } else if (kind == "trailing") {
            if (!parseHex(c.word(), out.trailing))
                return fail("trailing needs hexadecimal byte pairs");
        } else {
            return fail("unknown element \"" + kind + "\"");
        }
        if (!ok) return fail(kind + " needs whole numbers from -32768 to 32767");
        if (!c.atEnd()) return fail("unexpected text after the " + kind);
        if (end == text.size()) break;
    }
    auto fail = [&](const std::string& what) {
        error = std::string(fileName) + ": " + what;
        return false;
    };
    if (!haveStart) return fail("no start line");
    if (!haveCheckpoint) return fail("no checkpoint box");
    return true;
}

namespace {

std::string quote(const TrackSource::Label& l) {
    std::string s = "\"";
    for (int i = 0; i < l.length; ++i) {
        const uint8_t b = l.bytes[i];
        if (b == '"' || b == '\\') {
            s += '\\';
            s += static_cast<char>(b);
        } else if (b < 0x20 || b == 0x7F || b == 0xFF) {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", b);
            s += buf;
        } else {
            s += cp437ToUtf8(std::string(1, static_cast<char>(b)));
        }
    }
    return s + "\"";
}

}  // namespace

std::string dumpTrackSource(const TrackSource& t) {
    std::ostringstream o;
    auto rect = [&](const char* name, const TrackRect& r) {
        o << name << ' ' << r.x1 << ' ' << r.y1 << ' ' << r.x2 << ' ' << r.y2 << '\n';
    };
    auto count = [&](const char* name, const std::optional<int16_t>& n) {
        if (n) o << "count " << name << ' ' << *n << '\n';
    };
    rect("start", t.start);
    rect("checkpoint", t.checkpoint);
    o << '\n';
    for (const TrackPoint& p : t.walls) {
        if (p.x == 0 && p.y == 0)
            o << "break\n";
        else
            o << "wall " << p.x << ' ' << p.y << '\n';
    }
    count("walls", t.wallCount);
    for (const Hazard& h : t.hazards)
        o << "hazard " << h.x << ' ' << h.baseY << ' ' << h.topY << '\n';
    count("hazards", t.hazardCount);
    for (const TrackPoint& p : t.water) o << "water " << p.x << ' ' << p.y << '\n';
    count("water", t.waterCount);
    for (const TrackPoint& p : t.blocks) o << "block " << p.x << ' ' << p.y << '\n';
    count("blocks", t.blockCount);
    for (const TrackSource::Label& l : t.labels) {
        o << "label " << l.x << ' ' << l.y << ' ' << quote(l);
        size_t padEnd = 255;
        while (padEnd > l.length && l.bytes[padEnd - 1] == 0) --padEnd;
        if (padEnd > l.length) o << " pad " << toHex(l.bytes.data() + l.length, padEnd - l.length);
        o << '\n';
    }
    count("labels", t.labelCount);
    if (!t.trailing.empty())
        o << "trailing " << toHex(t.trailing.data(), t.trailing.size()) << '\n';
    return o.str();
}

namespace {

void put16(std::vector<uint8_t>& b, int16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
}

int16_t storedCount(const std::optional<int16_t>& n, size_t size) {
    return n ? *n : static_cast<int16_t>(size);
}

}  // namespace

std::vector<uint8_t> encodeTrack(const TrackSource& t) {
    std::vector<uint8_t> b;
    put16(b, storedCount(t.wallCount, t.walls.size()));
    for (const TrackPoint& p : t.walls) put16(b, p.x), put16(b, p.y);
    for (const TrackRect* r : {&t.start, &t.checkpoint})
        put16(b, r->x1), put16(b, r->y1), put16(b, r->x2), put16(b, r->y2);
    put16(b, storedCount(t.hazardCount, t.hazards.size()));
    for (const Hazard& h : t.hazards) put16(b, h.x), put16(b, h.baseY), put16(b, h.topY);
    put16(b, storedCount(t.waterCount, t.water.size()));
    for (const TrackPoint& p : t.water) put16(b, p.x), put16(b, p.y);
    put16(b, storedCount(t.blockCount, t.blocks.size()));
    for (const TrackPoint& p : t.blocks) put16(b, p.x), put16(b, p.y);
    put16(b, storedCount(t.labelCount, t.labels.size()));
    for (const TrackSource::Label& l : t.labels) {
        put16(b, l.x);
        put16(b, l.y);
        b.push_back(l.length);
        b.insert(b.end(), l.bytes.begin(), l.bytes.end());
    }
    b.insert(b.end(), t.trailing.begin(), t.trailing.end());
    return b;
}

bool decodeTrack(const std::vector<uint8_t>& bytes, TrackSource& out, std::string& error) {
    out = TrackSource{};
    size_t at = 0;
    bool shortFile = false;
    auto get16 = [&]() -> int16_t {
        if (at + 2 > bytes.size()) {
            shortFile = true;
            return 0;
        }
        int16_t v = static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8));
        at += 2;
        return v;
    };
    // Records of a negative count are none; the count itself is kept.
    auto count = [&](std::optional<int16_t>& slot) {
        const int16_t n = get16();
        if (n < 0) slot = n;
        return n < 0 ? 0 : n;
    };
    const int walls = count(out.wallCount);
    for (int i = 0; i < walls && !shortFile; ++i) out.walls.push_back({get16(), get16()});
    out.start = {get16(), get16(), get16(), get16()};
    out.checkpoint = {get16(), get16(), get16(), get16()};
    const int hazards = count(out.hazardCount);
    for (int i = 0; i < hazards && !shortFile; ++i)
        out.hazards.push_back({get16(), get16(), get16()});
    const int water = count(out.waterCount);
    for (int i = 0; i < water && !shortFile; ++i) out.water.push_back({get16(), get16()});
    const int blocks = count(out.blockCount);
    for (int i = 0; i < blocks && !shortFile; ++i) out.blocks.push_back({get16(), get16()});
    const int labels = count(out.labelCount);
    for (int i = 0; i < labels && !shortFile; ++i) {
        TrackSource::Label l;
        l.x = get16();
        l.y = get16();
        if (at + 256 > bytes.size()) {
            shortFile = true;
            break;
        }
        l.length = bytes[at];
        std::copy(bytes.begin() + at + 1, bytes.begin() + at + 256, l.bytes.begin());
        at += 256;
        out.labels.push_back(l);
    }
    if (shortFile) {
        error = "the file ends inside a block (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    out.trailing.assign(bytes.begin() + at, bytes.end());
    return true;
}
