# What is installed beside the program, and the Debian package that holds it all.

# The manual page and the changelog are installed compressed, as Debian keeps them. gzip -n leaves
# the time and the file name out of the header, so that the same text compresses to the same bytes.
find_program(GZIP gzip REQUIRED)
function(xcross_gzip output_variable source)
  get_filename_component(name ${source} NAME)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/doc/${name})
  add_custom_command(OUTPUT ${copy}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
                     COMMAND ${GZIP} -9nf ${copy}
                     DEPENDS ${source} VERBATIM)
  set(${output_variable} ${copy}.gz PARENT_SCOPE)
endfunction()
# The manual page's header names the version and the day of the release.
set(XCROSS_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/man/xcross.1)
configure_file(${PROJECT_SOURCE_DIR}/man/xcross.1.in ${XCROSS_MAN_PAGE} @ONLY)
xcross_gzip(man_page ${XCROSS_MAN_PAGE})
xcross_gzip(changelog_gz ${XCROSS_CHANGELOG})
add_custom_target(compressed-docs ALL DEPENDS ${man_page} ${changelog_gz})

# The license, in Debian's machine-readable copyright format: the terms of LICENSE, each line
# indented by one space and each blank line written as a lone dot.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${license}")
set(copyright_holders "${CMAKE_MATCH_1}")
string(FIND "${license}" "Permission is hereby granted" terms_start)
string(SUBSTRING "${license}" ${terms_start} -1 license_terms)
string(STRIP "${license_terms}" license_terms)
string(REPLACE "\n\n" "\n.\n" license_terms "${license_terms}")
string(REPLACE "\n" "\n " license_terms "${license_terms}")
set(copyright_file ${CMAKE_CURRENT_BINARY_DIR}/doc/copyright)
file(CONFIGURE OUTPUT ${copyright_file} CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: xcross

Files: *
Copyright: ${copyright_holders}
License: Expat
 ${license_terms}
")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${copyright_file} ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The linker's map of what it took in: the notices, the SBOMs and the package's Static-Built-Using
# find in it the Debian packages whose files were linked into the program.
set(XCROSS_LINK_MAP ${CMAKE_CURRENT_BINARY_DIR}/xcross.map)
target_link_options(xcross PRIVATE -Wl,-Map=${XCROSS_LINK_MAP})
# The release tooling, which reads the map, run by Debian's python3: a machine may put another
# python3 first in PATH. What needs it says so when it configures.
set(XCROSS_TOOLING ${CMAKE_COMMAND} -E env PYTHONPATH=${PROJECT_SOURCE_DIR} /usr/bin/python3 -P
                   -m release)
function(xcross_require_tooling what)
  if(NOT EXISTS /usr/bin/python3)
    message(FATAL_ERROR "${what} needs Debian's /usr/bin/python3, which reads what the link took "
                        "in: scripts/install-deps --package")
  endif()
endfunction()

# The Debian package, xcross_<version>_<arch>.deb in the build folder, for the machine the build is
# for: the package presets configure for it, and the release tooling makes it at every build.
option(XCROSS_PACKAGE "Configure for making the Debian package (needs dpkg-dev)" OFF)
if(NOT XCROSS_PACKAGE)
  return()
elseif(NOT XCROSS_MACHINE_FOUND)
  xcross_refuse_machine(triplet "${XCROSS_COMPILER_TRIPLET}" "the Debian package")
endif()
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(DPKG_GENCONTROL dpkg-gencontrol)
if(NOT DPKG_SHLIBDEPS OR NOT DPKG_GENCONTROL)
  message(FATAL_ERROR "the Debian package needs dpkg-shlibdeps and dpkg-gencontrol, which are "
                      "missing: scripts/install-deps --package (Debian's dpkg-dev)")
endif()
xcross_require_tooling("the Debian package")
# dpkg-shlibdeps finds a cross build's libraries in its toolchain's folder.
if(CMAKE_CROSSCOMPILING)
  set(cross_library_dir ${XCROSS_SYSROOT}/lib)
endif()
set(deb ${CMAKE_CURRENT_BINARY_DIR}/xcross_${XCROSS_VERSION}_${XCROSS_ARCH}.deb)
add_custom_target(deb ALL
  COMMAND ${XCROSS_TOOLING} deb ${CMAKE_CURRENT_BINARY_DIR} ${deb} ${XCROSS_ARCH}
          "${XCROSS_MAINTAINER}" "${PROJECT_DESCRIPTION}" ${XCROSS_SOURCE_DATE_EPOCH}
          $<TARGET_FILE:xcross> ${XCROSS_LINK_MAP} ${cross_library_dir}
  BYPRODUCTS ${deb} VERBATIM)
add_dependencies(deb xcross compressed-docs)
