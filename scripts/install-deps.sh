#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, skipping what is installed.
# Sourced by test.sh and run.sh.
set -euo pipefail

HALVANE_PACKAGES=(
  cmake g++ make pkg-config
  libfftw3-dev
  juce-modules-source
  libgtest-dev libbenchmark-dev
  jalv jackd2 lilv-utils python3
  # another LV2 plug-in in /usr/lib/lv2 (a small one), so the host tests always see the loader
  # pick ours among others
  fomp
  # the sources localedef makes a German locale from, for the locale test
  locales
  # a private X server for the tests of menus, dialogs and JUCE's LV2 editor host
  xvfb xauth
)

halvane_install_packages() {
  local missing=()
  local p
  for p in "${HALVANE_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
