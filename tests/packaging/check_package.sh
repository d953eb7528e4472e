#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks it as a user of it
# would meet it: its control fields, its files, the desktop entry and metainfo
# through Debian's validators, the manual pages through man, and the manual
# page and completion of ranvelo-batch against the program's own table of
# options (--list-options) and its --help.
# Usage: check_package.sh BUILD_DIR VERSION
set -uo pipefail

build=$(cd "$1" && pwd)
version=$2
scratch=$build/packaging-check
failures=0

fail()
{
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

rm -rf "$scratch"
mkdir -p "$scratch"
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    echo "FAILED: cpack -G DEB" >&2
    exit 1
fi
deb=$scratch/out/ranvelo_${version}_amd64.deb
if [[ ! -f $deb ]]; then
    ls -l "$scratch/out" >&2
    echo "FAILED: no $(basename "$deb")" >&2
    exit 1
fi

# ---- Control fields ----------------------------------------------------------
field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == ranvelo ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)'"
[[ $(field Architecture) == amd64 ]] || fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
# The office, headless or full, then the libraries the programs are linked to.
for needed in 'libreoffice-calc-nogui | libreoffice-calc' libqt6core6 libqt6gui6 libqt6widgets6 \
    libuno-cppu3 libuno-cppuhelpergcc3-3 libuno-sal3; do
    [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks '$needed': $depends"
done
# Every name in Depends is a package apt knows, and the package would install.
if ! apt-get --simulate --quiet install "$deb" >"$scratch/apt.log" 2>&1 ||
    ! grep -q '^Inst ranvelo ' "$scratch/apt.log"; then
    cat "$scratch/apt.log" >&2
    fail "apt-get --simulate install $(basename "$deb")"
fi

# ---- Files -------------------------------------------------------------------
dpkg-deb --contents "$deb" | awk '{ print $NF }' | sed 's,^\./,/,' >"$scratch/contents"
for path in /usr/bin/ranvelo /usr/bin/ranvelo-batch \
    /usr/share/applications/ranvelo.desktop \
    /usr/share/icons/hicolor/scalable/apps/ranvelo.svg \
    /usr/share/metainfo/io.github.ranvelo.Ranvelo.metainfo.xml \
    /usr/share/man/man1/ranvelo.1.gz /usr/share/man/man1/ranvelo-batch.1.gz \
    /usr/share/bash-completion/completions/ranvelo-batch; do
    grep -qxF "$path" "$scratch/contents" || fail "the package lacks $path"
done
if grep -v '^/usr/' "$scratch/contents" | grep -q . || grep -q '^/usr/local' "$scratch/contents"; then
    fail "files outside /usr: $(grep -v '^/usr/' "$scratch/contents"; grep '^/usr/local' "$scratch/contents")"
fi

root=$scratch/root
dpkg-deb --extract "$deb" "$root"
batch=$root/usr/bin/ranvelo-batch
shown=$("$batch" --version 2>&1) || fail "ranvelo-batch --version: exit $?"
[[ $shown == "ranvelo-batch $version" ]] || fail "ranvelo-batch --version printed '$shown'"
help=$("$batch" --help 2>&1) || fail "ranvelo-batch --help: exit $?"
# The program's own table of options: name, manifest key, kind, words a line.
table=$("$batch" --list-options 2>&1) || fail "ranvelo-batch --list-options: exit $?"

# ---- Desktop entry, metainfo -------------------------------------------------
# It exits 0 on some errors: any output at all is a failure.
if ! out=$(desktop-file-validate "$root/usr/share/applications/ranvelo.desktop" 2>&1) || [[ -n $out ]]; then
    fail "desktop-file-validate: $out"
fi
out=$(appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.ranvelo.Ranvelo.metainfo.xml" 2>&1) ||
    fail "appstreamcli validate --no-net: $out"
grep -q '<launchable type="desktop-id">ranvelo.desktop</launchable>' \
    "$root/usr/share/metainfo/io.github.ranvelo.Ranvelo.metainfo.xml" ||
    fail "the metainfo does not launch ranvelo.desktop"

# ---- Manual pages ------------------------------------------------------------
for page in ranvelo ranvelo-batch; do
    file=$root/usr/share/man/man1/$page.1.gz
    # In a locale every Debian system has, so that only the page can warn.
    out=$(LC_ALL=C.UTF-8 man --warnings -l "$file" 2>&1 >/dev/null)
    [[ -z $out ]] || fail "man --warnings -l $page.1.gz: $out"
    zgrep -q "\"Ranvelo $version\"" "$file" || fail "$page.1 does not carry the version $version"
done
options=$(cut -f1 <<<"$table" | sort -u)
[[ -n $options ]] || fail "no options in ranvelo-batch --list-options"
in_help=$(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
[[ $in_help == "$options" ]] || fail "ranvelo-batch --help names [$(paste -sd' ' <<<"$in_help")], its table [$(paste -sd' ' <<<"$options")]"
# The words an option of the table takes.
words() { awk -F'\t' -v name="$1" '$1 == name { print $4 }' <<<"$table"; }
page=$(zcat "$root/usr/share/man/man1/ranvelo-batch.1.gz")
for option in $options; do
    grep -qF -- "\\fB${option//-/\\-}" <<<"$page" ||
        grep -qF -- ".BI ${option//-/\\-}" <<<"$page" ||
        grep -qF -- ".B ${option//-/\\-}" <<<"$page" ||
        fail "ranvelo-batch.1 does not document $option"
done
# Every key a manifest line may give, in bold as the page names them.
for key in $(cut -f2 <<<"$table" | grep -vx -- -); do
    grep -qE -- "^\.(B|BR|RB)( \()? $key( |\$)" <<<"$page" ||
        fail "ranvelo-batch.1 does not document the manifest key $key"
done

# ---- Completion --------------------------------------------------------------
# The answers of the completion for the words typed so far, one a line.
complete_words()
{
    (cd "$scratch/files" && bash --norc --noprofile -c '
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
        _ranvelo_batch
        printf "%s\n" "${COMPREPLY[@]}"' complete "$root/usr/share/bash-completion/completions/ranvelo-batch" ranvelo-batch "$@" |
        sed '/^$/d' | sort)
}
# $1: the answers expected, separated by commas; then the words typed.
expect_words()
{
    local expected=$1
    shift
    local got
    got=$(complete_words "$@" | paste -sd,)
    expected=$(tr ',' '\n' <<<"$expected" | sed '/^$/d' | sort | paste -sd,)
    [[ $got == "$expected" ]] || fail "completing 'ranvelo-batch $*' gave [$got], not [$expected]"
}
mkdir -p "$scratch/files/folder"
touch "$scratch/files/"{a.xls,B.CSV,c.txt,'d e.XLS',sets}

expect_words "$(paste -sd, <<<"$options")" --
# The words --test and --format take, as the table lists them.
expect_words "$(words --test | tr ' ' ,)" --test ''
expect_words "$(words --format | tr ' ' ,)" --format ''
# After each option of the table, what its kind and words say: a flag is
# followed by another option, a file by the files of its extensions (any
# when it lists none) and the folders, anything else by its words, if any.
while IFS=$'\t' read -r name _ kind list; do
    case $kind in
        flag) expected=$(paste -sd, <<<"$options") ;;
        path | output-path)
            expected=''
            for f in "$scratch/files"/*; do
                f=${f##*/}
                ext=.${f##*.}
                if [[ -d $scratch/files/$f || -z $list || ( $f == *.* && " $list " == *" ${ext,,} "* ) ]]; then
                    expected+=$f,
                fi
            done ;;
        *) expected=${list// /,} ;;
    esac
    expect_words "$expected" "$name" ''
done <<<"$table"
expect_words "ceiling" --test c
expect_words "--test=ceiling" --test=c
expect_words "crlf,csv" --format = c
expect_words "a.xls,B.CSV,folder,d e.XLS" --workbook ''
expect_words "a.xls,folder,d e.XLS" --to-workbook = ''
expect_words "a.xls,B.CSV,c.txt,folder,d e.XLS,sets" --sets-file ''
expect_words "a.xls,B.CSV,c.txt,folder,d e.XLS,sets" --to-text ''
expect_words "" --worksheet ''

if ((failures)); then
    echo "$failures check(s) of the package failed; it is $deb" >&2
    exit 1
fi
rm -rf "$scratch"
echo "ranvelo_${version}_amd64.deb: control fields, files, validators, manual pages and completion all pass"
