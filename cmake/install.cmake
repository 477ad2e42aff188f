# What `make install` and `cmake --install` put under the prefix on Linux: the pak program,
# its manual page and its bash completion. `make uninstall` removes exactly these files.
include(GNUInstallDirs)

# The manual page's date: the day of SOURCE_DATE_EPOCH when it is set (a release sets it to
# the commit's date), which string(TIMESTAMP) honours; otherwise the day of the configure.
string(TIMESTAMP PAK_MANUAL_DATE "%Y-%m-%d" UTC)
configure_file(${PROJECT_SOURCE_DIR}/docs/pak.1.in ${CMAKE_BINARY_DIR}/pak.1 @ONLY)

if(TARGET pak)
  install(TARGETS pak RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${CMAKE_BINARY_DIR}/pak.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completion/pak.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME pak)
