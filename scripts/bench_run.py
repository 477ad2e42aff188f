#!/usr/bin/env python3
"""Runs the pack and unpack benchmark for scripts/bench.sh: pak against zip, unzip and
tar | pigz, round-robin on one tree, then the medians, ratios, goals and README table."""

import argparse
import datetime
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The extensions pak stores without compression by default; zip -n gets the same list.
STORED_EXTENSIONS = ["wav", "ogg", "ym", "jpg", "png", "zip"]
ZIP_STORED = ":".join("." + e for e in STORED_EXTENSIONS)

MIB = 1024 * 1024
MEMORY_GOAL_MIB = 160
README_BEGIN = "<!-- bench:begin -->"
README_END = "<!-- bench:end -->"
# The project's Wine runner (private prefix, code page 1251).
WINE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wine-run.sh")
WINE32_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wine32-run.sh")


def stored_by_default(name):
    """True when pak's default list stores the file uncompressed."""
    return os.path.splitext(name)[1][1:].lower() in STORED_EXTENSIONS


def command_table(pak, name, inputs, out):
    """The timed commands on the data tree, in the order of the printed table. Each runs in
    the data tree's parent folder, so every archive names its files from the tree's own name on."""
    return [
        # key, case, label, argv, output to remove after the run
        ("pak-pack", "pack, default list", "pak pack",
         [pak, "pack", "-q", name, f"{out}/pack.pak"], f"{out}/pack.pak"),
        ("zip-n", "pack, default list", f"zip -r -6 -n {ZIP_STORED}",
         ["zip", "-r", "-q", "-6", "-n", ZIP_STORED, f"{out}/pack-n.zip", name], f"{out}/pack-n.zip"),
        ("pak-pack-all", "pack, compress all", 'pak pack -n ""',
         [pak, "pack", "-q", "-n", "", name, f"{out}/pack-all.pak"], f"{out}/pack-all.pak"),
        ("zip-6", "pack, compress all", "zip -r -6",
         ["zip", "-r", "-q", "-6", f"{out}/pack-all.zip", name], f"{out}/pack-all.zip"),
        ("pigz", "pack, compress all", r"tar cf - \| pigz -6",
         ["bash", "-c", 'set -o pipefail; tar cf - "$1" | pigz -6 > "$2"', "tar-pigz", name,
          f"{out}/pack-all.tar.gz"], f"{out}/pack-all.tar.gz"),
        ("pak-unpack", "unpack", "pak unpack",
         [pak, "unpack", "-q", inputs["pak"], f"{out}/pak-unpacked"], f"{out}/pak-unpacked"),
        ("unzip", "unpack", "unzip",
         ["unzip", "-q", "-o", inputs["zip"], "-d", f"{out}/unzip-unpacked"], f"{out}/unzip-unpacked"),
        # The floor: the bytes read and written, nothing compressed.
        ("tar-cf", "pack, floor", "tar cf",
         ["tar", "cf", f"{out}/pack.tar", name], f"{out}/pack.tar"),
        ("tar-xf", "unpack, floor", "tar xf",
         ["bash", "-c", 'mkdir -p "$1" && tar xf "$2" -C "$1"', "tar", f"{out}/tar-unpacked", inputs["tar"]],
         f"{out}/tar-unpacked"),
    ]


def big_file_commands(pak, root, out):
    """One generated text-like file of --big-mib MiB in root/big: pak against pigz -6 and
    pigz -dc. Inputs to unpack are made once under root/input."""
    return [
        ("pak-pack-big", "one big file, pack", "pak pack (big file)",
         [pak, "pack", "-q", "big", f"{out}/big.pak"], f"{out}/big.pak"),
        ("pigz-big", "one big file, pack", "pigz -6",
         ["bash", "-c", 'pigz -6 -c "$1" > "$2"', "pigz", "big/level.txt", f"{out}/level.txt.gz"], f"{out}/level.txt.gz"),
        ("pak-unpack-big", "one big file, unpack", "pak unpack (big file)",
         [pak, "unpack", "-q", "input/big.pak", f"{out}/big-unpacked"], f"{out}/big-unpacked"),
        ("pigz-dc-big", "one big file, unpack", "pigz -dc",
         ["bash", "-c", 'pigz -dc "$1" > "$2"', "pigz", "input/level.txt.gz", f"{out}/level.txt"], f"{out}/level.txt"),
    ]


def small_tree_commands(pak, root, out):
    """A generated tree of small files in root/small: pak against tar cf and tar xf, the
    floor (reading and writing the bytes, no compression)."""
    return [
        ("pak-pack-small", "small files, pack", "pak pack (small files)",
         [pak, "pack", "-q", "small", f"{out}/small.pak"], f"{out}/small.pak"),
        ("tar-cf-small", "small files, pack", "tar cf",
         ["tar", "cf", f"{out}/small.tar", "small"], f"{out}/small.tar"),
        ("pak-unpack-small", "small files, unpack", "pak unpack (small files)",
         [pak, "unpack", "-q", "input/small.pak", f"{out}/small-unpacked"], f"{out}/small-unpacked"),
        ("tar-xf-small", "small files, unpack", "tar xf",
         ["bash", "-c", 'mkdir -p "$1" && tar xf "$2" -C "$1"', "tar", f"{out}/tar-unpacked", "input/small.tar"],
         f"{out}/tar-unpacked"),
    ]


# The update trees (under bench-gen): name -> (the level it links to: the big file, the fast
# level or none; whether its script changes before each update). "update" is the big file and
# the data tree with one small change, "update-none" the same with none; "fast" and
# "fast-none" the same with a level of repeated lines, which compresses fast, in the big
# file's place; "game" and "game-none" the data tree alone.
UPDATE_TREES = {
    "update": ("big", True),
    "update-none": ("big", False),
    "fast": ("fast", True),
    "fast-none": ("fast", False),
    "game": (None, True),
    "game-none": (None, False),
}
# The update rows: (key, tree, case, what the row packs).
UPDATE_ROWS = [
    ("pak-update", "update", "one small change, pack", "big file + data tree"),
    ("pak-update-none", "update-none", "nothing changed, pack", "big file + data tree"),
    ("pak-update-fast", "fast", "one small change, pack", "fast level + data tree"),
    ("pak-update-fast-none", "fast-none", "nothing changed, pack", "fast level + data tree"),
    ("pak-update-game", "game", "one small change, pack", "data tree"),
    ("pak-update-game-none", "game-none", "nothing changed, pack", "data tree"),
]
# Pinned rows: the command on CPUs 0 and 1 with two workers.
PINNED = ["taskset", "-c", "0,1"]
# The update-xfs rows: the update rows and their full packs again, their archives and the
# update cache on an XFS mount with shared extents; their keys end in this.
XFS_TAG = "-xfs"
XFS_CASE = " (XFS, shared extents)"


# The levels the level case packs the data tree at.
BENCH_LEVELS = (1, 6, 9, 12)
# The level whose compressible bytes are held to the goal against 7-Zip's best zip, and how
# much smaller they must be.
LEVEL_GOAL = (12, 0.95)


def level_file_lists(data, scratch):
    """Two list files of the data tree's files, named from its parent as the archivers take
    them: those pak's default list compresses and those it stores. Returns their paths."""
    name = os.path.basename(data)
    compress, store = [], []
    for folder, folders, names in os.walk(data):
        folders.sort()
        for n in sorted(names):
            rel = os.path.join(name, os.path.relpath(os.path.join(folder, n), data))
            (store if stored_by_default(n) else compress).append(rel)
    paths = []
    for label, items in (("compress", compress), ("store", store)):
        path = os.path.join(scratch, f"levels-{label}.lst")
        with open(path, "w") as f:
            f.write("".join(item + "\n" for item in items))
        paths.append(path)
    return paths


def level_commands(pak, name, out, lists):
    """The data tree at each of BENCH_LEVELS with pak's default stored list, against zip -9
    and 7-Zip's best zip (-mx=9) storing the same files: 7-Zip has no list of stored
    extensions, so it compresses one file list and adds the other stored (-mx=0)."""
    compress_list, store_list = lists
    commands = [(f"pak-level-{level}", "pack, default list, by level", f"pak pack --level {level}",
                 [pak, "pack", "-q", "--level", str(level), name, f"{out}/level-{level}.pak"],
                 f"{out}/level-{level}.pak") for level in BENCH_LEVELS]
    commands += [
        ("zip-9-n", "pack, default list, by level", "zip -r -9 -n ...",
         ["zip", "-r", "-q", "-9", "-n", ZIP_STORED, f"{out}/level-zip9.zip", name], f"{out}/level-zip9.zip"),
        ("7zz-mx9", "pack, default list, by level", "7zz a -tzip -mx=9 (same stored list)",
         ["bash", "-c", 'set -e; 7zz a -tzip -mx=9 -bd -bso0 -bsp0 "$3" "@$1"; '
          '7zz a -tzip -mx=0 -bd -bso0 -bsp0 "$3" "@$2"', "7zz", compress_list, store_list,
          f"{out}/level-7zz.zip"], f"{out}/level-7zz.zip"),
    ]
    return commands


LEVEL_KEYS = tuple(f"pak-level-{level}" for level in BENCH_LEVELS) + ("zip-9-n", "7zz-mx9")


def archive_sizes(key, output, pak):
    """(archive bytes, bytes of the compressed files' streams) of a level case's archive:
    pak's from its own listing, a zip's from its directory (the compressed data of each
    member, without headers; pak's streams carry zlib's 6 bytes of wrapper each)."""
    total = os.path.getsize(output)
    compressed = 0
    if key.startswith("pak"):
        import json
        listing = subprocess.run([pak, "list", "--json", output], check=True, capture_output=True).stdout
        for entry in json.loads(listing)["entries"]:
            if not stored_by_default(entry["name"].replace("\\", "/")):
                compressed += entry["stored_size"]
    else:
        import zipfile
        with zipfile.ZipFile(output) as archive:
            for info in archive.infolist():
                if not info.is_dir() and not stored_by_default(info.filename):
                    compressed += info.compress_size
    return total, compressed


def level_lines(median, sizes):
    """The level table and the size goal. Returns (lines, missed goals)."""
    if not all(k in median and k in sizes for k in LEVEL_KEYS):
        return [], []
    seven = sizes["7zz-mx9"][1]
    zip9 = sizes["zip-9-n"][1]
    lines = ["", "| Pack of the data tree, default stored list | Median s | Archive MB | Compressed files MB "
             "| against 7-Zip's | against zip -9 |", "|---|---:|---:|---:|---:|---:|"]
    labels = {f"pak-level-{level}": f"`pak pack --level {level}`" for level in BENCH_LEVELS}
    labels.update({"zip-9-n": "`zip -r -9 -n wav:ogg:...`", "7zz-mx9": "`7zz a -tzip -mx=9`, same stored files"})
    for key in LEVEL_KEYS:
        total, compressed = sizes[key]
        lines.append(f"| {labels[key]} | {median[key]:.2f} | {total / 1e6:.2f} | {compressed / 1e6:.3f} | "
                     f"{compressed / seven:.3f} x | {compressed / zip9:.3f} x |")
    level, limit = LEVEL_GOAL
    ratio = sizes[f"pak-level-{level}"][1] / seven
    goal = f"compressed files at `--level {level}` <= {limit:g} x 7-Zip's `-mx=9` zip"
    passed = ratio <= limit
    missed = [] if passed else [f"{goal}: {ratio:.3f} x"]
    return lines + ["", "| Size goal | Measured | Result |", "|---|---:|---|",
                    f"| {goal} | {ratio:.3f} x | {'PASS' if passed else 'FAIL'} |"], missed


COPIES = 4
# The two CPUs the pinned case runs on.
PINNED_CPUS = "0,1"


def make_copies_tree(scratch, data):
    """COPIES copies of the data tree side by side under scratch/../bench-gen/copies-N/copies
    (linked files followed), made once and kept. Real copies, not hard links: tar stores a
    second link to a file as a link, without its bytes. Returns the folder holding copies/."""
    root = os.path.abspath(os.path.join(scratch, "..", "bench-gen", f"copies-{COPIES}-bytes"))
    tree = os.path.join(root, "copies")
    if os.path.isdir(tree):
        return root
    building = tree + ".building"
    remove(building)
    os.makedirs(building)
    for i in range(1, COPIES + 1):
        run_checked(["cp", "-rL", data, os.path.join(building, f"copy{i}")], root, "copying the data tree")
    os.rename(building, tree)
    return root


def copies_commands(pak, out):
    """The copies tree (about COPIES x the data tree's files), all cores: pak against tar cf
    and tar | pigz -6."""
    return [
        ("pak-pack-copies", "copies, pack, default list", "pak pack (copies)",
         [pak, "pack", "-q", "copies", f"{out}/copies.pak"], f"{out}/copies.pak"),
        ("tar-cf-copies", "copies, pack, default list", "tar cf (copies)",
         ["tar", "cf", f"{out}/copies.tar", "copies"], f"{out}/copies.tar"),
        ("pak-pack-copies-all", "copies, pack, compress all", 'pak pack -n "" (copies)',
         [pak, "pack", "-q", "-n", "", "copies", f"{out}/copies-all.pak"], f"{out}/copies-all.pak"),
        ("pigz-copies", "copies, pack, compress all", r"tar cf - \| pigz -6 (copies)",
         ["bash", "-c", 'set -o pipefail; tar cf - "$1" | pigz -6 > "$2"', "tar-pigz", "copies",
          f"{out}/copies-all.tar.gz"], f"{out}/copies-all.tar.gz"),
    ]


def pinned_commands(pak, name, out, baseline):
    """The data tree on two CPUs (taskset): pak -j 2 against tar cf and tar | pigz -p 2 -6,
    and the baseline pak (BENCH_BASELINE) the same way when one is given."""
    pin = ["taskset", "-c", PINNED_CPUS]
    paks = [("", pak)] + ([("baseline-", baseline)] if baseline else [])
    commands = []
    for prefix, tool in paks:
        label = "baseline pak" if prefix else "pak"
        commands += [
            (f"{prefix}pak-pack-j2", "2 CPUs, pack, default list", f"{label} pack -j 2",
             pin + [tool, "pack", "-q", "-j", "2", name, f"{out}/{prefix}j2.pak"], f"{out}/{prefix}j2.pak"),
            (f"{prefix}pak-pack-all-j2", "2 CPUs, pack, compress all", f'{label} pack -j 2 -n ""',
             pin + [tool, "pack", "-q", "-j", "2", "-n", "", name, f"{out}/{prefix}j2-all.pak"],
             f"{out}/{prefix}j2-all.pak"),
        ]
    commands += [
        ("tar-cf-j2", "2 CPUs, pack, default list", "tar cf (2 CPUs)",
         pin + ["tar", "cf", f"{out}/j2.tar", name], f"{out}/j2.tar"),
        ("pigz-j2", "2 CPUs, pack, compress all", r"tar cf - \| pigz -p 2 -6 (2 CPUs)",
         pin + ["bash", "-c", 'set -o pipefail; tar cf - "$1" | pigz -p 2 -6 > "$2"', "tar-pigz", name,
                f"{out}/j2-all.tar.gz"], f"{out}/j2-all.tar.gz"),
    ]
    return commands


def update_commands(pak, roots, out, xfs_cache=None):
    """The update trees (roots: tree name -> its folder): a full pack of each kind of tree
    against pack --update after one small change (the tree's own script) and after none, at
    all cores and pinned to two. The archive each update replaces stays between its runs
    (prepare_update changes the script before each run of a row whose tree changes).
    With xfs_cache (the update cache's folder there) the rows are the update-xfs ones, whose
    out is on the XFS mount. Returns the commands and their folders."""
    commands, folders = [], {}
    tag, env, case_note, fs_note = "", [], "", ""
    if xfs_cache:
        tag, env, case_note, fs_note = XFS_TAG, ["env", f"XDG_CACHE_HOME={xfs_cache}"], XFS_CASE, ", XFS"
    for suffix, pin, threads, cpus in (("", [], [], ""), ("-2", PINNED, ["-j", "2"], ", 2 CPUs")):
        suffix, prefix, note = suffix + tag, env + pin, cpus + fs_note
        fulls = (("pak-pack-update-full", "update", "one small change, pack", "big file + data tree"),
                 ("pak-pack-fast-full", "fast", "one small change, pack", "fast level + data tree"),
                 ("pak-pack-game-full", "game", "one small change, pack", "data tree"))
        for key, tree, case, what in fulls:
            commands.append((key + suffix, case + case_note, f"pak pack ({what}{note})",
                             prefix + [pak, "pack", "-q"] + threads + [tree, f"{out}/{key}{suffix}.pak"],
                             f"{out}/{key}{suffix}.pak"))
            folders[key + suffix] = roots[tree]
        for key, tree, case, what in UPDATE_ROWS:
            commands.append((key + suffix, case + case_note, f"pak pack --update ({what}{note})",
                             prefix + [pak, "pack", "-q", "--update"] + threads + [tree, f"{out}/{key}{suffix}.pak"],
                             f"{out}/{key}{suffix}-kept"))
            folders[key + suffix] = roots[tree]
    return commands, folders


def update_archives(pak, roots, out, xfs_cache=None):
    """The archives the update rows replace, packed in full once (so the cache knows them);
    with xfs_cache, the update-xfs rows' ones (update_commands)."""
    tag, env = (XFS_TAG, ["env", f"XDG_CACHE_HOME={xfs_cache}"]) if xfs_cache else ("", [])
    for suffix, threads in (("", []), ("-2", ["-j", "2"])):
        for key, tree, _, _ in UPDATE_ROWS:
            run_checked(env + [pak, "pack", "-q"] + threads + [tree, os.path.join(out, f"{key}{suffix}{tag}.pak")],
                        roots[tree], "making the archive an update replaces")


# Keys of the rows whose tree changes before each run.
UPDATE_CHANGING = {key + suffix + tag for key, tree, _, _ in UPDATE_ROWS if UPDATE_TREES[tree][1]
                   for suffix in ("", "-2") for tag in ("", XFS_TAG)}

# pak's switch for this benchmark alone: packs without the flush that makes a replaced
# archive last through a power cut, so that the flush's cost can be measured.
NO_FLUSH = ["env", "PAK_BENCH_NO_SYNC=1"]


def flush_commands(pak, name, out):
    """The data tree (packed from its parent folder) and the big file (from the big file's
    folder) packed as always, with the flush, and without it; and the data tree with every
    file compressed, without the flush (for the ratio against tar | pigz, which flushes
    nothing)."""
    return [
        ("pak-pack-flush", "pack, flushed or not", "pak pack (data tree)",
         [pak, "pack", "-q", name, f"{out}/flush.pak"], f"{out}/flush.pak"),
        ("pak-pack-noflush", "pack, flushed or not", "pak pack (data tree), no flush",
         NO_FLUSH + [pak, "pack", "-q", name, f"{out}/noflush.pak"], f"{out}/noflush.pak"),
        ("pak-pack-all-noflush", "pack, flushed or not", 'pak pack -n "" (data tree), no flush',
         NO_FLUSH + [pak, "pack", "-q", "-n", "", name, f"{out}/noflush-all.pak"], f"{out}/noflush-all.pak"),
        ("pak-pack-big-flush", "pack, flushed or not", "pak pack (big file)",
         [pak, "pack", "-q", "big", f"{out}/big-flush.pak"], f"{out}/big-flush.pak"),
        ("pak-pack-big-noflush", "pack, flushed or not", "pak pack (big file), no flush",
         NO_FLUSH + [pak, "pack", "-q", "big", f"{out}/big-noflush.pak"], f"{out}/big-noflush.pak"),
    ]


UPDATE_SCRIPT_LINES = 400
# Each change gives the script a line it never had before.
update_changes = [0]


def prepare_update(root, tree):
    """One small change: a line of the tree's own script differs from the last run's."""
    update_changes[0] += 1
    write_update_script(os.path.join(root, tree, "script.txt"), update_changes[0])


def write_update_script(path, round_index):
    with open(path, "w") as f:
        for i in range(UPDATE_SCRIPT_LINES):
            marker = f" round {round_index}" if i == UPDATE_SCRIPT_LINES // 2 else ""
            f.write(f"set door_{i} open; say \"line {i}\"{marker}\n")


def fast_level(scratch, big_mib):
    """A level of big_mib MiB that compresses fast: a thousand script lines over and over
    (made once, kept between runs of the benchmark). Returns its path."""
    path = os.path.abspath(os.path.join(scratch, "..", "bench-gen", f"fast-{big_mib}", "level.txt"))
    if not os.path.exists(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        lines = "".join(f"set door_{i} open; say \"line {i}\"\n" for i in range(1000)).encode()
        block = (lines * (MIB // len(lines) + 1))[:MIB]
        with open(path + ".part", "wb") as f:
            for _ in range(big_mib):
                f.write(block)
        os.rename(path + ".part", path)
    return path


def make_update_tree(scratch, big_mib, data):
    """The update trees under scratch/../bench-gen/update-N: each links to the data tree
    (and the big file) and has a script of its own. Returns the folder that holds them."""
    root = os.path.abspath(os.path.join(scratch, "..", "bench-gen", f"update-{big_mib}"))
    remove(root)
    levels = {"big": os.path.join(big_file_root(scratch, big_mib), "big", "level.txt"),
              "fast": fast_level(scratch, big_mib)}
    for tree, (level, _) in UPDATE_TREES.items():
        folder = os.path.join(root, tree)
        os.makedirs(folder)
        if level:
            os.symlink(levels[level], os.path.join(folder, "level.txt"))
        os.symlink(data, os.path.join(folder, "game"))
        write_update_script(os.path.join(folder, "script.txt"), 0)
    return root


def windows_path(path):
    """The path as Wine's programs see it: the host's root is drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def window_commands(win_build, data, out):
    """The data tree packed under Wine twice: by pak.exe, and through PakTool.exe's window
    (window_bench.exe fills the form, presses the run button and answers the result box).
    Same engine, same settings: the two archives must be the same bytes."""
    wine = WINE_RUN
    pak_exe, paktool, driver = (os.path.join(win_build, n) for n in ("pak.exe", "PakTool.exe", "window_bench.exe"))
    return [
        ("wine-pak-pack", "pack under Wine", "pak.exe pack",
         [wine, pak_exe, "pack", "-q", os.path.basename(data), windows_path(f"{out}/wine-pack.pak")],
         f"{out}/wine-pack.pak"),
        ("wine-window-pack", "pack under Wine", "PakTool.exe pack (window)",
         [wine, driver, paktool, windows_path(data), windows_path(f"{out}/window-pack.pak")],
         f"{out}/window-pack.pak"),
    ]


def wine32_commands(win32_build, data, out):
    """The same two packs by the 32-bit programs (the release), in a 32-bit Wine prefix of
    the bench's own: beside the 64-bit rows, and the same archive bytes."""
    wine = ["env", f"WINEPREFIX={os.environ['WINEPREFIX']}32", WINE32_RUN]
    pak_exe, paktool, driver = (os.path.join(win32_build, n) for n in ("pak.exe", "PakTool.exe", "window_bench.exe"))
    return [
        ("wine32-pak-pack", "pack under Wine", "pak.exe pack (32-bit)",
         wine + [pak_exe, "pack", "-q", os.path.basename(data), windows_path(f"{out}/wine32-pack.pak")],
         f"{out}/wine32-pack.pak"),
        ("wine32-window-pack", "pack under Wine", "PakTool.exe pack (window, 32-bit)",
         wine + [driver, paktool, windows_path(data), windows_path(f"{out}/window32-pack.pak")],
         f"{out}/window32-pack.pak"),
    ]


def start_wine32_server(win32_build, scratch):
    """The 32-bit prefix's Wine server for the whole run, as start_window_display starts the
    64-bit one (the display is theirs in common)."""
    import atexit
    for name in ("pak.exe", "PakTool.exe", "window_bench.exe"):
        if not os.path.isfile(os.path.join(win32_build, name)):
            sys.exit(f"bench: no {name} in {win32_build} (make win32)")
    wine = ["env", f"WINEPREFIX={os.environ['WINEPREFIX']}32", WINE32_RUN]
    run_checked(wine + ["--start-server"], scratch, "starting the 32-bit Wine server")
    atexit.register(lambda: subprocess.run(wine + ["--stop-server"], stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL))
    run_checked(wine + ["reg", "add", r"HKCU\Software\Wine\AppDefaults\PakTool.exe\X11 Driver",
                        "/v", "Managed", "/d", "N", "/f"], scratch, "setting up the 32-bit Wine prefix")


def start_window_display(win_build, scratch):
    """One Xvfb and one Wine server (a prefix of the bench's own) for the whole run, so no
    command pays for starting either; both end when the benchmark does. Sets DISPLAY,
    WINEPREFIX and XENVIRONMENT for the commands."""
    import atexit
    import signal
    # bench.sh stops the run with SIGTERM: exit through the clean-up below, so no Wine server
    # outlives its display.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("bench: stopped"))
    for name in ("pak.exe", "PakTool.exe", "window_bench.exe"):
        if not os.path.isfile(os.path.join(win_build, name)):
            sys.exit(f"bench: no {name} in {win_build} (make win64)")
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        display = pipe.readline().strip()
    if not display:
        xvfb.kill()
        sys.exit("bench: Xvfb did not start")
    atexit.register(lambda: (xvfb.terminate(), xvfb.wait()))
    os.environ["DISPLAY"] = ":" + display
    os.environ["WINEPREFIX"] = os.path.abspath(os.path.join(scratch, "..", "wineprefix-bench"))
    # One X resource keeps Xlib from rereading its defaults files on every query Wine makes.
    os.environ["XENVIRONMENT"] = os.path.join(scratch, "x-resources")
    with open(os.environ["XENVIRONMENT"], "w") as f:
        f.write("Xft.dpi: 96\n")
    wine = WINE_RUN
    print(f"bench: Xvfb on :{display}, Wine prefix {os.path.relpath(os.environ['WINEPREFIX'])}", flush=True)
    run_checked([wine, "--start-server"], scratch, "starting the Wine server")
    atexit.register(lambda: subprocess.run([wine, "--stop-server"], stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL))
    # No window manager runs on Xvfb: Wine draws the captions itself, and closing a window
    # waits for no manager.
    run_checked([wine, "reg", "add", r"HKCU\Software\Wine\AppDefaults\PakTool.exe\X11 Driver",
                 "/v", "Managed", "/d", "N", "/f"], scratch, "setting up the Wine prefix")


WINDOW_KEYS = ("wine-pak-pack", "wine-window-pack")
WINE32_KEYS = ("wine32-pak-pack", "wine32-window-pack")
# The native pack of the same tree, whose archive pak.exe's is compared with.
NATIVE_KEY = "pak-pack"


def check_window_archive(key, output, scratch, figures):
    """Keeps the warm-up archive of each window-case command and of the native pack (a hard
    link: the output is removed after the command). The window's archive must equal pak.exe's
    (the same engine on the same system); whether pak.exe's equals the native pak's goes into
    figures["same_bytes"]."""
    window_keys = figures.get("window_keys", WINDOW_KEYS)
    if key not in window_keys and key != NATIVE_KEY:
        return
    keys = tuple(window_keys) + (NATIVE_KEY,)
    kept = {k: os.path.join(scratch, f"check-{k}.pak") for k in keys}
    if not os.path.isfile(output):
        sys.exit(f"bench: {key} made no archive at {output}")
    os.link(output, kept[key])
    have = {k for k in keys if os.path.isfile(kept[k])}
    if set(WINDOW_KEYS) <= have and "window_checked" not in figures:
        if not same_bytes(*(kept[k] for k in WINDOW_KEYS)):
            sys.exit(f"bench: the archive packed through the window differs from pak.exe's: "
                     f"{' '.join(kept[k] for k in WINDOW_KEYS)}")
        print("bench: the window's archive equals pak.exe's", flush=True)
        figures["window_checked"] = True
    # The 32-bit programs run the same engine: their archives must be pak.exe's bytes too.
    if set(WINE32_KEYS) <= set(window_keys) and set(WINE32_KEYS) | {WINDOW_KEYS[0]} <= have \
            and "win32_checked" not in figures:
        for k in WINE32_KEYS:
            if not same_bytes(kept[k], kept[WINDOW_KEYS[0]]):
                sys.exit(f"bench: the 32-bit {k} archive differs from the 64-bit pak.exe's: "
                         f"{kept[k]} {kept[WINDOW_KEYS[0]]}")
        print("bench: the 32-bit programs' archives equal pak.exe's", flush=True)
        figures["win32_checked"] = True
    if {WINDOW_KEYS[0], NATIVE_KEY} <= have and "same_bytes" not in figures:
        figures["same_bytes"] = same_bytes(kept[WINDOW_KEYS[0]], kept[NATIVE_KEY])
        print(f"bench: pak.exe's archive {'equals' if figures['same_bytes'] else 'differs from'} the native pak's",
              flush=True)
    if have == set(keys):
        for k in keys:
            remove(kept[k])


def measure_window_answers(win_build, big_root, out, big_mib):
    """Packs the big file once through PakTool.exe's window while window_bench.exe asks the
    window with WM_NULL every 50 ms, as the system does to find hung windows. Returns the
    driver's figures: asks, slow (answers over slow_ms, or none), worst_ms, slow_ms."""
    paktool, driver = (os.path.join(win_build, n) for n in ("PakTool.exe", "window_bench.exe"))
    answers = os.path.join(out, "window-answers.txt")
    output = os.path.join(out, "window-big.pak")
    print(f"bench: packing the {big_mib} MiB file through the window, asking it all the while", flush=True)
    wall = run_checked([WINE_RUN, driver, "--answers", windows_path(answers), paktool,
                        windows_path(os.path.join(big_root, "big")), windows_path(output), "7200"],
                       big_root, "the window's pack of the big file")
    with open(answers) as f:
        figures = {k: int(v) for k, v in (line.split() for line in f if line.strip())}
    figures["wall"] = wall
    remove(answers)
    remove(output)
    return figures


# Ratio goals: (our command, the peer, the most our median may be as a share of the peer's).
RATIO_GOALS = [
    ("pak-pack", "zip-n", 0.35),
    ("pak-pack-all", "zip-6", 0.5),
    ("pak-pack-all", "pigz", 0.6),
    ("pak-pack", "tar-cf", 1.0),
    ("pak-pack-copies-all", "pigz-copies", 0.6),
    ("pak-pack-copies", "tar-cf-copies", 1.0),
    ("pak-pack-j2", "baseline-pak-pack-j2", 1.0),
    ("pak-pack-all-j2", "baseline-pak-pack-all-j2", 1.0),
    ("pak-unpack", "unzip", 0.35),
    ("pak-pack-big", "pigz-big", 1.0),
    ("pak-unpack-big", "pigz-dc-big", 1.2),
    ("pak-pack-small", "tar-cf-small", 1.35),
    ("pak-unpack-small", "tar-xf-small", 1.05),
    ("pak-update", "pak-pack-update-full", 0.1),
    ("pak-update-2", "pak-pack-update-full-2", 0.1),
    ("pak-update-none", "pak-pack-update-full", 0.05),
    ("pak-update-none-2", "pak-pack-update-full-2", 0.05),
    ("pak-update-fast", "pak-pack-fast-full", 0.1),
    ("pak-update-fast-2", "pak-pack-fast-full-2", 0.1),
    ("pak-update-fast-none", "pak-pack-fast-full", 0.05),
    ("pak-update-fast-none-2", "pak-pack-fast-full-2", 0.05),
    ("pak-update-game", "pak-pack-game-full", 0.1),
    ("pak-update-game-2", "pak-pack-game-full-2", 0.1),
    ("pak-update-game-none", "pak-pack-game-full", 0.05),
    ("pak-update-game-none-2", "pak-pack-game-full-2", 0.05),
    ("wine-window-pack", "wine-pak-pack", 3.0),
    ("pak-pack-flush", "pak-pack-noflush", 1.1),
    ("pak-pack-big-flush", "pak-pack-big-noflush", 1.1),
    ("wine32-window-pack", "wine32-pak-pack", 3.0),
]
# The update-xfs rows keep the update rows' goals, listed after them.
_last_update = max(i for i, goal in enumerate(RATIO_GOALS) if goal[0].startswith("pak-update"))
RATIO_GOALS[_last_update + 1:_last_update + 1] = [
    (ours + XFS_TAG, peer + XFS_TAG, limit) for ours, peer, limit in RATIO_GOALS if ours.startswith("pak-update")]


# Ratios shown without a goal: the pinned runs against their peers on the same two CPUs,
# and the pack without its flush against tar cf, which flushes nothing either.
RATIO_FIGURES = [
    ("pak-pack-noflush", "tar-cf", None),
    ("pak-pack-all-noflush", "pigz", None),
    ("pak-pack-j2", "tar-cf-j2", None),
    ("pak-pack-all-j2", "pigz-j2", None),
    ("baseline-pak-pack-j2", "tar-cf-j2", None),
    ("baseline-pak-pack-all-j2", "pigz-j2", None),
]


def game_text(data):
    """The data tree's text files joined, in a fixed order: every file outside the stored
    extensions that holds no zero byte (levels, sprites, translations, scripts)."""
    parts = []
    for folder, folders, names in os.walk(data):
        folders.sort()
        for n in sorted(names):
            if stored_by_default(n):
                continue
            with open(os.path.join(folder, n), "rb") as f:
                content = f.read()
            if b"\0" not in content:
                parts.append(content)
    return b"".join(parts)


def make_small_tree(root, files, total_bytes, data):
    """files small files in nested folders, total_bytes in all, mixed as a game's data is:
    every third file a picture or a sound in a stored extension (random bytes, as compressed
    media are), holding two thirds of the bytes, as in supertux-data; the rest text, each a
    slice of the data tree's own text files at a random offset. The same tree on every run.
    Built under a temporary name and renamed, so a stopped run leaves no half-made tree."""
    import random
    rng = random.Random(5)
    text = game_text(data)
    if len(text) < MIB:
        sys.exit(f"bench: the data tree {data} has too little text to build the small-file tree from")
    building = root + ".building"
    remove(building)
    average = total_bytes // files
    for i in range(files):
        folder = os.path.join(building, f"level{i % 40:02d}", f"part{i % 7}")
        os.makedirs(folder, exist_ok=True)
        stored = i % 3 == 0
        extension = ("png" if i % 2 else "ogg") if stored else "txt"
        mean = average * 2 if stored else average // 2
        size = rng.randint(mean // 4, mean * 7 // 4)
        if stored:
            content = rng.randbytes(size)
        else:
            start = rng.randrange(len(text) - size)
            content = text[start:start + size]
        with open(os.path.join(folder, f"item{i:05d}.{extension}"), "wb") as f:
            f.write(content)
    os.rename(building, root)


def big_file_root(scratch, big_mib):
    """The folder holding big/level.txt, the generated big file (made once, kept between runs
    of the benchmark)."""
    root = os.path.abspath(os.path.join(scratch, "..", "bench-gen", f"big-{big_mib}"))
    level = os.path.join(root, "big", "level.txt")
    if not os.path.exists(level):
        os.makedirs(os.path.dirname(level), exist_ok=True)
        run_checked([sys.executable, os.path.join(os.path.dirname(__file__), "make_text_file.py"),
                     level, str(big_mib)], root, "generating the big file")
    return root


def prepare_extra_cases(pak, cases, scratch, big_mib, small_files, small_mb, data, xfs=None):
    """Generates the big file and the small tree under scratch/gen (kept between runs of the
    benchmark) and the archives the unpack commands read. Returns {case: (root, commands)}."""
    generated = os.path.join(scratch, "..", "bench-gen")
    extra = {}
    if "big" in cases:
        root = big_file_root(scratch, big_mib)
        os.makedirs(os.path.join(root, "input"), exist_ok=True)
        run_checked([pak, "pack", "-q", "big", "input/big.pak"], root, "making the big pak input")
        run_checked(["bash", "-c", "pigz -6 -c big/level.txt > input/level.txt.gz"], root, "making the gzip input")
        extra["big"] = root
    if "small" in cases:
        root = os.path.abspath(os.path.join(generated, f"small-{small_files}-{small_mb}-gametext"))
        if not os.path.isdir(os.path.join(root, "small")):
            make_small_tree(os.path.join(root, "small"), small_files, small_mb * 1000 * 1000, data)
        os.makedirs(os.path.join(root, "input"), exist_ok=True)
        run_checked([pak, "pack", "-q", "small", "input/small.pak"], root, "making the small-file pak input")
        run_checked(["tar", "cf", "input/small.tar", "small"], root, "making the tar input")
        extra["small"] = root
    updates_on_xfs = "update-xfs" in cases and xfs
    if "update-xfs" in cases and not xfs:
        print("bench: no XFS update rows: no XFS mount given (--xfs)")
    if "update" in cases or updates_on_xfs:
        root = make_update_tree(scratch, big_mib, data)
        roots = {tree: root for tree in UPDATE_TREES}
        if "update" in cases:
            update_archives(pak, roots, os.path.join(scratch, "out"))
            extra["update"] = roots
        if updates_on_xfs:
            os.makedirs(xfs_out(xfs), exist_ok=True)
            update_archives(pak, roots, xfs_out(xfs), xfs_cache(xfs))
            extra["update-xfs"] = roots
        # An update trusts a file's stat record only when the file's times lie before the
        # second its cache was written in: the files made above leave that second first.
        time.sleep(1.2)
    return extra


def xfs_out(xfs):
    """The update-xfs rows' out folder on the XFS mount."""
    return os.path.join(xfs, "out")


def xfs_cache(xfs):
    """The update cache of the update-xfs rows (XDG_CACHE_HOME), on the XFS mount."""
    return os.path.join(xfs, "cache")


def clear_scratch(scratch, keep):
    """Empties the scratch folder but for the paths in keep (the XFS mount and its image)."""
    if not os.path.isdir(scratch) or os.path.islink(scratch):
        remove(scratch)
    os.makedirs(scratch, exist_ok=True)
    for n in os.listdir(scratch):
        if os.path.join(scratch, n) not in keep:
            remove(os.path.join(scratch, n))


def host_path_of(argument):
    """The host path behind a command's argument: Wine's Z: paths back to the host's."""
    if argument.startswith("Z:\\"):
        return argument[2:].replace("\\", "/")
    return argument


def warm_inputs(argv, cwd, output):
    """Reads every file a command names in its arguments (every file below a named folder),
    so each command finds its input in the page cache, whatever ran before it. The commands
    name their inputs as arguments for this, shell ones too."""
    for argument in argv[1:]:
        path = os.path.join(cwd, host_path_of(argument))
        if os.path.abspath(path) == os.path.abspath(output) or not os.path.exists(path):
            continue
        if os.path.isdir(path):
            for folder, _, names in os.walk(path, followlinks=True):
                for n in names:
                    read_through(os.path.join(folder, n))
        else:
            read_through(path)


def read_through(path):
    try:
        with open(path, "rb", buffering=0) as f:
            while f.read(MIB):
                pass
    except OSError:
        pass


def remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.remove(path)


def run_once(argv, cwd):
    """Runs one command under GNU time. Returns (wall seconds, cpu seconds, peak RSS in
    bytes, exit code, the tail of its standard error)."""
    with tempfile.NamedTemporaryFile("r", prefix="bench-time-") as report:
        timed = ["/usr/bin/time", "-o", report.name, "-f", "%U %S %M"] + argv
        start = time.perf_counter()
        done = subprocess.run(timed, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wall = time.perf_counter() - start
        fields = report.read().split()
    # time writes "Command exited with non-zero status N" before its line on failures.
    user, system, rss_kib = (float(f) for f in fields[-3:]) if len(fields) >= 3 else (0, 0, 0)
    tail = done.stderr.decode(errors="replace").strip().splitlines()[-5:]
    return wall, user + system, int(rss_kib) * 1024, done.returncode, tail


def tree_summary(root):
    """(files, bytes, bytes in stored extensions) of the tree, following linked files as the
    packers do."""
    files = total = stored = 0
    for folder, _, names in os.walk(root):
        for n in names:
            size = os.stat(os.path.join(folder, n)).st_size
            files += 1
            total += size
            if stored_by_default(n):
                stored += size
    return files, total, stored


def same_bytes(first, second):
    """True when the two files hold the same bytes; reads them a piece at a time."""
    with open(first, "rb") as a, open(second, "rb") as b:
        while True:
            x, y = a.read(MIB), b.read(MIB)
            if x != y:
                return False
            if not x:
                return True


def same_tree(source, unpacked):
    """None when every file of source is in unpacked with the same bytes (pak lower-cases
    names on packing), else what differs."""
    count = 0
    for folder, _, names in os.walk(source):
        rel = os.path.relpath(folder, os.path.dirname(source))
        for n in names:
            original = os.path.join(folder, n)
            copy = os.path.join(unpacked, rel.lower(), n.lower())
            if not os.path.isfile(copy):
                return f"missing {copy}"
            if not same_bytes(original, copy):
                return f"different bytes in {copy}"
            count += 1
    found = sum(len(names) for _, _, names in os.walk(unpacked))
    return None if found == count else f"{found} files unpacked, {count} expected"


def run_checked(argv, cwd, what):
    wall, _, _, rc, tail = run_once(argv, cwd)
    if rc != 0:
        sys.exit(f"bench: {what} failed (exit {rc}): {' '.join(argv)}\n  " + "\n  ".join(tail))
    return wall


def machine_line():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{os.cpu_count()} CPUs (nproc {len(os.sched_getaffinity(0))}), {model}, Linux {os.uname().release}"


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def priority_note():
    """How the scheduler weighs this run against other sessions: its autogroup's nice."""
    try:
        with open("/proc/self/autogroup") as f:
            nice = int(f.read().split()[-1])
        with open("/proc/sys/kernel/sched_autogroup_enabled") as f:
            enabled = f.read().strip() == "1"
    except (OSError, ValueError):
        return "ordinary priority"
    if enabled and nice < 0:
        return f"timed in a session of its own at autogroup nice {nice}"
    return "ordinary priority"


def commit_line():
    def git(*args):
        return subprocess.run(["git"] + list(args), capture_output=True, text=True).stdout.strip()
    head = git("rev-parse", "--short", "HEAD") or "unknown"
    dirty = git("status", "--porcelain", "--", "engine", "report", "cli", "CMakeLists.txt", "cmake")
    return head + (" with uncommitted changes to the build" if dirty else "")


def seconds(values):
    return f"{statistics.median(values):.2f}"


def windows_lines(median, summary, figures, big_mib):
    """The Windows figures: pak.exe under Wine against the native pak on the data tree, and
    the window's worst answer during the big pack. Returns (lines, missed goals)."""
    lines, missed = [], []
    tree_mb = summary[1] / 1e6
    if "wine-pak-pack" in median and NATIVE_KEY in median:
        wine, native = (median[k] / tree_mb * 1000 for k in ("wine-pak-pack", NATIVE_KEY))
        lines.append(f"| `pak.exe pack` under Wine against `pak pack`, the data tree | {wine:.1f} against "
                     f"{native:.1f} ms per MB ({wine / native:.1f} x) |")
    if "wine32-pak-pack" in median and NATIVE_KEY in median:
        wine32, native = (median[k] / tree_mb * 1000 for k in ("wine32-pak-pack", NATIVE_KEY))
        lines.append(f"| 32-bit `pak.exe pack` under Wine against `pak pack`, the data tree | {wine32:.1f} "
                     f"against {native:.1f} ms per MB ({wine32 / native:.1f} x) |")
    if "same_bytes" in figures:
        lines.append(f"| the same archive bytes from `pak.exe pack` and `pak pack` | "
                     f"{'yes' if figures['same_bytes'] else 'no'} |")
    answers = figures.get("answers")
    if answers:
        lines.append(f"| worst answer of PakTool.exe's window to `WM_NULL` during a {big_mib} MiB pack "
                     f"({answers['wall']:.0f} s) | {answers['worst_ms']} ms ({answers['asks']} asks, "
                     f"{answers['slow']} over {answers['slow_ms']} ms) |")
    if lines:
        lines = ["", "| Windows figure | Measured |", "|---|---|"] + lines
    return lines, missed


def build_report(commands, results, data, summary, runs, pak_label, load, generated=(), figures=None,
                 big_mib=0):
    by_key = {c[0]: c for c in commands}
    median = {k: statistics.median(r["wall"]) for k, r in results.items()}
    files, total, stored = summary
    lines = [
        f"Measured by `make bench` on {datetime.date.today().isoformat()}, commit {commit_line()}.",
        f"Machine: {machine_line()}; load average {load:.2f} at the start, {priority_note()}.",
        f"Data: {data}, {files:,} files, {total / 1e6:,.0f} MB ({stored / 1e6:,.0f} MB in "
        f"{' '.join(STORED_EXTENSIONS)}). Tool: {pak_label}, default threads.",
    ] + list(generated) + [
        f"Medians of {runs} runs per command, run round-robin after one warm-up round, warm page "
        "cache (each command's input read just before it runs), outputs on the same file system "
        "and removed between runs.",
        "",
        "| Case | Command | Median s | Min-max s | CPU s (user+sys) | Peak RSS MiB |",
        "|---|---|---:|---:|---:|---:|",
    ]
    for key, case, label, _, _ in commands:
        r = results[key]
        lines.append(f"| {case} | `{label}` | {seconds(r['wall'])} | {min(r['wall']):.2f}-{max(r['wall']):.2f}"
                     f" | {seconds(r['cpu'])} | {max(r['rss']) / MIB:.1f} |")
    lines += ["", "| Goal | Measured | Result |", "|---|---:|---|"]
    missed = []
    for ours, peer, limit in RATIO_GOALS + RATIO_FIGURES:
        if ours not in median or peer not in median:
            continue
        if limit is None:
            lines.append(f"| `{by_key[ours][2]}` against `{by_key[peer][2]}` | {median[ours] / median[peer]:.3f} x | "
                         "(figure) |")
            continue
        ratio = median[ours] / median[peer]
        goal = f"`{by_key[ours][2]}` <= {limit:g} x `{by_key[peer][2]}`"
        passed = ratio <= limit
        lines.append(f"| {goal} | {ratio:.3f} x | {'PASS' if passed else 'FAIL'} |")
        if not passed:
            missed.append(f"{goal}: {ratio:.3f} x")
    # Native pak only: under Wine the peak is the emulator's, and window_bench's is not pak's.
    worst = max(((max(results[c[0]]["rss"]), c[2]) for c in commands if c[0].startswith("pak")), default=None)
    goal = f"peak memory of pak <= {MEMORY_GOAL_MIB} MiB"
    passed = worst is None or worst[0] <= MEMORY_GOAL_MIB * MIB
    if worst is not None:
        lines.append(f"| {goal} | {worst[0] / MIB:.1f} MiB (`{worst[1]}`) | {'PASS' if passed else 'FAIL'} |")
    if not passed:
        missed.append(f"{goal}: {worst[0] / MIB:.1f} MiB in {worst[1]}")
    answers = (figures or {}).get("answers")
    if answers:
        goal = f"worst answer of the window during the {big_mib} MiB pack <= {answers['slow_ms']} ms"
        passed = answers["worst_ms"] <= answers["slow_ms"]
        lines.append(f"| {goal} | {answers['worst_ms']} ms | {'PASS' if passed else 'FAIL'} |")
        if not passed:
            missed.append(f"{goal}: {answers['worst_ms']} ms")
    more, _ = windows_lines(median, summary, figures or {}, big_mib)
    levels, missed_levels = level_lines(median, (figures or {}).get("sizes", {}))
    return lines + more + levels, missed + missed_levels


def write_readme(path, lines):
    block = README_BEGIN + "\n" + "\n".join(lines) + "\n" + README_END
    text = open(path).read() if os.path.exists(path) else ""
    begin, end = text.find(README_BEGIN), text.find(README_END)
    if begin >= 0 and end > begin:
        text = text[:begin] + block + text[end + len(README_END):]
    else:
        text = text.rstrip("\n") + ("\n\n" if text else "") + "## Performance\n\n" + block + "\n"
    with open(path, "w") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--pak", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--readme")
    parser.add_argument("--cases", default="tree,big,small,update,flush",
                        help="comma-separated: tree (the data tree), big (one generated file), small (a small-file "
                             "tree), update (pack --update after one small change, against a full pack), flush "
                             "(the data tree and the big file packed with the flush and without it), levels "
                             "(the data tree at levels 1, 6, 9, 12 against zip -9 and 7zz -mx=9), copies (four "
                             "copies of the data tree), pinned (the data tree on two CPUs), update-xfs (the update "
                             "rows again with their archives and cache on --xfs)")
    parser.add_argument("--big-mib", type=int, default=1024, help="size of the generated big file")
    parser.add_argument("--xfs", help="where an XFS file system with shared extents is mounted, inside the scratch "
                                      "folder (kept, with its image DIR.img beside it): the update-xfs case's "
                                      "archives and update cache go there; without it the case is left out")
    parser.add_argument("--baseline", help="another pak to time in the pinned case, whose figures the goals "
                                           "compare this one's with")
    parser.add_argument("--small-files", type=int, default=5000)
    parser.add_argument("--small-mb", type=int, default=56)
    parser.add_argument("--win32-build", default="",
                        help="the 32-bit Windows build with pak.exe, PakTool.exe and window_bench.exe (window "
                             "case; empty: no 32-bit rows)")
    parser.add_argument("--win-build", default="build/win64",
                        help="the 64-bit Windows build with pak.exe, PakTool.exe and window_bench.exe (window case)")
    args = parser.parse_args()
    cases = set(c.strip() for c in args.cases.split(",") if c.strip())

    pak = os.path.abspath(args.pak)
    data = os.path.abspath(args.data)
    parent, name = os.path.dirname(data), os.path.basename(data)
    scratch = os.path.abspath(args.scratch)
    inputs_dir, out = os.path.join(scratch, "input"), os.path.join(scratch, "out")
    if not os.path.isdir(data):
        sys.exit(f"bench: no data tree at {data}")
    if not os.access(pak, os.X_OK):
        sys.exit(f"bench: no pak tool at {pak}")
    runs = max(1, args.runs)

    xfs = os.path.abspath(args.xfs) if args.xfs else None
    clear_scratch(scratch, {xfs, f"{xfs}.img"} if xfs else set())
    os.makedirs(inputs_dir)
    os.makedirs(out)
    # pak keeps its update cache here, not in the user's own cache folder.
    os.environ["XDG_CACHE_HOME"] = os.path.join(scratch, "cache")
    summary = tree_summary(data)
    load_before = load_average()
    if load_before > 0.5:
        print(f"bench: WARNING: load average {load_before:.2f}: other work on this machine skews the times")
    print(f"bench: {data}: {summary[0]:,} files, {summary[1] / 1e6:,.0f} MB; {runs} runs per command")

    # The archives that the unpack commands read, made once with the default stored list.
    inputs = {"pak": os.path.join(inputs_dir, "data.pak"), "zip": os.path.join(inputs_dir, "data.zip"),
              "tar": os.path.join(inputs_dir, "data.tar")}
    commands = []
    folders = {}
    if "tree" in cases:
        run_checked([pak, "pack", "-q", name, inputs["pak"]], parent, "making the pak input")
        run_checked(["zip", "-r", "-q", "-6", "-n", ZIP_STORED, inputs["zip"], name], parent, "making the zip input")
        run_checked(["tar", "cf", inputs["tar"], name], parent, "making the tar input")
        commands += command_table(pak, name, inputs, out)
    if "levels" in cases:
        commands += level_commands(pak, name, out, level_file_lists(data, scratch))
    if "pinned" in cases:
        baseline = os.path.abspath(args.baseline) if args.baseline else None
        commands += pinned_commands(pak, name, out, baseline)
    if "copies" in cases:
        root = make_copies_tree(scratch, data)
        more = copies_commands(pak, out)
        folders.update({c[0]: root for c in more})
        commands += more
    extra = prepare_extra_cases(pak, cases, scratch, args.big_mib, args.small_files, args.small_mb, data, xfs)
    if "big" in extra:
        more = big_file_commands(pak, extra["big"], out)
        folders.update({c[0]: extra["big"] for c in more})
        commands += more
    if "small" in extra:
        more = small_tree_commands(pak, extra["small"], out)
        folders.update({c[0]: extra["small"] for c in more})
        commands += more
    if "update" in extra:
        more, more_folders = update_commands(pak, extra["update"], out)
        folders.update(more_folders)
        commands += more
    if "update-xfs" in extra:
        more, more_folders = update_commands(pak, extra["update-xfs"], xfs_out(xfs), xfs_cache(xfs))
        folders.update(more_folders)
        commands += more
    if "flush" in cases:
        more = flush_commands(pak, name, out)
        big_root = big_file_root(scratch, args.big_mib)
        folders.update({c[0]: big_root for c in more if "-big-" in c[0]})
        commands += more
    figures = {}
    if "window" in cases:
        win_build = os.path.abspath(args.win_build)
        start_window_display(win_build, scratch)
        if "tree" not in cases:
            # pak.exe is measured against the native pak on the same tree.
            commands += [c for c in command_table(pak, name, inputs, out) if c[0] == NATIVE_KEY]
        commands += window_commands(win_build, data, out)
        if args.win32_build:
            win32_build = os.path.abspath(args.win32_build)
            start_wine32_server(win32_build, scratch)
            commands += wine32_commands(win32_build, data, out)
            figures["window_keys"] = WINDOW_KEYS + WINE32_KEYS
    if not commands:
        sys.exit("bench: no case to run (--cases)")
    results = {c[0]: {"wall": [], "cpu": [], "rss": []} for c in commands}
    for round_index in range(runs + 1):
        warm_up = round_index == 0
        print("bench: warm-up round" if warm_up else f"bench: round {round_index}/{runs}", flush=True)
        # Each round starts one command further on, so no command always follows the same one.
        shift = round_index % len(commands)
        for key, _, label, argv, output in commands[shift:] + commands[:shift]:
            cwd = folders.get(key, parent)
            if key in UPDATE_CHANGING:
                prepare_update(cwd, argv[-2])
            warm_inputs(argv, cwd, output)
            wall, cpu, rss, rc, tail = run_once(argv, cwd)
            if rc != 0:
                sys.exit(f"bench: {label} failed (exit {rc})\n  " + "\n  ".join(tail))
            if warm_up and key in ("pak-unpack", "pak-unpack-small", "pak-unpack-big"):
                source = data if key == "pak-unpack" else os.path.join(folders[key], key.split("-")[-1])
                difference = same_tree(source, output)
                if difference:
                    sys.exit(f"bench: pak unpack did not give back the tree: {difference}")
            if warm_up and "window" in cases:
                check_window_archive(key, output, scratch, figures)
            if warm_up and key in LEVEL_KEYS:
                figures.setdefault("sizes", {})[key] = archive_sizes(key, output, pak)
            if not warm_up:
                results[key]["wall"].append(wall)
                results[key]["cpu"].append(cpu)
                results[key]["rss"].append(rss)
            remove(output)
            # Written data goes to disk now, not in the middle of the next command.
            os.sync()

    if "window" in cases:
        figures["answers"] = measure_window_answers(win_build, big_file_root(scratch, args.big_mib), out,
                                                    args.big_mib)

    pak_label = os.path.relpath(pak) if pak.startswith(os.getcwd() + os.sep) else pak
    generated = []
    if "big" in extra:
        generated.append(f"Big file: one generated text-like file of {args.big_mib} MiB (scripts/make_text_file.py).")
    if "update" in extra or "update-xfs" in extra:
        generated.append(f"Updates: a tree of the big file ({args.big_mib} MiB) and the data tree (both linked) and a {UPDATE_SCRIPT_LINES}-line "
                         "script of its own, the same with a level of a thousand script lines over and over "
                         f"({args.big_mib} MiB, which compresses fast) in the big file's place, and a tree of the data "
                         "tree and such a script; for one small change a line "
                         "of the script changes before each `pak pack --update`, for nothing changed nothing does; the "
                         "archive each replaces is the one the update before left (and the full pack's is packed anew "
                         "each time). Rows marked 2 CPUs run under `taskset -c 0,1` with `-j 2`.")
    if "update-xfs" in extra:
        generated.append("XFS, shared extents: the same update rows and full packs with their archives and the "
                         "update cache on XFS made with `mkfs.xfs -m reflink=1` on a sparse image file, "
                         "loop-mounted for the run, the trees where they are; there the update's copy of each "
                         "unchanged entry (`copy_file_range`) shares the old archive's extents, where elsewhere "
                         "it copies the bytes and the flush before the rename writes them.")
    if "flush" in cases:
        generated.append("Flushed or not: the data tree and the big file packed as always, the archive's data on "
                         "the disk before its rename and the folder synced after it, and with pak's benchmark "
                         "switch PAK_BENCH_NO_SYNC=1, which skips both and the early write-back.")
    if "small" in extra:
        generated.append(f"Small files: a generated tree of {args.small_files:,} files, {args.small_mb} MB "
                         "(a third of the files, two thirds of the bytes, in .png and .ogg of random bytes, stored; "
                         "the rest text, slices of the data tree's own text files).")
    if "copies" in cases:
        generated.append(f"Copies: {COPIES} copies of the data tree side by side, "
                         "packed at all cores.")
    if "pinned" in cases:
        generated.append(f"2 CPUs: the data tree packed under `taskset -c {PINNED_CPUS}`, pak with `-j 2`, pigz "
                         "with `-p 2`" + (f"; the baseline pak is {args.baseline}." if args.baseline else "."))
    if "levels" in cases:
        generated.append("By level: the data tree packed at each level with the default stored list, against "
                         "`zip -9` and 7-Zip's `7zz a -tzip -mx=9` storing the same files (its compressed and "
                         "stored files added in two runs); the compressed files' bytes are the streams of the "
                         "files the list compresses (a zip's without its headers). `zip -n` stores most, not all, of the files "
                         "of those extensions (it deflates some PNG and OGG files), so only the compressed files' "
                         "column compares like with like.")
    if "window" in cases:
        generated.append("Under Wine: the data tree packed by the 64-bit pak.exe and through PakTool.exe's window "
                         "(bench/window_bench.exe fills the form and answers the result box), on Xvfb with one "
                         "Wine server kept up (scripts/wine-run.sh), and the big file packed once through the "
                         "window while window_bench.exe asks it with WM_NULL every 50 ms. Their CPU and RSS columns count the "
                         "emulated program alone at best: the Wine server's share is not in them, and the "
                         "window row's are window_bench.exe's own (PakTool.exe is not a child it waits for).")
        if args.win32_build:
            generated.append("The 32-bit rows: the same two packs by the 32-bit programs, the release, in a "
                             "32-bit Wine prefix (scripts/wine32-run.sh); their archives equal the 64-bit ones.")
    lines, missed = build_report(commands, results, data, summary, runs, pak_label, load_before, generated,
                                 figures, args.big_mib)
    remove(inputs_dir)
    remove(out)
    if "update-xfs" in extra:
        remove(xfs_out(xfs))
    print()
    print("\n".join(lines))
    with open(os.path.join(scratch, "results.md"), "w") as f:
        f.write("\n".join(lines) + "\n")
    if args.readme:
        write_readme(args.readme, lines)
        print(f"\nbench: results written to {args.readme} and {os.path.relpath(scratch)}/results.md")
    print()
    if missed:
        print(f"bench: {len(missed)} goal(s) MISSED:")
        for m in missed:
            print(f"  MISSED  {m}")
    else:
        print("bench: every goal met")


if __name__ == "__main__":
    main()
