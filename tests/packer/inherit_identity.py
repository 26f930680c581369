# A table of setup programs a setup is packed around, each identity read back by pefile and,
# given a reader program, by Windows' own calls under Wine (GetFileVersionInfoW, VerQueryValueW,
# ExtractIconExW, LoadImageW): what the packed file shows is what its run file carried, with an
# option winning field by field; a damaged run file is warned of and lends nothing; info says
# where each field came from.
# Usage: inherit_identity.py SFXPACK STUB FIXTURES WORKDIR [READER.exe]
import json
import os
import shutil
import struct
import subprocess
import sys
import zipfile

import pefile

sfxpack, stub, fixtures, work = sys.argv[1:5]
reader = sys.argv[5] if len(sys.argv) > 5 else None
RT_ICON, RT_GROUP_ICON = 3, 14


def resources(pe, rtype):
    """(id, bytes) of each resource of the type, in the table's order, first language."""
    found = []
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id != rtype:
            continue
        for entry in t.directory.entries:
            data = entry.directory.entries[0].data.struct
            found.append((entry.id if entry.name is None else str(entry.name),
                          pe.get_data(data.OffsetToData, data.Size)))
    return found


def icon_of(path):
    """The first group's images: each its directory fields and its bytes."""
    pe = pefile.PE(path)
    groups = resources(pe, RT_GROUP_ICON)
    if not groups:
        return None
    icons = dict(resources(pe, RT_ICON))
    group = groups[0][1]
    count = struct.unpack_from("<H", group, 4)[0]
    images = []
    for i in range(count):
        w, h, colours, _, planes, bits, size, image_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        images.append((w, h, colours, planes, bits, size, icons[image_id]))
    return images


def version_of(path):
    """The fixed numbers, the string tables' keys and strings, and the translation."""
    pe = pefile.PE(path)
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        return None
    fixed = pe.VS_FIXEDFILEINFO[0]
    tables = [t for info in pe.FileInfo[0] if info.Key == b"StringFileInfo" for t in info.StringTable]
    var = [v.entry for info in pe.FileInfo[0] if info.Key == b"VarFileInfo" for v in info.Var]
    return {"fixed": (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                      fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF,
                      fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF,
                      fixed.ProductVersionLS >> 16, fixed.ProductVersionLS & 0xFFFF),
            "tables": [t.LangID.decode() for t in tables],
            "strings": {k.decode(): v.decode() for t in tables[:1] for k, v in t.entries.items()},
            "translation": var}


def wine_read(path, keys):
    out = subprocess.run(["wine", reader, path] + sorted(keys), capture_output=True,
                         stdin=subprocess.DEVNULL, check=True).stdout
    return out.decode("utf-8").replace("\r", "").splitlines()


def wine_icon(lines):
    return [l for l in lines if l.split(" ")[0] in ("groups", "large", "small", "load")]


def wine_version_expected(version, keys):
    """The lines the reader prints of the version a file should carry."""
    if version is None:
        return ["version absent"]
    f = version["fixed"]
    language, code_page = (int(x, 16) for x in version["translation"][0][b"Translation"].split())
    lines = ["fixed %d.%d.%d.%d product %d.%d.%d.%d" % f,
             "translation %04x %04x" % (language, code_page)]
    return lines + ["%s=%s" % (k, version["strings"].get(k, "absent")) for k in sorted(keys)]


def sfxpack_run(args, check=True):
    result = subprocess.run([sfxpack] + args, capture_output=True, text=True)
    if check and result.returncode != 0:
        raise AssertionError("sfxpack %s: %s" % (" ".join(args), result.stderr))
    return result


def fixture(name):
    return os.path.join(fixtures, name)


def damaged(name, change):
    data = bytearray(open(fixture("setup-both.exe"), "rb").read())
    change(data)
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def cut_short(data):
    del data[len(data) * 2 // 3:]


def version_garbled(data):
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    assert at > 0, "no fixed version information in the fixture"
    data[at:at + 4] = b"\0\0\0\0"


def group_names_missing_image(data):
    pe = pefile.PE(data=bytes(data))
    t = [t for t in pe.DIRECTORY_ENTRY_RESOURCE.entries if t.id == RT_GROUP_ICON][0]
    entry = t.directory.entries[0].directory.entries[0].data.struct
    at = pe.get_offset_from_rva(entry.OffsetToData)
    struct.pack_into("<H", data, at + 6 + 12, 999)


def not_a_pe():
    path = os.path.join(work, "script.exe")
    with open(path, "w") as f:
        f.write("@echo off\r\n")
    return path


# The version the explicit options below give over the fixture's own.
INHERITED = {
    "fixed": (4, 3, 2, 1, 4, 3, 0, 0), "tables": ["040704b0"],
    "translation": [{b"Translation": "0x0407 0x04b0"}],
    "strings": {"CompanyName": "Beispiel GmbH", "FileDescription": "Beispiel Setup",
                "FileVersion": "4.3.2.1 (Ausgabe)", "InternalName": "beispiel-setup",
                "LegalCopyright": "(c) 2026 Beispiel GmbH", "OriginalFilename": "Setup.exe",
                "ProductName": "Beispiel", "ProductVersion": "4.3", "Channel": "stable"}}
OVERRIDDEN = dict(INHERITED, fixed=(9, 8, 0, 0, 4, 3, 0, 0), strings=dict(
    INHERITED["strings"], ProductName="Anders", FileDescription="Anders Setup",
    FileVersion="9.8", Channel="beta"))
RUN = "the run file setup.exe"
# Where nothing gives a version: the setup's own, from the name of --out, never the stub's.
OWN = {"fixed": (0, 0, 0, 0, 0, 0, 0, 0), "tables": ["040904b0"],
       "strings": {"FileDescription": "Setup", "OriginalFilename": "Setup.exe",
                   "ProductName": "Setup"},
       "translation": [{b"Translation": "0x0409 0x04b0"}]}
OWN_NAME = "the default (the name of --out)"

# Each case: the run file (a path, or a function making one), the options beside it, whose
# icon and version the result carries (a packed reference's, or a version written out), the
# sources info names for some fields, and whether build warns.
CASES = [
    ("icon and version", fixture("setup-both.exe"), [], "run", INHERITED,
     {"Icon": RUN, "ProductName": RUN, "FileVersion (fixed)": RUN, "Language": RUN,
      "OriginalFilename": "the default (the name of --out)"}, False),
    ("icon only", fixture("setup-icon.exe"), [], "run", OWN,
     {"Icon": RUN, "ProductName": OWN_NAME}, False),
    ("version only", fixture("setup-version.exe"), [], "stub", INHERITED,
     {"Icon": "the stub", "CompanyName": RUN}, False),
    ("neither", fixture("setup-none.exe"), [], "stub", OWN,
     {"Icon": "the stub", "ProductName": OWN_NAME}, False),
    ("not a PE image", not_a_pe, [], "stub", OWN, {"Icon": "the stub"}, False),
    ("cut short", lambda: damaged("cut.exe", cut_short), [], "stub", OWN,
     {"Icon": "the stub", "ProductName": OWN_NAME}, True),
    ("version garbled", lambda: damaged("garbled.exe", version_garbled), [], "stub", OWN,
     {"Icon": "the stub", "ProductName": OWN_NAME}, True),
    ("group names a missing image", lambda: damaged("group.exe", group_names_missing_image), [],
     "stub", OWN, {"Icon": "the stub"}, True),
    ("explicit options beside inherited ones", fixture("setup-both.exe"),
     ["--icon", fixture("other.ico"), "--product-name", "Anders", "--file-version", "9.8",
      "--version-string", "Channel=beta"], ["--icon", fixture("other.ico")], OVERRIDDEN,
     {"Icon": "--icon other.ico", "ProductName": "--product-name", "CompanyName": RUN,
      "FileVersion (fixed)": "--file-version", "ProductVersion (fixed)": RUN,
      "Channel": "--version-string"}, False),
    ("a .res's version", fixture("setup-both.exe"), ["--resources", fixture("version.res")], "run",
     ["--resources", fixture("version.res")], {"Icon": RUN, "Version": "--resources version.res"},
     False),
    ("not inherited", fixture("setup-both.exe"), ["--no-inherit-identity"], "stub", OWN,
     {"Icon": "the stub", "ProductName": OWN_NAME}, False),
    ("from a .zip", "zip", [], "run", INHERITED, {"Icon": RUN, "ProductName": RUN}, False),
]


def pack(name, run_file, options, zip_input=False):
    folder = os.path.join(work, name)
    os.makedirs(os.path.join(folder, "in"))
    shutil.copyfile(run_file, os.path.join(folder, "in", "setup.exe"))
    source = os.path.join(folder, "in")
    if zip_input:
        source = os.path.join(folder, "in.zip")
        with zipfile.ZipFile(source, "w", zipfile.ZIP_DEFLATED) as z:
            z.write(os.path.join(folder, "in", "setup.exe"), "setup.exe")
    out = os.path.join(folder, "Setup.exe")
    result = sfxpack_run(["build", "--stub", stub, "--run", "setup.exe", "--out", out]
                         + options + [source])
    return out, result.stderr


def reference(name, options):
    """A setup packed without a run file's identity: what an explicit identity gives."""
    out, _ = pack("ref-" + name, fixture("setup-none.exe"), ["--no-inherit-identity"] + options)
    return out


def check_case(case, wine_cache):
    name, run_file, options, icon_from, version_from, sources, warns = case
    slug = name.replace(" ", "-").replace("'", "").replace(".", "")
    run = run_file() if callable(run_file) else fixture("setup-both.exe") if run_file == "zip" else run_file
    out, err = pack(slug, run, options, zip_input=run_file == "zip")
    assert ("setup.exe" in err and "takes no icon or version" in err) == warns, err

    icon_source = run if icon_from == "run" else stub if icon_from == "stub" else reference(slug + "-icon", icon_from)
    assert icon_of(out) == icon_of(icon_source), "%s: the icon is not %s's" % (name, icon_from)
    if version_from == "stub":
        version = version_of(stub)
    elif isinstance(version_from, list):
        version = version_of(reference(slug + "-version", version_from))
    else:
        version = version_from
    got = version_of(out)
    assert got == version, "%s: version\n%s\nnot\n%s" % (name, got, version)

    info = json.loads(sfxpack_run(["info", "--json", out]).stdout)["identitySources"]
    for field, source in sources.items():
        assert info.get(field) == source, "%s: info says %s comes from %r" % (name, field, info.get(field))

    if reader:
        keys = set(version["strings"]) | {"FileDescription", "OriginalFilename"} if version else set()
        lines = wine_read(out, keys)
        if icon_source not in wine_cache:
            wine_cache[icon_source] = wine_icon(wine_read(icon_source, []))
        assert wine_icon(lines) == wine_cache[icon_source], \
            "%s: Windows sees the icon\n%s\nnot\n%s" % (name, wine_icon(lines), wine_cache[icon_source])
        assert wine_icon(lines)[0] != "groups 0" or icon_from == "stub", name
        want = wine_version_expected(version, keys)
        have = [l for l in lines if l not in wine_icon(lines)]
        assert have == want, "%s: Windows reads\n%s\nnot\n%s" % (name, have, want)
    print("ok: %s" % name)


def main():
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    wine_cache = {}
    failures = 0
    for case in CASES:
        try:
            check_case(case, wine_cache)
        except AssertionError as e:
            failures += 1
            print("FAIL: %s: %s" % (case[0], e))
    return 1 if failures else 0


sys.exit(main())
