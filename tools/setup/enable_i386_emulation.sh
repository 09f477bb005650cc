#!/usr/bin/env bash
# Lets this machine run 32-bit x86 Linux programs (Wine's 32-bit loader)
# through qemu's user-mode emulator registered with binfmt_misc.
# Idempotent; the registration does not survive a reboot, so install.sh
# calls this on every run where 32-bit programs cannot start.
set -euo pipefail
qemu=/usr/local/bin/qemu-i386-kivo
if [ ! -x "$qemu" ]; then
  src=/etc/apt/sources.list.d/kivo-backports.sources
  if [ ! -f "$src" ]; then
    printf 'Types: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' > "$src"
    apt-get update -q >/dev/null
  fi
  tmp=$(mktemp -d)
  ( cd "$tmp" && apt-get download -q qemu-user/bookworm-backports >/dev/null 2>&1 )
  dpkg-deb -x "$tmp"/qemu-user_*.deb "$tmp/x"
  install -m 755 "$tmp/x/usr/bin/qemu-i386" "$qemu"
  rm -rf "$tmp"
fi
mountpoint -q /proc/sys/fs/binfmt_misc || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
if [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
  echo ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$qemu"':F' \
    > /proc/sys/fs/binfmt_misc/register
fi
/lib/ld-linux.so.2 --version >/dev/null 2>&1 || { echo "cannot run 32-bit programs" >&2; exit 1; }
