"""The release's signatures and keys, as users' gpgv, apt and rpm take them. Only the keys of
keys/ vouch for a release: a release signed by anyone else fails, whatever keys it ships. Every
key meets the policy of the strictest client the site serves."""
from release import Failure, keys, verify
from release.checks.context import counted

RSA, SHA512 = "1", "10"  # OpenPGP's numbers for them, as gpg's colon listing gives them


def signed_by_the_keys_of_keys(context):
    """The release holds exactly its files, each as SHA256SUMS sums it, and every signature is
    good and made by a key of keys/: the release tooling's one verification of a release, which
    sign-release and publish make too."""
    counted("files verified, and their signatures",
            len(verify.verify(context.dist, context.keys_folder).sums))


def policy_faults(key):
    """What keeps the key in the file KEY from a client the site serves: RHEL 8's rpm verifies
    RSA alone, Sequoia (rpm on Fedora and RHEL 10, sqv) rejects SHA-1 bindings, and rpm takes the
    primary key alone. So it is one RSA key of 3072 bits or more, that signs, with no subkey,
    every binding made with SHA-512."""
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
