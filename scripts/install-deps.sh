#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
set -euo pipefail
PACKAGES=(qt6-base-dev libcrypt-dev libssl-dev libgtest-dev libgmock-dev libbenchmark-dev cmake ninja-build
          g++ pkgconf fonts-liberation xvfb xauth xdotool imagemagick
          libxkbcommon-dev libxkbcommon-x11-dev libxcb-xkb-dev netbase nlohmann-json3-dev dpkg-dev file lintian desktop-file-utils
          libnftables-dev libnetfilter-conntrack-dev libseccomp-dev libmnl-dev libnftnl-dev nftables conntrack iproute2 procps
          vde-switch vde-wirefilter iputils-ping
          clang libclang-rt-14-dev clang-tidy python3 ansible-core)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
