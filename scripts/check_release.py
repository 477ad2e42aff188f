#!/usr/bin/env python3
"""Checks a release folder: the files it must hold, what each holds, and one version in all.

check_release.py DIST VERSION [SOURCE]

The zips hold exactly the two programs, the readme and the licence texts, and both programs
carry a version resource of VERSION; the Debian package installs exactly pak, its manual
page (whose header says VERSION), its completion and its documents, depends on the libraries
pak links, and is named and versioned VERSION; SHA256SUMS holds the sums of the others.
With SOURCE, no shipped file holds that folder's path (the folder the release was built in).
"""
import gzip
import hashlib
import io
import os
import re
import struct
import subprocess
import sys
import tarfile
import zipfile

LICENCES = ["GPL-3.txt", "gcc-runtime-libstdc++-libgcc.txt", "libdeflate.txt",
            "mingw-w64-runtime-and-winpthreads.txt", "zlib.txt"]
DEB_FILES = ["./usr/bin/pak", "./usr/share/bash-completion/completions/pak", "./usr/share/doc/pak/changelog.gz",
             "./usr/share/doc/pak/copyright", "./usr/share/man/man1/pak.1.gz"]
faults = []
shipped = {}  # name: bytes of every file the zips and the package hold


def fault(text):
    faults.append(text)


def version_resource(image, version, name):
    """The fixed file info's version words and the FileVersion string (UTF-16) of a PE image."""
    at = image.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        return fault(f"{name}: no version resource")
    ms, ls = struct.unpack_from("<II", image, at + 8)
    words = [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF]
    major, minor, patch = (int(p) for p in version.split("."))
    if words != [major, minor, patch, 0]:
        fault(f"{name}: version resource says {words}, not {version}")
    # The value follows its key after padding to a 4-byte boundary.
    key = "FileVersion\0".encode("utf-16-le")
    at = image.find(key)
    value = image[at + len(key):at + len(key) + 2 + 2 * (len(version) + 1)] if at >= 0 else b""
    if (version + "\0").encode("utf-16-le") not in value:
        fault(f"{name}: no FileVersion string {version}")


def check_zip(path, version, arch):
    top = f"pak-{version}-windows-{arch}/"
    want = sorted([top + "PakTool.exe", top + "README.txt", top + "pak.exe"] + [top + "licenses/" + n for n in LICENCES])
    with zipfile.ZipFile(path) as z:
        names = [i.filename for i in z.infolist()]
        for name in names:
            shipped[f"{path}: {name}"] = z.read(name)
        if names != want:
            fault(f"{path}: holds {names}, not {want}")
        machine = {"x86": 0x14C, "x64": 0x8664}[arch]
        for program in ("PakTool.exe", "pak.exe"):
            if top + program not in names:
                continue
            image = z.read(top + program)
            pe = struct.unpack_from("<I", image, 60)[0]
            if image[pe:pe + 4] != b"PE\0\0" or struct.unpack_from("<H", image, pe + 4)[0] != machine:
                fault(f"{path}: {program} is not a {arch} program")
            if struct.unpack_from("<I", image, pe + 8)[0] != 0:
                fault(f"{path}: {program} carries a link time")
            if arch == "x86" and not struct.unpack_from("<H", image, pe + 22)[0] & 0x20:
                fault(f"{path}: {program} is not large-address-aware")
            version_resource(image, version, f"{path}: {program}")
        if top + "README.txt" in names:
            readme = z.read(top + "README.txt").decode("utf-8-sig")
            if version not in readme.splitlines()[0] or "Русский" not in readme or "English" not in readme:
                fault(f"{path}: the readme lacks the version or one of its two languages")


def check_deb(path, version):
    fields = subprocess.run(["dpkg-deb", "-f", path], check=True, capture_output=True, text=True).stdout
    if not re.search(rf"^Version: {re.escape(version)}$", fields, re.M):
        fault(f"{path}: Version is not {version}")
    depends = re.search(r"^Depends: (.*)$", fields, re.M)
    needed = {"libc6", "libdeflate0", "libstdc++6", "zlib1g"}
    got = {d.split()[0] for d in depends.group(1).split(", ")} if depends else set()
    if not needed <= got:
        fault(f"{path}: Depends lacks {sorted(needed - got)}: {depends.group(1) if depends else None}")
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], check=True, capture_output=True).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        files = sorted(m.name for m in tar.getmembers() if not m.isdir())
        for name in files:
            member = tar.extractfile(name)
            if member:
                shipped[f"{path}: {name}"] = member.read()
        if files != DEB_FILES:
            fault(f"{path}: installs {files}, not {DEB_FILES}")
        if "./usr/share/man/man1/pak.1.gz" in files:
            page = gzip.decompress(tar.extractfile("./usr/share/man/man1/pak.1.gz").read()).decode("utf-8")
            if f'"pak {version}"' not in page:
                fault(f"{path}: the manual page's header does not say pak {version}")
        if "./usr/bin/pak" in files:
            if tar.getmember("./usr/bin/pak").mode != 0o755:
                fault(f"{path}: usr/bin/pak is not mode 755")
        owners = {(m.uname, m.gname) for m in tar.getmembers()}
        if owners != {("root", "root")}:
            fault(f"{path}: owners {owners}, not root")


def main():
    dist, version = sys.argv[1], sys.argv[2]
    zips = {arch: os.path.join(dist, f"pak-{version}-windows-{arch}.zip") for arch in ("x86", "x64")}
    deb = os.path.join(dist, f"pak_{version}_amd64.deb")
    want = sorted([os.path.basename(p) for p in zips.values()] + [os.path.basename(deb), "SHA256SUMS"])
    if sorted(os.listdir(dist)) != want:
        fault(f"{dist} holds {sorted(os.listdir(dist))}, not {want}")
    for arch, path in zips.items():
        if os.path.exists(path):
            check_zip(path, version, arch)
    if os.path.exists(deb):
        check_deb(deb, version)
    with open(os.path.join(dist, "SHA256SUMS")) as f:
        sums = dict(reversed(line.split()) for line in f if line.strip())
    for name in [n for n in want if n != "SHA256SUMS"]:
        path = os.path.join(dist, name)
        if os.path.exists(path) and sums.get(name) != hashlib.sha256(open(path, "rb").read()).hexdigest():
            fault(f"SHA256SUMS: wrong or missing sum of {name}")
    if len(sys.argv) > 3:
        source = os.path.realpath(sys.argv[3])
        for name, data in shipped.items():
            if source.encode() in data or source.encode("utf-16-le") in data:
                fault(f"{name} holds the build folder's path {source}")
    for text in faults:
        print(f"check_release: {text}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
