#!/usr/bin/env bash
# Installs every Debian package the program, its tests, fuzzers and benchmarks need.
# Idempotent: runs apt-get update and install only when something is missing.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git
  clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  libglfw3-dev libimgui-dev libgl-dev libgl1-mesa-dri libegl1 libx11-dev libgtk-3-dev
  libpng-dev libjpeg62-turbo-dev libjpeg-turbo-progs libgif-dev libwebp-dev libstb-dev
  libfreetype-dev libicu-dev
  fonts-dejavu-core fonts-dejavu-extra fonts-symbola
  xvfb xauth xcompmgr openbox xdotool x11-apps x11-utils imagemagick
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
