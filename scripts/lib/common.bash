# Sourced by the scripts: the machines of cmake/architectures, as cmake/Machines.cmake reads them.

# machines FIELD...: a line for each machine, the values of its FIELDs separated by tabs. A field
# that may be empty goes last: read joins the tabs around an empty one.
machines() { cmake "-DFIELDS=$*" -P "$(dirname "${BASH_SOURCE[0]}")/../../cmake/Machines.cmake"; }

# build PRESET: configures and builds by the preset; build_and_test runs its tests then.
build() { cmake --preset "$1" && cmake --build --preset "$1"; }
build_and_test() { build "$1" && ctest --preset "$1"; }
