#!/usr/bin/env bash
# Builds the libraries that corvanta.exe links for 64-bit Windows (MinGW-w64) into PREFIX, from
# Debian's source packages of the given versions; the header-only libraries come from Debian's
# -dev packages and zlib from libz-mingw-w64-dev. Called by scripts/build-windows.
#
#   deps.sh PREFIX WORK sqlite3=V libsodium=V libxlsxwriter=V cpp-httplib=V googletest=V \
#           openssl=V postgresql-15=V nlohmann-json3-dev=V libexpected-dev=V
set -euo pipefail
prefix="$1" work="$2"
shift 2
declare -A version
for pv in "$@"; do version["${pv%%=*}"]="${pv#*=}"; done
here="$(cd "$(dirname "$0")" && pwd)"
host=x86_64-w64-mingw32
jobs="${CV_JOBS:-$(nproc)}"
rm -rf "$work" "$prefix"
mkdir -p "$work/src" "$prefix/include" "$prefix/lib/pkgconfig"

# A private apt configuration that knows the deb-src lines of the system's own sources; the
# system's configuration and package lists stay untouched.
apt_dir="$work/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
done
[ -f /etc/apt/sources.list ] && sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$apt_dir/sources.list"
touch "$apt_dir/sources.list"
apt_opts=(-q -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d" -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache" -o "Dir::State::status=/dev/null"
  -o "APT::Sandbox::User=root")
apt-get "${apt_opts[@]}" update >"$work/apt-update.log"
cd "$work/src"
for pkg in sqlite3 libsodium libxlsxwriter cpp-httplib googletest; do
  apt-get "${apt_opts[@]}" source "$pkg=${version[$pkg]}" >>"$work/apt-source.log" 2>&1 ||
    { cat "$work/apt-source.log" >&2; exit 1; }
done
# Security updates take the older versions of OpenSSL and PostgreSQL out of the archive: a
# machine whose -dev package is behind builds the release's current source of the same series.
for pkg in openssl postgresql-15; do
  apt-get "${apt_opts[@]}" source "$pkg=${version[$pkg]}" >>"$work/apt-source.log" 2>&1 ||
    apt-get "${apt_opts[@]}" source "$pkg" >>"$work/apt-source.log" 2>&1 ||
    { cat "$work/apt-source.log" >&2; exit 1; }
done
for pkg in nlohmann-json3-dev libexpected-dev; do
  apt-get -q -o "APT::Sandbox::User=root" download "$pkg=${version[$pkg]}" >/dev/null
  dpkg-deb -x "$pkg"_*.deb "$work/$pkg"
  cp -r "$work/$pkg/usr/include/." "$prefix/include/"
  mkdir -p "$prefix/share/cmake"
  cp -r "$work/$pkg/usr/share/cmake/." "$prefix/share/cmake/"
done
srcdir() { find "$work/src" -maxdepth 1 -type d -name "$1-*" | head -n1; }
cmake_cross() {
  cmake -S "$1" -B "$1/build-win" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$here/mingw-w64-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "${@:2}" >/dev/null
  cmake --build "$1/build-win" --parallel "$jobs" >/dev/null
  cmake --install "$1/build-win" >/dev/null
}

# SQLite: the amalgamation, compiled with the options of Debian's own build.
sqlite="$(srcdir sqlite3)"
(cd "$sqlite" && mkdir -p bld && cd bld && ../configure >/dev/null && make -s sqlite3.c >/dev/null)
mapfile -t sqlite_options < <(sed -n '/^export CFLAGS += /,/[^\\]$/p' "$sqlite/debian/rules" |
  grep -o -- '-DSQLITE_[A-Z0-9_]*\(=[0-9]*\)\?')
# Debian turns on the full-text search (which the search tables use) through configure's
# --enable-fts5, not through its CFLAGS.
sqlite_options+=(-DSQLITE_ENABLE_FTS5)
"$host-gcc-posix" -O2 -fno-strict-aliasing "${sqlite_options[@]}" -c "$sqlite/bld/sqlite3.c" \
  -o "$work/sqlite3.o"
"$host-ar" rcs "$prefix/lib/libsqlite3.a" "$work/sqlite3.o"
cp "$sqlite/bld/sqlite3.h" "$sqlite/bld/sqlite3ext.h" "$prefix/include/"
cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<PC
prefix=$prefix
Name: SQLite
Description: SQL database engine
Version: ${version[sqlite3]}
Libs: -L\${prefix}/lib -lsqlite3
Cflags: -I\${prefix}/include
PC

# libsodium (autotools; the source package keeps no generated configure script).
(cd "$(srcdir libsodium)" && autoreconf -fi >/dev/null 2>&1 && ./configure --host="$host" CC="$host-gcc-posix" --prefix="$prefix" \
  --disable-shared --enable-static --disable-dependency-tracking >/dev/null &&
  make -s -j"$jobs" >/dev/null 2>&1 && make -s install >/dev/null)

# OpenSSL: the two static libraries and their headers, for the TLS listener and its certificate
# and for libxlsxwriter's MD5 (no programs, tests or manuals).
ossl="$(srcdir openssl)"
(cd "$ossl" && ./Configure mingw64 no-shared no-module no-tests --prefix="$prefix" --libdir=lib \
  CC="$host-gcc-posix" AR="$host-ar" RANLIB="$host-ranlib" RC="$host-windres" >/dev/null &&
  make -s -j"$jobs" build_libs >/dev/null 2>&1 && make -s install_dev >/dev/null)

# libpq, PostgreSQL's client library, static, with TLS from the OpenSSL above: its objects and
# the two helper libraries it needs (src/common, src/port), nothing else of the server. On Windows
# libpq brings its own small pthread_* functions, which would clash with winpthreads' in one
# static program: they are renamed in all three libraries.
pg="$(srcdir postgresql-15)"
(cd "$pg" && ./configure --host="$host" CC="$host-gcc-posix" AR="$host-ar" RANLIB="$host-ranlib" \
  WINDRES="$host-windres" --with-ssl=openssl --without-readline --without-zlib --without-icu \
  --without-ldap CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" \
  LIBS="-lws2_32 -lcrypt32 -lbcrypt" >/dev/null &&
  make -s -j"$jobs" -C src/interfaces/libpq all-shared-lib >/dev/null 2>&1)
# shellcheck disable=SC2016 # make expands the list of objects
read -ra libpq_objects <<<"$(make -s -C "$pg/src/interfaces/libpq" \
  --eval='cv-objects: ; @echo $(filter-out $(WIN32RES),$(OBJS))' cv-objects)"
(cd "$pg/src/interfaces/libpq" && "$host-ar" rcs "$prefix/lib/libpq.a" "${libpq_objects[@]}")
cp "$pg/src/common/libpgcommon_shlib.a" "$prefix/lib/libpgcommon.a"
cp "$pg/src/port/libpgport_shlib.a" "$prefix/lib/libpgport.a"
mapfile -t pthread_renames < <(for f in self setspecific getspecific mutex_init mutex_lock \
  mutex_unlock; do echo "--redefine-sym=pthread_$f=pq_pthread_$f"; done)
for lib in libpq libpgcommon libpgport; do
  "$host-objcopy" "${pthread_renames[@]}" "$prefix/lib/$lib.a"
done
cp "$pg/src/interfaces/libpq/libpq-fe.h" "$pg/src/interfaces/libpq/libpq-events.h" \
  "$pg/src/include/postgres_ext.h" "$pg/src/include/pg_config_ext.h" "$prefix/include/"
cat >"$prefix/lib/pkgconfig/libpq.pc" <<PC
prefix=$prefix
Name: libpq
Description: PostgreSQL client library
Version: ${version[postgresql-15]}
Libs: -L\${prefix}/lib -lpq -lpgcommon -lpgport -lsecur32 -lws2_32 -lshell32
Cflags: -I\${prefix}/include
PC

# libxlsxwriter, patched to open its files and its temporary folder through wide UTF-8 paths; its
# MD5 comes from OpenSSL's libcrypto, as in Debian's build (its own copy would clash with it).
xlsx="$(srcdir libxlsxwriter)"
patch -s -d "$xlsx" -p1 <"$here/libxlsxwriter-utf8-paths.patch"
cmake_cross "$xlsx" -DZLIB_ROOT=/usr/$host -DUSE_OPENSSL_MD5=ON -DOPENSSL_USE_STATIC_LIBS=ON \
  -DCV_WINDOWS_DEPS="$prefix"

# cpp-httplib: the whole library in its one header.
cp "$(srcdir cpp-httplib)/httplib.h" "$prefix/include/"

# GoogleTest (gtest and gmock).
cmake_cross "$(srcdir googletest)" -Dgtest_force_shared_crt=ON
