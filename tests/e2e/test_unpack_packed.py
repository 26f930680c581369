"""The real archives again, packed the way a user packs them: `sfxpack build` from the .zip
with this build's stub, then run where it lies. Test mode leaves nothing; the Explorer
ending leaves the tree byte for byte; --no-unpack leaves the archive file as it was packed.

sfxpack is a native program, which the native preset builds; the build names the one to use
(SFX_NATIVE_SFXPACK)."""

from __future__ import annotations

import dataclasses
import os
import shutil
import subprocess
import unittest
from pathlib import Path

from fixtures_unpack.archives import real_archives
from fixtures_unpack.tree import tree_problems
from harness import ShellCall, arches, run_exe, stub_path, windows_path, work_folder


def sfxpack() -> Path:
    """The native sfxpack the build was configured with (SFX_NATIVE_SFXPACK)."""
    path = Path(os.environ["SFX_E2E_SFXPACK"])
    if not path.is_file():
        raise AssertionError(f"no sfxpack at {path} (SFX_NATIVE_SFXPACK): build the native "
                             "preset first (cmake --preset native && cmake --build --preset "
                             "native), or configure with -DSFX_NATIVE_SFXPACK=path")
    return path


@dataclasses.dataclass(frozen=True)
class Packing:
    case: str
    options: list[str]
    args: list[str]
    ending: str  # "nothing", "explore extraction folder" or "keep archive"

    def __str__(self) -> str:
        return self.case


PACKINGS = [
    Packing("--run, test mode", ["--run", "bin/setup.exe"], ["/test"], "nothing"),
    Packing("--unpack-without-run-file", ["--unpack-without-run-file"], [],
            "explore extraction folder"),
    Packing("--no-unpack", ["--no-unpack"], [], "keep archive"),
]


class PackedArchives(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.archives = real_archives()

    def test_packed_archives(self):
        packer = sfxpack()
        for arch in arches():
            for label, archive in self.archives.items():
                for row in PACKINGS:
                    with self.subTest(arch=arch, archive=label, case=str(row)):
                        if isinstance(archive, str):
                            self.skipTest(archive)
                        self.check(packer, arch, archive, row)

    def check(self, packer: Path, arch: str, archive, row: Packing):
        workdir = work_folder(f"packed-{arch}-{archive.label}-{row.case}")
        if workdir.exists():
            shutil.rmtree(workdir)
        workdir.mkdir(parents=True)
        source = workdir.parent / f"{workdir.name}.zip"
        source.write_bytes(archive.data)
        exe = workdir / "Setup.exe"
        subprocess.run([str(packer), "build", *row.options, "--stub", str(stub_path(arch)),
                        "--out", str(exe), str(source)], check=True, capture_output=True)
        result = run_exe(exe, row.args)
        info = result.describe()
        self.assertEqual(result.boxes, [], info)
        self.assertEqual(result.exit_code, 0, info)
        self.assertEqual(result.temp_files, [], info)
        if row.ending == "nothing":
            self.assertEqual(result.shell_calls, [], info)
            self.assertEqual(result.files, [], info)
        elif row.ending == "explore extraction folder":
            folder = windows_path(workdir / "Setup.0") + "\\"
            self.assertEqual(result.shell_calls,
                             [ShellCall("ShellExecuteW", "explore", folder, None, None, 5)],
                             info)
            self.assertEqual(result.files, archive.listing("Setup.0"), info)
            self.assertEqual(tree_problems(workdir / "Setup.0", archive), [], info)
        else:
            self.assertEqual(result.shell_calls, [ShellCall(
                "ShellExecuteW", "explore", windows_path(workdir) + "\\", None, None, 5)], info)
            self.assertEqual(result.files, ["Setup"], info)
            self.assertEqual((workdir / "Setup").read_bytes(), archive.data, info)


if __name__ == "__main__":
    unittest.main()
