#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Checks the installation and the Debian package, without changing the
# system:
#   1. cmake --install into a staging root (DESTDIR), and the staged desktop
#      entries, AppStream metadata, MIME type and manual pages validated;
#   2. the staged programs run from another folder with a fresh HOME and
#      explicit XDG folders (and once with HOME alone): a HotSync user is
#      added and the sample is converted and queued; every file lands under
#      the XDG folders, nothing beside the programs or in the current folder;
#   3. bash completion of the staged tools;
#   4. the .deb built with CPack, checked by lintian (no errors) and by
#      apt-get install --simulate against a dpkg status of its own (so also
#      where Kinloom is installed; checked with a status that lists it).
#   bash scripts/test-packaging.sh [build-dir]      (default: build)
# The build folder must be configured with -DCMAKE_INSTALL_PREFIX=/usr
# (scripts/test-all.sh does); the script reconfigures it otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=${1:-build}
jobs=${JOBS:-$(nproc)}
[ -n "${JOBS:-}" ] || [ "$jobs" -le 2 ] || jobs=2

fail() {
  echo "test-packaging: $*" >&2
  exit 1
}

if ! grep -qx 'CMAKE_INSTALL_PREFIX:PATH=/usr' "$build/CMakeCache.txt" 2>/dev/null; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
fi
cmake --build "$build" -j"$jobs"

libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
[ -n "$libdir" ] || fail "no CMAKE_INSTALL_LIBDIR in $build/CMakeCache.txt"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

# ---------------------------------------------------------------- staging
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
stage=$scratch/stage
DESTDIR=$stage cmake --install "$build" >/dev/null
usr=$stage/usr
app=example.kinloom.Kinloom

expected=(
  bin/kinloom bin/kinloom-cli bin/instapp bin/instapp-window
  "$libdir/kinloom/libinstaide.so"
  "share/applications/$app.desktop"
  "share/metainfo/$app.metainfo.xml"
  share/mime/packages/kinloom.xml
  share/man/man1/kinloom.1.gz share/man/man1/kinloom-cli.1.gz share/man/man1/instapp.1.gz
  share/man/man1/instapp-window.1.gz
  share/bash-completion/completions/kinloom-cli share/bash-completion/completions/instapp
  share/doc/kinloom/copyright share/doc/kinloom/changelog.gz
)
for size in 16 24 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x$size/apps/$app.png"); done
for f in "${expected[@]}"; do [ -f "$usr/$f" ] || fail "not installed: /usr/$f"; done
[ ! -e "$usr/bin/libinstaide.so" ] || fail "the install library is installed beside the programs"
if [ ! -f "$build/bin/kinloom-view" ]; then
  [ ! -e "$usr/share/man/man1/kinloom-view.1.gz" ] || fail "a manual page for a kinloom-view that is not built"
fi
if [ -f "$build/bin/kinloom-view" ]; then
  [ -f "$usr/bin/kinloom-view" ] || fail "kinloom-view not installed"
  [ -f "$usr/share/man/man1/kinloom-view.1.gz" ] || fail "kinloom-view's manual page not installed"
  desktop-file-validate "$usr/share/applications/example.kinloom.KinloomView.desktop"
fi
for size in 16 24 32 48 64 128 256; do
  file "$usr/share/icons/hicolor/${size}x$size/apps/$app.png" | grep -q "$size x $size" ||
    fail "icon of ${size}x$size has another size"
done

desktop-file-validate "$usr/share/applications/"*.desktop packaging/*.desktop
appstreamcli validate --no-net "$usr/share/metainfo/$app.metainfo.xml"
# A MIME database built from the system's types and the staged one knows
# *.gdz.
mkdir -p "$scratch/mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$usr/share/mime/packages/kinloom.xml" "$scratch/mime/packages/"
update-mime-database "$scratch/mime" >/dev/null 2>&1
grep -q '^50:application/vnd.familysearch.gedcom+zip:\*\.gdz$' "$scratch/mime/globs2" ||
  fail "*.gdz is not known to a MIME database with the staged type"
for page in "$usr"/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
done
# The sample to try a first conversion with, and a kinloom-cli page that
# names every input and the dump.
cmp -s "$usr/share/kinloom/sample.ged" samples/sample.ged || fail "the sample is not installed as /usr/share/kinloom/sample.ged"
cli_page=$(LC_ALL=C MANWIDTH=200 man -l "$usr/share/man/man1/kinloom-cli.1.gz" 2>/dev/null)
for word in --dump GEDZIP .gdz 5.5.1 7.x sample.ged; do
  grep -qF -- "$word" <<<"$cli_page" || fail "man kinloom-cli does not name $word"
done

# ---------------------------------------------------------------- staged run
listing() { (cd "$1" && find . -printf '%p %s %T@\n' | sort); }
listing "$stage" >"$scratch/stage-before"
sample=$repo/samples/sample.ged

# Runs a staged program from an empty folder with a fresh environment.
# $1: the folder to run in; the rest: VAR=value ... -- program args
staged() {
  local dir=$1
  shift
  local vars=()
  while [ "$1" != -- ]; do
    vars+=("$1")
    shift
  done
  shift
  local program=$1
  shift
  (cd "$dir" && env -i PATH=/usr/bin:/bin LANG=C.UTF-8 "${vars[@]}" "$usr/bin/$program" "$@")
}

check_run() {
  local name=$1 state=$2 data=$3
  shift 3
  local work=$scratch/$name/work
  mkdir -p "$work"
  local env=("$@")

  # No HotSync user yet: the command line says how to add one.
  local err
  if err=$(staged "$work" "${env[@]}" -- kinloom-cli --user Ann "$sample" 2>&1 >/dev/null); then
    fail "$name: a conversion without a HotSync user succeeded"
  fi
  grep -q 'instapp add-user NAME' <<<"$err" || fail "$name: no hint how to add a user: $err"

  local install
  install=$(staged "$work" "${env[@]}" -- instapp add-user "Ann Lee")
  [ "$install" = "$data/kinloom/PalmDesktop/Ann Lee/Install/" ] || fail "$name: user folder $install"
  local queued
  queued=$(staged "$work" "${env[@]}" -- kinloom-cli --user "Ann Lee" "$sample" 2>/dev/null)
  [ "$queued" = "${install}GenDB-Lore.pdb" ] || fail "$name: queued at $queued"
  [ -s "$queued" ] || fail "$name: the queued database is empty"
  staged "$work" "${env[@]}" -- instapp list "Ann Lee" | grep -q '^GenDB-Lore.pdb' ||
    fail "$name: instapp does not list the database"
  # A second run answers the overwrite question with --yes.
  staged "$work" "${env[@]}" -- kinloom-cli --yes --user "Ann Lee" "$sample" >/dev/null 2>&1 ||
    fail "$name: a second run failed"

  [ -z "$(ls -A "$work")" ] || fail "$name: files written in the current folder: $(ls -A "$work")"
  [ -f "$state/kinloom/Logfile.txt" ] || fail "$name: no run log in $state/kinloom"
  [ -f "$state/kinloom/ErrLog.txt" ] || fail "$name: no data-warning log in $state/kinloom"
  [ "$(stat -c %a "$state/kinloom")" = 700 ] || fail "$name: $state/kinloom is not private"
  # Everything else the runs wrote is under the two XDG folders.
  local stray
  stray=$(find "$scratch/$name" -type f ! -path "$state/kinloom/*" ! -path "$data/kinloom/PalmDesktop/*")
  [ -z "$stray" ] || fail "$name: files outside the XDG folders: $stray"
  ls "$state/kinloom" | grep -q '^_' && fail "$name: temporary files left in $state/kinloom"
  return 0
}

# Explicit XDG folders, apart from an empty home.
x=$scratch/xdg
mkdir -p "$x/home"
check_run xdg "$x/state" "$x/data" HOME="$x/home" XDG_STATE_HOME="$x/state" XDG_DATA_HOME="$x/data"
[ -z "$(ls -A "$x/home")" ] || fail "xdg: files written in HOME"
# HOME alone: the XDG defaults under it.
h=$scratch/home
mkdir -p "$h/home"
check_run home "$h/home/.local/state" "$h/home/.local/share" HOME="$h/home"

# Bash completion of the staged tools, over a store with two users.
completion=$(
  comp=$scratch/completion
  mkdir -p "$comp/home"
  export HOME=$comp/home PATH=$usr/bin:$PATH KINLOOM_PALM_DESKTOP=$comp/store
  instapp add-user "Ann Lee" >/dev/null
  instapp add-user Bob >/dev/null
  : >"$comp/store/Ann Lee/Install/GenDB-Lore.pdb"
  set +eu
  source /usr/share/bash-completion/bash_completion
  source "$usr/share/bash-completion/completions/kinloom-cli"
  source "$usr/share/bash-completion/completions/instapp"
  # Prints the completions of a command line whose last word is the one
  # being completed.
  complete_line() {
    local fn=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$fn" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s|' "${COMPREPLY[@]}"
    echo
  }
  complete_line _kinloom_cli kinloom-cli --exclude-r
  complete_line _kinloom_cli kinloom-cli --user ""
  complete_line _instapp instapp ""
  complete_line _instapp instapp remove 'Ann\ Lee' ""
)
expected_completion='--exclude-repositories|--exclude-refn|
Ann Lee|Bob|
users|add-user|list|remove|path|
GenDB-Lore.pdb|'
[ "$completion" = "$expected_completion" ] || fail "bash completion gave:
$completion"

listing "$stage" >"$scratch/stage-after"
diff -u "$scratch/stage-before" "$scratch/stage-after" || fail "the runs changed the staged installation"
echo "== staged installation: programs, files and folders as expected"

# ---------------------------------------------------------------- package
rm -f "$build"/kinloom_*.deb
(cd "$build" && cpack -G DEB >/dev/null 2>&1) || fail "cpack failed"
deb=$(ls "$build"/kinloom_"$version"_*.deb)
[ -f "$deb" ] || fail "no package kinloom_${version}_*.deb"
depends=$(dpkg-deb --field "$deb" Depends)
grep -q 'libqt6widgets6' <<<"$depends" || fail "Depends lacks the Qt libraries: $depends"
contents=$(dpkg-deb --contents "$deb")
grep -q "^-rw-r--r-- root/root .* \./usr/$libdir/kinloom/libinstaide.so$" <<<"$contents" ||
  fail "the package lacks the install library (mode 644)"
# Lintian: no errors; the warnings are printed for the record.
lintian --fail-on error --allow-root --tag-display-limit 0 "$deb" || fail "lintian found errors in $deb"
# apt-get install --simulate against a dpkg status file of its own: the one
# given, without any entry of kinloom, so that what this machine has
# installed does not change the outcome (apt would otherwise answer "already
# the newest version" where the package is installed). Checked with the
# system's status, and with a status that lists this very version of Kinloom
# as installed, the way a machine that uses the package has it.
simulate_install() {
  local status=$1 own=$scratch/status.own
  awk 'BEGIN { RS = ""; ORS = "\n\n" } !/(^|\n)Package: kinloom(\n|$)/' "$status" >"$own"
  apt-get install --simulate -o Dir::State::status="$own" "$(realpath "$deb")" >"$scratch/apt.log" 2>&1 || {
    cat "$scratch/apt.log"
    fail "apt-get install --simulate failed (dpkg status: $status)"
  }
  grep -q "^Inst kinloom " "$scratch/apt.log" || {
    cat "$scratch/apt.log"
    fail "apt-get would not install kinloom (dpkg status: $status)"
  }
}
simulate_install /var/lib/dpkg/status
installed=$scratch/status.installed
{
  cat /var/lib/dpkg/status
  echo
  dpkg-deb --field "$deb" | sed '1a Status: install ok installed'
} >"$installed"
simulate_install "$installed"
echo "== package $(basename "$deb"): lintian without errors, apt-get install --simulate works"
