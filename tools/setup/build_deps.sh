#!/usr/bin/env bash
# Cross-builds the third-party libraries from Debian's source packages into
# a cache outside the work tree, keyed by this script and the versions.
# A second run finds the cache and does nothing. Prints nothing on success
# but the prefix, which it also writes to $cache/deps-prefix.
set -euo pipefail

cache=${KIVO_CACHE:-/var/cache/kivo}
host=i686-w64-mingw32
packages=(lz4 zlib libpng1.6 libjpeg-turbo tiff libogg libvorbis opus opusfile libtheora bullet)
here=$(cd "$(dirname "$0")" && pwd)

versions=""
for p in "${packages[@]}"; do
  versions+="$p=$(apt-cache showsrc "$p" | awk '/^Version:/ && !v {v=$2} END {print v}') "
done
key=$( (cat "$here/build_deps.sh" "$here/../../cmake/toolchain-mingw-i686.cmake"; echo "$versions") | sha1sum | cut -c1-12)
prefix="$cache/deps-$key"
if [ -f "$prefix/.done" ]; then
  echo "$prefix" > "$cache/deps-prefix"
  exit 0
fi

work=$(mktemp -d "$cache/deps-work.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -rf "$prefix"
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
jobs=$(nproc)
toolchain="$here/../../cmake/toolchain-mingw-i686.cmake"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=""
export CFLAGS="-O2 -msse2 -mfpmath=sse" CXXFLAGS="-O2 -msse2 -mfpmath=sse"

# Downloads a source package and unpacks its upstream tarball into $work/NAME.
fetch() {
  local name=$1 dir="$work/src-$1"
  mkdir -p "$dir"
  ( cd "$dir"
    if ! apt-get source --download-only -q "$name" >/dev/null 2>&1; then
      # A security update may be listed before its source is reachable:
      # fall back to the other versions the index knows.
      local ok=0
      for v in $(apt-cache showsrc "$name" | awk '/^Version:/{print $2}'); do
        if apt-get source --download-only -q "$name=$v" >/dev/null 2>&1; then ok=1; break; fi
      done
      [ $ok = 1 ] || { echo "cannot download the source of $name" >&2; exit 1; }
    fi )
  local orig
  orig=$(ls "$dir"/*.orig.tar.* | grep -v '\.asc$' | head -n1)
  mkdir -p "$work/$name"
  tar -xf "$orig" -C "$work/$name" --strip-components=1
}

cmake_build() {  # dir, cmake options...
  local src=$1; shift
  cmake -S "$src" -B "$src/_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix;/usr/$host" \
    -DCMAKE_POLICY_DEFAULT_CMP0074=NEW "$@" >/dev/null
  cmake --build "$src/_build" -j"$jobs" >/dev/null
  cmake --install "$src/_build" >/dev/null
}

autotools_build() {  # dir, configure options...
  local src=$1; shift
  ( cd "$src"
    [ -x configure ] || autoreconf -fi >/dev/null 2>&1
    ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static "$@" >/dev/null
    make -j"$jobs" >/dev/null
    make install >/dev/null )
}

zlib_opts=(-DZLIB_LIBRARY=/usr/$host/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$host/include)

build_lz4() {
  fetch lz4
  make -C "$work/lz4/lib" -j"$jobs" CC=$host-gcc AR=$host-ar TARGET_OS=Windows liblz4.a >/dev/null
  cp "$work/lz4/lib/liblz4.a" "$prefix/lib/"
  cp "$work/lz4/lib/"{lz4.h,lz4hc.h,lz4frame.h} "$prefix/include/"
}

build_minizip() {
  fetch zlib
  local d="$work/zlib/contrib/minizip"
  mkdir -p "$prefix/include/minizip"
  for f in unzip ioapi iowin32; do
    $host-gcc $CFLAGS -I"$d" -c "$d/$f.c" -o "$work/$f.o"
  done
  $host-ar rcs "$prefix/lib/libminizip.a" "$work"/{unzip,ioapi,iowin32}.o
  cp "$d"/{unzip.h,ioapi.h,iowin32.h} "$prefix/include/minizip/"
}

build_png() { fetch libpng1.6; cmake_build "$work/libpng1.6" -DPNG_SHARED=OFF -DPNG_TESTS=OFF \
  -DPNG_EXECUTABLES=OFF "${zlib_opts[@]}"; }
build_jpeg() { fetch libjpeg-turbo; cmake_build "$work/libjpeg-turbo" -DENABLE_SHARED=OFF \
  -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF; }
build_tiff() { fetch tiff; cmake_build "$work/tiff" -Dtiff-tools=OFF -Dtiff-tests=OFF \
  -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dwebp=OFF -Dzstd=OFF -Dlzma=OFF -Djbig=OFF -Dlerc=OFF \
  -Dlibdeflate=OFF -Djpeg=OFF -Dcxx=OFF "${zlib_opts[@]}"; }
build_ogg() { fetch libogg; autotools_build "$work/libogg"; }
build_vorbis() { fetch libvorbis; autotools_build "$work/libvorbis" --with-ogg="$prefix" --disable-oggtest --disable-docs --disable-examples; }
build_opus() { fetch opus; autotools_build "$work/opus" --disable-doc --disable-extra-programs; }
build_opusfile() { fetch opusfile; autotools_build "$work/opusfile" --disable-http --disable-examples --disable-doc; }
build_theora() {
  fetch libtheora
  ( cd "$work/libtheora"
    [ -x configure ] || autoreconf -fi >/dev/null 2>&1
    ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
      --disable-examples --disable-oggtest --disable-vorbistest --disable-sdltest \
      --with-ogg="$prefix" >/dev/null
    make -C lib -j"$jobs" >/dev/null && make -C lib install >/dev/null
    make -C include install >/dev/null
    cp theoradec.pc theora.pc "$prefix/lib/pkgconfig/" 2>/dev/null || true )
}
build_bullet() { fetch bullet; cmake_build "$work/bullet" -DBUILD_CPU_DEMOS=OFF \
  -DBUILD_OPENGL3_DEMOS=OFF -DBUILD_BULLET2_DEMOS=OFF -DBUILD_EXTRAS=OFF -DBUILD_UNIT_TESTS=OFF \
  -DBUILD_PYBULLET=OFF -DBUILD_ENET=OFF -DBUILD_CLSOCKET=OFF -DINSTALL_LIBS=ON \
  -DUSE_GRAPHICAL_BENCHMARK=OFF -DBUILD_BULLET3=OFF; }

# Independent libraries build side by side; the Ogg family in order.
build_lz4 & p1=$!
build_minizip & p2=$!
build_png & p3=$!
build_jpeg & p4=$!
build_tiff & p5=$!
build_bullet & p6=$!
( build_ogg && build_vorbis && build_theora ) & p7=$!
build_opus & p8=$!
fail=0
for p in $p1 $p2 $p3 $p4 $p5 $p6 $p7 $p8; do wait $p || fail=1; done
[ $fail = 0 ] || { echo "building the third-party libraries failed" >&2; exit 1; }
build_opusfile

touch "$prefix/.done"
echo "$prefix" > "$cache/deps-prefix"
