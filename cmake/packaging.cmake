# The Linux install tree of varnel-stamp (`cmake --install`) and its .deb
# (`cpack`); `make dist` packs the same tree as a .tar.gz too.
include(GNUInstallDirs)

# Installing (and cpack) takes varnel-stamp as built; it does not first build
# every test program of the tree.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/varnel-stamp.1.in
               ${CMAKE_BINARY_DIR}/packaging/varnel-stamp.1 @ONLY)

install(TARGETS varnel-stamp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/packaging/varnel-stamp.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/varnel-stamp.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME varnel-stamp)
# The README and the licence; Debian looks for the licence as "copyright".
set(VARNEL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/varnel)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${VARNEL_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${VARNEL_DOC_DIR} RENAME copyright)

set(CPACK_PACKAGE_NAME varnel-stamp)
set(CPACK_PACKAGE_VERSION ${VARNEL_RELEASE})
set(CPACK_PACKAGE_VENDOR "Varnel 工作室")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "writes advertisement subtitle files beside every movie in a folder tree")
set(CPACK_PACKAGE_DESCRIPTION
    "varnel-stamp walks a folder tree and, beside every movie it finds, writes an\n"
    "SRT or SSA subtitle file of the same base name that shows a few advertisement\n"
    "lines one after another, each for its own number of seconds, after a blank\n"
    "lead-in. It is the command-line side of Varnel, for scripts, scheduled tasks\n"
    "and NAS machines.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Varnel 工作室")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
