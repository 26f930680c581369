# sfxpack info --winget judged by a YAML parser and a JSON-schema validator (Debian's
# python3-yaml and python3-jsonschema) against the fields of winget's installer manifest
# schema that it writes (winget/installer-schema.json): a table of setups on both stubs, with
# and without an address and the launch options; the SHA-256 is the file's, the architecture
# the stub's, the switches the first quiet switch (or a setup kind's own commands) and the
# return codes the launcher's own, with the kind's codes of success; the launcher elevates
# itself unless --no-elevate leaves it to the setup program. The fixture itself is shown to
# refuse what the schema refuses, so that a pass means something.
# Usage: winget_manifest.py SFXPACK STUB-X86 STUB-X64 WORKDIR    (exit 77: a library is missing)
import copy
import hashlib
import json
import os
import shutil
import subprocess
import sys

try:
    import jsonschema
    import yaml
except ImportError as e:
    print("SKIP: %s (python3-yaml, python3-jsonschema)" % e)
    sys.exit(77)

sfxpack, stub_x86, stub_x64, work = sys.argv[1:5]
here = os.path.dirname(os.path.abspath(__file__))
schema = json.load(open(os.path.join(here, "winget", "installer-schema.json")))
validator = jsonschema.Draft202012Validator(schema)
URL = "https://downloads.example.org/demo/1.0.0/Setup.exe"


def manifest(installer_yaml):
    """The manifest a release engineer makes around the printed section."""
    section = yaml.safe_load(installer_yaml)
    assert isinstance(section, dict) and list(section) == ["Installers"], section
    return dict(PackageIdentifier="Demo.App", PackageVersion="1.0.0", ManifestType="installer",
                ManifestVersion="1.6.0", **section)


def errors(document):
    return sorted(e.message for e in validator.iter_errors(document))


def sfxpack_run(args, code=0):
    result = subprocess.run([sfxpack] + args, capture_output=True, text=True)
    assert result.returncode == code, "sfxpack %s: %d %s" % (args, result.returncode, result.stderr)
    return result


def pack(name, stub, options):
    folder = os.path.join(work, name)
    os.makedirs(os.path.join(folder, "in"))
    with open(os.path.join(folder, "in", "setup.exe"), "wb") as f:
        f.write(b"MZ setup")
    out = os.path.join(folder, "Setup.exe")
    sfxpack_run(["build", "--stub", stub, "--run", "setup.exe", "--out", out] + options +
                [os.path.join(folder, "in")])
    return out


# The launcher's own exit codes as winget is to read them, where the launcher ends with them.
CODES = [{"InstallerReturnCode": 1602, "ReturnResponse": "cancelledByUser"},
         {"InstallerReturnCode": 112, "ReturnResponse": "diskFull"},
         {"InstallerReturnCode": 1603, "ReturnResponse": "contactSupport"},
         {"InstallerReturnCode": 1620, "ReturnResponse": "contactSupport"}]
SILENT = {"Silent": "/S", "SilentWithProgress": "/S"}
MSI = {"Silent": "/qn /norestart", "SilentWithProgress": "/passive /norestart"}
INNO = {"Silent": "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART",
        "SilentWithProgress": "/SILENT /SUPPRESSMSGBOXES /NORESTART"}
# The codes of success besides 0 of each kind that has them.
SUCCESS = {"msi": [3010, 1641], "burn": [3010, 1641]}

# What info --winget warns of (one line on stderr, the manifest printed all the same).
NO_SWITCH = ("sfxpack: warning: the executable has no quiet switch: winget runs an exe installer "
             "silently with the manifest's Silent switch, which it lacks (pack with --quiet-switch "
             "and --pass-arguments)")
NOT_PASSED = ("sfxpack: warning: the executable's quiet switch is not passed on (it was packed "
              "without --pass-arguments): winget's silent run makes the launcher quiet, but the "
              "setup program does not get the switch")

# Each case: the stub and its architecture, build's options, info's options, the schema's
# complaints about the manifest made of the output, its switches and return codes, and info's
# warnings.
CASES = [
    ("x86 with an address", stub_x86, "x86", [], ["--installer-url", URL], [], None, None,
     [NO_SWITCH]),
    ("x64 with an address", stub_x64, "x64", [], ["--installer-url", URL], [], None, None,
     [NO_SWITCH]),
    ("without an address", stub_x64, "x64", [], [], ["'InstallerUrl' is a required property"],
     None, None, [NO_SWITCH]),
    ("an address with a quote", stub_x86, "x86", [], ["--installer-url", URL + "?name=it's"], [],
     None, None, [NO_SWITCH]),
    ("unattended, arguments passed on", stub_x64, "x64",
     ["--quiet-switch", "/S", "--pass-arguments", "--exit-code"], ["--installer-url", URL], [],
     SILENT, CODES, []),
    ("unattended without --exit-code", stub_x86, "x86", ["--quiet-switch", "/S"],
     ["--installer-url", URL], [], SILENT, CODES, [NOT_PASSED]),
    ("two quiet switches: the first", stub_x86, "x86",
     ["--quiet-switch", "/S", "--quiet-switch", "/VERYSILENT", "--pass-arguments"],
     ["--installer-url", URL], [], SILENT, CODES, []),
    ("two quiet switches, not passed on", stub_x86, "x86",
     ["--quiet-switch", "/S", "--quiet-switch", "/VERYSILENT"], ["--installer-url", URL], [],
     SILENT, CODES, [NOT_PASSED]),
    ("exit codes alone", stub_x64, "x64", ["--exit-code"], ["--installer-url", URL], [], None,
     CODES, [NO_SWITCH]),
    ("run arguments alone", stub_x64, "x64", ["--run-arguments", "/quiet"],
     ["--installer-url", URL], [], None, None, [NO_SWITCH]),
    ("a Windows Installer package's kind", stub_x64, "x64", ["--setup-kind", "msi"],
     ["--installer-url", URL], [], MSI, CODES, []),
    ("an Inno Setup setup's kind", stub_x86, "x86", ["--setup-kind", "inno"],
     ["--installer-url", URL], [], INNO, CODES, []),
    ("a kind with a switch of one's own", stub_x86, "x86",
     ["--setup-kind", "burn", "--quiet-switch", "/S"], ["--installer-url", URL], [], SILENT,
     CODES, []),
    ("no elevation asked", stub_x64, "x64", ["--no-elevate", "--setup-kind", "nsis"],
     ["--installer-url", URL], [], SILENT, CODES, []),
]


def check(case):
    name, stub, arch, build_options, info_options, complaints, switches, codes, warnings = case
    exe = pack(name.replace(" ", "-").replace("'", "").replace(",", ""), stub, build_options)
    result = sfxpack_run(["info", "--winget"] + info_options + [exe])
    assert result.stderr.splitlines() == warnings, "%s: %r" % (name, result.stderr)
    document = manifest(result.stdout)
    assert errors(document) == complaints, "%s: %s" % (name, errors(document))
    installer = document["Installers"][0]
    assert installer["Architecture"] == arch, installer
    assert installer["InstallerType"] == "exe", installer
    sha = hashlib.sha256(open(exe, "rb").read()).hexdigest().upper()
    assert installer["InstallerSha256"] == sha, (installer["InstallerSha256"], sha)
    assert installer.get("InstallerSwitches") == switches, installer
    assert installer.get("ExpectedReturnCodes") == codes, installer
    assert installer.get("InstallModes") == (["silent", "silentWithProgress"] if switches else None)
    elevation = None if "--no-elevate" in build_options else "elevatesSelf"
    assert installer.get("ElevationRequirement") == elevation, installer
    kind = build_options[build_options.index("--setup-kind") + 1] \
        if "--setup-kind" in build_options else None
    assert installer.get("InstallerSuccessCodes") == SUCCESS.get(kind), installer
    if "--installer-url" in info_options:
        assert installer["InstallerUrl"] == info_options[info_options.index("--installer-url") + 1]
    return document


# What the fixture refuses of a valid manifest changed, as the schema does.
BREAKS = [
    ("an architecture winget does not know", lambda i: i.update(Architecture="ia64")),
    ("a short SHA-256", lambda i: i.update(InstallerSha256="ABCDEF")),
    ("a field winget does not know", lambda i: i.update(InstallerSwitch={"Silent": "/S"})),
    ("an ftp address", lambda i: i.update(InstallerUrl="ftp://example.org/Setup.exe")),
    ("an empty silent switch", lambda i: i.update(InstallerSwitches={"Silent": ""})),
    ("a success code of 0", lambda i: i.update(InstallerSuccessCodes=[0])),
    ("an elevation winget does not know", lambda i: i.update(ElevationRequirement="runas")),
    ("a return response winget does not know",
     lambda i: i.update(ExpectedReturnCodes=[{"InstallerReturnCode": 1603, "ReturnResponse": "failed"}])),
]

# What info --winget refuses outright.
REFUSALS = [
    ("with --json", ["--json", "--winget"], 2),
    ("an address without --winget", ["--installer-url", URL], 2),
    ("an address that is not http", ["--winget", "--installer-url", "ftp://example.org/Setup.exe"], 1),
]


def main():
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    failures = 0
    valid = None
    for case in CASES:
        try:
            document = check(case)
            valid = valid or (document if not case[5] else None)
            print("ok: %s" % case[0])
        except AssertionError as e:
            failures += 1
            print("FAIL: %s: %s" % (case[0], e))
    for name, change in BREAKS:
        broken = copy.deepcopy(valid)
        change(broken["Installers"][0])
        if errors(broken):
            print("ok: the schema refuses %s" % name)
        else:
            failures += 1
            print("FAIL: the schema takes %s" % name)
    exe = pack("refusals", stub_x86, [])
    for name, options, code in REFUSALS:
        result = subprocess.run([sfxpack, "info"] + options + [exe], capture_output=True, text=True)
        if result.returncode == code and result.stderr.count("\n") == 1 and not result.stdout:
            print("ok: refused %s" % name)
        else:
            failures += 1
            print("FAIL: %s: %d %r %r" % (name, result.returncode, result.stdout, result.stderr))
    return 1 if failures else 0


sys.exit(main())
