#!/usr/bin/env bash
# Installs what the three-layer composition benchmark needs besides the
# engine's own packages: MLT's melt with the frei0r plugins (the peer it is
# timed against). Only missing packages are installed; safe to run again.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup.sh

PACKAGES=(melt frei0r-plugins)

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
export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; then
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
