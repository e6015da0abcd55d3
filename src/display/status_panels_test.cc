/*
 * Checks the visit's status display by reading back the character cells, the cursor and the
 * keyboard flag byte of a virtual PC. Each test gets a fresh machine taken through the display's
 * start-up, so the base window is blank and both status fields exist, but no visit window is open
 * until the test opens them. Expected positions are 1-based screen coordinates, whereas the fields
 * are placed relative to the current window. The same field is therefore looked for in different
 * places with and without the caller panel.
 */
#include "display/status_panels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display_testing.h"
#include "pc/keyboard.h"

namespace tarvance {
namespace {

using testing::DisplayMachine;

// The program's start-up as far as the display goes, for a caller with a known name and number.
class StatusPanelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.v.door.caller_name = "JOHN SMITH";
    m.v.door.caller_phone = "415-555-0123";
    m.v.door.caller_password = "SECRET";
    // The order matters: display_start_up fills the video state that later writes rely on and sets
    // field_clear_colour to 0x02, which start_up_screen then replaces with 0x70.
    display_start_up(m.v);
    start_up_screen(m.v);
    create_status_fields(m.v);
  }

  // Asserts `text` at (row, column) in `attribute`.
  void expect_text(int row, int column, const std::string& text, uint8_t attribute) {
    SCOPED_TRACE("row " + std::to_string(row) + ", column " + std::to_string(column));
    EXPECT_EQ(m.text_at(row, column, static_cast<int>(text.size())), text);
    for (int c = column; c < column + static_cast<int>(text.size()); ++c) {
      // ASSERT leaves only this helper, so a wrong colour is reported once, at its first column,
      // and the calling test goes on.
      ASSERT_EQ(m.attribute(row, c), attribute) << "column " << c;
    }
  }

  DisplayMachine m;
};

TEST_F(StatusPanelsTest, StartUpLeavesAGreenScreenAndTheDefaults) {
  const Display& d = m.v.display;
  EXPECT_EQ(d.label_colour, 0x60);
  EXPECT_EQ(d.value_colour, 0x74);
  EXPECT_EQ(d.field_clear_colour, 0x70);
  EXPECT_TRUE(d.enhanced_keyboard);
  EXPECT_TRUE(m.pc.memory.read8(Keyboard::kFlagAddress) & kbflag::kNumLock);
  for (int r : {1, 13, 25}) expect_text(r, 1, std::string(80, ' '), 0x02);
  EXPECT_EQ(m.pc.video_bios.cursor_row(), 1);
  EXPECT_EQ(m.pc.video_bios.cursor_column(), 1);
  EXPECT_EQ(m.pc.console.attribute(), 0x02);
  EXPECT_EQ(d.activity_field.label, Text("Activity: "));
  // The initial value is 22 spaces although the field is 20 wide; it is stored uncut.
  EXPECT_EQ(d.modem_result_field.value, Text(std::string(22, ' ')));
}

// Without the enhanced services AL stays 0. Flags 0x00 match that on the first comparison but not
// once Insert is flipped, 0x80 matches only after the flip, and 0x23 matches neither time, so both
// comparisons are needed.
TEST_F(StatusPanelsTest, TheKeyboardProbeTellsTheEnhancedServicesApartAndRestoresTheFlags) {
  for (uint8_t flags : {0x00, 0x80, 0x23}) {
    for (bool enhanced : {true, false}) {
      SCOPED_TRACE(std::to_string(flags) + (enhanced ? " enhanced" : " plain"));
      m.pc.keyboard.has_enhanced_services = enhanced;
      m.pc.memory.write8(Keyboard::kFlagAddress, flags);
      EXPECT_EQ(probe_enhanced_keyboard(m.v), enhanced);
      EXPECT_EQ(m.pc.memory.read8(Keyboard::kFlagAddress), flags);
    }
  }
  // Relies on the 0x23 left by the loop's last pass: clearing NumLock (0x20) leaves 0x03.
  set_num_lock(m.v, false);
  EXPECT_EQ(m.pc.memory.read8(Keyboard::kFlagAddress), 0x03);
}

TEST_F(StatusPanelsTest, TheVisitWindowsShowTheCallerPanelAndTheUserScreen) {
  open_visit_windows(m.v);
  // The caller panel: rows 2 to 9, columns 13 to 67, block frame in light grey on brown.
  EXPECT_EQ(m.cell(2, 13), 0x67DB);
  // A cell word holds the attribute in its high byte and the character in its low byte: DB is the
  // full block, DF the upper half block of the top edge and DC the lower half block of the bottom
  // edge.
  EXPECT_EQ(m.cell(2, 40), 0x67DF);
  EXPECT_EQ(m.cell(2, 67), 0x67DB);
  EXPECT_EQ(m.cell(5, 13), 0x67DB);
  EXPECT_EQ(m.cell(5, 67), 0x67DB);
  EXPECT_EQ(m.cell(9, 13), 0x67DB);
  EXPECT_EQ(m.cell(9, 40), 0x67DC);
  expect_text(3, 14, "  ", 0x67);
  // The frame's corner is at (2, 13), so interior row 1, column 3 is screen (3, 16). Both labels
  // are 14 characters long, which puts both values at column 30.
  expect_text(3, 16, "      Caller: ", 0x60);
  expect_text(3, 30, "JOHN SMITH", 0x6E);
  expect_text(3, 40, std::string(27, ' '), 0x67);
  expect_text(4, 16, "Phone Number: ", 0x60);
  expect_text(4, 30, "415-555-0123", 0x6E);
  expect_text(5, 14, std::string(53, ' '), 0x67);
  expect_text(6, 20, "Activity: ", 0x60);
  // The text has 27 characters, and 8 spaces fill the field's width of 35, columns 30 to 64.
  expect_text(6, 30, " Waiting for User Response " + std::string(8, ' '), 0x70);
  expect_text(6, 65, "  ", 0x67);
  expect_text(8, 16, "Modem Result: ", 0x60);
  expect_text(8, 30, std::string(22, ' '), 0x74);
  expect_text(8, 52, std::string(15, ' '), 0x67);

  // The User Screen: rows 12 to 23, columns 3 to 77, its title on the top edge.
  EXPECT_EQ(m.cell(12, 3), 0x17DB);
  EXPECT_EQ(m.cell(12, 32), 0x17DF);
  // The 15-character title leaves 30 frame cells on each side, columns 3 to 32 and 48 to 77.
  expect_text(12, 33, "  User Screen  ", 0x70);
  EXPECT_EQ(m.cell(12, 48), 0x17DF);
  EXPECT_EQ(m.cell(12, 77), 0x17DB);
  EXPECT_EQ(m.cell(23, 40), 0x17DC);
  for (int r = 13; r <= 22; ++r) expect_text(r, 4, std::string(73, ' '), 0x1E);

  // Around them the base window.
  for (int r : {1, 10, 11, 24, 25}) expect_text(r, 1, std::string(80, ' '), 0x02);
  expect_text(5, 1, std::string(12, ' '), 0x02);
  expect_text(15, 78, "   ", 0x02);

  // The dialogue goes on in the User Screen, yellow on blue, with the cursor showing there.
  EXPECT_EQ(m.v.display.windows.current.id, kUserScreen);
  EXPECT_EQ(m.pc.console.window_left(), 4);
  EXPECT_EQ(m.pc.console.window_top(), 13);
  EXPECT_EQ(m.pc.console.window_right(), 76);
  EXPECT_EQ(m.pc.console.window_bottom(), 22);
  EXPECT_EQ(m.pc.console.attribute(), 0x1E);
  // The caller panel is opened with the cursor off; the options are reset to 0 before the User
  // Screen opens, so the cursor shows here.
  EXPECT_TRUE(m.pc.video_bios.cursor_visible());
  EXPECT_EQ(m.pc.video_bios.cursor_row(), 13);
  EXPECT_EQ(m.pc.video_bios.cursor_column(), 4);
}

TEST_F(StatusPanelsTest, ShowActivityLeavesTheUserScreenCurrentWithItsCursor) {
  open_visit_windows(m.v);
  m.pc.console.write("Ready (Y/N) ? ");
  const std::string text = " Uh-oh...Incoming Call Detected.  ";  // 34 characters
  show_activity(m.v, Text(text));
  expect_text(6, 30, text + " ", 0x70);
  expect_text(6, 65, "  ", 0x67);
  EXPECT_EQ(m.v.display.windows.current.id, kUserScreen);
  EXPECT_TRUE(m.pc.video_bios.cursor_visible());
  EXPECT_EQ(m.pc.video_bios.cursor_row(), 13);
  // The 14 characters of the prompt moved the cursor from column 4 to 18, and switching windows
  // must bring it back there.
  EXPECT_EQ(m.pc.video_bios.cursor_column(), 18);
  m.pc.console.write("Y");
  expect_text(13, 4, "Ready (Y/N) ? Y", 0x1E);

  // A longer text is written whole, past the field.
  show_activity(m.v, " No answer on 3 attempts.  I quit.  And more besides.");
  expect_text(6, 30, " No answer on 3 attempts.  I quit.  And more besides.", 0x70);
}

TEST_F(StatusPanelsTest, TheModemResultFieldShowsItsStoredText) {
  open_visit_windows(m.v);
  store_modem_result(m.v, " CONNECT 2400 ");
  expect_text(8, 30, std::string(22, ' '), 0x74);  // not shown until asked
  show_modem_result(m.v);
  // The 14 stored characters are padded to the field's width of 20.
  expect_text(8, 30, " CONNECT 2400       ", 0x74);
  EXPECT_EQ(m.v.display.windows.current.id, kUserScreen);

  // Before a dial the value is blanked: 20 spaces from interior column 17.
  clear_modem_result(m.v);
  expect_text(8, 30, std::string(20, ' '), 0x74);
  EXPECT_EQ(m.v.display.windows.current.id, kUserScreen);

  // The Activity field redrawn from its stored text (empty) blanks what the menu showed.
  redraw_activity(m.v);
  // A redraw paints 0x74 where show_activity paints 0x70. The text shown on opening never became
  // the stored one, so the redraw gives blanks.
  expect_text(6, 30, std::string(35, ' '), 0x74);
  EXPECT_EQ(m.v.display.windows.current.id, kUserScreen);
}

TEST_F(StatusPanelsTest, WithoutTheMenuTheFieldsLandOnTheBaseWindow) {
  m.pc.console.write("the introduction's text\r\n");
  int row = m.pc.video_bios.cursor_row(), column = m.pc.video_bios.cursor_column();
  select_visit_window(m.v, kUserScreen);
  show_activity(m.v, " Waiting to dial... ");
  // The base window has no frame to offset the field: interior column 7 plus the 10-character
  // label gives column 17.
  expect_text(4, 17, " Waiting to dial... " + std::string(15, ' '), 0x70);
  store_modem_result(m.v, " BUSY ");
  show_modem_result(m.v);
  expect_text(6, 17, " BUSY " + std::string(14, ' '), 0x74);
  clear_modem_result(m.v);
  expect_text(6, 17, std::string(20, ' '), 0x74);
  // Only open_visit_windows draws the labels, so the columns before the value stay blank.
  expect_text(6, 1, std::string(16, ' '), 0x02);
  EXPECT_EQ(m.v.display.windows.top_index, 0);
  EXPECT_EQ(m.pc.console.attribute(), 0x02);
  EXPECT_EQ(m.pc.video_bios.cursor_row(), row);
  EXPECT_EQ(m.pc.video_bios.cursor_column(), column);
}

TEST_F(StatusPanelsTest, ThePasswordLineNamesTheCallerButNotThePassword) {
  open_visit_windows(m.v);
  m.v.door.caller_name = "ABCDEFGHIJ KLMNOPQRS";  // 20 characters
  m.v.door.caller_password = "PA55WD";
  m.pc.console.write("\r\n      Enter your Password: ");
  int row = m.pc.video_bios.cursor_row(), column = m.pc.video_bios.cursor_column();
  show_password_line(m.v, m.v.door.caller_name);
  const std::string line = "  Password for ABCDEFGHIJ KLMNOPQRS: ******  ";
  ASSERT_EQ(line.size(), 45u);
  // Centred over the whole screen, not the window: (1 + 80 + 1 - 45) / 2 = 18, so the line covers
  // columns 18 to 62.
  expect_text(21, 18, line, 0x70);
  expect_text(21, 4, std::string(14, ' '), 0x1E);
  expect_text(21, 63, std::string(14, ' '), 0x1E);
  EXPECT_EQ(m.pc.video_bios.cursor_row(), row);
  EXPECT_EQ(m.pc.video_bios.cursor_column(), column);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(m.row(r).find("PA55WD"), std::string::npos);
}

TEST_F(StatusPanelsTest, ClosingTheVisitWindowsRestoresTheScreen) {
  m.pc.console.write("text of the introduction on the base window\r\n");
  std::vector<uint16_t> before = m.cells();
  open_visit_windows(m.v);
  m.pc.console.write("the dialogue");
  show_activity(m.v, " Busy on attempt 3.");
  close_visit_windows(m.v);
  // Compares characters and colours alike, so whatever was drawn in either window after opening
  // must be gone too.
  EXPECT_EQ(m.cells(), before);
  EXPECT_EQ(m.v.display.windows.top_index, 0);
}

}  // namespace
}  // namespace tarvance
