"""Python's zlib and zipfile judge the payload stream sfxpack builds: archives whose size
falls on and beside the edges of the compressor's blocks (carried as .zip inputs, so the
stream's input is exactly the file) inflate to the archive byte for byte, in one stream that
ends where the resource does; a folder packed with --deflate unpacks to its files; and the
executable is the same byte for byte at every --jobs; and a run stopped by a signal while its
workers compress leaves neither the output nor any scratch file.
Usage: payload_stream.py SFXPACK STUB WORKDIR PE_FILE_DIR"""
from __future__ import annotations

import io
import os
import random
import shutil
import signal
import subprocess
import sys
import time
import zipfile
import zlib
from pathlib import Path

BLOCK = 256 << 10  # the compressor's block
JOBS = (1, 2, 3, 8)


def archive_of(size: int, kind: str) -> bytes:
    """A stored .zip of exactly size bytes (22 alone is the empty archive)."""
    if size == 22:
        buffer = io.BytesIO()
        zipfile.ZipFile(buffer, "w").close()
        return buffer.getvalue()
    length = size - 100  # 30 + 1 local, 46 + 1 central, 22 end: one entry named "a"
    data = {"zeros": bytes(length), "random": random.Random(size).randbytes(length),
            "text": (b"setup launcher archive block window\r\n" * (length // 37 + 1))[:length]}[kind]
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as z:
        z.writestr(zipfile.ZipInfo("a", (2024, 1, 2, 3, 4, 6)), data)
    assert len(buffer.getvalue()) == size, (size, len(buffer.getvalue()))
    return buffer.getvalue()


CASES = [
    ("empty archive", 22, "text"),
    ("one block less one", BLOCK - 1, "text"),
    ("exactly one block", BLOCK, "text"),
    ("a block plus one", BLOCK + 1, "text"),
    ("incompressible", 3 * BLOCK + 17, "random"),
    ("all zeros", 4 * BLOCK, "zeros"),
]


def inflate_whole(stream: bytes) -> bytes:
    inflater = zlib.decompressobj()
    out = inflater.decompress(stream) + inflater.flush()
    if not inflater.eof:
        raise AssertionError("the zlib stream has no end")
    if inflater.unused_data:
        raise AssertionError(f"{len(inflater.unused_data)} bytes after the end of the stream")
    return out


def pack_at_every_jobs(sfxpack: str, stub: str, work: Path, name: str, source: Path,
                       *options: str) -> bytes:
    """The executable, after checking every job count makes the same one."""
    first = None
    for jobs in JOBS:
        out = work / f"jobs-{jobs}" / f"{name}.exe"  # one name: it is part of the setup
        out.parent.mkdir(exist_ok=True)
        subprocess.run([sfxpack, "build", "--stub", stub, "--jobs", str(jobs), *options,
                        "--out", str(out), str(source)], check=True, stdout=subprocess.DEVNULL)
        packed = out.read_bytes()
        if first is None:
            first = packed
        elif packed != first:
            raise AssertionError(f"{name}: --jobs {jobs} packs other bytes than --jobs 1")
    return first


def check_archives(sfxpack: str, stub: str, work: Path) -> None:
    for name, size, kind in CASES:
        archive = archive_of(size, kind)
        source = work / f"{name.replace(' ', '-')}.zip"
        source.write_bytes(archive)
        packed = pack_at_every_jobs(sfxpack, stub, work, source.stem, source,
                                    "--unpack-without-run-file")
        if inflate_whole(pe_file.resource(packed, "SFXZIPDATA")) != archive:
            raise AssertionError(f"{name}: SFXZIPDATA does not inflate to the archive")


def check_deflated_folder(sfxpack: str, stub: str, work: Path) -> None:
    folder = work / "folder"
    files = {"setup.exe": b"MZ setup", "empty.txt": b"", "one.bin": b"\x01",
             "block.txt": (b"entry block text\n" * (BLOCK // 17 + 1))[:BLOCK],
             "block-plus-one.txt": (b"entry block text\n" * (BLOCK // 17 + 1))[:BLOCK + 1],
             "random.cab": random.Random(7).randbytes(2 * BLOCK + 3),
             "sub/zeros.dat": bytes(5 * BLOCK + 11)}
    for path, data in files.items():
        (folder / path).parent.mkdir(parents=True, exist_ok=True)
        (folder / path).write_bytes(data)
    (folder / "empty-folder").mkdir()
    for level in ("1", "9"):
        packed = pack_at_every_jobs(sfxpack, stub, work, f"deflate-{level}", folder,
                                    "--deflate", "--level", level, "--run", "setup.exe")
        archive = zipfile.ZipFile(io.BytesIO(inflate_whole(pe_file.resource(packed, "SFXZIPDATA"))))
        if archive.testzip() is not None:
            raise AssertionError(f"level {level}: entry {archive.testzip()} fails its CRC")
        for path, data in files.items():
            if archive.read(path) != data:
                raise AssertionError(f"level {level}: {path} unpacks to other bytes")
        methods = {i.filename: i.compress_type for i in archive.infolist()}
        if methods["sub/zeros.dat"] != zipfile.ZIP_DEFLATED or methods["random.cab"] != zipfile.ZIP_STORED:
            raise AssertionError(f"level {level}: methods {methods}")


def files_under(*folders: Path) -> list[Path]:
    return sorted(p for f in folders for p in f.rglob("*") if p.is_file())


def check_interrupted(sfxpack: str, stub: str, work: Path) -> None:
    """SIGINT and SIGTERM, once compressed bytes are being written: no output, no scratch,
    neither beside the output nor under TMPDIR; SIGKILL: nothing beside the output."""
    folder = work / "interrupted-in"
    folder.mkdir()
    words = [bytes(random.Random(i).choices(b"etaoinshrdlu", k=7)) for i in range(4000)]
    rng = random.Random(9)
    (folder / "setup.exe").write_bytes(b" ".join(rng.choice(words) for _ in range(4 << 20)))
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGKILL):
        out_folder, tmp = work / f"out-{sig.name}", work / f"tmp-{sig.name}"
        out_folder.mkdir()
        tmp.mkdir()
        run = subprocess.Popen([sfxpack, "build", "--stub", stub, "--jobs", "3", "--run",
                                "setup.exe", "--out", str(out_folder / "Setup.exe"), str(folder)],
                               env=dict(os.environ, TMPDIR=str(tmp)), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 120
        while not any(p.stat().st_size > 0 for p in files_under(out_folder, tmp)):
            if run.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"{sig.name}: the run ended before it wrote anything")
            time.sleep(0.005)
        run.send_signal(sig)
        if run.wait(60) == 0:
            raise AssertionError(f"{sig.name}: the run ended well; the signal came too late")
        left = files_under(out_folder) + (files_under(tmp) if sig != signal.SIGKILL else [])
        if left:
            raise AssertionError(f"{sig.name} left {[str(p) for p in left]}")


def main() -> None:
    sfxpack, stub, work = sys.argv[1], sys.argv[2], Path(sys.argv[3])
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    os.environ["SOURCE_DATE_EPOCH"] = "1700000000"
    check_archives(sfxpack, stub, work)
    check_deflated_folder(sfxpack, stub, work)
    check_interrupted(sfxpack, stub, work)
    print("payload streams: OK")


if __name__ == "__main__":
    sys.path.insert(0, sys.argv[4])
    import pe_file  # noqa: E402  (tools/pe_file.py, the project's one PE reader)
    main()
