#!/bin/bash
# Installs the orvane package into a minimal Debian 12 root, acquires there, and purges it:
#
#   sudo packaging/check-package-in-root.sh [<build folder>]     (default build/release)
#
# It builds the package from the build folder (cpack -G DEB), copies a minimal Debian 12
# root (debootstrap --variant=minbase bookworm, made once and kept in
# ${ORVANE_MINIMAL_ROOT:-~/.cache/fresh-bookworm}) and, chrooted into the copy:
#   1. installs the package with apt-get (its Depends only) and sane-utils;
#   2. runs a headless acquisition against the simulated sensor (Orvane /headless:1
#      /simulator) as a normal user and checks the published descriptor, bitmap and raw file;
#   3. runs scanimage -L with the backend's simulator and checks that orvane:T1 is listed;
#   4. runs OrvaneDriverSetup as that user (exit code 3: nothing is installed) and as root
#      (exit code 0: /etc/udev/rules.d/70-orvane-sensor.rules is written);
#   5. purges the package and checks that nothing of ours is left: no file or folder
#      named after orvane outside the user's home, no udev rule, no SANE configuration,
#      no dpkg record.
# Needs root (chroot, mounts), debootstrap for the first root, and the Debian mirror.
# It ends with 0 when every check passed; each failed check is named.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
[ "$(id -u)" -eq 0 ] || { echo "run as root (chroot and mounts)" >&2; exit 2; }
[ -f "$build/CPackConfig.cmake" ] || { echo "no CPackConfig.cmake in $build: configure and build it first" >&2; exit 2; }

base=${ORVANE_MINIMAL_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/fresh-bookworm}
if [ ! -f "$base/.ok" ]; then
  command -v debootstrap >/dev/null || apt-get install -y -q debootstrap >/dev/null
  mirror=$(sed -n 's/^URIs: //p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)
  rm -rf "$base"; mkdir -p "$(dirname "$base")"
  debootstrap --variant=minbase bookworm "$base" "${mirror:-http://deb.debian.org/debian}" >"$base.log" 2>&1 \
    || { tail -n 5 "$base.log"; exit 1; }
  touch "$base/.ok"
fi

work=$(mktemp -d)
root=$work/root
cleanup() {
  for m in dev/pts dev sys proc; do umount "$root/$m" 2>/dev/null || true; done
  mountpoint -q "$root/dev" || mountpoint -q "$root/proc" || mountpoint -q "$root/sys" || rm -rf --one-file-system "$work"
}
trap cleanup EXIT

echo "== building the package"
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { tail -n 20 "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/orvane_*.deb)

cp -a "$base" "$root"
mkdir -p "$root/tmp/package"
cp "$deb" "$root/tmp/package/"
mount --bind /proc "$root/proc"; mount --bind /dev "$root/dev"; mount --bind /dev/pts "$root/dev/pts"; mount --bind /sys "$root/sys"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

cat >"$root/tmp/package/check.sh" <<'INNER'
#!/bin/bash
set -u
failed=0
fail() { echo "FAILED: $*"; failed=1; }
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >/dev/null
useradd -m reception
# Everything that exists before the package, to tell what it leaves behind.
snapshot() { find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /home -o -path /var/cache/apt -o -path /var/lib/apt/lists \) -prune -o -iname '*orvane*' -print | sort; }
snapshot >/tmp/before
echo "== installing"
apt-get install -y -q --no-install-recommends sane-utils /tmp/package/orvane_*.deb >/tmp/install.log 2>&1 \
  || { tail -n 20 /tmp/install.log; fail "apt-get install"; exit 1; }

echo "== headless acquisition"
images=/home/reception/images
su reception -c "mkdir -p $images && env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 Orvane /headless:1 /simulator /image_path $images" \
  >/tmp/headless.log 2>&1 || { cat /tmp/headless.log; fail "Orvane /headless:1 /simulator"; }
for ext in NFO bmp raw; do
  ls "$images"/*."$ext" >/dev/null 2>&1 || fail "no .$ext published in $images"
done
[ -f "$images/LASTACQKII.RAW" ] || fail "no LASTACQKII.RAW"

echo "== scanimage -L"
list=$(su reception -c "ORVANE_SANE_SIMULATOR=1 timeout 60 scanimage -L" 2>&1) || fail "scanimage -L: $list"
echo "$list"
grep -q "orvane:T1" <<<"$list" || fail "scanimage -L does not list orvane:T1"

echo "== OrvaneDriverSetup"
su reception -c "OrvaneDriverSetup" >/tmp/driver.log 2>&1
rc=$?; [ "$rc" -eq 3 ] || fail "OrvaneDriverSetup as a normal user exited $rc, not 3"
OrvaneDriverSetup >>/tmp/driver.log 2>&1 || fail "OrvaneDriverSetup as root: $(cat /tmp/driver.log)"
[ -f /etc/udev/rules.d/70-orvane-sensor.rules ] || fail "OrvaneDriverSetup wrote no rule"
[ -f /usr/lib/udev/rules.d/70-orvane-sensor.rules ] || fail "the package's udev rule is missing"

echo "== purge"
apt-get purge -y -q orvane >/tmp/purge.log 2>&1 || { tail -n 20 /tmp/purge.log; fail "apt-get purge"; }
dpkg-query -W -f='${Status}\n' orvane 2>/dev/null | grep -q "installed" && fail "dpkg still records orvane"
for f in /etc/udev/rules.d/70-orvane-sensor.rules /usr/lib/udev/rules.d/70-orvane-sensor.rules \
         /etc/sane.d/orvane.conf /etc/sane.d/dll.d/orvane /usr/libexec/orvane /usr/share/orvane; do
  [ -e "$f" ] && fail "$f is left after the purge"
done
snapshot >/tmp/after
if ! diff /tmp/before /tmp/after >/tmp/left; then
  fail "left after the purge: $(grep '^>' /tmp/left | tr '\n' ' ')"
fi
[ "$failed" -eq 0 ] && echo "package check: installed, acquired, listed by scanimage, purged clean"
exit "$failed"
INNER
chmod +x "$root/tmp/package/check.sh"
echo "== checking in a minimal Debian 12 root"
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin TERM=dumb \
  /tmp/package/check.sh
