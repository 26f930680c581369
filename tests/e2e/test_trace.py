"""The harness's reading of Wine's relay trace, on lines as Wine writes them: every e2e case
trusts it to report the stub's boxes and shell calls exactly."""

import unittest

from harness import Box, ShellCall, parse_trace

STUB = range(0x140000000, 0x140050000)

# (case, relay line, the stub's boxes, the boxes from inside Windows)
BOX_LINES = [
    ("plain", '0024:Call user32.MessageBoxW(00000000,140009058 L"No ZIP data found.",'
     '140009048 L"Warning",00000030) ret=1400015b3',
     [Box("No ZIP data found.", "Warning", 0x30)], []),
    ("escapes", r'0024:Call user32.MessageBoxW(00000000,0021fae0 L"C:\\a \"b\"\n\00e4",'
     r'140004000 L"Err, or)",00000010) ret=140001000',
     [Box('C:\\a "b"\n\u00e4', "Err, or)", 0x10)], []),
    ("null caption, cut text", '0024:Call user32.MessageBoxW(00000000,0021fae0 L"abc"...,'
     '00000000,00000010) ret=140001000',
     [Box("abc", None, 0x10, truncated=True)], []),
    ("called from inside the shell", '0030:Call user32.MessageBoxW(00000000,7b0021e0 L"x",'
     '00000000,00000010) ret=7b612345', [], [Box("x", None, 0x10)]),
]


class TraceReading(unittest.TestCase):
    def test_boxes(self):
        for case, line, own, system in BOX_LINES:
            with self.subTest(case=case):
                trace = parse_trace("0024:trace:relay:other\n" + line + "\n", STUB)
                self.assertEqual(trace.boxes, own)
                self.assertEqual(trace.system_boxes, system)

    def test_shell_calls(self):
        lines = "\n".join([
            '0024:Call shell32.ShellExecuteW(00000000,140004034 L"explore",14000401c '
            'L"Z:\\\\w\\\\Setup.0\\\\",00000000,00000000,00000005) ret=1400015e9',
            "0024:Call shell32.ShellExecuteExW(0021fd40) ret=140001234",
            "0024:Ret  shell32.ShellExecuteExW() retval=00000001 ret=140001234",
        ])
        trace = parse_trace(lines, STUB)
        self.assertEqual(trace.shell_calls, [
            ShellCall("ShellExecuteW", "explore", "Z:\\w\\Setup.0\\", None, None, 5),
            ShellCall("ShellExecuteExW"),
        ])

    def test_int_arguments_in_x64_slots(self):
        # On x64 the relay shows a whole 8-byte slot; above the 32-bit INT is leftover.
        lines = "\n".join([
            '0024:Call shell32.ShellExecuteW(00000000,140004034 L"explore",14000401c '
            'L"Z:\\\\w\\\\",00000000,00000000,100000005) ret=1400015e9',
            '0024:Call user32.MessageBoxW(00000000,140009058 L"t",140009048 L"Error",'
            'ffffffff00000010) ret=1400015b3',
        ])
        trace = parse_trace(lines, STUB)
        self.assertEqual(trace.shell_calls,
                         [ShellCall("ShellExecuteW", "explore", "Z:\\w\\", None, None, 5)])
        self.assertEqual(trace.boxes, [Box("t", "Error", 0x10)])


if __name__ == "__main__":
    unittest.main()
