// Test hooks of the socket bus.
#pragma once

namespace platform::msgbus {

// Serving threads accept senders of this uid only (negative: our own).
void SetExpectedPeerUidForTesting(long uid);

}  // namespace platform::msgbus
