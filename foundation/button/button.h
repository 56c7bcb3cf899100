#pragma once
// The bitmap push button: a transparent box whose face is a pair of pictures, and whose
// press-and-release behaviour is built from the runtime's mouse events.
//
// A Button is three objects and one flag: the box itself (it receives the mouse events and
// carries the five shared methods and the action), `btnDown` (first child, the down picture,
// always visible) and `btnUp` (second child, drawn above it). The press shows by hiding `btnUp`.
// `btnIsDown` is true while a press that began on this button is in progress.
//
//   state         btnIsDown  btnUp
//   up            false      visible   no press of this button in progress
//   held          true       hidden    the press began here; the pointer is over the button
//   held-outside  true       visible   the press began here; the pointer was dragged off
//
// The action (the button's pushButton method, attached with onPushButton) runs exactly when
// the press began on this button and the pointer is over it at the release; the button is up
// again before the action starts. Calling pushButton() directly runs the action and changes
// neither picture nor flag.
//
// FindButton adds one step at the press: it turns an indicator green first.
//
// accelerators(table) is the keyPhysical method a form gives its accelerator letters: a key
// whose target is the form itself pushes the button of the first matching letter; a key on its
// way to an object (the pre-filter pass) is left alone, and an unmatched key keeps its effect.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/event.h"
#include "runtime/object.h"

namespace oe::button {

// The ten faces; buttons with the same face share the same pair of pictures.
enum class Face { Ok, Cancel, MoreInfo, Locate, LocateNext, Done, New, ResetDefaults, TakeOrder, LocatePart };
inline constexpr int kFaceCount = 10;

// The picture file of a face: "<faces dir>/<stem>_up.bmp" or "_down.bmp". Each is a 63 x 39
// pixel, 4-bit, uncompressed BMP with the standard 16-colour palette.
std::string faceStem(Face face);
// The face of a button with an accelerator letter underlines that letter: its stem is
// "<stem>_<letter in lower case>" (the letters the forms use have one: C, A, O, I, N, P, L); any
// other key keeps the plain face.
std::string faceFile(Face face, bool down, const std::string& key = {});
// The folder the picture files are read from; by default the faces folder of the source tree.
const std::string& facesDir();
// The words a face shows ("Take Order"): what a screen reader calls a button with that face.
std::string faceText(Face face);
void setFacesDir(std::string dir);

class Button : public runtime::Object {
 public:
  // `rect` in twips; the pictures fill it, inset 9 twips at the top left.
  Button(std::string name, runtime::Rect rect, Face face);

  bool btnIsDown() const { return btnIsDown_; }
  runtime::Object& btnDown() const { return *down_; }
  runtime::Object& btnUp() const { return *up_; }
  Face face() const { return face_; }
  // The key that pushes the button: an accelerator letter, or a key name ("Ctrl+Enter"). Set by
  // the form's accelerator table (accelerators below): the button then shows the face with its
  // letter underlined, and its keyName says the key ("Alt+I").
  void setKey(const std::string& letter);

 protected:
  // Step 2 of every button: the down picture shows and the press is on.
  void pressed();

 private:
  Face face_;
  bool btnIsDown_ = false;
  runtime::Object* down_;
  runtime::Object* up_;
};

// The find buttons' variant: the press first sets the indicator's colour to green.
// REQUIRES: `light` outlives the button (both belong to one form).
class FindButton : public Button {
 public:
  FindButton(std::string name, runtime::Rect rect, Face face, runtime::Object& light);
};

// One accelerator: a letter (or a key name such as "Ctrl+Enter", matched without regard to case)
// and the button it pushes.
struct Accelerator {
  std::string letter;
  runtime::Object* button;
};

// The form's keyPhysical method for this table of letters. Each button of the table takes its
// letter as its key (Button::setKey).
std::function<void(runtime::KeyEvent&)> accelerators(std::vector<Accelerator> table);

}  // namespace oe::button
