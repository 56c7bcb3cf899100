#include "button/button.h"

#include <cctype>

#include "runtime/value.h"

namespace oe::button {

using runtime::MouseEvent;
using runtime::Rect;

namespace {
std::string& facesFolder() {
  static std::string dir = OE_FACES_DIR;
  return dir;
}
}  // namespace

std::string faceStem(Face face) {
  switch (face) {
    case Face::Ok: return "ok";
    case Face::Cancel: return "cancel";
    case Face::MoreInfo: return "more_info";
    case Face::Locate: return "locate";
    case Face::LocateNext: return "locate_next";
    case Face::Done: return "done";
    case Face::New: return "new";
    case Face::ResetDefaults: return "reset_defaults";
    case Face::TakeOrder: return "take_order";
    case Face::LocatePart: return "locate_part";
  }
  return "ok";
}

std::string faceText(Face face) {
  switch (face) {
    case Face::Ok: return "OK";
    case Face::Cancel: return "Cancel";
    case Face::MoreInfo: return "More Info";
    case Face::Locate: return "Locate";
    case Face::LocateNext: return "Locate Next";
    case Face::Done: return "Done";
    case Face::New: return "New";
    case Face::ResetDefaults: return "Reset Defaults";
    case Face::TakeOrder: return "Take Order";
    case Face::LocatePart: return "Locate Part";
  }
  return "OK";
}

namespace {
// The letters that have a face of their own with the letter underlined (tools/faces).
bool hasKeyedFace(Face face, char letter) {
  switch (letter) {
    case 'C':
    case 'P': return face == Face::MoreInfo;
    case 'A': return face == Face::New;
    case 'O': return face == Face::TakeOrder;
    case 'I': return face == Face::Locate;
    case 'N': return face == Face::LocateNext;
    case 'L': return face == Face::LocatePart;
    default: return false;
  }
}
}  // namespace

std::string faceFile(Face face, bool down, const std::string& key) {
  std::string stem = faceStem(face);
  if (key.size() == 1 && hasKeyedFace(face, runtime::upper(key)[0]))
    stem += "_" + std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key[0]))));
  return facesFolder() + "/" + stem + (down ? "_down.bmp" : "_up.bmp");
}

const std::string& facesDir() { return facesFolder(); }
void setFacesDir(std::string dir) { facesFolder() = std::move(dir); }

Button::Button(std::string name, Rect rect, Face face)
    : Object(runtime::ObjectKind::Box, std::move(name), rect), face_(face) {
  constexpr int kInset = 9;
  const Rect picture{kInset, kInset, rect.width > kInset ? rect.width - kInset : 0,
                     rect.height > kInset ? rect.height - kInset : 0};
  down_ = &bitmap("btnDown", picture, faceFile(face, true));
  up_ = &bitmap("btnUp", picture, faceFile(face, false));
  setAccessibleName(faceText(face));

  // 1. open: both pictures visible, no press.
  onOpen([this](runtime::Event&) {
    up_->setVisible(true);
    down_->setVisible(true);
    btnIsDown_ = false;
  });
  // 2. mouseDown (rises from the pictures to the button).
  onMouseDown([this](MouseEvent&) { pressed(); });
  // 3. mouseUp: up again in every case; the action only for a press that began here and ends
  //    over the button, and only after the button is up and free.
  onMouseUp([this](MouseEvent&) {
    up_->setVisible(true);
    if (!(btnIsDown_ && hasMouse())) {
      btnIsDown_ = false;
      return;
    }
    btnIsDown_ = false;
    pushButton();
  });
  // 4. mouseEnter: back in with the press of this button still on.
  onMouseEnter([this](MouseEvent& ev) {
    if (ev.isLeftDown() && btnIsDown_) up_->setVisible(false);
  });
  // 5. mouseExit: dragged off with the left button held; the press stays on.
  onMouseExit([this](MouseEvent& ev) {
    if (ev.isLeftDown()) up_->setVisible(true);
  });
}

void Button::setKey(const std::string& letter) {
  // A letter is an Alt-key accelerator; a key name ("Ctrl+Enter") is the key itself.
  setKeyName(letter.size() == 1 ? "Alt+" + runtime::upper(letter) : letter);
  down_->setBitmapFile(faceFile(face_, true, letter));
  up_->setBitmapFile(faceFile(face_, false, letter));
}

void Button::pressed() {
  up_->setVisible(false);
  btnIsDown_ = true;
}

FindButton::FindButton(std::string name, Rect rect, Face face, runtime::Object& light)
    : Button(std::move(name), rect, face) {
  onMouseDown([this, &light](MouseEvent&) {
    light.setColor(runtime::green);
    pressed();
  });
}

std::function<void(runtime::KeyEvent&)> accelerators(std::vector<Accelerator> table) {
  for (const Accelerator& a : table)
    if (auto* b = dynamic_cast<Button*>(a.button)) b->setKey(a.letter);
  return [table = std::move(table)](runtime::KeyEvent& ev) {
    if (ev.isPreFilter()) return;  // on its way to an object: it reaches it unchanged
    const std::string key = runtime::upper(ev.vChar());
    ev.disableDefault();
    for (const Accelerator& a : table)
      if (runtime::upper(a.letter) == key) {
        a.button->pushButton();
        return;
      }
    ev.enableDefault();  // no letter matched: the key keeps its effect
  };
}

}  // namespace oe::button
