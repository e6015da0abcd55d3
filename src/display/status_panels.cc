// Implementation details: the two visit windows are the caller panel (id 1) and the User
// Screen (id 2). The status fields are written in whatever window is current when they are
// drawn; when the dial-choice menu never ran, selecting window 1 or 2 finds nothing and they
// land on the full-screen base window at the same rows and columns.

#include "display/status_panels.h"

#include "display/status_field.h"
#include "display/video_layer.h"
#include "display/window_manager.h"
#include "pc/keyboard.h"
#include "text/text_helpers.h"
#include "visit/visit.h"

namespace tarvance {

namespace {

constexpr uint8_t kBaseColour = 0x02;
constexpr uint8_t kStartUpFieldClear = 0x02;
constexpr uint8_t kFieldClear = 0x70;
constexpr uint8_t kBlinkingFieldClear = 0xF0;
constexpr uint8_t kFrameStyleBlocks = 7;
constexpr uint8_t kPanelColour = 0x67;
constexpr uint8_t kPanelTextColour = 0x60;
constexpr uint8_t kCallerColour = 0x6E;
constexpr uint8_t kUserScreenText = 0x1E;
constexpr uint8_t kUserScreenFrame = 0x17;
constexpr uint8_t kTitleColour = 0x70;
constexpr uint8_t kPasswordLineColour = 0x70;
constexpr int kPasswordLineRow = 21;

// Keyboard BIOS service 12h (extended shift status). A BIOS without it leaves AX alone.
uint8_t extended_shift_status(Visit& v) {
  Keyboard& keyboard = v.pc.keyboard;
  uint16_t ax = 0x1200;
  if (keyboard.has_enhanced_services) ax = 0x1200 | keyboard.extended_shift_status();
  return static_cast<uint8_t>(ax);
}

// One of the two start-up units of the display defaults; each probes the keyboard, sets its
// own colours and turns NumLock on.
void display_defaults(Visit& v, bool first_unit) {
  Display& d = v.display;
  d.enhanced_keyboard = probe_enhanced_keyboard(v);
  if (first_unit) {
    d.value_colour = 0x74;
    d.label_colour = 0x60;
  } else {
    d.field_clear_colour = kStartUpFieldClear;
  }
  set_num_lock(v, true);
}

}  // namespace

bool probe_enhanced_keyboard(Visit& v) {
  Memory& memory = v.pc.memory;
  uint32_t flags = Keyboard::kFlagAddress;
  // A BIOS without the service leaves AL as it was, which may happen to equal the flag byte;
  // it cannot equal both the byte and the byte with Insert flipped, so only a BIOS that reads
  // the byte answers the same both times.
  bool same = extended_shift_status(v) == memory.read8(flags);
  memory.write8(flags, memory.read8(flags) ^ kbflag::kInsert);
  bool same_flipped = extended_shift_status(v) == memory.read8(flags);
  memory.write8(flags, memory.read8(flags) ^ kbflag::kInsert);
  return same && same_flipped;
}

void set_num_lock(Visit& v, bool on) {
  Memory& memory = v.pc.memory;
  uint8_t flags = memory.read8(Keyboard::kFlagAddress);
  flags = on ? (flags | kbflag::kNumLock) : (flags & ~kbflag::kNumLock);
  memory.write8(Keyboard::kFlagAddress, flags);
}

void display_start_up(Visit& v) {
  video_init(v);
  normalise_cursor(v);
  display_defaults(v, true);
  display_defaults(v, false);
}

void start_up_screen(Visit& v) {
  v.display.field_clear_colour = kFieldClear;
  window_init(v, kBaseColour, true);
}

void create_status_fields(Visit& v) {
  Display& d = v.display;
  status_field_init(d.activity_field, 4, 7, 35, "Activity: ", "", 0x70);
  status_field_init(d.modem_result_field, 6, 3, 20, "Modem Result: ",
                    "                      ", 0x74);
}

void open_visit_windows(Visit& v) {
  Display& d = v.display;
  set_window_options(v, option_cursor_off);
  open_window(v, 2, 0, 8, 55, kPanelColour, kPanelColour, kFrameStyleBlocks, kCallerPanel);
  current_window(v).text_colour = kPanelTextColour;
  write_in_window(v, 1, 3, indent + "Caller: ");
  write_here(v, kCallerColour, v.door.caller_name);
  write_in_window(v, 2, 3, "Phone Number: ");
  write_here(v, kCallerColour, v.door.caller_phone);
  show_field_label(v, d.activity_field);
  show_field_label(v, d.modem_result_field);
  uint8_t kept = d.field_clear_colour;
  d.field_clear_colour = kBlinkingFieldClear;
  show_field_value(v, d.activity_field, " Waiting for User Response ");
  d.field_clear_colour = kept;
  redraw_field_value(v, d.modem_result_field);
  set_window_options(v, 0);
  open_window(v, 12, 0, 12, 75, kUserScreenText, kUserScreenFrame, kFrameStyleBlocks,
              kUserScreen);
  write_frame_title(v, kTopEdge, kAlignCentre, kTitleColour, "  User Screen  ");
}

void show_activity(Visit& v, const Text& text) {
  select_window(v, kCallerPanel);
  show_field_value(v, v.display.activity_field, text);
  select_window(v, kUserScreen);
}

void redraw_activity(Visit& v) {
  select_window(v, kCallerPanel);
  redraw_field_value(v, v.display.activity_field);
  select_window(v, kUserScreen);
}

void store_modem_result(Visit& v, const Text& text) {
  set_field_value(v.display.modem_result_field, text);
}

void show_modem_result(Visit& v) {
  select_window(v, kCallerPanel);
  redraw_field_value(v, v.display.modem_result_field);
  select_window(v, kUserScreen);
}

void clear_modem_result(Visit& v) {
  select_window(v, kCallerPanel);
  show_field_value(v, v.display.modem_result_field, "");
  select_window(v, kUserScreen);
}

void show_password_line(Visit& v, const Text& caller_name) {
  int column = cursor_column(v);
  int row = cursor_row(v);
  Text stars;
  repeat_char(stars, '*', static_cast<uint8_t>(v.door.caller_password.length()));
  Text line = "  Password for " + caller_name + ": " + stars + "  ";
  write_centred(v, kPasswordLineRow, 1, v.display.video.screen.columns, kPasswordLineColour,
                line);
  set_cursor(v, row, column);
}

void select_visit_window(Visit& v, int id) { select_window(v, static_cast<uint8_t>(id)); }

void clear_current_window(Visit& v) { v.pc.console.clear_window(); }

void close_visit_windows(Visit& v) {
  close_window(v);
  close_window(v);
}

}  // namespace tarvance
