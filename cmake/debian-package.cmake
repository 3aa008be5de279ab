# cmake -DBUILD_DIR=... -DOUTPUT=<.deb> -DARCH=... -DMAINTAINER=... -DSUMMARY=...
#       -DDESCRIPTION=<file> -DCHANGELOG=... -DEPOCH=... -DBINARY=... [-DLIBRARY_DIR=...]
#       -DLINK_MAP=... -DTOOLING=<command> -P cmake/debian-package.cmake
# Makes the Debian package of the build in BUILD_DIR once, as Debian's own are made: the files that
# `cmake --install` puts under /usr, stripped, every folder 755 and every control file 644 whatever
# the umask; their md5sums; the control file written by dpkg-gencontrol, which counts
# Installed-Size from the files alone and takes Depends from dpkg-shlibdeps (debian-depends.cmake)
# and Static-Built-Using from the linker's map (static-built-using.cmake); and dpkg-deb, which
# stamps every member with EPOCH. The same build packs to the same bytes on any file system.
set(work ${BUILD_DIR}/debian-package)
set(root ${work}/root)
file(REMOVE_RECURSE ${work})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${root}
                        ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr --strip
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
list(SORT files)
set(md5sums "")
foreach(file IN LISTS files)
  file(MD5 ${root}/${file} sum)
  string(APPEND md5sums "${sum}  ${file}\n")
endforeach()
file(WRITE ${root}/DEBIAN/md5sums "${md5sums}")

set(WORK_DIR ${work}/shlibdeps)
include(${CMAKE_CURRENT_LIST_DIR}/debian-depends.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/static-built-using.cmake)
file(READ ${DESCRIPTION} description)
string(STRIP "${description}" description)
string(REPLACE "\n" "\n " description "${description}")
file(WRITE ${work}/control "Source: xcross
Maintainer: ${MAINTAINER}
Section: utils
Priority: optional

Package: xcross
Architecture: any
Depends: \${shlibs:Depends}
Static-Built-Using: \${xcross:Static-Built-Using}
Description: ${SUMMARY}
 ${description}
")
file(WRITE ${work}/substvars "shlibs:Depends=${XCROSS_DEPENDS}
xcross:Static-Built-Using=${XCROSS_STATIC_BUILT_USING}
")
execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${ARCH}
                        dpkg-gencontrol -pxcross -c${work}/control -l${CHANGELOG}
                        -f${work}/files -T${work}/substvars -P${root}
                WORKING_DIRECTORY ${work} COMMAND_ERROR_IS_FATAL ANY)

file(CHMOD_RECURSE ${root} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD ${root}/DEBIAN/control ${root}/DEBIAN/md5sums PERMISSIONS OWNER_READ OWNER_WRITE
     GROUP_READ WORLD_READ)
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${EPOCH}
                        dpkg-deb --root-owner-group -Zxz --build ${root} ${OUTPUT}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${work})
