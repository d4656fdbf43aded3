#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running Ondrel needs.
# Packages already installed are skipped; apt-get update runs at most once.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ ccache make pkg-config
  # Qt 6 and friends
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev qt6-image-formats-plugins
  libqt6svg6 libqt6opengl6-dev
  qcoro-qt6-dev qtkeychain-qt6-dev
  # JSON, crypto, text
  libsimdjson-dev libssl-dev libicu-dev
  # text recognition
  libtesseract-dev libleptonica-dev tesseract-ocr-eng
  # X11
  libxcb1-dev libxcb-xtest0-dev libxcb-xinput-dev libxcb-keysyms1-dev libxcb-ewmh-dev
  libxcb-xfixes0-dev libxkbcommon-x11-dev libx11-dev
  # desktop tests
  xvfb xauth openbox dbus dbus-x11 x11-utils xdotool xclip fonts-dejavu-core
  # journeys: a tray host and the accessibility bus that finds widgets from outside
  trayer at-spi2-core
  # the Secret Service (keyring) on the tests' private session bus
  gnome-keyring libsecret-1-0
  # benchmarks and package checks
  libbenchmark-dev python3 unzip
  # install check: the desktop entry validator
  desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
