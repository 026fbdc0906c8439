#!/usr/bin/env bash
# Builds the Linux and both Windows presets and assembles what ships into dist/, then checks it:
#   dist/TavroHIDOper.jar, pentrel.jar   the libraries' jars with the natives of all three platforms
#   dist/DalvexDemo.jar, PentrelDemo.jar the demos' jars, runnable with java -jar
#   dist/maven/                          a Maven repository of the libraries' jars
#   dist/dalvex_<version>_amd64.deb      the Debian package (checked by packaging/check-deb.sh)
#   dist/dalvex-<version>-windows-x86.zip, ...-windows-x86-64.zip   DLLs, dalvex-devices.exe, jars
# Build trees that scripts/test.sh left are reused: only what changed is built again.
# Usage: scripts/dist.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

shipped=(dalvex_shipped_jar pentrel_shipped_jar dalvex_demo_shipped_jar pentrel_demo_shipped_jar
         dalvex-devices)
for preset in linux mingw-i686 mingw-x64; do
  echo "=== dist: $preset"
  cmake --preset "$preset" >/dev/null
  extra=()
  # The Debian package's documents, and the jar test classes the checks below run.
  [ "$preset" = linux ] && extra=(dalvex_debian_docs dalvex_jar_tests dalvex_shipped_jar_maven
                                  pentrel_shipped_jar_maven)
  cmake --build --preset "$preset" -j2 --target "${shipped[@]}" "${extra[@]}"
done

cache() { sed -n "s/^$2:[A-Z]*=//p" "build/$1/CMakeCache.txt"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/linux/CMakeCache.txt)
java=$(cache linux Java_JAVA_EXECUTABLE)
jar=$(cache linux Java_JAR_EXECUTABLE)

rm -rf dist
mkdir -p dist
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# --- The jars and the Maven repository ------------------------------------------------------
# The libraries' jars: the Linux build's, with the natives of the Windows builds added; written
# by cmake/RepackJar.cmake, so that two builds of one commit give the same bytes.
for name in TavroHIDOper.jar pentrel.jar; do
  cmake -DJAR="$jar" -DOUTPUT="$PWD/dist/$name" -DINPUTS="$PWD/build/linux/jars/$name" \
    -DNATIVES_FROM="$PWD/build/mingw-i686/jars/$name;$PWD/build/mingw-x64/jars/$name" \
    -P cmake/RepackJar.cmake
done
cp build/linux/jars/DalvexDemo.jar build/linux/jars/PentrelDemo.jar dist/
# dist/maven: the Linux build's repository, its libraries' jars replaced by those of dist/.
cp -r build/linux/maven dist/maven
maven_jar() { echo "dist/maven/com/quorvane/javapos/$1/$version/$1-$version.jar"; }
cp dist/TavroHIDOper.jar "$(maven_jar dalvex)"
cp dist/pentrel.jar "$(maven_jar pentrel)"
for artifact in dalvex pentrel; do
  cmake -DDIR="$(dirname "$(maven_jar $artifact)")" -P cmake/MavenChecksums.cmake
done
# --- end of the jars and the Maven repository ------------------------------------------------

(cd build/linux && cpack -G DEB >/dev/null)
cp "build/linux/dalvex_${version}-1_amd64.deb" dist/

for preset in mingw-i686 mingw-x64; do
  platform=$( [ "$preset" = mingw-i686 ] && echo windows-x86 || echo windows-x86-64)
  folder="dalvex-$version-$platform"
  rm -rf "${stage:?}/$folder" && mkdir "$stage/$folder"
  strip=$(cache "$preset" CMAKE_STRIP)
  for file in hid/Dalvex.dll config/Pentrel.dll tools/devices/dalvex-devices.exe; do
    "$strip" --strip-debug -o "$stage/$folder/$(basename "$file")" "build/$preset/$file"
  done
  cp dist/*.jar README.md "$stage/$folder/"
  (cd "$stage" && zip -q -r -X "$OLDPWD/dist/$folder.zip" "$folder")
done

echo "=== dist: checks"
# Every class is Java 8, the libraries' jars carry all three platforms, and a VM without
# java.library.path loads both libraries from them.
junit=(/usr/share/java/junit-platform-console-standalone.jar)
tests=build/linux/tests/jars/dalvex_jar_tests.jar
home="$stage/home"
"$java" -Djava.library.path= -Duser.home="$home" -Djartest.version="$version" \
  -Djartest.jars="dist/TavroHIDOper.jar:dist/pentrel.jar:dist/DalvexDemo.jar:dist/PentrelDemo.jar" \
  -Djartest.natives=linux-x86-64,windows-x86,windows-x86-64 \
  -cp "${junit[0]}:$tests:dist/TavroHIDOper.jar:dist/pentrel.jar" \
  org.junit.platform.console.ConsoleLauncher --disable-banner --disable-ansi-colors \
  --details=summary --fail-if-no-tests \
  --select-class=com.quorvane.javapos.jartest.ShippedJarsTest \
  --select-class=com.quorvane.javapos.jartest.LoadFromJarTest
for preset in mingw-i686 mingw-x64; do
  platform=$( [ "$preset" = mingw-i686 ] && echo windows-x86 || echo windows-x86-64)
  listing=$(unzip -Z1 "dist/dalvex-$version-$platform.zip" | sed 's|^[^/]*/||' | sort | tr '\n' ' ')
  expected=" Dalvex.dll DalvexDemo.jar Pentrel.dll PentrelDemo.jar README.md TavroHIDOper.jar"
  expected+=" dalvex-devices.exe pentrel.jar"
  [ "$listing" = "$expected " ] || { echo "$platform zip holds: $listing" >&2; exit 1; }
done
packaging/check-deb.sh "dist/dalvex_${version}-1_amd64.deb" "$(cache linux DALVEX_VENDOR_ID)"
# The Maven repository with the jars of all platforms, through Debian's Maven.
tests/jars/maven_layout.sh dist/maven "$version" "$java"

echo "dist/ is ready:"
ls -l dist
