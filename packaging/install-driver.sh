#!/bin/sh
# Orvane sensor driver package for Linux: installs the udev rule that gives the logged-in
# user access to the sensor and makes udev apply it. Shipped in the driver package folder
# under the installer names the driver launcher starts (dpInst64.exe, dpInst32.exe).
#
#   dpInst64.exe               install the rule (as root)
#   dpInst64.exe --uninstall   remove it again (as root)
#
# ORVANE_UDEV_RULES_DIR names another rules folder (default /etc/udev/rules.d); with it
# set, root is not required.
set -u

rule_name=70-orvane-sensor.rules
default_dir=/etc/udev/rules.d
rules_dir=${ORVANE_UDEV_RULES_DIR:-$default_dir}
case $0 in
*/*) here=${0%/*} ;;
*) here=. ;;
esac

say() { printf '%s\n' "Orvane driver package: $*"; }
fail() {
    printf '%s\n' "Orvane driver package: $*" >&2
    exit 1
}

reload_udev() {
    if command -v udevadm >/dev/null 2>&1; then
        if udevadm control --reload-rules && udevadm trigger; then
            say "udev rules reloaded"
        else
            say "udev could not reload its rules; unplug and plug in the sensor again" >&2
        fi
    else
        say "udevadm not found; the rule takes effect when udev next starts" >&2
    fi
}

action=install
case $# in
0) ;;
1)
    case $1 in
    --uninstall) action=uninstall ;;
    *) fail "unknown argument \"$1\" (usage: $0 [--uninstall])" ;;
    esac
    ;;
*) fail "usage: $0 [--uninstall]" ;;
esac

if [ "$rules_dir" = "$default_dir" ] && [ "$(id -u)" != 0 ]; then
    fail "must be run as root, for example: sudo \"$0\""
fi

target=$rules_dir/$rule_name
if [ "$action" = uninstall ]; then
    rm -f -- "$target" || fail "cannot remove $target"
    say "removed $target"
    reload_udev
    exit 0
fi

# The rule beside this file, or one folder up when started from x64/ or x86/.
source=$here/$rule_name
[ -f "$source" ] || source=$here/../$rule_name
[ -f "$source" ] || fail "$rule_name not found beside $0"

mkdir -p -- "$rules_dir" || fail "cannot create $rules_dir"
# Written under a temporary name and renamed, so udev never reads half a rule.
tmp=$rules_dir/.$rule_name.$$
if ! { cp -- "$source" "$tmp" && chmod 0644 "$tmp" && mv -f -- "$tmp" "$target"; }; then
    rm -f -- "$tmp"
    fail "cannot write $target"
fi
say "installed $target"
reload_udev
exit 0
