#!/usr/bin/env bash
# Installs the Debian packages the project needs; does nothing when all are present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libdeflate-dev libjpeg62-turbo-dev liblcms2-dev libexpat1-dev libxxhash-dev
  libopenjp2-7-dev libopenjp2-tools grokj2k-tools python3-psd-tools
  python3
  imagemagick netpbm libimage-exiftool-perl libtiff-tools
  libjpeg-turbo-progs exiv2
  icoutils
  libpng-dev pngcheck
  dcraw
  ghostscript qpdf poppler-utils
  giflib-tools gifsicle
  clang clang-format clang-tidy clang-tools lld
  qt6-base-dev qt6-qpa-plugins libgl-dev fonts-dejavu-core xvfb xauth xdotool x11-utils xclip
  libsane-dev sane-utils
  libgphoto2-dev gphoto2
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-libav ffmpeg
  libcurl4-openssl-dev curl
  libx11-dev libemf-dev
  libwmf-bin inkscape
  gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly
  python3-ezdxf
  libvips-tools
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
