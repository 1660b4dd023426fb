# Runs the program's embedding step over a copy of src/ that also holds stray files, and checks
# that the table it makes holds the page's three files and nothing else.
#   cmake -DZIZ_SOURCE_DIR=... -DEMBEDDER=... -DWORK=... -DGENERATOR=... -P stray_file_test.cmake
file(REMOVE_RECURSE ${WORK})
file(COPY ${ZIZ_SOURCE_DIR}/src DESTINATION ${WORK})
file(WRITE ${WORK}/src/stray.js "// left behind\n")
file(WRITE ${WORK}/src/notes/draft.html "<p>draft</p>\n")

execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/stray_file -B ${WORK}/build -G ${GENERATOR}
          -DZIZ_SOURCE_DIR=${ZIZ_SOURCE_DIR} -DWEB_DIR=${WORK}/src -DEMBEDDER=${EMBEDDER}
  RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the embedding project does not configure")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the embedding step fails")
endif()

# Each table entry is a line `{"KEY", asset_N},`.
file(STRINGS ${WORK}/build/embedded_assets.cpp entries REGEX "^    {\".*\", asset_[0-9]+},$")
list(TRANSFORM entries REPLACE "^    {\"(.*)\", asset_[0-9]+},$" "\\1")
set(expected /index.html /main.js /styles.css)
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "asset keys are '${entries}', not '${expected}'")
endif()
