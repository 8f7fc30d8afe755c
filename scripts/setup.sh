#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: it only
# calls apt-get when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache lld clang libclang-rt-14-dev python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libmono-2.0-dev mono-mcs
  libsdl2-dev libx11-dev libgl-dev libegl-dev libglu1-mesa-dev xvfb xauth xdotool mesa-utils
  libopenal-dev libvorbis-dev libogg-dev libtheora-dev vorbis-tools sox
  gstreamer1.0-tools gstreamer1.0-plugins-base
  libbullet-dev libenet-dev libssl-dev libcurl4-openssl-dev libimath-dev
  libpng-dev libjpeg-dev zlib1g-dev
  libfreetype-dev fonts-dejavu-core
  libimgui-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
fi
