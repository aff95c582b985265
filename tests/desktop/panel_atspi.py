#!/usr/bin/python3
"""The panel as a screen reader meets it: through the accessibility bus
(AT-SPI, with pyatspi), never through the widgets.

  panel_atspi.py results --irq FIFO   names, label links, and a failed, a
                                      done and an interrupt result, each
                                      heard as an event
  panel_atspi.py scan                 presses Auto Scan and waits for the
                                      caption that names the module found
  panel_atspi.py box                  presses Auto Scan and waits for the
                                      warning box that says none was found

The first two expect the panel started with no module found yet and one
TKV350A offered as COM1, the last with no port offered; all of them
accessibility switched on for the session. FIFO is the emulator's standard
input. Exits 0 when every check passed, 1 with the reason otherwise.
"""
import argparse
import sys
import time

import pyatspi
from gi.repository import GLib

APP_NAME = "Tarvolin"
ROWS = 12
# The TKV350A's pin descriptions, as the rows show them after a scan.
TKV350A = ["PIO 0 (JTAG)", "PIO 1 (JTAG)", "PIO 2 (JTAG)", "PIO 3 (JTAG)", "PIO 4 (Buzzer)",
           "PIO 5 (LED Green)", "PIO 6 (LED Red)", "PIO 7 (LED Orange)", "PIO 8 (TXEN)",
           "PIO 9 (IRQ)", "DO1 (Output Only)", "DO2 (Output Only)"]
FOUND_CAPTION = "Tarvolin - TKV350A On COM1"


class Failure(Exception):
    pass


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_until(predicate, timeout, what):
    """Lets events arrive until `predicate` holds; fails after `timeout` s."""
    deadline = time.monotonic() + timeout
    while True:
        pump()
        result = predicate()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"{what}: not within {timeout} s")
        time.sleep(0.02)


class Heard:
    """Every name and description change on the bus since the last listen().

    Qt sends no text with these events, so the object has to be asked. The
    objects being watched are asked as each event arrives, which tells a
    result apart from the value that follows it a second later; every other
    object only when a test looks, which says what it holds then. Asking
    fewer objects keeps the answers ahead of the panel's one-second clear on
    a loaded machine. While a handler of the panel runs (a scan, a Read
    pass) the panel answers once it has returned."""

    KINDS = ("object:property-change:accessible-description",
             "object:property-change:accessible-name")

    def __init__(self):
        self.events = []
        self.watched = []
        pyatspi.Registry.registerEventListener(self.on_event, *self.KINDS)

    def listen(self, *watched):
        self.events.clear()
        self.watched = list(watched)

    def on_event(self, event):
        kind = event.type.split(":")[-1]
        source = event.source
        watched = any(source == w for w in self.watched)
        self.events.append([kind, source, self.text(kind, source) if watched else None])

    @staticmethod
    def text(kind, source):
        try:
            return source.description if kind == "accessible-description" else source.name
        except Exception:  # no answer yet: asked again when looked at
            return None

    def told(self, kind, target):
        for entry in self.events:
            if entry[2] is None:
                entry[2] = self.text(entry[0], entry[1])
        return [text for k, source, text in self.events if k == kind and source == target]

    def descriptions(self, target):
        return self.told("accessible-description", target)

    def names(self, target):
        return self.told("accessible-name", target)


def heard_after(action, predicate, what, tries=5, wait=5):
    """Runs `action` until `predicate` holds within `wait` s after it. A
    result shows for one second; on a loaded machine the question to the
    object that follows its event can come after that second, so the
    result is made again, and each time it is heard as a new event."""
    for _ in range(tries):
        action()
        try:
            return wait_until(predicate, wait, what)
        except Failure:
            pass
    raise Failure(f"{what}: not in {tries} tries")


def find_app(timeout):
    def look():
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == APP_NAME:
                return app
        return None
    return wait_until(look, timeout, f"no application {APP_NAME!r} on the accessibility bus")


def descendants(root, role, name_filter=lambda name: True):
    return pyatspi.findAllDescendants(
        root, lambda node: node is not None and node.getRole() == role and name_filter(node.name))


class Panel:
    def __init__(self, timeout):
        app = find_app(timeout)
        self.app = app
        # The application shows on the bus before its window does.
        frames = wait_until(lambda: descendants(app, pyatspi.ROLE_FRAME), timeout,
                            "no window of the panel on the accessibility bus")
        self.frame = one(frames, "window")
        boxes = descendants(app, pyatspi.ROLE_CHECK_BOX)
        # Boxes in row order, by where they sit on the screen.
        self.boxes = sorted((b for b in boxes if b.name.startswith("PIO ")), key=self.top)
        labels = descendants(app, pyatspi.ROLE_LABEL)
        self.indicator = one([l for l in labels if l.name == "OnIRQ Event"], "OnIRQ Event")
        if len(self.boxes) != ROWS:
            raise Failure(f"expected {ROWS} pin boxes, found {[b.name for b in self.boxes]}")
        self.labels = []
        for row, box in enumerate(self.boxes):
            self.labels.append(one(related(box, pyatspi.RELATION_LABELLED_BY, pyatspi.ROLE_LABEL),
                                   f"the label of {box.name!r}"))

    @staticmethod
    def top(node):
        return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y

    def button(self, name):
        return one(descendants(self.app, pyatspi.ROLE_PUSH_BUTTON, lambda n: n == name),
                   f"button {name!r}")


def one(nodes, what):
    if len(nodes) != 1:
        raise Failure(f"expected one {what}, found {len(nodes)}")
    return nodes[0]


def related(node, relation_type, role):
    found = []
    for relation in node.getRelationSet():
        if relation.getRelationType() != relation_type:
            continue
        for k in range(relation.getNTargets()):
            target = relation.getTarget(k)
            if target is not None and target.getRole() == role:
                found.append(target)
    return found


def act(node, action_name):
    action = node.queryAction()
    names = [action.getName(k) for k in range(action.nActions)]
    if action_name not in names:
        raise Failure(f"{node.name!r} offers no {action_name!r} action, only {names}")
    action.doAction(names.index(action_name))


def expect(condition, message):
    if not condition:
        raise Failure(message)


def check_names_and_links(panel):
    for row, (box, label) in enumerate(zip(panel.boxes, panel.labels)):
        expect(box.name == f"PIO {row}", f"row {row}: box named {box.name!r}")
        expect(label.name == f"PIO {row}", f"row {row}: label named {label.name!r}")
        expect(box.description == "low", f"row {row}: box described {box.description!r}")
        back = related(label, pyatspi.RELATION_LABEL_FOR, pyatspi.ROLE_CHECK_BOX)
        expect(back == [box], f"row {row}: the label is a label for {[b.name for b in back]}")
    print(f"before a scan: boxes named PIO 0 to PIO {ROWS - 1}, described low, "
          "each labelled by its row's label and back")


def check_failed(panel, heard):
    # No module found yet, so no port is open: every write fails.
    box, label = panel.boxes[3], panel.labels[3]
    heard.listen(box, label)
    heard_after(lambda: act(box, "Toggle"),
                lambda: any(text.endswith(", failed") for text in heard.descriptions(box)) and
                "failed" in heard.descriptions(label),
                "a failed write on row 3 as description events of its box and label")
    print(f"failed: box 3 told {heard.descriptions(box)}, its label {heard.descriptions(label)}")
    # The one-second clear leaves the value.
    wait_until(lambda: heard.descriptions(box)[-1:] in (["low"], ["high"]), 10, "row 3 cleared")


def check_scan(panel, heard, timeout, attempts=5):
    # The first and the last row are watched for the Read pass that ends
    # the scan (check_done). On a loaded machine the module's answer can come
    # after the device control has stopped waiting; the scan then ends at its
    # warning box, which is answered, and Auto Scan is pressed again (five
    # scans at the most).
    for attempt in range(1, attempts + 1):
        heard.listen(panel.boxes[0], panel.labels[0], panel.boxes[-1], panel.labels[-1])
        act(panel.button("Auto Scan"), "Press")
        try:
            outcome = wait_until(
                lambda: ("found" if FOUND_CAPTION in heard.names(panel.frame) else
                         descendants(panel.app, pyatspi.ROLE_ALERT)), timeout,
                f"the caption {FOUND_CAPTION!r} as a name event of the window")
        except Failure as failure:
            raise Failure(f"{failure} (the window is named {panel.frame.name!r})") from None
        if outcome == "found":
            break
        box = one(outcome, "warning box")
        act(one(descendants(box, pyatspi.ROLE_PUSH_BUTTON), "button of the warning box"), "Press")
        wait_until(lambda: not descendants(panel.app, pyatspi.ROLE_ALERT), timeout,
                   "the warning box gone")
        print(f"scan {attempt} found nothing; again")
    else:
        raise Failure(f"{attempts} scans found no module")
    expected = [f"PIO {row}, {TKV350A[row]}" for row in range(ROWS)]
    wait_until(lambda: all(expected[row] in heard.names(box) for row, box in enumerate(panel.boxes)),
               10, "the twelve new names as name events")
    names = [box.name for box in panel.boxes]
    expect(names == expected, f"names after the scan: {names}")
    print(f"scan: the window is now {panel.frame.name!r}; boxes named {names[0]!r} "
          f"to {names[-1]!r}")
    return expected


def check_done(panel, heard):
    # The scan ends with a Read pass: every row done, each one an event. The
    # watched rows show the words (pressing Read again where a loaded machine
    # hid them); every row is told its result and, a second later, its value.
    for row, (box, label) in enumerate(zip(panel.boxes, panel.labels)):
        wait_until(lambda: len(heard.descriptions(label)) >= 2 and heard.descriptions(box), 10,
                   f"row {row}: its result and its clear as description events")
    watched = (panel.boxes[0], panel.labels[0], panel.boxes[-1], panel.labels[-1])

    def done_heard():
        return all(any(text.endswith(", done") for text in heard.descriptions(box))
                   for box in watched[0::2]) and all("done" in heard.descriptions(label)
                                                     for label in watched[1::2])
    if not done_heard():
        heard.listen(*watched)
        heard_after(lambda: act(panel.button("Read"), "Press"), done_heard,
                    "done on the first and the last row as description events")
    print(f"done: box 0 told {heard.descriptions(panel.boxes[0])}, its label "
          f"{heard.descriptions(panel.labels[0])}; every row told its result and its clear")


def check_interrupt(panel, heard, fifo):
    heard.listen(panel.indicator)

    def interrupt():
        with open(fifo, "w") as commands:
            commands.write("irq 9\n")
    heard_after(interrupt, lambda: "interrupt" in heard.descriptions(panel.indicator),
                "the interrupt as a description event of OnIRQ Event")
    wait_until(lambda: heard.descriptions(panel.indicator)[-1:] == [""], 10,
               "the indicator cleared")
    print(f"interrupt: OnIRQ Event told {heard.descriptions(panel.indicator)}")


def check_box(panel, timeout):
    act(panel.button("Auto Scan"), "Press")
    boxes = wait_until(lambda: descendants(panel.app, pyatspi.ROLE_ALERT), timeout,
                       "the warning box")
    print(f"box: {one(boxes, 'warning box').name!r} is up")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["results", "scan", "box"])
    parser.add_argument("--irq", help="the emulator's command FIFO (results)")
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--ready", help="a file made once the listeners are registered: "
                        "the panel started after it learns of them as it starts")
    args = parser.parse_args()
    # A scan blocks the panel for seconds; calls wait for it to answer.
    pyatspi.setTimeout(int(args.timeout * 1000), int(args.timeout * 1000))
    try:
        heard = Heard()
        if args.ready:
            pump()
            open(args.ready, "w").close()
        panel = Panel(args.timeout)
        if args.mode == "results":
            check_names_and_links(panel)
            check_failed(panel, heard)
            check_scan(panel, heard, args.timeout)
            check_done(panel, heard)
            check_interrupt(panel, heard, args.irq)
        elif args.mode == "scan":
            check_scan(panel, heard, args.timeout)
        else:
            check_box(panel, args.timeout)
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
