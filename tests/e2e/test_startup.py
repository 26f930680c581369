"""Startup of the stub as a user meets it: the two resources and the setup record. A stub
that cannot go on says why in a warning box, ends with exit code 0 and leaves no trace."""

import unittest

from harness import (MB_ICONWARNING, Box, Record, arches, make_zip, run_stub, work_folder,
                     zlib_payload)

ZIPDATA = zlib_payload(make_zip({"readme.txt": b"hello\r\n"}))
VALID = Record(run_file="readme.txt").to_bytes()

# (case, SFXRECORD bytes or None, SFXZIPDATA bytes or None, args, warning text)
WARNINGS = [
    ("no resources", None, None, [], "No ZIP data found."),
    ("no resources, test mode", None, None, ["/test"], "No ZIP data found."),
    ("only SFXZIPDATA", None, ZIPDATA, [], "No SFX record found."),
    ("only SFXRECORD", VALID, None, [], "No ZIP data found."),
    ("record of 2095 bytes", Record().to_bytes(2095), ZIPDATA, [],
     "SFX record has incorrect size."),
    ("record of 2097 bytes", Record().to_bytes(2097), ZIPDATA, [],
     "SFX record has incorrect size."),
    ("record of 1 byte", b"\x00", ZIPDATA, [], "SFX record has incorrect size."),
    ("version 255", Record(version=255).to_bytes(), ZIPDATA, [],
     "SFX record has incorrect version."),
    ("version 257", Record(version=257).to_bytes(), ZIPDATA, [],
     "SFX record has incorrect version."),
    ("version 65536", Record(version=65536).to_bytes(), ZIPDATA, [],
     "SFX record has incorrect version."),
    ("version 256 in the wrong byte order", Record(version=0x00010000).to_bytes(), ZIPDATA,
     [], "SFX record has incorrect version."),
]


class StartupWarnings(unittest.TestCase):
    def test_warning_box_and_no_trace(self):
        for arch in arches():
            for case, record, zipdata, args, text in WARNINGS:
                with self.subTest(arch=arch, case=case):
                    result = run_stub(arch, record, zipdata, args,
                                      work_folder(f"startup-{arch}-{case}"))
                    info = result.describe()
                    self.assertEqual(result.boxes, [Box(text, "Warning", MB_ICONWARNING)], info)
                    self.assertEqual(result.shell_calls, [], info)
                    self.assertEqual(result.exit_code, 0, info)
                    self.assertEqual(result.files, [], info)
                    self.assertEqual(result.temp_files, [], info)


if __name__ == "__main__":
    unittest.main()
