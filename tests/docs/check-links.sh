#!/bin/sh
# Checks that every relative link of README.md and docs/*.md under ROOT resolves: the file or
# directory exists, and an #anchor names a heading of the Markdown file it points into, as GitHub
# derives it (lower case, punctuation dropped, spaces become hyphens, a repeated heading gets -1,
# -2, ...; an <a name> or id anchor counts too). An anchor into another kind of file must be a
# line (#L12 or #L12-L20). Links with a scheme (https:, mailto:) are left alone: no network.
# Code spans and fenced code blocks hold no links. Headings are the ATX kind (#), as ours are.
# Prints each broken link as FILE:LINE: TARGET: why, and exits 1 if there is one.
# Written for any POSIX awk (mawk has no {m,n} intervals).
# Usage: tests/docs/check-links.sh ROOT
set -eu
root=${1:?usage: check-links.sh ROOT}
cd "$root"
set -- README.md
for f in docs/*.md; do [ -e "$f" ] && set -- "$@" "$f"; done

exec awk '
# The anchor GitHub gives a heading: the text as rendered (a link keeps its text, a code span its
# content, tags go), lower case, every character but letters, digits, spaces, "-" and "_" dropped,
# each space a hyphen.
function slug(text,    out) {
    sub(/^[ \t]+/, "", text)
    sub(/[ \t]+#+[ \t]*$/, "", text)
    sub(/[ \t]+$/, "", text)
    while (match(text, /!?\[[^]]*\]\([^)]*\)/)) {
        out = substr(text, RSTART, RLENGTH)
        sub(/^!?\[/, "", out)
        sub(/\]\(.*$/, "", out)
        text = substr(text, 1, RSTART - 1) out substr(text, RSTART + RLENGTH)
    }
    gsub(/<[^>]*>/, "", text)
    text = tolower(text)
    gsub(/[]!"#$%&\047()*+,.\/:;<=>?@[\\^`{|}~]/, "", text)
    gsub(/’|‘|“|”|–|—|…|«|»/, "", text)
    gsub(/[ \t]/, "-", text)
    return text
}

# Records the anchors of a line outside code: of a heading, or of <a name> and <a id>.
function anchors_of(file, line,    s, n, a) {
    if (line ~ /^ ? ? ?#+([ \t]|$)/ && line !~ /^ *#######/) {
        sub(/^ *#+/, "", line)
        s = slug(line)
        if ((file, s) in anchor) {
            n = 1
            while ((file, s "-" n) in anchor) n++
            s = s "-" n
        }
        anchor[file, s] = 1
        return
    }
    while (match(line, /<a[ \t][^>]*(name|id)="[^"]*"/)) {
        a = substr(line, RSTART, RLENGTH)
        sub(/^.*(name|id)="/, "", a)
        sub(/"$/, "", a)
        anchor[file, a] = 1
        line = substr(line, RSTART + RLENGTH)
    }
}

# Follows the fenced code blocks of a file; true for a line that opens or closes one.
function fence_of(file, line,    mark) {
    if (!match(line, /^ ? ? ?(```+|~~~+)/)) return 0
    mark = substr(line, RSTART, RLENGTH)
    sub(/^ */, "", mark)
    if (!in_fence[file]) {
        in_fence[file] = substr(mark, 1, 1)
        fence_len[file] = length(mark)
        return 1
    }
    if (substr(mark, 1, 1) == in_fence[file] && length(mark) >= fence_len[file] &&
        line ~ /^ ? ? ?(```+|~~~+)[ \t]*$/) {
        in_fence[file] = ""
        return 1
    }
    return 0
}

# Reads the anchors of a Markdown file that is not among those checked, once.
function load(file,    line) {
    if (file in loaded) return
    loaded[file] = 1
    while ((getline line < file) > 0)
        if (!fence_of(file, line) && !in_fence[file]) anchors_of(file, line)
    close(file)
}

# A path with "." and ".." taken out, so that each file has one name.
function normal(path,    parts, n, i, out, depth, kept) {
    n = split(path, parts, "/")
    depth = 0
    for (i = 1; i <= n; i++) {
        if (parts[i] == "" || parts[i] == ".") continue
        if (parts[i] == "..") {
            if (depth > 0) depth--
            else return ""
            continue
        }
        kept[++depth] = parts[i]
    }
    out = ""
    for (i = 1; i <= depth; i++) out = out (i > 1 ? "/" : "") kept[i]
    return out == "" ? "." : out
}

function exists(path,    q) {
    if (!(path in present)) {
        q = path
        gsub(/\047/, "\047\\\047\047", q)
        present[path] = system("test -e \047" q "\047") == 0
    }
    return present[path]
}

function is_dir(path,    q) {
    q = path
    gsub(/\047/, "\047\\\047\047", q)
    return system("test -d \047" q "\047") == 0
}

# Notes the links of one line for the check at the end.
function links_of(file, lineno, line,    target) {
    gsub(/`[^`]*`/, "", line)
    while (match(line, /\]\([^)]*\)/)) {
        target = substr(line, RSTART + 2, RLENGTH - 3)
        line = substr(line, RSTART + RLENGTH)
        note(file, lineno, target)
    }
    if (match(line, /^ ? ? ?\[[^]]+\]:[ \t]*[^ \t]+/)) {
        target = substr(line, RSTART, RLENGTH)
        sub(/^[^]]*\]:[ \t]*/, "", target)
        note(file, lineno, target)
    }
}

function note(file, lineno, target) {
    sub(/^[ \t]*</, "", target)
    sub(/>?([ \t].*)?$/, "", target)
    if (target == "" || target ~ /^[A-Za-z][A-Za-z0-9+.-]*:/ || target ~ /^\/\//) return
    links++
    link_file[links] = file
    link_line[links] = lineno
    link_target[links] = target
}

function broken(i, why) {
    printf "%s:%d: %s: %s\n", link_file[i], link_line[i], link_target[i], why
    failed++
}

FNR == 1 { checked[FILENAME] = 1; loaded[FILENAME] = 1 }
fence_of(FILENAME, $0) || in_fence[FILENAME] { next }
{
    anchors_of(FILENAME, $0)
    links_of(FILENAME, FNR, $0)
}

END {
    for (i = 1; i <= links; i++) {
        target = link_target[i]
        path = target
        frag = ""
        if (index(target, "#")) {
            path = substr(target, 1, index(target, "#") - 1)
            frag = substr(target, index(target, "#") + 1)
        }
        gsub(/%20/, " ", path)
        if (path == "") {
            path = link_file[i]
        } else if (substr(path, 1, 1) == "/") {
            path = normal(substr(path, 2))
        } else {
            dir = link_file[i]
            if (!sub(/\/[^\/]*$/, "", dir)) dir = "."
            path = normal(dir "/" path)
        }
        if (path == "") { broken(i, "leaves the repository"); continue }
        if (!exists(path)) { broken(i, "no such file or directory"); continue }
        if (frag == "") continue
        if (path ~ /\.(md|markdown)$/ && !is_dir(path)) {
            load(path)
            if (!((path, frag) in anchor)) broken(i, "no heading or anchor #" frag " in " path)
        } else if (frag !~ /^L[0-9]+(-L[0-9]+)?$/) {
            broken(i, "#" frag " in " path ", which is not a Markdown file")
        }
    }
    if (failed) {
        printf "%d of %d relative links broken\n", failed, links
        exit 1
    }
    printf "%d relative links resolve\n", links
}
' "$@"
