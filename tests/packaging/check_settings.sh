#!/usr/bin/env bash
# The real wizard, installed from this build and run as a user would, on an X
# display of the test's own: where it keeps its settings and where its workbook
# dialog first opens. Installed (here under /usr/local, in a mount namespace of
# the test's own, so nothing of the system is touched), it keeps one file a
# user and starts in the user's home; run from a folder of one's own, it keeps
# the file beside itself and starts there. The dialog's first folder shows in
# what it makes of a bare name typed into it.
#
# usage: check_settings.sh BUILD_DIR
set -euo pipefail

build=$1
if [[ $(id -u) != 0 ]]; then
    echo "skipped: needs root (a mount over /usr/local of the test's own, and another user)"
    exit 77
fi
for tool in Xvfb xdotool unshare runuser; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (tools/setup test installs it)"; exit 1; }
done
nobody_group=$(id -gn nobody)

work=$(mktemp -d)
chmod 755 "$work"
xvfb=
started=()
x11_folder_was_there=$([[ -d /tmp/.X11-unix ]] && echo yes || echo no)
cleanup() {
    for pid in "${started[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    # The X server's socket folder goes too when it was the server that made it.
    [[ $x11_folder_was_there == yes ]] || rmdir /tmp/.X11-unix 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

cmake --install "$build" --prefix "$work/prefix" >/dev/null

Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
display=:$(head -1 "$work/display")
export DISPLAY=$display

# A workbook to choose (the build's benchmark makes none small enough; the
# office writes one from a CSV file).
mkdir "$work/seed"
printf 'Key,Value\n1,10\n2,20\n3,30\n' >"$work/seed/book.csv"
HOME=$work/seed /usr/lib/libreoffice/program/soffice --headless --norestore \
    "-env:UserInstallation=file://$work/seed/profile" --convert-to xls --outdir "$work/seed" "$work/seed/book.csv" >/dev/null 2>&1
[[ -f $work/seed/book.xls ]] || { echo "the office made no workbook"; exit 1; }
place_book() { # place_book FOLDER OWNER
    mkdir -p "$1"
    cp "$work/seed/book.xls" "$1/book.xls"
    chown -R "$2" "$1"
}

# Everything about a folder's files: names, modes, owners, sizes and contents.
fingerprint() {
    (cd "$1" && find . -printf '%p %m %u %g %s\n' | sort && find . -type f -exec sha256sum {} + | sort)
}

# choose USER HOME PROGRAM NAME [VAR=VALUE...]: runs the wizard as USER, goes
# to the workbook page, opens the dialog with Ctrl+Enter, types NAME and
# confirms it, then ends the wizard with Escape (Cancel).
choose() {
    local user=$1 home=$2 program=$3 name=$4
    shift 4
    local tmp=$work/tmp-$user
    mkdir -p "$tmp"
    chown "$user:" "$tmp"
    local as=()
    [[ $user != root ]] && as=(runuser -u "$user" --)
    unshare -m --propagation private sh -c 'mount --bind "$0" /usr/local && exec "$@"' "$work/prefix" \
        "${as[@]}" env -i PATH=/usr/bin:/bin HOME="$home" TMPDIR="$tmp" DISPLAY="$display" LC_ALL=C.UTF-8 "$@" \
        "$program" >"$work/run.log" 2>&1 &
    local pid=$!
    started+=("$pid")
    local window dialog
    window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Ranvelo$' | head -1) || true
    if [[ -z $window ]]; then
        fail "$program as $user: no window"
        cat "$work/run.log"
        return
    fi
    sleep 1
    xdotool windowfocus --sync "$window" key alt+n
    sleep 0.5
    xdotool key ctrl+Return
    dialog=$(timeout 30 xdotool search --sync --onlyvisible --name '^Open$' | head -1) || true
    if [[ -z $dialog ]]; then
        fail "$program as $user: the workbook dialog did not open"
        return
    fi
    xdotool windowfocus --sync "$dialog" type --delay 10 "$name"
    xdotool key Return
    for _ in $(seq 120); do
        kill -0 "$pid" 2>/dev/null || break
        if ! xdotool search --onlyvisible --name '^Open$' >/dev/null 2>&1; then
            xdotool windowfocus --sync "$window" key Escape 2>/dev/null || true
        fi
        sleep 0.5
    done
    if kill -0 "$pid" 2>/dev/null; then
        fail "$program as $user: the wizard did not end on Cancel"
        return
    fi
    wait "$pid" || fail "$program as $user: ended with $?: $(cat "$work/run.log")"
}

# expect_setting FILE KEY VALUE
expect_setting() {
    if [[ ! -f $1 ]]; then
        fail "no settings file $1"
        return
    fi
    local got
    got=$(tr -d '\r' <"$1" | sed -n "s/^$2=//p")
    [[ $got == "$3" ]] || fail "$1: $2 is '$got', not '$3'"
}

installed_before=$(fingerprint "$work/prefix")

# An ordinary user of the installed program: its own file, its home first,
# then the folder it chose last time.
user_home=$work/home-nobody
place_book "$user_home" nobody:"$nobody_group"
place_book "$user_home/sub" nobody:"$nobody_group"
choose nobody "$user_home" /usr/local/bin/ranvelo sub/book.xls
expect_setting "$user_home/.config/ranvelo/ranvelo.INI" AnalysisPath "$user_home/sub/"
choose nobody "$user_home" /usr/local/bin/ranvelo book.xls
expect_setting "$user_home/.config/ranvelo/ranvelo.INI" AnalysisPath "$user_home/sub/"
user_settings=$(cat "$user_home/.config/ranvelo/ranvelo.INI" 2>/dev/null || true)

# Root, for whom /usr/local is writable, keeps its own too, and changes no one else's.
root_home=$work/home-root
place_book "$root_home" root:root
choose root "$root_home" /usr/local/bin/ranvelo book.xls
expect_setting "$root_home/.config/ranvelo/ranvelo.INI" AnalysisPath "$root_home/"
[[ $(cat "$user_home/.config/ranvelo/ranvelo.INI" 2>/dev/null || true) == "$user_settings" ]] ||
    fail "root's run changed the other user's settings"

# XDG_CONFIG_HOME names the user's configuration folder.
choose root "$root_home" /usr/local/bin/ranvelo book.xls XDG_CONFIG_HOME="$work/config"
expect_setting "$work/config/ranvelo/ranvelo.INI" AnalysisPath "$root_home/"

[[ $(fingerprint "$work/prefix") == "$installed_before" ]] || {
    fail "the installed files changed:"
    diff <(echo "$installed_before") <(fingerprint "$work/prefix") || true
}

# A copy in a folder of one's own keeps its file beside itself and starts there.
own=$work/own
place_book "$own" root:root
cp "$work/prefix/bin/ranvelo" "$own/ranvelo"
choose root "$root_home" "$own/ranvelo" book.xls XDG_CONFIG_HOME="$work/own-config"
expect_setting "$own/ranvelo.INI" AnalysisPath "$own/"
[[ ! -e $work/own-config/ranvelo ]] || fail "a copy of one's own kept its settings in the user's folder"

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "settings: every layout keeps them where it should"
