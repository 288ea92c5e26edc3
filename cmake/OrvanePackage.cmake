# Installation layout and the Debian package.
#
# <prefix>/${ORVANE_INSTALL_DIR}           the program folder: Orvane, OrvaneRbld, OrvaneScope,
#   (libexec/orvane)                       UnRAR, orvane_oscillo_client (each installed by the
#                                          folder that builds it), and a link to each file of
#                                          the data folder, so that the programs find their
#                                          files "beside the program" as in the build tree
# <prefix>/${ORVANE_DRIVER_INSTALL_DIR}    the driver package: the launcher OrvaneDriverSetup,
#                                          the udev rule and its installer under the names the
#                                          launcher starts (for installs outside the package)
# <prefix>/${ORVANE_DATA_INSTALL_DIR}      the data: Orvane.TXT, DEMO_K2_*.RAW (the files that
#   (share/orvane)                         folders add to the global property ORVANE_DATA_FILES)
# <prefix>/bin                             symbolic links to the programs
# <prefix>/lib/udev/rules.d                the udev rule (read by udev when the prefix is /usr)
# <prefix>/lib/<multiarch>/sane            the SANE backend libsane-orvane.so.1, with
# /etc/sane.d (<prefix>/etc/sane.d unless   orvane.conf and dll.d/orvane (sane/CMakeLists.txt)
#   the prefix is /usr)
# <prefix>/share/man, applications,        manual pages (docs/man), desktop entries, icons,
#   icons/hicolor, metainfo, doc/orvane,   AppStream metadata, copyright, changelog, README
#   lintian/overrides                      and the package's lintian overrides (packaging/)
#
# Included by the top-level CMakeLists.txt after every subsystem, so that the targets
# named here exist when they are built at all.
include_guard(GLOBAL)

set(ORVANE_DRIVER_INSTALL_DIR ${ORVANE_INSTALL_DIR}/driver)
set(ORVANE_DOC_INSTALL_DIR share/doc/orvane)

# --- driver package --------------------------------------------------------------
if(TARGET OrvaneDriverSetup)
  install(TARGETS OrvaneDriverSetup DESTINATION ${ORVANE_DRIVER_INSTALL_DIR})
  install(FILES ${ORVANE_DRIVER_RULE} DESTINATION ${ORVANE_DRIVER_INSTALL_DIR})
  foreach(name ${ORVANE_DRIVER_INSTALLER_NAMES})
    install(PROGRAMS ${ORVANE_DRIVER_INSTALLER} DESTINATION ${ORVANE_DRIVER_INSTALL_DIR} RENAME ${name})
  endforeach()
endif()
# The rule where udev reads the rules of installed packages.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/70-orvane-sensor.rules DESTINATION lib/udev/rules.d)

# --- symbolic links ----------------------------------------------------------------
# orvane_install_link(<link> <file>): <prefix>/<link> -> file, both relative to the prefix;
# the link is relative when both lie under the prefix, so that the tree can be moved.
function(orvane_install_link link file)
  get_filename_component(link_dir "${link}" DIRECTORY)
  get_filename_component(link_name "${link}" NAME)
  if(IS_ABSOLUTE "${file}")
    set(target "${file}")
  else()
    file(RELATIVE_PATH target "/prefix/${link_dir}" "/prefix/${file}")
  endif()
  install(CODE "
    set(orvane_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${link_dir}\")
    file(MAKE_DIRECTORY \"\${orvane_dir}\")
    message(STATUS \"Installing: \${orvane_dir}/${link_name} -> ${target}\")
    file(CREATE_LINK \"${target}\" \"\${orvane_dir}/${link_name}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/${link}\")
  ")
endfunction()

foreach(program Orvane OrvaneRbld OrvaneScope)
  if(TARGET ${program})
    orvane_install_link(${CMAKE_INSTALL_BINDIR}/${program} ${ORVANE_INSTALL_DIR}/${program})
  endif()
endforeach()
if(TARGET OrvaneDriverSetup)
  # The launcher finds its folder through its own file, so the link works too.
  orvane_install_link(${CMAKE_INSTALL_BINDIR}/OrvaneDriverSetup ${ORVANE_DRIVER_INSTALL_DIR}/OrvaneDriverSetup)
endif()

# --- data ------------------------------------------------------------------------
get_property(orvane_data_files GLOBAL PROPERTY ORVANE_DATA_FILES)
install(FILES ${orvane_data_files} DESTINATION ${ORVANE_DATA_INSTALL_DIR})
foreach(file ${orvane_data_files})
  get_filename_component(name "${file}" NAME)
  orvane_install_link(${ORVANE_INSTALL_DIR}/${name} ${ORVANE_DATA_INSTALL_DIR}/${name})
endforeach()

# --- manual pages, desktop entries, icons, metadata, documentation ----------------
find_program(ORVANE_GZIP gzip REQUIRED)
# orvane_gzip(<source> <output .gz>): compressed at build time, without a time stamp
# (gzip -n), so that two builds give the same file.
function(orvane_gzip source output)
  get_filename_component(plain "${output}" NAME_WLE)
  get_filename_component(dir "${output}" DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${dir}/${plain}
    COMMAND ${ORVANE_GZIP} -9nf ${dir}/${plain}
    DEPENDS ${source}
    VERBATIM)
endfunction()
add_subdirectory(${CMAKE_SOURCE_DIR}/docs/man ${CMAKE_BINARY_DIR}/docs/man)
add_subdirectory(${CMAKE_SOURCE_DIR}/packaging ${CMAKE_BINARY_DIR}/packaging)

# --- Debian package (cpack -G DEB) -------------------------------------------------
# orvane_<version>_<arch>.deb with the programs stripped, and beside it
# orvane-dbgsym_<version>_<arch>.ddeb with their debug symbols under
# /usr/lib/debug/.build-id, as Debian keeps them (cmake/OrvaneDebugSymbols.cmake).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR "Orvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Intraoral dental X-ray image acquisition for the KAVRO USB sensor")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Orvane acquires intraoral X-ray images from the KAVRO USB sensor (or its
built-in simulator), corrects them (dark image, flat-field calibration,
filters, orientation) and leaves an 8-bit grey bitmap, a 16-bit raw file
and a descriptor for the dental imaging software that started it.
.
The package holds the acquisition program Orvane, the reconstruction
program OrvaneRbld, the oscilloscope viewer OrvaneScope, the SANE backend
sane-orvane and the udev rule that gives the user at the seat access to the
sensor.")
set(CPACK_PACKAGE_CONTACT "Orvane developers <orvane-dev@lists.orvane.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orvane.org/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/OrvaneDebugSymbols.cmake)
# udev reads the sensor's rule; qt6-wayland runs the windows natively in a Wayland
# session without XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev, qt6-wayland")
# The maintainer scripts make udev read the rule (and forget it on removal); the SANE
# backend's configuration belongs to the administrator once installed.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/packaging/debian/postinst ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
if(TARGET sane-orvane)
  # The SANE loader that runs the backend comes with libsane1.
  file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "/etc/sane.d/orvane.conf\n/etc/sane.d/dll.d/orvane\n")
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", libsane1")
endif()
# Needed at run time whatever dpkg-shlibdeps finds in the binaries: the Qt platform
# plugins, the fonts "Arial" resolves to, and libusb for real sensors.
set(orvane_runtime_extras "qt6-qpa-plugins, fonts-liberation, libusb-1.0-0 (>= 2:1.0.26)")
find_program(ORVANE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ORVANE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${orvane_runtime_extras}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6network6 (>= 6.4), libarchive13 (>= 3.6), libdcmtk17, ${orvane_runtime_extras}")
endif()
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")
include(CPack)
