// Implementation details: the value always begins right after the label, at column + label
// length of the current window's interior. Showing a value changes the window's text colour
// only for the write; redrawing leaves the window's text colour at the value colour.

#include "display/status_field.h"

#include "display/window_manager.h"
#include "text/text_helpers.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

int value_column(const StatusField& field) { return field.column + field.label.length(); }

}  // namespace

void status_field_init(StatusField& field, uint8_t row, uint8_t column, uint8_t width,
                       const Text& label, const Text& value, uint8_t colour) {
  field.row = row;
  field.column = column;
  field.width = width;
  field.label = copy_text(label, 1, kFieldLabelMax);
  field.value = copy_text(value, 1, kFieldValueMax);
  field.colour = colour;
}

void set_field_value(StatusField& field, const Text& value) {
  field.value = copy_text(value, 1, kFieldValueMax);
}

void show_field_label(Visit& v, const StatusField& field) {
  WindowRecord& w = current_window(v);
  w.text_colour = v.display.label_colour;
  write_in_window(v, field.row, field.column, field.label);
  w.text_colour = w.default_text_colour;
}

void show_field_value(Visit& v, const StatusField& field, const Text& text) {
  WindowRecord& w = current_window(v);
  uint16_t kept = w.text_colour;
  w.text_colour = field.colour;
  blank_in_window(v, field.row, value_column(field), field.width, v.display.field_clear_colour);
  write_in_window(v, field.row, value_column(field), pad_right(text, field.width));
  w.text_colour = kept;
}

void redraw_field_value(Visit& v, const StatusField& field) {
  WindowRecord& w = current_window(v);
  w.text_colour = v.display.value_colour;
  write_in_window(v, field.row, value_column(field), pad_right(field.value, field.width));
}

}  // namespace tarvance
