#!/usr/bin/python3
"""Stand-in desktop services for tests, on the bus in DBUS_SESSION_BUS_ADDRESS.

  stub_desktop_service.py accounts <uid> <real name> <icon file>
      org.freedesktop.Accounts: FindUserById(<uid>) gives the user's object,
      whose org.freedesktop.Accounts.User properties are RealName, UserName
      and IconFile; any other id is an error.
  stub_desktop_service.py notifications
      org.freedesktop.Notifications: GetServerInformation answers.
  stub_desktop_service.py portal <animations>
      org.freedesktop.portal.Desktop's Settings: Read of
      org.gnome.desktop.interface enable-animations answers <animations>:
      "true"/"false" as a variant in a variant (older portals),
      "plain-true"/"plain-false" as one variant, "absent" with NotFound.
      A line "set true|false" on stdin changes it and sends SettingChanged;
      "other" sends SettingChanged of another key.

"ready" is printed once the name is owned. End of stdin quits.
"""
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PROPS = "org.freedesktop.DBus.Properties"
ACCOUNTS = "org.freedesktop.Accounts"
USER = "org.freedesktop.Accounts.User"


class Accounts(dbus.service.Object):
    def __init__(self, bus, uid):
        super().__init__(bus, "/org/freedesktop/Accounts")
        self.uid = uid

    @dbus.service.method(ACCOUNTS, in_signature="x", out_signature="o")
    def FindUserById(self, uid):
        if int(uid) != self.uid:
            raise dbus.exceptions.DBusException("no such user", name="org.freedesktop.Accounts.Error.Failed")
        return dbus.ObjectPath("/org/freedesktop/Accounts/User%d" % self.uid)


class User(dbus.service.Object):
    def __init__(self, bus, uid, real_name, icon_file):
        super().__init__(bus, "/org/freedesktop/Accounts/User%d" % uid)
        self.props = dbus.Dictionary({
            "RealName": dbus.String(real_name),
            "UserName": dbus.String("someone"),
            "IconFile": dbus.String(icon_file),
        }, signature="sv")

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.props if interface == USER else dbus.Dictionary({}, signature="sv")

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.props[name]


class Notifications(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")

    @dbus.service.method("org.freedesktop.Notifications", in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("stub", "tests", "1", "1.2")


PORTAL = "org.freedesktop.portal.Desktop"
SETTINGS = "org.freedesktop.portal.Settings"
GROUP = "org.gnome.desktop.interface"
KEY = "enable-animations"


class Portal(dbus.service.Object):
    def __init__(self, bus, animations):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.animations = animations

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, group, key):
        if group != GROUP or key != KEY or self.animations == "absent":
            raise dbus.exceptions.DBusException("no such setting", name="org.freedesktop.portal.Error.NotFound")
        plain = self.animations.startswith("plain-")
        flag = self.animations.split("-")[-1] == "true"
        return dbus.Boolean(flag, variant_level=1 if plain else 2)

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, group, key, value):
        pass

    def command(self, line):
        words = line.split()
        if words[:1] == ["set"]:
            self.animations = words[1]
            self.SettingChanged(GROUP, KEY, dbus.Boolean(words[1] == "true", variant_level=1))
        elif words[:1] == ["other"]:
            self.SettingChanged(GROUP, "cursor-size", dbus.Int32(48, variant_level=1))


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    kind = sys.argv[1]
    keep = []
    if kind == "accounts":
        uid = int(sys.argv[2])
        keep += [Accounts(bus, uid), User(bus, uid, sys.argv[3], sys.argv[4])]
        name = dbus.service.BusName(ACCOUNTS, bus)
    elif kind == "portal":
        keep.append(Portal(bus, sys.argv[2]))
        name = dbus.service.BusName(PORTAL, bus)
    else:
        keep.append(Notifications(bus))
        name = dbus.service.BusName("org.freedesktop.Notifications", bus)

    pending = [b""]

    def on_input(source, condition):
        # Raw reads: several lines may arrive at once, and a buffered
        # readline would keep the later ones from the watch.
        data = os.read(sys.stdin.fileno(), 4096)
        if not data:
            loop.quit()
            return False
        pending[0] += data
        *lines, pending[0] = pending[0].split(b"\n")
        if kind == "portal":
            for line in lines:
                keep[0].command(line.decode())
        return True

    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    print("ready", flush=True)
    loop.run()
    del name


if __name__ == "__main__":
    main()
