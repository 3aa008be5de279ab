# Sourced by scripts/rehearse: what its checks share, and run_checks, which runs them. A check is a
# function that a file of rehearsal/ adds to `checks`; it says how many things it checked, and
# fails when that is none or when a tool it runs is missing. It reads only the variables that
# scripts/rehearse declares at its top.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"

checks=()

# counted NOUN N: says how many things a check looked at, and fails when that is none.
counted() {
    echo "  checked $2 $1"
    [ "$2" -gt 0 ] || { echo "  nothing to check: no $1"; return 1; }
}

# Fails with a diff when the listing on standard input is not exactly the expected one.
lists() { diff -u <(printf '%s\n' "${@}") -; }

# signatures_in FOLDER: the files that signing added to the release in FOLDER.
signatures_in() {
    local file
    sed 's/^[0-9a-f]*  //' "$1/SHA256SUMS" | signature_files | while read -r file; do
        [ ! -e "$1/$file" ] || echo "$file"
    done
}

# flip_byte FILE OFFSET: changes the byte at OFFSET of FILE, to one it certainly was not.
flip_byte() {
    local byte
    byte=$(od -A n -t u1 -j "$2" -N 1 "$1" | tr -d ' ')
    [ -n "$byte" ] || { echo "  $1 has no byte $2" >&2; return 1; }
    printf "\\$(printf %o $(((byte + 1) % 256)))" |
        dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# fingerprint_of NAME: the fingerprint of the throwaway key that NAME names.
fingerprint_of() {
    gpg --batch --with-colons --list-keys "$1" 2>/dev/null |
        awk -F: '$1 == "fpr" { print $10; exit }'
}

# new_key NAME [GPG-OPTION...]: makes a throwaway key as keys/ takes them, RSA of 4096 bits that
# may sign, valid for two years, and prints its fingerprint.
new_key() {
    gpg --batch --quiet --passphrase '' "${@:2}" --quick-gen-key "$1" rsa4096 sign 2y 2>/dev/null &&
        fingerprint_of "$1"
}

# stranger_key: the fingerprint of a throwaway key that keys/ never holds, made when first asked
# for.
stranger_key() {
    fingerprint_of stranger@xcross.invalid | grep . ||
        new_key 'stranger <stranger@xcross.invalid>'
}

# ago WHEN: the time WHEN ago (as date takes it: '6 months'), as gpg's --faked-system-time takes it.
ago() { echo "$(date -u -d "-$1" +%Y%m%dT%H%M%S)!"; }

# run_checks WHO: runs every check of `checks`, each in a shell of its own that stops at its first
# failing command (bash would not stop it inside an if), says how long each took, and fails unless
# every one passed.
run_checks() {
    local check started status passed=0 failed=0
    for check in "${checks[@]}"; do
        started=$SECONDS
        set +e
        (set -e; "$check")
        status=$?
        set -e
        if [ "$status" -eq 0 ]; then
            passed=$((passed + 1))
            echo "$1: passed $check ($((SECONDS - started)) s)"
        else
            failed=$((failed + 1))
            echo "$1: FAILED $check ($((SECONDS - started)) s)"
        fi
    done
    echo "$1: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}

# A temporary folder for a run's files, which apt's _apt user may read, with a GnuPG home of its
# own for the throwaway keys, whose agent goes with it: sets work and GNUPGHOME.
work_folder() {
    work=$(mktemp -d)
    chmod 0755 "$work"
    export GNUPGHOME=$work/gnupg
    mkdir -m 0700 "$GNUPGHOME"
    trap 'gpgconf --kill all 2>/dev/null; rm -rf "$work"' EXIT
}
