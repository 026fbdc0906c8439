#!/bin/sh
# The link check against its fixture: the fixture's links that resolve cover each form the check
# reads (anchors of headings with code, links, apostrophes and letters beyond ASCII, repeated
# headings, <a name>, lines of a source file, titles, <...>, .. and /, references, links across
# lines, and links in code left alone); the broken ones are listed in fixture/broken.txt as
# FILE:LINE: TARGET. The check must fail and name exactly those.
set -u
here=$(cd "$(dirname "$0")" && pwd)
out=$(sh "$here/check-links.sh" "$here/fixture")
rc=$?
if [ "$rc" != 1 ]; then
    printf 'the check exited with %s, not 1:\n%s\n' "$rc" "$out"
    exit 1
fi
named=$(mktemp)
trap 'rm -f "$named"' EXIT
printf '%s\n' "$out" | sed -n 's/^\([^:]*:[0-9]*: [^ ]*\): .*/\1/p' | sort >"$named"
if ! sort "$here/fixture/broken.txt" | diff -u - "$named"; then
    echo "the check named other links (+) than fixture/broken.txt lists (-)"
    exit 1
fi
printf '%s\n' "$out"
