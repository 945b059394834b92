#!/usr/bin/env bash
# The program as a native Wayland client of a private weston (pixman renderer), as most
# users get it on Debian's GNOME and on KDE Plasma:
#   wayland_session.sh MODE PROGRAM SOURCE_DIR BADGEFIND [plain|sanitize]
# window       headless weston at output scale 2: the window's app id and title, a fixed
#              size (min size = max size), the badge drawn pixel for pixel from its @2x
#              picture, and the icon there before the window is shown, so from the first
#              frame of the title bar that Qt draws itself.
# dialogs      weston with a seat (its X11 back end inside a private Xvfb, keys and pointer
#              sent through xdotool): the file dialog and a failure dialog are children of
#              the window (xdg_toplevel.set_parent), and the failure dialog, with a title
#              wider than its texts, leaves its title room on both sides of Qt's own title
#              bar: the icon's side and the buttons' side each hide 77 px of a centred
#              title (Qt 6.4's bradient decoration), so the frame, as the dialog gives it
#              (xdg_surface.set_window_geometry), is at least the title plus twice that.
# busy_cursor  the same seat: a conversion that waits on a FIFO nobody writes, the pointer
#              resting on the window for 20 s; the program must still be running. Freed
#              memory is filled with garbage (libasan as the allocator, or the sanitizer
#              build's own), so that a read of freed memory while the busy cursor is shown
#              fails every time, not now and then.
# x11_icon     the counterpart on X11, the program on a private Xvfb: the icon comes only
#              after the window was shown, and after its first frame when that comes within
#              a second, so that the window appears without waiting for it.
# The protocol is read from the program's WAYLAND_DEBUG log, the picture from
# weston-screenshooter; what the protocol does not show (the icon, a title's width in
# Qt's fonts) from tests/windowprobe.cpp, loaded into the program (WINDOW_PROBE, its path).
# The application id comes in MORVANE_APP_ID. Ends with 77 (skipped) when weston or Xvfb
# cannot start here.
set -u
mode=$1 program=$2 source_dir=$3 badgefind=$4 build=${5:-plain}

work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-wayland.XXXXXX")
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR" "$work/shots"
log=$work/protocol.txt
app= weston= xvfb=
finish() {
    for pid in $app $weston $xvfb; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap finish EXIT

fail() {
    echo "FAIL: $*"
    # What the output showed then, beside the test's other files.
    [ -n "$weston" ] && shot "$PWD/wayland_$mode-failed.png" &&
        echo "screenshot: $PWD/wayland_$mode-failed.png"
    echo "--- program output (last lines, protocol messages left out):"
    grep -v -E '^\[ *[0-9]+\.[0-9]+\]' "$log" 2>/dev/null | tail -20
    echo "--- weston log (last lines):"
    tail -5 "$work/weston.log" 2>/dev/null
    exit 1
}
skip() {
    echo "SKIP: $*"
    exit 77
}

# weston on the given back end and output scale, with its desktop shell.
start_weston() {
    local backend=$1 scale=$2
    command -v weston >/dev/null || skip "weston is not installed (Debian package weston)"
    # No on-screen keyboard: weston's input method would take the keys xdotool types.
    printf '[input-method]\npath=\n' >"$work/weston.ini"
    weston --backend="$backend" --use-pixman --socket=morvane --width=1280 --height=900 \
        --scale="$scale" --debug --idle-time=0 --shell=desktop-shell.so \
        --config="$work/weston.ini" --log="$work/weston.log" >/dev/null 2>&1 &
    weston=$!
    for _ in $(seq 100); do
        [ -S "$XDG_RUNTIME_DIR/morvane" ] && break
        kill -0 "$weston" 2>/dev/null || break
        sleep 0.1
    done
    [ -S "$XDG_RUNTIME_DIR/morvane" ] ||
        skip "weston cannot start here: $(tail -3 "$work/weston.log" 2>/dev/null | tr '\n' ' ')"
    export WAYLAND_DISPLAY=morvane
}

# weston's X11 back end inside a private Xvfb: a seat whose keyboard and pointer xdotool
# drives through the X server. weston's window sits at 0,0, so pointer positions are
# output pixels.
start_weston_with_seat() {
    start_xvfb "weston's X11 back end needs it"
    start_weston x11-backend.so 1
}

# A private Xvfb, for the reason $1.
start_xvfb() {
    command -v Xvfb >/dev/null || skip "Xvfb is not installed (Debian package xvfb), $1"
    local fd number
    exec {fd}<> <(:)
    Xvfb -displayfd "$fd" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    read -r -t 10 number <&"$fd" || skip "Xvfb cannot start here, $1"
    export DISPLAY=:$number
}

# The whole output as a PNG in $1.
shot() {
    rm -f "$work/shots"/*.png
    (cd "$work/shots" && timeout 10 weston-screenshooter >/dev/null 2>&1)
    mv "$work/shots"/wayland-screenshot-*.png "$1" 2>/dev/null
}

# Waits up to 20 s for the badge picture $1 to appear pixel for pixel; sets badge_x, badge_y.
find_badge() {
    local at
    for _ in $(seq 40); do
        kill -0 "$app" 2>/dev/null || fail "the program ended (status: $(wait "$app"; echo $?))"
        if shot "$work/shot.png" && at=$("$badgefind" "$work/shot.png" "$1"); then
            read -r badge_x badge_y <<<"$at"
            return 0
        fi
        sleep 0.5
    done
    return 1
}

# The program, in the folder $work; on Wayland unless $platform says otherwise.
start_program() {
    (cd "$work" && WAYLAND_DEBUG=1 QT_QPA_PLATFORM=${platform:-wayland} exec "$program") \
        >"$work/stdout.txt" 2>"$log" &
    app=$!
}

# The program with the probe loaded.
start_probed_program() {
    local asan=${ASAN_OPTIONS:-}
    # The sanitizer build's runtime would otherwise insist on being loaded first.
    [ "$build" = sanitize ] && asan=${asan:+$asan:}verify_asan_link_order=0
    ASAN_OPTIONS=$asan LD_PRELOAD=$WINDOW_PROBE start_program
}

# Waits up to 10 s for the probe to say $1.
expect_probe() {
    for _ in $(seq 50); do
        grep -qxF "windowprobe: $1" "$log" && return 0
        sleep 0.2
    done
    return 1
}

# The object of the program's main window: the toplevel that got the application id.
main_toplevel() {
    grep -oE "xdg_toplevel@[0-9]+\.set_app_id\(\"${MORVANE_APP_ID//./\\.}\"\)" "$log" | head -1 |
        grep -oE '@[0-9]+'
}

# Waits up to 10 s for a toplevel whose title starts with $2, made after line $1 of the
# log, and checks that it is a child of the main window $3.
expect_child() {
    local from=$1 title=$2 parent=$3 child
    for _ in $(seq 50); do
        child=$(tail -n +"$from" "$log" |
            grep -oE "xdg_toplevel@[0-9]+\.set_title\(\"$title" | tail -1 | grep -oE '@[0-9]+')
        [ -n "$child" ] && break
        sleep 0.2
    done
    [ -n "$child" ] || fail "no window titled \"$title...\" appeared"
    dialog=$child
    for _ in $(seq 25); do
        tail -n +"$from" "$log" | grep -qF "xdg_toplevel$child.set_parent(xdg_toplevel$parent)" &&
            return 0
        sleep 0.2
    done
    fail "the window \"$title...\" (xdg_toplevel$child) is not a child of the main window (xdg_toplevel$parent)"
}

# Waits up to 10 s for the keyboard to enter one of the program's windows after line $1.
wait_for_keyboard() {
    for _ in $(seq 50); do
        tail -n +"$1" "$log" | grep -qE 'wl_keyboard@[0-9]+\.enter\(' && return 0
        sleep 0.2
    done
    return 1
}

# How many keys the program has seen pressed, on any of its windows. (A key that closes a
# dialog is released after its window has gone, where the program may never see it.)
keys_pressed() { grep -cE 'wl_keyboard@[0-9]+\.key\([0-9]+, [0-9]+, [0-9]+, 1\)' "$log"; }

# Waits up to 30 s until the program has seen $1 more keys pressed than the $2 before.
await_keys() {
    for _ in $(seq 150); do
        [ "$(keys_pressed)" -ge $(($2 + $1)) ] && return 0
        sleep 0.2
    done
    fail "the program got $(($(keys_pressed) - $2)) of the $1 keys typed"
}

# Types keys (each combination such as shift+Tab counts each of its keys), and the text $1
# of keys without Shift; each returns once the program has seen them.
key() {
    local before count=0 combination
    before=$(keys_pressed)
    for combination in "$@"; do
        count=$((count + $(tr -cd + <<<"$combination" | wc -c) + 1))
    done
    xdotool key --delay 60 "$@"
    await_keys "$count" "$before"
}
type_text() {
    local before
    before=$(keys_pressed)
    xdotool type --delay 30 "$1"
    await_keys "${#1}" "$before"
}

# Whether the pointer is on one of the program's windows, as weston last told the program.
pointer_on_program() {
    grep -oE 'wl_pointer@[0-9]+\.(enter|leave)\(' "$log" | tail -1 | grep -q enter
}

# Moves the pointer to $1,$2, on the program's window, and waits until weston has told the
# program so; a move that weston did not pass on is made again (from a pixel beside it, so
# that the X server sees a motion), for up to 30 s.
point_at() {
    for attempt in $(seq 15); do
        [ "$attempt" -gt 1 ] && xdotool mousemove "$(($1 + 1))" "$2"
        xdotool mousemove "$1" "$2"
        for _ in $(seq 10); do
            pointer_on_program && return 0
            sleep 0.2
        done
    done
    fail "the pointer never reached the window at $1,$2"
}

case $mode in
window)
    start_weston headless-backend.so 2
    start_probed_program
    find_badge "$source_dir/resources/webpico@2x.png" ||
        fail "the badge is not drawn pixel for pixel from webpico@2x.png at output scale 2"
    main=$(main_toplevel)
    [ -n "$main" ] || fail "no toplevel got the application id org.morvane.Converter"
    grep -qF "xdg_toplevel$main.set_title(\"Morvane converter\")" "$log" ||
        fail "the main window's title is not \"Morvane converter\""
    min=$(grep -oE "xdg_toplevel$main\.set_min_size\([0-9]+, [0-9]+\)" "$log" | tail -1 | grep -oE '\(.*\)')
    max=$(grep -oE "xdg_toplevel$main\.set_max_size\([0-9]+, [0-9]+\)" "$log" | tail -1 | grep -oE '\(.*\)')
    [ -n "$min" ] && [ "$min" = "$max" ] && [ "$min" != "(0, 0)" ] ||
        fail "the window's size is not fixed: min size ${min:-none}, max size ${max:-none}"
    expect_probe "shown, icon set" ||
        fail "the icon was not there when the window was shown, so the first frame of Qt's own title bar goes without it"
    echo "app id, title, fixed size $min, the @2x badge at ($badge_x, $badge_y) and the icon from the first frame as expected"
    ;;
dialogs)
    start_weston_with_seat
    start_probed_program
    find_badge "$source_dir/resources/webpico.png" || fail "the window did not appear"
    main=$(main_toplevel)
    [ -n "$main" ] || fail "no toplevel got the application id org.morvane.Converter"
    # The focus starts in the first field; the Browse button beside it is next.
    from=$(($(wc -l <"$log") + 1))
    key Tab space
    expect_child "$from" "Open" "$main"
    # Keys typed before the keyboard is on the dialog, or back on the window, would be lost.
    wait_for_keyboard "$from"
    from=$(($(wc -l <"$log") + 1))
    key Escape
    wait_for_keyboard "$from"
    # A WebP that does not exist: dwebp fails and the window reports it. The names are
    # short (the program runs in $work), so the dialog's texts are narrower than its title.
    from=$(($(wc -l <"$log") + 1))
    key shift+Tab
    type_text "m.webp"
    key Tab Tab Tab
    type_text "o.png"
    key shift+Tab space
    title="WebP to PNG conversion failed"
    expect_child "$from" "$title" "$main"
    for _ in $(seq 50); do
        needed=$(grep -oE "^windowprobe: dialog \"$title\" title [0-9]+$" "$log" | tail -1 |
            grep -oE '[0-9]+$')
        [ -n "$needed" ] && break
        sleep 0.2
    done
    [ -n "$needed" ] || fail "the probe did not measure the failure dialog's title"
    surface=$(grep -oE "xdg_surface@[0-9]+\.get_toplevel\(new id xdg_toplevel$dialog\)" "$log" |
        tail -1 | grep -oE '^xdg_surface@[0-9]+')
    width=
    for _ in $(seq 25); do
        width=$(grep -oE "$surface\.set_window_geometry\(-?[0-9]+, -?[0-9]+, [0-9]+, [0-9]+\)" "$log" |
            tail -1 | grep -oE '[0-9]+, [0-9]+\)$' | grep -oE '^[0-9]+')
        [ -n "$width" ] && break
        sleep 0.2
    done
    [ -n "$width" ] || fail "the failure dialog ($surface) gave no window geometry"
    [ "$width" -ge $((needed + 2 * 77)) ] ||
        fail "the failure dialog is $width px wide with its frame; its title ($needed px) needs $((needed + 2 * 77)) px to show whole in Qt's title bar"
    echo "the file dialog and the failure dialog are children of the window; the failure dialog is $width px wide, its title needs $((needed + 2 * 77))"
    ;;
busy_cursor)
    start_weston_with_seat
    mkfifo "$work/stall.webp"
    # The pointer starts on the desktop, away from where the window appears.
    xdotool mousemove 5 890
    fill=max_free_fill_size=4096:free_fill_byte=165:detect_leaks=0
    if [ "$build" = sanitize ]; then
        ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}$fill start_program
    else
        libasan=$(gcc -print-file-name=libasan.so)
        [ -e "$libasan" ] || fail "libasan is missing (it comes with g++)"
        LD_PRELOAD=$libasan ASAN_OPTIONS=verify_asan_link_order=0:$fill start_program
    fi
    find_badge "$source_dir/resources/webpico.png" || fail "the window did not appear"
    # Keys typed before the window has the keyboard would be lost.
    wait_for_keyboard 1 || fail "the window never got the keyboard"
    # The names are relative: the program runs in $work.
    type_text "stall.webp"
    key Tab Tab Tab
    type_text "out.png"
    key shift+Tab
    # On the window, between the lower section's fields, away from every control; then
    # the cursor the window sets for the pointer that entered it.
    point_at $((badge_x - 148)) $((badge_y + 376))
    for _ in $(seq 50); do
        grep -qE 'wl_pointer@[0-9]+\.set_cursor\(' "$log" && break
        sleep 0.2
    done
    from=$(($(wc -l <"$log") + 1))
    key space
    for _ in $(seq 150); do
        ps -o comm= --ppid "$app" | grep -qx dwebp && break
        kill -0 "$app" 2>/dev/null || break
        sleep 0.2
    done
    ps -o comm= --ppid "$app" | grep -qx dwebp || fail "the conversion is not running"
    busy=
    for second in $(seq 20); do
        sleep 1
        kill -0 "$app" 2>/dev/null ||
            fail "the program died within $second s of the busy cursor on the window (status: $(wait "$app"; echo $?))"
        tail -n +"$from" "$log" | grep -qE 'wl_pointer@[0-9]+\.set_cursor\(' && busy=yes
    done
    [ -n "$busy" ] || fail "the window never set its busy cursor"
    pointer_on_program || fail "the pointer left the window"
    ps -o comm= --ppid "$app" | grep -qx dwebp || fail "the conversion ended before the 20 s were over"
    echo "alive after 20 s of the busy cursor on the window"
    ;;
x11_icon)
    start_xvfb "the X11 counterpart needs it"
    platform=xcb start_probed_program
    expect_probe "shown, no icon" || {
        grep -qxF "windowprobe: shown, icon set" "$log" &&
            fail "on X11 the icon was there before the window was shown, which makes the window appear later"
        fail "the window was not shown"
    }
    for _ in $(seq 50); do
        frame=$(grep -oE '^windowprobe: first frame after [0-9]+ ms, .*' "$log")
        [ -n "$frame" ] && break
        sleep 0.2
    done
    [ -n "$frame" ] || fail "the window was never exposed"
    # A window not exposed within a second gets its icon then; one exposed sooner gets it
    # only after its first frame.
    after=$(grep -oE '[0-9]+ ms' <<<"$frame" | grep -oE '[0-9]+')
    [ "$after" -ge 900 ] || [ "${frame##*, }" = "no icon" ] ||
        fail "on X11 the icon was there at the first frame, $after ms after the window was shown"
    expect_probe "icon came later" || fail "the icon never came"
    echo "on X11 the icon comes after the window was shown (${frame#windowprobe: })"
    ;;
*)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
exit 0
