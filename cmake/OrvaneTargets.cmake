# Helpers that keep the per-folder CMakeLists.txt files short.
#
# orvane_library(<name> SOURCES <files>... [DEPS <targets>...])
#   A static library made of the listed sources of the current folder.
#   The repository root and acquisition/ are include roots, so headers are
#   included as "platform/profile.h", "config/settings_store.h", "imaging/...".
function(orvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "orvane_library(${name}): list its SOURCES")
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/acquisition)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# orvane_test(<name> SOURCES <files>... [DEPS <targets>...])
#   One GoogleTest program made of the listed sources of the current folder.
#   Tests find the built programs through ORVANE_BIN_DIR and their own data
#   through ORVANE_TEST_DATA_DIR.
function(orvane_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "orvane_test(${name}): list its SOURCES")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/acquisition ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    ORVANE_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
    ORVANE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    ORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# orvane_hot_path(<target>)
#   The image code runs on up to 2.2 million pixels per image: optimised builds compile
#   it at -O3, where GCC vectorises its loops (at -O2 the filters take two to five times
#   as long). Debug builds keep their own flags.
function(orvane_hot_path target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O3>)
endfunction()
