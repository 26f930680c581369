# The benchmark payloads: folder trees generated from a seed, so every run and every machine
# packs the same bytes without downloading anything. A tree is written once and reused
# while its stamp (the generator's parameters) still matches.
from __future__ import annotations

import hashlib
import json
import os
import random
import shutil
from dataclasses import asdict, dataclass
from pathlib import Path

GENERATOR_VERSION = 3
CORPUS_SIZE = 4 << 20
RUN_FILE = "setup.exe"


@dataclass(frozen=True)
class Spec:
    """What a payload holds. mix: share of files that are text, compressed, binary."""

    name: str
    files: int
    total_bytes: int
    seed: int
    uniform_size: int = 0  # every file this size (the many-small payloads), else a spread
    folder_fill: int = 256  # files per folder for uniform payloads
    mix: tuple[float, float, float] = (0.45, 0.25, 0.30)
    big_file: int = 0  # one file this size beside setup.exe, its pieces of every kind by mix


def uniform(name: str, entries: int, size: int, seed: int) -> Spec:
    """A payload of entries files of size bytes each, in folders of 256 files, so that a
    folder's fill is the same whatever the count. The packer makes entries only of files
    (and of empty folders), so the archive holds exactly entries entries."""
    return Spec(name, entries, entries * size, seed, uniform_size=size)


SPECS = {
    "small": Spec("small", 50, 1 << 20, 1001),
    "typical": Spec("typical", 3000, 150 << 20, 1002),
    "many": uniform("many", 65535, 1024, 1003),
    "many8k": uniform("many8k", 8192, 1024, 1003),
    "large": Spec("large", 3000, 1 << 30, 1004),
    "gib": Spec("gib", 2, (1 << 30) + (64 << 10), 1007, big_file=1 << 30),
}
# Payloads of a gigabyte: packed for the x64 stub only (a 32-bit one loads no such image),
# and left out by --quick.
BIG = ("large", "gib")
PIECE = 1 << 20  # the big file's pieces, each of one kind
# Payloads beyond the figures' own: one entry (the fixed cost of a run, taken off the
# scale figure) and 256 entries in one folder (the relay trace's per-file call counts).
EXTRA = {"one": uniform("one", 1, 1024, 1005),
         "calls": uniform("calls", 257, 1024, 1006)}


def spec(name: str) -> Spec:
    """The payload called name, a figure's own or an extra one."""
    return SPECS.get(name) or EXTRA[name]


class Corpora:
    """Blocks that files are cut from: text that deflates about 3:1, random bytes that do
    not deflate at all (already-compressed data), and code-like bytes in between."""

    def __init__(self, seed: int):
        rng = random.Random(seed)
        letters = "etaoinshrdlucmfwypvbgkjqxz"
        words = ["".join(rng.choices(letters, k=rng.randint(2, 10))) for _ in range(3000)]
        parts: list[str] = []
        size = 0
        while size < CORPUS_SIZE:
            line = " ".join(rng.choices(words, k=rng.randint(4, 14))) + "\r\n"
            parts.append(line)
            size += len(line)
        self.text = "".join(parts).encode()[:CORPUS_SIZE]
        self.binary = self._code_like(rng)

    @staticmethod
    def _code_like(rng: random.Random) -> bytes:
        opcodes = rng.sample(range(256), 40)
        weights = [1.0 / (i + 1) for i in range(40)]
        out = bytearray()
        while len(out) < CORPUS_SIZE:
            kind = rng.random()
            if kind < 0.55:
                out += bytes(rng.choices(opcodes, weights, k=rng.randint(64, 4096)))
            elif kind < 0.75:
                out += bytes(rng.randint(16, 2048))  # padding and zeroed tables
            else:
                out += rng.randbytes(rng.randint(16, 1024))  # addresses, constants
        return bytes(out[:CORPUS_SIZE])

    def cut(self, rng: random.Random, kind: int, size: int) -> bytes:
        if kind == 1:
            return rng.randbytes(size)
        block = self.text if kind == 0 else self.binary
        out = bytearray()
        while len(out) < size:
            start = rng.randrange(len(block))
            out += block[start:start + size - len(out)]
        return bytes(out)


def _folders(spec: Spec, rng: random.Random) -> list[str]:
    if spec.uniform_size:
        count = -(-spec.files // spec.folder_fill)
        return [f"d{i:03d}" for i in range(count)]
    folders = [""]
    for i in range(max(1, spec.files // 40)):
        parent = rng.choice(folders)
        if parent.count("/") >= 3:
            parent = ""
        folders.append(f"{parent}{'/' if parent else ''}f{i:03d}")
    return folders[1:]


def _sizes(spec: Spec, rng: random.Random) -> list[int]:
    if spec.big_file:
        return [spec.total_bytes - spec.big_file, spec.big_file]
    if spec.uniform_size:
        return [spec.uniform_size] * spec.files
    raw = [rng.lognormvariate(0, 1.6) for _ in range(spec.files)]
    scale = spec.total_bytes / sum(raw)
    sizes = [max(1, int(r * scale)) for r in raw]
    sizes[0] += spec.total_bytes - sum(sizes)
    return sizes


def _write_tree(spec: Spec, root: Path) -> None:
    rng = random.Random(spec.seed)
    corpora = Corpora(spec.seed)
    folders = _folders(spec, rng)
    for folder in folders:
        (root / folder).mkdir(parents=True, exist_ok=True)
    sizes = _sizes(spec, rng)
    (root / RUN_FILE).write_bytes(corpora.cut(rng, 2, sizes[0]))
    for i, size in enumerate(sizes[1:], start=1):
        if spec.uniform_size:
            folder = folders[i // spec.folder_fill]
            kind = i % 3
        else:
            folder = rng.choice(folders + [""])
            kind = rng.choices((0, 1, 2), spec.mix)[0]
        ext = (".txt", ".cab", ".dll")[kind]
        path = root / folder / f"file{i:05d}{ext}"
        if spec.big_file:
            with path.open("wb") as f:
                for at in range(0, size, PIECE):
                    f.write(corpora.cut(rng, rng.choices((0, 1, 2), spec.mix)[0],
                                        min(PIECE, size - at)))
        else:
            path.write_bytes(corpora.cut(rng, kind, size))
        os.utime(path, (1700000000, 1700000000))


def ensure(spec: Spec, base: Path) -> Path:
    """The payload's tree under base, generated unless a matching one is there."""
    root = base / "payloads" / spec.name
    stamp = root.with_suffix(".stamp")
    # A field at its default is left out: adding one keeps the trees made before.
    fields = {k: v for k, v in asdict(spec).items() if k != "big_file" or v}
    want = json.dumps({"v": GENERATOR_VERSION, **fields}, sort_keys=True)
    if stamp.exists() and stamp.read_text() == want and root.is_dir():
        return root
    if root.exists():
        shutil.rmtree(root)
    root.mkdir(parents=True)
    _write_tree(spec, root)
    stamp.write_text(want)
    return root


def tree_bytes(root: Path) -> tuple[int, int]:
    """(files, bytes) of a tree."""
    files = size = 0
    for dirpath, _, names in os.walk(root):
        for name in names:
            files += 1
            size += os.path.getsize(os.path.join(dirpath, name))
    return files, size


def digest(root: Path) -> str:
    """A hash of every path and byte, to show the generator is deterministic."""
    h = hashlib.sha256()
    for dirpath, dirs, names in sorted(os.walk(root)):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(dirpath, name)
            h.update(os.path.relpath(path, root).encode())
            with open(path, "rb") as f:
                h.update(f.read())
    return h.hexdigest()[:16]
