"""The test switch as a user types it: only the first argument counts, "/test" in any letter
case and in double quotes. In test mode the stub unpacks, checks and removes everything
without starting anything; otherwise a run file missing from the archive makes it open the
unpacked folder in Explorer."""

import unittest

from harness import (Record, ShellCall, arches, make_zip, run_stub, windows_path, work_folder,
                     zlib_payload)

ZIPDATA = zlib_payload(make_zip({"readme.txt": b"hello\r\n"}))
RECORD = Record(run_file="missing.exe").to_bytes()

TEST_MODE = [["/test"], ["/TEST"], ["/Test"], ['"/test"'], ["/test", "/other"]]
NOT_TEST_MODE = [[], ["x", "/test"], ["-test"], ["/tests"], ["/test:1"], ['"/test "']]


class TestSwitch(unittest.TestCase):
    def test_test_mode_leaves_nothing_and_starts_nothing(self):
        for arch in arches():
            for args in TEST_MODE:
                with self.subTest(arch=arch, args=" ".join(args)):
                    result = run_stub(arch, RECORD, ZIPDATA, args,
                                      work_folder(f"switch-{arch}-{' '.join(args)}"))
                    info = result.describe()
                    self.assertEqual(result.boxes, [], info)
                    self.assertEqual(result.shell_calls, [], info)
                    self.assertEqual(result.files, [], info)
                    self.assertEqual(result.exit_code, 0, info)

    def test_other_arguments_unpack_and_show_the_folder(self):
        for arch in arches():
            for args in NOT_TEST_MODE:
                with self.subTest(arch=arch, args=" ".join(args)):
                    workdir = work_folder(f"switch-{arch}-not-{' '.join(args)}")
                    result = run_stub(arch, RECORD, ZIPDATA, args, workdir)
                    info = result.describe()
                    folder = windows_path(workdir) + "\\Setup.0\\"
                    self.assertEqual(result.boxes, [], info)
                    self.assertEqual(result.shell_calls,
                                     [ShellCall("ShellExecuteW", "explore", folder, None, None,
                                                5)], info)
                    self.assertEqual(result.files, ["Setup.0/", "Setup.0/readme.txt"], info)
                    self.assertEqual(result.exit_code, 0, info)


if __name__ == "__main__":
    unittest.main()
