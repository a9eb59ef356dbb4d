#!/usr/bin/env bash
# Stages `make install` (the same CMake install rules) into a temporary DESTDIR and checks what a
# desktop finds there: the program, a valid desktop entry and AppStream metainfo that name one
# application id, the icon in every hicolor size, and the command-line program beside the window,
# runnable without a display. Then starts the staged program under Xvfb
# with files on its command line, as a file manager's "Open with" does, and reads the page's list
# back through a probe loaded into it (install_probe.cpp).
#
#   check-install.sh BUILD_DIR PROBE_LIBRARY
set -euo pipefail
build=$(cd "$1" && pwd)
probe=$2
id=com.vantorel.imagetools
failures=0
fail() { echo "check-install: $*" >&2; failures=$((failures + 1)); }

scratch=$(mktemp -d /tmp/vantorel-install-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
DESTDIR=$scratch/stage cmake --install "$build" --prefix /usr >/dev/null
root=$scratch/stage/usr

for file in bin/vantorel-image-tools share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
  share/icons/hicolor/scalable/apps/$id.svg share/man/man1/vantorel-image-tools.1.gz \
  bin/vantorel share/man/man1/vantorel.1.gz; do
  [[ -f $root/$file ]] || fail "$file is not installed"
done
[[ -x $root/bin/vantorel-image-tools ]] || fail "the program is not executable"

# The command-line program beside it runs where no desktop is, so it must not need GTK or WebKit.
[[ -x $root/bin/vantorel ]] || fail "vantorel is not executable"
if readelf -d "$root/bin/vantorel" | grep -E 'NEEDED.*(gtk|gdk|webkit)'; then fail "vantorel links the window's libraries"; fi
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/bin/vantorel" --version) || fail "the staged vantorel did not run"
[[ $version == "vantorel "* ]] || fail "vantorel --version says '$version'"

# Each PNG is square and of the size its folder names (IHDR's width and height, big-endian).
for size in 16 22 24 32 48 64 128 256 512; do
  png=$root/share/icons/hicolor/${size}x${size}/apps/$id.png
  if [[ ! -f $png ]]; then fail "no ${size}-pixel icon"; continue; fi
  read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
  width=$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4))
  height=$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))
  [[ $width == "$size" && $height == "$size" ]] || fail "the ${size}-pixel icon is ${width}x${height}"
done

desktop=$root/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate refuses the desktop entry"
appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml" >/dev/null ||
  fail "appstreamcli refuses the metainfo: $(appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml")"
# The desktop groups the window under its launcher by these names, and "Open with" needs %F.
entry() { sed -n "s/^$1=//p" "$desktop"; }
[[ $(entry Icon) == "$id" ]] || fail "Icon is '$(entry Icon)'"
[[ $(entry StartupWMClass) == "$id" ]] || fail "StartupWMClass is '$(entry StartupWMClass)'"
[[ $(entry Exec) == "vantorel-image-tools %F" ]] || fail "Exec is '$(entry Exec)'"
for type in image/jpeg image/png image/webp image/tiff image/gif image/bmp; do
  [[ ";$(entry MimeType)" == *";$type;"* ]] || fail "MimeType lacks $type"
done
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$root/share/metainfo/$id.metainfo.xml" ||
  fail "the metainfo does not launch $id.desktop"

# The staged program, started the way "Open with" starts it. A first "--" is skipped; the same file
# twice (by two names) is listed once; a name with a leading dash is a file (here a missing one).
work=$scratch/work
mkdir -p "$work/config"
cp "$root/share/icons/hicolor/48x48/apps/$id.png" "$work/photo.png"
report=$(cd "$work" && HOME=$work XDG_CONFIG_HOME=$work/config NO_AT_BRIDGE=1 GTK_A11Y=none \
  timeout 150 xvfb-run -a -s "-screen 0 1280x800x24" \
  env LD_PRELOAD="$probe" VANTOREL_PROBE_ROWS=2 "$root/bin/vantorel-image-tools" -- ./photo.png "$work/photo.png" -missing.png) ||
  fail "the staged program did not list its files: $report"
expected="row - $work/photo.png 48×48
row invalid $work/-missing.png could not read file: it no longer exists (moved or deleted?)
title Vantorel Image Tools
class $id $id
icons 16 24 32 48 64 128 256"
if [[ $report != "$expected" ]]; then
  fail "the staged program shows"
  diff <(echo "$expected") <(echo "$report") >&2 || true
fi

if ((failures)); then exit 1; fi
echo "check-install: the staged tree and the staged program are as a desktop expects"
