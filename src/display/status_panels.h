#pragma once
// What the sysop sees during a visit: the caller panel with its Activity and Modem Result
// fields, the User Screen in which the dialogue is mirrored, and the password line.

#include <cstdint>

#include "text/text.h"

namespace tarvance {

struct Visit;

/// Window ids of the visit's two windows.
inline constexpr uint8_t kCallerPanel = 1;
inline constexpr uint8_t kUserScreen = 2;

/// The display's start-up before the visit begins: the video layer, the cursor shape and the
/// display defaults.
void display_start_up(Visit& v);
/// Start-up's screen work: the field-clearing colour, the full-screen base window cleared in
/// green on black.
void start_up_screen(Visit& v);
/// Creates the Activity and Modem Result fields (start-up's last step).
void create_status_fields(Visit& v);
/// Opens the caller panel and the User Screen (the dial-choice menu's layout).
void open_visit_windows(Visit& v);
/// Shows a text in the Activity field; leaves the User Screen current.
void show_activity(Visit& v, const Text& text);
/// Redraws the Activity field from its stored text; leaves the User Screen current.
void redraw_activity(Visit& v);
/// Stores the Modem Result field's text (shown at the next show_modem_result).
void store_modem_result(Visit& v, const Text& text);
/// Redraws the Modem Result field from its stored text; leaves the User Screen current.
void show_modem_result(Visit& v);
/// Blanks the Modem Result value (before a dial); leaves the User Screen current.
void clear_modem_result(Visit& v);
/// The row-21 line naming whose password is asked, with one asterisk per character of the
/// caller's password; the cursor stays where it was.
void show_password_line(Visit& v, const Text& caller_name);
/// Makes the window with this id current (1 caller panel, 2 User Screen).
void select_visit_window(Visit& v, int id);
/// Clears the current window and homes its cursor.
void clear_current_window(Visit& v);
/// Closes the User Screen and the caller panel (after three failed attempts).
void close_visit_windows(Visit& v);

/// Whether the keyboard BIOS has the enhanced services; the flag byte ends as it began.
bool probe_enhanced_keyboard(Visit& v);
/// Sets or clears NumLock in the keyboard flag byte.
void set_num_lock(Visit& v, bool on);

}  // namespace tarvance
