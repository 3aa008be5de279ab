"""python3 -m release COMMAND ARGUMENT...: one command of the tooling, as scripts/ runs it."""
import importlib
import sys

from release import Failure, report

# Each command's usage, the function that runs it, and which arguments it takes.
COMMANDS = {
    "release": ("scripts/release [--uncommitted] [--verbose]", "host.main",
                lambda arguments: set(arguments) <= {"--uncommitted", "--verbose"}),
    "build": ("python3 -m release build [--uncommitted] [--verbose]", "build.main",
              lambda arguments: set(arguments) <= {"--uncommitted", "--verbose"}),
    "publish": ("scripts/publish DIST SITE", "publish.main", lambda arguments: len(arguments) == 2),
    "sign-release": ("XCROSS_SIGNING_KEY='FINGERPRINT...' scripts/sign-release [DIST]",
                     "sign.main", lambda arguments: len(arguments) <= 1),
    "check-release": ("scripts/check-release DIST", "checks.main",
                      lambda arguments: len(arguments) == 1),
    "rebuild": ("scripts/rebuild DIST", "rebuild.main", lambda arguments: len(arguments) == 1),
    "verify": ("python3 -m release verify DIST", "verify.main",
               lambda arguments: len(arguments) == 1),
    "deb": ("python3 -m release deb BUILD OUTPUT ARCH MAINTAINER SUMMARY EPOCH BINARY "
            "LINKER-MAP [LIBRARY-DIR]", "packages.xcross_deb",
            lambda arguments: len(arguments) in (8, 9)),
    "quick-start": ("python3 -m release quick-start [REVISION]", "quickstart.main",
                    lambda arguments: len(arguments) <= 1),
    "clean-systems": ("python3 -m release clean-systems", "host.clean_systems",
                      lambda arguments: not arguments),
    "check-facts": ("python3 -m release check-facts", "archives.check_facts",
                    lambda arguments: not arguments),
    "notices": ("python3 -m release notices LINKER-MAP VERSION MACHINE", "notices.main",
                lambda arguments: len(arguments) == 3),
}


def run(command, arguments):
    if command not in COMMANDS or not COMMANDS[command][2](arguments):
        usage = COMMANDS[command][0] if command in COMMANDS else \
            " | ".join(usage for usage, _, _ in COMMANDS.values())
        raise Failure(f"usage: {usage}", status=2)
    module, function = COMMANDS[command][1].split(".")
    getattr(importlib.import_module(f"release.{module}"), function)(*arguments)


def main():
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    try:
        run(command, sys.argv[2:])
    except ModuleNotFoundError as missing:
        package = {"debian": "python3-debian"}.get(missing.name, missing.name)
        print(f"{command}: Python's {missing.name} is missing: install the Debian package "
              f"{package}", file=sys.stderr)
        sys.exit(2)
    except Failure as failure:
        print(f"{report.tail()}{command}: {failure}", file=sys.stderr)
        sys.exit(failure.status)
    except KeyboardInterrupt:
        print(f"{command}: interrupted", file=sys.stderr)
        sys.exit(130)


main()
