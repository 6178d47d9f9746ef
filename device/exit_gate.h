// The link's objects are freed at exit by handlers of their own, registered
// at each object's first making. A program's workers that use them may have
// started before or after that, and exit handlers run in the reverse order
// of their registration: so each teardown first passes this gate, where the
// program has put what stops its workers. No Qt.
#pragma once

namespace device {

// `stopUsers` runs at every teardown of the link at exit, before it frees
// anything; it must be safe to run more than once. Null: nothing runs.
void SetExitGate(void (*stopUsers)());

// Called by the teardowns at exit.
void PassExitGate();

}  // namespace device
