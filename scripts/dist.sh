#!/usr/bin/env bash
# Builds the Linux (x86-64, aarch64, 32-bit ARM) and both Windows presets and assembles what
# ships into dist/, then checks it:
#   dist/TavroHIDOper.jar, pentrel.jar   the libraries' jars with the natives of all five platforms
#   dist/DalvexDemo.jar, PentrelDemo.jar the demos' jars, runnable with java -jar
#   dist/maven/                          a Maven repository of the libraries' jars
#   dist/dalvex_<version>-1_<arch>.deb   the Debian packages for amd64, arm64 and armhf (checked by
#                                        packaging/check-deb.sh, each installed in a Debian 11 root
#                                        of its architecture)
#   dist/dalvex-<version>-windows-32-bit-java.zip, ...-64-bit-java.zip   DLLs, dalvex-devices.exe,
#                                        jars, INSTALL.txt
#   dist/SHA256SUMS                      over every artefact
# Build trees that scripts/test.sh left are reused: only what changed is built again. Every
# artefact is assembled twice, a few seconds apart, and must come out byte for byte the same:
# no time of day, owner or file order may leak into it (SOURCE_DATE_EPOCH, by default the time of
# the last commit, stands for every date).
# Usage: scripts/dist.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

shipped=(dalvex_shipped_jar pentrel_shipped_jar dalvex_demo_shipped_jar pentrel_demo_shipped_jar
         dalvex-devices)
for preset in linux linux-aarch64 linux-arm mingw-i686 mingw-x64; do
  echo "=== dist: $preset"
  cmake --preset "$preset" >/dev/null
  extra=()
  # The Debian package's documents, and the jar test classes the checks below run.
  [ "$preset" = linux ] && extra=(dalvex_debian_docs dalvex_jar_tests dalvex_shipped_jar_maven
                                  pentrel_shipped_jar_maven)
  cmake --build --preset "$preset" -j2 --target "${shipped[@]}" "${extra[@]}"
done

cache() { sed -n "s/^$2:[A-Z]*=//p" "build/$1/CMakeCache.txt"; }
# The Debian package of each Linux build: the preset and the package's architecture.
debian=(linux:amd64 linux-aarch64:arm64 linux-arm:armhf)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/linux/CMakeCache.txt)
java=$(cache linux Java_JAVA_EXECUTABLE)
jar=$(cache linux Java_JAR_EXECUTABLE)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}

# Zips the folder $2 of $stage into $1 with fixed dates, modes and order, files only (-D: no
# directory entries), no owner or extra attributes (-X).
deterministic_zip() {
  (cd "$stage" && find "$2" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} + &&
    find "$2" -type d -exec chmod 755 {} + && find "$2" -type f -exec chmod 644 {} + &&
    find "$2" -type f -name '*.exe' -exec chmod 755 {} + &&
    find "$2" | LC_ALL=C sort | TZ=UTC zip -q -X -D -@ "$1")
}

# Assembles every artefact into the directory $1.
assemble() {
  local out
  out=$(realpath -m "$1")
  rm -rf "$out" && mkdir -p "$out"
  # The libraries' jars: the Linux build's, with the natives of the other builds added; written
  # by cmake/RepackJar.cmake, so that two builds of one commit give the same bytes.
  local name natives
  for name in TavroHIDOper.jar pentrel.jar; do
    natives=$(printf "$PWD/build/%s/jars/$name;" linux-aarch64 linux-arm mingw-i686 mingw-x64)
    cmake -DJAR="$jar" -DOUTPUT="$out/$name" -DINPUTS="$PWD/build/linux/jars/$name" \
      -DNATIVES_FROM="${natives%;}" -P cmake/RepackJar.cmake
  done
  cp build/linux/jars/DalvexDemo.jar build/linux/jars/PentrelDemo.jar "$out/"
  # maven/: the Linux build's repository, its libraries' jars replaced by those above.
  cp -r build/linux/maven "$out/maven"
  local artifact dir
  for artifact in dalvex pentrel; do
    dir="$out/maven/com/quorvane/javapos/$artifact/$version"
    cp "$out/$( [ $artifact = dalvex ] && echo TavroHIDOper.jar || echo pentrel.jar)" \
      "$dir/$artifact-$version.jar"
    cmake -DDIR="$dir" -P cmake/MavenChecksums.cmake
  done

  local package
  for package in "${debian[@]}"; do
    (cd "build/${package%:*}" && cpack -G DEB >/dev/null)
    cp "build/${package%:*}/dalvex_${version}-1_${package#*:}.deb" "$out/"
  done

  for preset in mingw-i686 mingw-x64; do
    local width floor folder strip
    width=$( [ "$preset" = mingw-i686 ] && echo 32-bit || echo 64-bit)
    floor=$( [ "$preset" = mingw-i686 ] && echo "Windows 2000 (32-bit Windows)" ||
             echo "Windows XP x64 Edition or Windows Server 2003 x64 (64-bit Windows)")
    folder="dalvex-$version-windows-$width-java"
    rm -rf "${stage:?}/$folder" && mkdir "$stage/$folder"
    strip=$(cache "$preset" CMAKE_STRIP)
    for file in hid/Dalvex.dll config/Pentrel.dll tools/devices/dalvex-devices.exe; do
      "$strip" --strip-debug -o "$stage/$folder/$(basename "$file")" "build/$preset/$file"
    done
    cp "$out"/*.jar "$stage/$folder/"
    # For the person at the till, in Notepad: CRLF line ends.
    sed -e "s/@VERSION@/$version/g" -e "s/@WIDTH@/$width/g" -e "s/@FLOOR@/$floor/g" \
      -e 's/$/\r/' packaging/windows/INSTALL.txt.in > "$stage/$folder/INSTALL.txt"
    deterministic_zip "$(cd "$out" && pwd)/$folder.zip" "$folder"
  done
  (cd "$out" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum -- \
    > SHA256SUMS)
}

assemble dist
sleep 2  # zip dates have a resolution of two seconds
assemble "$stage/again"
cmp dist/SHA256SUMS "$stage/again/SHA256SUMS" ||
  { diff dist/SHA256SUMS "$stage/again/SHA256SUMS" >&2; echo "dist: not reproducible" >&2; exit 1; }

echo "=== dist: checks"
# Every class is Java 8, the libraries' jars carry all five platforms, and a VM without
# java.library.path loads both libraries from them.
junit=(/usr/share/java/junit-platform-console-standalone.jar)
tests=build/linux/tests/jars/dalvex_jar_tests.jar
home="$stage/home"
"$java" -Djava.library.path= -Duser.home="$home" -Djartest.version="$version" \
  -Djartest.jars="dist/TavroHIDOper.jar:dist/pentrel.jar:dist/DalvexDemo.jar:dist/PentrelDemo.jar" \
  -Djartest.natives=linux-x86-64,linux-aarch64,linux-arm,windows-x86,windows-x86-64 \
  -cp "${junit[0]}:$tests:dist/TavroHIDOper.jar:dist/pentrel.jar" \
  org.junit.platform.console.ConsoleLauncher --disable-banner --disable-ansi-colors \
  --details=summary --fail-if-no-tests \
  --select-class=com.quorvane.javapos.jartest.ShippedJarsTest \
  --select-class=com.quorvane.javapos.jartest.LoadFromJarTest
for width in 32 64; do
  zip="dist/dalvex-$version-windows-$width-bit-java.zip"
  listing=$(unzip -Z1 "$zip" | sed 's|^[^/]*/||' | LC_ALL=C sort | tr '\n' ' ')
  expected="Dalvex.dll DalvexDemo.jar INSTALL.txt Pentrel.dll PentrelDemo.jar TavroHIDOper.jar"
  expected+=" dalvex-devices.exe pentrel.jar"
  [ "$listing" = "$expected " ] || { echo "$zip holds: $listing" >&2; exit 1; }
  # No symbolic links, and an INSTALL.txt with CRLF on every line that names this zip.
  ! unzip -Z -l "$zip" | grep -q '^l' || { echo "$zip holds a link" >&2; exit 1; }
  install=$(unzip -p "$zip" "*/INSTALL.txt")
  [ "$(printf '%s' "$install" | grep -vc $'\r$')" = 0 ] || { echo "INSTALL.txt: not CRLF" >&2; exit 1; }
  grep -q "windows-$width-bit-java.zip" <<<"$install" || { echo "INSTALL.txt: no zip name" >&2; exit 1; }
done
(cd dist && sha256sum --quiet -c SHA256SUMS)
for package in "${debian[@]}"; do
  packaging/check-deb.sh "dist/dalvex_${version}-1_${package#*:}.deb" \
    "$(cache "${package%:*}" DALVEX_VENDOR_ID)"
done
# The Maven repository with the jars of all platforms, through Debian's Maven.
tests/jars/maven_layout.sh dist/maven "$version" "$java"

echo "dist/ is ready:"
ls -l dist
