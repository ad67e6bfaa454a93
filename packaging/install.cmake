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
# find through /proc/self/exe.
install(CODE "
  set(folder \"\${CMAKE_INSTALL_PREFIX}/${SW_INSTALL_DIR}\")
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bin}\")
  foreach(p spindlewatch hwscope-info)
    file(CREATE_LINK \"\${folder}/\${p}\" \"\${bin}/\${p}\" SYMBOLIC)
  endforeach()")

install(FILES ${SW_PACKAGING_DIR}/spindlewatch-helper.socket ${SW_PACKAGING_DIR}/spindlewatch-helper.service
        DESTINATION lib/systemd/system)
install(FILES ${SW_PACKAGING_DIR}/spindlewatch-check.service ${SW_PACKAGING_DIR}/spindlewatch-check.timer
        DESTINATION lib/systemd/user)
install(FILES ${SW_PACKAGING_DIR}/org.spindlewatch.hwscope.policy
        DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)
install(FILES ${SW_PACKAGING_DIR}/spindlewatch.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${SW_PACKAGING_DIR}/spindlewatch-tray.desktop DESTINATION /etc/xdg/autostart)
install(FILES ${SW_PACKAGING_DIR}/man/spindlewatch.1 ${SW_PACKAGING_DIR}/man/hwscope-info.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${SW_PACKAGING_DIR}/man/hwscope-helper.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)

set(CPACK_PACKAGE_NAME spindlewatch)
set(CPACK_PACKAGE_VERSION 3.5.1004)
set(CPACK_PACKAGE_CONTACT "Spindlewatch developers <spindlewatch@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Disk health checker with a privileged helper and polkit")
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
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${SW_PACKAGING_DIR}/postinst ${SW_PACKAGING_DIR}/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
