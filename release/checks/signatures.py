"""The release's signatures, by the keys of keys/ alone, and the keys' policy."""
from release import Failure, keys, verify
from release.checks.context import counted

RSA, SHA512 = "1", "10"  # OpenPGP's numbers for them, as gpg's colon listing gives them


def signed_by_the_keys_of_keys(context):
    """The one verification of a release, as sign-release and publish make it."""
    counted("files verified, and their signatures",
            len(verify.verify(context.dist, context.keys_folder).sums))


def policy_faults(key):
    """What keeps the key in the file KEY from a client: RHEL 8's rpm verifies RSA alone, Sequoia
    rejects SHA-1 bindings, and rpm takes the primary key alone."""
    faults = []
    for row in keys.listing("--show-keys", "--with-sig-list", key):
        if row[0] == "pub" and (row[3] != RSA or int(row[2]) < 3072):
            faults.append(f"its primary key is of algorithm {row[3]} with {row[2]} bits, not "
                          f"RSA of 3072 bits or more")
        if row[0] == "pub" and "s" not in row[11]:
            faults.append("its primary key may not sign")
        if row[0] == "sub":
            faults.append(f"it has a subkey, {row[4]}")
        if row[0] == "sig" and row[15] != SHA512:
            faults.append(f"a binding is made with hash algorithm {row[15]}, not SHA-512 "
                          f"({SHA512})")
    return faults


def keys_meet_every_clients_policy(context):
    """Every key of keys/ meets the strictest policy of the site's clients."""
    fingerprints = keys.project_keys(context.keys_folder)
    said = [f"{context.keys_folder / key}.asc: {'; '.join(faults)}" for key in fingerprints
            if (faults := policy_faults(context.keys_folder / f"{key}.asc"))]
    if said:
        raise Failure(" ".join(said))
    counted("keys", len(fingerprints))


CHECKS = [signed_by_the_keys_of_keys, keys_meet_every_clients_policy]
