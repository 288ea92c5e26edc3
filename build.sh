#!/usr/bin/env bash
# Orvane: one entry point for a fresh Debian 12 machine.
#
#   ./build.sh test    install what is missing, build (release and asan) and run every test
#   ./build.sh demo    install, build, run one simulated acquisition headless, print where the files are
#   ./build.sh deps    only install the Debian packages the project uses
#   ./build.sh build [preset]   configure and build one preset (default release)
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD

PACKAGES=(
  build-essential g++ clang cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libusb-1.0-0-dev libarchive-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libclang-rt-dev fonts-liberation fonts-dejavu-core fontconfig
  file dpkg-dev clang-format
  xvfb xauth xdotool qt6-qpa-plugins libxkbcommon-x11-0 libxcb1-dev
  weston xwayland qt6-wayland
  umockdev libumockdev-dev
  libsane-dev sane-utils
  libdcmtk-dev dcmtk dicom3tools orthanc python3-pydicom
  libopencv-dev
  tshark xz-utils
  lintian appstream desktop-file-utils binutils
)

# Programs the build, the tests and the packaging call, each with the package that
# brings it: after the install every one must be there, else we say which is missing.
TOOLS=(
  "cmake:cmake" "ninja:ninja-build" "g++:g++" "clang++:clang" "pkg-config:pkg-config"
  "file:file" "dpkg-shlibdeps:dpkg-dev" "dpkg-deb:dpkg" "fc-match:fontconfig"
  "Xvfb:xvfb" "xdotool:xdotool" "weston:weston" "weston-screenshooter:weston" "Xwayland:xwayland" "clang-format:clang-format" "umockdev-wrapper:umockdev" "scanimage:sane-utils" "storescp:dcmtk" "dciodvfy:dicom3tools" "tshark:tshark" "Orthanc:orthanc" "xz:xz-utils"
  "lintian:lintian" "appstreamcli:appstream" "desktop-file-validate:desktop-file-utils" "objcopy:binutils" "readelf:binutils" "gzip:gzip"
)

check_tools() {
  local bad=0 entry
  for entry in "${TOOLS[@]}"; do
    if ! command -v "${entry%%:*}" >/dev/null 2>&1; then
      echo "Missing program '${entry%%:*}': install the Debian package ${entry#*:}" >&2
      bad=1
    fi
  done
  return $bad
}

deps() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && { check_tools; return; }
  echo "Installing: ${missing[*]}"
  local SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
  check_tools
}

# Every C++ file of the tree is formatted as .clang-format says; the ones that are not
# are listed, with the command that fixes them.
format_check() {
  echo "== format"
  local bad=()
  while IFS= read -r f; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
  done < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
  [ ${#bad[@]} -eq 0 ] && return 0
  echo "These files are not formatted as .clang-format says:" >&2
  printf '  %s\n' "${bad[@]}" >&2
  echo "Fix them with: clang-format -i ${bad[*]}" >&2
  return 1
}

jobs() { nproc 2>/dev/null || echo 2; }

build() {
  local preset=${1:-release}
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(jobs)"
}

run_tests() {
  local preset=$1
  echo "== tests ($preset)"
  # Most tests wait on programs, timers and simulated exposures rather than compute:
  # twice as many at once as there are cores keeps the cores busy.
  ctest --preset "$preset" -j "$(( $(jobs) * 2 ))"
}

fuzz() {
  [ -f tests/fuzz/CMakeLists.txt ] || return 0
  echo "== fuzzing (bounded)"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$(jobs)" --target fuzzers
  # The time budget is shared by the targets (bench/fuzz-long.sh runs them longer). An
  # input that runs 30 s counts as a hang; findings land in build/fuzz/findings.
  local total=${ORVANE_FUZZ_SECONDS:-60} targets=()
  for f in build/fuzz/bin/fuzz_*; do [ -x "$f" ] && targets+=("$f"); done
  [ ${#targets[@]} -gt 0 ] || return 0
  local seconds=$(( total / ${#targets[@]} )); [ "$seconds" -ge 1 ] || seconds=1
  for f in "${targets[@]}"; do
    local corpus=build/fuzz/corpus/$(basename "$f")
    mkdir -p "$corpus"
    local seeds=tests/fuzz/seeds/$(basename "$f")
    local seed_args=()
    [ -d "$seeds" ] && seed_args=("$seeds")
    mkdir -p build/fuzz/findings
    "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=8192 -timeout=30 \
      -artifact_prefix=build/fuzz/findings/ "$corpus" "${seed_args[@]}"
  done
}

case "${1:-test}" in
  deps) deps ;;
  build) deps; build "${2:-release}" ;;
  test)
    deps
    format_check
    build release
    run_tests release
    build asan
    run_tests asan
    fuzz
    echo "All tests passed."
    ;;
  demo)
    deps
    build release
    exec "$ROOT/tools/demo.sh" "$ROOT/build/release"
    ;;
  *) echo "usage: $0 {test|demo|deps|build [preset]}" >&2; exit 2 ;;
esac
