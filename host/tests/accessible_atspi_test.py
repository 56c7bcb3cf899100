#!/usr/bin/python3
# A screen reader's view of the application, through a real AT-SPI bus: the Customer browser and
# the Order form read as a reader reads them, and a typical order (customer search, Take Order, two
# lines, OK) done through the accessibility tree alone, by the names it exposes: the reader's
# actions, text and table selection, no key and no pointer. The store is checked afterwards.
#
# Run by accessible_atspi_test.sh (private session bus, AT-SPI bus, Xvfb):
#   accessible_atspi_test.py ORDERENTRY DATA_DIR
import os
import sqlite3
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

APP, DATA = sys.argv[1], sys.argv[2]
heard = []    # the objects the focus was announced on, in order: "role [name]"
changed = []  # the objects whose text was announced as changed


def fail(why):
    print("FAIL: " + why, flush=True)
    sys.exit(1)


def pump(seconds=0.05):
    # Lets the announcements in (the listener runs from GLib's main context).
    ctx = GLib.MainContext.default()
    end = time.time() + seconds
    while time.time() < end:
        while ctx.pending():
            ctx.iteration(False)
        time.sleep(0.01)


def until(what, probe, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        try:
            got = probe()
        except Exception:  # an object went away while it was read: read again
            got = None
        if got:
            return got
        pump(0.1)
    fail("gave up waiting for " + what)


def children(o):
    return [o.getChildAtIndex(i) for i in range(o.childCount)]


def descendants(o, depth=0):
    for c in children(o):
        if c is None:
            continue
        yield c, depth
        # A table's cells are read through its table interface.
        if c.getRoleName() != "table" and depth < 12:
            yield from descendants(c, depth + 1)


def find(root, role, name):
    for o, _ in descendants(root):
        if o.getRoleName() == role and o.name == name:
            return o
    return None


def form(app, title):
    return find(app, "form", title)


def value(o):
    t = o.queryText()
    return t.getText(0, t.characterCount)


def act(o, action):
    a = o.queryAction()
    for i in range(a.nActions):
        if a.getName(i).lower() in (action.lower(), action.lower().replace(" ", "")):
            a.doAction(i)
            return
    fail("%s %r has no action %s (it has %s)" % (o.getRoleName(), o.name, action,
                                                [a.getName(i) for i in range(a.nActions)]))


def type_into(field, text):
    field.queryEditableText().setTextContents(text)


def column(table, name):
    t = table.queryTable()
    for c in range(t.nColumns):
        if t.getColumnDescription(c) == name:
            return c
    fail("table %r has no column %r" % (table.name, name))


def read_form(f):
    # As a reader goes through it: each object's role, name and value; none unnamed.
    lines = []
    for o, depth in descendants(f):
        role = o.getRoleName()
        text = ""
        if role == "text":
            text = " = " + value(o)
        lines.append("  " * depth + "%s [%s]%s" % (role, o.name, text))
        if not o.name:
            fail("an unnamed %s on the form %r" % (role, f.name))
        if role == "table":
            t = o.queryTable()
            heads = [t.getColumnDescription(c) for c in range(t.nColumns)]
            if not all(heads):
                fail("a column without a name in %r: %s" % (o.name, heads))
            lines.append("  " * depth + "  columns: " + " | ".join(heads) + "; %d rows" % t.nRows)
    print("\n".join(lines), flush=True)
    return lines


def main():
    with sqlite3.connect("file:%s/orderentry.sqlite?mode=ro" % DATA, uri=True) as db:
        parts = [r[0] for r in db.execute("SELECT PartNo FROM PARTS WHERE OnHand >= 20 ORDER BY PartNo LIMIT 2")]
    if len(parts) != 2:
        fail("the sample store has no two parts in stock")

    def on_focus(event):
        try:
            if event.detail1 == 1:
                heard.append("%s [%s]" % (event.source.getRoleName(), event.source.name))
        except Exception:  # gone before it was read
            pass

    def on_text(event):
        try:
            changed.append(event.source.name)
        except Exception:
            pass

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    pyatspi.Registry.registerEventListener(on_text, "object:text-changed")
    env = dict(os.environ, QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    clerk = subprocess.Popen([APP, "--data", DATA], env=env)
    try:
        desktop = pyatspi.Registry.getDesktop(0)
        app = until("the application on the bus",
                    lambda: next((a for a in children(desktop) if a is not None and a.name == "orderentry"), None))
        until("the about panel", lambda: form(app, "About Order Entry"))

        # File > Customer Browser.
        act(until("the menu item", lambda: find(app, "menu item", "Customer Browser")), "Press")
        browser = until("the Customer browser", lambda: form(app, "Customer Browser"))
        print("-- Customer Browser", flush=True)
        read_form(browser)

        # Three letters of a last name; into the list, which narrows to them; the first row.
        type_into(until("Last Name", lambda: find(browser, "text", "Last Name (first 3 chars)")), "smi")
        customers = find(browser, "table", "Customers")
        act(customers, "SetFocus")
        custid = until("the SMI customers", lambda: (lambda t: t.nRows > 0 and t.getAccessibleAt(0, 0).name.startswith("SMI")
                                                     and t.getAccessibleAt(0, 0).name)(customers.queryTable()))
        customers.queryTable().addRowSelection(0)
        until("the customer selected", lambda: customers.queryTable().isRowSelected(0))
        act(find(browser, "push button", "Take Order"), "Press")

        order = until("the Order form", lambda: (lambda f: f if f and find(f, "text", "PartNo/Desc") else None)(
            form(app, "Order Form")))
        print("-- Order Form", flush=True)
        read_form(order)
        if value(find(order, "text", "CustID")) != custid:
            fail("the order is not for %s: CustID reads %r" % (custid, value(find(order, "text", "CustID"))))
        number = value(find(order, "text", "OrderNo"))

        # Two lines: the part number, the focus into the line's Ordered cell, the quantity; New
        # Record starts the second line.
        quantities = ["2", "3"]
        for i, part in enumerate(parts):
            type_into(until("PartNo", lambda: find(order, "text", "PartNo/Desc")), part)
            grid = find(order, "table", "Order Lines")
            until("line %d" % (i + 1), lambda: grid.queryTable().nRows == i + 1)
            act(grid.queryTable().getAccessibleAt(i, column(grid, "Ordered")), "SetFocus")
            type_into(until("Ordered", lambda: find(order, "text", "Ordered")), quantities[i])
            if i == 0:
                act(grid, "New Record")
                until("the second line", lambda: find(order, "table", "Order Lines").queryTable().nRows == 2
                      and find(order, "text", "PartNo/Desc"))
        act(find(order, "push button", "OK"), "Press")
        yes = until("Process this Order now?", lambda: next(
            (b for d, _ in descendants(app) if d.getRoleName() in ("alert", "dialog")
             and any("Process this Order now?" in (c.name or "") for c, _ in descendants(d))
             for b, _ in descendants(d) if b.getRoleName() == "push button" and b.name.replace("&", "") == "Yes"), None))
        act(yes, "Press")
        total = until("the total", lambda: (lambda t: t if t and any(c in "123456789" for c in value(t)) else None)(
            find(order, "text", "Total")))
        print("Order %s: Total %s, This Sale's Commission %s" % (
            number, value(total), value(find(order, "text", "This Sale's Commission"))), flush=True)

        def processed():
            with sqlite3.connect("file:%s/orderentry.sqlite?mode=ro" % DATA, uri=True) as db:
                row = db.execute("SELECT CustID, Processed FROM ORDERS WHERE OrderNo = ?", (float(number.replace(",", "")),)).fetchone()
                lines = db.execute("SELECT PartNo, Ordered FROM PARTSORD WHERE OrderNo = ? ORDER BY LineItem",
                                   (float(number.replace(",", "")),)).fetchall()
            return row and row[1] is not None and str(row[1]) != "" and (row, lines)
        (row, lines) = until("the order processed in the store", processed)
        if row[0] != custid or [(p, int(q)) for p, q in lines] != [(parts[0], 2), (parts[1], 3)]:
            fail("the store holds %s with lines %s" % (row, lines))
        pump(0.5)
        # The focus was announced on each field the reader went to, and the order's total on the
        # way, as it grew with the lines.
        for name in ("Last Name (first 3 chars)", "CustID", "PartNo/Desc", "Ordered"):
            if "text [%s]" % name not in heard:
                fail("the focus on %r was not announced (heard: %s)" % (name, heard))
        if "Total" not in changed:
            fail("the total's change was not announced (heard changes of %s)" % sorted(set(changed)))
        print("OK: order %s for %s with lines %s, done through the accessibility tree" % (number, custid, lines), flush=True)
    finally:
        clerk.terminate()
        try:
            clerk.wait(10)
        except subprocess.TimeoutExpired:
            clerk.kill()


main()
