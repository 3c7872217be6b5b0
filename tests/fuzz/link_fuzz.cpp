// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_bodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzLink(data, size);
    return 0;
}
