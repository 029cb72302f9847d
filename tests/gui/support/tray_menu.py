#!/usr/bin/python3
# Acts as the tray host for the GUI tests: finds the item that registered
# with the fake watcher and either prints its title and menu labels
# ("dump") or clicks the menu item with the given label ("click LABEL").
# "find LABEL" prints the menu's object path and the item's id, so that
# "event MENU ID" can click it later with one call alone: it prints
# "sending" just before.
# Usage: tray_menu.py <bus name> <object path> dump | click <label> | find <label>
#                                             | event <menu path> <id>
import sys

import dbus

ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def labels(layout):
    _, props, children = layout
    found = []
    for child in children:
        child_id, child_props, _ = child
        if "label" in child_props:
            found.append((int(child_id), str(child_props["label"])))
    return found


def main():
    bus_name, path, action = sys.argv[1], sys.argv[2], sys.argv[3]
    bus = dbus.SessionBus()
    if action == "event":
        menu = dbus.Interface(bus.get_object(bus_name, sys.argv[4], introspect=False), MENU)
        print("sending", flush=True)
        menu.Event(dbus.Int32(int(sys.argv[5])), "clicked", dbus.Int32(0), dbus.UInt32(0),
                   signature="isvu", timeout=60)
        return 0
    item = bus.get_object(bus_name, path)
    props = dbus.Interface(item, dbus.PROPERTIES_IFACE).GetAll(ITEM)
    menu = dbus.Interface(bus.get_object(bus_name, props["Menu"]), MENU)
    _, layout = menu.GetLayout(0, -1, [])
    items = labels(layout)
    if action == "dump":
        print(f"title {props.get('Title', '')}")
        print(f"status {props.get('Status', '')}")
        for _, label in items:
            print(f"item {label}")
        return 0
    wanted = sys.argv[4]
    for item_id, label in items:
        if label == wanted and action == "find":
            print(f"{props['Menu']} {item_id}")
            return 0
        if label == wanted:
            menu.Event(dbus.Int32(item_id), "clicked", dbus.Int32(0), dbus.UInt32(0))
            return 0
    print(f"no item labelled {wanted}: {items}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
