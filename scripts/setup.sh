#!/usr/bin/env bash
# Installs the Debian packages needed to build and test the engine.
# Only missing packages are installed; safe to run again.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ ccache pkg-config
  libgtest-dev libgmock-dev
  libeasyloggingpp-dev rapidjson-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev libavfilter-dev ffmpeg
  libfreeimage-dev libpolyclipping-dev libsonic-dev libgif-dev libstb-dev
  libfreetype-dev libharfbuzz-dev libharfbuzz-bin fontconfig fonts-dejavu-core fonts-dejavu-extra fonts-noto-cjk
  libegl1-mesa-dev libgles2-mesa-dev libgl1-mesa-dri libegl-mesa0
  openjdk-17-jdk-headless
  libglm-dev libpng-dev openssl sox jq
  python3-numpy python3-pil
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "Installing: ${missing[*]}"
if [ -z "$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v -e '^lock$' -e '^partial$' -e '^auxfiles$')" ]; then
  $SUDO apt-get update
fi
export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; then
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
