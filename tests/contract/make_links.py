"""Makes the folder links the host contract asks for under Wine, which has no call that makes
one: in FOLDER, for each name, NAME/target (the file inner.txt holding "inner" and the empty
folder sub) and NAME/link, a symbolic link to it, which Wine takes for a junction
(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT). Whatever FOLDER held goes first.
Usage: make_links.py FOLDER NAME..."""

import shutil
import sys
from pathlib import Path


def main(folder: str, *names: str) -> int:
    root = Path(folder)
    if root.is_symlink() or root.is_file():
        root.unlink()
    elif root.exists():
        shutil.rmtree(root)  # links inside are removed, never followed
    for name in names:
        target = root / name / "target"
        (target / "sub").mkdir(parents=True)
        (target / "inner.txt").write_bytes(b"inner")
        (root / name / "link").symlink_to(target.resolve(), target_is_directory=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
