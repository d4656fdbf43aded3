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
  # video previews: the GStreamer back end of Qt Multimedia, its demuxers and decoders (libav for
  # H.264 and HEVC recordings), and the command-line tools the tests make video fixtures with
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # JSON, crypto, text
  libsimdjson-dev libssl-dev libicu-dev
  # text recognition
  libtesseract-dev libleptonica-dev tesseract-ocr-eng
  # image tools: background removal (GrabCut in imgproc)
  libopencv-dev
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
  # self-update: the swap script reads JSON with jq; archives are listed and unpacked with
  # zipinfo and unzip, and made by the release tool with zip
  jq zip
  # install check: the desktop entry validator
  desktop-file-utils
)

# Node.js runs the CouchDB-protocol server of the sync tests and benchmarks; Debian's packages
# only when no node or npm is there already.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done

# The sync test server (pouchdb-server, pinned with its lockfile), installed into its own
# project folder once node and npm are there.
install_sync_server() {
  local dir
  dir="$(cd "$(dirname "$0")/.." && pwd)/tests/support/syncserver"
  if [ ! -x "$dir/node_modules/.bin/pouchdb-server" ]; then
    echo "Installing the sync test server into $dir"
    (cd "$dir" && npm ci --omit=optional --no-audit --no-fund)
  fi
}

if [ ${#missing[@]} -eq 0 ]; then
  install_sync_server
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
install_sync_server
