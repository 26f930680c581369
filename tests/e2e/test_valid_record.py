"""A stub with a valid setup record goes past startup without a warning."""

import unittest

from harness import Record, arches, make_zip, run_stub, work_folder, zlib_payload

ZIPDATA = zlib_payload(make_zip({"readme.txt": b"hello\r\n"}))
VALID = Record(run_file="readme.txt").to_bytes()


class ValidRecord(unittest.TestCase):
    def test_test_mode_checks_the_run_file_and_leaves_nothing(self):
        # The run file is in the archive: test mode unpacks, finds it and removes the
        # folder again, without a box and without starting anything.
        for arch in arches():
            with self.subTest(arch=arch):
                result = run_stub(arch, VALID, ZIPDATA, ["/test"],
                                  work_folder(f"valid-{arch}-test"))
                info = result.describe()
                self.assertEqual(result.boxes, [], info)
                self.assertEqual(result.shell_calls, [], info)
                self.assertEqual(result.exit_code, 0, info)
                self.assertEqual(result.files, [], info)
                self.assertEqual(result.temp_files, [], info)

    def test_accepted_record_shows_no_warning(self):
        # Fields other than Version are not validated at startup: any content in
        # ArchiveName, flag bytes of 2 and a RunFile without a NUL unit pass.
        records = [
            ("plain", Record(unpack=0)),
            ("ArchiveName full, flag bytes 2",
             Record(archive_name="x" * 521, unpack=0, unpack_without_run_file=2)),
            ("RunFile without NUL", Record(run_file="r" * 521, unpack=0)),
        ]
        for arch in arches():
            for case, record in records:
                with self.subTest(arch=arch, case=case):
                    result = run_stub(arch, record.to_bytes(), ZIPDATA, [],
                                      work_folder(f"valid-{arch}-{case}"))
                    info = result.describe()
                    self.assertEqual([b for b in result.boxes if b.caption == "Warning"], [],
                                     info)
                    self.assertEqual(result.exit_code, 0, info)


if __name__ == "__main__":
    unittest.main()
