// Draws the ten bitmap push button faces, each as an up and a down picture: 63 x 39 pixels,
// 4 bits per pixel with the standard 16-colour palette, uncompressed BMP; and the faces of the
// buttons that have an accelerator letter, which underline it: in the caption where it has the
// letter, else after it in brackets ("More Info (C)"), as menus show a key their text lacks.
//
// Usage: oe_make_faces OUTPUT_DIR   (writes <stem>_up.bmp and <stem>_down.bmp for every face;
// a face with a letter has the stem <face stem>_<letter in lower case>)
//
// Up: a raised light-grey face: black outline, two-pixel white edge at the top and left, two-pixel
// dark-grey edge at the bottom and right; the icon at the left and the caption beside it.
// Down: the same face pressed in: black outline, dark-grey edge at the top and left, icon and
// caption one pixel lower and further right, the caption of some faces inside a dotted frame.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../common/bmp4.h"

namespace {

using namespace oe::tools;  // the palette's colour names

constexpr int kW = 63;
constexpr int kH = 39;

struct Canvas {
  uint8_t px[kH][kW];
  int dx = 0, dy = 0;  // offset of icon and caption (the pressed shift)
  explicit Canvas(uint8_t fill) {
    for (auto& row : px)
      for (auto& p : row) p = fill;
  }
  void raw(int x, int y, uint8_t c) {
    if (x >= 0 && y >= 0 && x < kW && y < kH) px[y][x] = c;
  }
  void set(int x, int y, uint8_t c) { raw(x + dx, y + dy, c); }
  void fill(int x0, int y0, int x1, int y1, uint8_t c) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) set(x, y, c);
  }
  void frame(int x0, int y0, int x1, int y1, uint8_t c) {
    for (int x = x0; x <= x1; ++x) set(x, y0, c), set(x, y1, c);
    for (int y = y0; y <= y1; ++y) set(x0, y, c), set(x1, y, c);
  }
  void line(int x0, int y0, int x1, int y1, uint8_t c, int thick = 1) {
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int ex = std::abs(x1 - x0), ey = -std::abs(y1 - y0), err = ex + ey;
    for (;;) {
      for (int t = 0; t < thick; ++t) set(x0, y0 + t, c);
      if (x0 == x1 && y0 == y1) break;
      const int e2 = 2 * err;
      if (e2 >= ey) err += ey, x0 += sx;
      if (e2 <= ex) err += ex, y0 += sy;
    }
  }
  void disc(int cx, int cy, int r, uint8_t c) {
    for (int y = -r; y <= r; ++y)
      for (int x = -r; x <= r; ++x)
        if (x * x + y * y <= r * r + r / 2) set(cx + x, cy + y, c);
  }
};

// ---- caption font: 7 rows, proportional widths; '#' is ink.
const std::map<char, std::vector<std::string>>& font() {
  static const std::map<char, std::vector<std::string>> f = {
      {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
      {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
      {'C', {".###", "#...", "#...", "#...", "#...", "#...", ".###"}},
      {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
      {'I', {"###", ".#.", ".#.", ".#.", ".#.", ".#.", "###"}},
      {'L', {"#...", "#...", "#...", "#...", "#...", "#...", "####"}},
      {'N', {"#...#", "##..#", "##..#", "#.#.#", "#..##", "#..##", "#...#"}},
      {'D', {"###.", "#..#", "#..#", "#..#", "#..#", "#..#", "###."}},
      {'R', {"###.", "#..#", "#..#", "###.", "#.#.", "#..#", "#..#"}},
      {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
      {'P', {"###.", "#..#", "#..#", "###.", "#...", "#...", "#..."}},
      {'A', {".##.", "#..#", "#..#", "####", "#..#", "#..#", "#..#"}},
      {'(', {".#", "#.", "#.", "#.", "#.", "#.", ".#"}},
      {')', {"#.", ".#", ".#", ".#", ".#", ".#", "#."}},
      {'a', {"....", "....", ".##.", "...#", ".###", "#..#", ".###"}},
      {'n', {"....", "....", "###.", "#..#", "#..#", "#..#", "#..#"}},
      {'c', {"...", "...", ".##", "#..", "#..", "#..", ".##"}},
      {'e', {"....", "....", ".##.", "#..#", "####", "#...", ".##."}},
      {'l', {"#", "#", "#", "#", "#", "#", "#"}},
      {'o', {"....", "....", ".##.", "#..#", "#..#", "#..#", ".##."}},
      {'r', {"...", "...", "#.#", "##.", "#..", "#..", "#.."}},
      {'f', {".##", "#..", "###", "#..", "#..", "#..", "#.."}},
      {'t', {".#.", ".#.", "###", ".#.", ".#.", ".#.", "..#"}},
      {'x', {"...", "...", "#.#", "#.#", ".#.", "#.#", "#.#"}},
      {'w', {".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."}},
      {'s', {"...", "...", ".##", "#..", ".#.", "..#", "##."}},
      {'k', {"#...", "#...", "#..#", "#.#.", "##..", "#.#.", "#..#"}},
      {'d', {"...#", "...#", ".###", "#..#", "#..#", "#..#", ".###"}},
      {'u', {"....", "....", "#..#", "#..#", "#..#", "#..#", ".###"}},
      {'.', {".", ".", ".", ".", ".", ".", "#"}},
      {' ', {"..", "..", "..", "..", "..", "..", ".."}},
  };
  return f;
}

int textWidth(const std::string& s) {
  int w = 0;
  for (char ch : s) w += static_cast<int>(font().at(ch)[0].size()) + 1;
  return w > 0 ? w - 1 : 0;
}

// Draws `s` with its top left at (x, y); returns the x range of character `mark` (for underlining).
std::pair<int, int> drawText(Canvas& c, int x, int y, const std::string& s, int mark) {
  std::pair<int, int> marked{-1, -1};
  for (int i = 0; i < static_cast<int>(s.size()); ++i) {
    const auto& g = font().at(s[static_cast<std::size_t>(i)]);
    const int w = static_cast<int>(g[0].size());
    for (int r = 0; r < 7; ++r)
      for (int k = 0; k < w; ++k)
        if (g[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] == '#') c.set(x + k, y + r, Black);
    if (i == mark) marked = {x, x + w - 1};
    x += w + 1;
  }
  return marked;
}

// ---- icons, each in a 16 x 16 box at (x, y)
enum class Icon { Tick, Cross, Cabinet, Glass, Sheet, Chevrons, Invoice };

void drawIcon(Canvas& c, Icon icon, int x, int y, bool down) {
  switch (icon) {
    case Icon::Tick:
      c.line(x + 1, y + 8, x + 5, y + 12, Green, 3);
      c.line(x + 5, y + 12, x + 14, y + 2, Green, 3);
      c.line(x + 2, y + 8, x + 5, y + 11, Lime, 1);
      c.line(x + 5, y + 11, x + 13, y + 2, Lime, 1);
      break;
    case Icon::Cross:
      c.line(x + 2, y + 2, x + 13, y + 12, Red, 3);
      c.line(x + 13, y + 2, x + 2, y + 12, Red, 3);
      c.line(x + 3, y + 2, x + 13, y + 11, Maroon, 1);
      break;
    case Icon::Cabinet: {
      // A two-drawer cabinet; in the down picture the top drawer is pulled open.
      c.fill(x + 2, y + 1, x + 12, y + 15, Olive);
      c.frame(x + 2, y + 1, x + 12, y + 15, Black);
      c.line(x + 2, y + 8, x + 12, y + 8, Black);
      c.fill(x + 6, y + 11, x + 8, y + 12, Yellow);  // lower drawer handle
      if (down) {
        c.fill(x + 3, y + 2, x + 11, y + 7, Black);  // the open slot
        c.fill(x + 5, y + 3, x + 15, y + 9, Olive);  // drawer pulled out to the front right
        c.frame(x + 5, y + 3, x + 15, y + 9, Black);
        c.line(x + 6, y + 4, x + 14, y + 4, White);  // papers inside
        c.fill(x + 9, y + 6, x + 11, y + 7, Yellow);
      } else {
        c.fill(x + 6, y + 4, x + 8, y + 5, Yellow);
      }
      break;
    }
    case Icon::Glass:
      c.disc(x + 6, y + 6, 5, Black);
      c.disc(x + 6, y + 6, 4, Aqua);
      c.set(x + 4, y + 4, White), c.set(x + 5, y + 3, White), c.set(x + 3, y + 5, White);
      c.line(x + 10, y + 10, x + 14, y + 14, Maroon, 2);
      c.line(x + 11, y + 10, x + 15, y + 14, Maroon, 2);
      break;
    case Icon::Sheet:
      c.fill(x + 3, y + 1, x + 12, y + 15, White);
      c.frame(x + 3, y + 1, x + 12, y + 15, Black);
      c.fill(x + 10, y + 1, x + 12, y + 3, Silver);  // folded corner
      c.line(x + 9, y + 1, x + 9, y + 4, Black), c.line(x + 9, y + 4, x + 12, y + 4, Black);
      c.line(x + 9, y + 1, x + 12, y + 4, Black);
      for (int r = 7; r <= 13; r += 2) c.line(x + 5, y + r, x + 10, y + r, Grey);
      break;
    case Icon::Chevrons:
      for (int k = 0; k < 2; ++k) {
        const int ox = x + 1 + 7 * k;
        c.line(ox + 6, y + 2, ox + 1, y + 7, Green, 2);
        c.line(ox + 1, y + 7, ox + 6, y + 12, Green, 2);
        c.line(ox + 7, y + 2, ox + 2, y + 7, Lime, 1);
      }
      break;
    case Icon::Invoice:
      c.fill(x + 2, y + 0, x + 13, y + 15, White);
      c.frame(x + 2, y + 0, x + 13, y + 15, Black);
      c.fill(x + 3, y + 1, x + 12, y + 3, Navy);  // letterhead
      for (int r = 6; r <= 10; r += 2) c.line(x + 4, y + r, x + 11, y + r, Grey);
      c.line(x + 8, y + 13, x + 11, y + 13, Red);  // the total
      c.line(x + 8, y + 12, x + 11, y + 12, Black);
      break;
  }
}

struct FaceDef {
  std::string stem;
  Icon icon;
  std::vector<std::string> caption;  // one or two lines
  bool dottedFrame;                  // the pressed caption sits inside a dotted frame
  char key = 0;                      // the accelerator letter the face underlines, if any
};

// The line and character of the key letter in the caption, or {-1, -1}.
std::pair<int, int> keyAt(const FaceDef& face) {
  if (!face.key) return {-1, -1};
  for (int l = 0; l < static_cast<int>(face.caption.size()); ++l) {
    const std::string& s = face.caption[static_cast<std::size_t>(l)];
    for (int i = 0; i < static_cast<int>(s.size()); ++i)
      if (std::toupper(static_cast<unsigned char>(s[static_cast<std::size_t>(i)])) == face.key) return {l, i};
  }
  return {-1, -1};
}

// A face with its key: the key letter underlined in the caption, or added to it in brackets (on
// the last line when it fits there, else on a line of its own).
FaceDef keyed(FaceDef face, char key) {
  face.key = key;
  face.stem += std::string("_") + char(std::tolower(static_cast<unsigned char>(key)));
  if (keyAt(face).first >= 0) return face;
  const std::string tag = std::string("(") + key + ")";
  std::string& last = face.caption.back();
  if (textWidth(last + " " + tag) <= 38)
    last += " " + tag;
  else
    face.caption.push_back(tag);
  return face;
}

// The faces; a button with an accelerator letter shows the face with that letter. No other face
// underlines anything: an underline is a key.
const std::vector<FaceDef>& faces() {
  static const std::vector<FaceDef> f = [] {
    const FaceDef ok{"ok", Icon::Tick, {"OK"}, true}, cancel{"cancel", Icon::Cross, {"Cancel"}, true},
        moreInfo{"more_info", Icon::Cabinet, {"More", "Info"}, false}, locate{"locate", Icon::Glass, {"Locate"}, false},
        locateNext{"locate_next", Icon::Glass, {"Locate", "Next..."}, false}, done{"done", Icon::Tick, {"Done"}, true},
        add{"new", Icon::Sheet, {"New"}, true}, reset{"reset_defaults", Icon::Chevrons, {"Reset", "Defaults"}, false},
        takeOrder{"take_order", Icon::Invoice, {"Take", "Order"}, false},
        locatePart{"locate_part", Icon::Glass, {"Locate", "Part"}, false};
    std::vector<FaceDef> all = {ok, cancel, moreInfo, locate, locateNext, done, add, reset, takeOrder, locatePart};
    // The letters of the forms' buttons: Customer browser C, A, O; Parts browser I, N, P; the
    // Order form's Locate Part L.
    for (const auto& [face, key] : std::vector<std::pair<FaceDef, char>>{{moreInfo, 'C'},
                                                                         {moreInfo, 'P'},
                                                                         {add, 'A'},
                                                                         {takeOrder, 'O'},
                                                                         {locate, 'I'},
                                                                         {locateNext, 'N'},
                                                                         {locatePart, 'L'}})
      all.push_back(keyed(face, key));
    return all;
  }();
  return f;
}

Canvas draw(const FaceDef& face, bool down) {
  Canvas c(Silver);
  // Edges, unshifted.
  for (int x = 0; x < kW; ++x) c.raw(x, 0, Black), c.raw(x, kH - 1, Black);
  for (int y = 0; y < kH; ++y) c.raw(0, y, Black), c.raw(kW - 1, y, Black);
  if (down) {
    for (int x = 1; x < kW - 1; ++x) c.raw(x, 1, Grey);
    for (int y = 1; y < kH - 1; ++y) c.raw(1, y, Grey);
    c.dx = c.dy = 1;
  } else {
    for (int k = 1; k <= 2; ++k) {
      for (int x = k; x < kW - k; ++x) c.raw(x, k, White), c.raw(x, kH - 1 - k, Grey);
      for (int y = k; y < kH - k; ++y) c.raw(k, y, White), c.raw(kW - 1 - k, y, Grey);
    }
  }
  drawIcon(c, face.icon, 4, (kH - 16) / 2, down);
  // The caption, centred in the area right of the icon.
  constexpr int kLeft = 22, kRight = 59;
  const int lines = static_cast<int>(face.caption.size());
  const int height = 9 * lines - 2;
  const auto [keyLine, keyChar] = keyAt(face);
  const int top = (kH - height) / 2;
  int minX = kW, maxX = 0;
  for (int i = 0; i < lines; ++i) {
    const std::string& s = face.caption[static_cast<std::size_t>(i)];
    const int w = textWidth(s);
    const int x = kLeft + (kRight - kLeft + 1 - w) / 2;
    const int y = top + 9 * i;
    minX = std::min(minX, x), maxX = std::max(maxX, x + w - 1);
    const auto marked = drawText(c, x, y, s, i == keyLine ? keyChar : -1);
    if (marked.first >= 0) c.line(marked.first, y + 8, marked.second, y + 8, Black);
  }
  if (down && face.dottedFrame) {
    const int x0 = minX - 2, x1 = maxX + 2, y0 = top - 2, y1 = top + height + 1;
    for (int x = x0; x <= x1; ++x)
      if ((x - x0) % 2 == 0) c.set(x, y0, Black), c.set(x, y1, Black);
    for (int y = y0; y <= y1; ++y)
      if ((y - y0) % 2 == 0) c.set(x0, y, Black), c.set(x1, y, Black);
  }
  return c;
}

// 72 dpi, every colour of the palette counted as used.
std::string bmp(const Canvas& c) {
  return oe::tools::bmp4(
      kW, kH, [&c](int x, int y) { return c.px[y][x]; }, 2835, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  for (const FaceDef& face : faces())
    for (bool down : {false, true}) {
      const std::string path = dir + "/" + face.stem + (down ? "_down.bmp" : "_up.bmp");
      std::ofstream out(path, std::ios::binary);
      const std::string data = bmp(draw(face, down));
      out.write(data.data(), static_cast<std::streamsize>(data.size()));
      if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
    }
  return 0;
}
