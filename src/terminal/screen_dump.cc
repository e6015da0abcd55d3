/*
 * Reads the screen's cells from the PC's memory, characters and attributes separately, and writes
 * each to its own file row by row.
 */
#include "terminal/screen_dump.h"

#include <cstdio>
#include <fstream>

#include "host/cp437.h"

namespace tarvance {

std::string screen_row_text(const Memory& memory, const VideoBios& bios, int row) {
  std::string out;
  // A cell is two bytes, character first, so row 2 of 80 columns starts 160 bytes in.
  uint32_t cell = bios.screen_address() + (row - 1) * bios.columns() * 2;
  for (int c = 0; c < bios.columns(); ++c) out += cp437_utf8(memory.read8(cell + 2 * c));
  return out;
}

std::string screen_row_attributes(const Memory& memory, const VideoBios& bios, int row) {
  std::string out;
  uint32_t cell = bios.screen_address() + (row - 1) * bios.columns() * 2;
  for (int c = 0; c < bios.columns(); ++c) {
    // Two digits and the terminating null.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", memory.read8(cell + 2 * c + 1));
    out += hex;
  }
  return out;
}

bool write_screen_dump(const Memory& memory, const VideoBios& bios, const std::string& path) {
  std::ofstream text(path, std::ios::binary | std::ios::trunc);
  std::ofstream attr(path + ".attr", std::ios::binary | std::ios::trunc);
  for (int r = 1; r <= bios.rows(); ++r) {
    text << screen_row_text(memory, bios, r) << '\n';
    attr << screen_row_attributes(memory, bios, r) << '\n';
  }
  // Closing flushes what is still buffered, so a late write error shows in fail() below.
  text.close();
  attr.close();
  return !text.fail() && !attr.fail();
}

}  // namespace tarvance
