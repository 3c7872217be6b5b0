// SPDX-License-Identifier: GPL-3.0-or-later
// Small types and helpers every subsystem shares.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

// A text of fixed capacity N: a length byte and N character bytes.
template <int N>
struct CountedText {
    uint8_t length;
    char text[N];

    std::string_view view() const { return {text, length > N ? size_t(N) : size_t(length)}; }
    void assign(std::string_view s) {
        length = static_cast<uint8_t>(s.size() > size_t(N) ? N : s.size());
        std::memcpy(text, s.data(), length);
    }
};

// The race frame's own code. The compiler keeps these functions together, so a
// frame that follows a sleep, when another program may have had the core, fetches
// a few lines of two pages instead of lines spread over the whole program.
#define FRAME_CODE [[gnu::hot]]

// Rounding to the nearest integer, halves away from zero, for |v| < 2^63. Done
// here rather than by the maths library, whose call a frame would pay for cold.
inline long roundHalfAway(double v) {
    const long whole = static_cast<long>(v);
    const double rest = v - static_cast<double>(whole);
    return whole + (rest >= 0.5) - (rest <= -0.5);
}

// Plain decimal, no leading zeros, into buf (at least 12 bytes); no allocation.
inline std::string_view intToText(long v, char* buf) {
    char tmp[24];
    int n = 0;
    unsigned long m = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
        tmp[n++] = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m);
    int len = 0;
    if (v < 0) buf[len++] = '-';
    while (n) buf[len++] = tmp[--n];
    return {buf, static_cast<size_t>(len)};
}
