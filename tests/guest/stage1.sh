#!/bin/busybox sh
# The test guest's first stage (the initramfs's /init): reaches the host's root over 9p, lays a
# writable tmpfs over it, and hands over to stage two from the run's own directory.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
while read -r module; do insmod "$module"; done </modules

fail() {
  echo "guest stage one: $*" >/dev/console
  echo o >/proc/sysrq-trigger
  sleep 10
}
options=trans=virtio,version=9p2000.L,msize=512000,cache=loose
mount -t 9p -o "ro,$options" host /lower || fail "no host root"
mount -t tmpfs -o mode=0755 tmpfs /rw || fail "no tmpfs"
mkdir -p /rw/upper /rw/work
mount -t overlay overlay -o lowerdir=/lower,upperdir=/rw/upper,workdir=/rw/work /newroot ||
  fail "no overlay"
mkdir -p /newroot/run/guest
mount -t 9p -o "$options" run /newroot/run/guest || fail "no run directory"
for fs in proc sys dev; do mount --move /$fs /newroot/$fs; done
exec switch_root /newroot /bin/sh /run/guest/stage2.sh
