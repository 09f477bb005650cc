#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine.
# Run as root. Idempotent: a second run checks a stamp and returns at once.
# Caches (Wine prefix, third-party builds) live outside the work tree.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cache=${KIVO_CACHE:-/var/cache/kivo}
mkdir -p "$cache"

packages=(
  g++-mingw-w64-i686 mingw-w64-i686-dev libz-mingw-w64-dev
  wine wine32:i386 wine64
  xvfb xauth libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386
  libasound2:i386 libasound2-plugins:i386
  xdotool x11-utils wmctrl imagemagick
  cmake ninja-build pkg-config autoconf automake libtool make
  googletest dpkg-dev ca-certificates xz-utils bzip2 python3 ccache
)
key=$(printf '%s\n' "${packages[@]}" | sha1sum | cut -c1-12)
stamp="$cache/install-$key.stamp"

if [ ! -f "$stamp" ]; then
  export DEBIAN_FRONTEND=noninteractive
  dpkg --add-architecture i386
  # A deb-src twin of every configured source, for the third-party builds.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    case "$f" in *-src.sources) continue ;; esac
    src="${f%.sources}-src.sources"
    [ -f "$src" ] || sed 's/^Types: deb$/Types: deb-src/' "$f" > "$src"
  done
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list \
     && ! grep -q '^deb-src ' /etc/apt/sources.list; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >> /etc/apt/sources.list
  fi
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${packages[@]}"
  touch "$stamp"
fi

# 32-bit programs. Some virtual machines cannot run 32-bit x86 code (the
# kernel answers "Exec format error" even for Wine's own loader); there the
# 32-bit side of Wine runs under qemu's user-mode emulator. Debian 12's qemu
# ignores MAP_FIXED_NOREPLACE, which makes every Wine start take about 50 s,
# so the emulator comes from bookworm-backports, where that is fixed.
if ! /lib/ld-linux.so.2 --version >/dev/null 2>&1; then
  "$here/enable_i386_emulation.sh"
fi

# Sound without a sound card: a null default device for Wine's ALSA driver.
if ! grep -q 'type null' "$HOME/.asoundrc" 2>/dev/null; then
  printf 'pcm.!default { type null }\n' > "$HOME/.asoundrc"
fi

# A registry write in a prefix. Under emulation on a loaded machine a Wine
# program can be killed while its server shuts down: try again.
wine_reg_add() {
  local try
  for try in 1 2 3; do
    wine reg add "$@" /f >/dev/null 2>&1 && return 0
    wineserver -k >/dev/null 2>&1 || true
  done
  return 1
}

# The Wine prefix, created once.
export WINEPREFIX=${WINEPREFIX:-$cache/wineprefix}
export WINEARCH=win64 WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/.kivo-ready" ]; then
  mkdir -p "$WINEPREFIX"
  xvfb-run -a wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
  touch "$WINEPREFIX/.kivo-ready"
fi

# A free Japanese font, and the faces that games ask for mapped onto it in
# the prefix, so the engine's face check finds them.
if ! dpkg -s fonts-ipafont-gothic >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends fonts-ipafont-gothic \
    || echo "fonts-ipafont-gothic was not installed: Japanese text falls back to another face" >&2
fi
if [ ! -f "$WINEPREFIX/.kivo-fonts" ]; then
  for face in "Yu Gothic UI" "Meiryo" "MS Gothic"; do
    wine_reg_add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ /d IPAGothic || true
  done
  wineserver -w || true
  touch "$WINEPREFIX/.kivo-fonts"
fi

# Two copies of the default prefix for the test runs on a display of their
# own (tools/wine_run.sh): ctest runs two test programs at once, each in a
# Wine session of its own. No window manager runs on such a display, and
# Wine, treating its windows as managed, waits two seconds for the manager
# to take back every window it hides or destroys; the copies let Wine place
# the windows itself.
if [ "$WINEPREFIX" = "$cache/wineprefix" ]; then
  rm -rf "$WINEPREFIX-lane1" "$WINEPREFIX-lane1.lock"   # the one copy of earlier set-ups
  for lane in "$WINEPREFIX-headless1" "$WINEPREFIX-headless2"; do
    [ -f "$lane/.kivo-headless" ] && continue
    wineserver -w || true
    rm -rf "$lane" "$lane.tmp"
    cp -a "$WINEPREFIX" "$lane.tmp"
    WINEPREFIX="$lane.tmp" wine_reg_add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N
    WINEPREFIX="$lane.tmp" wineserver -w || true
    touch "$lane.tmp/.kivo-headless"
    mv "$lane.tmp" "$lane"
  done
fi

"$here/build_deps.sh"
# pixman for the benchmarks' comparisons only: optional, with a cache of its own.
"$here/build_pixman.sh" || echo "pixman was not built: the benchmarks leave their comparison out" >&2
