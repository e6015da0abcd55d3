#pragma once
// The local screen as text: one line per row with each cell's glyph, and the same rows with
// each cell's attribute as two hex digits.

#include <string>
#include <vector>

#include "pc/memory.h"
#include "pc/video_bios.h"

namespace tarvance {

/// Row `row` (from 1) of the shown screen as UTF-8 glyphs, spaces kept.
std::string screen_row_text(const Memory& memory, const VideoBios& bios, int row);
/// Row `row` as two hex digits per cell.
std::string screen_row_attributes(const Memory& memory, const VideoBios& bios, int row);
/// Writes FILE and FILE.attr; returns false when either cannot be written.
bool write_screen_dump(const Memory& memory, const VideoBios& bios, const std::string& path);

}  // namespace tarvance
