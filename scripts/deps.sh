#!/usr/bin/env bash
# Installs the Debian packages this program needs that are not installed yet.
#   scripts/deps.sh          to build and run the program
#   scripts/deps.sh --test   also what the tests use
#   scripts/deps.sh --bench  also what the benchmark uses (an X server for start-up)
#   scripts/deps.sh --fuzz   also clang with libFuzzer for scripts/fuzz.sh
# The sanitizer build (scripts/test.sh --sanitize) needs nothing more than --test: g++
# comes with the address and undefined-behaviour sanitizers' libraries.
set -euo pipefail

# dpkg-dev gives the build Debian's hardening flags (dpkg-buildflags); qt6-l10n-tools
# (lupdate, lrelease) and qt6-tools-dev (their CMake support) compile the translations;
# libseccomp-dev builds the system call filter the WebP tools run under. The program does
# not use libxkbcommon-dev, but Qt's CMake package looks for it and says "Could NOT find
# XKB" where it is missing.
packages=(cmake dpkg-dev g++ libseccomp-dev libxkbcommon-dev make pkgconf qt6-base-dev
    qt6-l10n-tools qt6-qpa-plugins qt6-tools-dev webp)
if [[ "${1:-}" == "--test" ]]; then
    # fonts-noto-cjk draws the Japanese and Chinese window, as those desktops do.
    packages+=(desktop-file-utils appstream file fonts-dejavu-core fonts-noto-cjk groff-base
        man-db strace qt6-translations-l10n xvfb)
    # Outputs with ACLs, extended attributes and inode flags, and a FAT file system
    # mounted through FUSE, each compared with what the tools do by hand.
    packages+=(acl attr e2fsprogs dosfstools fusefat)
    # FUSE file systems of the tests' own: a disk whose reads stall, served under a loop
    # device (tests/slowfs.cpp), and failing disks and network folders: reads that fail, no
    # fallocate, little room (tests/flakyfs.c).
    packages+=(libfuse3-dev)
    # Building and checking the Debian package: debhelper for dpkg-buildpackage,
    # lintian, hardening-check from devscripts and the build-log check blhc.
    packages+=(debhelper lintian devscripts blhc)
    # The program as a native Wayland client: a private weston (its X11 back end runs in
    # Xvfb and gives it a keyboard and pointer that xdotool drives) and Qt's Wayland plugin.
    packages+=(weston qt6-wayland xdotool)
    # A private session bus (dbus-daemon) for the desktop's progress and notifications.
    packages+=(dbus)
elif [[ "${1:-}" == "--fuzz" ]]; then
    # libFuzzer and clang's sanitizer runtimes are in libclang-rt-14-dev, which clang only
    # recommends; llvm-symbolizer (llvm-14) names the functions in a report.
    packages+=(clang libclang-rt-14-dev llvm-14)
elif [[ "${1:-}" == "--bench" ]]; then
    packages+=(xvfb xauth fonts-dejavu-core strace)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing Debian packages: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
