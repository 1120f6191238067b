#!/bin/sh
# Makes docs/quillmark.png, the README's picture of Quillmark: the built program on a virtual X
# display (Xvfb) showing a folder of camera pictures with one of them selected, driven by xdotool
# and grabbed by ImageMagick. Needs a release build and the shared sample pictures beside the
# project (../shared/fixtures/images).
#   scripts/readme-screenshot.sh [PROGRAM]
set -eu
cd "$(dirname "$0")/.."
program=${1:-build/release/app/quillmark}
samples=../shared/fixtures/images/jpeg/camera
[ -x "$program" ] || { echo "no $program: build it first (make run or cmake --build --preset release)"; exit 1; }
[ -d "$samples" ] || { echo "no sample pictures at $samples"; exit 1; }

mkdir -p build
work=$(mktemp -d "$PWD/build/screenshot.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Photos" "$work/cfg"
for f in Canon_40D Nikon_D70 Pentax_K10D Panasonic_DMC-FZ30 Sony_HDR-HC3 Olympus_C8080WZ; do
    cp "$samples/$f.jpg" "$work/Photos/"
done
chmod u+w "$work"/Photos/*

cat > "$work/session.sh" <<EOF
set -eu
export QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME='$work/cfg' QUILLMARK_STATE_FILE='$work/state'
QUILLMARK_TEST_FOLDER='$work/Photos' '$PWD/$program' & pid=\$!
# Waits (a minute at most) until the command succeeds.
wait_for() { i=0; until "\$@" 2>/dev/null; do i=\$((i+1)); [ \$i -lt 1200 ] || { echo "gave up waiting: \$*"; kill \$pid; exit 1; }; sleep 0.05; done; }
wait_for grep -q '^list.count=6' '$work/state'
W=\$(xdotool search --onlyvisible --name '^Quillmark\$' | head -1)
set -- \$(sed -n 's/^files=//p' '$work/state')
xdotool mousemove \$(( \$1 + 40 )) \$(( \$2 + 30 )) click 1
wait_for grep -q '^shown=/' '$work/state'
set -- \$(sed -n 's/^common=//p' '$work/state')
xdotool mousemove \$(( \$1 + 230 )) \$(( \$2 - 12 )) click 1 mousemove 1 1
wait_for grep -q '^tab=2' '$work/state'
# The window once two grabs in a row agree.
import -window "\$W" '$work/a.ppm'
until sleep 0.2; import -window "\$W" '$work/b.ppm'; cmp -s '$work/a.ppm' '$work/b.ppm'; do mv '$work/b.ppm' '$work/a.ppm'; done
kill \$pid
EOF
xvfb-run -a -s '-screen 0 1024x800x24' sh "$work/session.sh"
mkdir -p docs
convert "$work/b.ppm" -colors 256 +dither PNG8:docs/quillmark.png
echo "docs/quillmark.png: $(stat -c %s docs/quillmark.png) bytes"
