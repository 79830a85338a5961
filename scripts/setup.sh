#!/usr/bin/env bash
# Installs what building, running and testing need on a Debian machine:
# the i686 mingw-w64 cross compiler, Wine with its 32-bit half, Xvfb, the
# native test libraries, and what the native scanner's man page, Debian
# package and fleet playbook are made and checked with (scdoc, dpkg-dev,
# lintian, man-db, ansible-core with python3-apt for its apt module), and
# the tools the archive tests make their fixtures with, with Python's email
# test data as real mail; hivex for offline registries, with reglookup to
# read them back independently and ntfs-3g for a Windows disk.
# Packages already present are left alone.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32:i386 wine64
  xvfb xauth x11-utils imagemagick
  # The package's services are tried under a real systemd in a container.
  systemd-container mmdebstrap
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev zlib1g-dev
  hyperfine python3 locales
  nlohmann-json3-dev scdoc dpkg-dev lintian man-db ansible-core python3-apt jq
  libgmime-3.0-dev libarchive-dev pkg-config procmail libsystemd-dev systemd
  p7zip-full gcab genisoimage cpio zstd xz-utils bzip2 libpython3.11-testsuite
  libhivex-dev python3-hivex libhivex-bin reglookup ntfs-3g
  # The milter is built on libmilter.
  libmilter-dev
)

# The double-byte code page test runs Wine under a Japanese locale, which
# glibc must have for Wine to name files in UTF-8.
make_japanese_locale() {
  locale -a 2>/dev/null | grep -qix 'ja_JP.utf8' && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  make_japanese_locale
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
dpkg --print-foreign-architectures | grep -qx i386 || $sudo dpkg --add-architecture i386
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
make_japanese_locale
