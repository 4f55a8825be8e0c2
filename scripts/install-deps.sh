#!/usr/bin/env bash
# Installs what Quorvane's build, demo and tests need on Debian 12, when it is missing.
# Idempotent and quick when everything is there. Run as root (or with sudo available).
#   scripts/install-deps.sh [GROUP...]             the groups named; none: every group
#   scripts/install-deps.sh --packages [GROUP...]  print their Debian packages, install nothing
# The groups: build and demo (what scripts/demo.sh asks for), tests (the light test tools), and
# the heavy parts of the tests: windows, vm, browser, office, tunnel, monitoring.
set -euo pipefail

groups=(build demo tests windows vm browser office tunnel monitoring)
declare -A group_packages=(
  # The programs and their packages: the compilers, CMake, Qt for the window, nlohmann/json,
  # GoogleTest (the linux preset configures the tests), dpkg-dev and file for the .deb.
  [build]="build-essential cmake ninja-build pkg-config git qt6-base-dev libgl-dev
           nlohmann-json3-dev libgtest-dev googletest dpkg-dev file"
  # The window on a display (Qt's platform plugins) and the view opened in the browser.
  [demo]="qt6-qpa-plugins xdg-utils"
  # The unit, pseudo-terminal, end-to-end and window tests, the benchmarks and the fuzz
  # targets: clang, an X server of their own, device servers, network namespaces' wires, the
  # .deb's checkers, JSON tools.
  [tests]="libgtest-dev googletest libbenchmark-dev clang clang-format libclang-rt-14-dev
           qt6-qpa-plugins xvfb xauth openbox xdotool x11-apps x11-xserver-utils imagemagick
           fonts-dejavu-core socat ser2net vde2 iproute2 desktop-file-utils dpkg-dev file
           lintian appstream nlohmann-json3-dev python3-jsonschema jq strace"
  # The Windows build (MinGW-w64), its installer (NSIS) and its tests under Wine.
  [windows]="g++-mingw-w64-x86-64-posix wine wine64 nsis"
  # Real serial drivers in a QEMU guest, and the service's test in a debootstrapped one.
  [vm]="qemu-system-x86 busybox-static cpio debootstrap e2fsprogs"
  # The views in headless Chromium; Node.js and npm for axe-core and DuckDB (the npm packages:
  # below), Debian's unless the machine has its own.
  [browser]="chromium chromium-driver python3-selenium nodejs npm"
  # The CSV as LibreOffice reads it.
  [office]="libreoffice-calc-nogui"
  # sshd and ssh for the SSH tunnel's test, which starts an sshd of its own (the system's is
  # neither started nor enabled: below).
  [tunnel]="openssh-server openssh-client"
  # promtool, and the Prometheus client library's parser for /usr/bin/python3 (the metrics
  # tests run Debian's Python, whatever python3 comes first on PATH: pyenv's sees none of these).
  [monitoring]="prometheus prometheus-node-exporter python3-prometheus-client"
)

usage() {
  echo "usage: scripts/install-deps.sh [--packages] [GROUP...]"
  echo "groups: ${groups[*]} (none named: all of them)"
}
print_only=no
wanted=()
for argument in "$@"; do
  case "$argument" in
    --packages) print_only=yes ;;
    -h | --help) usage; exit 0 ;;
    -*) usage >&2; exit 2 ;;
    *)
      if [[ ! -v "group_packages[$argument]" ]]; then
        echo "install-deps: no group $argument" >&2
        usage >&2
        exit 2
      fi
      wanted+=("$argument")
      ;;
  esac
done
((${#wanted[@]} > 0)) || wanted=("${groups[@]}")
wants() {
  local group
  for group in "${wanted[@]}"; do [[ $group == "$1" ]] && return 0; done
  return 1
}

packages=()
declare -A listed=()
for group in "${wanted[@]}"; do
  for package in ${group_packages[$group]}; do
    [[ -v "listed[$package]" ]] && continue
    listed[$package]=1
    packages+=("$package")
  done
done
if [[ $print_only == yes ]]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

own_node=no
if command -v node >/dev/null && command -v npm >/dev/null; then own_node=yes; fi
missing=()
for package in "${packages[@]}"; do
  if [[ $package == nodejs || $package == npm ]]; then
    [[ $own_node == yes ]] || missing+=("$package")
    continue
  fi
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

# Packages whose own scripts start a system service and enable it at boot (sshd, a Prometheus
# server on :9090, node_exporter on :9100, all listening on every address): the tests start their
# own, on loopback. A machine that had none is given none running: while apt installs them a
# policy-rc.d forbids starting services (one that was in place is put back after), and the units
# they enabled are disabled.
declare -A service_units=(
  [openssh-server]="ssh.service ssh.socket"
  [prometheus]="prometheus.service"
  [prometheus-node-exporter]="prometheus-node-exporter.service"
)
policy=/usr/sbin/policy-rc.d
policy_kept=$policy.install-deps
policy_mark='# scripts/install-deps.sh: no service started while it installs'
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
present() { [[ -e "$1" || -L "$1" ]]; }
ours_in_place() { [[ -f "$policy" && ! -L "$policy" ]] && grep -qxF "$policy_mark" "$policy"; }
# The policy kept aside is the machine's own whenever it is there: a run that was killed before
# it could put it back left it there, and ours in its place.
put_policy_back() {
  "${sudo_cmd[@]}" rm -f "$policy"
  if present "$policy_kept"; then "${sudo_cmd[@]}" mv -T "$policy_kept" "$policy"; fi
}
if ours_in_place; then
  echo "install-deps: putting back $policy, left in place by a run that was stopped"
  put_policy_back
fi
# Installs the packages named, none of their services started, and disables what they enabled.
install_unstarted() {
  if present "$policy_kept"; then
    echo "install-deps: $policy_kept is in the way of keeping $policy aside: see which is" \
      "the machine's own" >&2
    exit 1
  fi
  # A link there is kept aside as it is, not written through.
  if present "$policy"; then "${sudo_cmd[@]}" mv -T "$policy" "$policy_kept"; fi
  trap 'put_policy_back' EXIT
  printf '#!/bin/sh\n%s\nexit 101\n' "$policy_mark" | "${sudo_cmd[@]}" tee "$policy" >/dev/null
  "${sudo_cmd[@]}" chmod 755 "$policy"
  "${sudo_cmd[@]}" apt-get install -y -qq "$@" >/dev/null
  put_policy_back
  trap - EXIT
  local package units
  for package in "$@"; do
    units=${service_units[$package]}
    if command -v systemctl >/dev/null; then
      # shellcheck disable=SC2086 # a list of units
      "${sudo_cmd[@]}" systemctl disable --quiet $units
    else
      "${sudo_cmd[@]}" update-rc.d "${units%%.*}" disable >/dev/null
    fi
  done
}

if ((${#missing[@]} > 0)); then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  others=()
  services=()
  for package in "${missing[@]}"; do
    if [[ -v "service_units[$package]" ]]; then services+=("$package"); else others+=("$package"); fi
  done
  if ((${#others[@]} > 0)); then "${sudo_cmd[@]}" apt-get install -y -qq "${others[@]}" >/dev/null; fi
  if ((${#services[@]} > 0)); then install_unstarted "${services[@]}"; fi
fi

# The npm packages the tests use (axe-core, DuckDB), at the versions the lock file names.
js="$(cd "$(dirname "$0")/.." && pwd)/tests/js"
if wants browser && [[ ! -f "$js/node_modules/.package-lock.json" ||
                      "$js/package-lock.json" -nt "$js/node_modules/.package-lock.json" ]]; then
  echo "install-deps: installing the tests' npm packages"
  npm ci --prefix "$js" --no-audit --no-fund --loglevel=error >/dev/null
fi
if (($# == 0)); then
  echo "install-deps: everything is installed"
else
  echo "install-deps: everything of ${wanted[*]} is installed"
fi
