# The installation beside the program folder (viewer/package): the helper
# and hwscope-info in the same folder, the commands on PATH, the helper's
# units, the polkit policy, desktop and autostart entries, the daily check
# as a user timer, man pages, and a Debian package (cpack -G DEB).
include(GNUInstallDirs)
set(SW_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
if(NOT SW_INSTALL_DIR)
  set(SW_INSTALL_DIR lib/spindlewatch)
endif()

# The programs find libhwscope.so beside them.
foreach(t spindlewatch hwscope-info hwscope-helper)
  if(TARGET ${t})
    set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
endforeach()
install(TARGETS hwscope-info hwscope-helper RUNTIME DESTINATION ${SW_INSTALL_DIR})
# The commands on PATH link into the program folder, which the programs
# find through /proc/self/exe; the links are relative, so that the tree
# can be moved (a package's root).
file(RELATIVE_PATH SW_BIN_TO_FOLDER /${CMAKE_INSTALL_BINDIR} /${SW_INSTALL_DIR})
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bin}\")
  foreach(p spindlewatch hwscope-info)
    file(CREATE_LINK \"${SW_BIN_TO_FOLDER}/\${p}\" \"\${bin}/\${p}\" SYMBOLIC)
  endforeach()")

install(FILES ${SW_PACKAGING_DIR}/spindlewatch-helper.socket ${SW_PACKAGING_DIR}/spindlewatch-helper.service
        DESTINATION lib/systemd/system)
install(FILES ${SW_PACKAGING_DIR}/spindlewatch-check.service ${SW_PACKAGING_DIR}/spindlewatch-check.timer
        DESTINATION lib/systemd/user)
install(FILES ${SW_PACKAGING_DIR}/org.spindlewatch.hwscope.policy
        DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)
install(FILES ${SW_PACKAGING_DIR}/spindlewatch.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Starting in the tray at login is each user's setting (their own autostart
# entry), so no entry for every user is installed.
# The bridge table's local overrides: a commented file, a conffile.
install(FILES ${SW_PACKAGING_DIR}/debian/usb_bridges.conf DESTINATION /etc/spindlewatch)
# Man pages and the changelog compressed, as Debian keeps them.
set(SW_GZIP_DIR ${CMAKE_BINARY_DIR}/packaging-gz)
file(MAKE_DIRECTORY ${SW_GZIP_DIR})
foreach(page spindlewatch.1 hwscope-info.1 hwscope-helper.8)
  add_custom_command(OUTPUT ${SW_GZIP_DIR}/${page}.gz
                     COMMAND gzip -9n -c ${SW_PACKAGING_DIR}/man/${page} > ${SW_GZIP_DIR}/${page}.gz
                     DEPENDS ${SW_PACKAGING_DIR}/man/${page})
  list(APPEND SW_GZIPPED ${SW_GZIP_DIR}/${page}.gz)
endforeach()
add_custom_command(OUTPUT ${SW_GZIP_DIR}/changelog.gz
                   COMMAND gzip -9n -c ${SW_PACKAGING_DIR}/debian/changelog > ${SW_GZIP_DIR}/changelog.gz
                   DEPENDS ${SW_PACKAGING_DIR}/debian/changelog)
add_custom_target(packaging_gz ALL DEPENDS ${SW_GZIPPED} ${SW_GZIP_DIR}/changelog.gz)
install(FILES ${SW_GZIP_DIR}/spindlewatch.1.gz ${SW_GZIP_DIR}/hwscope-info.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${SW_GZIP_DIR}/hwscope-helper.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${SW_PACKAGING_DIR}/debian/copyright ${SW_GZIP_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/spindlewatch)
install(FILES ${SW_PACKAGING_DIR}/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME spindlewatch)

set(CPACK_PACKAGE_NAME spindlewatch)
set(CPACK_PACKAGE_VERSION 3.5.1004)
set(CPACK_PACKAGE_CONTACT "Spindlewatch developers <spindlewatch@corvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Disk health checker with a privileged helper and polkit")
# The extended description; CPack puts the summary line before it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Spindlewatch reads the SMART data of every drive (ATA, NVMe and drives in
USB enclosures), judges it, warns by message, e-mail and tray icon, keeps a
history and predicts when an attribute reaches its threshold. A small
privileged helper reads the drives for the users; changing a drive asks
polkit. hwscope-info prints the same as text, JSON or Prometheus metrics.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.corvane.example/spindlewatch/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Stripped programs, and a compression that takes seconds, not minutes.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libhwscope.so is the package's own, beside the programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "polkitd, systemd")
# The drive database (vendor raw formats, families, warnings) is read from it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "smartmontools")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${SW_PACKAGING_DIR}/postinst ${SW_PACKAGING_DIR}/prerm
    ${SW_PACKAGING_DIR}/postrm ${SW_PACKAGING_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
