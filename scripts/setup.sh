#!/usr/bin/env bash
# Installs what building, running and testing Vortelle need on Debian 12, then
# configures and builds it in ./build. Safe to run again: it only installs
# what is missing and rebuilds what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-private-dev libqt6opengl6-dev libgl-dev libgl1-mesa-dri fonts-dejavu-core libxcb1-dev libxcb-shm0-dev libwayland-dev
  libsimpleini-dev libsodium-dev libsleef-dev libicu-dev libgtest-dev libgmock-dev libbenchmark-dev libcairo2-dev
  xvfb xauth xdotool x11-utils imagemagick
  clang libclang-rt-14-dev
  libpulse-dev pulseaudio pulseaudio-utils sox
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg
  libcdio-dev libcdio-paranoia-dev
  xscreensaver debhelper lintian
  wayland-protocols plasma-wayland-protocols libsystemd-dev libxcb-screensaver0-dev qt6-wayland
  sway grim wtype jq mutter kwin-wayland dbus-daemon systemd x11-xserver-utils util-linux
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTELLE_WERROR="${VORTELLE_WERROR:-OFF}"
cmake --build build -j2
