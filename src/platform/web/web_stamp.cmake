# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DDIR=build -DSRC=source -DFILES=a,b,... -P web_stamp.cmake: names the
# build by its files' contents and writes the page and its offline copy's worker
# with that version, so that a browser keeps the files of one build together.
string(REPLACE "," ";" FILES "${FILES}")
set(sums "")
foreach(f ${FILES})
  file(SHA256 ${DIR}/${f} sum)
  string(APPEND sums "${f} ${sum}\n")
endforeach()
file(SHA256 ${SRC}/web_page.html page_sum)
file(SHA256 ${SRC}/web_sw.js worker_sum)
string(SHA256 version "${sums}${page_sum}${worker_sum}")
string(SUBSTRING ${version} 0 12 ZUZU_WEB_VERSION)

set(list "'./', 'index.html'")
foreach(f ${FILES})
  # The icons the manifest names are asked for without a version.
  if(f MATCHES "^icon-(192|512)\\.png$")
    string(APPEND list ", '${f}'")
  else()
    string(APPEND list ", '${f}?v=${ZUZU_WEB_VERSION}'")
  endif()
endforeach()
set(ZUZU_WEB_FILES ${list})
configure_file(${SRC}/web_page.html ${DIR}/index.html @ONLY)
configure_file(${SRC}/web_sw.js ${DIR}/sw.js @ONLY)
