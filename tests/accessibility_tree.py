#!/usr/bin/python3
"""What a screen reader on Linux finds in the tool's window.

Starts the tool (the path is the first argument) with Qt's AT-SPI bridge on,
on the X display and the session bus it is given (scripts/test-accessibility.sh
sets both up), walks the accessible tree of its window and fails when a
control a user works with has no name. Then it picks each other language in
the language box, as a user would with the Down key, and walks the tree
again: every control must be named in all five, and its names must follow
the language.

Prints one line per language and ends with status 0 when all is named, 1
when something is not (each such control is listed with its place in the
tree), 2 when the tool or its tree could not be reached.
"""

import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# The roles of controls: each must have a name of its own. Labels, fillers
# and list items are named by what they show.
CONTROL_ROLES = {
    Atspi.Role.PUSH_BUTTON,
    Atspi.Role.TOGGLE_BUTTON,
    Atspi.Role.CHECK_BOX,
    Atspi.Role.RADIO_BUTTON,
    Atspi.Role.TEXT,
    Atspi.Role.ENTRY,
    Atspi.Role.PASSWORD_TEXT,
    Atspi.Role.SPIN_BUTTON,
    Atspi.Role.COMBO_BOX,
    Atspi.Role.LIST,
    Atspi.Role.LIST_BOX,
    Atspi.Role.TABLE,
    Atspi.Role.TREE,
    Atspi.Role.TREE_TABLE,
    Atspi.Role.PROGRESS_BAR,
    Atspi.Role.SLIDER,
}
# Roles the window must show at least once: a tree without them was not
# exposed whole, and would pass for named.
REQUIRED_ROLES = {
    Atspi.Role.PUSH_BUTTON,
    Atspi.Role.TEXT,
    Atspi.Role.COMBO_BOX,
    Atspi.Role.LIST,
    Atspi.Role.PROGRESS_BAR,
    Atspi.Role.CHECK_BOX,
}
LANGUAGES = 5
DOWN_KEYSYM = 0xFF54


def wait_for(condition, seconds, step=0.1):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


def application_of(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def controls(node, path=""):
    """(role, name, path) of every control under node, in tree order."""
    found = []
    role = node.get_role()
    here = f"{path}/{node.get_role_name()}[{node.get_index_in_parent()}]"
    if role in CONTROL_ROLES:
        found.append((role, node.get_name() or "", here))
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            found.extend(controls(child, here))
    return found


def fresh_tree(app):
    Atspi.Accessible.clear_cache(app)
    return controls(app)


def language_box(app):
    """The language box: the first combo box with a list of five items."""

    def find(node):
        if node.get_role() == Atspi.Role.COMBO_BOX:
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                if child is not None and child.get_child_count() == LANGUAGES:
                    return node, [child.get_child_at_index(j).get_name() for j in range(LANGUAGES)]
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            hit = find(child) if child is not None else None
            if hit:
                return hit
        return None

    return find(app)


def centre(node):
    box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
    return box.x + box.width // 2, box.y + box.height // 2, box.width > 0 and box.height > 0


def showing(node):
    Atspi.Accessible.clear_cache(node)
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def pick(combo, index):
    """Picks the item `index` of the combo box with two clicks."""
    x, y, _ = centre(combo)
    Atspi.generate_mouse_event(x, y, "b1c")
    popup = combo.get_child_at_index(0)
    item = popup.get_child_at_index(index)
    if not wait_for(lambda: showing(item) and centre(item)[2], 10):
        return False
    x, y, _ = centre(item)
    Atspi.generate_mouse_event(x, y, "b1c")
    return True


def current_language(box, items):
    Atspi.Accessible.clear_cache(box)
    shown = Atspi.Text.get_text(box, 0, -1) if "Text" in box.get_interfaces() else ""
    for name in (shown, box.get_name()):
        if name in items:
            return name
    return None


def main():
    tool = os.path.abspath(sys.argv[1])
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    env.pop("WAYLAND_DISPLAY", None)
    process = subprocess.Popen([tool], env=env, cwd=os.path.dirname(tool))
    try:
        app = wait_for(lambda: application_of(process.pid), 30, 0.2)
        if app is None:
            print("accessibility tree: the tool did not appear on the accessibility bus")
            return 2
        # The window's controls come with its first show.
        tree = wait_for(
            lambda: (t := fresh_tree(app)) and REQUIRED_ROLES <= {r for r, _, _ in t} and t, 30, 0.2
        )
        if not tree:
            roles = sorted({Atspi.role_get_name(r) for r, _, _ in fresh_tree(app)})
            print(f"accessibility tree: incomplete, roles only {roles}")
            return 2
        box = language_box(app)
        if box is None:
            print("accessibility tree: no language box with five languages")
            return 2
        combo, items = box

        faults = []
        seen_names = []
        for index in range(LANGUAGES):
            if index > 0:
                # A click opens the box, a click on the language picks it,
                # as a user does with the mouse (the keyboard's input focus
                # is the window manager's, and this X server has none).
                if not pick(combo, index):
                    print("accessibility tree: the list of the language box did not open")
                    return 2
                if not wait_for(lambda: current_language(combo, items) == items[index], 10):
                    print(f"accessibility tree: {items[index]} could not be picked "
                          f"(the box shows {current_language(combo, items)!r})")
                    return 2
                # The window is relabelled in the same event: wait for the
                # names to change, then walk the whole tree again.
                wait_for(lambda: [n for _, n, _ in fresh_tree(app)] != seen_names[-1], 10)
                tree = fresh_tree(app)
            unnamed = [(Atspi.role_get_name(r), p) for r, n, p in tree if not n.strip()]
            names = [n for _, n, _ in tree]
            if index > 0 and names == seen_names[-1]:
                faults.append(f"{items[index]}: the names did not change with the language")
            seen_names.append(names)
            for role, path in unnamed:
                faults.append(f"{items[index]}: unnamed {role} at {path}")
            print(f"accessibility tree, {items[index]}: {len(tree)} controls, "
                  f"{len(unnamed)} without a name")
        if faults:
            for fault in faults:
                print(f"FAIL: {fault}")
            return 1
        print(f"accessibility tree: every control named in all {LANGUAGES} languages")
        return 0
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


if __name__ == "__main__":
    sys.exit(main())
