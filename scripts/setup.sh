#!/usr/bin/env bash
# Installs every Debian package the program, its tests, fuzzers and benchmarks need.
# The package list is that of Debian 12 "bookworm"; any other system is refused
# (PLUME_SKIP_RELEASE_CHECK=1 tries anyway). Idempotent and silent when nothing is
# missing: apt-get update and install run only when a package is missing.
set -euo pipefail

expected_id=debian
expected_version=12
expected_name='Debian 12 "bookworm"'

fail() {
  echo "setup: $*" >&2
  exit 1
}

if [ "${PLUME_SKIP_RELEASE_CHECK:-0}" != 1 ]; then
  [ -r /etc/os-release ] ||
    fail "expects $expected_name, but /etc/os-release is missing, so the system is unknown" \
      "(PLUME_SKIP_RELEASE_CHECK=1 tries anyway)"
  # Read in a subshell so the file's variables do not leak into this script.
  os_id=$(. /etc/os-release && echo "${ID:-}")
  os_version=$(. /etc/os-release && echo "${VERSION_ID:-}")
  os_name=$(. /etc/os-release && echo "${PRETTY_NAME:-${ID:-unknown} ${VERSION_ID:-}}")
  if [ "$os_id" != "$expected_id" ] || [ "$os_version" != "$expected_version" ]; then
    fail "expects $expected_name, but this system is $os_name;" \
      "its package list is that of bookworm (PLUME_SKIP_RELEASE_CHECK=1 tries anyway)"
  fi
fi
command -v dpkg-query >/dev/null && command -v apt-get >/dev/null ||
  fail "expects $expected_name with dpkg and apt-get, which this system does not have"

packages=(
  build-essential g++ cmake ninja-build pkg-config git
  clang-14 libclang-rt-14-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  libglfw3-dev libimgui-dev libgl-dev libgl1-mesa-dri libegl1 libx11-dev libgtk-3-dev
  libpng-dev libjpeg62-turbo-dev libjpeg-turbo-progs libgif-dev libwebp-dev
  libfreetype-dev libfontconfig1-dev libicu-dev
  fonts-dejavu-core fonts-dejavu-extra fonts-symbola fonts-noto-cjk
  xvfb xauth xcompmgr openbox xdotool xclip x11-apps x11-utils imagemagick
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

apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null ||
    fail "these packages are missing: ${missing[*]}; installing them needs root, and sudo" \
      "is not installed. Run this script as root, or have root run: apt-get install ${missing[*]}"
  apt=(sudo "${apt[@]}")
fi
echo "setup: installing ${missing[*]}"
"${apt[@]}" update -qq || fail "apt-get update failed"
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
  fail "apt-get install ${missing[*]} failed"
