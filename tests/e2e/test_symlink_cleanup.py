"""Clean-up never follows a link: while the setup program runs, a symbolic link to a folder
outside appears inside the extraction folder (made from the Linux side, as Wine has no
other way to make one); when the program ends the stub deletes the extraction folder, and
the folder the link points to keeps everything.

Wine 8 presents a Unix symbolic link to a folder as FILE_ATTRIBUTE_DIRECTORY |
FILE_ATTRIBUTE_REPARSE_POINT (0x410), reparse tag 0, so the deletion's walk does not enter
it and removes it as a link. Wine 8 refuses that removal, though: RemoveDirectoryW on such a
link fails with ERROR_DIR_NOT_EMPTY while its target holds items (and DeleteFileW with
ERROR_ACCESS_DENIED), so there the links stay as items that cannot be deleted, and so do the
folders that hold them, as for any item the deletion cannot remove. Everything else goes."""

import os
import threading
import time
import unittest
from pathlib import Path

from harness import Record, arches, make_zip, run_stub, windows_path, work_folder, zlib_payload

WAIT_SECONDS = 90


def testsetup_bytes() -> bytes:
    return Path(os.environ["SFX_E2E_TESTSETUP"]).read_bytes()


def plant_links_when_running(record: Path, extract: Path, outside: Path, done: list) -> None:
    """Once the setup program has written its first line, links the outside folder into
    the extraction folder, at its top and in a sub-folder."""
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        if record.exists() and "ran=" in record.read_text("utf-8", "replace"):
            (extract / "sub").mkdir(exist_ok=True)
            os.symlink(outside, extract / "link", target_is_directory=True)
            os.symlink(outside, extract / "sub" / "deeper-link", target_is_directory=True)
            done.append(True)
            return
        time.sleep(0.05)


def outside_listing(outside: Path) -> dict[str, bytes | None]:
    return {p.relative_to(outside).as_posix(): (p.read_bytes() if p.is_file() else None)
            for p in sorted(outside.rglob("*"))}


class SymlinkCleanup(unittest.TestCase):
    def test_deletion_removes_the_link_and_keeps_its_target(self):
        for arch in arches():
            with self.subTest(arch=arch):
                workdir = work_folder(f"symlink-{arch}")
                aside = work_folder(f"symlink-{arch}-aside")
                outside = aside / "outside"
                record = aside / "record.txt"
                if aside.exists():
                    for p in sorted(aside.rglob("*"), reverse=True):
                        p.unlink() if not p.is_dir() or p.is_symlink() else p.rmdir()
                (outside / "nested").mkdir(parents=True)
                (outside / "precious.txt").write_bytes(b"precious")
                (outside / "nested" / "deep.txt").write_bytes(b"deep")
                os.chmod(outside / "precious.txt", 0o444)
                before = outside_listing(outside)

                cfg = f"record={windows_path(record)}\r\nsleep_ms=3000\r\n".encode()
                zipdata = zlib_payload(make_zip({"setup.exe": testsetup_bytes(),
                                                 "testsetup.cfg": cfg}))
                planted: list = []
                planter = threading.Thread(target=plant_links_when_running,
                                           args=(record, workdir / "Setup.0", outside, planted))
                planter.start()
                result = run_stub(arch, Record(run_file="setup.exe").to_bytes(), zipdata, [],
                                  workdir)
                planter.join()
                info = result.describe()

                self.assertTrue(planted, "the setup program never ran:\n" + info)
                self.assertEqual(result.boxes, [], info)
                self.assertEqual(outside_listing(outside), before, info)
                # All that may stay are the links and the folders holding them (see above);
                # the setup program and its settings went.
                links = {"Setup.0/", "Setup.0/link/", "Setup.0/sub/", "Setup.0/sub/deeper-link/"}
                self.assertTrue(set(result.files) <= links, info)
                self.assertTrue(result.files == [] or "Setup.0/link/" in result.files, info)


if __name__ == "__main__":
    unittest.main()
