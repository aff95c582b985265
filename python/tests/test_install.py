"""`pip install --no-index --no-build-isolation` into a throwaway venv, and
pytest there finding the plugin through its entry point, with nothing of the
source tree on its path."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from tarvolin.testing import bench

from conftest import PACKAGE

EXAMPLE = PACKAGE.parent / "docs" / "examples" / "test_led_pins.py"


def run(*argv, **options):
    done = subprocess.run(argv, capture_output=True, text=True, timeout=300, **options)
    assert done.returncode == 0, f"{argv}: exit {done.returncode}\n{done.stdout}\n{done.stderr}"
    return done.stdout


def test_installed_package_and_plugin_in_a_venv(tmp_path):
    # A copy: pip builds in the folder it is given.
    source = tmp_path / "source"
    shutil.copytree(PACKAGE, source, ignore=shutil.ignore_patterns("tests", "build", "*.egg-info", "__pycache__"))
    venv = tmp_path / "venv"
    run(sys.executable, "-m", "venv", "--system-site-packages", str(venv))
    python = venv / "bin" / "python"
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
    env["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    run(str(python), "-m", "pip", "install", "--no-index", "--no-build-isolation", str(source), env=env)

    where = run(str(python), "-c", "import tarvolin, importlib.metadata as m; print(tarvolin.__file__); "
                "print(m.version('tarvolin')); "
                "print([e.value for e in m.entry_points(group='pytest11') if e.name == 'tarvolin'])",
                env=env, cwd=tmp_path).splitlines()
    assert Path(where[0]).is_relative_to(venv), where
    assert where[1] == os.environ.get("TARVOLIN_VERSION", where[1])  # the project's version, where ctest says it
    assert where[2] == "['tarvolin.pytest_plugin']"
    assert list(venv.glob("lib/python3*/site-packages/tarvolin/py.typed"))

    # The example as it stands, against an emulated module, the plugin found
    # by pytest alone.
    shutil.copy(EXAMPLE, tmp_path / EXAMPLE.name)
    with bench([("TKV350A", 38400)], tmp_path / "bench") as modules:
        out = run(str(python), "-m", "pytest", "-p", "no:cacheprovider", EXAMPLE.name,
                  env={**env, "ZD6AX_PORTS": modules.ports}, cwd=tmp_path)
    assert "1 passed" in out, out
