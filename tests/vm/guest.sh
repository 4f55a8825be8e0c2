#!/usr/bin/env bash
# A small QEMU guest with real serial drivers, for the tests of Quorvane on them: Debian's own
# kernel (its package downloaded once into a cache outside the source tree, unpacked, never
# installed) and a busybox initramfs that holds the programs to test with their libraries.
# Its ports are emulated hardware wired to pseudo-terminals on this side (logger-sim's):
# an FTDI adapter on xhci (the guest's ftdi_sio makes /dev/ttyUSB0) and a 16550 UART (the
# 8250 driver, /dev/ttyS1).
#
#   guest.sh run WORK --usb PTY --uart PTY --disk IMAGE --monitor SOCKET --script GUEST-SCRIPT PROGRAM...
#
# The guest runs GUEST-SCRIPT with the programs in /bin, then powers off. What the script
# prints between "=== FILE name" and "=== END" lines (base64) lands in WORK/files/name; the
# whole console is WORK/console.log. Exit status: that of the guest script, or the number a
# line "=== CUT n" gave before the guest's power was cut (the QEMU monitor's quit). --disk
# gives the guest IMAGE as a virtio disk (/dev/vda) with the ext4 driver.
set -euo pipefail

cache=${QUORVANE_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvane-vm}
modules_wanted=(usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio)
# In the order they depend on each other (the package has no modules.dep).
disk_modules=(crc16 mbcache jbd2 crc32c_generic ext4 virtio_ring virtio virtio_pci_modern_dev
  virtio_pci_legacy_dev virtio_pci virtio_blk)

fail() {
  echo "guest: $*" >&2
  exit 2
}

# The kernel package behind linux-image-amd64, downloaded once and unpacked into the cache.
kernel_tree() {
  mkdir -p "$cache"
  # The VM tests run side by side: one of them fetches and unpacks, the other waits for it.
  exec {lock}>"$cache/.lock"
  flock "$lock"
  local package
  package=$(ls "$cache" | sed -n 's/^\(linux-image-[0-9][^_]*\)_.*\.deb$/\1/p' | tail -n1)
  if [[ -z "$package" ]]; then
    # Without package lists apt knows no package: fetch them first.
    apt-cache show linux-image-amd64 >/dev/null 2>&1 || apt-get update -qq >/dev/null 2>&1 || true
    package=$(apt-cache depends linux-image-amd64 2>/dev/null |
      awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
  fi
  [[ -n "$package" ]] || fail "no kernel package behind linux-image-amd64"
  if [[ ! -d "$cache/$package/boot" ]]; then
    (cd "$cache" && ls "$package"_*.deb >/dev/null 2>&1 || apt-get download "$package" >/dev/null 2>&1) ||
      fail "cannot download $package"
    rm -rf "$cache/$package.tmp"
    dpkg -x "$cache/$package"_*.deb "$cache/$package.tmp"
    mv "$cache/$package.tmp" "$cache/$package"
  fi
  echo "$cache/$package"
}

# Copies a program and the shared libraries it needs (and the loader) into the initramfs root.
add_program() {
  local root=$1 program=$2 library
  cp "$program" "$root/bin/"
  for library in $(ldd "$program" | grep -o '/[^ ]*'); do
    mkdir -p "$root$(dirname "$library")"
    cp -L "$library" "$root$library"
  done
}

build_initramfs() {
  local work=$1 kernel=$2 script=$3 modules=$4
  shift 4
  local root="$work/root" version module found
  rm -rf "$root"
  mkdir -p "$root"/{bin,sbin,etc,proc,sys,dev,tmp,modules,lib64,root}
  cp /bin/busybox "$root/bin/busybox"
  for tool in $("$root/bin/busybox" --list); do
    [[ -e "$root/bin/$tool" ]] || ln -s busybox "$root/bin/$tool"
  done
  version=$(ls "$kernel/lib/modules")
  for module in $modules; do
    # The file's name has - where the module's name may have _.
    found=$(find "$kernel/lib/modules/$version" -name "$module.ko" -o -name "${module//_/-}.ko" |
      head -n1)
    [[ -n "$found" ]] || fail "module $module not in the kernel package"
    cp "$found" "$root/modules/"
    echo "$(basename "$found")" >>"$root/modules/order"
  done
  for program in "$@"; do add_program "$root" "$program"; done
  printf 'root:x:0:0::/root:/bin/sh\nnobody:x:65534:65534::/:/bin/sh\n' >"$root/etc/passwd"
  printf 'root:x:0:\ndialout:x:20:\nnogroup:x:65534:\n' >"$root/etc/group"
  cp "$script" "$root/test.sh"
  cat >"$root/init" <<'INIT'
#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for module in $(cat /modules/order); do
  insmod /modules/$module
done
export PATH=/bin HOME=/root XDG_CONFIG_HOME=/root/.config
echo "=== GUEST UP"
sh /test.sh
echo "=== STATUS $?"
poweroff -f
INIT
  chmod +x "$root/init" "$root/test.sh"
  (cd "$root" && find . | cpio -o -H newc 2>/dev/null | gzip -1) >"$work/initramfs.gz"
}

# KVM where it works, else TCG. Some hosts offer a /dev/kvm whose guests never start (nested
# virtualisation that spins in the host's kernel): a small guest is booted on it first, and
# one that is not up within 30 s (a KVM boot takes a few) means TCG.
accelerator() {
  local work=$1 kernel=$2
  [[ -w /dev/kvm ]] || { echo tcg; return; }
  local probe="$work/kvm-probe"
  mkdir -p "$probe"
  echo true >"$probe/script.sh"
  build_initramfs "$probe" "$kernel" "$probe/script.sh" "${modules_wanted[*]}"
  timeout 30 qemu-system-x86_64 -accel kvm -m 256 -display none -no-reboot \
    -kernel "$kernel"/boot/vmlinuz-* -initrd "$probe/initramfs.gz" \
    -append "console=ttyS0 quiet panic=-1" -serial stdio -monitor none \
    </dev/null >"$probe/console.log" 2>&1 || true
  if grep -q '=== STATUS 0' "$probe/console.log"; then
    echo kvm
  else
    echo "guest: KVM does not start a guest here; running under TCG" >&2
    echo tcg
  fi
}

run() {
  local work=$1
  shift
  local usb="" uart="" disk="" monitor="" script="" programs=()
  while (($#)); do
    case $1 in
      --usb) usb=$2; shift 2 ;;
      --uart) uart=$2; shift 2 ;;
      --disk) disk=$2; shift 2 ;;
      --monitor) monitor=$2; shift 2 ;;
      --script) script=$2; shift 2 ;;
      *) programs+=("$1"); shift ;;
    esac
  done
  mkdir -p "$work/files"
  local kernel
  kernel=$(kernel_tree)
  local accel
  accel=$(accelerator "$work" "$kernel")
  local modules="${modules_wanted[*]}"
  [[ -z "$disk" ]] || modules+=" ${disk_modules[*]}"
  build_initramfs "$work" "$kernel" "$script" "$modules" "${programs[@]}"
  local devices=()
  if [[ -n "$usb" ]]; then
    devices+=(-device qemu-xhci -chardev "serial,id=c1,path=$usb" -device "usb-serial,chardev=c1,id=us1")
  fi
  if [[ -n "$uart" ]]; then
    devices+=(-chardev "serial,id=c2,path=$uart" -device "isa-serial,chardev=c2,index=1")
  fi
  if [[ -n "$disk" ]]; then
    devices+=(-drive "file=$disk,format=raw,if=virtio")
  fi
  if [[ -n "$monitor" ]]; then
    devices+=(-monitor "unix:$monitor,server,nowait")
  else
    devices+=(-monitor none)
  fi
  timeout 600 qemu-system-x86_64 -accel "$accel" -m 512 -display none -no-reboot \
    -kernel "$kernel"/boot/vmlinuz-* -initrd "$work/initramfs.gz" \
    -append "console=ttyS0 quiet panic=-1" -serial stdio "${devices[@]}" \
    </dev/null >"$work/console.log" 2>&1 || true
  # Files the guest printed, and its script's exit status.
  tr -d '\r' <"$work/console.log" | awk -v dir="$work/files" '
    /^=== FILE / { name = $3; file = dir "/" name ".b64"; printf "" > file; next }
    /^=== END/ { if (file != "") { close(file); system("base64 -d " file " > " dir "/" name "; rm " file) } file = ""; next }
    file != "" { print >> file }'
  local status
  status=$(tr -d '\r' <"$work/console.log" | sed -n 's/^=== \(STATUS\|CUT\) //p' | tail -n1)
  [[ -n "$status" ]] || fail "the guest did not finish; see $work/console.log"
  return "$status"
}

case ${1:-} in
  run) shift; run "$@" ;;
  kernel) kernel_tree ;;
  accelerator) shift; accelerator "$1" "$(kernel_tree)" ;;
  *) echo "usage: guest.sh run WORK [--usb PTY] [--uart PTY] [--disk IMAGE] [--monitor SOCKET] --script FILE PROGRAM..." >&2; exit 2 ;;
esac
