/*
 * Makes a connected loopback TCP pair on one thread: one end becomes a stream on the event loop,
 * whose handler records the door's bytes and passes them on, and the other stays a descriptor for
 * the door.
 */
#include "passthru_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvance::testing {

std::unique_ptr<PassthruRelay> PassthruRelay::open(EventLoop& loop,
                                                   std::function<void(std::string_view)> to_caller,
                                                   std::string& error) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int relay = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int door = -1;
  // Port 0 lets the kernel choose a free one, and getsockname() writes its choice into address for
  // connect(). The backlog lets connect() finish before accept4() is called.
  if (listener >= 0 && relay >= 0 &&
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      listen(listener, 1) == 0 &&
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
      connect(relay, reinterpret_cast<sockaddr*>(&address), length) == 0) {
    door = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  if (door < 0 || fcntl(relay, F_SETFL, O_NONBLOCK) != 0) {
    // The text is made before the closes, which could change errno.
    error = std::string("passthru socket pair: ") + std::strerror(errno);
    for (int fd : {listener, relay, door}) {
      if (fd >= 0) close(fd);
    }
    return nullptr;
  }
  close(listener);
  std::unique_ptr<PassthruRelay> r(new PassthruRelay(SocketStream::adopt(loop, relay), door));
  // The handler can keep this bare pointer, because returning the unique_ptr moves only the
  // ownership and the object stays where it is.
  PassthruRelay* self = r.get();
  r->relay_->set_handlers(
      [self, to_caller = std::move(to_caller)](std::string_view bytes) {
        self->from_door_.append(bytes);
        if (to_caller) to_caller(bytes);
      },
      nullptr);
  return r;
}

PassthruRelay::~PassthruRelay() { close(door_fd_); }

}  // namespace tarvance::testing
