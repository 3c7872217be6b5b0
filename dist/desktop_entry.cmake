# SPDX-License-Identifier: GPL-3.0-or-later
# Run by `cmake --install`: the desktop entry names the game by the path it is
# installed to, which only the install knows (--prefix), so that a launcher finds
# it in a prefix that is not on PATH. Needs ZUZU_DESKTOP_TEMPLATE,
# ZUZU_DESKTOP_OUT, ZUZU_APP_ID and ZUZU_INSTALL_BINDIR.
cmake_path(ABSOLUTE_PATH ZUZU_INSTALL_BINDIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE
  OUTPUT_VARIABLE bindir)
set(ZUZU_EXEC "${bindir}/zuzu")
# A path with a character the entry's Exec line reserves is quoted, with ", `, $
# and \ escaped inside the quotes; the entry's own string escaping doubles every
# backslash once more, and a literal % is written %%.
if(ZUZU_EXEC MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`%]")
  string(REPLACE "\\" "\\\\" ZUZU_EXEC "${ZUZU_EXEC}")
  string(REPLACE "\"" "\\\"" ZUZU_EXEC "${ZUZU_EXEC}")
  string(REPLACE "`" "\\`" ZUZU_EXEC "${ZUZU_EXEC}")
  string(REPLACE "$" "\\$" ZUZU_EXEC "${ZUZU_EXEC}")
  set(ZUZU_EXEC "\"${ZUZU_EXEC}\"")
  string(REPLACE "\\" "\\\\" ZUZU_EXEC "${ZUZU_EXEC}")
  string(REPLACE "%" "%%" ZUZU_EXEC "${ZUZU_EXEC}")
endif()
configure_file("${ZUZU_DESKTOP_TEMPLATE}" "${ZUZU_DESKTOP_OUT}" @ONLY)
