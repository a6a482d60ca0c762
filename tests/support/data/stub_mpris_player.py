#!/usr/bin/python3
"""A stand-in music player for tests: owns org.mpris.MediaPlayer2.<name> on the
session bus and answers the MPRIS properties from a state the test sets.

Commands arrive on stdin, one JSON object per line, and each is acknowledged
with "ok" on stdout once applied (and its PropertiesChanged sent):
  {"status": "Playing"}                       PlaybackStatus
  {"metadata": {"xesam:title": "...", ...}}   Metadata (replaced whole)
  {"position": 12250000}                      Position in microseconds (no signal)
  {"getAllFails": true}                       GetAll answers an error
"ready" is printed once the name is owned. End of stdin quits.
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
PROPS = "org.freedesktop.DBus.Properties"
PATH = "/org/mpris/MediaPlayer2"


def to_metadata(raw):
    out = dbus.Dictionary({}, signature="sv")
    for key, value in raw.items():
        if key == "mpris:length":
            out[key] = dbus.Int64(value)
        elif key == "mpris:trackid":
            out[key] = dbus.ObjectPath(value)
        elif isinstance(value, list):
            out[key] = dbus.Array(value, signature="s")
        else:
            out[key] = dbus.String(value)
    return out


class Player(dbus.service.Object):
    def __init__(self, bus, identity):
        super().__init__(bus, PATH)
        self.identity = identity
        self.status = "Stopped"
        self.metadata = dbus.Dictionary({}, signature="sv")
        self.position = 0
        self.get_all_fails = False

    def player_props(self):
        return dbus.Dictionary({
            "PlaybackStatus": dbus.String(self.status),
            "Metadata": self.metadata,
            "Position": dbus.Int64(self.position),
            "CanPlay": True,
            "CanPause": True,
        }, signature="sv")

    def root_props(self):
        return dbus.Dictionary({"Identity": dbus.String(self.identity)}, signature="sv")

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        props = self.player_props() if interface == PLAYER else self.root_props()
        if name not in props:
            raise dbus.exceptions.DBusException("no such property " + name,
                                                name="org.freedesktop.DBus.Error.InvalidArgs")
        return props[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if self.get_all_fails:
            raise dbus.exceptions.DBusException("the player is busy", name="org.freedesktop.DBus.Error.Failed")
        return self.player_props() if interface == PLAYER else self.root_props()

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


def main():
    name = sys.argv[1]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    player = Player(bus, name)
    bus_name = dbus.service.BusName(ROOT + "." + name, bus)

    def on_line(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        command = json.loads(line)
        changed = dbus.Dictionary({}, signature="sv")
        if "status" in command:
            player.status = command["status"]
            changed["PlaybackStatus"] = dbus.String(player.status)
        if "metadata" in command:
            player.metadata = to_metadata(command["metadata"])
            changed["Metadata"] = player.metadata
        if "position" in command:
            player.position = int(command["position"])
        if "getAllFails" in command:
            player.get_all_fails = bool(command["getAllFails"])
        if changed:
            player.PropertiesChanged(PLAYER, changed, dbus.Array([], signature="s"))
        print("ok", flush=True)
        return True

    loop = GLib.MainLoop()
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_line)
    print("ready", flush=True)
    loop.run()
    del bus_name


if __name__ == "__main__":
    main()
