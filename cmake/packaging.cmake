# Manual pages, and the Debian package of the three programs.
#
# `cmake --install` lays the programs out as any Unix tool: bin/ and
# share/man/man1/. The Debian package can't: /usr/bin/view and its page
# /usr/share/man/man1/view.1.gz are links that update-alternatives keeps
# for the vi family's read-only mode, and a package file there would break
# them. So the package keeps `view` and its page in /usr/lib/dosview, out
# of everyone's way; a PATH that puts /usr/lib/dosview/bin first gets this
# `view` and, through man's PATH lookup, its page; /usr/bin/dosview, a
# name no one else has, starts it for everyone, with the page dosview(1).
# lptstat and scanpeek clash with nothing and go where they belong. The
# package's files are an install component of their own, outside
# `cmake --install`'s default set.

set(dosview_programs view lptstat scanpeek)
set(dosview_debian_package dosview)
set(dosview_debian_libdir lib/${dosview_debian_package})
set(debian_doc_dir ${PROJECT_BINARY_DIR}/debian-doc)

foreach(program IN LISTS dosview_programs)
  install(FILES ${PROJECT_SOURCE_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The copyright file in Debian's machine-readable form, the licence taken
# from LICENSE: its text indented, an empty line written " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
string(REGEX REPLACE "^MIT License\n\n(Copyright \\(c\\) [^\n]*)\n\n" "" license_terms "${license}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" license_holder "${license}")
set(license_holder ${CMAKE_MATCH_1})
string(STRIP "${license_terms}" license_terms)
string(REPLACE "\n\n" "\n.\n" license_terms "${license_terms}")
string(REPLACE "\n" "\n " license_terms "${license_terms}")
file(WRITE ${debian_doc_dir}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}

Files: *
Copyright: ${license_holder}
License: Expat
 ${license_terms}
")

# /usr/bin/dosview, the viewer under a name no other package has.
file(CREATE_LINK ../lib/${dosview_debian_package}/bin/view ${debian_doc_dir}/dosview SYMBOLIC)

install(TARGETS lptstat scanpeek RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)
install(TARGETS view RUNTIME DESTINATION ${dosview_debian_libdir}/bin
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${debian_doc_dir}/dosview DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${debian_doc_dir}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
# The bundled samples, as Debian keeps a package's examples: a user of the
# package can open them as the README does from the source tree.
install(FILES ${PROJECT_SOURCE_DIR}/samples/welcome.txt ${PROJECT_SOURCE_DIR}/samples/cp437.txt
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT debian EXCLUDE_FROM_ALL)
# The compressed pages and changelog, made only when the package is.
install(CODE "
  set(DOSVIEW_SOURCE_DIR [[${PROJECT_SOURCE_DIR}]])
  set(DOSVIEW_MANDIR [[${CMAKE_INSTALL_MANDIR}]])
  set(DOSVIEW_LIBDIR [[${dosview_debian_libdir}]])
  set(DOSVIEW_DOCDIR [[${CMAKE_INSTALL_DOCDIR}]])
  include([[${PROJECT_SOURCE_DIR}/cmake/debianfiles.cmake]])"
  COMPONENT debian EXCLUDE_FROM_ALL)

set(DOSVIEW_PACKAGE_CONTACT "dosview maintainers <maintainers@dosview.invalid>"
    CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${dosview_debian_package})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${DOSVIEW_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DOS-style text viewer, printer status and key code probes")
set(CPACK_PACKAGE_DESCRIPTION
    "Three text-mode programs that draw an 80x25 screen of code page 437 cells
in a terminal:
 - view, a full-screen text viewer: a red frame around a blue page of 22
   lines, help, a shell, printing and the opening of other files on the
   function keys;
 - lptstat, which names each status bit of the first printer port;
 - scanpeek, which reports the scan code of every extended key pressed.
Keys are understood as xterm, VTE, kitty, PuTTY, rxvt, the Linux console
and tmux send them. The printer is a parallel or USB port, a file or a
command such as the print spooler, as LPT1 says.
.
The viewer is the command dosview. It is also installed as
/usr/lib/dosview/bin/view, so that it does not take the place of the
system's view command; put /usr/lib/dosview/bin first in PATH to use it
as view.")
set(CPACK_DEBIAN_PACKAGE_NAME ${dosview_debian_package})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The print spooler's library is opened only when a queue is printed on,
# so the package's shared-library scan cannot see it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcups2")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Debian's modes whatever the builder's umask (Debian 13 gives users 0002):
# the install rules set each file's mode, and this the directories' that
# the package's tree is made of.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Only the package's own component: build dir, project, component, subdir.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
include(CPack)
