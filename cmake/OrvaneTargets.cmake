# Helpers that keep the per-folder CMakeLists.txt files short.
#
# orvane_publish_headers(<target> <prefix>)
#   The target's include folder: build/include/<target>/<prefix>/ holds a link to each
#   header the target lists among its sources, and nothing else. Whoever links the target
#   sees these headers as "<prefix>/<header>"; a header of a library it does not link is
#   not found. The folder is made afresh at each configure.
function(orvane_publish_headers target prefix)
  set(stage ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${stage})
  file(MAKE_DIRECTORY ${stage}/${prefix})
  get_target_property(sources ${target} SOURCES)
  foreach(s ${sources})
    if(NOT s MATCHES "\\.(h|hpp)$")
      continue()
    endif()
    if(IS_ABSOLUTE "${s}")
      file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${s})
    else()
      set(rel ${s})
      set(s ${CMAKE_CURRENT_SOURCE_DIR}/${s})
    endif()
    get_filename_component(parent ${stage}/${prefix}/${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${s} ${stage}/${prefix}/${rel} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${stage})
endfunction()

# orvane_library(<name> SOURCES <files>... [DEPS <targets>...])
#   A static library made of the listed sources of the current folder. It publishes its
#   headers under its folder's path, without the leading acquisition/: "platform/profile.h",
#   "config/settings_store.h", "ui/dialogs/dialogs.h". It sees only its own headers and
#   those of the libraries it links.
function(orvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "orvane_library(${name}): list its SOURCES")
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  file(RELATIVE_PATH prefix ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "^acquisition/" "" prefix "${prefix}")
  orvane_publish_headers(${name} ${prefix})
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
