// SPDX-License-Identifier: GPL-3.0-or-later
// The browser names a key by where it sits (KeyboardEvent.code, "KeyA",
// "ArrowUp"); the scan-code tables count keys by their USB HID usage.
#pragma once

#include <string_view>

// The usage of a physical key, or 0 for a name the PC keyboard has no key for.
int usageFromDomCode(std::string_view code);
