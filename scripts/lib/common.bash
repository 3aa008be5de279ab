# Sourced by the scripts: the names of facts.bash; the machines of cmake/architectures, as
# cmake/Machines.cmake reads them; a release's sums; and whether a file is signed by a keyring.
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
