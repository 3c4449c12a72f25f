#!/usr/bin/python3
# A stand-in for the desktop portal's settings on a test's private bus:
# owns org.freedesktop.portal.Desktop, answers Settings.Read from its table
# and, for each line "namespace key u32|bool value" on standard input,
# changes the table and emits SettingChanged. Prints "ready" once it owns
# the name.
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
  </interface>
</node>
"""
PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.portal.Settings"

table = {}
for arg in sys.argv[1:]:
    ns, key, kind, value = arg.split(" ")
    table[(ns, key)] = GLib.Variant("u", int(value)) if kind == "u32" else GLib.Variant("b", value == "true")

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
node = Gio.DBusNodeInfo.new_for_xml(XML)


def on_call(conn, sender, path, iface, method, params, invocation):
    ns, key = params.unpack()
    if (ns, key) not in table:
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such setting")
        return
    # As the portal's older Read does: the value inside a second variant.
    invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", table[(ns, key)]),)))


bus.register_object(PATH, node.interfaces[0], on_call, None, None)


def on_line(channel, condition):
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    ns, key, kind, value = line.split()
    v = GLib.Variant("u", int(value)) if kind == "u32" else GLib.Variant("b", value == "true")
    table[(ns, key)] = v
    bus.emit_signal(None, PATH, IFACE, "SettingChanged", GLib.Variant("(ssv)", (ns, key, v)))
    bus.flush_sync(None)
    print("sent", flush=True)
    return True


def on_name(conn, name):
    print("ready", flush=True)


Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE, on_name, None)
loop = GLib.MainLoop()
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_line)
loop.run()
