# Manual pages, and the Debian package of the three programs.
#
# `cmake --install` lays the programs out as any Unix tool: bin/ and
# share/man/man1/. The Debian package can't: /usr/bin/view and its page
# /usr/share/man/man1/view.1.gz are links that update-alternatives keeps
# for the vi family's read-only mode, and a package file there would break
# them. So the package keeps `view` and its page in /usr/lib/dosview, out
# of everyone's way; a PATH that puts /usr/lib/dosview/bin first gets this
# `view` and, through man's PATH lookup, its page. lptstat and scanpeek
# clash with nothing and go where they belong. The package's files are an
# install component of their own, outside `cmake --install`'s default set.

set(dosview_programs view lptstat scanpeek)
set(dosview_debian_package dosview)
set(dosview_debian_libdir lib/${dosview_debian_package})

foreach(program IN LISTS dosview_programs)
  install(FILES ${PROJECT_SOURCE_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# Debian wants its pages compressed, without a name or time stamp in them so
# that the same source gives the same package.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(debian_man_dir ${PROJECT_BINARY_DIR}/debian-man)
set(debian_pages)
foreach(program IN LISTS dosview_programs)
  set(page ${debian_man_dir}/${program}.1)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/man/${program}.1 ${page}
    COMMAND ${GZIP_EXECUTABLE} -9nf ${page}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${program}.1
    COMMENT "Compressing the manual page ${program}.1"
    VERBATIM)
  list(APPEND debian_pages ${page}.gz)
endforeach()
add_custom_target(debianmanpages ALL DEPENDS ${debian_pages})

install(TARGETS lptstat scanpeek RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)
install(TARGETS view RUNTIME DESTINATION ${dosview_debian_libdir}/bin
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${debian_man_dir}/lptstat.1.gz ${debian_man_dir}/scanpeek.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${debian_man_dir}/view.1.gz
        DESTINATION ${dosview_debian_libdir}/share/man/man1 COMPONENT debian EXCLUDE_FROM_ALL)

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
The view program is installed as /usr/lib/dosview/bin/view, so that it
does not take the place of the system's view command; put
/usr/lib/dosview/bin first in PATH to use it by name.")
set(CPACK_DEBIAN_PACKAGE_NAME ${dosview_debian_package})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Only the package's own component: build dir, project, component, subdir.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
include(CPack)
