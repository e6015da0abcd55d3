/*
 * Exercises the video layer on an emulated PC fitted with a chosen display adapter. The detection
 * tests build a machine and call video_init themselves, sometimes changing BIOS data bytes first,
 * because detection reads those; the other tests go through DisplayMachine::start before they
 * write anything. Results are read back from outside the layer, from video memory, the BIOS data
 * area and the emulated video BIOS, so a fault in the layer's own reading cannot hide one in its
 * writing. Rows and columns count from 1 throughout.
 */
#include "display/video_layer.h"

#include <gtest/gtest.h>

#include "display/display_testing.h"
#include "pc/video_bios.h"

namespace tarvance {
namespace {

using testing::DisplayMachine;

// One row of the detection table: the first three fields set up the machine, the others are what
// the layer must hold after video_init.
struct DetectionCase {
  const char* name;
  VideoAdapter adapter;
  int mode_override;  // -1: the adapter's own mode
  uint16_t segment;
  int rows;
  bool snow;
  int highest_page;
  uint16_t startup_shape;
  uint16_t underline_shape;
  // Written in the table as plain numbers from the adapter_class namespace, for example 8 for a
  // colour VGA and 2 for a CGA.
  uint8_t adapter_class;
  uint8_t alternate_class;
  HerculesModel hercules;
};

constexpr HerculesModel kNoHercules = HerculesModel::kNone;

// The initialisers are positional, so a new field in DetectionCase needs a value at the same place
// in each row; neighbouring numeric fields put in the wrong order would still compile. The two LCD
// rows differ only in the BIOS mode, which alone changes the segment, the cursor shapes and the
// class.
const DetectionCase kDetectionCases[] = {
    {"vga", VideoAdapter::kVga, -1, 0xB800, 25, false, 7, 0x0607, 0x0607, 8, 0, kNoHercules},
    {"vga 50 rows", VideoAdapter::kVga50, -1, 0xB800, 50, false, 7, 0x0607, 0x0607, 8, 0,
     kNoHercules},
    {"ega 64 KB", VideoAdapter::kEga64k, -1, 0xB800, 25, false, 3, 0x0607, 0x0607, 4, 0,
     kNoHercules},
    {"ega 43 rows", VideoAdapter::kEga43, -1, 0xB800, 43, false, 7, 0x0607, 0x0607, 4, 0,
     kNoHercules},
    {"cga", VideoAdapter::kCga, -1, 0xB800, 25, true, 3, 0x0607, 0x0607, 2, 0, kNoHercules},
    {"cga beside a monochrome card", VideoAdapter::kCgaAndMonochrome, -1, 0xB800, 25, true, 3,
     0x0607, 0x0607, 2, 1, kNoHercules},
    // The monochrome card starts with a colour cursor shape that would not show in its
    // 14-line cells.
    {"monochrome", VideoAdapter::kMonochrome, -1, 0xB000, 25, false, 0, 0x0B0C, 0x0B0C, 1, 0,
     kNoHercules},
    {"hercules", VideoAdapter::kHercules, -1, 0xB000, 25, false, 0, 0x0B0C, 0x0B0C, 1, 0,
     HerculesModel::kGraphicsCardPlus},
    {"pcjr", VideoAdapter::kPcjr, -1, 0xB800, 25, false, 3, 0x0607, 0x0607, 2, 0, kNoHercules},
    {"convertible lcd", VideoAdapter::kConvertibleLcd, -1, 0xB800, 25, false, 3, 0x0607, 0x0607,
     2, 0, kNoHercules},
    {"convertible lcd in mode 7", VideoAdapter::kConvertibleLcd, 7, 0xB000, 25, false, 3,
     0x0B0C, 0x0B0C, 1, 0, kNoHercules},
    {"3270 pc", VideoAdapter::kPc3270, -1, 0xB800, 25, false, 0, 0x0607, 0x0607, 2, 0,
     kNoHercules},
};

TEST(VideoDetection, FindsEachAdapter) {
  for (const DetectionCase& c : kDetectionCases) {
    SCOPED_TRACE(c.name);
    DisplayMachine m(c.adapter);
    // Must come before video_init, which has to see the changed mode; a negative override leaves
    // the machine's own mode byte in place.
    if (c.mode_override >= 0) m.pc.memory.write8(bda::kMode, static_cast<uint8_t>(c.mode_override));
    video_init(m.v);
    const VideoLayer& l = m.v.display.video;
    EXPECT_EQ(l.screen.buffer_segment, c.segment);
    EXPECT_EQ(l.screen.buffer_offset, 0);
    EXPECT_EQ(l.screen.rows, c.rows);
    EXPECT_EQ(l.screen.columns, 80);
    EXPECT_EQ(l.screen.screen_bytes, c.rows * 80 * 2);
    EXPECT_EQ(l.screen.check_snow != 0, c.snow);
    EXPECT_EQ(l.highest_page, c.highest_page);
    EXPECT_EQ(l.startup_cursor_shape, c.startup_shape);
    EXPECT_EQ(l.underline_cursor_shape, c.underline_shape);
    EXPECT_EQ(l.adapter_class, c.adapter_class);
    EXPECT_EQ(l.alternate_class, c.alternate_class);
    EXPECT_EQ(l.hercules, c.hercules);
    EXPECT_EQ(l.processor_class, 3);
    EXPECT_EQ(l.state.write_position, 0);
    EXPECT_FALSE(l.multitasker_buffer);
  }
}

// Bit 0 of the EGA information byte must end up 0 with 25 rows and 1 with 43.
TEST(VideoDetection, SetsTheEgaCursorEmulationByTheRows) {
  DisplayMachine ega25(VideoAdapter::kEga64k);
  video_init(ega25.v);
  EXPECT_EQ(ega25.pc.memory.read8(bda::kEgaInfo) & 0x01, 0);

  // With more rows than 25 the underline comes from the character height.
  DisplayMachine ega43(VideoAdapter::kEga43);
  ega43.pc.memory.write8(bda::kCharHeight, 10);
  video_init(ega43.v);
  EXPECT_EQ(ega43.pc.memory.read8(bda::kEgaInfo) & 0x01, 1);
  EXPECT_EQ(ega43.v.display.video.underline_cursor_shape, 0x0809);
}

TEST(VideoDetection, TurnsOnTheVgaCursorEmulation) {
  DisplayMachine m(VideoAdapter::kVga);
  // Bit 0 starts set; the expected 0x60 also shows that the other bits are left alone.
  m.pc.memory.write8(bda::kEgaInfo, 0x61);
  video_init(m.v);
  EXPECT_EQ(m.pc.memory.read8(bda::kEgaInfo), 0x60);
}

// Detection by itself keeps the ordinary segment; only the separate call moves the screen to the
// multitasker's buffer, and on a plain machine that call changes nothing.
TEST(VideoDetection, TakesAMultitaskersBuffer) {
  DisplayMachine m(VideoAdapter::kMultitasker);
  video_init(m.v);
  EXPECT_EQ(m.v.display.video.screen.buffer_segment, 0xB800);
  EXPECT_TRUE(use_multitasker_buffer(m.v));
  EXPECT_EQ(m.v.display.video.screen.buffer_segment, 0x9000);
  EXPECT_EQ(m.v.display.video.screen.check_snow, 0);
  // What the program writes is what the multitasker shows.
  write_at(m.v, 2, 5, 0x1E, "shown");
  EXPECT_EQ(m.text_at(2, 5, 5), "shown");
  EXPECT_EQ(m.attribute(2, 5), 0x1E);

  DisplayMachine plain(VideoAdapter::kVga);
  video_init(plain.v);
  EXPECT_FALSE(use_multitasker_buffer(plain.v));
  EXPECT_EQ(plain.v.display.video.screen.buffer_segment, 0xB800);
}

// A new fixture object is built for each test, so no screen contents, page or write position carry
// over.
class VideoLayerTest : public ::testing::Test {
 protected:
  void SetUp() override { m.start(); }
  DisplayMachine m;
};

TEST_F(VideoLayerTest, WriteCentredPlacesTheText) {
  // The column is (4 + 76 + 1 - 15) div 2 = 33, so the 15 characters fill columns 33 to 47 and
  // both neighbours keep 0x07.
  write_centred(m.v, 5, 4, 76, 0x70, "  User Screen  ");
  EXPECT_EQ(m.text_at(5, 33, 15), "  User Screen  ");
  EXPECT_EQ(m.character(5, 32), ' ');
  EXPECT_EQ(m.attribute(5, 32), 0x07);
  EXPECT_EQ(m.attribute(5, 47), 0x70);
  EXPECT_EQ(m.attribute(5, 48), 0x07);
  // The write position is just after the text.
  write_here(m.v, 0x70, "!");
  EXPECT_EQ(m.character(5, 48), '!');

  // A text of even length in an odd span: the odd column goes to the left.
  write_centred(m.v, 6, 1, 80, 0x70, "ab");
  EXPECT_EQ(m.text_at(6, 40, 2), "ab");
}

TEST_F(VideoLayerTest, WriteAtRunsOnToTheNextRow) {
  write_at(m.v, 3, 78, 0x1F, "abcde");
  EXPECT_EQ(m.text_at(3, 78, 3), "abc");
  EXPECT_EQ(m.text_at(4, 1, 2), "de");
  EXPECT_EQ(m.attribute(4, 2), 0x1F);
  write_here(m.v, 0x1F, "f");
  EXPECT_EQ(m.character(4, 3), 'f');
}

TEST_F(VideoLayerTest, NothingIsWrittenPastTheScreen) {
  // 25 rows x 80 columns x 2 bytes = 4000, so this is the first word after the screen; the marker
  // there would be overwritten if the "z" were written.
  uint32_t after = Memory::linear(0xB800, 4000);
  m.pc.memory.write16(after, 0x1234);
  write_at(m.v, 25, 79, 0x70, "xyz");
  EXPECT_EQ(m.text_at(25, 79, 2), "xy");
  EXPECT_EQ(m.pc.memory.read16(after), 0x1234);
}

TEST_F(VideoLayerTest, KeepAttributeChangesNoAttribute) {
  m.fill_pattern();
  std::vector<uint16_t> before = m.cells();
  // The 30 characters take columns 70 to 80 of row 7 and 19 cells of row 8. The 0x4F in the low
  // byte must have no effect while bit 15 is set.
  write_at(m.v, 7, 70, keep_attribute | 0x4F, "characters only, over two rows");
  fill_rect(m.v, 10, 10, 3, 5, keep_attribute | 0x4F, '#');
  std::vector<uint16_t> after = m.cells();
  for (size_t i = 0; i < before.size(); ++i) {
    ASSERT_EQ(before[i] >> 8, after[i] >> 8) << "cell " << i;
  }
  EXPECT_EQ(m.text_at(7, 70, 11), "characters ");
  EXPECT_EQ(m.text_at(12, 10, 5), "#####");
}

TEST_F(VideoLayerTest, FillHereCoversTheRowsBelowAndEndsAfterTheLastCell) {
  set_write_position(m.v, 4, 10);
  fill_here(m.v, 3, 4, 0x30, '+');
  for (int r = 4; r <= 6; ++r) {
    // Six cells are read for a fill of four, so a spill to either side would show.
    EXPECT_EQ(m.text_at(r, 9, 6), " ++++ ") << "row " << r;
    EXPECT_EQ(m.attribute(r, 10), 0x30);
  }
  EXPECT_EQ(m.character(7, 10), ' ');
  write_here(m.v, 0x30, "$");
  // The last cell filled is row 6, column 13, so writing goes on at column 14 there and not on row
  // 7.
  EXPECT_EQ(m.character(6, 14), '$');
}

TEST_F(VideoLayerTest, SaveThenRestoreLeavesTheScreenUnchanged) {
  m.fill_pattern();
  std::vector<uint16_t> before = m.cells();
  uint32_t buffer = m.v.display.heap.allocate(6 * 20 * 2);
  save_rect(m.v, 5, 30, 6, 20, buffer);
  EXPECT_EQ(m.pc.memory.read16(buffer), m.cell(5, 30));
  // The last of the 120 cells: row offset 5 and column offset 19 give screen row 10, column 49.
  EXPECT_EQ(m.pc.memory.read16(buffer + (5 * 20 + 19) * 2), m.cell(10, 49));
  // Overwrites the rectangle first; otherwise a restore that did nothing would pass.
  fill_rect(m.v, 5, 30, 6, 20, 0x4E, 'X');
  restore_rect(m.v, 5, 30, 6, 20, buffer);
  EXPECT_EQ(m.cells(), before);
}

TEST_F(VideoLayerTest, EmptyRectanglesTouchNothing) {
  m.fill_pattern();
  std::vector<uint16_t> before = m.cells();
  uint32_t buffer = m.v.display.heap.allocate(64);
  // The marker serves both directions: a save must not replace it, and a restore must not bring it
  // to the screen.
  for (int i = 0; i < 32; ++i) m.pc.memory.write16(buffer + 2 * i, 0xABCD);
  save_rect(m.v, 3, 3, 0, 10, buffer);
  save_rect(m.v, 3, 3, 10, 0, buffer);
  restore_rect(m.v, 3, 3, 0, 10, buffer);
  restore_rect(m.v, 3, 3, 10, 0, buffer);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(m.pc.memory.read16(buffer + 2 * i), 0xABCD);
  EXPECT_EQ(m.cells(), before);
}

TEST_F(VideoLayerTest, AttributesOnlyAndMoveVariants) {
  write_at(m.v, 2, 2, 0x07, "hello");
  write_attributes_at(m.v, 2, 3, 0x5A, 3);
  EXPECT_EQ(m.text_at(2, 2, 5), "hello");
  EXPECT_EQ(m.attribute(2, 2), 0x07);
  EXPECT_EQ(m.attribute(2, 3), 0x5A);
  EXPECT_EQ(m.attribute(2, 5), 0x5A);
  EXPECT_EQ(m.attribute(2, 6), 0x07);

  write_chars_at(m.v, 2, 2, "HE");  // characters only: the attributes stay
  EXPECT_EQ(m.text_at(2, 2, 5), "HEllo");
  EXPECT_EQ(m.attribute(2, 2), 0x07);
  EXPECT_EQ(m.attribute(2, 3), 0x5A);
  fill_attributes(m.v, 5, 10, 2, 3, 0x1E);  // attributes only, a rectangle
  EXPECT_EQ(m.attribute(5, 10), 0x1E);
  EXPECT_EQ(m.attribute(6, 12), 0x1E);
  EXPECT_EQ(m.attribute(6, 13), 0x07);
  EXPECT_EQ(m.attribute(7, 10), 0x07);

  // An overlapping move comes out as the source was.
  write_at(m.v, 3, 2, 0x07, "world");
  // Source rows 2 to 3, columns 2 to 6, and target rows 3 to 4, columns 4 to 8, share part of row
  // 3. Copying the upper row first would destroy part of "world" before it was moved.
  move_rect(m.v, 2, 2, 2, 5, 3, 4);
  EXPECT_EQ(m.text_at(3, 4, 5), "HEllo");
  EXPECT_EQ(m.text_at(4, 4, 5), "world");
  EXPECT_EQ(m.attribute(3, 5), 0x5A);
}

TEST_F(VideoLayerTest, CursorGoesThroughTheBios) {
  set_cursor(m.v, 7, 33);
  EXPECT_EQ(cursor_row(m.v), 7);
  EXPECT_EQ(cursor_column(m.v), 33);
  EXPECT_EQ(m.pc.video_bios.cursor_row(), 7);
  EXPECT_EQ(m.pc.video_bios.cursor_column(), 33);
  // The 0x2000 bit hides the cursor while the line numbers 6 and 7 stay in the shape.
  set_cursor_shape(m.v, 0x2607);
  EXPECT_EQ(get_cursor_shape(m.v), 0x2607);
  EXPECT_FALSE(m.pc.video_bios.cursor_visible());
}

TEST_F(VideoLayerTest, SelectPageMovesTheWritesAndItsCursor) {
  select_page(m.v, 1);
  // A page takes 4096 bytes, which is 256 paragraphs, so page 1 starts at segment 0xB900.
  EXPECT_EQ(m.v.display.video.state.buffer_segment, 0xB800 + 4096 / 16);
  write_at(m.v, 1, 1, 0x07, "P");
  EXPECT_EQ(m.pc.memory.read8(Memory::linear(0xB900, 0)), 'P');
  EXPECT_NE(m.character(1, 1), 'P');  // page 0 is the one shown
  set_cursor(m.v, 3, 4);
  EXPECT_EQ(m.pc.memory.read8(bda::kCursorPositions + 2), 3);  // page 1's column, from 0
  EXPECT_EQ(cursor_row(m.v), 3);
  select_page(m.v, 8);  // above the highest page: nothing changes
  EXPECT_EQ(m.v.display.video.page, 1);
}

TEST(VideoSnow, CgaWritesWaitForTheRetraceAndComeOutTheSame) {
  DisplayMachine cga(VideoAdapter::kCga);
  DisplayMachine vga(VideoAdapter::kVga);
  cga.start();
  vga.start();
  ASSERT_EQ(cga.v.display.video.state.check_snow, 1);
  // Taken after start, so that status reads made while starting up do not count towards the total
  // below.
  uint64_t reads = cga.pc.video_bios.status_reads();
  Text long_text;
  for (int i = 0; i < 200; ++i) long_text += static_cast<uint8_t>('a' + i % 26);
  for (DisplayMachine* m : {&cga, &vga}) {
    write_at(m->v, 2, 1, 0x1E, long_text);
    write_at(m->v, 6, 5, keep_attribute, "chars");
    fill_rect(m->v, 8, 3, 4, 30, 0x2A, '=');
    write_attributes_at(m->v, 8, 3, 0x4C, 10);
    uint32_t buffer = m->v.display.heap.allocate(4 * 30 * 2);
    save_rect(m->v, 8, 3, 4, 30, buffer);
    fill_rect(m->v, 8, 3, 4, 30, 0x00, ' ');
    restore_rect(m->v, 8, 3, 4, 30, buffer);
  }
  EXPECT_EQ(cga.cells(), vga.cells());
  // More than one status read for each of the 200 characters of the long text shows that the
  // writes really waited.
  EXPECT_GT(cga.pc.video_bios.status_reads(), reads + 200);
  // Writes that wait for the retrace must leave interrupts enabled when they return.
  EXPECT_TRUE(cga.pc.cpu.interrupts_enabled);
}

TEST(VideoSnow, AStatusPortThatNeverChangesCannotHangAWrite) {
  // A monochrome machine has no colour status port; one stuck at 0 is put there.
  DisplayMachine m(VideoAdapter::kMonochrome);
  // With the status fixed at 0 the retrace never appears to begin, so a wait without a limit would
  // never return.
  m.pc.ports.map(0x3DA, 0x3DA, [](uint16_t) { return uint8_t{0}; }, nullptr);
  m.start();
  // Set by hand after start, since detection leaves the check off for a monochrome adapter; writes
  // consult state, not screen.
  m.v.display.video.state.check_snow = 1;
  write_at(m.v, 1, 1, 0x07, "done");
  EXPECT_EQ(m.text_at(1, 1, 4), "done");
}

}  // namespace
}  // namespace tarvance
