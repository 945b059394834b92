#!/usr/bin/env bash
# Checks that an install puts every file where desktops and package managers look for it,
# and nothing else.
#   check_install.sh prefix BUILD_DIR BINDIR DATADIR
#       cmake --install into a temporary prefix
#   check_install.sh deb BUILD_DIR BINDIR DATADIR
#       cpack -G DEB into a temporary folder; the package's control fields and files
# BINDIR and DATADIR are the install folders relative to the prefix (GNUInstallDirs).
set -euo pipefail

mode=$1 build=$2 bindir=$3 datadir=$4
id=org.morvane.Converter
icon_sizes=(16 32 48 64 128 256)

work=$(mktemp -d)
# Installs and cpack rewrite the build folder's install_manifest.txt. Put back the one a
# user's own install left, which the README uninstalls with.
manifest=$build/install_manifest.txt
[[ -f $manifest ]] && cp -p "$manifest" "$work/manifest"
cleanup() {
    if [[ -f $work/manifest ]]; then
        cp -p "$work/manifest" "$manifest"
    else
        rm -f "$manifest"
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The files under an install prefix, one relative path a line, sorted.
expected_files() {
    {
        echo "$bindir/morvane-converter"
        echo "$datadir/applications/$id.desktop"
        echo "$datadir/metainfo/$id.metainfo.xml"
        echo "$datadir/icons/hicolor/scalable/apps/$id.svg"
        for size in "${icon_sizes[@]}"; do
            echo "$datadir/icons/hicolor/${size}x${size}/apps/$id.png"
        done
        echo "share/doc/morvane-converter/copyright"
    } | sort
}

check_prefix() {
    local prefix=$1
    diff -u <(expected_files) <(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort) ||
        fail "installed files differ from the expected ones (- expected, + installed)"

    [[ -x $prefix/$bindir/morvane-converter ]] || fail "the program is not executable"
    for size in "${icon_sizes[@]}"; do
        local png=$prefix/$datadir/icons/hicolor/${size}x${size}/apps/$id.png
        file -b "$png" | grep -q "^PNG image data, $size x $size," ||
            fail "$png is not a ${size}x${size} PNG: $(file -b "$png")"
    done
    file -b "$prefix/$datadir/icons/hicolor/scalable/apps/$id.svg" | grep -q SVG ||
        fail "the scalable icon is not an SVG"

    local entry=$prefix/$datadir/applications/$id.desktop
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
    grep -qx "Icon=$id" "$entry" || fail "the desktop entry does not name the icon $id"
    grep -qx "Exec=morvane-converter" "$entry" || fail "the desktop entry does not start the program"
    appstreamcli validate --no-net --pedantic "$prefix/$datadir/metainfo/$id.metainfo.xml" ||
        fail "appstreamcli rejects the metadata"
}

case $mode in
prefix)
    cmake --install "$build" --prefix "$work/prefix"
    check_prefix "$work/prefix"
    ;;
deb)
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out"
    deb=$work/out/morvane-converter_1.0.0_$(dpkg --print-architecture).deb
    [[ -f $deb ]] || fail "no $(basename "$deb"); cpack wrote: $(ls "$work/out")"
    dpkg-deb --info "$deb"

    [[ $(dpkg-deb --field "$deb" Package) == morvane-converter ]] || fail "wrong package name"
    [[ $(dpkg-deb --field "$deb" Section) == graphics ]] || fail "section is not graphics"
    [[ -n $(dpkg-deb --field "$deb" Maintainer) ]] || fail "no maintainer"
    [[ -n $(dpkg-deb --field "$deb" Homepage) ]] || fail "no homepage"
    [[ -n $(dpkg-deb --field "$deb" Description) ]] || fail "no description"
    depends=$(dpkg-deb --field "$deb" Depends)
    # Tools the program starts and the platform plugins, then libraries found by
    # dpkg-shlibdeps, with a version.
    for package in webp qt6-qpa-plugins; do
        [[ ", $depends," == *", $package,"* ]] || fail "Depends lacks $package: $depends"
    done
    for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
        [[ $depends =~ (^|, )"$library"\ \(\>=\ [^\)]+\) ]] ||
            fail "Depends lacks $library with a version: $depends"
    done

    # Everything under /usr, owned by root, the program stripped of debug data.
    dpkg-deb --contents "$deb" | awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' ||
        fail "files not owned by root"
    dpkg-deb --extract "$deb" "$work/root"
    [[ -z $(cd "$work/root" && find . -mindepth 1 -maxdepth 1 ! -name usr) ]] ||
        fail "files outside /usr"
    check_prefix "$work/root/usr"
    file -b "$work/root/usr/$bindir/morvane-converter" | grep -q ', stripped' ||
        fail "the program in the package is not stripped"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "ok: $mode"
