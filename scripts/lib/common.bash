# Sourced by the scripts: the machines of cmake/architectures, as cmake/Machines.cmake reads them.

# machines FIELD...: a line for each machine, the values of its FIELDs separated by tabs. A field
# that may be empty goes last: read joins the tabs around an empty one.
machines() { cmake "-DFIELDS=$*" -P "$(dirname "${BASH_SOURCE[0]}")/../../cmake/Machines.cmake"; }

# build_and_test PRESET: configures and builds by the preset, then runs its tests.
build_and_test() { cmake --preset "$1" && cmake --build --preset "$1" && ctest --preset "$1"; }
