// SPDX-License-Identifier: GPL-3.0-or-later
// A player's name as the score files keep it: code page 437, at most 15 bytes.
#include "board/board.h"
#include "pc/cp437.h"

namespace {

// The next character of strict UTF-8 (no overlong forms, no surrogates), or -1.
int32_t nextChar(std::string_view s, size_t& i) {
    const unsigned char b = s[i];
    const int extra = b < 0x80             ? 0
                      : (b & 0xE0) == 0xC0 ? 1
                      : (b & 0xF0) == 0xE0 ? 2
                      : (b & 0xF8) == 0xF0 ? 3
                                           : -1;
    if (extra < 0 || i + extra >= s.size()) return -1;
    int32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const unsigned char cont = s[i + k];
        if ((cont & 0xC0) != 0x80) return -1;
        c = (c << 6) | (cont & 0x3F);
    }
    static constexpr int32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    if (c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
    i += extra + 1;
    return c;
}

}  // namespace

bool boardName(std::string_view utf8, std::string& cp437, std::string& error) {
    std::string out;
    size_t i = 0;
    bool visible = false;
    while (i < utf8.size()) {
        const int32_t c = nextChar(utf8, i);
        if (c < 0) {
            error = "the name is not UTF-8";
            return false;
        }
        const int byte = unicodeToCp437(static_cast<char32_t>(c));
        if (byte < 0) {
            error = "the name holds a character the game cannot show";
            return false;
        }
        if (out.size() == kBoardNameMax) {
            error = "the name is longer than 15 characters";
            return false;
        }
        out += static_cast<char>(byte);
        if (byte != ' ' && byte != 0xFF) visible = true;
    }
    if (!visible) {
        error = out.empty() ? "the name is empty" : "the name shows nothing";
        return false;
    }
    cp437 = std::move(out);
    return true;
}
