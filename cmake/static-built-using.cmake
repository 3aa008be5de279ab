# Sets XCROSS_STATIC_BUILT_USING, the package's Static-Built-Using: the Debian source packages, at
# their versions, of every file that the link of xcross took in statically, as the release tooling
# (the command TOOLING) reads them from the linker's map (LINK_MAP). Included by
# debian-package.cmake, after the link.
execute_process(COMMAND ${TOOLING} static-built-using ${LINK_MAP}
                OUTPUT_VARIABLE XCROSS_STATIC_BUILT_USING OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
