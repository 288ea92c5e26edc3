# Installation layout and the Debian package.
#
# <prefix>/${ORVANE_INSTALL_DIR}           the program folder: Orvane, OrvaneRbld, UnRAR,
#                                          Orvane.TXT, DEMO_K2_*.RAW (each installed by
#                                          the folder that builds it)
# <prefix>/${ORVANE_INSTALL_DIR}/driver    the driver package: the launcher
#                                          OrvaneDriverSetup, the udev rule and its
#                                          installer under the names the launcher starts
# <prefix>/bin                             symbolic links to the programs
# <prefix>/lib/<multiarch>/sane            the SANE backend libsane-orvane.so.1, with
# /etc/sane.d (<prefix>/etc/sane.d unless   orvane.conf and dll.d/orvane (sane/CMakeLists.txt)
#   the prefix is /usr)
#
# Included by the top-level CMakeLists.txt after every subsystem, so that the targets
# named here exist when they are built at all.
include_guard(GLOBAL)

set(ORVANE_DRIVER_INSTALL_DIR ${ORVANE_INSTALL_DIR}/driver)

# --- driver package --------------------------------------------------------------
if(TARGET OrvaneDriverSetup)
  install(TARGETS OrvaneDriverSetup DESTINATION ${ORVANE_DRIVER_INSTALL_DIR})
  install(FILES ${ORVANE_DRIVER_RULE} DESTINATION ${ORVANE_DRIVER_INSTALL_DIR})
  foreach(name ${ORVANE_DRIVER_INSTALLER_NAMES})
    install(PROGRAMS ${ORVANE_DRIVER_INSTALLER} DESTINATION ${ORVANE_DRIVER_INSTALL_DIR} RENAME ${name})
  endforeach()
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/README.md DESTINATION ${ORVANE_DRIVER_INSTALL_DIR})
endif()

# --- links in bin/ -----------------------------------------------------------------
# orvane_install_link(<name> <file relative to the prefix>): <prefix>/bin/<name> -> file,
# relative when both lie under the prefix, so that the tree can be moved.
function(orvane_install_link name file)
  if(IS_ABSOLUTE "${file}")
    set(target "${file}")
  else()
    file(RELATIVE_PATH target "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${file}")
  endif()
  install(CODE "
    set(orvane_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${orvane_bin}\")
    message(STATUS \"Installing: \${orvane_bin}/${name} -> ${target}\")
    file(CREATE_LINK \"${target}\" \"\${orvane_bin}/${name}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${name}\")
  ")
endfunction()

foreach(program Orvane OrvaneRbld OrvaneScope)
  if(TARGET ${program})
    orvane_install_link(${program} ${ORVANE_INSTALL_DIR}/${program})
  endif()
endforeach()
if(TARGET OrvaneDriverSetup)
  # The launcher finds its folder through its own file, so the link works too.
  orvane_install_link(OrvaneDriverSetup ${ORVANE_DRIVER_INSTALL_DIR}/OrvaneDriverSetup)
endif()

# --- Debian package (cpack -G DEB) -------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR "Orvane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Intraoral dental X-ray image acquisition for the KAVRO USB sensor")
set(CPACK_PACKAGE_DESCRIPTION
  "Orvane acquires intraoral X-ray images from the KAVRO USB sensor (or its built-in simulator), corrects them and leaves 8-bit and 16-bit result files with a descriptor for the dental imaging software.")
set(CPACK_PACKAGE_CONTACT "Orvane maintainers <orvane-maintainers@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev")
if(TARGET sane-orvane)
  # The SANE backend's configuration belongs to the administrator once installed; the
  # SANE loader that runs the backend comes with libsane1.
  file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "/etc/sane.d/orvane.conf\n/etc/sane.d/dll.d/orvane\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)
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
