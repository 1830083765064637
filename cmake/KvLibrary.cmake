# kv_library(name DIR dir [SUBDIRS sub ...] DEPS ...): a static library of every
# .cpp in dir and in the named folders below it.
function(kv_library name)
  cmake_parse_arguments(A "" "DIR" "DEPS;SUBDIRS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  foreach(sub ${A_SUBDIRS})
    file(GLOB more CONFIGURE_DEPENDS ${A_DIR}/${sub}/*.cpp)
    list(APPEND srcs ${more})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# kv_tests(name DIR dir DEPS ...): one GoogleTest program of every .cpp in dir.
# A parameterised row is registered under its name or number, never under its
# printed value: that may be an object's bytes, pointers among them, which
# change from build to build, so a row could not be run again by the name CI
# printed (tests/ctest_names.cmake checks it).
function(kv_tests name)
  cmake_parse_arguments(A "" "DIR" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE KV_TEST_DATA="${A_DIR}/data" KV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
