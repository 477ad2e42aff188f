#!/usr/bin/env python3
"""Power-cut test: pak runs in a small virtual machine whose disk is a file, and the host kills
the machine (SIGKILL: the guest's page cache is lost, as in a power cut) at a spread of moments
during and after each operation. The next boot checks that every output is the old or the new
version, whole, and the new one when the cut came after the success line.

Usage: powercut_vm.py --pak PAK --kernel-root DIR --work DIR [--filesystems xfs,ext4]

One chain of boots per file system, the chains in parallel: boot N checks what the cut of
boot N-1 left, then lays the next operation's old state, syncs, runs it and is cut. The old
and the new versions are made on the host with the same pak and travel in the initramfs.
"""

import argparse
import os
import queue
import random
import shutil
import signal
import subprocess
import sys
import threading
import time

GUEST_INIT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "powercut_guest.sh")

# The modules the machine needs, each loaded after its dependencies (modinfo's depends;
# crc32c_generic is what the crypto-crc32c soft dependency asks for), and the one of the
# file system the boot mounts.
BASE_MODULES = ["virtio_pci", "virtio_blk", "crc32c_generic"]
FS_MODULES = ["xfs", "ext4"]

# File systems: name, mount type, mount options, image size, mkfs command.
FILESYSTEMS = {
    "xfs": ("xfs", "defaults", 512 << 20, ["mkfs.xfs", "-q", "-f"]),
    "ext4": ("ext4", "noauto_da_alloc", 128 << 20, ["mkfs.ext4", "-q", "-F"]),
    "ext4-default": ("ext4", "defaults", 128 << 20, ["mkfs.ext4", "-q", "-F"]),
}

OPERATIONS = ["pack", "packu", "add", "delete", "unpack"]
# Where each operation is cut: ("line", f) at that fraction of its entry lines (the
# operation at work; 1.0 is its last entry, before the file is put in place), ("success", s)
# s seconds after its success line.
CUTS = [("line", 0.5), ("line", 1.0), ("success", 0.3), ("success", 1.5), ("success", 3.0), ("success", 5.0)]
# And once 10 s after: past ext4's 5 s journal commit, where a rename whose file was never
# flushed is on the disk without the file's data (a 0-byte archive, 0-byte unpacked files).
LATE_CUTS = {"pack": [("success", 10.0)], "unpack": [("success", 10.0)]}

BOOT_TIMEOUT = 120  # seconds from start to "ready", under TCG on a loaded machine
RUN_TIMEOUT = 180   # seconds from "ready" to the moment of the cut


def log(text):
    print(text, flush=True)


# --- the trees, the versions and the initramfs -------------------------------------------

WORDS = ("texture sound level sprite model shader music font map script light shadow "
         "player enemy door key wall floor water fire").split()


def make_text(rng, size):
    out = []
    total = 0
    while total < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 12))) + "\n"
        out.append(line)
        total += len(line)
    return "".join(out).encode()[:size]


def make_trees(root):
    """Trees A (old) and B (new) under root/A/data and root/B/data: the same names, lower
    case, some in Russian; two thirds of B's files differ from A's."""
    rng = random.Random(1251)
    names = []
    for folder in ["s1", "s2", "s3", "\u0442\u0435\u043a\u0441\u0442\u0443\u0440\u044b"]:  # текстуры
        for i in range(12):
            ext = ["txt", "cfg", "png", "wav"][i % 4]
            names.append("%s/f%02d.%s" % (folder, i, ext))
    names.append("\u0437\u0432\u0443\u043a.txt")  # звук.txt
    for tree in "AB":
        shutil.rmtree(os.path.join(root, tree), ignore_errors=True)
    for index, name in enumerate(names):
        size = rng.choice([700, 5000, 30000, 90000, 160000])
        binary = name.endswith((".png", ".wav"))
        old = rng.randbytes(size) if binary else make_text(rng, size)
        new = old if index % 3 == 0 else (rng.randbytes(size + 333) if binary else make_text(rng, size + 333))
        for tree, data in (("A", old), ("B", new)):
            path = os.path.join(root, tree, "data", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
    return names


def run_pak(pak, args, cwd, env):
    result = subprocess.run([pak, "--progress", "never"] + args, cwd=cwd, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        sys.exit("powercut: the host's pak %s failed:\n%s" % (" ".join(args), result.stdout.decode(errors="replace")))
    return result.stdout.decode(errors="replace")


def entry_lines(output):
    return sum(1 for line in output.splitlines() if "  .....  " in line)


def make_versions(pak, trees, refs):
    """The old and new archives of every operation, made with the same pak on the host, and
    the number of entry lines each operation prints (to cut at its middle)."""
    os.makedirs(refs, exist_ok=True)
    scratch = os.path.join(refs, "..", "scratch")
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    env = dict(os.environ, LC_ALL="C.UTF-8", XDG_CACHE_HOME=os.path.join(scratch, "cache"))
    env.pop("PAK_NAME_CODEPAGE", None)
    a_tree, b_tree = os.path.join(trees, "A"), os.path.join(trees, "B")
    lines = {}
    run_pak(pak, ["pack", "data", os.path.join(refs, "A.pak")], a_tree, env)
    lines["pack"] = entry_lines(run_pak(pak, ["pack", "data", os.path.join(refs, "B.pak")], b_tree, env))

    def edit(name, cwd, args):
        target = os.path.join(scratch, name + ".pak")
        run_pak(pak, ["pack", "data", target], a_tree, env)
        out = run_pak(pak, [a if a != "ARCHIVE" else target for a in args], cwd, env)
        lines[name] = entry_lines(out)
        return target

    packu = edit("packu", b_tree, ["pack", "-u", "data", "ARCHIVE"])
    if not same_bytes(packu, os.path.join(refs, "B.pak")):
        sys.exit("powercut: pack -u did not give the bytes of a full pack on the host")
    shutil.copy(edit("add", b_tree, ["add", "ARCHIVE", "data/s1"]), os.path.join(refs, "add.pak"))
    shutil.copy(edit("delete", scratch, ["delete", "ARCHIVE", "data\\s2\\*"]), os.path.join(refs, "delete.pak"))
    lines["unpack"] = lines["pack"]
    for name in ("add", "delete"):
        if same_bytes(os.path.join(refs, name + ".pak"), os.path.join(refs, "A.pak")):
            sys.exit("powercut: %s left the archive as it was on the host" % name)
    return lines


def same_bytes(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        return f.read() == g.read()


def module_files(kernel_root):
    """name -> path of every module of the kernel."""
    found = {}
    for folder, _, files in os.walk(os.path.join(kernel_root, "lib", "modules")):
        for f in files:
            if f.endswith(".ko"):
                found[f[:-3].replace("-", "_")] = os.path.join(folder, f)
    return found


def modules_in_order(kernel_root, wanted):
    files = module_files(kernel_root)
    order = []

    def visit(name):
        if name in order:
            return
        if name not in files:
            sys.exit("powercut: the kernel has no module %s" % name)
        depends = subprocess.run(["modinfo", "-F", "depends", files[name]], stdout=subprocess.PIPE,
                                 check=True).stdout.decode().strip()
        for dep in filter(None, depends.split(",")):
            visit(dep.replace("-", "_"))
        order.append(name)

    for name in wanted:
        visit(name)
    return [(name, files[name]) for name in order]


def shared_libraries(binary):
    """(path inside the machine, host file) of the loader and every library binary links."""
    out = subprocess.run(["ldd", binary], stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout.decode()
    libs = []
    for line in out.splitlines():
        parts = line.split()
        if "=>" in parts and len(parts) >= 3 and parts[2].startswith("/"):
            libs.append((parts[2], parts[2]))
        elif parts and parts[0].startswith("/"):
            libs.append((parts[0], parts[0]))
    return libs


class Cpio:
    """An initramfs in the newc format, written as it is built."""

    def __init__(self, path):
        self.f = open(path, "wb")
        self.ino = 1
        self.dirs = set()

    def _entry(self, name, mode, data=b""):
        name_bytes = name.encode() + b"\0"
        header = "070701%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X" % (
            self.ino, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name_bytes), 0)
        self.ino += 1
        self.f.write(header.encode() + name_bytes)
        self.f.write(b"\0" * ((4 - (110 + len(name_bytes)) % 4) % 4))
        self.f.write(data)
        self.f.write(b"\0" * ((4 - len(data) % 4) % 4))

    def folder(self, name):
        parts = name.strip("/").split("/")
        for i in range(1, len(parts) + 1):
            sub = "/".join(parts[:i])
            if sub and sub not in self.dirs:
                self.dirs.add(sub)
                self._entry(sub, 0o040755)

    def file(self, name, host_path, mode=0o100644):
        name = name.strip("/")
        self.folder(os.path.dirname(name))
        with open(host_path, "rb") as f:
            self._entry(name, mode, f.read())

    def text(self, name, text):
        name = name.strip("/")
        self.folder(os.path.dirname(name))
        self._entry(name, 0o100644, text.encode())

    def tree(self, name, host_folder):
        for folder, subs, files in os.walk(host_folder):
            subs.sort()
            rel = os.path.relpath(folder, host_folder)
            inside = name if rel == "." else name + "/" + rel
            self.folder(inside)
            for f in sorted(files):
                self.file(inside + "/" + f, os.path.join(folder, f))

    def close(self):
        self._entry("TRAILER!!!", 0)
        self.f.close()


def make_initramfs(path, pak, kernel_root, trees, refs, names):
    cpio = Cpio(path)
    cpio.file("init", GUEST_INIT, 0o100755)
    cpio.file("bin/busybox", "/bin/busybox", 0o100755)
    cpio.file("bin/pak", pak, 0o100755)
    for inside, host in shared_libraries(pak):
        cpio.file(inside, host, 0o100755)
    for name, host in modules_in_order(kernel_root, BASE_MODULES + FS_MODULES):
        cpio.file("modules/%s.ko" % name, host)
    for fs in FS_MODULES:
        order = modules_in_order(kernel_root, BASE_MODULES + [fs])
        cpio.text("modules/order-" + fs, "\n".join(name for name, _ in order) + "\n")
    cpio.tree("t/A", os.path.join(trees, "A"))
    cpio.tree("t/B", os.path.join(trees, "B"))
    for f in ("A.pak", "B.pak", "add.pak", "delete.pak"):
        cpio.file("refs/" + f, os.path.join(refs, f))
    cpio.text("refs/unpack.list", "\n".join(names) + "\n")
    for folder in ("proc", "sys", "dev", "mnt", "tmp"):
        cpio.folder(folder)
    cpio.close()


# --- one boot ------------------------------------------------------------------------------

class Machine:
    """One boot of the machine: qemu with its serial console read line by line."""

    def __init__(self, setup, disk, fs, check=None, run=None, accel=None, log_path=None):
        fstype, opts = FILESYSTEMS[fs][0], FILESYSTEMS[fs][1]
        cmdline = "console=ttyS0 loglevel=1 panic=-1 pcfs=%s pcopts=%s" % (fstype, opts)
        cmdline += " " + os.environ.get("POWERCUT_EXTRA", "")
        if check:
            cmdline += " pccheck=" + check
        if run:
            cmdline += " pcrun=" + run
        # cache=unsafe: qemu writes every request the guest sends into the host's page cache,
        # which a SIGKILL of qemu keeps; only what the guest never sent is lost, as in a cut.
        args = ["qemu-system-x86_64", "-accel", accel or setup.accel, "-m", "512", "-smp", "1",
                "-nodefaults", "-no-reboot", "-display", "none", "-serial", "stdio",
                "-kernel", setup.kernel, "-initrd", setup.initramfs, "-append", cmdline,
                "-drive", "file=%s,format=raw,if=virtio,cache=unsafe" % disk]
        self.started = time.monotonic()
        self.log = open(log_path, "w") if log_path else None
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode(errors="replace").rstrip("\r\n").replace("\r", "")
            if self.log:
                self.log.write("%7.2f %s\n" % (time.monotonic() - self.started, line))
                self.log.flush()
            self.lines.put((time.monotonic(), line))
        self.lines.put((time.monotonic(), None))

    def next_line(self, deadline):
        """(time, line) of the next line; (now, None) at the end of output, or at the deadline
        with line "" (deadline None: wait without end)."""
        timeout = None if deadline is None else max(0.0, deadline - time.monotonic())
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return time.monotonic(), ""

    def wait_for(self, prefix, timeout):
        """The first line starting with one of prefix (a tuple), or None at timeout or when the
        machine stopped; lines before it are returned too."""
        deadline = time.monotonic() + timeout
        seen = []
        while True:
            when, line = self.next_line(deadline)
            if line is None or (line == "" and time.monotonic() >= deadline):
                return None, seen
            seen.append(line)
            if line.startswith(prefix):
                return line, seen

    def kill(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()
        if self.log:
            self.log.close()
            self.log = None


class Setup:
    def __init__(self, kernel, initramfs, accel):
        self.kernel, self.initramfs, self.accel = kernel, initramfs, accel


def pick_accel(setup, work):
    """KVM when /dev/kvm is usable and a probe boot reaches init quickly, else TCG."""
    forced = os.environ.get("POWERCUT_ACCEL")
    if forced:
        return forced
    if not os.access("/dev/kvm", os.R_OK | os.W_OK):
        return "tcg"
    disk = os.path.join(work, "probe.img")
    make_disk(disk, "ext4")
    machine = Machine(setup, disk, "ext4", accel="kvm", log_path=os.path.join(work, "logs", "kvm-probe.log"))
    line, _ = machine.wait_for(("@@pc end",), 15)
    machine.kill()
    if not line:
        log("powercut: a boot under KVM did not reach init in 15 s; using TCG")
    return "kvm" if line else "tcg"


def make_disk(path, fs):
    size, mkfs = FILESYSTEMS[fs][2], FILESYSTEMS[fs][3]
    with open(path, "wb") as f:
        f.truncate(size)
    subprocess.run(mkfs + [path], check=True, stdout=subprocess.DEVNULL)


# --- one chain of cuts ---------------------------------------------------------------------

class Chain:
    def __init__(self, setup, work, fs, lines):
        self.setup, self.fs, self.lines = setup, fs, lines
        self.disk = os.path.join(work, fs + ".img")
        self.logs = os.path.join(work, "logs")
        self.cuts = []     # dicts: op, where, moment, after_success, verdict
        self.errors = []   # faults of the machinery or of pak's run, not of a cut

    def plan(self):
        return [(op, cut) for op in OPERATIONS for cut in CUTS + LATE_CUTS.get(op, [])]

    def boot(self, index, check, run):
        return Machine(self.setup, self.disk, self.fs, check=check, run=run,
                       log_path=os.path.join(self.logs, "%s-%02d.log" % (self.fs, index)))

    def take_check(self, machine, index):
        """The verdict of the check at the start of a boot, onto the last cut."""
        line, seen = machine.wait_for(("@@pc check", "@@pc FAIL"), BOOT_TIMEOUT)
        cut = self.cuts[-1]
        if line is None or line.startswith("@@pc FAIL"):
            cut["verdict"] = "FAIL the check boot did not report (%s)" % (line or "no answer; see logs/%s-%02d.log" % (self.fs, index))
            return False
        verdict = line.split(" ", 3)[3] if len(line.split(" ", 3)) > 3 else line
        cut["verdict"] = verdict
        return True

    def run(self):
        make_disk(self.disk, self.fs)
        check = None
        for index, (op, (kind, delay)) in enumerate(self.plan()):
            machine = self.boot(index, check, op)
            if check and not self.take_check(machine, index):
                machine.kill()
                return
            line, seen = machine.wait_for(("@@pc ready", "@@pc FAIL"), BOOT_TIMEOUT)
            if line is None or not line.startswith("@@pc ready"):
                machine.kill()
                said = [l for l in seen if l.strip()][-4:]
                self.errors.append("boot %d (%s): no ready line: %s; see logs/%s-%02d.log"
                                   % (index, op, " | ".join(said) if said else "no output", self.fs, index))
                return
            cut = self.cut(machine, op, kind, delay)
            cut["index"] = index
            self.cuts.append(cut)
            check = "%s:%s" % (op, "new" if cut["after_success"] else "any")
            if cut.get("error"):
                self.errors.append("boot %d (%s): %s; see logs/%s-%02d.log" % (index, op, cut["error"], self.fs, index))
                return
        machine = self.boot(len(self.cuts), check, None)
        self.take_check(machine, len(self.cuts))
        machine.kill()

    def cut(self, machine, op, kind, delay):
        """Runs the operation to its moment and kills the machine there."""
        ready = time.monotonic()
        target_lines = max(1, int(self.lines[op] * delay)) if kind == "line" else 0
        entries = 0
        success_at = None
        deadline = ready + RUN_TIMEOUT
        where = "entry line %d of %d" % (target_lines, self.lines[op]) if kind == "line" else "%.1f s after the success line" % delay
        error = None
        output = []
        while True:
            if success_at is not None and kind == "success":
                deadline = success_at + delay
            when, line = machine.next_line(deadline)
            if line is None:
                error = "the machine stopped before its cut: " + " | ".join(output[-3:])
                break
            if line == "" and time.monotonic() >= deadline:
                if success_at is None:
                    error = "no cut within %d s: %s" % (RUN_TIMEOUT, " | ".join(output[-3:]))
                break
            if line:
                output.append(line)
            if "  .....  " in line:
                entries += 1
                if kind == "line" and entries >= target_lines:
                    break
            if "successful!" in line:
                success_at = when
            if line.startswith("@@pc exit"):
                if not line.endswith(" 0"):
                    error = "pak %s failed in the machine: %s" % (op, " | ".join(output[-4:]))
                    break
                if kind == "line":
                    break  # it ended before the middle line came: cut now
        moment = time.monotonic() - ready
        machine.kill()
        return {"op": op, "where": where, "moment": moment, "after_success": success_at is not None,
                "verdict": None, "error": error}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pak", required=True)
    parser.add_argument("--kernel-root", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--filesystems", default="xfs,ext4")
    args = parser.parse_args()
    started = time.monotonic()
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "logs"))
    pak = os.path.abspath(args.pak)
    if not os.access(pak, os.X_OK):
        sys.exit("powercut: no pak at %s" % pak)
    kernels = [f for f in os.listdir(os.path.join(args.kernel_root, "boot")) if f.startswith("vmlinuz-")]
    if not kernels:
        sys.exit("powercut: no kernel under %s/boot" % args.kernel_root)
    kernel = os.path.join(args.kernel_root, "boot", kernels[0])

    trees, refs = os.path.join(work, "trees"), os.path.join(work, "refs")
    names = make_trees(trees)
    lines = make_versions(pak, trees, refs)
    initramfs = os.path.join(work, "initramfs.cpio")
    make_initramfs(initramfs, pak, args.kernel_root, trees, refs, names)
    setup = Setup(kernel, initramfs, "tcg")
    setup.accel = pick_accel(setup, work)
    log("powercut: %s, pak %s, accel %s" % (kernels[0], args.pak, setup.accel))

    chains = [Chain(setup, work, fs, lines) for fs in args.filesystems.split(",")]
    threads = [threading.Thread(target=chain.run) for chain in chains]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    with open(os.path.join(work, "cuts.txt"), "w") as table:
        for chain in chains:
            for c in chain.cuts:
                table.write("%s\t%s\t%s\t%.2f s\t%s\t%s\n" % (
                    chain.fs, c["op"], c["where"], c["moment"],
                    "after success" if c["after_success"] else "during", c["verdict"] or "not checked"))
    failed = False
    for chain in chains:
        bad = [c for c in chain.cuts if not (c["verdict"] or "").split(" ")[0] == "ok"]
        for c in chain.cuts:
            if c in bad:
                log("  %s: %s cut at %s (%.2f s after start%s): %s" % (
                    chain.fs, c["op"], c["where"], c["moment"],
                    ", after the success line" if c["after_success"] else "", c["verdict"] or "not checked"))
        for e in chain.errors:
            log("  %s: ERROR %s" % (chain.fs, e))
        after = sum(1 for c in chain.cuts if c["after_success"])
        ok = len(chain.cuts) - len(bad)
        status = "passed" if not bad and not chain.errors and len(chain.cuts) == len(chain.plan()) else "FAILED"
        failed = failed or status != "passed"
        log("powercut %s (%s): %s: %d of %d cuts kept the old or the new version whole "
            "(%d during the operation, %d after its success line)"
            % (chain.fs, FILESYSTEMS[chain.fs][1], status, ok, len(chain.plan()), len(chain.cuts) - after, after))
    log("powercut: %.0f s; every cut in %s, the machines' consoles in %s"
        % (time.monotonic() - started, os.path.join(work, "cuts.txt"), os.path.join(work, "logs")))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
