#!/usr/bin/env bash
# Installs the Debian packages that building (and, with --test, testing) Tavro
# needs; packages already present are skipped. Run as root on Debian 12.
set -euo pipefail

build_packages=(
  g++ cmake ninja-build pkg-config
  libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libicu-dev libidn2-dev
  libbrotli-dev libx11-dev ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev bubblewrap xdg-dbus-proxy fonts-noto-color-emoji
)
test_packages=(
  libgtest-dev libbenchmark-dev
  openssh-client openssl curl
  xvfb xauth x11-utils xclip
  python3 python3-cryptography
  clang-16 libclang-rt-16-dev clang-format-16
  openbox fluxbox trayer xdotool imagemagick dbus at-spi2-core fonts-dejavu-core
  python3-dbus python3-gi gir1.2-gtk-3.0
  webkit2gtk-driver python3-selenium chromium chromium-driver
)

# The benchmarks, their peers (pass, KeePassXC) and their private desktops.
bench_packages=(
  libbenchmark-dev openssh-client curl python3 python3-cryptography
  pass keepassxc
  xvfb openbox trayer xdotool x11-utils libxtst6 dbus fonts-dejavu-core
  python3-gi gir1.2-gtk-3.0 gir1.2-webkit2-4.1 python3-dbus
  webkit2gtk-driver python3-selenium
)

# tools/draw-icons.py, run by hand to redraw the committed icons.
icons_packages=(python3 python3-pil)

wanted=("${build_packages[@]}")
if [[ "${1:-}" == "--bench" ]]; then
  wanted+=("${bench_packages[@]}")
fi
if [[ "${1:-}" == "--icons" ]]; then
  wanted+=("${icons_packages[@]}")
fi
if [[ "${1:-}" == "--test" ]]; then
  wanted+=("${test_packages[@]}")
  # Node's URL class is the reference for URL parsing; any Node will do.
  command -v node >/dev/null 2>&1 || wanted+=(nodejs)
fi

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
