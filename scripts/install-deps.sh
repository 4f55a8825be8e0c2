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
  socat ser2net vde2 iproute2 desktop-file-utils dpkg-dev file lintian appstream
  # sshd and ssh for the SSH tunnel's test, which starts an sshd of its own (the system's is
  # neither started nor enabled: below)
  openssh-server openssh-client
  nlohmann-json3-dev python3-jsonschema jq nsis
  qemu-system-x86 busybox-static cpio debootstrap
  # mkfs.ext4, e2fsck and debugfs: the VM test that cuts a guest's power reads its disk image
  e2fsprogs
  libreoffice-calc-nogui chromium chromium-driver python3-selenium
  # promtool, and the Prometheus client library's parser for /usr/bin/python3 (the metrics
  # tests run Debian's Python, whatever python3 comes first on PATH: pyenv's sees none of these)
  prometheus python3-prometheus-client
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

# Node.js and npm for the browser and analysis tests: Debian's, unless the machine has its own.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then missing+=(nodejs npm); fi

# openssh-server's own scripts start the system's sshd and enable it at boot. A machine that had
# no sshd is given none running: while apt installs it a policy-rc.d forbids starting services
# (one that was in place is put back after), and the unit it enabled is disabled.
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
install_sshd_unstarted() {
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
  "${sudo_cmd[@]}" apt-get install -y -qq openssh-server >/dev/null
  put_policy_back
  trap - EXIT
  if command -v systemctl >/dev/null; then
    "${sudo_cmd[@]}" systemctl disable --quiet ssh.service ssh.socket
  else
    "${sudo_cmd[@]}" update-rc.d ssh disable >/dev/null
  fi
}

if ((${#missing[@]} > 0)); then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  others=()
  for package in "${missing[@]}"; do [[ $package == openssh-server ]] || others+=("$package"); done
  if ((${#others[@]} > 0)); then "${sudo_cmd[@]}" apt-get install -y -qq "${others[@]}" >/dev/null; fi
  if ((${#others[@]} < ${#missing[@]})); then install_sshd_unstarted; fi
fi

# The npm packages the tests use (axe-core, DuckDB), at the versions the lock file names.
js="$(cd "$(dirname "$0")/.." && pwd)/tests/js"
if [[ ! -f "$js/node_modules/.package-lock.json" ||
      "$js/package-lock.json" -nt "$js/node_modules/.package-lock.json" ]]; then
  echo "install-deps: installing the tests' npm packages"
  npm ci --prefix "$js" --no-audit --no-fund --loglevel=error >/dev/null
fi
echo "install-deps: everything is installed"
