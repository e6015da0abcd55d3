#pragma once
// The local display's program-wide state: the video layer, the window manager, the two status
// fields and the display defaults, and the heap that window save areas come from.

#include "display/status_field.h"
#include "display/video_layer.h"
#include "display/window_manager.h"
#include "pc/heap.h"

namespace tarvance {

struct Display {
  VideoLayer video;
  WindowManager windows;
  Heap heap;
  StatusField activity_field;
  StatusField modem_result_field;
  // The display defaults.
  uint8_t label_colour = 0x60;
  uint8_t value_colour = 0x74;
  uint8_t field_clear_colour = 0x70;
  bool enhanced_keyboard = false;
};

}  // namespace tarvance
