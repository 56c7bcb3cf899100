#pragma once
// The 16-colour pictures of the project's generators (button faces, the logo): the standard
// palette and the uncompressed 4-bit BMP file format.
//
// BMP layout: file header (14 bytes: "BM", file size, 0, offset of the pixels), BITMAPINFOHEADER
// (40 bytes: size 40, width, height > 0 for bottom-up rows, 1 plane, 4 bits, BI_RGB, image size,
// pixels per metre x and y, colours used 16, colours important), the palette (16 x B, G, R, 0),
// then the rows bottom-up, two pixels a byte (high nibble first), each padded to 4 bytes.

#include <cstdint>
#include <string>

namespace oe::tools {

enum Colour : uint8_t {
  Black,
  Maroon,
  Green,
  Olive,
  Navy,
  Purple,
  Teal,
  Silver,
  Grey,
  Red,
  Lime,
  Yellow,
  Blue,
  Fuchsia,
  Aqua,
  White,
};

// RGB of the standard palette, in index order.
inline constexpr uint8_t kPalette[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                            {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                            {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                            {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

// `pixel(x, y)` gives the palette index of each pixel, y from the top.
template <class Pixel>
std::string bmp4(int width, int height, Pixel&& pixel, uint32_t pixelsPerMetre, uint32_t coloursImportant) {
  auto put16 = [](std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8 & 0xFF);
  };
  auto put32 = [&](std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
  };
  const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
  const uint32_t rowBytes = ((w * 4 + 31) / 32) * 4;
  constexpr uint32_t kOffset = 14 + 40 + 16 * 4;
  std::string s = "BM";
  put32(s, kOffset + rowBytes * h);
  put32(s, 0);
  put32(s, kOffset);
  put32(s, 40);
  put32(s, w);
  put32(s, h);
  put16(s, 1);
  put16(s, 4);
  put32(s, 0);  // BI_RGB
  put32(s, rowBytes * h);
  put32(s, pixelsPerMetre);
  put32(s, pixelsPerMetre);
  put32(s, 16);
  put32(s, coloursImportant);
  for (const auto& rgb : kPalette) {
    s += static_cast<char>(rgb[2]);
    s += static_cast<char>(rgb[1]);
    s += static_cast<char>(rgb[0]);
    s += '\0';
  }
  for (int y = height - 1; y >= 0; --y) {
    std::string row(rowBytes, '\0');
    for (int x = 0; x < width; ++x) {
      const uint8_t v = static_cast<uint8_t>(pixel(x, y) & 0x0F);
      auto& b = row[static_cast<std::size_t>(x / 2)];
      b = static_cast<char>(static_cast<uint8_t>(b) | (x % 2 == 0 ? v << 4 : v));
    }
    s += row;
  }
  return s;
}

}  // namespace oe::tools
