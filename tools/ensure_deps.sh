#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need, when
# any is missing. Needs root or sudo; otherwise it says what to install.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev ffmpeg xvfb xauth xdotool faketime
  gcc-12-m68k-linux-gnu g++-12-m68k-linux-gnu binutils-m68k-linux-gnu binutils-z80
  clang libclang-rt-14-dev
)

# One query for all of them: a launch with everything installed waits for
# no more.
declare -A installed=()
while read -r want error state package; do
  [[ "$want $error $state" == "install ok installed" ]] && installed[$package]=1
done < <(dpkg-query -W -f='${Status} ${Package}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [[ -v installed[$p] ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

cannot_install() {
  echo "error: $1; these packages are missing: ${missing[*]}" >&2
  echo "install them with: apt-get install ${missing[*]}" >&2
  exit 1
}

command -v apt-get >/dev/null || cannot_install "apt-get is not available"
sudo=""
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || cannot_install "not root and no sudo"
  sudo="sudo"
fi

echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq || cannot_install "apt-get update failed"
$sudo apt-get install -y -qq "${missing[@]}" >/dev/null || cannot_install "apt-get install failed"
