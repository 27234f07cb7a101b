#!/usr/bin/python3
"""A stand-in for the desktop's disk service with drives of the test's
choosing, which the real service on this machine cannot show (it has no
removable drive). It owns org.freedesktop.UDisks2 on the system bus and
offers the few calls an eject makes:

    stand_in_disk_service.py SETUP_JSON CALLS_FILE

SETUP_JSON: {"blocks": [{"path", "drive", "mountPoints"}],
             "drives": {path: {"Removable", "CanPowerOff", "Ejectable"}},
             "refuse": {method name: reason}}
Filesystem.Unmount really unmounts (umount), so that the mount table shows
it. Each call is appended to CALLS_FILE as "METHOD OBJECT_PATH NO_INTERACTION"
(NO_INTERACTION is the auth.no_user_interaction option, true or false).
"""

import json
import subprocess
import sys

from gi.repository import Gio, GLib

SERVICE = "org.freedesktop.UDisks2"
ROOT = "/org/freedesktop/UDisks2"
BLOCK = "org.freedesktop.UDisks2.Block"
FILESYSTEM = "org.freedesktop.UDisks2.Filesystem"
DRIVE = "org.freedesktop.UDisks2.Drive"

INTERFACES = Gio.DBusNodeInfo.new_for_xml("""
<node>
  <interface name="org.freedesktop.DBus.ObjectManager">
    <method name="GetManagedObjects">
      <arg type="a{oa{sa{sv}}}" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.UDisks2.Filesystem">
    <method name="Unmount"><arg type="a{sv}" direction="in"/></method>
  </interface>
  <interface name="org.freedesktop.UDisks2.Drive">
    <method name="Eject"><arg type="a{sv}" direction="in"/></method>
    <method name="PowerOff"><arg type="a{sv}" direction="in"/></method>
  </interface>
</node>""")

setup = json.load(open(sys.argv[1]))
calls_file = sys.argv[2]
blocks = {block["path"]: block for block in setup["blocks"]}


def bytestring(text):
    return list(text.encode()) + [0]


def managed_objects():
    objects = {}
    for path, block in blocks.items():
        objects[path] = {
            BLOCK: {"Drive": GLib.Variant("o", block["drive"])},
            FILESYSTEM: {"MountPoints": GLib.Variant(
                "aay", [bytestring(point) for point in block["mountPoints"]])},
        }
    for path, drive in setup["drives"].items():
        objects[path] = {DRIVE: {name: GLib.Variant("b", value) for name, value in drive.items()}}
    return GLib.Variant("(a{oa{sa{sv}}})", (objects,))


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "GetManagedObjects":
        invocation.return_value(managed_objects())
        return
    options = parameters.unpack()[0]
    with open(calls_file, "a") as calls:
        calls.write("%s %s %s\n" % (method, path,
                                    str(options.get("auth.no_user_interaction", False)).lower()))
    reason = setup.get("refuse", {}).get(method)
    if reason:
        invocation.return_dbus_error("org.freedesktop.UDisks2.Error.Failed", reason)
        return
    if method == "Unmount":
        block = blocks[path]
        for point in block["mountPoints"]:
            subprocess.run(["umount", point], check=True)
        block["mountPoints"] = []
    invocation.return_value(None)


def on_bus(connection, name):
    interfaces = {info.name: info for info in INTERFACES.interfaces}
    connection.register_object(ROOT, interfaces["org.freedesktop.DBus.ObjectManager"], on_call)
    for path in blocks:
        connection.register_object(path, interfaces[FILESYSTEM], on_call)
    for path in setup["drives"]:
        connection.register_object(path, interfaces[DRIVE], on_call)


loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SYSTEM, SERVICE, Gio.BusNameOwnerFlags.NONE, on_bus, None,
                 lambda connection, name: loop.quit())
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)
loop.run()
