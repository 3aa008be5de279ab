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

# Every signature of SHA256SUMS.asc, and of each suite's InRelease and Release.gpg, is good and
# made by a key of keys/ that is not revoked there, and each InRelease signs its suite's Release
# byte for byte; a SHA256SUMS with one byte changed no longer verifies.
signed_by_the_keys_of_keys() {
    local keyring=$work/keys.gpg release suite count=0
    keys_keyring >"$keyring"
    [ -e "$dist/SHA256SUMS.asc" ] ||
        { echo "  $dist is not signed: sign it with scripts/sign-release"; return 1; }
    signed_by "$keyring" "$dist/SHA256SUMS.asc" "$dist/SHA256SUMS" ||
        { echo "  SHA256SUMS.asc is not signed by the keys of keys/ alone"; return 1; }
    count=$((count + 1))
    cp "$dist/SHA256SUMS" "$work/changed-sums"
    flip_byte "$work/changed-sums" 0
    ! signed_by "$keyring" "$dist/SHA256SUMS.asc" "$work/changed-sums" ||
        { echo "  SHA256SUMS.asc verifies a changed SHA256SUMS"; return 1; }
    for release in "$dist"/apt/dists/*/Release; do
        suite=$(dirname "$release")
        signed_by "$keyring" "$suite/InRelease" && signed_by "$keyring" "$release.gpg" "$release" ||
            { echo "  $suite is not signed by the keys of keys/ alone"; return 1; }
        cmp <(signed_text "$keyring" "$suite/InRelease") "$release" ||
            { echo "  $suite/InRelease signs another text than its Release"; return 1; }
        count=$((count + 2))
    done
    counted signatures $count
}

# Each rpm, and the rpm repository's metadata, carries a good signature by a key of keys/ (rpm
# holds one signature: the oldest signer's); an rpm with one byte changed no longer verifies.
rpms_signed_by_the_keys_of_keys() {
    local keyring=$work/keys.gpg rpms=("$dist"/*.rpm "$dist"/rpm/packages/*.rpm)
    keys_keyring >"$keyring"
    rpms_signed_by keys "${rpms[@]}" ||
        { echo "  the rpms are not all signed by the keys of keys/"; return 1; }
    cp "${rpms[0]}" "$work/changed.rpm"
    flip_byte "$work/changed.rpm" "$(($(stat -c %s "$work/changed.rpm") - 100))"
    ! rpms_signed_by keys "$work/changed.rpm" || { echo "  a changed rpm verifies"; return 1; }
    signed_by "$keyring" "$dist/rpm/repodata/repomd.xml.asc" "$dist/rpm/repodata/repomd.xml" ||
        { echo "  the rpm repository's metadata is not signed by the keys of keys/"; return 1; }
    counted "signed rpms" ${#rpms[@]}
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

checks+=(keyrings_hold_the_keys_of_keys signed_by_the_keys_of_keys rpms_signed_by_the_keys_of_keys
    keys_meet_every_clients_policy)
