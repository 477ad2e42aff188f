#!/usr/bin/env bash
# Drives pak's bash completion as bash does on Tab (COMP_WORDS, COMP_CWORD, then the function
# 'complete' names) and checks what it offers, in a folder with archives, files and folders.
#
#   completion_test.sh PAK COMPLETION_SCRIPT
set -o pipefail
pak=$(realpath "$1")
script=$(realpath "$2")
[ -f /usr/share/bash-completion/bash_completion ] ||
  { echo "bash-completion is not installed (Debian package bash-completion): run make deps"; exit 1; }

work=$(mktemp -d)
bin=$(mktemp -d)
trap 'rm -rf "$work" "$bin"' EXIT
mkdir -p "$work/data/music" "$work/data/sub dir" "$work/out"
ln -s "$pak" "$bin/pak"
printf 'a' > "$work/data/music/a.ogg"
printf 'b' > "$work/data/music/b.ogg"
printf 'r' > "$work/data/readme.txt"
printf 's' > "$work/data/sub dir/x y.txt"
printf 'n' > "$work/notes.txt"
cd "$work" || exit 1
PATH=$bin:$PATH
# pak keeps its update cache in the user's cache folder: this test's stays in its own.
export XDG_CACHE_HOME=$bin/cache
pak pack -q data game.pak || exit 1
cp game.pak "other one.pak"

source /usr/share/bash-completion/bash_completion
source "$script"
complete -p pak | grep -q -- '-F _pak' || { echo "the script does not complete pak with _pak"; exit 1; }

failures=0

# Completes the words given, the last being the one at the cursor; COMPREPLY is left sorted
# in $got, one item a line.
Complete()
{
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _pak pak "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort)
}

# Expect WORDS... :: ITEMS...: the completion offers exactly ITEMS.
Expect()
{
    local words=() want
    while [ $# -gt 0 ] && [ "$1" != "::" ]; do words+=("$1"); shift; done
    shift
    want=$(printf '%s\n' "$@" | sed '/^$/d' | LC_ALL=C sort)
    Complete "${words[@]}"
    if [ "$got" != "$want" ]; then
        echo "FAIL: '${words[*]}<TAB>' offers:"; echo "$got" | sed 's/^/    /'
        echo "  expected:"; echo "$want" | sed 's/^/    /'
        failures=$((failures + 1))
    fi
}

# Includes WORDS... :: ITEMS...: the completion offers at least ITEMS.
Includes()
{
    local words=() item
    while [ $# -gt 0 ] && [ "$1" != "::" ]; do words+=("$1"); shift; done
    shift
    Complete "${words[@]}"
    for item in "$@"; do
        if ! grep -qxF -- "$item" <<<"$got"; then
            echo "FAIL: '${words[*]}<TAB>' does not offer '$item'; it offers:"; echo "$got" | sed 's/^/    /'
            failures=$((failures + 1))
        fi
    done
}

# Commands: exactly those that 'pak help' lists.
commands=$(pak help | tr -d '\r' | awk '/^Commands:/ { on = 1; next } on && /^  [a-z]/ { print $1; next } on { exit }')
Expect pak '' :: $commands
Expect pak u :: unpack
Expect pak help '' :: $commands
Expect pak -q '' :: $commands
Includes pak - :: --help --version

# Each command's options: every long option its help lists (a new option needs no change here).
for command in $commands; do
  options=$(pak help "$command" | tr -d '\r' | grep -oE '^ {2,}(-[A-Za-z0-9], )?--[a-z][a-z0-9-]*' | grep -oE -- '--[a-z][a-z0-9-]*$')
  Includes pak "$command" -- :: $options
done
Includes pak unpack - :: -k --keep-old-files --skip-old-files -j --threads -q --quiet --name-codepage
Expect pak unpack --sk :: --skip-old-files
Expect pak list --j :: --json

# Option values.
Expect pak pack --progress '' :: auto always never
Expect pak verify --progress=al :: always
Expect pak unpack -q --progress n :: never
Includes pak list --name-codepage '' :: raw cp1251 cp866 koi8-r
Expect pak cat --name-codepage cp12 :: cp1250 cp1251 cp1252
Expect pak pack --password-file no :: notes.txt
Expect pak pack -j '' ::
Expect pak pack --level '' :: 1 2 3 4 5 6 7 8 9 10 11 12
Expect pak add --level=1 :: 1 10 11 12
PAK_TEST_PASSWORD=x
export PAK_TEST_PASSWORD
Expect pak verify --password-env PAK_TEST_PASS :: PAK_TEST_PASSWORD

# Archives where an archive is expected (with folders to walk into), folders where a folder is.
Expect pak verify '' :: data game.pak 'other one.pak' out
Expect pak verify game.pak '' :: data game.pak 'other one.pak' out
Expect pak list o :: 'other one.pak' out
Expect pak pack '' :: data out
Expect pak pack -n ogg '' :: data out
Expect pak pack data '' :: data game.pak 'other one.pak' out
Expect pak unpack game.pak '' :: data out
Expect pak diff game.pak '' :: data game.pak 'other one.pak' out
Expect pak -j 2 pack '' :: data out

# Entry names of the archive, a folder at a time, '/' for '\', quoted for the shell.
Expect pak cat game.pak '' :: data/
Expect pak cat game.pak data/ :: data/music/ data/readme.txt 'data/sub\ dir/'
Expect pak cat game.pak data/m :: data/music/
Expect pak cat game.pak data/music/ :: data/music/a.ogg data/music/b.ogg
Expect pak cat game.pak 'data/sub\ d' :: 'data/sub\ dir/'
Expect pak cat game.pak 'data/sub\ dir/' :: 'data/sub\ dir/x\ y.txt'
Expect pak cat game.pak data/readme.txt data/music/a :: data/music/a.ogg
Expect pak cat 'other\ one.pak' data/r :: data/readme.txt
Expect pak cat '"other one.pak"' data/r :: data/readme.txt
Expect pak unpack game.pak out data/music/ :: data/music/a.ogg data/music/b.ogg
Expect pak unpack -j 2 --progress never game.pak out data/r :: data/readme.txt
Expect pak unpack game.pak out -- data/m :: data/music/
Includes pak list game.pak data/ :: data/music/ data/readme.txt
Expect pak cat notes.txt '' ::
Expect pak cat missing.pak '' ::

if [ "$failures" -ne 0 ]; then
  echo "$failures completion case(s) failed"
  exit 1
fi
echo "completion: all cases pass"
