// The bitmap push button driven through the runtime's mouse and key events: every row of its
// transition table, the find-button variant, the accelerator letters, and the face files.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>

#include "button/button.h"
#include "runtime/runtime.h"
#include "runtime/scripted_desk.h"

namespace oe::button {
namespace {

using runtime::FormObject;
using runtime::Point;

// Points are in form coordinates. Button A covers x 1000 to 1957 and y 1000 to 1594, so (1400,
// 1300) lies inside it; B has the same size from x 3000, so (3400, 1300) lies inside B. Moving or
// resizing a button in Pad means checking these points again.
constexpr Point kOverA{1400, 1300};
constexpr Point kOverB{3400, 1300};
constexpr Point kOff{6000, 3000};  // empty page

// Reads the flag and the up picture together, so a handler that changes one without the other
// shows as a wrong word. The down picture plays no part here; TransitionTable checks it at the end
// of each row.
std::string state(const Button& b) {
  if (!b.btnIsDown() && b.btnUp().visible()) return "up";
  if (b.btnIsDown() && !b.btnUp().visible()) return "held";
  if (b.btnIsDown() && b.btnUp().visible()) return "outside";
  return "broken";  // up picture hidden with no press: the button would look stuck
}

// A form with two buttons, a find indicator, a field and the accelerator table {I: A, N: B}.
struct Pad {
  // The builder must be registered before openForm, which runs it and so fills in the pointers
  // that the tests use.
  Pad() {
    rt.registerFormBuilder("Pad", [this](FormObject& f) {
      f.setTitle("Pad");
      f.setSize(8000, 5000);
      // The light is made before button B, because FindButton takes a reference to it in its
      // constructor.
      light = &f.page(1).ellipse("light", {5000, 200, 300, 300}, runtime::DarkGray);
      a = &f.page(1).add<Button>("btnA", runtime::Rect{1000, 1000, 957, 594}, Face::Ok);
      b = &f.page(1).add<FindButton>("btnB", runtime::Rect{3000, 1000, 957, 594}, Face::Locate, *light);
      // The action records the button's state at the moment it runs, so "A:up" shows that the
      // button was already released and "A:held" that a press was still on.
      a->onPushButton([this] { actions.push_back("A:" + state(*a)); });
      b->onPushButton([this] {
        // B's action plays the part of a search: it logs itself, then turns the light back from
        // the green set at the press.
        actions.push_back("B:" + state(*b));
        light->setColor(runtime::DarkGray);
      });
      field = &f.page(1).field("PartID", {1000, 200, 2000, 300}, "Part Search:");
      // Must follow the creation of both buttons: the table copies the pointers as they are now,
      // and accelerators() calls setKey on each at once. Neither pairing (Ok with I, Locate with
      // N) has a lettered face, so both buttons keep their plain pictures.
      f.onKeyPhysical(accelerators({{"I", a}, {"N", b}}));
    });
    form = rt.openForm("Pad");
  }
  // The builder and the actions capture this Pad's address, so a copy would hold pointers into the
  // original's form.
  Pad(const Pad&) = delete;

  // Declared before rt because members are initialised in order and rt is constructed from it.
  runtime::ScriptedDesk desk;
  runtime::Runtime rt{desk};
  FormObject* form = nullptr;
  Button* a = nullptr;
  Button* b = nullptr;
  runtime::Object* light = nullptr;
  runtime::Object* field = nullptr;
  std::vector<std::string> actions;
};

TEST(Buttons, TransitionTable) {
  // op: m = move with no button held, d = drag with the left button held, p = press, r = release,
  // c = pushButton called on A directly. After each step: the states of A and B.
  struct Step {
    char op;
    // Not used by 'c', which calls the action without any pointer event.
    Point at;
    const char* a;
    const char* b;
  };
  struct Row {
    const char* why;
    std::vector<Step> steps;
    // The whole log in order: an empty list means that no action ran, and an action run twice
    // fails the row too.
    std::vector<std::string> actions;
  };
  // Take the press on A dragged to B: leaving A with the left button held shows its up picture but
  // keeps the flag, hence "outside". The release then finds the pointer elsewhere, so A clears the
  // flag without acting. B's flag was never set, so B stays "up" throughout.
  const Row rows[] = {
      {"press and release over the button: the action runs, with the button up",
       {{'m', kOverA, "up", "up"}, {'p', kOverA, "held", "up"}, {'r', kOverA, "up", "up"}},
       {"A:up"}},
      {"drag off and release off: up picture, no action",
       {{'m', kOverA, "up", "up"}, {'p', kOverA, "held", "up"}, {'d', kOff, "outside", "up"}, {'r', kOff, "up", "up"}},
       {}},
      {"drag off and back, release over: the action runs once",
       {{'m', kOverA, "up", "up"},
        {'p', kOverA, "held", "up"},
        {'d', kOff, "outside", "up"},
        {'d', kOverA, "held", "up"},
        {'r', kOverA, "up", "up"}},
       {"A:up"}},
      {"a press that began elsewhere, dragged across and released over: nothing changes",
       {{'m', kOff, "up", "up"}, {'p', kOff, "up", "up"}, {'d', kOverA, "up", "up"}, {'r', kOverA, "up", "up"}},
       {}},
      {"press on one button, drag to the other, release there: neither action runs",
       {{'m', kOverA, "up", "up"},
        {'p', kOverA, "held", "up"},
        {'d', kOverB, "outside", "up"},
        {'r', kOverB, "up", "up"}},
       {}},
      {"a release with no press of this button: no action", {{'m', kOverA, "up", "up"}, {'r', kOverA, "up", "up"}}, {}},
      {"moving over without a button held changes nothing",
       {{'m', kOverA, "up", "up"}, {'m', kOverB, "up", "up"}, {'m', kOff, "up", "up"}},
       {}},
      {"pushButton called directly runs the action and leaves the state as it is",
       {{'c', kOff, "up", "up"},
        {'m', kOverA, "up", "up"},
        {'p', kOverA, "held", "up"},
        {'c', kOverA, "held", "up"},
        {'r', kOverA, "up", "up"}},
       {"A:up", "A:held", "A:up"}},
  };
  for (const Row& row : rows) {
    Pad fresh;  // every row starts from a form just opened
    EXPECT_EQ(state(*fresh.a), "up");
    int i = 0;
    for (const Step& s : row.steps) {
      // There is no default case: a new op letter needs its own case here, or the step would send
      // no event and only compare states.
      switch (s.op) {
        case 'm': fresh.rt.mouseMove(*fresh.form, s.at, false); break;
        // The last argument says the left button is held; the enter and exit handlers change the
        // picture only when it is.
        case 'd': fresh.rt.mouseMove(*fresh.form, s.at, true); break;
        case 'p': fresh.rt.mouseDown(*fresh.form, s.at); break;
        case 'r': fresh.rt.mouseUp(*fresh.form, s.at); break;
        case 'c': fresh.a->pushButton(); break;
      }
      EXPECT_EQ(state(*fresh.a), s.a) << row.why << ", step " << i;
      // B is checked after every step too, so an event meant for A that disturbs B is caught at
      // once.
      EXPECT_EQ(state(*fresh.b), s.b) << row.why << ", step " << i;
      ++i;
    }
    EXPECT_EQ(fresh.actions, row.actions) << row.why;
    EXPECT_TRUE(fresh.b->btnDown().visible()) << row.why;  // the down picture never hides
  }
}

TEST(Buttons, FindButtonTurnsTheLightGreenAtThePressAndTheSearchTurnsItBack) {
  Pad pad;
  auto& rt = pad.rt;
  auto* form = pad.form;
  auto* light = pad.light;
  auto& actions = pad.actions;
  rt.mouseMove(*form, kOverB, false);
  rt.mouseDown(*form, kOverB);
  // Checked before the release, so the green can only come from the press and not from the action.
  EXPECT_EQ(light->color(), runtime::green);
  rt.mouseUp(*form, kOverB);
  EXPECT_EQ(actions, (std::vector<std::string>{"B:up"}));
  EXPECT_EQ(light->color(), runtime::DarkGray);
  // Released off the button: no search runs and the light stays green.
  rt.mouseDown(*form, kOverB);
  rt.mouseMove(*form, kOff, true);
  rt.mouseUp(*form, kOff);
  EXPECT_EQ(light->color(), runtime::green);
  // Still the one entry from the first click: releasing off the button ran no action, which is
  // also why nothing reset the light.
  EXPECT_EQ(actions.size(), 1u);
  // A plain button has no such step.
  rt.mouseMove(*form, kOverA, false);
  rt.mouseDown(*form, kOverA);
  rt.mouseUp(*form, kOverA);
  EXPECT_EQ(light->color(), runtime::green);
}

TEST(Buttons, AcceleratorLetters) {
  struct Row {
    const char* why;
    bool fieldFocused;
    const char* vChar;
    const char* text;
    // True sends the key to the form itself even when the field has the focus; false lets it go to
    // whatever has the focus.
    bool toForm;
    std::vector<std::string> actions;
    std::string fieldText;
    // Whether the form ends in edit mode, which is how the F9 row shows that the key's default
    // effect still took place.
    bool editing;
  };
  // In the second row "I" reaches the form as target, matches A first and pushes it with the
  // default left disabled, so the field stays empty. In the first row the same letter is only
  // passing the form on its way to the field, so the method returns early and the text arrives.
  const Row rows[] = {
      {"a letter typed into the field goes into the field", true, "I", "i", false, {}, "i", false},
      {"a letter at the form pushes its button, showing no press", true, "I", "", true, {"A:up"}, "", false},
      {"the table is searched in order", false, "N", "n", false, {"B:up"}, "", false},
      {"a key not in the table keeps its effect at the form", true, "F9", "", true, {}, "", true},
      {"a key not in the table keeps its effect in the field", true, "Q", "q", false, {}, "q", false},
  };
  for (const Row& row : rows) {
    Pad fresh;
    if (row.fieldFocused)
      fresh.rt.focus(*fresh.field);
    else
      fresh.rt.focus(*fresh.form);
    fresh.rt.key(row.vChar, row.text, row.toForm);
    EXPECT_EQ(fresh.actions, row.actions) << row.why;
    EXPECT_EQ(fresh.field->displayText(), row.fieldText) << row.why;
    EXPECT_EQ(fresh.form->editing(), row.editing) << row.why;
    EXPECT_EQ(state(*fresh.a), "up") << row.why;
  }
}

TEST(Faces, EveryFaceIsAPairOf63By39FourBitUncompressedPictures) {
  // The standard 16-colour palette, blue-green-red order as BMP stores it.
  // black, maroon, green, olive, navy, purple, teal, silver, grey, red, lime, yellow, blue,
  // fuchsia, aqua, white.
  const uint8_t palette[16][3] = {{0, 0, 0},       {0, 0, 128},   {0, 128, 0},   {0, 128, 128},
                                  {128, 0, 0},     {128, 0, 128}, {128, 128, 0}, {192, 192, 192},
                                  {128, 128, 128}, {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
                                  {255, 0, 0},     {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
  // Reads two bytes, low byte first. The cast to uint8_t comes before widening because char may be
  // signed, and a byte such as 0x80 would otherwise spread its sign bit over the result.
  auto u16 = [](const std::string& s, std::size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
  };
  // Low half first, then the high half shifted up: bytes 76 00 00 00 in hex give 118.
  auto u32 = [&](const std::string& s, std::size_t at) { return u16(s, at) | u16(s, at + 2) << 16; };
  // Every face, and the face of each accelerator letter the forms use (its letter underlined).
  std::vector<std::pair<Face, std::string>> faces;
  // Relies on the enumerators running from 0 without gaps and on kFaceCount matching them; a face
  // added without raising the count would not be checked.
  for (int i = 0; i < kFaceCount; ++i) faces.emplace_back(static_cast<Face>(i), "");
  // These pairs must agree with hasKeyedFace in button.cpp. A pair it does not know falls back to
  // the plain file and then fails the comparison with the plain face below.
  for (auto [face, letter] : std::vector<std::pair<Face, const char*>>{{Face::MoreInfo, "C"},
                                                                       {Face::MoreInfo, "P"},
                                                                       {Face::New, "A"},
                                                                       {Face::TakeOrder, "O"},
                                                                       {Face::Locate, "I"},
                                                                       {Face::LocateNext, "N"},
                                                                       {Face::LocatePart, "L"}})
    faces.emplace_back(face, letter);
  for (const auto& [face, letter] : faces) {
    std::string pictures[2];
    for (int down = 0; down < 2; ++down) {
      const std::string path = faceFile(face, down == 1, letter);
      std::ifstream in(path, std::ios::binary);
      ASSERT_TRUE(in) << path;
      // The extra parentheses around the first argument keep this from being parsed as a function
      // declaration.
      const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // An assertion that stops the test, because the header and palette reads below index the
      // string up to byte 117 without checking.
      ASSERT_GE(s.size(), 118u) << path;
      EXPECT_EQ(s.substr(0, 2), "BM") << path;
      EXPECT_EQ(u32(s, 2), s.size()) << path;
      EXPECT_EQ(u32(s, 10), 118u) << path;  // 14 + 40 + 16 * 4
      EXPECT_EQ(u32(s, 14), 40u) << path;
      EXPECT_EQ(u32(s, 18), 63u) << path;
      // A positive height means the rows are stored bottom-up; a top-down picture stores a
      // negative height and would fail here.
      EXPECT_EQ(u32(s, 22), 39u) << path;
      EXPECT_EQ(u16(s, 28), 4u) << path;              // bits per pixel
      EXPECT_EQ(u32(s, 30), 0u) << path;              // BI_RGB: uncompressed
      // 63 pixels of 4 bits are 252 bits, padded to 256, or 32 bytes a row; 39 rows make 1248
      // bytes, and the file 1366.
      EXPECT_EQ(s.size(), 118u + 32u * 39u) << path;  // rows of 63 nibbles padded to 32 bytes
      // The palette starts at byte 54, after the two headers, with 4 bytes a colour. Only the
      // three colour bytes are compared; the fourth is reserved.
      for (int c = 0; c < 16; ++c)
        for (int k = 0; k < 3; ++k)
          EXPECT_EQ(static_cast<uint8_t>(s[54 + c * 4 + k]), palette[c][k]) << path << " colour " << c;
      // Keeps the pixels alone, so that the comparisons below are about what is drawn.
      pictures[down] = s.substr(118);
    }
    // The press is shown only by swapping these two pictures, so identical ones would make it
    // invisible.
    EXPECT_NE(pictures[0], pictures[1]) << faceStem(face) << letter;
    if (!letter.empty()) {
      std::ifstream plain(faceFile(face, false), std::ios::binary);
      const std::string s((std::istreambuf_iterator<char>(plain)), std::istreambuf_iterator<char>());
      // The plain faces come first in the list, so this file has already passed the size check and
      // substr(118) stays in range.
      EXPECT_NE(s.substr(118), pictures[0]) << faceStem(face) << ": the face of " << letter << " shows it";
    }
  }
  // Only paths are compared here. A key name longer than one character skips the letter lookup,
  // while "X" is looked up and matches no face; both end at the plain stem.
  EXPECT_EQ(faceFile(Face::MoreInfo, false, "Ctrl+Enter"), faceFile(Face::MoreInfo, false)) << "a key no face shows";
  EXPECT_EQ(faceFile(Face::Ok, false, "X"), faceFile(Face::Ok, false)) << "a letter with no face of its own";
}

}  // namespace
}  // namespace oe::button
