"""python3 -m release COMMAND ARGUMENT...: runs one command of the release tooling, as the short
files of scripts/ do, and turns an expected failure into one line and its exit status."""
import sys

from release import Failure

USAGE = {
    "release": "scripts/release [--uncommitted]",
    "publish": "scripts/publish DIST SITE",
    "sign-release": "XCROSS_SIGNING_KEY='FINGERPRINT...' scripts/sign-release [DIST]",
    "check-release": "scripts/check-release DIST",
    "verify": "python3 -P -m release verify DIST",
    "bom": "python3 -P -m release bom ARTIFACT SOURCE-ARCHIVE [LINKER-MAP]",
    "deb": "python3 -P -m release deb BUILD OUTPUT ARCH MAINTAINER SUMMARY EPOCH BINARY "
           "LINKER-MAP [LIBRARY-DIR]",
    "notices": "python3 -P -m release notices LINKER-MAP VERSION MACHINE",
}


def run(command, arguments):
    if command == "release" and arguments in ([], ["--uncommitted"]):
        from release import build

        build.main(*arguments)
    elif command == "check-release" and len(arguments) == 1:
        from release import checks

        checks.main(*arguments)
    elif command == "publish" and len(arguments) == 2:
        from release import publish

        publish.main(*arguments)
    elif command == "sign-release" and len(arguments) <= 1:
        from release import sign

        sign.main(*arguments)
    elif command == "bom" and len(arguments) in (2, 3):
        from release import sbom

        sbom.main(*arguments)
    elif command == "deb" and len(arguments) in (8, 9):
        from release import packages

        packages.xcross_deb(*arguments)
    elif command == "notices" and len(arguments) == 3:
        from release import notices

        print(notices.notices(*arguments), end="")
    elif command == "verify" and len(arguments) == 1:
        from release import verify

        verify.main(*arguments)
    else:
        raise Failure("usage: " + USAGE.get(command, " | ".join(USAGE.values())), status=2)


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
        print(f"{command}: {failure}", file=sys.stderr)
        sys.exit(failure.status)
    except KeyboardInterrupt:
        print(f"{command}: interrupted", file=sys.stderr)
        sys.exit(130)


main()
