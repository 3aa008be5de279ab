"""The release's signatures and keys, as users' gpgv, apt and rpm take them. Only the keys of
keys/ vouch for a release: a release signed by anyone else fails, whatever keys it ships. Every
key meets the policy of the strictest client the site serves."""
import re

from release import Failure, facts, keys, tools, verify
from release.checks import counted


def keyrings_hold_the_keys_of_keys(context):
    """The release's keyrings, the .pgp and the one its package installs (which packages.py
    finds the same), hold exactly the keys of keys/, and no secret."""
    keyring = context.dist / facts.KEYRING_FILE
    if keyring.read_bytes() != keys.keyring(context.keys_folder):
        raise Failure("the release's keyring is not the keys of keys/")
    if "secret" in keys.gpg("--list-packets", str(keyring)).stdout.decode().lower():
        raise Failure("the release's keyring holds a secret key")
    counted("keys", len(keys.project_keys(context.keys_folder)))


def signed_by_the_keys_of_keys(context):
    """The release holds exactly its files, each as SHA256SUMS sums it, and every signature is
    good and made by a key of keys/: the release tooling's one verification of a release, which
    sign-release and publish make too."""
    counted("files verified, and their signatures",
            len(verify.verify(context.dist, context.keys_folder).sums))


def key_blocks(inspected):
    """The keys of sq's report, the primary first, each as its fields."""
    blocks = []
    for line in inspected.splitlines():
        name, _, value = line.strip().partition(": ")
        if name in ("Fingerprint", "Subkey"):
            blocks.append({"key": "primary key" if name == "Fingerprint" else f"subkey {value}"})
        elif blocks and name not in blocks[-1]:
            blocks[-1][name] = value
    return blocks


def policy_faults(key):
    """What keeps a key from every client the site serves: a primary key that may not sign, a
    key that signs (the primary or a subkey, which gpg signs with when it is the newest) that is
    not RSA of 3072 bits or more (RHEL 8's rpm verifies no other), or signatures that Sequoia's
    standard policy (rpm on Fedora and RHEL 10, and sqv) rejects: a SHA-1 binding, say."""
    inspected = tools.run("sq", "inspect", str(key), check=False).stdout.decode()
    faults = [f"Sequoia rejects it: {reason}" for reason in
              re.findall(r"^ *Invalid: (.*)$", inspected, re.MULTILINE)]
    faults += [f"  because {reason}" for reason in
               re.findall(r"^ *because: (.*)$", inspected, re.MULTILINE)]
    blocks = key_blocks(inspected)
    if not blocks or "signing" not in blocks[0].get("Key flags", ""):
        faults.append("its primary key may not sign")
    for block in blocks:
        if "signing" not in block.get("Key flags", ""):
            continue
        algorithm = block.get("Public-key algo", "unreadable")
        bits = int(block.get("Public-key size", "0 bits").split()[0])
        if algorithm != "RSA":
            faults.append(f"its {block['key']} signs, and is {algorithm}, not RSA")
        elif bits < 3072:
            faults.append(f"its {block['key']} signs with {bits} bits, fewer than 3072")
    return faults


def keys_meet_every_clients_policy(context):
    """Every key of keys/ meets the strictest policy of the site's clients."""
    tools.require("sq")
    fingerprints = keys.project_keys(context.keys_folder)
    faults = {key: policy_faults(context.keys_folder / f"{key}.asc") for key in fingerprints}
    said = [f"key {key}:\n    " + "\n    ".join(found) for key, found in faults.items() if found]
    if said:
        raise Failure("\n  ".join(said))
    counted("keys", len(fingerprints))


CHECKS = [keyrings_hold_the_keys_of_keys, signed_by_the_keys_of_keys,
          keys_meet_every_clients_policy]
