#!/usr/bin/env bash
# The native loader as other local users meet it. Needs root (to make users); exits 77 (skipped)
# where users cannot be made.
#
#   other_users.sh symlink_race <java> <test jar> <TavroHIDOper.jar> <intruder library>
#       A victim loads Dalvex from the jar in 40 fresh class loaders, its cache named through a
#       link in a shared sticky directory; an intruder who owns the link flips it between the
#       victim's private directory and his own, where his library waits under every name the
#       loader may use. Fails when the victim's VM maps the intruder's library.
#   other_users.sh bare_uid <java> <test jar> <TavroHIDOper.jar>
#       A VM whose uid has no passwd entry (user.home "?", as in a container) loads Dalvex into
#       a private directory under java.io.tmpdir and leaves the working directory alone.
set -euo pipefail
mode=$1 java=$2 tests=$3 jar=$4

if [ "$(id -u)" -ne 0 ] || ! command -v useradd >/dev/null || ! command -v setpriv >/dev/null; then
  echo "skipped: making users needs root, useradd and setpriv"
  exit 77
fi

work=$(mktemp -d /tmp/jars-other-users.XXXXXX)
chmod 755 "$work"
users=()
flipper=
cleanup() {
  if [ -n "$flipper" ]; then
    kill "$flipper" 2>/dev/null || true
    wait "$flipper" 2>/dev/null || true
  fi
  for user in "${users[@]}"; do userdel "$user" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# Readable by every user of the test, wherever the build tree lies.
cp "$tests" "$work/tests.jar"
cp "$jar" "$work/TavroHIDOper.jar"
chmod 644 "$work"/*.jar
classpath="$work/tests.jar:$work/TavroHIDOper.jar"

as() {  # as <user or uid> <command...>: the command runs in this process, as that user
  local who=$1
  shift
  exec setpriv --reuid="$who" --regid="$(id -g "$who" 2>/dev/null || echo "$who")" \
    --clear-groups env -u HOME -u XDG_CACHE_HOME "$@"
}

case $mode in
symlink_race)
  cp "$5" "$work/intruder.so"
  chmod 644 "$work/intruder.so"
  victim=qjv$$ intruder=qji$$
  for user in "$victim" "$intruder"; do
    useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
    users+=("$user")
  done
  shared="$work/shared"
  mkdir -m 1777 "$shared"
  (as "$victim" mkdir -m 700 "$shared/victim")
  (as "$intruder" mkdir -m 755 "$shared/intruder")
  # Every name the loader may give a copy: the plain one and the content names.
  hash=$(unzip -p "$jar" com/quorvane/javapos/natives/linux-x86-64/libDalvex.so | sha256sum)
  hash=${hash:0:16}
  for name in libDalvex.so "libDalvex-$hash.so" $(seq -f "libDalvex-$hash-%g.so" 1 40); do
    (as "$intruder" cp "$work/intruder.so" "$shared/intruder/$name")
  done
  (as "$intruder" ln -s "$shared/victim" "$shared/cache")
  (as "$intruder" "$java" -cp "$classpath" com.quorvane.javapos.jartest.LinkFlipper \
    "$shared/cache" "$shared/victim" "$shared/intruder") &
  flipper=$!
  sleep 1
  (as "$victim" "$java" -Djava.library.path= -Dcom.quorvane.javapos.natives.cache="$shared/cache" \
    -cp "$classpath" com.quorvane.javapos.jartest.LoaderRounds 40 "$shared/intruder")
  ;;
bare_uid)
  uid=$((40000 + $$ % 20000))
  while getent passwd "$uid" >/dev/null; do uid=$((uid + 1)); done
  mkdir -m 1777 "$work/tmp" "$work/cwd"
  (cd "$work/cwd" && as "$uid" "$java" -Djava.library.path= -Djava.io.tmpdir="$work/tmp" \
    -Dcom.quorvane.javapos.natives.debug=true -XshowSettings:properties \
    -cp "$classpath" com.quorvane.javapos.jartest.LoaderRounds 1 "$work/cwd") 2>&1 |
    grep -E "user\.(name|home) =|natives|loaded in"
  copies=$(find "$work/tmp/quorvane-javapos-$uid/linux-x86-64" -name 'libDalvex-*.so' -uid "$uid")
  [ -n "$copies" ] || { echo "no copy of uid $uid under $work/tmp" >&2; exit 1; }
  [ -z "$(ls -A "$work/cwd")" ] || { echo "the VM wrote into its working directory:" \
    "$(find "$work/cwd")" >&2; exit 1; }
  echo "copy: $copies"
  ;;
*)
  echo "unknown mode $mode" >&2
  exit 2
  ;;
esac
