# Sourced by the scripts: the names of what a release is made of, which release/facts.conf holds,
# and what follows from them.

# The facts of the release that the changelog gives: its version, the time stamp of what it packs
# (seconds since the epoch) and its maintainer ("name <address>"). Sets those three variables.
release_facts() {
    read -r version epoch maintainer < <(cmake -P \
        "$(dirname "${BASH_SOURCE[0]}")/../../cmake/release-facts.cmake")
}

source "$(dirname "${BASH_SOURCE[0]}")/../../release/facts.conf"
read -r -a served_debian <<<"$served_debian"
keyring_file=$keyring_package.pgp
apt_keyring=/usr/share/keyrings/$keyring_file
suite_of() { echo "$suite_prefix$1"; }

# The files that signing adds to a release, and that its SHA256SUMS therefore does not name: the
# signature of SHA256SUMS, for each suite (named by its Release on standard input, one a line)
# its Release signed inline and its detached signature, and the signature of the rpm
# repository's metadata.
signature_files() {
    echo SHA256SUMS.asc
    sed -n -e 's|^\(apt/dists/[^/]*/\)Release$|\1InRelease\n\1Release.gpg|p' \
        -e 's|^rpm/repodata/repomd\.xml$|&.asc|p'
}
