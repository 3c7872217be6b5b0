# SPDX-License-Identifier: GPL-3.0-or-later
# The browser build (make web, with Debian's emscripten): the game on the web
# backend, no SDL. The courses come compiled from the native build's game files,
# the icons drawn by its zuzu-icon.
set(ZUZU_GAME_DIR "" CACHE PATH "The native build's game files (build/game)")
if(NOT EXISTS "${ZUZU_GAME_DIR}/oval.trk")
  message(FATAL_ERROR "ZUZU_GAME_DIR must name the native build's game files (make web sets it)")
endif()
set(ZUZU_WEB_ICON_DIR "" CACHE PATH "The native build's icons for the page (build/dist/web-icons)")
if(NOT EXISTS "${ZUZU_WEB_ICON_DIR}/icon-32.png")
  message(FATAL_ERROR "ZUZU_WEB_ICON_DIR must name the native build's page icons (make web sets it)")
endif()
file(GLOB WEB_GAME_FILES CONFIGURE_DEPENDS ${ZUZU_GAME_DIR}/*.trk ${ZUZU_GAME_DIR}/*.scr)

set(WEB_DIR ${CMAKE_CURRENT_LIST_DIR})
add_executable(zuzu ${CMAKE_SOURCE_DIR}/src/app/web_main.cpp ${WEB_DIR}/web_platform.cpp
  ${WEB_DIR}/dom_codes.cpp ${WEB_DIR}/web_pad.cpp ${WEB_DIR}/race_link.cpp ${WEB_DIR}/world.cpp
  ${WEB_DIR}/last_race.cpp)
target_link_libraries(zuzu PRIVATE zuzu_shell zuzu_platform)
set_target_properties(zuzu PROPERTIES SUFFIX ".js")
target_link_options(zuzu PRIVATE
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sALLOW_MEMORY_GROWTH=1
  "-sASYNCIFY_IMPORTS=['zuzu_web_load_files','zuzu_web_wait_frame']"
  -sENVIRONMENT=web "-sEXPORTED_RUNTIME_METHODS=['FS','ccall']" -lidbfs.js
  --js-library ${WEB_DIR}/web_platform.js
  --preload-file ${ZUZU_GAME_DIR}@/data)
set_property(TARGET zuzu APPEND PROPERTY LINK_DEPENDS ${WEB_DIR}/web_platform.js ${WEB_GAME_FILES})

# The speaker's renderer for the page's audio worklet, a module of its own: the
# audio thread cannot share the game's.
add_executable(zuzu-speaker ${WEB_DIR}/speaker_worklet.cpp)
target_link_libraries(zuzu-speaker PRIVATE zuzu_pc)
set_target_properties(zuzu-speaker PROPERTIES SUFFIX ".wasm")
target_link_options(zuzu-speaker PRIVATE -sSTANDALONE_WASM --no-entry -sINITIAL_MEMORY=1048576
  -sTOTAL_STACK=65536)

# The check of a replay the page did not record (a board's world record), a
# module of its own that check_worker.js runs in a worker: running a race again
# takes the game's global state, which the page's game is using meanwhile.
add_executable(zuzu-check ${CMAKE_SOURCE_DIR}/src/app/web_check.cpp)
target_link_libraries(zuzu-check PRIVATE zuzu_replay zuzu_headless)
set_target_properties(zuzu-check PROPERTIES SUFFIX ".js")
target_link_options(zuzu-check PRIVATE -sENVIRONMENT=worker -sMODULARIZE -sEXPORT_NAME=ZuzuCheck
  -sALLOW_MEMORY_GROWTH "-sEXPORTED_FUNCTIONS=['_main','_zuzu_check_buffer','_zuzu_check']"
  "-sEXPORTED_RUNTIME_METHODS=['UTF8ToString','HEAPU8']")

# Our own page: the one Emscripten writes needs a minifier these machines lack.
# Beside it the files the page asks for, each kept by the offline copy: a file
# added here is kept too.
set(WEB_ICONS icon-32.png icon-180.png icon-192.png icon-512.png)
set(WEB_PAGE_FILES page.js race_link.js world.js check_worker.js speaker_worklet.js
  manifest.webmanifest ${WEB_ICONS})
set(WEB_BUILT_FILES zuzu.js zuzu.wasm zuzu.data zuzu-speaker.wasm zuzu-check.js zuzu-check.wasm)
# Each page file copied beside the build as it is named there.
function(web_page_file source name)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${WEB_DIR}/${source} ${CMAKE_BINARY_DIR}/${name}
    DEPENDS ${WEB_DIR}/${source})
endfunction()
web_page_file(web_page.js page.js)
foreach(script race_link.js world.js check_worker.js speaker_worklet.js)
  web_page_file(${script} ${script})
endforeach()
# "No board here", for every host but a board, which answers it itself; never
# kept offline, since it speaks of the host of the moment.
web_page_file(board.json board.json)
web_page_file(web_manifest.json manifest.webmanifest)
foreach(icon ${WEB_ICONS})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${icon}
    COMMAND ${CMAKE_COMMAND} -E copy ${ZUZU_WEB_ICON_DIR}/${icon} ${CMAKE_BINARY_DIR}/${icon}
    DEPENDS ${ZUZU_WEB_ICON_DIR}/${icon})
endforeach()
list(TRANSFORM WEB_PAGE_FILES PREPEND ${CMAKE_BINARY_DIR}/ OUTPUT_VARIABLE WEB_PAGE_PATHS)
# The page and the worker carry the version of the files they go with.
string(JOIN "," WEB_STAMPED ${WEB_PAGE_FILES} ${WEB_BUILT_FILES})
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/index.html ${CMAKE_BINARY_DIR}/sw.js
  COMMAND ${CMAKE_COMMAND} -DDIR=${CMAKE_BINARY_DIR} -DSRC=${WEB_DIR} -DFILES=${WEB_STAMPED}
    -P ${WEB_DIR}/web_stamp.cmake
  DEPENDS ${WEB_DIR}/web_page.html ${WEB_DIR}/web_sw.js ${WEB_DIR}/web_stamp.cmake
    ${WEB_PAGE_PATHS} zuzu $<TARGET_FILE:zuzu> zuzu-speaker $<TARGET_FILE:zuzu-speaker>
    zuzu-check $<TARGET_FILE:zuzu-check>)
add_custom_target(web-page ALL DEPENDS ${CMAKE_BINARY_DIR}/index.html ${CMAKE_BINARY_DIR}/sw.js
  ${CMAKE_BINARY_DIR}/board.json)
