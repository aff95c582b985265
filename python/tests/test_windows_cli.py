"""The package on tarvolin-cli.exe under Wine, its lines read both ways
(select() and the reader thread that Windows itself needs). The program
ends its lines in CR LF, as a Windows console program does; the package
takes LF as well. Runs only inside scripts/wine-sandbox.sh, from tests/windows/wine_tests.sh,
which names the program in TARVOLIN_CLI_EXE; elsewhere it is skipped."""

import os
import subprocess
from pathlib import Path

import pytest

import tarvolin
from tarvolin.testing import Emulator

EXE = os.environ.get("TARVOLIN_CLI_EXE")
WINE_RUN = os.environ.get("TARVOLIN_WINE_RUN")

pytestmark = pytest.mark.skipif(not (EXE and WINE_RUN and os.environ.get("TARVOLIN_WINE_SANDBOX")),
                                reason="only inside the Wine sandbox, with TARVOLIN_CLI_EXE")


@pytest.fixture
def com3(tmp_path, monkeypatch):
    """A TKV350A at 38400 as the Wine prefix's COM3, and the only port listed."""
    with Emulator("TKV350A", 38400, link=tmp_path / "com3") as module:
        dosdevice = Path(os.environ["WINEPREFIX"]) / "dosdevices" / "com3"
        dosdevice.unlink(missing_ok=True)
        dosdevice.symlink_to(module.link)
        monkeypatch.setenv("ZD6AX_PORTS", "COM3=\\\\.\\COM3")
        try:
            yield module
        finally:
            dosdevice.unlink()


def test_the_windows_program_through_the_package(com3, line_reader):
    cli = [WINE_RUN, EXE]
    scan = subprocess.run([*cli, "--json", "--port", "COM3", "scan"], capture_output=True, timeout=120)
    assert scan.returncode == 0, scan.stderr
    assert scan.stdout.endswith(b"}\r\n"), scan.stdout

    with tarvolin.open(cli=cli, timeout=60) as module:
        assert (module.model, module.port, module.speed) == ("TKV350A", "COM3", 38400)
        module.write({2: 1, 3: 0})
        assert module.read([2, 3]) == {2: 1, 3: 0}
        module.write_port(0x21)
        assert module.read_port() == 0x21
        with pytest.raises(tarvolin.CheckFailed) as check:
            module.check({0: 1, 1: 1})
        assert check.value.differs == {1: (1, 0)}
        with pytest.raises(tarvolin.UsageError):
            module.read(12)
        assert not com3.state().auto_mode
    assert com3.state().auto_mode
    assert [f.port for f in tarvolin.scan(cli=cli, timeout=120)] == ["COM3"]
