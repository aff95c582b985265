"""Writes a Python package's installed metadata (name-version.dist-info) with
setuptools' build backend, as pip would before it builds the wheel.

    python3 python_dist_info.py SOURCE OUT

SOURCE holds pyproject.toml; the folder is made in OUT. setuptools' own
chatter is shown only when it fails.
"""

import contextlib
import io
import os
import sys


def main(source: str, out: str) -> int:
    chatter = io.StringIO()
    os.chdir(source)
    try:
        with contextlib.redirect_stdout(chatter), contextlib.redirect_stderr(chatter):
            from setuptools import build_meta

            build_meta.prepare_metadata_for_build_wheel(os.path.abspath(out))
    except (Exception, SystemExit) as error:  # setuptools exits on its errors
        sys.stderr.write(chatter.getvalue())
        sys.stderr.write(f"python_dist_info: {error}\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
