#include "tools/modemsim/transcript_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "temp_dir.h"

namespace tarvance::modemsim {
namespace {

// A link planted where the simulator writes is not followed: what it points to stays as it was.
TEST(OutputFile, IsNeverWrittenThroughASymbolicLink) {
  testing::TempDir dir;
  dir.write("victim", "precious\n");
  const std::string link = dir.path() + "/transcript.txt";
  ASSERT_EQ(symlink((dir.path() + "/victim").c_str(), link.c_str()), 0);
  std::string error;
  EXPECT_EQ(create_output_file(link, error), nullptr);
  EXPECT_EQ(error, "cannot write " + link + ": Too many levels of symbolic links");
  EXPECT_EQ(dir.read("victim"), "precious\n");
  // A plain file is made afresh, or emptied.
  dir.write("events.txt", "old\n");
  std::FILE* f = create_output_file(dir.path() + "/events.txt", error);
  ASSERT_NE(f, nullptr) << error;
  std::fputs("new\n", f);
  std::fclose(f);
  EXPECT_EQ(dir.read("events.txt"), "new\n");
}

}  // namespace
}  // namespace tarvance::modemsim
