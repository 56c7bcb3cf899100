#pragma once
// The widgets of one open form: a FormView is the form's window content; each runtime object
// becomes a child widget at its place (twips to pixels, 15 twips a pixel at 96 dpi), pages as a
// stack of which the current one shows.
//
// What the widgets draw (a later sibling lies above an earlier one):
//   page, form  their colour, light grey when none is set
//   box         its colour when set, else nothing (a transparent container)
//   bitmap      its picture file, at its natural size, or fitted whole into its place when that
//               has another size
//   text        its content, wrapped, on its colour when set
//   ellipse     filled with its colour
//   field       its label at the left, then the value in its display format (the clerk's text
//               while editing), on its colour (white when none is set), with a caret when focused;
//               amounts and counts ("Windows $", "Integer") right-aligned
// Editing a field is the runtime's: keys append and Backspace removes the last character.
// The widgets take no input themselves (they are transparent for the mouse): the FormView
// receives every mouse event of the form and hands positions in twips to the runtime, which finds
// the object (hit tests, crossings, the release to the pressed object). Keys go through the key
// map (key_map.h) and HostWindow::pressKey.
//
// Table frames: an object that the form's data model shows as a table frame becomes a QTableView
// over a FrameModel (frame_model.h), a child of the FormView laid over the frame's place: rows in
// windows, read again on the clerk's input, the current record selected, the focused column's
// cell drawn as the field being typed into; a press on a cell moves the focus to that column and
// the record to that row. The table never takes the keyboard focus.
//
// Lifetime: a FormView refers to its FormObject only while the form is open; the host window
// calls detach() the moment the form leaves the runtime's open forms, and a detached view never
// touches the runtime again.

#include <QWidget>

#include "runtime/form.h"

namespace oe::host {

class HostWindow;
class ObjectWidget;

inline constexpr int kTwipsPerPixel = 15;
inline int toPixels(int twips) { return twips / kTwipsPerPixel; }
inline int toTwips(int pixels) { return pixels * kTwipsPerPixel; }

class FormView : public QWidget {
  Q_OBJECT

 public:
  FormView(HostWindow& host, runtime::FormObject& form, QWidget* parent = nullptr);
  ~FormView() override;

  runtime::FormObject* form() const { return form_; }
  void detach();
  // Brings every object widget in line with its object (place, visibility, content).
  // `reread`: table frames read their rows again (see ObjectWidget::sync in form_view.cpp).
  void syncObjects(bool reread);
  HostWindow& host() const { return host_; }
  // The widget of an object of this form, or nullptr.
  QWidget* widgetOf(const runtime::Object& object) const;
  // Where an object lies in this view, in pixels.
  QRect pixelRect(const runtime::Object& object) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }

 private:
  runtime::Point twipsAt(const QPointF& p) const;

  HostWindow& host_;
  runtime::FormObject* form_;
  std::vector<ObjectWidget*> pages_;
  bool leftDown_ = false;
};

}  // namespace oe::host
