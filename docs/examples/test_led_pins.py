"""A production-line test of a module's LED pins, with the tarvolin pytest plugin.

Against a bench (the plugin scans the ports, as the panel does):

    pip install --no-build-isolation ./python     # or the tarvolin Debian package
    pytest docs/examples/test_led_pins.py         # --tarvolin-port COM3: straight to a port

Against the demo bench's emulated modules: scripts/demo-bench.sh pytest docs/examples
"""


def test_led_pins(tarvolin_module):
    tarvolin_module.write({2: 1, 3: 0})
    assert tarvolin_module.read([2, 3]) == {2: 1, 3: 0}
