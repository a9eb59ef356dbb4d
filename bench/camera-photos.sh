#!/usr/bin/env bash
# Real camera photos of 15 to 25 MP for the benchmarks, taken from Debian's wallpaper packages
# (fine detail straight from a camera, unlike an upscale). A set-up step like installing the peer
# tools: each package is downloaded once with `apt-get download`, the one photo is unpacked into
# BUILD_DIR/bench-cache/camera-photos/ and the package is deleted. Prints one "NAME PATH" line per
# photo at hand; a photo whose package cannot be had (offline, no package lists) is reported on
# standard error and left out. Never installs anything.
#   bench/camera-photos.sh BUILD_DIR
set -uo pipefail
build=${1:-build}
cache=$build/bench-cache/camera-photos
mkdir -p "$cache" || exit 0

# name ^ package ^ file in the package ^ what it is
photos=(
  "camera-20mp^lomiri-wallpapers-20.04^./usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg^6028 x 3391, 4:2:2, quality about 92: a bird on tree bark"
  "camera-16mp^lomiri-wallpapers-16.04^./usr/share/backgrounds/seeding_by_Clements_Engelhardt.jpg^5312 x 2988, 4:2:0, quality about 85: dandelions in grass"
)

for entry in "${photos[@]}"; do
  IFS='^' read -r name package member _ <<<"$entry"
  photo=$cache/$name.jpg
  if [[ ! -s $photo ]]; then
    work=$(mktemp -d "$cache/fetch.XXXXXX") || continue
    if (cd "$work" && apt-get download -q "$package" >/dev/null 2>&1) &&
       dpkg-deb --fsys-tarfile "$work"/"$package"_*.deb | tar -x -O -f - "$member" >"$work/photo.jpg" 2>/dev/null &&
       [[ -s $work/photo.jpg ]]; then
      mv "$work/photo.jpg" "$photo"
    else
      echo "skipped: $name ($package could not be downloaded or holds no $member)" >&2
    fi
    rm -rf "$work"
  fi
  [[ -s $photo ]] && echo "$name $photo"
done
exit 0
