# SPDX-License-Identifier: GPL-3.0-or-later
# The browser build (make web, with Debian's emscripten): the game on the web
# backend, no SDL. The courses come compiled from the native build's game files.
set(ZUZU_GAME_DIR "" CACHE PATH "The native build's game files (build/game)")
if(NOT EXISTS "${ZUZU_GAME_DIR}/oval.trk")
  message(FATAL_ERROR "ZUZU_GAME_DIR must name the native build's game files (make web sets it)")
endif()
file(GLOB WEB_GAME_FILES CONFIGURE_DEPENDS ${ZUZU_GAME_DIR}/*.trk ${ZUZU_GAME_DIR}/*.scr)

set(WEB_DIR ${CMAKE_CURRENT_LIST_DIR})
add_executable(zuzu ${CMAKE_SOURCE_DIR}/src/app/web_main.cpp ${WEB_DIR}/web_platform.cpp
  ${WEB_DIR}/dom_codes.cpp)
target_link_libraries(zuzu PRIVATE zuzu_shell zuzu_platform)
set_target_properties(zuzu PROPERTIES SUFFIX ".js")
target_link_options(zuzu PRIVATE
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  "-sASYNCIFY_IMPORTS=['zuzu_web_load_files','zuzu_web_wait_frame']"
  -sENVIRONMENT=web -sEXPORTED_RUNTIME_METHODS=['FS'] -lidbfs.js
  --js-library ${WEB_DIR}/web_platform.js
  --preload-file ${ZUZU_GAME_DIR}@/data)
set_property(TARGET zuzu APPEND PROPERTY LINK_DEPENDS ${WEB_DIR}/web_platform.js ${WEB_GAME_FILES})

# Our own page: the one Emscripten writes needs a minifier these machines lack.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/index.html
  COMMAND ${CMAKE_COMMAND} -E copy ${WEB_DIR}/web_page.html ${CMAKE_BINARY_DIR}/index.html
  DEPENDS ${WEB_DIR}/web_page.html)
add_custom_target(web-page ALL DEPENDS ${CMAKE_BINARY_DIR}/index.html)
