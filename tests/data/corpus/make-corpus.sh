#!/usr/bin/env bash
# Made the files of this folder once, from Debian 12's packages; kept to show where each came from
# and to make them again. Not run by the tests.
#   tests/data/corpus/make-corpus.sh
# Needs apt-get (as root), inkscape, LibreOffice Draw (libreoffice-draw-nogui) and python3-pil.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get download nsis-common gdk-pixbuf-tests lmarbles ltris lazarus-src-2.2 >/dev/null
for deb in *.deb; do dpkg-deb -x "$deb" x; done

# Bitmaps and icons, unchanged.
take() {  # take FOLDER FILE...
  local dest="$here/$1"; shift
  mkdir -p "$dest"
  for f in "$@"; do cp "$f" "$dest/"; done
}
graphics=x/usr/share/nsis/Contrib/Graphics
take installer/checks "$graphics"/Checks/*.bmp
take installer/header "$graphics"/Header/*.bmp
take installer/wizard "$graphics"/Wizard/*.bmp
take installer/icons "$graphics"/Icons/*.ico
images=x/usr/libexec/installed-tests/gdk-pixbuf
mapfile -t pixbuf < <(find "$images" -iname '*.bmp' -o -iname '*.ico')
mkdir -p "$here/refs"
for f in "${pixbuf[@]}"; do  # the test suite's folder names say what each file is: fail, randomly-modified, ...
  kind="$(basename "$(dirname "$f")")"
  [ "$kind" = gdk-pixbuf ] && kind=top
  mkdir -p "$here/loader-tests"
  cp "$f" "$here/loader-tests/$kind-$(basename "$f")"
done
mkdir -p "$here/copyright"
for p in nsis-common gdk-pixbuf-tests lmarbles ltris lazarus-src-2.2; do cp x/usr/share/doc/$p/copyright "$here/copyright/$p"; done
cp "$images/test-images/reftests/mandatory-bitmasks.bmp.ref.png" "$here/refs/"  # its suite's reference
take games/lmarbles $(find x/usr/share/lmarbles -iname '*.bmp')
take games/ltris $(find x/usr/share/games/ltris x/usr/share/ltris -iname '*.bmp' 2>/dev/null)
# The toolkit's example and tool icons, the small ones (under 40 KB).
mkdir -p "$here/toolkit"
find x/usr/lib/lazarus -iname '*.ico' -size -40k | sort | while read -r f; do
  cp "$f" "$here/toolkit/$(basename "$(dirname "$f")")-$(basename "$f")"
done

# Metafiles written by two drawing programs from the SVG icons Debian ships, and each SVG's own
# rendering by Inkscape as the reference (refs/NAME.png, 256 x 256 with its transparency).
svgs=(/usr/share/icons/hicolor/scalable/apps/libreoffice-*.svg)
for n in folder-symbolic user-home-symbolic mail-unread-symbolic weather-clear-symbolic \
         camera-photo-symbolic printer-symbolic audio-volume-high-symbolic edit-find-symbolic; do
  svgs+=("$(find /usr/share/icons/Adwaita/scalable -name "$n.svg" | head -n 1)")
done
mkdir -p svg "$here/metafiles/inkscape" "$here/metafiles/libreoffice" "$here/metafiles/refs"
cp "${svgs[@]}" svg/
for svg in svg/*.svg; do
  name="$(basename "$svg" .svg)"
  inkscape "$svg" --export-type=emf --export-filename="$here/metafiles/inkscape/$name.emf" 2>/dev/null
  inkscape "$svg" --export-type=wmf --export-filename="$here/metafiles/inkscape/$name.wmf" 2>/dev/null
  inkscape "$svg" --export-type=png \
    -w 256 -h 256 --export-filename="$here/metafiles/refs/$name.png" 2>/dev/null
done
(cd svg && soffice --headless --convert-to emf --outdir "$here/metafiles/libreoffice" ./*.svg >/dev/null 2>&1)
(cd svg && soffice --headless --convert-to wmf --outdir "$here/metafiles/libreoffice" ./*.svg >/dev/null 2>&1)
echo "made $(find "$here" -type f \( -iname '*.bmp' -o -iname '*.ico' -o -iname '*.emf' -o -iname '*.wmf' \) | wc -l) files"
