#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks what desktops read
# there: the executable (without a run-time library path of the build), the
# desktop entry (desktop-file-validate), the metainfo (appstreamcli validate)
# and the icons, and that they all name the same application and version;
# then that scripts/uninstall leaves nothing of it behind but the prefix's
# bin/ and share/.
#   install_check.sh <build dir>
set -uo pipefail

build=${1:?usage: $0 <build dir>}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}
for tool in desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup tests installs it)"
done

cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install $build"

app=$prefix/bin/marlquin
[[ -x $app ]] || fail "no executable at $app"
# The libraries are the system's: an installed program looks nowhere else.
if readelf -d "$app" | grep -Eq '\((RPATH|RUNPATH)\)'; then
    fail "$app carries a library path: $(readelf -d "$app" | grep -E 'RPATH|RUNPATH')"
fi

entries=("$prefix"/share/applications/*.desktop)
[[ ${#entries[@]} -eq 1 && -f ${entries[0]} ]] || fail "expected one desktop entry, found: ${entries[*]}"
entry=${entries[0]}
id=$(basename "$entry" .desktop)
desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
value() { sed -n "s/^$1=//p" "$entry"; }
[[ $(value Exec) == marlquin ]] || fail "Exec=$(value Exec) does not start the installed marlquin"
[[ $(value Icon) == "$id" ]] || fail "Icon=$(value Icon), not the application id $id"

metainfo=$prefix/share/metainfo/$id.metainfo.xml
[[ -f $metainfo ]] || fail "no metainfo at $metainfo"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate $metainfo"
grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"

icons=$prefix/share/icons/hicolor
[[ -f $icons/scalable/apps/$id.svg ]] || fail "no scalable icon"
# A PNG's width and height are the big-endian words at bytes 16 and 20.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }'; }
for size in 16 22 24 32 48 64 128 256 512; do
    png=$icons/${size}x${size}/apps/$id.png
    [[ -f $png ]] || fail "no $png"
    [[ $(png_size "$png") == "${size}x${size}" ]] || fail "$png is $(png_size "$png")"
done

# The version the program prints is the one the metainfo announces. The
# program runs in a network namespace of its own, in case it ever started
# more than it should.
release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo")
if unshare --net true 2>/dev/null; then
    printed=$(unshare --net env -u DISPLAY -u WAYLAND_DISPLAY MARLQUIN_DATA_DIR="$prefix/no-data" \
        "$app" --version) || fail "$app --version"
    [[ $printed == *" $release" ]] || fail "--version says '$printed', the metainfo $release"
else
    echo "(no network namespace here: the printed version is not compared)"
fi

"$(dirname "$0")/../../scripts/uninstall" "$build" >/dev/null || fail "scripts/uninstall $build"
left=$(cd "$prefix" && find . -mindepth 1 ! -path ./no-data ! -path './no-data/*' | sort | tr '\n' ' ')
[[ $left == "./bin ./share " ]] || fail "the uninstall left: $left"

echo "OK: $id installed and valid (version $release), and uninstalled"
