#!/usr/bin/env bash
# Installs what building Quorvane needs, when it is missing. Debian packages
# only; runs apt-get as root (or through sudo).
#   scripts/bootstrap.sh door   the door alone: a C++ compiler, CMake, pkg-config, ncursesw
#   scripts/bootstrap.sh deb    that, and what makes the Debian package
#   scripts/bootstrap.sh        everything the tests, benchmarks and fuzz targets need
set -euo pipefail

door=(cmake g++ make pkg-config libncurses-dev)
deb=(dpkg-dev file)
tests=(libgtest-dev libgmock-dev libbenchmark-dev tmux python3 telnet clang
       lintian asciinema)
case "${1:-all}" in
  door) packages=("${door[@]}") ;;
  deb) packages=("${door[@]}" "${deb[@]}") ;;
  all) packages=("${door[@]}" "${deb[@]}" "${tests[@]}") ;;
  *) echo "usage: $0 [door | deb]" >&2; exit 2 ;;
esac
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
    || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}" >/dev/null
