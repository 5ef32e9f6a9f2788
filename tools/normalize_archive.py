#!/usr/bin/env python3
"""Rewrites a .tar.gz or .zip so that its bytes depend on its contents alone.

    normalize_archive.py ARCHIVE EPOCH

The entries come in the order of their names, each dated EPOCH (seconds since
1970, UTC), owned by root, with mode 0755 (directories and programs) or
0644; the gzip header carries no name and no time, and a zip entry no extra
field (no owner, no local time). cpack runs it after it has made a package,
since its own archives take their order from the file system.
"""

import gzip
import io
import sys
import tarfile
import time
import zipfile


def normalized_mode(mode, is_dir):
    return 0o755 if is_dir or mode & 0o111 else 0o644


def normalize_tar_gz(path, epoch):
    with tarfile.open(path, "r:gz") as source:
        members = sorted(source.getmembers(), key=lambda m: m.name)
        contents = {m.name: source.extractfile(m).read() for m in members if m.isfile()}
    out = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, compresslevel=9, mtime=0) as gz:
        with tarfile.open(fileobj=gz, mode="w", format=tarfile.GNU_FORMAT) as target:
            for member in members:
                if not (member.isfile() or member.isdir()):
                    sys.exit(f"{path}: {member.name} is neither a file nor a folder")
                info = tarfile.TarInfo(member.name)
                info.type = member.type
                info.mode = normalized_mode(member.mode, member.isdir())
                info.mtime = epoch
                info.uid = info.gid = 0
                info.uname = info.gname = "root"
                data = contents.get(member.name, b"")
                info.size = len(data)
                target.addfile(info, io.BytesIO(data) if member.isfile() else None)
    return out.getvalue()


def normalize_zip(path, epoch):
    with zipfile.ZipFile(path) as source:
        entries = sorted(source.infolist(), key=lambda e: e.filename)
        contents = {e.filename: source.read(e) for e in entries}
    # A zip entry's date has no time zone: it is the epoch's UTC date.
    date_time = time.gmtime(max(epoch, 315532800))[:6]  # zip dates start in 1980
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as target:
        for entry in entries:
            info = zipfile.ZipInfo(entry.filename, date_time)
            info.create_system = 3  # Unix, so that the mode below counts
            mode = normalized_mode(entry.external_attr >> 16, entry.is_dir())
            info.external_attr = ((0o040000 if entry.is_dir() else 0o100000) | mode) << 16
            info.compress_type = zipfile.ZIP_STORED if entry.is_dir() else zipfile.ZIP_DEFLATED
            target.writestr(info, contents[entry.filename], compresslevel=9)
    return out.getvalue()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    path, epoch = sys.argv[1], int(sys.argv[2])
    if path.endswith(".tar.gz"):
        data = normalize_tar_gz(path, epoch)
    elif path.endswith(".zip"):
        data = normalize_zip(path, epoch)
    else:
        sys.exit(f"{path}: not a .tar.gz or a .zip")
    with open(path, "wb") as archive:
        archive.write(data)


if __name__ == "__main__":
    main()
