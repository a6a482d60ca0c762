#!/usr/bin/python3
"""Runs the app beside a stand-in tray host and drives its tray menu.

Usage (inside a private session bus, e.g. under dbus-run-session):
    tray_session.py [--tray-later] [--locked] <executable> [arguments...]
                    [--and <executable> [arguments...]]...

Each "--and" starts one more copy at the same instant, as a person who opens
several links at once does.

Owns org.kde.StatusNotifierWatcher (with a host registered), so the app
shows its tray icon as a StatusNotifierItem; with --tray-later the desktop
has no tray until the command "tray". With --locked the keyring's login
collection is locked before the app starts, as after a screen lock or a
login without the keyring's password. Starts the executable; prints
  "log: <line>"        for every line the app writes to stderr or stdout,
  "pid: <process id>"  once the app is started (one line a copy),
  "ended: <pid> <status>" when one of several copies ends,
  "item: <bus name>"   when the app's tray icon registers,
  "menu: <titles>"     (titles joined by "|") after "menu" on stdin,
  "icon: <w> <h> <l> <r>" after "icon": the largest picture of the tray
                       icon, its size and how many pixels of its left and of
                       its right half are opaque,
  "exit: <status>"     when the app ends, the last copy of several (and then
                       ends itself).
Reads commands from stdin, one per line:
  "tray"               brings up the tray host (after --tray-later),
  "menu"               prints the tray menu's item titles,
  "icon"               prints what the tray icon's picture holds,
  "activate"           clicks the tray icon itself, as a person clicks the heart,
  "click <title>"      clicks that item of the tray menu, as a tray host does,
  "hold <title>"       reads that item's number from the menu as a tray host
                       shows it ("held: <title>"), without clicking it yet,
  "press"              clicks the item held, by the number read then, as a
                       person does who clicks a menu the host drew earlier,
  "checked <title>"    prints "checked: <0|1> <title>", that item's check mark,
  "lock"               locks the keyring's login collection ("locked: <paths>").
When stdin closes, the app (every copy still running) is terminated.
"""
import os
import subprocess
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def say(text):
    try:
        sys.stdout.write(text + "\n")
        sys.stdout.flush()
    except BrokenPipeError:
        pass


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        self.bus = bus
        self.items = []
        super().__init__(dbus.service.BusName(WATCHER, bus), "/StatusNotifierWatcher")

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        if service.startswith("/"):
            name, path = sender, service
        else:
            name, path = service, "/StatusNotifierItem"
        self.items.append((name, path))
        say("item: %s" % name)
        self.StatusNotifierItemRegistered(name)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    # Qt reads the properties through an introspected interface, so they
    # must appear in the introspection data, which dbus-python leaves out.
    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, in_signature="", out_signature="s",
                         path_keyword="object_path", connection_keyword="connection")
    def Introspect(self, object_path, connection):
        xml = dbus.service.Object.Introspect(self, object_path, connection)
        properties = (
            '<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>'
            '<property name="ProtocolVersion" type="i" access="read"/>'
            '<property name="RegisteredStatusNotifierItems" type="as" access="read"/>'
        )
        marker = '<interface name="%s">' % WATCHER
        return xml.replace(marker, marker + properties)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
            "RegisteredStatusNotifierItems": dbus.Array([n for n, _ in self.items], signature="s"),
        }

    def icon(self):
        """The largest of the icon's pictures: size, opaque pixels per half."""
        name, path = self.items[-1]
        item = self.bus.get_object(name, path)
        pictures = item.Get(ITEM, "IconPixmap", dbus_interface=dbus.PROPERTIES_IFACE)
        width, height, data = max(pictures, key=lambda picture: int(picture[0]) * int(picture[1]))
        width, height, data = int(width), int(height), bytes(data)
        # ARGB32 in network byte order: alpha first.
        left = right = 0
        for y in range(height):
            for x in range(width):
                if data[(y * width + x) * 4] >= 128:
                    if x < width // 2:
                        left += 1
                    else:
                        right += 1
        return width, height, left, right

    def menu(self):
        name, path = self.items[-1]
        item = self.bus.get_object(name, path)
        menu_path = item.Get(ITEM, "Menu", dbus_interface=dbus.PROPERTIES_IFACE)
        return dbus.Interface(self.bus.get_object(name, menu_path), MENU)

    def entries(self):
        menu = self.menu()
        _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"))
        found = []
        for child in layout[2]:
            ident, props = int(child[0]), child[1]
            if props.get("visible", True) and props.get("type", "standard") != "separator":
                found.append((ident, str(props.get("label", "")), int(props.get("toggle-state", 0))))
        return menu, found


def lock_login(bus):
    """Locks the keyring's login collection; the paths it locked."""
    service = bus.get_object("org.freedesktop.secrets", "/org/freedesktop/secrets")
    locked, _ = service.Lock(dbus.Array([dbus.ObjectPath("/org/freedesktop/secrets/collection/login")],
                                        signature="o"),
                             dbus_interface="org.freedesktop.Secret.Service")
    return " ".join(str(path) for path in locked)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    arguments = sys.argv[1:]
    tray_later = "--tray-later" in arguments[:2]
    locked = "--locked" in arguments[:2]
    while arguments[:1] in (["--tray-later"], ["--locked"]):
        arguments = arguments[1:]
    if locked:
        say("locked: " + lock_login(bus))
    hosts = [] if tray_later else [Watcher(bus)]
    loop = GLib.MainLoop()

    held = []
    commands = [[]]
    for argument in arguments:
        if argument == "--and":
            commands.append([])
        else:
            commands[-1].append(argument)
    apps = [subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            for command in commands]
    running = {app.pid for app in apps}
    for app in apps:
        say("pid: %d" % app.pid)

    partial = {}

    def on_output(source, condition):
        # Whatever the pipe holds now, never more: a buffered readline would
        # keep lines behind that no later wake-up hands on.
        chunk = os.read(source.fileno(), 65536)
        text = partial.pop(source, b"") + chunk
        lines = text.split(b"\n")
        if chunk:
            partial[source] = lines.pop()
        for line in lines:
            if line:
                say("log: " + line.decode("utf-8", "replace"))
        return bool(chunk)

    def on_exit(pid, status):
        running.discard(pid)
        if len(apps) > 1:
            say("ended: %d %d" % (pid, os.waitstatus_to_exitcode(status)))
        if not running:
            say("exit: %d" % os.waitstatus_to_exitcode(status))
            loop.quit()

    def on_command(source, condition):
        line = source.readline()
        if not line:
            # The test has gone: the app goes too.
            for app in apps:
                if app.poll() is None:
                    app.terminate()
            return False
        command = line.strip()
        try:
            if command == "tray":
                if not hosts:
                    hosts.append(Watcher(bus))
                say("tray: up")
            elif command == "menu":
                _, found = hosts[-1].entries()
                say("menu: " + "|".join(label for _, label, _ in found))
            elif command == "icon":
                say("icon: %d %d %d %d" % hosts[-1].icon())
            elif command.startswith("click "):
                title = command[len("click "):]
                menu, found = hosts[-1].entries()
                for ident, label, _ in found:
                    if label == title:
                        menu.Event(ident, "clicked", dbus.String("", variant_level=1), dbus.UInt32(0))
                        say("clicked: " + title)
                        break
                else:
                    say("missing: " + title)
            elif command.startswith("hold "):
                title = command[len("hold "):]
                menu, found = hosts[-1].entries()
                held[:] = [(menu, ident) for ident, label, _ in found if label == title][:1]
                say(("held: " if held else "missing: ") + title)
            elif command == "press":
                menu, ident = held[0]
                menu.Event(ident, "clicked", dbus.String("", variant_level=1), dbus.UInt32(0))
                say("pressed: %d" % ident)
            elif command.startswith("checked "):
                title = command[len("checked "):]
                _, found = hosts[-1].entries()
                marks = [state for _, label, state in found if label == title]
                say("checked: %d %s" % (marks[0], title) if marks else "missing: " + title)
            elif command == "lock":
                say("locked: " + lock_login(bus))
            elif command == "activate":
                name, path = hosts[-1].items[-1]
                # Not waited for: an app whose loop is stuck must not stop the host.
                bus.get_object(name, path).Activate(
                    dbus.Int32(0), dbus.Int32(0), dbus_interface=ITEM,
                    reply_handler=lambda: None, error_handler=lambda error: say("error: %s" % error))
                say("activated: " + name)
        except (dbus.DBusException, IndexError, ValueError) as error:
            say("error: %s" % error)
        return True

    for app in apps:
        GLib.io_add_watch(app.stdout, GLib.IO_IN | GLib.IO_HUP, on_output)
        GLib.child_watch_add(app.pid, on_exit)
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_command)
    say("ready")
    loop.run()


if __name__ == "__main__":
    sys.exit(main())
