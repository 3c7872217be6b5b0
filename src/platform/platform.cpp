// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/platform.h"

#include <cstdlib>

#include "common/types.h"

namespace {
Platform* current = nullptr;
}

FRAME_CODE Platform& platform() {
    if (!current) std::abort();
    return *current;
}

void setPlatform(Platform* p) {
    current = p;
}
