#include "platform/platform.h"

#include <cstdlib>

namespace {
Platform* current = nullptr;
}

Platform& platform() {
    if (!current) std::abort();
    return *current;
}

void setPlatform(Platform* p) {
    current = p;
}
