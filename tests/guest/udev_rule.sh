#!/bin/sh
# The udev rule under a real udevd, on real USB devices (in the test guest): the package's rule
# tags the node of the maker's device for the seat's user (uaccess) and leaves another vendor's
# alone; its group rule gives the group dalvex read and write on the maker's node only.
# Usage (in the guest): udev_rule.sh <70-dalvex.rules> <71-dalvex-group.rules> <dalvex-gadget>
#                       <vendor id>
set -eu
rule=$1 group_rule=$2 gadget=$3
vendor=$(printf '%04x' "$4")
foreign=$(printf '%04x' $(($4 ^ 0x0F0F)))
cp "$rule" /etc/udev/rules.d/70-dalvex.rules
cp "$group_rule" /etc/udev/rules.d/71-dalvex-group.rules
groupadd --system dalvex
/lib/systemd/systemd-udevd --daemon
# shellcheck disable=SC2016 # expanded by the inner shell, with the gadgets plugged
"$gadget" 0 "$vendor" 0042 "$gadget" 1 "$foreign" 0044 sh -c '
  udevadm settle
  failed=0
  check() {  # what, node, expected property line or mode:group
    case $3 in
      TAGS) udevadm info --query=property --name="$2" | grep -q "^TAGS=.*:uaccess:" ;;
      *) [ "$(stat -c %a:%G "$2")" = "$3" ] ;;
    esac
    result=$?
    if [ "$result" -eq "$4" ]; then echo "ok: $1"; else echo "FAILED: $1"; failed=1; fi
  }
  check "the maker'"'"'s node is tagged uaccess" "$GADGET_NODE_0" TAGS 0
  check "another vendor'"'"'s node is not" "$GADGET_NODE_1" TAGS 1
  check "the group reads and writes the maker'"'"'s node" "$GADGET_NODE_0" 660:dalvex 0
  check "and not another vendor'"'"'s" "$GADGET_NODE_1" 660:dalvex 1
  exit $failed'
