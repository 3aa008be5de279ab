# Sets XCROSS_STATIC_BUILT_USING, the package's Static-Built-Using: the Debian source packages, at
# their versions, of every file that the link of xcross took in statically, as the release tooling
# in SOURCE_DIR reads them from the linker's map (LINK_MAP). Included by debian-package.cmake,
# after the link.
execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${SOURCE_DIR} /usr/bin/python3 -P
                        -m release linked-packages ${LINK_MAP}
                OUTPUT_VARIABLE packages COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" packages "${packages}")
set(sources "")
foreach(package IN LISTS packages)
  string(REPLACE "\t" ";" fields "${package}")
  list(GET fields 3 source)
  list(GET fields 4 source_version)
  list(APPEND sources "${source} (= ${source_version})")
endforeach()
list(REMOVE_DUPLICATES sources)
list(SORT sources)
list(JOIN sources ", " XCROSS_STATIC_BUILT_USING)
