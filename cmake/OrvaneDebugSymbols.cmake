# Run by cpack after the package's files are staged (CPACK_PRE_BUILD_SCRIPTS): every ELF
# file is stripped as Debian strips its binaries, and its debug information is kept
# apart under usr/lib/debug/.build-id/<xx>/<rest>.debug, packed into
# orvane-dbgsym_<version>_<arch>.ddeb beside the package (Depends: orvane of the same
# version), as Debian's automatic debug symbol packages are.
cmake_minimum_required(VERSION 3.25)

find_program(OBJCOPY objcopy REQUIRED)
find_program(READELF readelf REQUIRED)
find_program(DPKG dpkg REQUIRED)
find_program(DPKG_DEB dpkg-deb REQUIRED)

set(staging "${CPACK_TEMPORARY_DIRECTORY}")
set(root "${CPACK_TOPLEVEL_DIRECTORY}/orvane-dbgsym-root")
file(REMOVE_RECURSE "${root}")

file(GLOB_RECURSE files LIST_DIRECTORIES false "${staging}/*")
list(SORT files)
set(build_ids)
foreach(f IN LISTS files)
  if(IS_SYMLINK "${f}")
    continue()
  endif()
  file(READ "${f}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${READELF} -n "${f}"
                  OUTPUT_VARIABLE notes RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "no build id in ${f}")
  endif()
  set(debug "${root}/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
  list(APPEND build_ids "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  get_filename_component(debug_dir "${debug}" DIRECTORY)
  file(MAKE_DIRECTORY "${debug_dir}")
  foreach(step
      "--only-keep-debug;--compress-debug-sections;${f};${debug}"
      "--remove-section=.comment;--remove-section=.note;--strip-unneeded;--add-gnu-debuglink=${debug};${f}")
    execute_process(COMMAND ${OBJCOPY} ${step} RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "objcopy ${step}: ${err}")
    endif()
  endforeach()
  file(CHMOD "${debug}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
if(NOT build_ids)
  return()
endif()

execute_process(COMMAND ${DPKG} --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
set(version "${CPACK_PACKAGE_VERSION}")
file(MAKE_DIRECTORY "${root}/DEBIAN" "${root}/usr/share/doc")
file(CREATE_LINK orvane "${root}/usr/share/doc/orvane-dbgsym" SYMBOLIC)
list(JOIN build_ids " " build_id_text)
file(WRITE "${root}/DEBIAN/control"
"Package: orvane-dbgsym
Source: orvane
Version: ${version}
Architecture: ${arch}
Maintainer: ${CPACK_PACKAGE_CONTACT}
Depends: orvane (= ${version})
Section: debug
Priority: optional
Auto-Built-Package: debug-symbols
Build-Ids: ${build_id_text}
Description: debug symbols for orvane
")
file(GLOB_RECURSE debug_files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/usr/*")
list(SORT debug_files)
set(md5sums "")
foreach(f IN LISTS debug_files)
  if(NOT IS_SYMLINK "${root}/${f}")
    file(MD5 "${root}/${f}" sum)
    string(APPEND md5sums "${sum}  ${f}\n")
  endif()
endforeach()
file(WRITE "${root}/DEBIAN/md5sums" "${md5sums}")
file(MAKE_DIRECTORY "${CPACK_PACKAGE_DIRECTORY}")
execute_process(
  COMMAND ${DPKG_DEB} --root-owner-group -Zxz --build "${root}"
          "${CPACK_PACKAGE_DIRECTORY}/orvane-dbgsym_${version}_${arch}.ddeb"
  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb: ${err}")
endif()
