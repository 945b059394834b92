#!/usr/bin/env bash
# Checks that an install puts every file where desktops and package managers look for it,
# and nothing else.
#   check_install.sh prefix SOURCE_DIR BUILD_DIR BINDIR DATADIR MANDIR
#       cmake --install into a temporary prefix
#   check_install.sh deb SOURCE_DIR BUILD_DIR BINDIR DATADIR MANDIR
#       dpkg-buildpackage on a copy of the sources, as the README builds the package;
#       the package's control fields and files, lintian, and the hardening of its program
# BINDIR, DATADIR and MANDIR are the install folders relative to the prefix
# (GNUInstallDirs).
set -euo pipefail

mode=$1 source=$2 build=$3 bindir=$4 datadir=$5 mandir=$6
id=org.morvane.Converter
icon_sizes=(16 32 48 64 128 256)
doc=share/doc/morvane-converter

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
work=$(mktemp -d)
# cmake --install rewrites the build folder's install_manifest.txt. Put back the one a
# user's own install left, which the README uninstalls with.
manifest=$build/install_manifest.txt
[[ $mode == prefix && -f $manifest ]] && cp -p "$manifest" "$work/manifest"
cleanup() {
    if [[ -f $work/manifest ]]; then
        cp -p "$work/manifest" "$manifest"
    elif [[ $mode == prefix ]]; then
        rm -f "$manifest"
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The files under an install prefix, one relative path a line, sorted. The package
# compresses the manual page and adds Debian's changelog.
expected_files() {
    local man=$mandir/man1/morvane-converter.1
    {
        echo "$bindir/morvane-converter"
        echo "$datadir/applications/$id.desktop"
        echo "$datadir/metainfo/$id.metainfo.xml"
        echo "$datadir/icons/hicolor/scalable/apps/$id.svg"
        for size in "${icon_sizes[@]}"; do
            echo "$datadir/icons/hicolor/${size}x${size}/apps/$id.png"
        done
        echo "$doc/copyright"
        if [[ $mode == deb ]]; then
            echo "$man.gz"
            echo "$doc/changelog.gz"
            # Why lintian's fortify tag does not apply (debian/*.lintian-overrides).
            echo "$datadir/lintian/overrides/morvane-converter"
        else
            echo "$man"
        fi
    } | sort
}

# The manual page as man shows it renders without a warning.
check_manual_page() {
    local page=$1 warnings
    warnings=$(man --warnings -l "$page" 2>&1 >/dev/null) ||
        fail "man cannot show $page: $warnings"
    [[ -z $warnings ]] || fail "man warns about $page: $warnings"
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

    # Debian's machine-readable copyright format, holding the license's text.
    local copyright=$prefix/$doc/copyright
    head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "$doc/copyright is not in Debian's machine-readable format"
    grep -q '^ Permission is hereby granted, free of charge' "$copyright" ||
        fail "$doc/copyright lacks the license text"

    local page
    page=$(find "$prefix/$mandir/man1" -name 'morvane-converter.1*')
    check_manual_page "$page"
    grep -q "^\.TH MORVANE-CONVERTER 1 [0-9-]* \"Morvane converter $version\"" <(zcat -f "$page") ||
        fail "the manual page does not name version $version in its .TH line"
}

case $mode in
prefix)
    cmake --install "$build" --prefix "$work/prefix"
    check_prefix "$work/prefix"
    ;;
deb)
    # The package is built from a copy of the sources without build folders, where
    # dpkg-buildpackage may leave its files and write the package beside it.
    excludes=(--exclude=./.git --exclude='./build*' --exclude='./obj-*' --exclude=./Testing)
    case $build in "$source"/*) excludes+=(--exclude="./${build#"$source"/}") ;; esac
    mkdir "$work/src"
    tar -C "$source" "${excludes[@]}" -cf - . | tar -C "$work/src" -xf -
    # The source package only for lintian, which checks debian/ (the copyright format
    # among others) there.
    (cd "$work" && dpkg-source -b src) >"$work/source.log" 2>&1 ||
        { cat "$work/source.log"; fail "dpkg-source failed"; }
    (cd "$work/src" && dpkg-buildpackage -us -uc -b -J2) >"$work/build.log" 2>&1 ||
        { tail -n 40 "$work/build.log"; fail "dpkg-buildpackage failed"; }

    package_version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
    [[ $package_version == "$version" ]] ||
        fail "debian/changelog is at $package_version, the project at $version"
    deb=$work/morvane-converter_${version}_$(dpkg --print-architecture).deb
    [[ -f $deb ]] || fail "no $(basename "$deb"); dpkg-buildpackage wrote: $(ls "$work")"
    dpkg-deb --info "$deb"

    [[ $(dpkg-deb --field "$deb" Package) == morvane-converter ]] || fail "wrong package name"
    [[ $(dpkg-deb --field "$deb" Section) == graphics ]] || fail "section is not graphics"
    [[ -n $(dpkg-deb --field "$deb" Maintainer) ]] || fail "no maintainer"
    [[ -n $(dpkg-deb --field "$deb" Homepage) ]] || fail "no homepage"
    description=$(dpkg-deb --field "$deb" Description)
    [[ ${description%%$'\n'*} == graphical\ * ]] ||
        fail "the summary does not start by saying it is a graphical program: $description"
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
    program=$work/root/usr/$bindir/morvane-converter
    file -b "$program" | grep -q ', stripped' || fail "the program in the package is not stripped"
    [[ $(readelf -S -W "$program") != *' .comment '* ]] ||
        fail "the program in the package keeps its .comment section"

    # Debian's own checks, on the source and on both packages the build wrote (the
    # program's and its debug symbols'). An info or pedantic tag needs an override in
    # debian/morvane-converter.lintian-overrides (or debian/source/lintian-overrides)
    # that says why.
    tags=$(lintian --pedantic --display-info --fail-on error,warning,info,pedantic \
        "${deb%.deb}.changes" "$work/morvane-converter_$version.dsc") ||
        fail "lintian: ${tags:-failed}"
    [[ -z $tags ]] || fail "lintian: $tags"

    # Hardening: PIE, stack protector, RELRO and BIND_NOW in the program (control-flow
    # protection is not among Debian 12's flags). hardening-check's fortify line passes
    # only when the program calls at least one checked (_chk) function; one whose only
    # fortifiable calls copy into blocks whose size no compiler can know (a memmove
    # inlined from Qt's QList) has none, which hardening-check's manual lists as a false
    # alarm. So whether every file was compiled with _FORTIFY_SOURCE (and every other
    # flag) is read from the build log, as Debian's blhc checks build logs.
    hardening-check --nocfprotection --nofortify "$program" || fail "hardening-check: see above"
    blhc --all "$work/build.log" || fail "the build log lacks hardening flags: see above"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "ok: $mode"
