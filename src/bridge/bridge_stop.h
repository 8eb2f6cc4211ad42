// The bridge's stop: SIGTERM (systemctl stop or restart) or SIGINT, seen by
// every node's waits, so that each can tell its DOS before the bridge ends.
#pragma once

namespace kaplor::bridge {

// Holds SIGTERM and SIGINT back from the calling thread and from the
// threads it starts afterwards; only AwaitStopSignal takes them.
void HoldStopSignals();

// Waits for SIGTERM or SIGINT; from then on StopDescriptor() is readable,
// Stopping() true and StopSignal() the signal.
void AwaitStopSignal();
int StopSignal();

// Ends the process by the signal, as its default action would have.
[[noreturn]] void EndBySignal(int signal_number);

// A descriptor to poll beside a node's own: it becomes readable when the
// bridge is stopping, and stays so.
int StopDescriptor();
bool Stopping();

// Waits for the milliseconds, or less when the bridge stops meanwhile;
// true when it is stopping.
bool PauseUnlessStopping(int milliseconds);

}  // namespace kaplor::bridge
