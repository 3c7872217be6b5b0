// SPDX-License-Identifier: GPL-3.0-or-later
// Code page 437, the character set every text of the game is stored and drawn in.
#pragma once

#include <string>
#include <string_view>

// The glyph each byte shows (0x00..0x1F and 0x7F as the PC draws them).
extern const char32_t kCp437ToUnicode[256];

// The byte for a character, or -1 when code page 437 has no form of it.
// Control characters have none: they are keys, not text.
int unicodeToCp437(char32_t c);

std::string cp437ToUtf8(std::string_view cp437);
// Characters with no code page 437 form are dropped; so are broken sequences.
std::string utf8ToCp437(std::string_view utf8);
