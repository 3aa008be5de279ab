import os
import re

import pytest

from conftest import RPM
from release import Failure, verify

SIGNED, EXPIRES = 1767225600, 1800000000


def status(*words):
    return "\n".join(f"[GNUPG:] {w}" for w in words)


GOOD = ("NEWSIG", "GOODSIG 1 key", f"VALIDSIG F 2026-01-01 {SIGNED}")


@pytest.mark.parametrize("lines, verdict", [
    (GOOD, True),
    (GOOD + GOOD, True),
    ((), False),
    (("NEWSIG", "GOODSIG 1 key"), False),
    (GOOD + ("NEWSIG", "BADSIG 1 key"), False),
    (("NEWSIG", "ERRSIG 1 1 10 00 1 9", "NO_PUBKEY 1"), False),
    (("NEWSIG", "REVKEYSIG 1 key", f"VALIDSIG F 2026-01-01 {SIGNED}"), False),
    (("NEWSIG", "GOODSIG 1 key", "KEYREVOKED", f"VALIDSIG F 2026-01-01 {SIGNED}"), False),
    (("NEWSIG", f"KEYEXPIRED {EXPIRES}", "EXPKEYSIG 1 key",
      f"VALIDSIG F 2026-01-01 {SIGNED}"), True),
    (("NEWSIG", f"KEYEXPIRED {SIGNED - 1}", "EXPKEYSIG 1 key",
      f"VALIDSIG F 2026-01-01 {SIGNED}"), False),
    (("NEWSIG", "EXPSIG 1 key", f"VALIDSIG F 2026-01-01 {SIGNED}"), False),
], ids=["good", "two good", "none", "no VALIDSIG", "one bad of two", "unknown key", "revoked",
        "key revoked", "key expired since", "key expired before", "signature expired"])
def test_judges_gpgv_status(lines, verdict):
    assert verify.judge(status(*lines)) is verdict


def stray_file(dist):
    (dist / "apt" / "notes.txt").write_text("hello")
    return "apt/notes.txt"


def symlinked_file(dist):
    (dist / "rpm" / "packages" / RPM).unlink()
    (dist / "rpm" / "packages" / RPM).symlink_to(dist / RPM)
    return f"rpm/packages/{RPM} (not a regular file)"


def fifo(dist):
    os.mkfifo(dist / "apt" / "pool" / "fifo")
    return "apt/pool/fifo (not a regular file)"


def lost_signature(dist):
    (dist / "rpm" / "repodata" / "repomd.xml.asc").unlink()
    return "is not signed: it lacks rpm/repodata/repomd.xml.asc"


def not_a_release(dist):
    (dist / "NOT-A-RELEASE").write_text("Not a release: made with uncommitted changes\n")
    verify.write_sums(dist)
    return "is marked NOT-A-RELEASE"


@pytest.mark.parametrize("tamper", [stray_file, symlinked_file, fifo, lost_signature,
                                    not_a_release])
def test_a_release_is_exactly_its_files(release_a, copy_of, tamper):
    dist = copy_of(release_a)
    said = tamper(dist)
    with pytest.raises(Failure, match=re.escape(said)):
        verify.exact_release(dist)
