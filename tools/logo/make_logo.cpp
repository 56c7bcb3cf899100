// Draws the logo of the about panel: 286 x 325 pixels, 4 bits per pixel with the standard
// 16-colour palette, uncompressed BMP (bottom-up rows, each padded to four bytes).
//
// Usage: oe_make_logo OUTPUT.bmp
//
// The picture: a clipboard holding an order sheet (ticked lines) with a parts crate in front of
// it, on a blue panel that fades to navy, and the words ORDER ENTRY in a banner below.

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

constexpr int kW = 286;
constexpr int kH = 325;

uint8_t px[kH][kW];

void set(int x, int y, uint8_t c) {
  if (x >= 0 && y >= 0 && x < kW && y < kH) px[y][x] = c;
}
void fill(int x0, int y0, int x1, int y1, uint8_t c) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) set(x, y, c);
}
void frame(int x0, int y0, int x1, int y1, uint8_t c, int thick = 1) {
  for (int t = 0; t < thick; ++t) {
    fill(x0 + t, y0 + t, x1 - t, y0 + t, c);
    fill(x0 + t, y1 - t, x1 - t, y1 - t, c);
    fill(x0 + t, y0 + t, x0 + t, y1 - t, c);
    fill(x1 - t, y0 + t, x1 - t, y1 - t, c);
  }
}
// A rectangle with its corners cut round by radius r.
void roundRect(int x0, int y0, int x1, int y1, int r, uint8_t c) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const int cx = x < x0 + r ? x0 + r : (x > x1 - r ? x1 - r : x);
      const int cy = y < y0 + r ? y0 + r : (y > y1 - r ? y1 - r : y);
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) set(x, y, c);
    }
}
void line(int x0, int y0, int x1, int y1, uint8_t c, int thick) {
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int ex = std::abs(x1 - x0), ey = -std::abs(y1 - y0), err = ex + ey;
  for (;;) {
    fill(x0, y0, x0 + thick - 1, y0 + thick - 1, c);
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    if (e2 >= ey) err += ey, x0 += sx;
    if (e2 <= ex) err += ex, y0 += sy;
  }
}

// ---- banner font: 5 x 7 cells, '#' is ink, drawn at a scale.
const std::map<char, std::vector<std::string>>& font() {
  static const std::map<char, std::vector<std::string>> f = {
      {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
      {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
      {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
      {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
      {'N', {"#...#", "##..#", "##..#", "#.#.#", "#..##", "#..##", "#...#"}},
      {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
      {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
      {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
  };
  return f;
}

void text(int x, int y, const std::string& s, int scale, uint8_t c) {
  for (char ch : s) {
    const auto& glyph = font().at(ch);
    for (int r = 0; r < 7; ++r)
      for (int col = 0; col < 5; ++col)
        if (glyph[r][col] == '#')
          fill(x + col * scale, y + r * scale, x + col * scale + scale - 1, y + r * scale + scale - 1, c);
    x += 6 * scale;
  }
}

void tick(int x, int y, uint8_t c) {
  line(x, y + 5, x + 4, y + 9, c, 2);
  line(x + 4, y + 9, x + 12, y - 1, c, 2);
}

void draw() {
  fill(0, 0, kW - 1, kH - 1, Silver);  // the panel's own grey, so the picture has no edge
  // The panel: blue at the top fading to navy through an ordered dither.
  static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  roundRect(4, 4, kW - 5, 250, 18, Black);
  roundRect(6, 6, kW - 7, 248, 16, Blue);
  for (int y = 6; y <= 248; ++y)
    for (int x = 6; x <= kW - 7; ++x)
      if (px[y][x] == Blue && kBayer[y % 4][x % 4] < (y - 6) * 16 / 243) px[y][x] = Navy;

  // The clipboard: a board with a shadow, a clip, a sheet of ruled lines with tick boxes.
  fill(62, 50, 232, 244, Black);  // shadow
  fill(54, 42, 224, 236, Olive);  // board
  frame(54, 42, 224, 236, Black);
  fill(56, 44, 222, 45, Yellow);  // light on the board's top edge
  fill(70, 62, 208, 224, Grey);   // the sheet's shadow
  fill(67, 59, 205, 221, White);  // the sheet
  frame(67, 59, 205, 221, Black);
  roundRect(108, 28, 170, 56, 6, Black);  // the clip
  roundRect(110, 30, 168, 54, 5, Silver);
  fill(112, 46, 166, 52, Grey);
  roundRect(131, 33, 147, 43, 4, Black);
  roundRect(133, 35, 145, 41, 3, White);

  const int rowLengths[] = {96, 80, 92, 64, 86, 72};
  for (int i = 0; i < 6; ++i) {
    const int y = 76 + i * 24;
    frame(78, y, 91, y + 13, Black);
    fill(79, y + 1, 90, y + 12, White);
    if (i < 4) tick(79, y + 2, Green);
    fill(100, y + 5, 100 + rowLengths[i], y + 8, i == 0 ? Maroon : Navy);
  }

  // The parts crate in front of the sheet's lower right corner.
  fill(170, 178, 252, 240, Black);  // shadow
  fill(164, 172, 246, 234, Yellow);
  frame(164, 172, 246, 234, Black);
  frame(166, 174, 244, 232, Olive, 2);
  line(168, 176, 240, 228, Olive, 3);  // the crate's brace
  fill(196, 172, 214, 234, Olive);     // the strap
  frame(196, 172, 214, 234, Black);
  fill(200, 198, 210, 208, Silver);  // the label on the strap
  frame(200, 198, 210, 208, Black);

  // The banner.
  roundRect(18, 262, kW - 19, 312, 10, Black);
  roundRect(20, 264, kW - 21, 310, 9, Teal);
  fill(30, 268, kW - 31, 269, Aqua);
  const std::string words = "ORDER ENTRY";
  const int scale = 3;
  const int width = static_cast<int>(words.size()) * 6 * scale - scale;
  text((kW - width) / 2 + 2, 278 + 2, words, scale, Black);  // shadow
  text((kW - width) / 2, 278, words, scale, White);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.bmp\n", argv[0]);
    return 2;
  }
  draw();
  // 120 dpi, as 3480 x 3949 twips for 286 x 325 pixels.
  const std::string data = oe::tools::bmp4(
      kW, kH, [](int x, int y) { return px[y][x]; }, 4724, 16);
  std::ofstream out(argv[1], std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
