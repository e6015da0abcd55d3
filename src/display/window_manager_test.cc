/*
 * Drives the window manager on a simulated PC and judges it by what ends up in the text screen's
 * cells, in the window records and in the list of reported errors. The fixture starts one machine
 * per test, opens windows through a short helper and collects the error codes. Stacking tests
 * photograph each window while it is on top, then build the expected screen by painting those
 * images over the base in stack order. Screen rows and columns count from 1, so indexing a flat
 * list of cells takes 1 off both. The last two tests build their own machines, because the adapter
 * has to be chosen before start-up.
 */
#include "display/window_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "display/display_testing.h"
#include "pc/video_bios.h"

namespace tarvance {
namespace {

using testing::DisplayMachine;

// A window's cells as they were when it lay on top, with where they go.
struct Image {
  int top, left, height, width;
  // Row by row, width cells to a row; each cell has the attribute in the high byte and the
  // character in the low byte.
  std::vector<uint16_t> cells;
};

class WindowManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.start();
    // Codes are kept in the order reported, so comparing the whole list also shows that nothing
    // else went wrong.
    m.v.display.windows.window_error_handler = [this](int code) { errors.push_back(code); };
  }

  void open(int top, int left, int height, int width, uint8_t id, uint16_t options = 0,
            uint8_t style = 2) {
    // Options stay in force for every later open, so they are set each time; a plain open thereby
    // clears those of the window before.
    set_window_options(m.v, options);
    open_window(m.v, top, left, height, width, 0x1E, 0x1F, style, id);
  }

  // The current window's save rectangle as it is on the screen now.
  Image snapshot() const {
    // Reads the screen, not the save buffer, so it must be called while the window is on top. The
    // save rectangle can be wider and taller than the window itself, since it has to cover the
    // shadow as well.
    const WindowRecord& w = m.v.display.windows.current;
    Image image{w.top, w.save_left, w.save_height, w.save_width, {}};
    for (int r = 0; r < image.height; ++r) {
      for (int c = 0; c < image.width; ++c) {
        image.cells.push_back(m.cell(w.top + r, w.save_left + c));
      }
    }
    return image;
  }

  // The base screen with the images painted over it, bottom first.
  std::vector<uint16_t> composite(const std::vector<uint16_t>& base,
                                  const std::vector<const Image*>& order) const {
    // Works on a copy, and later images overwrite earlier ones, so the last in the order is the
    // top window.
    std::vector<uint16_t> screen = base;
    for (const Image* image : order) {
      for (int r = 0; r < image->height; ++r) {
        for (int c = 0; c < image->width; ++c) {
          // Row 2, column 5 gives (2 - 1) * 80 + 5 - 1 = 84. There is no clipping: an image has to
          // lie wholly on the 80 by 25 screen.
          screen[(image->top + r - 1) * 80 + image->left + c - 1] =
              image->cells[r * image->width + c];
        }
      }
    }
    return screen;
  }

  // Ids from the bottom up, starting with the base window's 0. Hidden windows are left out,
  // because they sit above top_index, filling the slots from 8 down.
  std::vector<int> stack_ids() const {
    std::vector<int> ids;
    const WindowManager& w = m.v.display.windows;
    for (int s = 0; s <= w.top_index; ++s) ids.push_back(w.slots[s].id);
    return ids;
  }

  DisplayMachine m;
  std::vector<int> errors;
};

TEST_F(WindowManagerTest, TheNinthWindowFailsWithError2AndChangesNothing) {
  m.fill_pattern();
  // Nine slots less the base window leave room for eight.
  for (int i = 1; i <= 8; ++i) open(i, i * 2, 5, 10, static_cast<uint8_t>(i));
  ASSERT_TRUE(errors.empty());
  std::vector<uint16_t> before = m.cells();
  // Measured with the eight windows already open, so an equal figure afterwards shows that the
  // refused open kept no save area.
  uint32_t free_before = m.v.display.heap.largest_free();
  open(12, 40, 5, 10, 9);
  EXPECT_EQ(errors, std::vector<int>{window_error::kStackFull});
  EXPECT_EQ(m.cells(), before);
  EXPECT_EQ(m.v.display.windows.top_index, 8);
  EXPECT_EQ(m.v.display.windows.current.id, 8);
  EXPECT_EQ(m.v.display.heap.largest_free(), free_before);
}

TEST_F(WindowManagerTest, ALeftOf0CentresTheWindow) {
  // The 25 columns left over split into 12 on the left and 13 on the right, so the window starts
  // at column 13. The frame takes one cell on each side, which makes the interior 6 by 53.
  open(2, 0, 8, 55, 1, 0, 7);
  const WindowRecord& panel = m.v.display.windows.current;
  EXPECT_EQ(panel.left, 13);
  EXPECT_EQ(panel.right, 67);
  EXPECT_EQ(panel.interior_top, 3);
  EXPECT_EQ(panel.interior_bottom, 8);
  EXPECT_EQ(panel.interior_left, 14);
  EXPECT_EQ(panel.interior_right, 66);
  EXPECT_EQ(panel.interior_height, 6);
  EXPECT_EQ(panel.interior_width, 53);

  open(12, 0, 12, 75, 2, 0, 7);
  const WindowRecord& user = m.v.display.windows.current;
  EXPECT_EQ(user.left, 3);
  EXPECT_EQ(user.right, 77);
  EXPECT_EQ(user.interior_left, 4);
  EXPECT_EQ(user.interior_right, 76);
  EXPECT_EQ(user.interior_top, 13);
  EXPECT_EQ(user.interior_bottom, 22);

  // Both directions centred: (25 - 8) / 2 = 8 rows above gives top 9, and (80 - 20) / 2 = 30
  // columns gives left 31.
  open(0, 0, 8, 20, 3);
  EXPECT_EQ(m.v.display.windows.current.top, 9);
  EXPECT_EQ(m.v.display.windows.current.left, 31);
}

TEST_F(WindowManagerTest, ClosingInReverseOrderRestoresTheScreenExactly) {
  m.fill_pattern();
  std::vector<uint16_t> before = m.cells();
  uint32_t free_before = m.v.display.heap.largest_free();
  open(3, 5, 10, 30, 1, option_shadow_right);
  write_in_window(m.v, 2, 2, "first");
  open(6, 20, 12, 40, 2, option_shadow_left, 3);
  write_in_window(m.v, 1, 1, "second");
  // Centred at row 11, column 6, it overlaps both earlier windows. Each save area therefore holds
  // parts of the windows below, and only closing in reverse order brings the first screen back.
  open(0, 0, 5, 70, 3, option_no_clear, 4);
  m.pc.console.write("third, through the console");
  ASSERT_TRUE(errors.empty());
  EXPECT_NE(m.cells(), before);
  close_window(m.v);
  close_window(m.v);
  close_window(m.v);
  EXPECT_EQ(m.cells(), before);
  EXPECT_EQ(m.v.display.windows.top_index, 0);
  EXPECT_EQ(m.v.display.heap.largest_free(), free_before);
  // Only the base window is left; closing it is refused with an error and the screen stays as it
  // was.
  close_window(m.v);
  EXPECT_EQ(errors, std::vector<int>{window_error::kOnlyBaseWindow});
  EXPECT_EQ(m.cells(), before);
}

TEST_F(WindowManagerTest, BringingToTheFrontKeepsEveryWindowsContents) {
  m.fill_pattern();
  std::vector<uint16_t> base = m.cells();
  std::map<int, Image> images;
  open(2, 5, 12, 40, 1, option_shadow_right);
  write_in_window(m.v, 3, 3, "window one");
  // Marks rows 8 to 10 with this window's own character where the later windows will partly cover
  // it, so cells lost or mixed up in a reorder show.
  fill_rect(m.v, 8, 10, 3, 30, 0x2E, '1');
  // Taken after the last drawing and before the next open, while nothing covers the window.
  images[1] = snapshot();
  open(6, 25, 10, 30, 2, 0, 3);
  write_in_window(m.v, 2, 2, "window two");
  fill_rect(m.v, 10, 26, 4, 28, 0x3E, '2');
  images[2] = snapshot();
  open(9, 15, 8, 50, 3, option_shadow_left, 4);
  write_in_window(m.v, 1, 1, "window three");
  images[3] = snapshot();
  ASSERT_EQ(m.cells(), composite(base, {&images[1], &images[2], &images[3]}));

  // The three selects lift a window from the bottom, again from the bottom, and then from the
  // middle of the stack.
  select_window(m.v, 1);
  EXPECT_EQ(stack_ids(), (std::vector<int>{0, 2, 3, 1}));
  EXPECT_EQ(m.cells(), composite(base, {&images[2], &images[3], &images[1]}));
  select_window(m.v, 2);
  EXPECT_EQ(stack_ids(), (std::vector<int>{0, 3, 1, 2}));
  EXPECT_EQ(m.cells(), composite(base, {&images[3], &images[1], &images[2]}));
  select_window(m.v, 1);
  EXPECT_EQ(m.cells(), composite(base, {&images[3], &images[2], &images[1]}));
  EXPECT_EQ(m.v.display.windows.current.id, 1);
  EXPECT_TRUE(errors.empty());

  // Each window still closes back to what lay under it.
  close_window(m.v);
  EXPECT_EQ(m.cells(), composite(base, {&images[3], &images[2]}));
  close_window(m.v);
  EXPECT_EQ(m.cells(), composite(base, {&images[3]}));
  close_window(m.v);
  EXPECT_EQ(m.cells(), base);
}

TEST_F(WindowManagerTest, BringingForwardAWindowThatNothingCoversOnlyReorders) {
  m.fill_pattern();
  open(2, 2, 5, 20, 1);
  write_in_window(m.v, 1, 1, "one");
  // Rows 10 to 14 and columns 40 to 59 share no cell with window 1, so the new order must leave
  // every cell alone.
  open(10, 40, 5, 20, 2);
  std::vector<uint16_t> before = m.cells();
  select_window(m.v, 1);
  EXPECT_EQ(m.cells(), before);
  EXPECT_EQ(stack_ids(), (std::vector<int>{0, 2, 1}));
}

TEST_F(WindowManagerTest, SelectingAnUnknownIdChangesNothing) {
  open(2, 2, 5, 20, 1);
  open(10, 40, 5, 20, 2);
  m.pc.console.write("abc");
  std::vector<uint16_t> before = m.cells();
  select_window(m.v, 7);
  EXPECT_EQ(m.cells(), before);
  EXPECT_EQ(m.v.display.windows.current.id, 2);
  EXPECT_EQ(stack_ids(), (std::vector<int>{0, 1, 2}));
  // Landing right after "abc" shows that the failed select also left the console's window and
  // write position alone.
  m.pc.console.write("d");
  EXPECT_EQ(m.text_at(11, 41, 4), "abcd");
}

TEST_F(WindowManagerTest, TheConsoleFollowsTheCurrentWindow) {
  open(3, 10, 6, 30, 1, option_cursor_off);
  EXPECT_FALSE(m.pc.video_bios.cursor_visible());
  m.pc.console.write("panel");
  open(12, 5, 8, 40, 2);
  EXPECT_TRUE(m.pc.video_bios.cursor_visible());
  EXPECT_EQ(m.pc.console.window_left(), 6);
  EXPECT_EQ(m.pc.console.window_top(), 13);
  EXPECT_EQ(m.pc.console.window_right(), 43);
  EXPECT_EQ(m.pc.console.window_bottom(), 18);
  m.pc.console.write("user\r\nline two");
  EXPECT_EQ(m.text_at(13, 6, 4), "user");
  EXPECT_EQ(m.attribute(13, 6), 0x1E);

  // Back in window 1 the console goes on where it stopped, with window 1's cursor.
  select_window(m.v, 1);
  EXPECT_FALSE(m.pc.video_bios.cursor_visible());
  // The write position is kept per window: "panel" ended at column 15, so this goes to column 16
  // even though window 2 was written to in between.
  m.pc.console.write("!");
  EXPECT_EQ(m.text_at(4, 11, 6), "panel!");
  select_window(m.v, 2);
  EXPECT_TRUE(m.pc.video_bios.cursor_visible());
  m.pc.console.write("?");
  EXPECT_EQ(m.text_at(14, 6, 9), "line two?");
}

TEST_F(WindowManagerTest, TitlesAreCutToTheInteriorLessTheMargins) {
  open(5, 10, 6, 20, 1);  // interior columns 11 to 28
  // The interior is 18 columns wide; a margin of 1 at each end leaves columns 12 to 27, so 16
  // characters of the title fit.
  write_frame_title(m.v, kTopEdge, kAlignCentre, 0x70, "a title far too long for it");
  EXPECT_EQ(m.text_at(5, 12, 16), "a title far too ");
  EXPECT_EQ(m.character(5, 28), 0xC4);  // the frame goes on after the cut title
  EXPECT_EQ(m.attribute(5, 12), 0x70);
  write_frame_title(m.v, kBottomEdge, kAlignLeft, 0x70, "left");
  EXPECT_EQ(m.text_at(10, 12, 4), "left");
  // Ends at column 27, the last one inside the margin, so it starts at column 23 and leaves the
  // title at the left of the same edge intact.
  write_frame_title(m.v, kBottomEdge, kAlignRight, 0x70, "right");
  EXPECT_EQ(m.text_at(10, 23, 5), "right");
  EXPECT_EQ(m.character(10, 28), 0xC4);
}

TEST_F(WindowManagerTest, AnExplodingWindowGrowsInSevenFrames) {
  struct Box {
    int top, left, bottom, right;
  };
  // The extent of everything not in the base colour: the frame drawn last.
  auto box = [&] {
    // Starts inside out, so the first coloured cell found sets all four sides.
    Box b{99, 99, 0, 0};
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) {
        if (m.attribute(r, c) == 0x07) continue;
        b = Box{std::min(b.top, r), std::min(b.left, c), std::max(b.bottom, r),
                std::max(b.right, c)};
      }
    }
    return b;
  };
  std::vector<Box> frames;
  int64_t start = m.clock.now_us();
  int delay_us = m.v.display.windows.explode_delay_ms * 1000;
  ASSERT_EQ(delay_us, 18000);
  for (int k = 1; k <= 6; ++k) {
    // Samples half a delay after each step, at 27, 45 and so on to 117 ms, when one frame is
    // stable on the screen. The timers must be queued before the open, because they fire while it
    // waits between frames.
    m.pc.loop.add_timer(start + k * delay_us + delay_us / 2, [&] { frames.push_back(box()); });
  }
  open(2, 0, 8, 55, 1, option_explode, 7);
  // The seventh frame is the finished window, read once the open has returned.
  frames.push_back(box());
  EXPECT_EQ(m.clock.now_us() - start, 7 * delay_us);
  // Growth is a seventh of the size rounded up, 8 columns and 2 rows a frame, held at the full
  // size: 48 columns are followed by 55, and the 8 rows are reached in frame four.
  const int widths[] = {8, 16, 24, 32, 40, 48, 55};
  const int heights[] = {2, 4, 6, 8, 8, 8, 8};
  ASSERT_EQ(frames.size(), 7u);
  for (int k = 0; k < 7; ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_EQ(frames[k].right - frames[k].left + 1, widths[k]);
    EXPECT_EQ(frames[k].bottom - frames[k].top + 1, heights[k]);
    EXPECT_GE(frames[k].left, 13);
    EXPECT_LE(frames[k].right, 67);
  }
  EXPECT_EQ(frames[6].top, 2);
  EXPECT_EQ(frames[6].left, 13);
  // Style 7 is row 6 of the table; the cells checked are the top left corner, the top edge and the
  // bottom edge.
  EXPECT_EQ(m.character(2, 13), frame_table[6][0]);
  EXPECT_EQ(m.character(2, 14), frame_table[6][1]);
  EXPECT_EQ(m.character(9, 14), frame_table[6][6]);
}

TEST_F(WindowManagerTest, ShadowsAreDrawnBesideAndBelow) {
  open(5, 10, 4, 8, 1, option_shadow_right);  // rows 5 to 8, columns 10 to 17
  // The shadow is two columns wide and starts one row below the window's top; the row beneath
  // starts two columns in. Each cell is a space in attribute 0x00.
  for (int r = 6; r <= 8; ++r) {
    EXPECT_EQ(m.cell(r, 18), 0x0020);
    EXPECT_EQ(m.cell(r, 19), 0x0020);
  }
  for (int c = 12; c <= 19; ++c) EXPECT_EQ(m.cell(9, c), 0x0020) << c;
  // The two corners that the offset leaves free keep the base colour.
  EXPECT_EQ(m.attribute(5, 18), 0x07);
  EXPECT_EQ(m.attribute(9, 11), 0x07);

  open(15, 30, 4, 8, 2, option_shadow_left);  // columns 30 to 37
  for (int r = 16; r <= 18; ++r) EXPECT_EQ(m.cell(r, 28), 0x0020);
  for (int c = 28; c <= 35; ++c) EXPECT_EQ(m.cell(19, c), 0x0020) << c;
  EXPECT_EQ(m.attribute(19, 36), 0x07);
}

TEST_F(WindowManagerTest, WithoutMemoryNothingOpens) {
  m.fill_pattern();
  std::vector<uint16_t> before = m.cells();
  Heap& heap = m.v.display.heap;
  // Leaves 16 bytes of the largest block, while saving 10 by 10 cells at two bytes each needs 200.
  uint32_t hog = heap.allocate(heap.largest_free() - 16);
  ASSERT_NE(hog, 0u);
  open(3, 3, 10, 10, 1);
  EXPECT_EQ(errors, std::vector<int>{window_error::kNoMemory});
  EXPECT_EQ(m.v.display.windows.top_index, 0);
  EXPECT_EQ(m.cells(), before);
  heap.free(hog);
}

TEST_F(WindowManagerTest, AFixedWindowAboveAMovableOneOpensAsAnOrdinaryWindow) {
  m.fill_pattern();
  std::vector<uint16_t> before = m.cells();
  open(2, 2, 5, 20, 1, option_fixed);
  EXPECT_EQ(m.v.display.windows.fixed_count, 1);
  open(10, 10, 5, 20, 2);
  // The error is only a report here: the window still opens, but as a movable one, so fixed_count
  // stays at 1.
  open(12, 12, 5, 20, 3, option_fixed);
  EXPECT_EQ(errors, std::vector<int>{window_error::kFixedAboveMovable});
  EXPECT_EQ(m.v.display.windows.fixed_count, 1);
  // A fixed window is never moved.
  select_window(m.v, 1);
  EXPECT_EQ(stack_ids(), (std::vector<int>{0, 1, 2, 3}));
  close_window(m.v);
  close_window(m.v);
  std::vector<uint16_t> with_fixed = m.cells();
  EXPECT_NE(with_fixed, before);
  close_window(m.v);  // the fixed window saved nothing: it stays on the screen
  EXPECT_EQ(m.cells(), with_fixed);
  EXPECT_EQ(m.v.display.windows.fixed_count, 0);
  EXPECT_EQ(m.v.display.windows.top_index, 0);
}

TEST_F(WindowManagerTest, AChildWindowLivesInsideItsOwner) {
  open(5, 10, 10, 40, 1);  // interior from row 6, column 11
  std::vector<uint16_t> before_child = m.cells();
  open(2, 3, 4, 12, 0, option_child);
  // Refers to the working copy, not to a slot, so after the child closes the same reference would
  // read the owner's values.
  const WindowRecord& child = m.v.display.windows.current;
  // Positions count from the owner's interior: row 6 + 2 - 1 = 7 and column 11 + 3 - 1 = 13.
  EXPECT_EQ(child.top, 7);
  EXPECT_EQ(child.left, 13);
  // The child carries its owner's id, not the 0 passed in, and takes up no slot of its own.
  EXPECT_EQ(child.id, 1);
  EXPECT_EQ(m.v.display.windows.top_index, 1);
  write_in_window(m.v, 1, 1, "kid");
  EXPECT_EQ(m.text_at(8, 14, 3), "kid");
  close_window(m.v);  // back to the owner; the child's drawing stays
  EXPECT_EQ(m.v.display.windows.current.top, 5);
  EXPECT_EQ(m.text_at(8, 14, 3), "kid");
  EXPECT_NE(m.cells(), before_child);
  EXPECT_EQ(m.pc.console.window_left(), 11);
  EXPECT_TRUE(errors.empty());
}

TEST_F(WindowManagerTest, AHiddenWindowIsDrawnInMemoryAndShownWhenSelected) {
  m.fill_pattern();
  std::vector<uint16_t> base = m.cells();
  open(2, 2, 6, 20, 1);
  std::vector<uint16_t> before = m.cells();
  open(4, 10, 5, 24, 5, option_hidden | option_shadow_right, 3);
  write_in_window(m.v, 2, 3, "in memory");
  // A child of it is drawn in its image too.
  open(1, 1, 1, 5, 0, option_child, 0);
  write_in_window(m.v, 1, 1, "kid");
  close_window(m.v);
  EXPECT_EQ(m.cells(), before);
  // Slot 8 is the first one used for hidden windows; the boundary returns to 9 when the window
  // moves to the open stack.
  EXPECT_EQ(m.v.display.windows.hidden_boundary, 8);

  // Makes another window current first, so the next select has to find the hidden one and bring it
  // to the screen.
  select_window(m.v, 1);
  select_window(m.v, 5);
  EXPECT_EQ(stack_ids(), (std::vector<int>{0, 1, 5}));
  EXPECT_EQ(m.v.display.windows.hidden_boundary, 9);
  EXPECT_EQ(m.character(4, 10), 0xC9);
  EXPECT_EQ(m.text_at(6, 13, 9), "in memory");
  EXPECT_EQ(m.text_at(5, 11, 3), "kid");
  EXPECT_EQ(m.cell(6, 34), 0x0020);   // the shadow
  EXPECT_EQ(m.cell(4, 34), before[(4 - 1) * 80 + 33]);  // the shadow's corner shows through
  write_in_window(m.v, 3, 3, "on screen");
  EXPECT_EQ(m.text_at(7, 13, 9), "on screen");

  close_window(m.v);
  EXPECT_EQ(m.cells(), before);
  close_window(m.v);
  EXPECT_EQ(m.cells(), base);
  EXPECT_TRUE(errors.empty());
}

TEST_F(WindowManagerTest, TheOneVirtualScreenTakesOneWindow) {
  std::vector<uint16_t> before = m.cells();
  open(3, 3, 6, 30, 1, option_virtual);
  write_in_window(m.v, 1, 1, "virtual");
  // Id 0 is the base window, so the second open starts from there while window 1 still holds the
  // virtual screen.
  select_window(m.v, 0);
  open(10, 3, 6, 30, 2, option_virtual);
  EXPECT_EQ(errors, std::vector<int>{window_error::kVirtualScreenInUse});
  EXPECT_EQ(m.cells(), before);
  select_window(m.v, 1);
  EXPECT_EQ(m.text_at(4, 4, 7), "virtual");
  close_window(m.v);
  EXPECT_EQ(m.cells(), before);
  EXPECT_FALSE(m.v.display.windows.virtual_screen_in_use);
}

}  // namespace
}  // namespace tarvance

namespace tarvance {
namespace {

TEST(WindowInit, UnderAMultitaskerTheConsoleGoesThroughTheBios) {
  DisplayMachine m(VideoAdapter::kMultitasker);
  m.start(0x02);
  EXPECT_TRUE(m.v.display.video.multitasker_buffer);
  EXPECT_FALSE(m.pc.console.direct_video);
  open_window(m.v, 12, 0, 12, 75, 0x1E, 0x17, 7, 2);
  for (int i = 1; i <= 11; ++i) {
    m.pc.console.write(Text("line ") + Text(std::to_string(i)) + "\r\n");
  }
  // Ten interior rows: lines 3 to 11 remain and scrolled inside the window only.
  EXPECT_EQ(m.text_at(13, 4, 6), "line 3");
  EXPECT_EQ(m.text_at(21, 4, 7), "line 11");
  EXPECT_EQ(m.attribute(21, 4), 0x1E);
  // The frame and the row above the window must not move with the scrolling.
  EXPECT_EQ(m.character(12, 3), 0xDB);
  EXPECT_EQ(m.attribute(11, 4), 0x02);
  // The adapter's own buffer is not what the program writes.
  EXPECT_EQ(m.pc.memory.read16(Memory::linear(0xB800, (20 * 80 + 3) * 2)), 0x0720);
}

TEST(WindowInit, ZenithColourCardsNeedNoSnowCheck) {
  DisplayMachine cga(VideoAdapter::kCga);
  cga.start();
  EXPECT_TRUE(cga.pc.console.check_snow);
  EXPECT_EQ(cga.v.display.video.state.check_snow, 1);

  DisplayMachine zenith(VideoAdapter::kCga);
  // Both machines have the same adapter and differ only in this name, which must be in memory
  // before start-up, when the snow check is decided.
  std::memcpy(zenith.pc.memory.at(kBiosMakerName), "ZDS CORP", 8);
  zenith.start();
  // The console and the display layer each keep a snow flag, and the two have to agree.
  EXPECT_FALSE(zenith.pc.console.check_snow);
  EXPECT_EQ(zenith.v.display.video.state.check_snow, 0);
}

}  // namespace
}  // namespace tarvance
