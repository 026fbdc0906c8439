#!/usr/bin/env bash
# Runs the shipped jars as a Java developer would, with no java.library.path and a scratch home.
#
#   run_jars.sh module_path <java> <javac> <jars directory>
#       A small modular program that requires both libraries' modules compiles and runs with
#       both jars on the module path, and loads both libraries.
#   run_jars.sh java_jar <java> <jars directory>
#       Both demos run with `java -jar` from the jars' directory; with no device attached, the
#       Dalvex demo says so and ends.
set -euo pipefail
mode=$1 java=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
vm=("$java" -Djava.library.path= -Duser.home="$work/home")

case $mode in
module_path)
  javac=$3 jars=$4
  mkdir -p "$work/src/app/app"
  cat >"$work/src/app/module-info.java" <<'JAVA'
module app {
    requires com.quorvane.javapos.usb;
    requires com.quorvane.javapos.wendrake;
}
JAVA
  cat >"$work/src/app/app/Main.java" <<'JAVA'
package app;

import com.quorvane.javapos.usb.TavroHIDOper;
import com.quorvane.javapos.wendrake.Wendrake;

public class Main {
    public static void main(String[] args) {
        System.out.println("Dalvex in " + TavroHIDOper.class.getModule() + ": Close "
                + new TavroHIDOper().Close());
        System.out.println("Pentrel in " + Wendrake.class.getModule() + ": "
                + Wendrake.DownloadConfigFile(null, 0, 0, 0, 0, 0, 0, null));
    }
}
JAVA
  modules="$jars/TavroHIDOper.jar:$jars/pentrel.jar"
  "$javac" -Werror --module-path "$modules" -d "$work/out" --module-source-path "$work/src" \
    --module app
  out=$("${vm[@]}" --module-path "$modules:$work/out" -m app/app.Main)
  echo "$out"
  expected="Dalvex in module com.quorvane.javapos.usb: Close true
Pentrel in module com.quorvane.javapos.wendrake: -1"
  [ "$out" = "$expected" ] || { echo "expected:"$'\n'"$expected" >&2; exit 1; }
  ;;
java_jar)
  jars=$3
  cp "$jars"/*.jar "$work/"
  cd "$work"
  out=$("${vm[@]}" -jar PentrelDemo.jar)
  echo "$out"
  grep -q "^Engine status: *-1 " <<<"$out"
  out=$(timeout 20 "${vm[@]}" -jar DalvexDemo.jar)
  echo "$out"
  if [ -z "$(ls -A /sys/class/hidraw 2>/dev/null)" ]; then
    grep -q "^No scanner or scale found" <<<"$out"
  fi
  ;;
*)
  echo "unknown mode $mode" >&2
  exit 2
  ;;
esac
