# Compiles the JSON reader against a library of another version, and checks that the build stops
# first at the reader's own message, not somewhere in the library's internals.
#   cmake -DCXX=... -DSOURCE=.../read.cpp -DINCLUDE=... -DOTHER=... -P lexer_fence_test.cmake
execute_process(
  COMMAND ${CXX} -std=c++23 -fsyntax-only -Wfatal-errors -I${OTHER} -I${INCLUDE} ${SOURCE}
  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
if(result EQUAL 0)
  message(FATAL_ERROR "the reader compiles against another version of the library")
endif()
string(FIND "${errors}" "#error \"json/read.cpp reads through nlohmann::detail::lexer" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the build fails elsewhere than at the version check:\n${errors}")
endif()
