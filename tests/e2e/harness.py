"""End-to-end harness: runs the shipped launcher stub under Wine and reports what a user
would see. A copy of the stub gets the resources a case asks for (and nothing else), runs
under Wine's relay trace in a folder of its own, and the harness collects every message box
(text, caption, flags), every ShellExecuteW/ShellExecuteExW call, the exit code and the
files left behind.

    result = run_stub("x64", Record(run_file="setup.exe").to_bytes(),
                      zlib_payload(make_zip({"setup.exe": b"MZ"})), ["/test"], workdir)

The build tells the harness where things are through the environment (tests/e2e/CMakeLists.txt):
SFX_E2E_STUB, SFX_E2E_ARCH, SFX_E2E_ATTACH, SFX_E2E_RUN, SFX_E2E_WORK, SFX_WINE_RUN, and
PYTHONPATH for tools/pe_file.py, the PE reader the harness shares with the bench.
"""

from __future__ import annotations

import dataclasses
import functools
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib
from pathlib import Path

from pe_file import image_range  # tools/pe_file.py, on PYTHONPATH from the build

# The record layout as the stub reads it: 2096 bytes, little-endian, UTF-16LE text fields of
# 521 units each.
RECORD_SIZE = 2096
RECORD_VERSION = 256
TEXT_UNITS = 521

MB_ICONWARNING = 0x30
MB_ICONERROR = 0x10

RUN_TIMEOUT_SECONDS = 180


# ---------------------------------------------------------------------------------------
# Building the payload


def _text_field(text: str | bytes) -> bytes:
    """A 521-unit field: text, then zeros. Raw bytes are used as they stand (padded or cut
    to the field), so a case can write a field without any NUL unit."""
    raw = text if isinstance(text, bytes) else text.encode("utf-16-le")
    if len(raw) > TEXT_UNITS * 2:
        raise ValueError("text longer than the field's 521 units")
    return raw.ljust(TEXT_UNITS * 2, b"\0")


@dataclasses.dataclass
class Record:
    """The setup record (SFXRECORD). Flags are bytes: 0 off, anything else on."""

    version: int = RECORD_VERSION
    archive_size: int = 0
    archive_name: str | bytes = ""
    unpack_without_run_file: int = 0
    run_file: str | bytes = ""
    unpack: int = 1
    reserved1: int = 0
    reserved2: int = 0

    def to_bytes(self, size: int = RECORD_SIZE) -> bytes:
        """The record's bytes; another size cuts it or pads it with zeros (a wrong-size
        record for the stub to reject)."""
        raw = struct.pack("<ii", _signed32(self.version), _signed32(self.archive_size))
        raw += _text_field(self.archive_name)
        raw += bytes([self.unpack_without_run_file, self.reserved1])
        raw += _text_field(self.run_file)
        raw += bytes([self.unpack, self.reserved2])
        assert len(raw) == RECORD_SIZE
        return raw[:size].ljust(size, b"\0")


def _signed32(value: int) -> int:
    """Wraps a value to a signed 32-bit field (65536 stays 65536; 2**32 - 1 becomes -1)."""
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value >= 1 << 31 else value


def make_zip(entries: dict[str, bytes], compression: int = zipfile.ZIP_DEFLATED) -> bytes:
    """A ZIP archive of the given entries (name -> data; a name ending in '/' is a folder)."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression) as archive:
        for name, data in entries.items():
            archive.writestr(name, data)
    return buffer.getvalue()


def zlib_payload(data: bytes) -> bytes:
    """SFXZIPDATA: the archive as a zlib stream (window bits 15)."""
    return zlib.compress(data, 9)


# A launch option bit of SFXOPTIONS, as src/format/launch_options.h gives it.
OPTION_NO_ARCHIVE_FILE = 0x20


def launch_options(flags: int) -> bytes:
    """SFXOPTIONS of version 1 with flags and no fields."""
    return struct.pack("<III", 1, 12, flags)


# ---------------------------------------------------------------------------------------
# What a run shows


@dataclasses.dataclass(frozen=True)
class Box:
    text: str | None
    caption: str | None
    flags: int
    truncated: bool = False  # Wine cut a long text in the trace


@dataclasses.dataclass(frozen=True)
class ShellCall:
    function: str  # "ShellExecuteW" or "ShellExecuteExW" (whose record the trace hides)
    verb: str | None = None
    file: str | None = None
    parameters: str | None = None
    directory: str | None = None
    show: int | None = None


@dataclasses.dataclass
class Result:
    boxes: list[Box]  # the boxes the stub itself shows, in order
    shell_calls: list[ShellCall]  # the stub's own shell calls, in order
    exit_code: int
    files: list[str]  # everything in workdir after the run but the stub, '/'-separated
    temp_files: list[str]  # new items in the prefix's temp folder named after the stub
    trace: str  # the relay lines, for failure messages
    # Boxes that Windows' own code shows from inside a call of the stub (the shell's error
    # dialog for a file it cannot open, say): seen by the user, not worded by the stub.
    system_boxes: list[Box] = dataclasses.field(default_factory=list)
    # What Wine and the helper that started the stub wrote besides the relay lines (a failed
    # CreateProcessW, a Wine error), for failure messages.
    messages: str = ""

    def describe(self) -> str:
        lines = [f"exit code {self.exit_code}"]
        lines += [f"box {b.caption!r} {b.flags:#x}: {b.text!r}" for b in self.boxes]
        lines += [f"system box {b.caption!r} {b.flags:#x}: {b.text!r}"
                  for b in self.system_boxes]
        lines += [f"shell {c}" for c in self.shell_calls]
        lines += [f"file {f}" for f in self.files]
        lines += [f"temp {f}" for f in self.temp_files]
        lines += [f"wine: {m}" for m in self.messages.splitlines()]
        return "\n".join(lines)


# ---------------------------------------------------------------------------------------
# Reading Wine's relay trace


def _decode_wine_string(s: str, i: int) -> tuple[str, int]:
    """Decodes Wine's debugstr_w form starting at the opening quote s[i]; returns the text
    and the index after the closing quote."""
    assert s[i] == '"'
    out = []
    i += 1
    escapes = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\"}
    while i < len(s):
        c = s[i]
        if c == '"':
            return "".join(out), i + 1
        if c == "\\":
            nxt = s[i + 1]
            if nxt in escapes:
                out.append(escapes[nxt])
                i += 2
            else:  # \XXXX: a unit outside printable ASCII, four hex digits
                out.append(chr(int(s[i + 1:i + 5], 16)))
                i += 5
            continue
        out.append(c)
        i += 1
    raise ValueError(f"unterminated string in trace: {s!r}")


def _parse_args(s: str) -> list[tuple[int, str | None, bool]]:
    """Splits the argument list of a relay 'Call' line into (value, text, truncated); text
    is the decoded L"..." that Wine shows for a string argument, else None."""
    args = []
    i = 0
    while i < len(s) and s[i] != ")":
        m = re.match(r"([0-9a-fA-F]+)", s[i:])
        if not m:
            raise ValueError(f"cannot read relay arguments: {s!r}")
        value = int(m.group(1), 16)
        i += m.end()
        text, truncated = None, False
        if s.startswith(' L"', i):
            text, i = _decode_wine_string(s, i + 2)
            if s.startswith("...", i):
                truncated = True
                i += 3
        args.append((value, text, truncated))
        if i < len(s) and s[i] == ",":
            i += 1
    return args


_CALL = re.compile(r"^[0-9a-f]+:Call (user32\.MessageBoxW|shell32\.ShellExecuteW|"
                   r"shell32\.ShellExecuteExW)\((.*)\) ret=([0-9a-fA-F]+)\s*$")


# The relay shows an argument's whole 64-bit slot on x64, but the flags of MessageBoxW and
# the show command of ShellExecuteW are 32-bit: what lies above them is left over in the
# register or stack slot, never read by the callee.
_INT_MASK = 0xFFFFFFFF


@dataclasses.dataclass(frozen=True)
class Trace:
    boxes: list[Box]
    shell_calls: list[ShellCall]
    system_boxes: list[Box]
    system_shell_calls: list[ShellCall]
    lines: list[str]


_RELAY = re.compile(r"^[0-9a-f]+:(Call|Ret) ")


def _messages(stderr: str, keep: int = 20) -> str:
    """The last lines of stderr that are not relay lines."""
    return "\n".join([line for line in stderr.splitlines() if not _RELAY.match(line)][-keep:])


def parse_trace(stderr: str, image: range | None = None) -> Trace:
    """Reads the relay lines of the three calls. A call whose return address lies in image
    (the stub's address range) is the stub's own; others come from inside Windows' DLLs.
    Without an image every call counts as the stub's."""
    trace = Trace([], [], [], [], [])
    for line in stderr.splitlines():
        m = _CALL.match(line)
        if not m:
            continue
        trace.lines.append(line)
        function, rest, ret = m.group(1), m.group(2) + ")", int(m.group(3), 16)
        own = image is None or ret in image
        args = _parse_args(rest)
        if function == "user32.MessageBoxW":
            _, (_, text, cut_text), (_, caption, cut_caption), (flags, _, _) = args
            box = Box(text, caption, flags & _INT_MASK, cut_text or cut_caption)
            (trace.boxes if own else trace.system_boxes).append(box)
            continue
        if function == "shell32.ShellExecuteW":
            _, verb, file, params, directory, show = args
            call = ShellCall("ShellExecuteW", verb[1], file[1], params[1], directory[1],
                             show[0] & _INT_MASK)
        else:
            call = ShellCall("ShellExecuteExW")
        (trace.shell_calls if own else trace.system_shell_calls).append(call)
    return trace


# ---------------------------------------------------------------------------------------
# Running the stub


def _env(name: str) -> str:
    value = os.environ.get(name)
    if not value:
        raise RuntimeError(f"{name} is not set; run the e2e tests through ctest")
    return value


def arches() -> list[str]:
    """The targets whose stub this build made (one per cross build)."""
    return [_env("SFX_E2E_ARCH")]


def stub_path(arch: str) -> Path:
    if arch != _env("SFX_E2E_ARCH"):
        raise ValueError(f"this build has no {arch} stub")
    return Path(_env("SFX_E2E_STUB"))


def windows_path(path: Path) -> str:
    """Wine maps the Linux root to drive Z:."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


# Under load Wine now and then fails to create a process: the new process ends before its
# start is reported and CreateProcessW fails with ERROR_INTERNAL_ERROR (1359), whether
# run_cmdline starts the stub or Wine's start.exe starts a helper. Nothing of the program ran
# then, so the harness starts it once more; a program that did run is never run again.
_NOT_STARTED = re.compile(r"^CreateProcessW\(.*\) failed: 1359\r?$|"
                          r"^Application could not be started", re.MULTILINE)


def _wine(args: list[str], cwd: Path, relay: bool) -> subprocess.CompletedProcess:
    env = dict(os.environ)
    if relay:
        env["SFX_WINEDEBUG"] = "+relay"
    for attempt in (1, 2):
        # Files, not pipes: an Explorer window that a run opens may live on and hold a pipe.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            proc = subprocess.run([_env("SFX_WINE_RUN"), *args], cwd=cwd, env=env,
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                  timeout=RUN_TIMEOUT_SECONDS)
            out.seek(0)
            err.seek(0)
            stdout = out.read().decode("utf-8", "replace")
            stderr = err.read().decode("utf-8", "replace")
        if proc.returncode == 0 or not _NOT_STARTED.search(stdout + "\n" + stderr):
            break
        print(f"harness: Wine could not create a process for {Path(args[0]).name} "
              f"(exit code {proc.returncode}) on attempt {attempt}", file=sys.stderr)
    return subprocess.CompletedProcess(args, proc.returncode, stdout, stderr)


def attach_resources(exe: Path, resources: dict[str, bytes], scratch: Path) -> None:
    """Adds RCDATA resources by name to exe, through Wine's resource update calls."""
    args = [_env("SFX_E2E_ATTACH"), windows_path(exe)]
    for name, data in resources.items():
        source = scratch / f"{name}.bin"
        source.write_bytes(data)
        args += [name, windows_path(source)]
    proc = _wine(args, scratch, relay=False)
    if proc.returncode != 0:
        raise RuntimeError(f"attaching {list(resources)} failed, exit code {proc.returncode}: "
                           f"{proc.stdout[-1000:]}{proc.stderr[-2000:]}")


@functools.cache
def wine_prefix() -> Path:
    """The Wine prefix the harness runs programs in, as tools/wine-env.sh (which SFX_WINE_RUN
    sources) decides it; whatever WINEPREFIX the caller's environment holds plays no part."""
    env_script = Path(_env("SFX_WINE_RUN")).resolve().parent / "wine-env.sh"
    proc = subprocess.run(["bash", "-c", '. "$1" && printf %s "$WINEPREFIX"', "bash",
                           str(env_script)], capture_output=True, text=True, check=True)
    return Path(proc.stdout)


def _temp_folders() -> list[Path]:
    return [p for p in (wine_prefix() / "drive_c/users").glob("*/Temp") if p.is_dir()]


def _listing(root: Path) -> set[str]:
    # os.walk passes over a folder that goes while it is read; rglob would raise, and the
    # prefix's temporary folder is shared with cases that run in parallel.
    items = set()
    for folder, dirs, files in os.walk(root):
        relative = Path(folder).relative_to(root)
        items.update((relative / name).as_posix() + "/" for name in dirs)
        items.update((relative / name).as_posix() for name in files)
    return items


def stage_stub(arch: str, record: bytes | None, zipdata: bytes | None, workdir: Path,
               exe_name: str = "Setup.exe", options: bytes | None = None) -> Path:
    """Empties workdir, puts a copy of the arch's stub there as exe_name with the given
    resources (None leaves one out; options is SFXOPTIONS) and returns its path: for cases
    that put something beside it before the run; run_exe then runs it where it lies."""
    workdir = Path(workdir)
    if workdir.exists():
        shutil.rmtree(workdir)
    workdir.mkdir(parents=True)
    exe = workdir / exe_name
    shutil.copyfile(stub_path(arch), exe)
    resources = {}
    if zipdata is not None:
        resources["SFXZIPDATA"] = zipdata
    if record is not None:
        resources["SFXRECORD"] = record
    if options is not None:
        resources["SFXOPTIONS"] = options
    if resources:
        with tempfile.TemporaryDirectory(dir=workdir.parent) as scratch:
            attach_resources(exe, resources, Path(scratch))
    return exe


def run_stub(arch: str, record: bytes | None, zipdata: bytes | None, args: list[str],
             workdir: Path, exe_name: str = "Setup.exe", options: bytes | None = None) -> Result:
    """Runs a copy of the arch's stub, named exe_name, in workdir (emptied first).

    record, zipdata and options are the bytes of SFXRECORD, SFXZIPDATA and SFXOPTIONS; None
    leaves a resource out. args are written into the command line as they stand, each after
    one blank, so a case quotes where a user would ('"/test"')."""
    return run_exe(stage_stub(arch, record, zipdata, workdir, exe_name, options), args)


_EXIT_CODE = re.compile(r"^run_cmdline: exit code (\d+)\r?$", re.MULTILINE)


def run_exe(exe: Path, args: list[str], stderr_file: Path | None = None) -> Result:
    """Runs an executable that is ready as it lies (a stub with its resources, or one
    sfxpack made) in its own folder, and reports what it showed; files are those of that
    folder but the executable. args as for run_stub. With stderr_file, the program's
    standard error handle is that file. The exit code is the whole 32-bit code."""
    exe = Path(exe)
    workdir = exe.parent
    stem = exe.stem.lower()
    temp_before = {t: _listing(t) for t in _temp_folders()}
    command_line = " ".join([f'"{windows_path(exe)}"', *args])
    helper = [_env("SFX_E2E_RUN"), windows_path(exe), command_line]
    if stderr_file is not None:
        helper.append(windows_path(stderr_file))
    proc = _wine(helper, workdir, relay=True)
    whole = _EXIT_CODE.search(proc.stdout)
    if whole:
        proc = subprocess.CompletedProcess(proc.args, int(whole.group(1)), proc.stdout,
                                           proc.stderr)
    trace = parse_trace(proc.stderr, image_range(exe))
    files = sorted(_listing(workdir) - {exe.name})
    temp_files = sorted(
        f"{t.name}/{entry}" for t, before in temp_before.items()
        for entry in _listing(t) - before if entry.lower().startswith(stem))
    return Result(trace.boxes, trace.shell_calls, proc.returncode, files, temp_files,
                  "\n".join(trace.lines), trace.system_boxes,
                  _messages(proc.stdout + "\n" + proc.stderr))


class CreatedNames:
    """The names made in folder itself (not below it) while the block runs, in order and
    each once, from the kernel's inotify events: a file that comes and goes within the run
    is among them, as a listing afterwards could not show. The probe's temporary files
    ($<hex>.TMP) are left out.

        with CreatedNames(exe.parent) as created:
            run_exe(exe, [])
        created.names   # ["Setup", "Setup.0"]
    """

    _IN_MOVED_TO, _IN_CREATE, _IN_Q_OVERFLOW = 0x80, 0x100, 0x4000
    _PROBE = re.compile(r"\$[0-9a-f]+\.tmp", re.IGNORECASE)

    def __init__(self, folder: Path):
        self.folder = Path(folder)
        self.names: list[str] = []

    def __enter__(self) -> "CreatedNames":
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        self._fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self._fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if libc.inotify_add_watch(self._fd, os.fsencode(self.folder),
                                  self._IN_CREATE | self._IN_MOVED_TO) < 0:
            error = ctypes.get_errno()
            os.close(self._fd)
            raise OSError(error, f"inotify_add_watch {self.folder}")
        return self

    def __exit__(self, *exc) -> None:
        data = b""
        try:
            while True:
                try:
                    data += os.read(self._fd, 1 << 16)
                except BlockingIOError:
                    break
        finally:
            os.close(self._fd)
        at = 0
        while at < len(data):
            _, mask, _, length = struct.unpack_from("iIII", data, at)
            name = os.fsdecode(data[at + 16:at + 16 + length].rstrip(b"\0"))
            at += 16 + length
            if mask & self._IN_Q_OVERFLOW:
                raise RuntimeError(f"inotify lost events in {self.folder}")
            if name and not self._PROBE.fullmatch(name) and name not in self.names:
                self.names.append(name)


def work_folder(case: str) -> Path:
    """A fresh folder for one case, inside the build tree."""
    name = re.sub(r"[^A-Za-z0-9_.-]+", "_", case)
    return Path(_env("SFX_E2E_WORK")) / name
