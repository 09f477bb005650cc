#!/usr/bin/env bash
# Cross-builds pixman from Debian's source package for the benchmarks only
# (nothing in the program or the tests links it). Optional: the set-up goes
# on without it, and the benchmarks then leave the comparison out. Its cache
# is its own, keyed by this script, the toolchain file and pixman's version,
# so the third-party cache of build_deps.sh is not touched. A second run
# finds the cache and does nothing. Writes the prefix to $cache/pixman-prefix.
set -euo pipefail

cache=${KIVO_CACHE:-/var/cache/kivo}
host=i686-w64-mingw32
here=$(cd "$(dirname "$0")" && pwd)
toolchain="$here/../../cmake/toolchain-mingw-i686.cmake"

version=$(apt-cache showsrc pixman | awk '/^Version:/ && !v {v=$2} END {print v}')
[ -n "$version" ] || { echo "pixman: no source package known" >&2; exit 1; }
key=$( (cat "$here/build_pixman.sh" "$toolchain"; echo "pixman=$version") | sha1sum | cut -c1-12)
prefix="$cache/pixman-$key"
if [ -f "$prefix/.done" ]; then
  echo "$prefix" > "$cache/pixman-prefix"
  exit 0
fi

# Built into a private folder and moved into place whole, so that two
# set-ups running at once never see a half-built prefix.
work=$(mktemp -d "$cache/pixman-work.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Only the upstream tarball is used: a missing Debian diff does not matter.
( cd "$work" && apt-get source --download-only -q "pixman=$version" >/dev/null 2>&1 ) || true
orig=$(ls "$work"/*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n1 || true)
[ -n "$orig" ] || { echo "pixman: cannot download the source" >&2; exit 1; }
mkdir -p "$work/src" "$work/prefix"
tar -xf "$orig" -C "$work/src" --strip-components=1
( cd "$work/src"
  CFLAGS="-O2 -msse2 -mfpmath=sse" ./configure --host=$host --prefix="$work/prefix" --disable-shared \
    --enable-static --disable-gtk --disable-libpng --disable-openmp
  make -C pixman -j"$(nproc)"
  make -C pixman install ) >"$work/build.log" 2>&1 ||
  { tail -n 20 "$work/build.log" >&2; echo "pixman: the build failed" >&2; exit 1; }
touch "$work/prefix/.done"
# The prefix records no absolute path of its own that the build reads
# (headers and the static library only), so it can move.
mv -T "$work/prefix" "$prefix" 2>/dev/null || [ -f "$prefix/.done" ]
echo "$prefix" > "$cache/pixman-prefix"
