// SPDX-License-Identifier: GPL-3.0-or-later
// The browser names a key by where it sits (KeyboardEvent.code, "KeyA",
// "ArrowUp"); the scan-code tables count keys by their USB HID usage.
#pragma once

#include <string_view>

// The usage of a physical key, or 0 for a name the PC keyboard has no key for.
int usageFromDomCode(std::string_view code);

// Whether the browser keeps a key for itself, the page leaving its default alone:
// with Ctrl or the system key held (reload, close, copy), and F5, F11 and F12
// (reload, fullscreen, the developer tools). The game may still hear such a key.
bool browserKeepsKey(int usage, bool ctrl, bool meta);
