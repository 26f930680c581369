"""A Setup.exe run the way deployment tools run one: the silent switch on the command line,
no one at the screen, and the whole exit code read against the tool's own lists of success,
reboot and retry (winget's defaults with the manifest of the README, Intune's default
return codes, Chocolatey's validExitCodes). The verdicts are the tools' documented ones."""

import unittest

from harness import arches
from test_unattended import Packed

# What each tool makes of an exit code, with the README's manifests.
WINGET_SUCCESS = {0, 3010, 1641}  # 0 and InstallerSuccessCodes
WINGET_EXPECTED = {1602: "cancelledByUser", 112: "diskFull", 1620: "invalidParameter"}
INTUNE = {0: "success", 1707: "success", 3010: "soft reboot", 1641: "hard reboot",
          1618: "retry"}
CHOCOLATEY_VALID = {0, 3010, 1641}


def winget(code: int) -> str:
    if code in WINGET_SUCCESS:
        return "success"
    return WINGET_EXPECTED.get(code, "installError")


def intune(code: int) -> str:
    return INTUNE.get(code, "failed")


def chocolatey(code: int) -> str:
    return "success" if code in CHOCOLATEY_VALID else "failed"


def deploy(packed: Packed, silent: str) -> tuple[int, bool]:
    """Runs Setup.exe with the silent switch as the tools do; the exit code and whether
    anything was shown (a box of the launcher's or the shell's, or an Explorer window)."""
    result, _ = packed.run([silent], stderr=True)
    explorer = [c for c in result.shell_calls if c.function == "ShellExecuteW"]
    return result.exit_code, bool(result.boxes or result.system_boxes or explorer)


class DeployCheck(unittest.TestCase):
    # (case, the setup program's exit code or None for a run file that will not start,
    #  winget's, Intune's and Chocolatey's verdicts)
    ROWS = [
        ("installed", 0, "success", "success", "success"),
        ("reboot_needed", 3010, "success", "soft reboot", "success"),
        ("reboot_started", 1641, "success", "hard reboot", "success"),
        ("another_install_running", 1618, "installError", "retry", "failed"),
        ("setup_failed", 1603, "installError", "failed", "failed"),
        ("setup_will_not_start", None, "installError", "failed", "failed"),
    ]

    def test_tools_read_the_exit_code_as_documented(self):
        for arch in arches():
            for case, code, want_winget, want_intune, want_choco in self.ROWS:
                with self.subTest(arch=arch, case=case):
                    options = ["--pass-arguments", "--exit-code", "--quiet-switch", "/S"]
                    if code is None:
                        packed = Packed(arch, f"deploy-{case}", options, run="setup.xyz",
                                        files={"setup.xyz": b"not a program"})
                    else:
                        packed = Packed(arch, f"deploy-{case}", options, cfg={"exit": code})
                    exit_code, shown = deploy(packed, "/S")
                    self.assertFalse(shown, f"{case}: something was shown to no one")
                    self.assertEqual((winget(exit_code), intune(exit_code),
                                      chocolatey(exit_code)),
                                     (want_winget, want_intune, want_choco),
                                     f"{case}: exit code {exit_code}")


if __name__ == "__main__":
    unittest.main()
