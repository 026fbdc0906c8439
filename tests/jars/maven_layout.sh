#!/usr/bin/env bash
# The Maven repository of the shipped jars, as a team's build uses it: Debian's Maven, offline,
# with its packaged plugins, resolves both libraries (and their sources and Javadoc) from the
# repository, compiles a program against them, and the program loads both natives.
# Usage: maven_layout.sh <repository> <version> <java>
set -euo pipefail
repository=$(realpath "$1") version=$2 java=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for artifact in dalvex pentrel; do
  dir="$repository/com/quorvane/javapos/$artifact/$version"
  for file in "$artifact-$version".{jar,pom} "$artifact-$version"-{sources,javadoc}.jar; do
    [ -f "$dir/$file" ] || { echo "missing: $dir/$file" >&2; exit 1; }
    [ "$(cat "$dir/$file.sha1")" = "$(sha1sum <"$dir/$file" | cut -c1-40)" ] ||
      { echo "wrong checksum: $dir/$file.sha1" >&2; exit 1; }
  done
done

mkdir -p "$work/app/src/main/java/app"
cat >"$work/app/pom.xml" <<POM
<project xmlns="http://maven.apache.org/POM/4.0.0">
  <modelVersion>4.0.0</modelVersion>
  <groupId>app</groupId>
  <artifactId>app</artifactId>
  <version>1</version>
  <properties>
    <maven.compiler.release>8</maven.compiler.release>
    <project.build.sourceEncoding>UTF-8</project.build.sourceEncoding>
  </properties>
  <repositories>
    <repository><id>ours</id><url>file://$repository</url>
      <releases><checksumPolicy>fail</checksumPolicy></releases></repository>
  </repositories>
  <pluginRepositories>
    <pluginRepository><id>debian</id><url>file:///usr/share/maven-repo</url>
      <releases><checksumPolicy>ignore</checksumPolicy></releases></pluginRepository>
  </pluginRepositories>
  <dependencies>
    <dependency><groupId>com.quorvane.javapos</groupId><artifactId>dalvex</artifactId><version>$version</version></dependency>
    <dependency><groupId>com.quorvane.javapos</groupId><artifactId>pentrel</artifactId><version>$version</version></dependency>
    <dependency><groupId>com.quorvane.javapos</groupId><artifactId>dalvex</artifactId><version>$version</version><classifier>sources</classifier></dependency>
    <dependency><groupId>com.quorvane.javapos</groupId><artifactId>pentrel</artifactId><version>$version</version><classifier>javadoc</classifier></dependency>
  </dependencies>
  <build>
    <plugins>
      <plugin><groupId>org.apache.maven.plugins</groupId><artifactId>maven-resources-plugin</artifactId><version>3.3.0</version></plugin>
      <plugin><groupId>org.apache.maven.plugins</groupId><artifactId>maven-compiler-plugin</artifactId><version>3.10.1</version></plugin>
    </plugins>
  </build>
</project>
POM
cat >"$work/app/src/main/java/app/Main.java" <<'JAVA'
package app;

import com.quorvane.javapos.usb.TavroHIDOper;
import com.quorvane.javapos.wendrake.Wendrake;

public class Main {
    public static void main(String[] args) {
        System.out.println("Close " + new TavroHIDOper().Close() + ", download "
                + Wendrake.DownloadConfigFile(null, 0, 0, 0, 0, 0, 0, null));
    }
}
JAVA
# Offline, yet file: repositories are read; the local repository starts empty.
log="$work/maven.log"
(cd "$work/app" && mvn --batch-mode --offline -Daether.offline.protocols=file \
  -Dmaven.repo.local="$work/local" compile) >"$log" 2>&1 ||
  { cat "$log"; exit 1; }
# Our repository's checksums must hold (policy fail); Debian's carries none (policy ignore).
if grep -E "WARNING" "$log"; then exit 1; fi
grep "BUILD SUCCESS" "$log"
local_dir="$work/local/com/quorvane/javapos"
out=$("$java" -Djava.library.path= -Duser.home="$work/home" \
  -cp "$work/app/target/classes:$local_dir/dalvex/$version/dalvex-$version.jar:$local_dir/pentrel/$version/pentrel-$version.jar" \
  app.Main)
echo "$out"
[ "$out" = "Close true, download -1" ]
