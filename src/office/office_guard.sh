# The guard that ends the office and removes what it held once the program is
# gone; started by OfficeGuard.cpp, which documents its arguments and input.
trap '' INT TERM HUP QUIT
profile=$1
url=$2
shift 2
group=
folders=
sockets=
copies=
while IFS= read -r line; do
    case $line in
    done) exit 0 ;;
    "g "*) group=${line#g } ;;
    "d /"*) folders="$folders${line#d }
" ;;
    "s /tmp/OSL_PIPE_"*) sockets="$sockets${line#s }
" ;;
    "t /"*) copies="$copies${line#t }
" ;;
    esac
done
case $group in *[!0-9]*) group= ;; esac
# Whether a member of the group still runs: one that has died but is not yet
# reaped (its parent, the program, is gone) holds nothing any more.
running() {
    for s in /proc/[0-9]*/stat; do
        read -r line < "$s" 2>/dev/null || continue
        set -- ${line##*) }
        [ "$3" = "$group" ] && [ "$1" != Z ] && return 0
    done
    return 1
}
if [ -n "$group" ]; then
    kill -s KILL -- "-$group" 2>/dev/null
    n=0
    while running && [ $n -lt 100 ]; do
        sleep 0.05
        n=$((n + 1))
    done
    # Its temporary save files: named after its pid, made since it started,
    # and no other running process's pid could have named them.
    printf '%s' "$folders" | while IFS= read -r dir; do
        for f in "$dir"/lu"$group"*.tmp; do
            [ -f "$f" ] && [ ! -h "$f" ] && [ -O "$f" ] && [ -e "$profile/started" ] \
                && ! [ "$f" -ot "$profile/started" ] || continue
            rest=${f##*/}
            rest=${rest#lu"$group"}
            rest=${rest%.tmp}
            case $rest in ''|*[!0-9a-z]*) continue ;; esac
            p=$group
            ours=1
            while :; do
                case $rest in
                [0-9]*)
                    p=$p${rest%"${rest#?}"}
                    rest=${rest#?}
                    if [ -e "/proc/$p" ]; then ours=; break; fi ;;
                *) break ;;
                esac
            done
            [ -n "$ours" ] && rm -f -- "$f"
        done
        # Lock files recording its profile (those of the new copies below too).
        for f in "$dir"/.~lock.*#; do
            [ -f "$f" ] && [ ! -h "$f" ] && [ -O "$f" ] && grep -qF -- ",$url;" "$f" 2>/dev/null && rm -f -- "$f"
        done
    done
fi
# The new copies of workbooks that saves were writing, not yet put in place:
# the workbooks stay as they were.
printf '%s' "$copies" | while IFS= read -r f; do
    case ${f##*/} in .ranvelo-save-*) ;; *) continue ;; esac
    [ -f "$f" ] && [ ! -h "$f" ] && [ -O "$f" ] && [ -e "$profile/started" ] && ! [ "$f" -ot "$profile/started" ] \
        && rm -f -- "$f"
done
rm -rf -- "$profile"
{ printf '%s' "$sockets"; for s in "$@"; do printf '%s\n' "$s"; done; } | while IFS= read -r s; do
    [ -S "$s" ] && [ -O "$s" ] && rm -f -- "$s"
done
