# Sourced by scripts/check-release: the release's signatures and keys, as users' gpgv, apt and rpm
# take them. Only the keys of keys/ vouch for a release: a release signed by anyone else fails,
# whatever keys it ships. Every key meets the policy of the strictest client the site serves.

# The release's keyrings, xcross-archive-keyring.pgp and the one its package installs (which
# packages.bash finds the same), hold exactly the keys of keys/, and no secret.
keyrings_hold_the_keys_of_keys() {
    keys_keyring >"$work/keys.gpg"
    cmp "$work/keys.gpg" "$dist/$keyring_file" ||
        { echo "  the release's keyring is not the keys of keys/"; return 1; }
    ! gpg --list-packets "$dist/$keyring_file" | grep -q -i secret ||
        { echo "  the release's keyring holds a secret key"; return 1; }
    counted keys "$(project_keys | wc -l)"
}

# The release holds exactly its files, each as SHA256SUMS sums it, and every signature (of
# SHA256SUMS, each suite's InRelease and Release.gpg, the rpm metadata, each rpm) is good and made
# by a key of keys/ that is not revoked there, each InRelease signing its suite's Release byte for
# byte: the release tooling's one verification of a release, which sign-release and publish make
# too. A SHA256SUMS with one byte changed, and an rpm with one byte changed, no longer verify.
signed_by_the_keys_of_keys() {
    local keyring=$work/keys.gpg rpm
    PYTHONPATH=. /usr/bin/python3 -P -m release verify "$dist" | sed 's/^/  /'
    keys_keyring >"$keyring"
    cp "$dist/SHA256SUMS" "$work/changed-sums"
    flip_byte "$work/changed-sums" 0
    ! signed_by "$keyring" "$dist/SHA256SUMS.asc" "$work/changed-sums" ||
        { echo "  SHA256SUMS.asc verifies a changed SHA256SUMS"; return 1; }
    rpm=$(find "$dist" -maxdepth 1 -name '*.rpm' | head -n 1)
    cp "$rpm" "$work/changed.rpm"
    flip_byte "$work/changed.rpm" "$(($(stat -c %s "$work/changed.rpm") - 100))"
    ! rpms_signed_by keys "$work/changed.rpm" || { echo "  a changed rpm verifies"; return 1; }
    counted "changed files refused" 2
}

# policy_faults CERT: what keeps a key from every client the site serves: a primary key that is
# not RSA of 3072 bits or more (RHEL 8's rpm verifies no other), that may not sign, or whose
# signatures Sequoia's standard policy (rpm on Fedora and RHEL 10, and sqv) rejects: a SHA-1
# binding, say.
policy_faults() {
    sq inspect "$1" 2>/dev/null | awk '
        /^ *Public-key algo:/ { algo = $3 }
        /^ *Public-key size:/ && !size { size = $3 }
        /^ *Key flags:/ && !flags { flags = $0 }
        /^ *Invalid:/ { sub(/^ *Invalid: /, ""); print "Sequoia rejects it: " $0 }
        /^ *because:/ { sub(/^ *because: /, ""); print "  because " $0 }
        END {
            if (algo != "RSA") print "its primary key is " (algo ? algo : "unreadable") ", not RSA"
            else if (size < 3072) print "its primary key has " size " bits, fewer than 3072"
            if (flags !~ /signing/) print "its primary key may not sign"
        }'
}

# Every key of keys/ meets the strictest policy of the site's clients.
keys_meet_every_clients_policy() {
    local key faults failed=0
    command -v sq >/dev/null || { echo "  sq is missing: apt-get install sq"; return 1; }
    for key in $(project_keys); do
        faults=$(policy_faults "keys/$key.asc")
        [ -z "$faults" ] || { echo "  key $key:"; sed 's/^/    /' <<<"$faults"; failed=1; }
    done
    [ "$failed" -eq 0 ] && counted keys "$(project_keys | wc -l)"
}

checks+=(keyrings_hold_the_keys_of_keys signed_by_the_keys_of_keys keys_meet_every_clients_policy)
