# What `cmake --install` puts where, and the Debian packages CPack makes from it (scripts/package).
# Three components, one package each:
#   tarvex           the data server, f4sim, tarvex-probe, f4bridge.exe, the user service and the
#                    D-Bus activation file, its menu entry
#   mondrel          the station, libnestwire with libepicio, the example configuration, the udev
#                    rule for the boards, its menu entry
#   libnestwire-dev  nestwire's header, pkg-config file and CMake package
# Included from the top-level CMakeLists.txt after every folder, so every target exists here.

set(SUITE_PACKAGE_MAINTAINER "Falcon 4 home-cockpit suite developers <cockpit-suite@f4cockpit.org>"
  CACHE STRING "Maintainer field of the Debian packages")
# The date of this version's release, shown in the AppStream metadata and the package changelogs.
set(SUITE_RELEASE_DATE "2027-01-02")
set(SUITE_RELEASE_DATE_RFC2822 "Sat, 02 Jan 2027 00:00:00 +0000")

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(generated ${CMAKE_BINARY_DIR}/packaging)
set(mandir ${CMAKE_INSTALL_MANDIR}/man1)

# --- Programs and libraries ---------------------------------------------------------------------
install(TARGETS tarvex tarvex-probe f4sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tarvex)
install(TARGETS mondrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT mondrel)
# libnestwire finds libepicio beside itself (RUNPATH $ORIGIN), so the two share one folder.
install(TARGETS epicio EXPORT nestwireTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT mondrel)
# libnestwire calls nothing of libc itself, so an as-needed link would drop it; a library that
# does not name libc as a dependency is refused by Debian's checks.
target_link_libraries(nestwire PRIVATE "-Wl,--push-state,--no-as-needed,-lc,--pop-state")
install(TARGETS nestwire EXPORT nestwireTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT mondrel
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Its header includes "nestwire/channels.def", which is found from the same include root.
install(FILES ${PROJECT_SOURCE_DIR}/nestwire/nestwire.h ${PROJECT_SOURCE_DIR}/nestwire/channels.def
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/nestwire COMPONENT dev)
target_include_directories(nestwire INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

# f4bridge.exe is a Windows program (run under Wine beside the simulator): data to Linux.
if(TARGET f4bridge_windows)
  install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/f4bridge.exe DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvex COMPONENT tarvex)
  # tarvex.exe, the data server for the simulator's Windows PC, to be copied there.
  install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/tarvex.exe DESTINATION ${CMAKE_INSTALL_DATADIR}/tarvex COMPONENT tarvex)
endif()

# --- libnestwire for other programs: pkg-config and a CMake package ------------------------------
configure_file(${packaging}/nestwire.pc.in ${generated}/nestwire.pc @ONLY)
install(FILES ${generated}/nestwire.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
include(CMakePackageConfigHelpers)
set(nestwire_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/nestwire)
configure_package_config_file(${packaging}/nestwireConfig.cmake.in ${generated}/nestwireConfig.cmake
  INSTALL_DESTINATION ${nestwire_cmake_dir})
write_basic_package_version_file(${generated}/nestwireConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(EXPORT nestwireTargets NAMESPACE nestwire:: DESTINATION ${nestwire_cmake_dir} COMPONENT dev)
install(FILES ${generated}/nestwireConfig.cmake ${generated}/nestwireConfigVersion.cmake
  DESTINATION ${nestwire_cmake_dir} COMPONENT dev)

# --- Data files ---------------------------------------------------------------------------------
# The example the station copies into the user's folder on its first start from a menu entry. On
# one machine it reaches the server over D-Bus, which starts the server when none runs; its TCP
# port is the user service's, for a switch to TCP/IP in the window.
file(READ ${PROJECT_SOURCE_DIR}/examples/Mondrel.cfg example_config)
string(REPLACE "\r" "" example_config "${example_config}")
set(example_sections TCPIP-PORT COMPREF)
set(example_from 1001 TCPIP)
set(example_to 11001 DCOM)
foreach(i RANGE 1)
  list(GET example_sections ${i} section)
  list(GET example_from ${i} from)
  list(GET example_to ${i} to)
  set(open "[")
  set(close "]")
  string(FIND "${example_config}" "\n${open}${section}${close}\n${from}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "examples/Mondrel.cfg has no section ${section} holding ${from}: the installed example cannot be made")
  endif()
  string(REPLACE "\n${open}${section}${close}\n${from}\n" "\n${open}${section}${close}\n${to}\n"
    example_config "${example_config}")
endforeach()
# file(READ) drops the carriage returns; the file's lines end in CR LF.
string(REPLACE "\n" "\r\n" example_config "${example_config}")
file(WRITE ${generated}/Mondrel.cfg.new "${example_config}")
configure_file(${generated}/Mondrel.cfg.new ${generated}/Mondrel.cfg COPYONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/Mondrel.cfg)
install(FILES ${generated}/Mondrel.cfg DESTINATION ${CMAKE_INSTALL_DATADIR}/mondrel COMPONENT mondrel)

install(FILES ${packaging}/udev/70-mondrel-phidgets.rules
  DESTINATION lib/udev/rules.d COMPONENT mondrel)

configure_file(${packaging}/systemd/tarvex.service.in ${generated}/tarvex.service @ONLY)
configure_file(${packaging}/dbus/Tarvex.clsFlightData.service.in ${generated}/Tarvex.clsFlightData.service @ONLY)
install(FILES ${generated}/tarvex.service DESTINATION lib/systemd/user COMPONENT tarvex)
install(FILES ${generated}/Tarvex.clsFlightData.service DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/services
  COMPONENT tarvex)

foreach(app IN ITEMS Mondrel Tarvex)
  string(TOLOWER ${app} component)
  set(id org.f4cockpit.${app})
  install(FILES ${packaging}/desktop/${id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
    COMPONENT ${component})
  install(FILES ${packaging}/icons/${id}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    COMPONENT ${component})
  configure_file(${packaging}/metainfo/${id}.metainfo.xml.in ${generated}/${id}.metainfo.xml @ONLY)
  install(FILES ${generated}/${id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
    COMPONENT ${component})
endforeach()

# --- Manual pages, made from each program's --help and --version at build time -----------------
find_program(SUITE_HELP2MAN help2man)
find_program(SUITE_GZIP gzip)
if(SUITE_HELP2MAN AND SUITE_GZIP)
  set(man_pages "")
  # page | the program whose --help it is made from | package | NAME line
  set(pages
    "tarvex|tarvex|tarvex|the Falcon 4 flight data server"
    "tarvex-probe|tarvex-probe|tarvex|ask a Tarvex data server for the flight data"
    "f4sim|f4sim|tarvex|a stand-in for the Falcon 4 simulator's shared-memory area"
    "mondrel|mondrel|mondrel|the Falcon 4 home-cockpit control station")
  if(TARGET f4bridge_windows)
    add_executable(f4bridge-help ${packaging}/man/f4bridge_help.cpp)
    target_link_libraries(f4bridge-help PRIVATE bridge_core)
    target_compile_definitions(f4bridge-help PRIVATE SUITE_VERSION="${PROJECT_VERSION}")
    set_target_properties(f4bridge-help PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${generated}/man)
    list(APPEND pages "f4bridge|f4bridge-help|tarvex|bring a Windows simulator's shared-memory area to Linux (under Wine)")
  endif()
  foreach(page IN LISTS pages)
    string(REPLACE "|" ";" page "${page}")
    list(GET page 0 name)
    list(GET page 1 program)
    list(GET page 2 component)
    list(GET page 3 summary)
    set(man ${generated}/man/${name}.1)
    # --no-discard-stderr: a program that cannot print its help fails the build instead of
    # leaving an empty page.
    add_custom_command(OUTPUT ${man}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/man
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
        ${SUITE_HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${summary}
        --output=${man} $<TARGET_FILE:${program}>
      COMMAND ${SUITE_GZIP} -9nkf ${man}
      DEPENDS ${program}
      COMMENT "Manual page ${name}(1) from ${program} --help"
      VERBATIM)
    list(APPEND man_pages ${man}.gz)
    install(FILES ${man}.gz DESTINATION ${mandir} COMPONENT ${component})
  endforeach()
  add_custom_target(manpages ALL DEPENDS ${man_pages})
else()
  message(STATUS "No manual pages: help2man or gzip is missing (scripts/deps.sh installs help2man)")
endif()

# --- Package documentation -----------------------------------------------------------------------
foreach(package IN ITEMS tarvex mondrel libnestwire-dev)
  if(package STREQUAL "libnestwire-dev")
    set(component dev)
  else()
    set(component ${package})
  endif()
  set(SUITE_PACKAGE ${package})
  configure_file(${packaging}/debian/changelog.in ${generated}/doc/${package}/changelog @ONLY)
  set(doc ${CMAKE_INSTALL_DATADIR}/doc/${package})
  install(FILES ${packaging}/debian/copyright DESTINATION ${doc} COMPONENT ${component})
  if(SUITE_GZIP)
    add_custom_command(OUTPUT ${generated}/doc/${package}/changelog.gz
      COMMAND ${SUITE_GZIP} -9nkf ${generated}/doc/${package}/changelog
      DEPENDS ${generated}/doc/${package}/changelog VERBATIM)
    list(APPEND doc_files ${generated}/doc/${package}/changelog.gz)
    install(FILES ${generated}/doc/${package}/changelog.gz DESTINATION ${doc} COMPONENT ${component})
  endif()
endforeach()
add_custom_target(package_docs ALL DEPENDS ${doc_files})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mondrel COMPONENT mondrel)

# --- Debian packages ----------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cockpit-suite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SUITE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL tarvex mondrel dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Runtime dependencies from the binaries (dpkg-shlibdeps); libepicio is found in the staged tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_TARVEX_PACKAGE_NAME tarvex)
set(CPACK_DEBIAN_TARVEX_DESCRIPTION "Falcon 4 flight data server for home cockpits
tarvex copies the Falcon 4 simulator's shared-memory area on a timer and
serves the flight data over TCP and as the D-Bus object Tarvex.clsFlightData,
and with --mqtt also publishes it to an MQTT broker.
It comes with a systemd user service, so a cockpit computer serves from login
on, f4sim (a simulator stand-in), tarvex-probe (a command-line client) and
f4bridge.exe, which brings a Windows simulator's area to Linux under Wine.")
# The session bus that activates the server, and the user manager that runs its service.
set(CPACK_DEBIAN_TARVEX_PACKAGE_RECOMMENDS "dbus-user-session | dbus-x11")
# A broker for --mqtt and its command-line clients, on this computer or another.
set(CPACK_DEBIAN_TARVEX_PACKAGE_SUGGESTS "mosquitto, mosquitto-clients")
set(CPACK_DEBIAN_MONDREL_PACKAGE_NAME mondrel)
set(CPACK_DEBIAN_MONDREL_DESCRIPTION "Falcon 4 home-cockpit control station
mondrel reads its mapping configuration (Mondrel.cfg), fetches the flight data
from tarvex over TCP or D-Bus and drives Phidgets boards (lamps, text displays,
servo gauges, a G-suit servo) and an EPIC I/O card through libnestwire, with a
tabbed window that shows every mapping with its live value.")
set(CPACK_DEBIAN_MONDREL_PACKAGE_RECOMMENDS "tarvex")
set(CPACK_DEBIAN_MONDREL_PACKAGE_CONTROL_EXTRA ${packaging}/debian/mondrel/triggers)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libnestwire-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "mondrel (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION "EPIC adapter library of the Falcon 4 home cockpit (development files)
The header, pkg-config file and CMake package of libnestwire, the EPIC
adapter library that the mondrel package installs, for programs that link it.")
include(CPack)
