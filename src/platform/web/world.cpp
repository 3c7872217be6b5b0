// SPDX-License-Identifier: GPL-3.0-or-later
#include <emscripten.h>

#include <cstdint>
#include <vector>

#include "platform/web/web_platform.h"

// world.js
EM_JS(void, zuzu_world_course, (int course, const char* stem, const char* title), {
    if (window.zuzuWorld)
        window.zuzuWorld.setCourse(course, UTF8ToString(stem), UTF8ToString(title));
});

void showWorldCourse(int course, const std::string& stem, const std::string& title) {
    zuzu_world_course(course, stem.c_str(), title.c_str());
}

EM_JS(void, zuzu_world_ghost_copy, (uint8_t * out, int size),
      { HEAPU8.set(window.zuzuWorld.ghost.bytes.subarray(0, size), out); });

namespace {

WorldGhostReceiver ghostReceiver = nullptr;

}  // namespace

void receiveWorldGhosts(WorldGhostReceiver receive) {
    ghostReceiver = receive;
}

// world.js, once the worker has found the record's race the same: the bytes it
// checked, which it keeps in zuzuWorld.ghost.bytes.
extern "C" EMSCRIPTEN_KEEPALIVE void zuzu_web_world_ghost(int size) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size > 0 ? size : 0));
    if (!bytes.empty()) zuzu_world_ghost_copy(bytes.data(), size);
    if (ghostReceiver) ghostReceiver(bytes);
}

EM_JS(void, zuzu_world_ghost_drawn, (int frame, int x, int y), {
    if (window.zuzuTest) window.zuzuTest.ghost = [ frame, x, y ];
});

void reportWorldGhost(uint32_t frame, int x, int y) {
    zuzu_world_ghost_drawn(static_cast<int>(frame), x, y);
}
