// SPDX-License-Identifier: GPL-3.0-or-later
// The world board's submission handler, fuzzed on the shipped courses
// (ZUZU_FUZZ_COURSES names their folder).
#include <cstdlib>

#include "board_fuzz_body.h"

namespace {

BoardCourses courses;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("ZUZU_FUZZ_COURSES");
    std::string error;
    if (!dir || !loadBoardCourses(dir, courses, error)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzBoard(data, size, courses);
    return 0;
}
