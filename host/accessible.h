#pragma once
// What a screen reader reads and drives on a form, through Qt's accessibility interfaces (AT-SPI
// on Linux): a FormView is an accessible form named by its title, and what its current page shows
// are its children, in the order of the object tree (boxes and pages only group, so they are not
// objects of their own):
//   text        a label, named by its content
//   field       a text object with its value (the display text), read-only where the field takes
//               no typing; named by its prompt without the colon, else by the object's accessible
//               name. The one being edited is the editor itself (Qt's line edit, named alike).
//               Actions: SetFocus; its text can be set, as the clerk types it.
//   button      a push button named by its face's words; actions Press and SetFocus
//   bitmap, ellipse  a picture named by its accessible name
//   table frame a table named by its accessible name: its column headers (the columns' names),
//               then the cells of the rows the frame holds; selecting a row makes it the current
//               record, SetFocus on a cell moves the focus to that column and row, as a click does;
//               the action "New Record" is the Insert key's.
// An object that is hidden, or on a page not shown, is not exposed. What a reader does goes
// through the same way as the clerk's input (the commit rule first), after the reader's call has
// returned, so that a question it puts up never blocks the reader.
//
// After each sync the view announces to the reader (QAccessible::updateAccessibility) the focus
// moving to another object and the values of fields that changed.

#include <QString>

namespace oe::runtime {
class Object;
}

namespace oe::host {

class FormView;

// Installs the factory of the forms' accessible objects (once a process; later calls do nothing).
void installAccessibility();
// What a reader calls the object (see above); empty for an object nothing names.
QString accessibleNameOf(const runtime::Object& object);
// After the view synced: announces focus and value changes while a reader listens.
void announceChanges(FormView& view);

}  // namespace oe::host
