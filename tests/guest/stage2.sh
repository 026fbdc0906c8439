# The test guest's second stage, run by the host's own shell as the guest's first process: mounts
# what a Linux system has, loads the USB HID drivers, runs the command, hands back its exit status
# and powers off.
. /run/guest/environment
dmesg -n 1
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
# /tmp stays the host's under the overlay: a checkout or build tree may lie there. What the host's
# Wine left there (its server's sockets) is no server of the guest's.
rm -rf /tmp/.wine-* 2>/dev/null
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 cache "$GUEST_CACHE"
stty -onlcr -echo 2>/dev/null </dev/console
hostname guest

# The kernel's modules, from its package unpacked in the cache.
mkdir -p /lib/modules/"$GUEST_RELEASE"
mount --bind "$GUEST_MODULES" /lib/modules/"$GUEST_RELEASE"
# Without udev nothing loads the HID drivers: a gadget's device would reach no hidraw node.
# Four USB controllers: a scenario plugs up to three devices at once.
modprobe dummy_hcd num=4
for module in libcomposite usb_f_hid usbhid hid_generic uhid; do modprobe "$module"; done
mount -t configfs configfs /sys/kernel/config

sh /run/guest/command </dev/null >/dev/console 2>&1
echo $? >/run/guest/status
sync
# Straight off, as the guest's first process has nothing left to stop.
exec busybox poweroff -f
