# A QEMU guest that boots Debian's systemd, for the tests of the scheduled collection and its
# package: a minimal bookworm made once by debootstrap into the VM cache (with udev, which gives
# the serial ports to dialout), copied, given the test's script and booted from an initramfs
# that moves itself to a tmpfs. Sourced after tests/support/common.sh, with WORK set.
#
#   root=$(systemd_guest_root)            a copy of the minimal root to put the test's files in
#   systemd_guest_boot "$root" SCRIPT QEMU-ARGUMENT...
#
# SCRIPT runs as a unit after boot with its output on the console; what it prints between
# "=== FILE name" and "=== END" lines (base64, the function `files` of the guest) lands in
# WORK/files/name; it ends with "=== STATUS 0" once it got through. The console is
# WORK/console.log.
vm_cache=${QUORVANE_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvane-vm}
vm_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

fail_details() {
  [[ -f "$WORK/console.log" ]] && { echo "--- guest console" >&2; tail -n 60 "$WORK/console.log" >&2; }
}

# Made once; the VM tests run side by side, so under a lock.
systemd_guest_base() {
  mkdir -p "$vm_cache"
  exec {lock}>"$vm_cache/.rootfs-lock"
  flock "$lock"
  if [[ ! -d "$vm_cache/rootfs-bookworm-systemd-udev" ]]; then
    rm -rf "$vm_cache/rootfs-bookworm-systemd-udev.tmp"
    debootstrap --variant=minbase --include=systemd,systemd-sysv,udev bookworm \
      "$vm_cache/rootfs-bookworm-systemd-udev.tmp" http://deb.debian.org/debian >"$WORK/debootstrap.log" 2>&1 ||
      { tail -n 20 "$WORK/debootstrap.log" >&2; fail "debootstrap"; }
    rm -rf "$vm_cache/rootfs-bookworm-systemd-udev.tmp"/usr/share/{doc,man,locale,info} \
      "$vm_cache/rootfs-bookworm-systemd-udev.tmp"/var/cache/apt/archives/*.deb
    mv "$vm_cache/rootfs-bookworm-systemd-udev.tmp" "$vm_cache/rootfs-bookworm-systemd-udev"
  fi
  exec {lock}>&-
  echo "$vm_cache/rootfs-bookworm-systemd-udev"
}

systemd_guest_root() {
  local base
  base=$(systemd_guest_base)
  rm -rf "$WORK/root"
  cp -a "$base" "$WORK/root"
  echo "$WORK/root"
}

systemd_guest_boot() {
  local root=$1 script=$2 kernel accel
  shift 2
  kernel=$("$vm_here/guest.sh" kernel)
  accel=$("$vm_here/guest.sh" accelerator "$WORK")
  {
    echo '#!/bin/sh'
    echo 'files() { for f in "$@"; do echo "=== FILE $(basename "$f")"; base64 "$f"; echo "=== END"; done; }'
    cat "$script"
  } >"$root/usr/local/bin/guest-test"
  chmod 755 "$root/usr/local/bin/guest-test"
  cat >"$root/etc/systemd/system/guest-test.service" <<'UNIT'
[Unit]
Description=The test in the guest
After=multi-user.target
[Service]
Type=oneshot
ExecStart=/usr/local/bin/guest-test
StandardOutput=tty
TTYPath=/dev/ttyS0
UNIT
  mkdir -p "$root/etc/systemd/system/default.target.wants"
  ln -sf /etc/systemd/system/guest-test.service "$root/etc/systemd/system/default.target.wants/"
  # No login prompts, no waiting for a network that is not there.
  ln -sf /dev/null "$root/etc/systemd/system/serial-getty@ttyS0.service"
  ln -sf /dev/null "$root/etc/systemd/system/getty@tty1.service"
  ln -sf /dev/null "$root/etc/systemd/system/systemd-networkd-wait-online.service"
  echo quorvane-guest >"$root/etc/hostname"
  : >"$root/etc/machine-id"
  # The initramfs moves itself to a tmpfs and starts systemd there: the rootfs of an initramfs
  # cannot hold the mount namespaces of a sandboxed service.
  cat >"$root/init" <<'INIT'
#!/bin/sh
mount -t proc proc /proc
mkdir -p /new
mount -t tmpfs -o size=1200m tmpfs /new
for entry in /*; do
  case $entry in /new|/proc|/init) ;; *) cp -a "$entry" /new/ ;; esac
done
mkdir -p /new/proc /new/sys /new/dev /new/run /new/tmp
umount /proc
exec switch_root /new /sbin/init
INIT
  chmod 755 "$root/init"
  (cd "$root" && find . | cpio -o -H newc 2>/dev/null | gzip -1) >"$WORK/initramfs.gz"
  rm -rf "$root"
  timeout 600 qemu-system-x86_64 -accel "$accel" -m 2560 -display none -no-reboot \
    -kernel "$kernel"/boot/vmlinuz-* -initrd "$WORK/initramfs.gz" \
    -append "console=ttyS0 panic=-1 systemd.show_status=0 systemd.log_level=warning" \
    -serial stdio -monitor none "$@" </dev/null >"$WORK/console.log" 2>&1 || true
  mkdir -p "$WORK/files"
  tr -d '\r' <"$WORK/console.log" | awk -v dir="$WORK/files" '
    /^=== FILE / { name = $3; file = dir "/" name ".b64"; printf "" > file; next }
    /^=== END/ { if (file != "") { close(file); system("base64 -d " file " > " dir "/" name "; rm " file) } file = ""; next }
    file != "" { print >> file }'
  grep -q '^=== STATUS 0' <(tr -d '\r' <"$WORK/console.log") || fail "the guest did not finish"
}
