// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's whole numbers: leading blanks, an optional sign, then decimal
// digits or "$" and hexadecimal digits, and nothing after. Anything that does not
// fit a signed 16-bit integer is not a number.
#pragma once

#include <cstdint>
#include <string_view>

bool parseWholeNumber(std::string_view text, int16_t& value);
