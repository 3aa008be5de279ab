# Sourced by the scripts: the names of facts.bash; the machines of cmake/architectures, as
# cmake/Machines.cmake reads them; a release's sums, and what tells a release from anything else
# (release_version); the keys of keys/ and the signatures they make; and the tools a script
# requires.
source "$(dirname "${BASH_SOURCE[0]}")/facts.bash"

# Prints one line for each machine: its fields as name=value, separated by tabs.
machines() { cmake -P "$(dirname "${BASH_SOURCE[0]}")/../../cmake/Machines.cmake"; }

# read_machine LINE: makes each field of a line of `machines` a variable of that name.
read_machine() {
    local field fields
    IFS=$'\t' read -r -a fields <<<"$1"
    for field in "${fields[@]}"; do declare -g "$field"; done
}

# write_sums FOLDER: the checksum of every file in FOLDER, in name order, as its SHA256SUMS.
write_sums() {
    (cd "$1" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort |
        xargs sha256sum >SHA256SUMS)
}

# The fingerprints of the keys in keys/ (in FOLDER), one a line, checked against their files'
# names: keys/<FINGERPRINT>.asc, one key each.
project_keys() {
    local folder=${1:-keys} file fingerprints
    for file in "$folder"/*.asc; do
        [ -e "$file" ] || continue
        fingerprints=$(gpg --batch --show-keys --with-colons "$file" |
            awk -F: '$1 == "pub" { getline; print $10 }')
        [ "$fingerprints" = "$(basename "$file" .asc)" ] || {
            echo "$file holds the key(s) ${fingerprints:-none}, not the one its name gives" >&2
            return 1
        }
        echo "$fingerprints"
    done
}

# keys_keyring [FOLDER]: writes on standard output the keys of keys/ (in FOLDER) as one binary
# keyring, in the order of their fingerprints.
keys_keyring() {
    local folder=${1:-keys} key keys
    keys=$(project_keys "$folder") || return 1
    for key in $keys; do
        gpg --batch --dearmor <"$folder/$key.asc"
    done
}

# signed_by KEYRING FILE [DATA]: FILE (signed inline, or a detached signature over DATA) carries
# one good signature at least, and every signature it carries is good: made by a key of KEYRING
# that is not revoked and had not expired when it signed, over these very bytes. A key that has
# expired since it signed still vouches for what it signed then: checking a release does not
# depend on the clock. A tool or file that is missing is said as such, never as a bad signature.
signed_by() {
    local file
    command -v gpgv >/dev/null || { echo "gpgv is missing: apt-get install gpgv" >&2; return 2; }
    for file in "$@"; do
        [ -f "$file" ] && [ -r "$file" ] || { echo "cannot read $file" >&2; return 2; }
    done
    # gpgv's status names each signature (NEWSIG) and then what it found of it; KEYEXPIRED gives
    # the time its key expired, VALIDSIG (field 5) the time it signed.
    gpgv --status-fd 1 --keyring "$1" "${@:2}" 2>/dev/null | awk '
        function judge() {
            if (signatures && !(valid && (good || (expired_key && signed < expired)) && !bad))
                failed = 1
        }
        $1 != "[GNUPG:]" { next }
        $2 == "NEWSIG" {
            judge()
            signatures++; good = expired_key = valid = bad = signed = 0; expired = 2 ^ 53
        }
        $2 == "GOODSIG" { good = 1 }
        $2 == "EXPKEYSIG" { expired_key = 1 }
        $2 == "KEYEXPIRED" && $3 < expired { expired = $3 }
        $2 == "VALIDSIG" { valid = 1; signed = $5 }
        $2 ~ /^(BADSIG|ERRSIG|REVKEYSIG|EXPSIG|KEYREVOKED|NO_PUBKEY)$/ { bad = 1 }
        END { judge(); exit !(signatures > 0 && !failed) }'
}

# rpms_signed_by KEYS RPM...: each RPM carries a good signature by a key of KEYS (a folder of
# <FINGERPRINT>.asc, as keys/), as rpm checks it with those keys alone.
rpms_signed_by() {
    local database key status=0
    database=$(mktemp -d)
    for key in "$1"/*.asc; do
        rpmkeys --define "_dbpath $database" --import "$key" || status=2
    done
    [ "$status" -ne 0 ] || rpmkeys --define "_dbpath $database" \
        --define '_pkgverify_level signature' --checksig "${@:2}" >/dev/null 2>&1 || status=1
    rm -rf "$database"
    return "$status"
}

# release_version DIST: the version of the release in DIST, as the name of its keyring package in
# SHA256SUMS, which is signed, gives it; there must be one such name.
release_version() {
    local names
    names=$(sed -n "s/^[0-9a-f]\{64\}  ${keyring_package}_\([^/]*\)_all\.deb\$/\1/p" \
        "$1/SHA256SUMS")
    [ "$(grep -c . <<<"$names")" -eq 1 ] || {
        echo "$1/SHA256SUMS names $(grep -c . <<<"$names") keyring packages, not one:" $names >&2
        return 1
    }
    echo "$names"
}

# requires TOOL PACKAGE...: each TOOL is installed, or the caller stops naming the Debian package
# that has it.
requires() {
    while [ $# -gt 0 ]; do
        command -v "$1" >/dev/null || {
            echo "$(basename "$0"): $1 is missing: install the Debian package $2" \
                "(sudo apt-get install $2), or run scripts/install-deps --release" >&2
            exit 1
        }
        shift 2
    done
}
