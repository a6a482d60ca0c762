#!/usr/bin/python3
"""Stand-in desktop services for tests, on the bus in DBUS_SESSION_BUS_ADDRESS.

  stub_desktop_service.py accounts <uid> <real name> <icon file>
      org.freedesktop.Accounts: FindUserById(<uid>) gives the user's object,
      whose org.freedesktop.Accounts.User properties are RealName, UserName
      and IconFile; any other id is an error.
  stub_desktop_service.py notifications
      org.freedesktop.Notifications: GetServerInformation answers.

"ready" is printed once the name is owned. End of stdin quits.
"""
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


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    kind = sys.argv[1]
    keep = []
    if kind == "accounts":
        uid = int(sys.argv[2])
        keep += [Accounts(bus, uid), User(bus, uid, sys.argv[3], sys.argv[4])]
        name = dbus.service.BusName(ACCOUNTS, bus)
    else:
        keep.append(Notifications(bus))
        name = dbus.service.BusName("org.freedesktop.Notifications", bus)

    def on_input(source, condition):
        if not sys.stdin.readline():
            loop.quit()
            return False
        return True

    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    print("ready", flush=True)
    loop.run()
    del name


if __name__ == "__main__":
    main()
