#!/usr/bin/env bash
# Makes the README's pictures of the Windows program again, from the real
# program under Wine: docs/main-dialog.png (the main dialog after a scan that
# found and deleted the worm's program file and its mIRC script) and
# docs/about-box.png. They are taken by the test ui.readme_pictures, which
# checks what they show, in the Windows build that this machine's Wine runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build=$("$root/scripts/build.sh" "$("$root/scripts/wine-arch.sh")")
pictures=$build/tests/e2e/ui/pictures/png
rm -rf "$pictures"
ctest --test-dir "$build" -R '^ui\.readme_pictures$' --output-on-failure
# Without ImageMagick's time stamps, so that an unchanged picture stays unchanged.
convert "$pictures/main_dialog_after_scan.png" -strip "$root/docs/main-dialog.png"
convert "$pictures/about_box.png" -strip "$root/docs/about-box.png"
ls -l "$root/docs/main-dialog.png" "$root/docs/about-box.png"
