#pragma once
// The widgets of one open form: a FormView is the form's window content; each runtime object
// becomes a child widget at its place (twips to pixels, 15 twips a pixel at 96 dpi), pages as a
// stack of which the current one shows. The view tells the form the size it is given
// (FormObject::fitWindow): in a window larger than the form, the runtime grows the table frames
// and moves what lies beyond them, and the widgets follow the places in force; the view's size
// hint stays the form's design size.
//
// What the widgets draw (a later sibling lies above an earlier one):
//   page, form  their colour, light grey when none is set
//   box         its colour when set, else nothing (a transparent container)
//   bitmap      its picture file, at its natural size, or fitted whole into its place when that
//               has another size
//   text        its content, wrapped, on its colour when set
//   ellipse     filled with its colour
//   field       its label at the left, then the value in its display format, on its colour
//               (white when none is set, light grey when read-only); amounts and counts
//               ("Windows $", "Integer") right-aligned
//   button      a dotted frame on its face while Tab has put the focus there
//
// Editing: the focused field of the active form is a real editor, one QLineEdit of the FormView
// laid over the field's value (or over its cell in a table frame's current row). Caret,
// selection, clipboard (Shift+Insert pastes), undo and input methods are Qt's; the editor's
// text is the field's edit text (Runtime::editText after each change the clerk makes), and the
// runtime commits it, runs the field's changeValue and its checks, and cuts what the field cannot
// hold. The focus coming to a field by Tab selects its text; a click places the caret. A field
// that takes no typing (read-only, or bound outside edit mode) gets a read-only editor. The
// runtime's keys (Tab, Enter, Esc, F2, F9, Insert, Ctrl+Delete, Ctrl+Space, the record movement
// keys, Alt+letter, Ctrl+Enter) pass the editor by and go through the key map (key_map.h) out
// as keyPressed: the runtime decides what each does.
//
// The mouse: object widgets take no input (they are transparent for the mouse): the FormView
// receives every mouse event of the form and hands positions in twips to the runtime, which finds
// the object (hit tests, crossings, the release to the pressed object). Only a press inside the
// editor is the editor's own (the caret, a word selected by double-click).
//
// Table frames: an object that the form's data model shows as a table frame becomes a QTableView
// over a FrameModel (frame_model.h), a child of the FormView laid over the frame's place: rows in
// windows, read again on the clerk's input, the current record selected; a press on a cell moves
// the focus to that column and the record to that row (Runtime::input: the commit rule first).
// The table never takes the keyboard focus. Amounts and counts are never cut: their columns are
// as wide as a five-digit amount or the widest one read; text columns give way and elide, with the
// whole text as the cell's tooltip.
//
// What the view asks of its window it says in signals, and what it needs it is given: the view
// knows no window class. The window that creates a view connects
//   input              runs the piece of clerk input into the runtime (the view's typing, mouse
//                      and accelerator keys, a row chosen in a table frame), then brings the
//                      views in line; connect it directly: the input has run when emit returns
//   keyPressed         a runtime key for the active form (Tab, F9, ...), to run as input
//   unclaimedMnemonic  Alt+letter that no accelerator of the form took (the menu bar's turn)
//   statusText         a message for the status line (a table frame's rows could not be read)
//   closeAsked         Ctrl+F4: the clerk closes the form's window
// and passes the sync round to syncObjects.
//
// Lifetime: a FormView refers to its FormObject only while the form is open; its window calls
// detach() the moment the form leaves the runtime's open forms, and a detached view never
// touches the runtime again.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "runtime/form.h"

class QLineEdit;

namespace oe::data {
class FrameView;
}
class QTableView;

namespace oe::host {

class ObjectWidget;
class FieldEditor;

inline constexpr int kTwipsPerPixel = 15;
inline int toPixels(int twips) { return twips / kTwipsPerPixel; }
inline int toTwips(int pixels) { return pixels * kTwipsPerPixel; }

class FormView : public QWidget {
  Q_OBJECT

 public:
  // `round`: the sync round the view is made in (see syncObjects).
  FormView(runtime::FormObject& form, std::uint64_t round, QWidget* parent = nullptr);
  ~FormView() override;

  runtime::FormObject* form() const { return form_; }
  void detach();
  // Brings every object widget in line with its object (place, visibility, content).
  // `reread`: table frames read their rows again (see ObjectWidget::sync in form_view.cpp);
  // `round`: the window's sync round, growing with every sync: a table frame reads its rows at
  // most once a round.
  void syncObjects(bool reread, std::uint64_t round);
  std::uint64_t round() const { return round_; }
  // The widget of an object of this form, or nullptr.
  QWidget* widgetOf(const runtime::Object& object) const;
  // The table that draws a table frame of this form, or nullptr.
  QTableView* tableOf(const runtime::Object& frame) const;
  // Where an object lies in this view, in pixels.
  QRect pixelRect(const runtime::Object& object) const;

  // The clerk chose a row of a table frame of this form (a click on a cell, a reader's choice):
  // the focus goes to `column` when given, and the record to the row of `key`, the commit rule
  // first. The row being typed into stays the current one whatever its commit does to its key.
  void chooseRow(data::FrameView& frame, runtime::Object* column, const std::vector<runtime::Value>& key);

  // The editor of the focused field while it is shown, else nullptr.
  QLineEdit* editor() const;
  // The keyboard focus is on the view or its editor.
  bool holdsFocus() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  // What a field shows, read while the view draws it or places its editor. A read that fails
  // (the connection to the server went just then) shows nothing and is said on the status line:
  // nothing may unwind through Qt's painting.
  QString shownText(const runtime::Object& field);
  // The tooltip of the button at `at` (the view's pixels): its face's words and its key
  // ("Locate (Alt+I)"); empty where no button lies.
  QString toolTipAt(QPoint at) const;
  // A double-click on a row of a list: Enter on it, for `form` while it is the active form.
  void enterOnList(runtime::FormObject& form);

 signals:
  void input(const std::function<void()>& run, bool pointerMove);
  void keyPressed(const std::string& vChar, const std::string& text);
  void unclaimedMnemonic(QChar letter);
  void statusText(const QString& text);
  void closeAsked();

 protected:
  bool event(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }

 private:
  runtime::Point twipsAt(const QPointF& p) const;
  void syncEditor();
  void feed(const std::function<void()>& run, bool pointerMove = false) { emit input(run, pointerMove); }

  runtime::FormObject* form_;
  std::uint64_t round_ = 0;  // the sync round of the last syncObjects
  std::vector<ObjectWidget*> pages_;
  bool leftDown_ = false;
  FieldEditor* editor_ = nullptr;
  runtime::Object* editorField_ = nullptr;  // the field the editor shows; valid while attached
  std::optional<QPoint> pressAt_;           // a press being fed: where the caret goes in a field it focuses
};

}  // namespace oe::host
