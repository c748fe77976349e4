# The Debian package's compressed files, made as its tree is installed
# (cpack, or cmake --install --component debian), so that only a packaging
# build needs gzip: the manual pages, dosview(1) made from view(1), and the
# changelog. Debian wants them compressed without a name or time stamp in
# them, so that the same source gives the same package.
# Included by the debian component's install code, which sets
# DOSVIEW_SOURCE_DIR, DOSVIEW_MANDIR, DOSVIEW_LIBDIR and DOSVIEW_DOCDIR.
find_program(DOSVIEW_GZIP gzip)
if(NOT DOSVIEW_GZIP)
  message(FATAL_ERROR "The Debian package's pages are compressed with gzip: install the Debian package gzip")
endif()

# Each install makes its files in a directory of its own, so that two
# packages built at once from one build tree don't meet.
string(RANDOM LENGTH 12 token)
set(work "$ENV{TMPDIR}")
if(NOT IS_DIRECTORY "${work}")
  set(work /tmp)
endif()
set(work "${work}/dosview-debian-${token}")
file(MAKE_DIRECTORY "${work}")

# debian_compressed(SOURCE NAME DESTINATION): SOURCE as NAME.gz in
# DESTINATION of the package's tree, mode 0644.
function(debian_compressed source name destination)
  file(COPY_FILE "${source}" "${work}/${name}")
  execute_process(COMMAND "${DOSVIEW_GZIP}" -9nf "${work}/${name}" COMMAND_ERROR_IS_FATAL ANY)
  file(INSTALL "${work}/${name}.gz" DESTINATION "${CMAKE_INSTALL_PREFIX}/${destination}"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

set(man "${DOSVIEW_SOURCE_DIR}/man")
debian_compressed("${man}/lptstat.1" lptstat.1 "${DOSVIEW_MANDIR}/man1")
debian_compressed("${man}/scanpeek.1" scanpeek.1 "${DOSVIEW_MANDIR}/man1")
debian_compressed("${man}/view.1" view.1 "${DOSVIEW_LIBDIR}/share/man/man1")
execute_process(
  COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${man}/view.1" "-DOUTPUT=${work}/dosview.1.page"
          -P "${DOSVIEW_SOURCE_DIR}/cmake/dosviewpage.cmake"
  COMMAND_ERROR_IS_FATAL ANY)
debian_compressed("${work}/dosview.1.page" dosview.1 "${DOSVIEW_MANDIR}/man1")
debian_compressed("${DOSVIEW_SOURCE_DIR}/cmake/debian/changelog" changelog "${DOSVIEW_DOCDIR}")
file(REMOVE_RECURSE "${work}")
