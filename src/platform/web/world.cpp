// SPDX-License-Identifier: GPL-3.0-or-later
#include <emscripten.h>

#include "platform/web/web_platform.h"

// world.js
EM_JS(void, zuzu_world_course, (int course, const char* stem, const char* title), {
    if (window.zuzuWorld)
        window.zuzuWorld.setCourse(course, UTF8ToString(stem), UTF8ToString(title));
});

void showWorldCourse(int course, const std::string& stem, const std::string& title) {
    zuzu_world_course(course, stem.c_str(), title.c_str());
}
