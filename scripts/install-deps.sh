#!/usr/bin/env bash
# Installs what Quorvane's build, tests and demo need on Debian 12, when it is missing.
# Idempotent and quick when everything is there. Run as root (or with sudo available).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev googletest libbenchmark-dev
  clang clang-format libclang-rt-14-dev
  qt6-base-dev qt6-qpa-plugins libgl-dev
  g++-mingw-w64-x86-64-posix
  wine wine64
  xvfb xauth openbox xdotool x11-apps x11-xserver-utils imagemagick fonts-dejavu-core
  socat desktop-file-utils dpkg-dev file
  nlohmann-json3-dev python3-jsonschema jq nsis
  qemu-system-x86 busybox-static cpio
  libreoffice-calc-nogui chromium chromium-driver python3-selenium
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: everything is installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
echo "install-deps: done"
