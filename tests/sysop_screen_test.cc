// The sysop's screen through a visit: the dial-choice menu's caller panel and User Screen, the
// status fields as the callback goes on, the password line, and the fields on the base window
// when the menu never ran, compared with checked-in screen dumps (glyphs and attributes).
// TARVANCE_UPDATE_SCREENS=1 writes the dumps anew instead (check them by eye before keeping).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "control/start_up.h"
#include "control/visit.h"
#include "dialogue/console.h"
#include "dialogue/dial_menu.h"
#include "display/status_panels.h"
#include "harness.h"
#include "modem/modem_commands.h"
#include "platform/screen_dump.h"

namespace tarvance {
namespace {

using testing::SimPc;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The screen now against tests/screens/NAME.txt and NAME.txt.attr.
void expect_screen(const SimPc& sim, const std::string& name) {
  std::string text, attributes;
  for (int r = 1; r <= sim.pc->video_bios.rows(); ++r) {
    text += screen_row_text(sim.pc->memory, sim.pc->video_bios, r) + "\n";
    attributes += screen_row_attributes(sim.pc->memory, sim.pc->video_bios, r) + "\n";
  }
  std::string path = std::string(TARVANCE_SOURCE_DIR) + "/tests/screens/" + name + ".txt";
  if (const char* update = std::getenv("TARVANCE_UPDATE_SCREENS"); update && *update == '1') {
    std::ofstream(path, std::ios::binary) << text;
    std::ofstream(path + ".attr", std::ios::binary) << attributes;
  }
  EXPECT_EQ(text, read_file(path)) << name;
  EXPECT_EQ(attributes, read_file(path + ".attr")) << name;
}

class SysopScreen : public ::testing::Test {
 protected:
  void start(Visit& v) {
    display_start_up(v);
    start_up_screen(v);
    create_status_fields(v);
    v.door.caller_name = "JOHN SMITH";
    v.door.caller_password = "SECRET";
    v.door.caller_phone = "415-555-0123";
    v.state.dial_number = "555-0123";
    // What the introduction leaves on the base window before the menu.
    v.pc.console.set_text_colour(2);
    console_write_line(v, indent + "TARVANCE, the callback verifier, is designed to allow a new user to");
  }

  SimPc sim;
};

TEST_F(SysopScreen, FromTheDialMenuToThePasswordPrompt) {
  sim.type_at(1000, "A");
  bool reached_the_prompt = false;
  testing::run_in_visit(sim, Settings{}, [&](Visit& v) {
    start(v);
    dial_menu(v);
    select_visit_window(v, kUserScreen);
    console_write_line(v, crlf + indent + "TARVANCE will call you back at " + v.state.dial_number +
                              " in about 10 seconds.  " + crlf);
    redraw_activity(v);
    show_activity(v, " Waiting to dial... ");
    expect_screen(sim, "waiting_to_dial");
    hang_up(v);
    // The callback as the modem code drives the fields: a dial, the modem's answer, and the
    // password challenge's first steps.
    clear_modem_result(v);
    show_activity(v, " Dialing 555-0123...");
    store_modem_result(v, " CONNECT 2400 ");
    show_modem_result(v);
    show_activity(v, " Oh, Goodie!!!..... a Connection!!");
    console_write_line(v, crlf + crlf + indent + "This is TARVANCE calling for " +
                              v.door.caller_name + "." + crlf);
    console_write(v, indent + "Enter your Password: ");
    show_password_line(v, v.door.caller_name);
    expect_screen(sim, "password_prompt");
    reached_the_prompt = true;
  });
  EXPECT_TRUE(reached_the_prompt) << sim.screen();
}

TEST_F(SysopScreen, WithoutTheMenuTheFieldsAreOnTheBaseWindow) {
  bool dialled = false;
  testing::run_in_visit(sim, Settings{}, [&](Visit& v) {
    start(v);
    select_visit_window(v, kUserScreen);
    console_write_line(v, crlf + indent + "TARVANCE will call you back at 1-408-555-0199");
    show_activity(v, " Waiting to dial... ");
    clear_modem_result(v);
    show_activity(v, " Dialing 1-408-555-0199...");
    store_modem_result(v, " BUSY ");
    show_modem_result(v);
    expect_screen(sim, "fields_on_the_base_window");
    dialled = true;
  });
  EXPECT_TRUE(dialled) << sim.screen();
}

}  // namespace
}  // namespace tarvance
