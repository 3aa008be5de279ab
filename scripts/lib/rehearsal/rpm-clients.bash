# Sourced by scripts/rehearse after site.bash, whose releases A, B and C (keys 1, 1+2, 2) it
# publishes anew into a site of its own: the README's dnf and zypper blocks, each run in a Debian
# system that debootstrap makes and that the client manages whole, as a user's (their gpgkey file
# is read from the system they manage), with a stand-in for sudo, as root is running them already.
# Each client installs A with its block, and updates to B and to C through the rotation of the
# keys; on other systems, each block sets up nothing when the key is not the one named, and each
# client refuses a repository whose rpm was changed after its metadata was made, whose metadata a
# stranger signed (and whose site offers the stranger's key), or whose rpm a stranger signed.

# The clients, each with its block (the one whose heading names it) and its update commands.
rpm_clients=(dnf zypper)
declare -A update_commands=(
    [dnf]='dnf upgrade -y --refresh'
    [zypper]="rpm --import $rpm_key_file && zypper --non-interactive refresh &&
        zypper --non-interactive update"
)

# What each refusal says, in dnf's words or zypper's.
declare -A refusals=(
    [wrong-key]='nothing was set up'
    [changed-rpm]="checksum doesn't match\|Signature verification failed"
    [stranger-metadata]='signature verification error\|Signature verification failed for repomd.xml'
    [stranger-rpm]='GPG check FAILED\|public key is not available'
)

# rpm_block CLIENT SITE FINGERPRINT: the README's block for CLIENT, with the site and fingerprint.
rpm_block() {
    awk -v client="$1" '/^#+ / { heading = $0 }
        /^XCROSS_SITE=/ && index(heading, client) { on = 1 } on && /^```$/ { exit } on' README.md |
        sed "s|^XCROSS_SITE=.*|XCROSS_SITE=$2|; s|^XCROSS_FINGERPRINT=.*|XCROSS_FINGERPRINT=$3|"
}

# A Debian system of this machine's release, with dnf and zypper, made once: each case copies it.
base_system() {
    local codename mirror
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mirror=$(apt-get indextargets --format '$(REPO_URI)' "Release: $codename" \
        "Identifier: Packages" | head -n 1)
    [ -n "$mirror" ] || { echo "  apt knows no mirror of Debian $codename"; return 1; }
    debootstrap --variant=minbase --include=dnf,zypper,curl,gpg,ca-certificates "$codename" \
        "$work/rpm-base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
        { tail -n 20 "$work/debootstrap.log"; return 1; }
    printf '#!/bin/sh\nexec "$@"\n' >"$work/rpm-base/usr/local/bin/sudo"
    chmod 0755 "$work/rpm-base/usr/local/bin/sudo"
    # As on an rpm distribution: the folders of .repo files, and one rpm database, the system's,
    # for rpm, dnf and zypper alike (Debian's rpm keeps its own in ~/.rpmdb).
    mkdir -p "$work/rpm-base/etc/yum.repos.d" "$work/rpm-base/etc/zypp/repos.d" \
        "$work/rpm-base/etc/rpm"
    echo '%_dbpath /var/lib/rpm' >"$work/rpm-base/etc/rpm/macros.dbpath"
}

# system NAME: a fresh copy of the base system, with /proc, for one client.
system() {
    cp -a "$work/rpm-base" "$work/$1" && mount -t proc proc "$work/$1/proc" &&
        echo "$work/$1" >>"$work/rpm-systems"
}

# Stops what the clients left running in the systems (dnf, the gpg-agent of its keyring), and
# unmounts their /proc.
leave_systems() {
    local root process
    while read -r root; do
        for process in /proc/[0-9]*; do
            [ "$(readlink "$process/root" 2>/dev/null)" != "$root" ] || kill "${process#/proc/}"
        done 2>/dev/null
        umount "$root/proc"
    done <"$work/rpm-systems"
}

# in_system ROOT COMMAND: runs the shell command in ROOT, as root there, its output shown indented.
in_system() {
    chroot "$1" env -i PATH=/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
        sh -c "$2" 2>&1 | sed 's/^/      /'
    return "${PIPESTATUS[0]}"
}

# said LOG N: the last N lines of a client's LOG that say something, but for Debian's rpm, which
# warns at each package that rpm is not Debian's tool.
said() { grep -v -e '^ *$' -e 'rpm: ' -e '^ *Additional rpm output:$' "$1" | tail -n "$2"; }

# rpm_installed ROOT PACKAGE: the version of PACKAGE that ROOT's rpm database holds, or none.
rpm_installed() {
    local installed
    installed=$(chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        rpm -q --qf '%{VERSION}' "$2" 2>/dev/null) || installed=none
    echo "$installed"
}

# has_versions ROOT VERSION: xcross and its keyring are at VERSION in ROOT, and xcross draws.
has_versions() {
    local package
    for package in xcross "$keyring_package"; do
        [ "$(rpm_installed "$1" "$package")" = "$2" ] ||
            { echo "  $package is $(rpm_installed "$1" "$package") in $1, not $2"; return 1; }
    done
    [ "$(echo 5 | chroot "$1" /usr/bin/xcross)" = $'X   X\n X X \n  X  \n X X \nX   X' ] ||
        { echo "  the xcross installed in $1 does not draw"; return 1; }
}

# block_sets_up_nothing CLIENT ROOT SITE FINGERPRINT WHY: the block fails, saying WHY, and leaves
# neither xcross, nor a key file, nor a .repo.
block_sets_up_nothing() {
    local root=$2
    rpm_block "$1" "$3" "$4" >"$root/block.sh"
    if in_system "$root" 'sh /block.sh' >"$root/block.log"; then
        echo "  $1's block succeeded on $5"; cat "$root/block.log"; return 1
    fi
    [ "$(rpm_installed "$root" xcross)" = none ] &&
        [ ! -e "$root$rpm_key_file" ] && [ -z "$(find "$root/etc" -name xcross.repo)" ] ||
        { echo "  $1's block left xcross, a key or a .repo on $5"; return 1; }
    grep -q -i -e "$6" "$root/block.log" || { cat "$root/block.log"; return 1; }
    echo "    $1, $5: refused, nothing set up; it says"
    grep -i -m 3 -e "$6" "$root/block.log"
}

# resign_rpm SITE RPM KEY: RPM of SITE's repository signed by KEY, and the metadata made anew and
# signed by key 1, as the site's own.
resign_rpm() {
    rpmsign --addsign --define "_gpg_name $3" --define "__gpg $(command -v gpg)" "$1/rpm/$2" \
        >/dev/null 2>&1 &&
        createrepo_c --quiet --no-database --general-compress-type=gz "$1/rpm" >/dev/null &&
        gpg --batch --yes --local-user="$key1" --armor --detach-sign \
            --output "$1/rpm/repodata/repomd.xml.asc" "$1/rpm/repodata/repomd.xml"
}

rpm_clients_install_update_and_refuse() {
    local site=$work/rpm-site address client root stranger rpm release previous count=0
    : >"$work/rpm-systems"
    trap 'kill "$(cat "$work/http.pid")" 2>/dev/null; leave_systems' EXIT
    base_system || return 1
    echo "  debootstrap made a Debian system with $(chroot "$work/rpm-base" dpkg-query -W \
        -f '${Package} ${Version}, ' dnf zypper rpm)as each client's"
    cp -a "$site_of_a" "$site"
    address=$(serve "$work") || return 1
    for client in "${rpm_clients[@]}"; do
        root=$work/rpm-$client
        system "rpm-$client" || return 1
        rpm_block "$client" "$address/rpm-site" "$key1" >"$root/block.sh" &&
            in_system "$root" 'sh /block.sh' >"$root/install.log" ||
            { cat "$root/install.log"; return 1; }
        has_versions "$root" "$version" || { cat "$root/install.log"; return 1; }
        echo "  A: $client installs xcross $version with its block:"
        said "$root/install.log" 6
    done
    count=$((count + 1))
    previous=$version
    for release in "$b:$version_b" "$c:$version_c"; do
        cp "$site/rpm/repodata/repomd.xml.asc" "$work/previous-repomd.xml.asc"
        "${release%%:*}/scripts/publish" "${release%%:*}/dist" "$site" >/dev/null || return 1
        # As a client sees the site between publish's last two writes: the new repomd.xml and the
        # signature of the old one.
        cp "$site/rpm/repodata/repomd.xml.asc" "$work/repomd.xml.asc"
        cp "$work/previous-repomd.xml.asc" "$site/rpm/repodata/repomd.xml.asc"
        for client in "${rpm_clients[@]}"; do
            root=$work/rpm-$client
            ! in_system "$root" "${update_commands[$client]}" >"$root/midway.log" &&
                has_versions "$root" "$previous" ||
                { echo "  $client updated from a half-published site"; cat "$root/midway.log"
                    return 1; }
        done
        echo "  $(basename "${release%%:*}" | tr a-z A-Z), half published: each client's update" \
            "fails and leaves $previous installed"
        mv "$work/repomd.xml.asc" "$site/rpm/repodata/repomd.xml.asc"
        for client in "${rpm_clients[@]}"; do
            root=$work/rpm-$client
            in_system "$root" "${update_commands[$client]}" >"$root/update.log" &&
                has_versions "$root" "${release#*:}" || { cat "$root/update.log"; return 1; }
            echo "  $(basename "${release%%:*}" | tr a-z A-Z): ${update_commands[$client]}" \
                "takes xcross ${release#*:}:"
            said "$root/update.log" 4
        done
        previous=${release#*:}
        count=$((count + 1))
    done

    stranger=$(stranger_key) || return 1
    rpm=xcross-$version-1.$(uname -m).rpm
    for case in wrong-key changed-rpm stranger-metadata stranger-rpm; do
        cp -a "$site_of_a" "$work/rpm-$case"
        case $case in
            wrong-key)
                gpg --batch --armor --export "$stranger" >"$work/rpm-$case/keys/$key1.asc" ;;
            changed-rpm)
                flip_byte "$work/rpm-$case/rpm/packages/$rpm" \
                    "$(($(stat -c %s "$work/rpm-$case/rpm/packages/$rpm") - 100))" ;;
            stranger-metadata)
                gpg --batch --yes --local-user="$stranger" --armor --detach-sign \
                    --output "$work/rpm-$case/rpm/repodata/repomd.xml.asc" \
                    "$work/rpm-$case/rpm/repodata/repomd.xml" &&
                    gpg --batch --armor --export "$stranger" \
                        >"$work/rpm-$case/rpm/repodata/repomd.xml.key" ;;
            stranger-rpm) resign_rpm "$work/rpm-$case" "packages/$rpm" "$stranger" ;;
        esac || return 1
        for client in "${rpm_clients[@]}"; do
            system "rpm-$case-$client" &&
                block_sets_up_nothing "$client" "$work/rpm-$case-$client" \
                    "$address/rpm-$case" "$key1" "$case" "${refusals[$case]}" || return 1
            count=$((count + 1))
        done
    done
    counted "installs, updates and refusals" $count
}

checks+=(rpm_clients_install_update_and_refuse)
