#pragma once
// A labelled value on a line of the current window: the label written once, the value beside
// it, shown over a blanked run of at least `width` cells.

#include <cstdint>

#include "text/text.h"

namespace tarvance {

struct Visit;

struct StatusField {
  uint8_t row = 1;     // inside the current window's interior, from 1
  uint8_t column = 1;  // where the label begins
  uint8_t width = 0;   // cells the value occupies at least
  Text label;          // at most 30 characters
  Text value;          // at most 80 characters; its owner may replace it at any time
  uint8_t colour = 0x70;
};

inline constexpr int kFieldLabelMax = 30;
inline constexpr int kFieldValueMax = 80;

/// Fills the field; the label is cut to 30 characters and the value to 80.
void status_field_init(StatusField& field, uint8_t row, uint8_t column, uint8_t width,
                       const Text& label, const Text& value, uint8_t colour);
/// The label in the label colour; the window's text colour then goes back to its default.
void show_field_label(Visit& v, const StatusField& field);
/// Shows `text` as the value without storing it, over `width` cells blanked in the
/// field-clearing colour; a longer text is written whole.
void show_field_value(Visit& v, const StatusField& field, const Text& text);
/// Writes the stored value in the value colour, without blanking first.
void redraw_field_value(Visit& v, const StatusField& field);
/// Replaces the stored value (cut to 80 characters).
void set_field_value(StatusField& field, const Text& value);

}  // namespace tarvance
