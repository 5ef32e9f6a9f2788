#!/usr/bin/env python3
"""Rewrites a package so that its bytes depend on its contents alone.

    normalize_archive.py PACKAGE EPOCH [NAME]

PACKAGE is a .tar.gz, a .zip or a .deb. Its entries come in the order of
their names, each dated EPOCH (seconds since 1970, UTC), owned by root, with
mode 0755 (folders and programs) or 0644, whatever the builder's umask; a
gzip header carries no name and no time, and a zip entry no extra field (no
owner, no local time). A .deb keeps its members; the archives inside it are
rewritten so. A .tar.gz, which a user unpacks over folders of their own
(~/.local/share, mode 0700), holds no entries for folders but those named
NAME, the package's own (share/doc/NAME): tar makes a missing folder and
leaves an existing one's mode and date as they are. cpack runs this after it
has made a package: its own archives take their order from the file system
and their modes from the umask.
"""

import gzip
import io
import lzma
import sys
import tarfile
import time
import zipfile


def normalized_mode(mode, is_dir):
    return 0o755 if is_dir or mode & 0o111 else 0o644


def gzipped(data):
    out = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, compresslevel=9, mtime=0) as gz:
        gz.write(data)
    return out.getvalue()


def normalized_tar(data, epoch, where, own_folder=None):
    """The uncompressed tar `data` (or compressed, as tarfile can tell), rewritten;
    where `own_folder` is given, without the folders of other names."""
    with tarfile.open(fileobj=io.BytesIO(data)) as source:
        members = sorted(source.getmembers(), key=lambda m: m.name)
        if own_folder is not None:
            members = [m for m in members
                       if not m.isdir() or m.name.rstrip("/").rsplit("/", 1)[-1] == own_folder]
        contents = {m.name: source.extractfile(m).read() for m in members if m.isfile()}
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as target:
        for member in members:
            if not (member.isfile() or member.isdir()):
                sys.exit(f"{where}: {member.name} is neither a file nor a folder")
            info = tarfile.TarInfo(member.name)
            info.type = member.type
            info.mode = normalized_mode(member.mode, member.isdir())
            info.mtime = epoch
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            payload = contents.get(member.name, b"")
            info.size = len(payload)
            target.addfile(info, io.BytesIO(payload) if member.isfile() else None)
    return out.getvalue()


def normalize_tar_gz(path, epoch, own_folder):
    if not own_folder:
        sys.exit(f"{path}: a .tar.gz needs the NAME of the package's own folders")
    with open(path, "rb") as package:
        return gzipped(normalized_tar(package.read(), epoch, path, own_folder))


def normalize_zip(path, epoch, _own_folder):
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


AR_MAGIC = b"!<arch>\n"


def ar_members(data, path):
    if not data.startswith(AR_MAGIC):
        sys.exit(f"{path}: not an ar archive")
    at = len(AR_MAGIC)
    while at < len(data):
        header = data[at:at + 60]
        if len(header) != 60 or header[58:60] != b"`\n":
            sys.exit(f"{path}: a broken ar header at byte {at}")
        name = header[0:16].rstrip(b" ")
        size = int(header[48:58])
        yield name, data[at + 60:at + 60 + size]
        at += 60 + size + size % 2


def normalize_deb(path, epoch, _own_folder):
    with open(path, "rb") as package:
        data = package.read()
    out = io.BytesIO()
    out.write(AR_MAGIC)
    # dpkg reads the members in the order they come: it stays.
    for name, content in ar_members(data, path):
        where = f"{path}: {name.decode()}"
        if name.startswith(b"control.tar") or name.startswith(b"data.tar"):
            tar = normalized_tar(content, epoch, where)
            if name.endswith(b".gz"):
                content = gzipped(tar)
            elif name.endswith(b".xz"):
                content = lzma.compress(tar, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC64)
            elif name.endswith(b".tar"):
                content = tar
            else:
                sys.exit(f"{where}: a compression this does not know")
        header = b"%-16s%-12d%-6d%-6d%-8o%-10d`\n" % (name, epoch, 0, 0, 0o100644, len(content))
        out.write(header)
        out.write(content)
        if len(content) % 2:
            out.write(b"\n")
    return out.getvalue()


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    path, epoch = sys.argv[1], sys.argv[2]
    own_folder = sys.argv[3] if len(sys.argv) == 4 else None
    if not epoch.isdigit():
        sys.exit(f"{path}: the time must be a whole number of seconds since 1970, not {epoch!r}")
    epoch = int(epoch)
    for suffix, normalize in ((".tar.gz", normalize_tar_gz), (".zip", normalize_zip),
                              (".deb", normalize_deb)):
        if path.endswith(suffix):
            data = normalize(path, epoch, own_folder)
            break
    else:
        sys.exit(f"{path}: not a .tar.gz, a .zip or a .deb")
    with open(path, "wb") as package:
        package.write(data)


if __name__ == "__main__":
    main()
