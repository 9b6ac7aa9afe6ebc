#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Safe to run again: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  libicu-dev
  libzip-dev
  libcli11-dev nlohmann-json3-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-liberation
  clang libclang-rt-14-dev
  time
  # The function-size check (scripts/function-size.sh).
  universal-ctags
  # Manual pages, and the checks of the installation and the Debian package
  # (scripts/test-packaging.sh).
  scdoc dpkg-dev desktop-file-utils appstream shared-mime-info lintian man-db file bash-completion
  # A peer that reads the GEDCOM export (scripts/test-gramps.sh); its command
  # line runs without a display and needs nothing it does not depend on.
  gramps
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The sort's collation tests and the output digests run under en_US.UTF-8,
# de_DE.UTF-8 and sv_SE.UTF-8; generate them when the system has only C/POSIX.
LOCALE_NEEDED=(en_US.UTF-8 de_DE.UTF-8 sv_SE.UTF-8)
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
if ! dpkg-query -W -f='${Status}' locales 2>/dev/null | grep -q 'install ok installed'; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends locales
fi
regen=0
for loc in "${LOCALE_NEEDED[@]}"; do
  norm=$(echo "$loc" | sed 's/UTF-8/utf8/')
  if ! locale -a 2>/dev/null | grep -qx "$norm"; then
    $SUDO sed -i "s/^# *\(${loc} UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${loc} UTF-8" /etc/locale.gen || echo "${loc} UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    regen=1
  fi
done
[ "$regen" -eq 0 ] || $SUDO locale-gen
