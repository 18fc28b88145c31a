# Installation and the Debian package.
#
#   bin/                      every program the build made (the compiler's
#                             passes as their folders appear); test programs
#                             never
#   share/qzflash/            the flash writer's data folder, where qzflash
#                             looks for program.bin relative to its own
#                             executable
#   share/doc/qz5/            the README, the reference pages (docs/) and the
#                             licence, when the tree has one
#   share/doc/qz5/examples/   the example project: sources, include file,
#                             CPU information file, subcommand files, the
#                             Makefile and its README
#
# `cmake --install build --prefix DIR --strip` installs into DIR without the
# programs' debugging information; `cpack -G DEB` in the build folder makes
# the Debian package of the same files under /usr, its programs stripped
# too.

set(QZ_PROGRAMS qzcc qzfront qzopt qzgen qzpeep qzemit qzasm qzlink qzconv qzflash)
foreach(program ${QZ_PROGRAMS})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()

install(DIRECTORY ${CMAKE_SOURCE_DIR}/flashwriter/data/ DESTINATION share/qzflash)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/qz5)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs DESTINATION share/doc/qz5 FILES_MATCHING PATTERN "*.md")
# The example project, without its build script for the source tree
# (examples/build.sh writes beside the build's bin/ folder) and the tree's
# .gitignore.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION share/doc/qz5/examples
        PATTERN "build.sh" EXCLUDE PATTERN ".gitignore" EXCLUDE)
foreach(licence LICENSE LICENSE.md COPYING)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${licence})
    install(FILES ${CMAKE_SOURCE_DIR}/${licence} DESTINATION share/doc/qz5)
  endif()
endforeach()

set(CPACK_PACKAGE_NAME qz5)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Cross-development toolchain for the Q5 microcontroller family")
set(CPACK_PACKAGE_CONTACT "Q5 toolchain maintainers <qz5@localhost>")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
# The programs go into the package stripped: the debugging information stays
# in the build folder's programs.
set(CPACK_STRIP_FILES ON)
# The run-time libraries the programs need: found by dpkg-shlibdeps where it
# is installed (dpkg-dev), else named here.
find_program(QZ_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QZ_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
  if(TARGET qzflash)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libfltk1.3")
  endif()
endif()
include(CPack)
