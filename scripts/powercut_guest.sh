#!/bin/busybox sh
# The power-cut machine's /init (busybox sh). The kernel's command line says what to do:
#   pcfs=xfs|ext4        the file system of /dev/vda; pcopts=OPTIONS its mount options
#   pccheck=OP:any|new   first check what the cut of the last boot left of OP: the old or
#                        the new version, whole (any), or only the new one (new: the host
#                        saw the success line before it cut)
#   pcrun=OP             then lay OP's old state on the disk, sync, run OP and wait to be
#                        killed, syncing nothing
# OP is pack, packu, add, delete or unpack. Every line for the host starts with "@@pc ".
# The old and new versions come in the initramfs (/refs, /t), never from the disk.
/bin/busybox mkdir -p /proc /sys /dev /mnt /tmp /sbin /usr/bin /usr/sbin
/bin/busybox --install -s
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev 2>/dev/null
mount -t tmpfs tmpfs /tmp
exec </dev/console >/dev/console 2>&1

say() { echo "@@pc $*"; }
halt() { say "end"; sync; poweroff -f; sleep 1000; }
fail() { say "FAIL $*"; halt; }

say "init"
pcfs=; pcopts=; pccheck=; pcrun=
for word in $(cat /proc/cmdline); do
    case "$word" in
        pcfs=*|pcopts=*|pccheck=*|pcrun=*) eval "${word%%=*}='${word#*=}'" ;;
    esac
done

for module in $(cat "/modules/order-$pcfs"); do
    insmod "/modules/$module.ko" || fail "insmod $module"
done
i=0
while [ ! -b /dev/vda ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i + 1)); done
[ -b /dev/vda ] || fail "no /dev/vda"
mount -t "$pcfs" -o "${pcopts:-defaults}" /dev/vda /mnt || fail "mount $pcfs -o $pcopts"
say "up $pcfs"

# The old and the new version of each output, by operation.
old_archive() { echo /refs/A.pak; }
new_archive() {
    case "$1" in
        pack|packu) echo /refs/B.pak ;;
        *) echo "/refs/$1.pak" ;;
    esac
}

check_archive() { # OP MODE
    f=/mnt/game.pak
    [ -e "$f" ] || { say "check $1 FAIL game.pak is missing"; return; }
    if cmp -s "$f" "$(new_archive "$1")"; then
        version=new
    elif cmp -s "$f" "$(old_archive "$1")"; then
        version=old
    else
        say "check $1 FAIL game.pak ($(stat -c %s "$f") bytes) is neither the old nor the new version"
        return
    fi
    if ! pak verify "$f" >/tmp/verify.log 2>&1; then
        say "check $1 FAIL pak verify game.pak: $(tail -n 3 /tmp/verify.log | tr '\r\n' '  ')"
        return
    fi
    if [ "$2" = new ] && [ "$version" = old ]; then
        say "check $1 FAIL game.pak is the old version after the success line"
        return
    fi
    say "check $1 ok $version"
}

check_unpack() { # MODE
    old=0; new=0; bad=0; first=; first_old=
    while IFS= read -r name; do
        f="/mnt/out/data/$name"
        if [ -f "$f" ] && cmp -s "$f" "/t/B/data/$name"; then
            new=$((new + 1))
        elif [ -f "$f" ] && cmp -s "$f" "/t/A/data/$name"; then
            old=$((old + 1))
            [ -n "$first_old" ] || first_old="$name"
        else
            bad=$((bad + 1))
            [ -n "$first" ] || first="$name ($( [ -e "$f" ] && stat -c '%s bytes' "$f" || echo missing))"
        fi
    done </refs/unpack.list
    if [ $bad -gt 0 ]; then
        say "check unpack FAIL $bad files are neither the old nor the new version, first: $first"
    elif [ "$1" = new ] && [ $old -gt 0 ]; then
        say "check unpack FAIL $old files are the old version after the success line, first: $first_old"
    else
        say "check unpack ok new=$new old=$old"
    fi
}

if [ -n "$pccheck" ]; then
    op="${pccheck%%:*}"
    mode="${pccheck#*:}"
    case "$op" in
        unpack) check_unpack "$mode" ;;
        *) check_archive "$op" "$mode" ;;
    esac
fi
[ -n "$pcrun" ] || halt

# The old state, on the disk for sure before the operation starts.
rm -rf /mnt/* /tmp/cache
export XDG_CACHE_HOME=/tmp/cache LC_ALL=C
case "$pcrun" in
    unpack)
        mkdir -p /mnt/out && cp -a /t/A/data /mnt/out/ || fail "lay the old files"
        ;;
    *)
        # A pack of the old tree, so that pack -u finds its record in the update cache.
        (cd /t/A && pak -q pack data /mnt/game.pak) || fail "pack the old archive"
        cmp -s /mnt/game.pak /refs/A.pak || fail "the old archive packed here differs from the host's"
        ;;
esac
sync
say "ready $pcrun"
case "$pcrun" in
    pack) cd /t/B && pak --progress never pack data /mnt/game.pak ;;
    packu) cd /t/B && pak --progress never pack -u data /mnt/game.pak ;;
    add) cd /t/B && pak --progress never add /mnt/game.pak data/s1 ;;
    delete) pak --progress never delete /mnt/game.pak 'data\s2\*' ;;
    unpack) cd /mnt/out && pak --progress never unpack /refs/B.pak . ;;
    *) fail "unknown operation $pcrun" ;;
esac
say "exit $pcrun $?"
# Nothing is synced: the host cuts the power while the page cache holds what it holds.
while :; do sleep 1000; done
