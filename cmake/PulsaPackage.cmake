# What a clinic installs, and the Debian package of it (scripts/package → cpack in the build folder:
# central-pulsa_<version>_<arch>.deb). The desktop entry and the icon are installed by assets/.

# The programs a clinic installs; a program joins the package by being named here.
set(PULSA_INSTALLED_PROGRAMS central-pulsa pulsa-watch pulsa-report pulsa-journal pulsa-bedside-sim)
install(TARGETS ${PULSA_INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The same list for scripts/check-package, one program a line.
list(JOIN PULSA_INSTALLED_PROGRAMS "\n" programs_lines)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/installed-programs.txt CONTENT "${programs_lines}\n")
# The README documents installing, the settings file and where diagnostics go. The report fonts
# embedded in the programs travel with their licences (the SIL Open Font License asks for it).
set(PULSA_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/central-pulsa)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/assets/fonts/IBMPlexSansKR-LICENSE.txt
        DESTINATION ${PULSA_DOC_DIR})
find_file(PULSA_LIBERATION_COPYRIGHT copyright HINTS /usr/share/doc/fonts-liberation2 NO_DEFAULT_PATH)
if(NOT PULSA_LIBERATION_COPYRIGHT)
  message(FATAL_ERROR "/usr/share/doc/fonts-liberation2/copyright not found: run scripts/install-deps")
endif()
install(FILES ${PULSA_LIBERATION_COPYRIGHT} DESTINATION ${PULSA_DOC_DIR} RENAME LiberationSans-LICENSE.txt)

set(PULSA_PACKAGE_MAINTAINER "Central Pulsa team <central-pulsa@localhost>" CACHE STRING
    "Maintainer field of the Debian package: name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME central-pulsa)
# The package version is the version name the station shows (central-pulsa --version); a newer
# release's name must be a higher Debian version (1.3.0 < 1.4.0), so its package replaces this one.
set(CPACK_PACKAGE_VERSION "${PULSA_VERSION_NAME}")
set(CPACK_PACKAGE_VENDOR Pulsa)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Central monitoring station for veterinary vital signs")
set(CPACK_PACKAGE_DESCRIPTION
    "Connects to the ward's bedside servers and shows every patient as a tile with a live ECG,\n\
heart rate and respiratory rate; raises, rings, logs and snoozes alarms against each patient's\n\
limits; shows each patient's vital-signs history and ECG recordings and exports them as PDF\n\
reports. Also installs pulsa-watch, a headless monitor printing JSON lines,\n\
pulsa-report, the same reports from a terminal, pulsa-journal, which reads and\n\
exports the station's journal (EDF+, ECG report), and pulsa-bedside-sim, a bedside\n\
server simulator for training and checks.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PULSA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The shared libraries the programs link come from dpkg-shlibdeps; these are what they load, run or
# talk to at run time, which it cannot see: Qt's translations (Qt's own dialogs and menus in
# Korean), a font with Korean glyphs, xdg-open (the downloaded update and saved reports handed to the
# desktop), the trust store of the update download, and a sound server speaking PulseAudio's
# protocol: Qt Multimedia plays the alarm tone through it, and without one the alarm is silent.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-translations-l10n, fonts-nanum | fonts-noto-cjk, xdg-utils, ca-certificates, pipewire-pulse | pulseaudio")
# Checks made when the package is built (not when the project is configured).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PulsaCPackChecks.cmake)
include(CPack)
