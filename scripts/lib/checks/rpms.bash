# Sourced by scripts/check-release: the release's rpms, as rpm, rpmlint and their users see them:
# each holds the program of its machine's static archive, byte for byte, and requires nothing of
# the system; the keyring rpm holds the keys of keys/; rpmlint has no word to say about any of
# them beyond what rpm/rpmlint.toml explains.

# rpm_contents RPM FOLDER: unpacks RPM's files into FOLDER.
rpm_contents() { mkdir -p "$2" && rpm2cpio "$1" | (cd "$2" && cpio -idm --quiet); }

# Each static archive has its rpm, whose program is the archive's own, and which requires only
# rpm's own features (rpmlib(...)): nothing rpm would look for on the system.
rpms_hold_the_static_programs() {
    local archive cpu rpm requires unpacked count=0
    for archive in "$dist"/xcross-"$version"-*-linux.tar.gz; do
        [ -e "$archive" ] || continue
        cpu=${archive##*/xcross-"$version"-} cpu=${cpu%-linux.tar.gz}
        rpm=$dist/xcross-$version-1.$cpu.rpm
        [ -f "$rpm" ] || { echo "  no rpm for the static archive of $cpu"; return 1; }
        unpacked=$work/rpm-$cpu
        rm -rf "$unpacked" && rpm_contents "$rpm" "$unpacked/rpm" &&
            tar -xzf "$archive" -C "$unpacked" || return 1
        cmp "$unpacked/rpm/usr/bin/xcross" "$unpacked/xcross-$version-$cpu-linux/xcross" ||
            { echo "  the program of ${rpm##*/} is not its static archive's"; return 1; }
        requires=$(rpm -qp --requires "$rpm" 2>/dev/null | grep -v '^rpmlib(' || true)
        [ -z "$requires" ] || { echo "  ${rpm##*/} requires" $requires; return 1; }
        count=$((count + 1))
    done
    counted "rpms of static archives" $count
}

# The keyring rpm installs, where the .repo file reads them, exactly the keys of keys/.
keyring_rpm_holds_the_keys() {
    local rpm=$dist/${keyring_package}-$version-1.noarch.rpm installed
    rm -rf "$work/keyring-rpm" && rpm_contents "$rpm" "$work/keyring-rpm" || return 1
    installed=$work/keyring-rpm$rpm_key_file
    cmp -s <(project_keys | while read -r key; do cat "keys/$key.asc"; done) "$installed" || {
        echo "  ${rpm##*/} does not install the keys of keys/ as $rpm_key_file"
        return 1
    }
    counted keys "$(project_keys | wc -l)"
}

# rpmlint, set up by rpm/rpmlint.toml, whose every filter says why, finds nothing to say. It checks
# the signatures with an rpm database that holds the keys of keys/, as a user's does.
rpmlint_is_silent() {
    local rpms=("$dist"/*.rpm) said home=$work/rpmlint-home key
    [ -e "${rpms[0]}" ] || rpms=()
    counted packages ${#rpms[@]} || return 1
    mkdir -p "$home" && echo "%_dbpath $home/rpmdb" >"$home/.rpmmacros" || return 1
    for key in $(project_keys); do
        HOME=$home rpmkeys --import "keys/$key.asc" || return 1
    done
    said=$(HOME=$home rpmlint --config rpm/rpmlint.toml "${rpms[@]}" 2>&1) ||
        { echo "$said"; return 1; }
    grep -q ' 0 errors, 0 warnings' <<<"$said" || { echo "$said"; return 1; }
}

checks+=(rpms_hold_the_static_programs keyring_rpm_holds_the_keys rpmlint_is_silent)
