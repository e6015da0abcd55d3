// The sysop's screen through a visit: the introduction, the dial-choice menu's caller panel and
// User Screen, the status fields as the callback goes on, the password line, and the fields on
// the base window when the menu never ran, compared with checked-in screen dumps (glyphs and
// attributes).
// TARVANCE_UPDATE_SCREENS=1 writes the dumps anew instead (check them by eye before keeping).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "control/start_up.h"
#include "dialogue/introduction.h"
#include "display/status_panels.h"
#include "files/door_file.h"
#include "harness.h"
#include "modem/console_output.h"
#include "modem/modem_commands.h"
#include "terminal/screen_dump.h"
#include "visit/visit.h"

namespace tarvance {
namespace {

using testing::SimPc;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string example(const std::string& name) {
  return read_file(std::string(TARVANCE_SOURCE_DIR) + "/examples/door/" + name);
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

// A door directory from the examples, with the caller's number replaced.
std::unique_ptr<SimPc> door_directory(const std::string& phone, std::vector<std::string> args) {
  testing::SimPcOptions options;
  options.args = std::move(args);
  auto sim = std::make_unique<SimPc>(options);
  for (const char* name :
       {"MESSAGES.TXT", "RNAreaCd.LST", "RNBad.LST", "RNExchng.LST", "RNUser.LST"}) {
    sim->dir.write(name, example(name));
  }
  std::string door = example("SFDOORS.DAT");
  size_t at = door.find("415-555-0123");
  door.replace(at, 12, phone);
  sim->dir.write("SFDOORS.DAT", door);
  return sim;
}

// The visit's steps up to the callback loop, start-up as far as the screen and the files go.
void introduce(Visit& v) {
  display_start_up(v);
  start_up_screen(v);
  find_data_dir(v);
  read_command_line(v);
  read_message_slots(v);
  create_status_fields(v);
  read_door_file(v);
  run_introduction(v);
}

TEST(SysopScreen, FromTheDialMenuToThePasswordPrompt) {
  auto sim = door_directory("415-555-0123", {});
  sim->type_at(2000, "Y");
  sim->type_at(4000, "A");
  sim->type_at(6000, "Y");
  bool reached_the_prompt = false;
  testing::run_in_visit(*sim, Settings{}, [&](Visit& v) {
    introduce(v);
    expect_screen(*sim, "waiting_to_dial");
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
    expect_screen(*sim, "password_prompt");
    reached_the_prompt = true;
  });
  EXPECT_TRUE(reached_the_prompt) << sim->screen();
}

TEST(SysopScreen, ALongDistanceCallerSeesTheFieldsOnTheBaseWindow) {
  // 408 may be called long distance: no dial-choice menu, so no windows.
  auto sim = door_directory("408-555-0199", {"LD=Y"});
  sim->type_at(2000, "Y");
  sim->type_at(4000, "Y");
  bool dialled = false;
  testing::run_in_visit(*sim, Settings{}, [&](Visit& v) {
    introduce(v);
    clear_modem_result(v);
    show_activity(v, " Dialing 1-408-555-0199...");
    store_modem_result(v, " BUSY ");
    show_modem_result(v);
    expect_screen(*sim, "fields_on_the_base_window");
    dialled = true;
  });
  EXPECT_TRUE(dialled) << sim->screen();
}

}  // namespace
}  // namespace tarvance
