#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need. Idempotent: when every
# package is already installed it does nothing and asks no registry.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates curl
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libpcre2-dev libicu-dev libxxhash-dev
  libbrotli-dev brotli libboost-dev libnghttp2-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcpp-httplib-dev
  clang-16 libclang-rt-16-dev libfuzzer-16-dev
  xvfb xauth webkit2gtk-driver dbus-daemon dbus-x11 imagemagick x11-utils fonts-wqy-microhei
  wrk nginx-light python3 iproute2
)
# Node.js may come from elsewhere with npm bundled; Debian's own pair only when there is none.
command -v npm >/dev/null || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
