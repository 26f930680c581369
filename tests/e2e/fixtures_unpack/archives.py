"""Real ZIP archives for the unpacking cases, made by Info-ZIP's `zip` and by Python's
zipfile, and what each must become on disk: every file's path, bytes, read-only state and
modification time, every folder.

On-disk names follow the ZIP format's rule: a name is UTF-8 when general-purpose bit 11 is
set and IBM code page 437 otherwise, unless the entry's local header carries an Info-ZIP
Unicode Path field (0x7075) whose CRC-32 matches the stored name, which then gives the path.
Python's zipfile decodes names by the same bit-11 rule, so its listing of an archive without
Unicode Path fields is an independent statement of what the stub must write."""

from __future__ import annotations

import dataclasses
import io
import os
import random
import shutil
import struct
import subprocess
import tempfile
import time
import zipfile
import zlib
from pathlib import Path

DOS_HOST = 0  # version-made-by upper byte: MS-DOS, whose attribute byte the stub applies
DOS_READ_ONLY = 0x01
DOS_HIDDEN = 0x02
DOS_SYSTEM = 0x04
DOS_ARCHIVE = 0x20
# The attribute bits a user sees on an unpacked file (the archive bit is set on every new
# file anyway).
DOS_SHOWN = DOS_READ_ONLY | DOS_HIDDEN | DOS_SYSTEM
EXTRA_UNICODE_PATH = 0x7075

DATE = (2021, 6, 15, 10, 20, 30)  # even seconds: MS-DOS times have a 2-second step


@dataclasses.dataclass(frozen=True)
class ExpectedFile:
    data: bytes
    attributes: int  # the DOS_SHOWN bits the file must carry
    date_time: tuple[int, int, int, int, int, int]


@dataclasses.dataclass(frozen=True)
class Archive:
    """A ZIP archive and the tree it unpacks to: path ('/'-separated, relative to the
    extraction folder) -> ExpectedFile, plus every folder path ending in '/'."""

    label: str
    data: bytes
    files: dict[str, ExpectedFile]
    folders: frozenset[str]

    def listing(self, prefix: str) -> list[str]:
        """The sorted listing the harness gives for the tree unpacked into prefix."""
        return sorted([prefix + "/"] + [f"{prefix}/{p}" for p in self.files] +
                      [f"{prefix}/{p}" for p in self.folders])


def _random_bytes(seed: int, size: int) -> bytes:
    return random.Random(seed).randbytes(size)


def _parents(path: str) -> set[str]:
    parts = path.rstrip("/").split("/")[:-1]
    return {"/".join(parts[:i]) + "/" for i in range(1, len(parts) + 1)}


def _tree_from(files: dict[str, ExpectedFile], folders: set[str]) -> tuple[dict, frozenset]:
    all_folders = set(folders)
    for path in list(files) + list(folders):
        all_folders |= _parents(path)
    return files, frozenset(all_folders)


# ---------------------------------------------------------------------------------------
# Python's zipfile


class _Cp437Info(zipfile.ZipInfo):
    """An entry whose name is stored in code page 437 without bit 11, as MS-DOS-era tools
    wrote names; zipfile itself would store a non-ASCII name as UTF-8 with bit 11."""

    def _encodeFilenameFlags(self):
        return self.filename.encode("cp437"), self.flag_bits & ~0x800


def _unicode_path_field(stored_name: bytes, path: str) -> bytes:
    body = struct.pack("<BI", 1, zlib.crc32(stored_name)) + path.encode("utf-8")
    return struct.pack("<HH", EXTRA_UNICODE_PATH, len(body)) + body


def zipfile_archive() -> Archive:
    """Nested folders, directory entries, a run file in bin/, UTF-8 names with bit 11, a
    code page 437 name, a Unicode Path field, MS-DOS read-only, hidden and system entries,
    stored and deflated data larger than one copy piece, and an empty file."""
    files: dict[str, ExpectedFile] = {}
    folders: set[str] = set()
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:

        def add(name: str, data: bytes | None, *, on_disk: str | None = None,
                dos_attributes: int | None = None, cls=zipfile.ZipInfo,
                method=zipfile.ZIP_DEFLATED, extra: bytes = b"", date=DATE):
            info = cls(name, date_time=date)
            info.compress_type = method
            info.extra = extra
            if data is None:  # a directory entry
                info.external_attr = (0o40755 << 16) | 0x10
                archive.writestr(info, b"")
                folders.add(name)
                return
            if dos_attributes is not None:
                info.create_system = DOS_HOST
                info.external_attr = dos_attributes
            else:
                info.external_attr = 0o100644 << 16
            archive.writestr(info, data)
            shown = dos_attributes & DOS_SHOWN if dos_attributes is not None else 0
            files[on_disk or name] = ExpectedFile(data, shown, date)

        add("bin/", None)
        add("bin/setup.exe", b"MZ" + _random_bytes(1, 5000))
        add("bin/setup.cfg", b"[setup]\r\nquiet=1\r\n", dos_attributes=DOS_ARCHIVE)
        add("docs/readme.txt", b"Read me.\r\n" * 50, date=(2019, 12, 31, 23, 59, 58))
        add("docs/licence.txt", b"Licence text.\r\n",
            dos_attributes=DOS_ARCHIVE | DOS_READ_ONLY)
        add("docs/notes.txt", b"Read-only without the archive bit.\r\n",
            dos_attributes=DOS_READ_ONLY, method=zipfile.ZIP_STORED)
        add("bin/hidden.dat", b"hidden\r\n", dos_attributes=DOS_ARCHIVE | DOS_HIDDEN)
        add("bin/driver.sys", b"hidden, system and read-only\r\n",
            dos_attributes=DOS_READ_ONLY | DOS_HIDDEN | DOS_SYSTEM)
        add("données/日本語.txt", "UTF-8 name, bit 11\r\n".encode("utf-8"))
        add("Menü/Größe.txt", b"code page 437 name\r\n", cls=_Cp437Info)
        legacy = "café.txt"
        add(legacy, b"path from the Unicode Path field\r\n", cls=_Cp437Info,
            extra=_unicode_path_field(legacy.encode("cp437"), "café_日本.txt"),
            on_disk="café_日本.txt")
        add("a/b/c/deep.txt", b"three folders down, no directory entries\r\n")
        add("empty/", None)
        add("data/stored.bin", _random_bytes(2, 70000), method=zipfile.ZIP_STORED)
        add("data/big.bin", _random_bytes(3, 200000))
        add("data/empty.txt", b"")
    files, all_folders = _tree_from(files, folders)
    return Archive("zipfile", buffer.getvalue(), files, all_folders)


def _deflated(entries: dict[str, bytes]) -> bytes:
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries.items():
            archive.writestr(zipfile.ZipInfo(name, date_time=DATE), data,
                             zipfile.ZIP_DEFLATED)
    return buffer.getvalue()


def archive_of(label: str, entries: dict[str, bytes]) -> Archive:
    """A small deflated archive made by zipfile (name -> data; a name ending in '/' is a
    directory entry)."""
    data = _deflated(entries)
    files, folders = _expected_from_listing(data)
    return Archive(label, data, files, folders)


# ---------------------------------------------------------------------------------------
# Info-ZIP's zip


# The source tree, by the raw bytes of each name as the Linux file system holds them.
_SOURCE_FILES: dict[bytes, bytes] = {
    b"bin/setup.exe": b"MZ" + _random_bytes(4, 4000),
    b"docs/readme.txt": b"Read me.\n" * 40,
    b"docs/readonly.txt": b"No write permission in the source.\n",
    b"docs/Men\x81.txt": b"The byte 0x81 is u-umlaut in code page 437.\n",
    "données/résumé.txt".encode("utf-8"): b"A UTF-8 name, stored without bit 11.\n",
    b"a/b/c/deep.txt": b"Three folders down.\n",
    b"data/big.bin": _random_bytes(5, 200000),
    b"data/empty.txt": b"",
}
_SOURCE_EMPTY_FOLDERS = [b"empty"]
_SOURCE_READ_ONLY = {b"docs/readonly.txt"}


def _write_source_tree(root: Path) -> None:
    stamp = time.mktime(DATE + (0, 0, -1))
    for name, data in _SOURCE_FILES.items():
        path = os.path.join(os.fsencode(root), name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (stamp, stamp))
        if name in _SOURCE_READ_ONLY:
            os.chmod(path, 0o444)
    for name in _SOURCE_EMPTY_FOLDERS:
        os.makedirs(os.path.join(os.fsencode(root), name), exist_ok=True)


def _expected_from_listing(data: bytes) -> tuple[dict, frozenset]:
    files, folders = {}, set()
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        for info in archive.infolist():
            if info.is_dir():
                folders.add(info.filename)
                continue
            shown = info.external_attr & DOS_SHOWN if info.create_system == DOS_HOST else 0
            files[info.filename] = ExpectedFile(archive.read(info), shown, info.date_time)
    return _tree_from(files, folders)


def infozip_available() -> bool:
    return shutil.which("zip") is not None


def infozip_archive(msdos: bool) -> Archive:
    """The source tree zipped by Info-ZIP 3.0 as a user would (zip -r). Made on Linux its
    entries name the Unix host, so no attribute byte applies and the read-only source file
    unpacks writable; its non-ASCII names are stored as the file system spells them (UTF-8)
    without bit 11, so they unpack as their code page 437 reading. With -k (msdos) the
    entries name the MS-DOS host, carry the read-only bit and have upper-case names."""
    with tempfile.TemporaryDirectory() as scratch:
        source = Path(scratch) / "source"
        _write_source_tree(source)
        target = Path(scratch) / "out.zip"
        options = ["-q", "-r"] + (["-k"] if msdos else [])
        env = dict(os.environ, LC_ALL="C.UTF-8")
        subprocess.run(["zip", *options, str(target), "."], cwd=source, env=env, check=True)
        data = target.read_bytes()
    files, folders = _expected_from_listing(data)
    # The listing must be the source, byte for byte, under the names the format gives.
    wanted = sorted(_SOURCE_FILES.values())
    if sorted(f.data for f in files.values()) != wanted:
        raise AssertionError("Info-ZIP's archive does not hold the source tree")
    return Archive("Info-ZIP -k" if msdos else "Info-ZIP", data, files, folders)


INFOZIP_MISSING = "Info-ZIP's zip is not installed (apt-get install zip)"


def real_archives() -> dict[str, Archive | str]:
    """label -> Archive, or the reason it cannot be made here."""
    found: dict[str, Archive | str] = {"zipfile": zipfile_archive()}
    for label, msdos in (("Info-ZIP", False), ("Info-ZIP -k", True)):
        found[label] = infozip_archive(msdos) if infozip_available() else INFOZIP_MISSING
    return found


# ---------------------------------------------------------------------------------------
# Damaged archives


def with_bad_crc(entries: dict[str, bytes], bad: str) -> bytes:
    """A deflated archive in which entry bad carries a wrong CRC-32 in both of its headers,
    so that only its data betrays it."""
    raw = bytearray(_deflated(entries))
    with zipfile.ZipFile(io.BytesIO(bytes(raw))) as archive:
        info = archive.getinfo(bad)
    wrong = struct.pack("<I", info.CRC ^ 0xFFFFFFFF)
    raw[info.header_offset + 14:info.header_offset + 18] = wrong  # local header
    central = _central_record_of(bytes(raw), bad)
    raw[central + 16:central + 20] = wrong
    return bytes(raw)


def with_bad_deflate(entries: dict[str, bytes], bad: str) -> bytes:
    """A deflated archive whose entry bad begins with a block of the reserved type 3, which
    no inflater accepts."""
    raw = bytearray(_deflated(entries))
    with zipfile.ZipFile(io.BytesIO(bytes(raw))) as archive:
        info = archive.getinfo(bad)
    name_length, extra_length = struct.unpack_from("<HH", raw, info.header_offset + 26)
    data_offset = info.header_offset + 30 + name_length + extra_length
    raw[data_offset] |= 0x06  # BTYPE = 11
    return bytes(raw)


def _central_record_of(raw: bytes, name: str) -> int:
    encoded = name.encode("ascii")
    at = raw.find(b"PK\x01\x02")
    while at >= 0:
        name_length = struct.unpack_from("<H", raw, at + 28)[0]
        if raw[at + 46:at + 46 + name_length] == encoded:
            return at
        at = raw.find(b"PK\x01\x02", at + 4)
    raise ValueError(f"no central record for {name}")


def zlib_with_bad_block_type(data: bytes) -> bytes:
    """A zlib stream whose first deflate block has the reserved type 3: zlib's "data
    error" before a single byte comes out."""
    raw = bytearray(zlib.compress(data, 9))
    raw[2] |= 0x06
    return bytes(raw)


def zlib_with_bad_adler(data: bytes) -> bytes:
    raw = bytearray(zlib.compress(data, 9))
    raw[-1] ^= 0xFF
    return bytes(raw)


def gzip_stream(data: bytes) -> bytes:
    """The same data as a gzip stream, which the zlib window bits 15 do not accept."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
    return compressor.compress(data) + compressor.flush()
