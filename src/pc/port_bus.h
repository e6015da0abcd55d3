#pragma once
// The PC's I/O port space. Devices map port ranges; a port that nothing answers reads 0xFF, as
// an empty ISA bus does, and writes to it are lost.

#include <cstdint>
#include <functional>
#include <vector>

namespace tarvance {

class PortBus {
 public:
  using Reader = std::function<uint8_t(uint16_t port)>;
  using Writer = std::function<void(uint16_t port, uint8_t value)>;

  void map(uint16_t first, uint16_t last, Reader reader, Writer writer) {
    ranges_.push_back(Range{first, last, std::move(reader), std::move(writer)});
  }
  uint8_t in(uint16_t port) {
    for (Range& r : ranges_) {
      if (port >= r.first && port <= r.last) return r.reader ? r.reader(port) : 0xFF;
    }
    return 0xFF;
  }
  void out(uint16_t port, uint8_t value) {
    for (Range& r : ranges_) {
      if (port >= r.first && port <= r.last) {
        if (r.writer) r.writer(port, value);
        return;
      }
    }
  }

 private:
  struct Range {
    uint16_t first, last;
    Reader reader;
    Writer writer;
  };
  std::vector<Range> ranges_;
};

/// The interrupt vector table, reached through DOS get and set vector (21h functions 35h and
/// 25h). A vector holds the handler that an interrupt runs; an empty one does nothing.
class InterruptVectors {
 public:
  using Handler = std::function<void()>;
  Handler get(uint8_t vector) const { return table_[vector]; }
  void set(uint8_t vector, Handler handler) { table_[vector] = std::move(handler); }
  void raise(uint8_t vector) {
    if (table_[vector]) {
      Handler h = table_[vector];  // a handler may replace its own vector
      h();
    }
  }

 private:
  Handler table_[256];
};

}  // namespace tarvance
