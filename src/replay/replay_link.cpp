// SPDX-License-Identifier: GPL-3.0-or-later
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>

#include "replay/replay.h"
#include "track/track.h"

namespace {

constexpr uint8_t kLinkVersion = 1;
// The base64url alphabet; no padding.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr int64_t kDayHundredths = 24 * 360000;

// --- an adaptive binary range coder, eleven-bit probabilities ---

constexpr uint32_t kTop = 1u << 24;
constexpr int kProbBits = 11;
constexpr uint16_t kProbHalf = 1u << (kProbBits - 1);
constexpr int kAdapt = 5;

class RangeEncoder {
  public:
    explicit RangeEncoder(std::vector<uint8_t>& out) : out_(out) {}
    void bit(uint16_t& p, int b) {
        const uint32_t bound = (range_ >> kProbBits) * p;
        if (b == 0) {
            range_ = bound;
            p = static_cast<uint16_t>(p + (((1u << kProbBits) - p) >> kAdapt));
        } else {
            low_ += bound;
            range_ -= bound;
            p = static_cast<uint16_t>(p - (p >> kAdapt));
        }
        normalize();
    }
    // Bits of even odds, highest first.
    void direct(uint32_t v, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            range_ >>= 1;
            if ((v >> i) & 1) low_ += range_;
            normalize();
        }
    }
    void finish() {
        for (int i = 0; i < 5; ++i) shiftLow();
    }

  private:
    void normalize() {
        while (range_ < kTop) {
            range_ <<= 8;
            shiftLow();
        }
    }
    void shiftLow() {
        if (static_cast<uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
            const uint8_t carry = static_cast<uint8_t>(low_ >> 32);
            uint8_t c = cache_;
            do {
                out_.push_back(static_cast<uint8_t>(c + carry));
                c = 0xFF;
            } while (--pending_ != 0);
            cache_ = static_cast<uint8_t>(low_ >> 24);
        }
        ++pending_;
        low_ = (low_ & 0x00FFFFFFu) << 8;
    }

    std::vector<uint8_t>& out_;
    uint64_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFFu;
    uint8_t cache_ = 0;
    uint64_t pending_ = 1;
};

class RangeDecoder {
  public:
    RangeDecoder(const uint8_t* p, size_t n) : p_(p), n_(n) {
        for (int i = 0; i < 5; ++i) code_ = code_ << 8 | next();
    }
    int bit(uint16_t& p) {
        const uint32_t bound = (range_ >> kProbBits) * p;
        int b;
        if (code_ < bound) {
            range_ = bound;
            p = static_cast<uint16_t>(p + (((1u << kProbBits) - p) >> kAdapt));
            b = 0;
        } else {
            code_ -= bound;
            range_ -= bound;
            p = static_cast<uint16_t>(p - (p >> kAdapt));
            b = 1;
        }
        normalize();
        return b;
    }
    uint32_t direct(int bits) {
        uint32_t v = 0;
        for (int i = 0; i < bits; ++i) {
            range_ >>= 1;
            const uint32_t b = code_ >= range_;
            if (b) code_ -= range_;
            v = v << 1 | b;
            normalize();
        }
        return v;
    }
    // Past the end of the stream: what was read there was not written.
    bool overran() const { return at_ > n_; }

  private:
    uint8_t next() { return at_++ < n_ ? p_[at_ - 1] : 0; }
    void normalize() {
        while (range_ < kTop) {
            range_ <<= 8;
            code_ = code_ << 8 | next();
        }
    }
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
    uint32_t code_ = 0;
    uint32_t range_ = 0xFFFFFFFFu;
};

// A number of `bits` bits, each bit's odds learnt apart from the others'
// (a binary tree of probabilities).
template <int Bits>
struct BitTree {
    uint16_t p[1u << Bits];
    BitTree() {
        for (uint16_t& q : p) q = kProbHalf;
    }
    void put(RangeEncoder& e, uint32_t v) {
        uint32_t m = 1;
        for (int i = Bits - 1; i >= 0; --i) {
            const int b = (v >> i) & 1;
            e.bit(p[m], b);
            m = m << 1 | b;
        }
    }
    uint32_t get(RangeDecoder& d) {
        uint32_t m = 1;
        for (int i = 0; i < Bits; ++i) m = m << 1 | d.bit(p[m]);
        return m - (1u << Bits);
    }
};

// --- the keyboard's bytes as tokens ---
//
// A grey key's byte comes after 0xE0 in the same frame: the two are one token.
// Tokens are numbered in the order they first appear; 63 is a new one, whose
// nine bits (extended, byte) follow. Each token is told in the light of the one
// before it, and its frame as the frames since the token before, in the light
// of the token itself and whether it repeats the one before (a held key's
// repeats come at a steady pace).

constexpr int kTokenBits = 6;
constexpr uint32_t kNewToken = (1u << kTokenBits) - 1;
constexpr int kContexts = 1 << kTokenBits;
constexpr int kGapTopBits = 3;  // of a gap's bits below its highest, learnt; the rest even odds

struct KeyModel {
    BitTree<kTokenBits> token[kContexts];
    BitTree<6> gapLength[2 * kContexts];
    BitTree<kGapTopBits> gapTop[33];
    uint16_t tokenOf[kNewToken];  // (extended << 8) | byte, by number
    uint32_t known = 0;
};

struct Token {
    uint16_t value;  // (extended << 8) | byte
    uint32_t frame;
};

std::vector<Token> tokensOf(const std::vector<ReplayKey>& keys) {
    std::vector<Token> t;
    t.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].byte == 0xE0 && i + 1 < keys.size() && keys[i + 1].frame == keys[i].frame) {
            t.push_back({static_cast<uint16_t>(0x100 | keys[i + 1].byte), keys[i].frame});
            ++i;
        } else {
            t.push_back({keys[i].byte, keys[i].frame});
        }
    }
    return t;
}

uint32_t bitLength(uint32_t v) {
    uint32_t n = 0;
    while (v >> n) ++n;
    return n;
}

void putGap(RangeEncoder& e, KeyModel& m, uint32_t context, uint32_t gap) {
    const uint64_t v = uint64_t(gap) + 1;  // 1 or more
    const uint32_t n = v >> 32 ? 33 : bitLength(static_cast<uint32_t>(v));
    m.gapLength[context].put(e, n);
    const uint32_t below = n - 1;  // bits under the highest
    const uint32_t top = below < kGapTopBits ? below : kGapTopBits;
    const uint64_t rest = v - (uint64_t(1) << below);
    // The top bits, shifted up to fill the tree, learnt per length.
    m.gapTop[n].put(e, static_cast<uint32_t>(rest >> (below - top)) << (kGapTopBits - top));
    if (below > top)
        e.direct(static_cast<uint32_t>(rest & ((uint64_t(1) << (below - top)) - 1)),
                 static_cast<int>(below - top));
}

bool getGap(RangeDecoder& d, KeyModel& m, uint32_t context, uint32_t& gap) {
    const uint32_t n = m.gapLength[context].get(d);
    if (n < 1 || n > 33) return false;
    const uint32_t below = n - 1;
    const uint32_t top = below < kGapTopBits ? below : kGapTopBits;
    const uint32_t t = m.gapTop[n].get(d);
    if (t & ((1u << (kGapTopBits - top)) - 1)) return false;  // filler bits are written 0
    uint64_t rest = uint64_t(t >> (kGapTopBits - top)) << (below - top);
    if (below > top) rest |= d.direct(static_cast<int>(below - top));
    const uint64_t v = (uint64_t(1) << below) + rest;
    if (v - 1 > 0xFFFFFFFFu) return false;
    gap = static_cast<uint32_t>(v - 1);
    return true;
}

void putKeys(std::vector<uint8_t>& out, const std::vector<ReplayKey>& keys) {
    auto m = std::make_unique<KeyModel>();
    RangeEncoder e(out);
    uint32_t before = 0, lastFrame = 1;
    bool first = true;
    for (const Token& t : tokensOf(keys)) {
        uint32_t number = kNewToken;
        for (uint32_t i = 0; i < m->known; ++i)
            if (m->tokenOf[i] == t.value) number = i;
        m->token[before].put(e, number);
        if (number == kNewToken) {
            e.direct(t.value, 9);
            if (m->known < kNewToken) number = m->known, m->tokenOf[m->known++] = t.value;
        }
        const uint32_t context = number + (!first && number == before ? kContexts : 0);
        putGap(e, *m, context, t.frame - lastFrame);
        before = number;
        lastFrame = t.frame;
        first = false;
    }
    e.finish();
}

// --- plain fields ---

class Writer {
  public:
    std::vector<uint8_t> bytes;
    void u8(uint8_t v) { bytes.push_back(v); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(v >> 8 * i));
    }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; ++i) u8(static_cast<uint8_t>(v >> 8 * i));
    }
    void var(uint64_t v) {
        while (v >= 0x80) {
            u8(static_cast<uint8_t>(v | 0x80));
            v >>= 7;
        }
        u8(static_cast<uint8_t>(v));
    }
    void svar(int64_t v) { var((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }
};

class Reader {
  public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool ok() const { return ok_; }
    size_t at() const { return at_; }
    uint8_t u8() {
        if (at_ < n_) return p_[at_++];
        ok_ = false;
        return 0;
    }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(u8()) << 8 * i;
        return v;
    }
    uint64_t u64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= uint64_t(u8()) << 8 * i;
        return v;
    }
    uint64_t var() {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const uint8_t b = u8();
            v |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
        ok_ = false;
        return 0;
    }
    int64_t svar() {
        const uint64_t u = var();
        return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
    }

  private:
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
    bool ok_ = true;
};

int64_t dayHundredths(const TimeOfDay& t) {
    return ((int64_t(t.hours) * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
}

std::vector<uint8_t> linkBytes(const Replay& r) {
    Writer w;
    w.u8(kLinkVersion);
    w.u8(static_cast<uint8_t>(r.track));
    w.u32(r.trackChecksum);
    w.var(r.trackSize);
    w.svar(r.recordedAt);
    const ReplayStart& s = r.start;
    w.u64(s.random);
    const bool accumulator = s.engineAccumulator != 0 || std::signbit(s.engineAccumulator);
    w.u8(static_cast<uint8_t>(s.carFrame * 4 + s.hazardFrame + (accumulator ? 0x80 : 0)));
    if (accumulator) {
        uint64_t bits;
        std::memcpy(&bits, &s.engineAccumulator, sizeof bits);
        w.u64(bits);
    }
    for (int i = 0; i < 6; i += 2)
        w.u8(static_cast<uint8_t>(s.hazardColours[i] | s.hazardColours[i + 1] << 4));
    w.u8(static_cast<uint8_t>(s.textSize | s.lapText.size() << 4 | s.language << 7));
    for (char c : s.lapText) w.u8(static_cast<uint8_t>(c));
    w.svar(s.engineHz);
    w.svar(s.beepHz);
    for (const auto& lap : r.lapTimes)
        for (int16_t v : lap) w.svar(v);
    w.svar(r.topSpeed);
    w.var(r.frames);
    w.u32(r.screenChecksum);
    w.var(r.clock.size());
    int64_t before = 0;
    for (const TimeOfDay& t : r.clock) {
        const int64_t now = dayHundredths(t);
        w.svar(now - before);
        before = now;
    }
    w.var(r.keys.size());
    putKeys(w.bytes, r.keys);
    w.u32(crc32(w.bytes.data(), w.bytes.size()));
    return std::move(w.bytes);
}

}  // namespace

std::string encodeReplayLink(const Replay& r) {
    const std::vector<uint8_t> b = linkBytes(r);
    std::string s;
    s.reserve((b.size() * 4 + 2) / 3);
    for (size_t i = 0; i < b.size(); i += 3) {
        const size_t n = std::min<size_t>(3, b.size() - i);
        uint32_t v = uint32_t(b[i]) << 16;
        if (n > 1) v |= uint32_t(b[i + 1]) << 8;
        if (n > 2) v |= b[i + 2];
        for (size_t k = 0; k <= n; ++k) s.push_back(kAlphabet[(v >> (18 - 6 * k)) & 63]);
    }
    return s;
}

namespace {

bool getKeys(const uint8_t* p, size_t n, uint32_t count, uint32_t frames,
             std::vector<ReplayKey>& keys) {
    auto m = std::make_unique<KeyModel>();
    RangeDecoder d(p, n);
    uint32_t before = 0, frame = 1;
    bool first = true;
    keys.clear();
    keys.reserve(count);
    while (keys.size() < count) {
        uint32_t number = m->token[before].get(d);
        uint16_t value;
        if (number == kNewToken) {
            value = static_cast<uint16_t>(d.direct(9));
            for (uint32_t i = 0; i < m->known; ++i)
                if (m->tokenOf[i] == value) return false;  // a known token is told by its number
            if (m->known < kNewToken) number = m->known, m->tokenOf[m->known++] = value;
        } else if (number < m->known) {
            value = m->tokenOf[number];
        } else {
            return false;
        }
        const uint32_t context = number + (!first && number == before ? kContexts : 0);
        uint32_t gap;
        if (!getGap(d, *m, context, gap) || gap > frames + 1 - frame) return false;
        frame += gap;
        if (value >> 8) {
            if (keys.size() + 2 > count) return false;
            keys.push_back({frame, 0xE0});
        }
        keys.push_back({frame, static_cast<uint8_t>(value)});
        before = number;
        first = false;
        if (d.overran()) return false;
    }
    return !d.overran();
}

// False with a sentence for anything but base64url as encodeReplayLink writes it.
bool fromBase64(std::string_view s, std::vector<uint8_t>& out, std::string& error) {
    int8_t value[256];
    std::memset(value, -1, sizeof value);
    for (int i = 0; i < 64; ++i) value[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    out.clear();
    out.reserve(s.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : s) {
        const int v = value[static_cast<uint8_t>(c)];
        if (v < 0) {
            const unsigned char u = static_cast<unsigned char>(c);
            error =
                std::string("the link holds a character no race link holds (") +
                (u > 32 && u < 127 ? std::string("\"") + c + "\"" : "byte " + std::to_string(u)) +
                ")";
            return false;
        }
        acc = (acc << 6 | static_cast<uint32_t>(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    // A lone character is no byte, and the bits after the last byte are written 0.
    if (s.size() % 4 == 1 || (acc & ((1u << bits) - 1)) != 0) {
        error = "the link is cut short or damaged: its last characters make no whole byte";
        return false;
    }
    return true;
}

}  // namespace

std::string_view replayLinkText(std::string_view link) {
    const size_t mark = link.find("#r=");
    if (mark != std::string_view::npos)
        link.remove_prefix(mark + 3);
    else if (link.starts_with("r="))
        link.remove_prefix(2);
    while (!link.empty() && std::isspace(static_cast<unsigned char>(link.back())))
        link.remove_suffix(1);
    while (!link.empty() && std::isspace(static_cast<unsigned char>(link.front())))
        link.remove_prefix(1);
    return link;
}

bool decodeReplayLink(std::string_view link, Replay& out, std::string& error) {
    auto fail = [&](std::string why) {
        error = std::move(why);
        return false;
    };
    const std::string_view text = replayLinkText(link);
    std::vector<uint8_t> b;
    if (text.empty()) return fail("the link holds no race");
    if (!fromBase64(text, b, error)) return false;
    if (b.size() < 5 || crc32(b.data(), b.size() - 4) !=
                            (uint32_t(b[b.size() - 4]) | uint32_t(b[b.size() - 3]) << 8 |
                             uint32_t(b[b.size() - 2]) << 16 | uint32_t(b[b.size() - 1]) << 24))
        return fail(
            "the link is damaged: its checksum is wrong (a character changed, or the "
            "link was cut short)");
    const size_t size = b.size() - 4;
    Reader in(b.data(), size);
    const uint8_t version = in.u8();
    if (version != kLinkVersion)
        return fail("a race link of version " + std::to_string(version) +
                    "; this program reads version " + std::to_string(kLinkVersion));
    Replay r;
    r.track = in.u8();
    if (r.track < 1 || r.track > 12)
        return fail("the link names course " + std::to_string(r.track) + "; there are 12");
    r.stem = std::string(TrackCatalogue[r.track].stem);
    r.trackChecksum = in.u32();
    r.trackSize = static_cast<uint32_t>(in.var());
    r.recordedAt = in.svar();
    ReplayStart& s = r.start;
    s.random = in.u64();
    const uint8_t frames = in.u8();
    s.carFrame = static_cast<int16_t>((frames & 0x7F) / 4);
    s.hazardFrame = frames & 3;
    if (frames & 0x80) {
        const uint64_t bits = in.u64();
        std::memcpy(&s.engineAccumulator, &bits, sizeof bits);
    }
    for (int i = 0; i < 6; i += 2) {
        const uint8_t c = in.u8();
        s.hazardColours[i] = c & 15;
        s.hazardColours[i + 1] = c >> 4;
    }
    const uint8_t texts = in.u8();
    s.textSize = texts & 15;
    s.language = texts >> 7;
    if (s.carFrame > 4 || s.textSize > 5) return fail("the link's start state is out of range");
    for (int i = 0; i < (texts >> 4 & 7); ++i) s.lapText.push_back(static_cast<char>(in.u8()));
    s.engineHz = static_cast<int16_t>(in.svar());
    s.beepHz = static_cast<int16_t>(in.svar());
    for (auto& lap : r.lapTimes)
        for (int16_t& v : lap) v = static_cast<int16_t>(in.svar());
    r.topSpeed = static_cast<int16_t>(in.svar());
    const uint64_t frameCount = in.var();
    r.screenChecksum = in.u32();
    const uint64_t readings = in.var();
    if (!in.ok() || frameCount > kReplayMaxFrames || readings > size - in.at())
        return fail("the link's race is beyond any race");
    r.frames = static_cast<uint32_t>(frameCount);
    int64_t at = 0;
    for (uint64_t i = 0; i < readings; ++i) {
        // A step of a day or more cannot be, and would overflow the sum.
        const int64_t step = in.svar();
        if (step <= -kDayHundredths || step >= kDayHundredths)
            return fail("the link holds a time of day that cannot be");
        at += step;
        if (at < 0 || at >= kDayHundredths)
            return fail("the link holds a time of day that cannot be");
        r.clock.push_back({static_cast<int16_t>(at / 360000), static_cast<int16_t>(at / 6000 % 60),
                           static_cast<int16_t>(at / 100 % 60), static_cast<int16_t>(at % 100)});
    }
    const uint64_t keys = in.var();
    // No key costs less than a thirty-second of a byte.
    if (!in.ok() || keys > 32 * (size - in.at()) + 64 || keys > kReplayMaxFrames)
        return fail("the link's race is beyond any race");
    if (!getKeys(b.data() + in.at(), size - in.at(), static_cast<uint32_t>(keys), r.frames, r.keys))
        return fail("the link's keys do not make a race");
    // One race, one link: whatever another writer could make of the same race is refused.
    if (linkBytes(r) != b) return fail("the link is not one this program writes");
    out = std::move(r);
    return true;
}
