#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, when any is missing.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ pkg-config clang libclang-rt-14-dev clang-format
  # libraries
  libgtest-dev libgmock-dev googletest libbenchmark-dev nlohmann-json3-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libcurl4-openssl-dev libicu-dev libbrotli-dev libidn2-dev
  libssl-dev zlib1g-dev libcpp-httplib-dev
  # end-to-end tests under a virtual display
  xvfb xauth imagemagick xdotool xsel at-spi2-core dbus-x11 curl python3
  # faults injected into system calls
  strace
  # Windows target, tested under Wine
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
