# Fails when a test of the build folder is registered under a printed
# parameter value: gtest prints a value it cannot show as its bytes, pointers
# among them, so such a name changes from build to build.
#   cmake -D CTEST=<ctest> -D BUILD=<build folder> -P ctest_names.cmake
execute_process(COMMAND ${CTEST} -N WORKING_DIRECTORY ${BUILD}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ctest -N failed: ${errors}")
endif()
if(NOT listing MATCHES "Total Tests: [1-9]")
  message(FATAL_ERROR "ctest -N lists no tests:\n${listing}")
endif()
string(REGEX MATCHALL "[^\n]*(GetParam\\(\\)|TypeParam =|-byte object <)[^\n]*" printed "${listing}")
if(printed)
  list(JOIN printed "\n" shown)
  message(FATAL_ERROR "test names that carry a printed value:\n${shown}")
endif()
message(STATUS "no test name carries a printed value")
