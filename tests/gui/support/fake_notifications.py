#!/usr/bin/python3
# A stand-in notification server for the GUI tests: owns
# org.freedesktop.Notifications on the session bus and prints one JSON line
# per notification (app, summary, body, icon), after a first line "ready".
# With --never-reply it takes each notification and never answers it.
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus, reply):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.last_id = 0
        self.reply = reply
        self.unanswered = []

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u",
                         async_callbacks=("answer", "fail"))
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout, answer, fail):
        self.last_id += 1
        print(json.dumps({"app": str(app), "summary": str(summary), "body": str(body),
                          "icon": str(icon), "actions": [str(a) for a in actions]},
                         ensure_ascii=False), flush=True)
        if self.reply:
            answer(self.last_id)
        else:
            self.unanswered.append(answer)

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ["fake", "valdrin-tests", "1", "1.2"]

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        pass


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    server = Notifications(bus, reply="--never-reply" not in sys.argv[1:])
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, server


if __name__ == "__main__":
    sys.exit(main())
