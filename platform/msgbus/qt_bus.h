// A bus whose handlers run on the thread that registered them (normally the
// UI thread, which must run a Qt event loop), as window messages do. A send
// from that thread to one of its own endpoints calls the handler directly, so
// the UI thread never waits on itself.
#pragma once

#include <memory>

#include "platform/msgbus/msgbus.h"

namespace platform::msgbus {

class QtBus : public Bus {
 public:
  // Borrows `inner`, which must outlive this bus and its endpoints.
  explicit QtBus(Bus& inner);
  explicit QtBus(std::unique_ptr<Bus> inner);
  ~QtBus() override;

  // The endpoint must be destroyed on the thread that registered it. A
  // message arriving while that thread is busy waits for its event loop;
  // after the endpoint is gone it is answered with 0 and its handler not run.
  std::unique_ptr<Endpoint> Register(const std::string& title, Handler handler,
                                     std::string* error) override;
  int64_t FindWindow(const std::string& title) override;
  SendResult SendMessage(int64_t id, uint32_t msg, int64_t wParam, int64_t lParam,
                         const std::string& bytes, int timeoutMs) override;

 private:
  std::unique_ptr<Bus> owned_;
  Bus& inner_;
};

}  // namespace platform::msgbus
