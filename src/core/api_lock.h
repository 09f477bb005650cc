// ApiLock: the library-wide lock held by the three public entry points
// (LockedInitializeLibrary, LockedRunMessageStep, LockedTerminateLibrary).
// Recursive per thread and first come, first served: a thread that arrives
// while others wait queues behind them, even when the lock is free at that
// moment, so the lock is handed over strictly in arrival order.
// Up to 4,096 threads wait on their own events; a further thread polls
// every 1 ms until a place in the queue is free.
// The lock comes into being on first entry and CloseApiLock tears it down;
// a later entry makes it again. The 4,096 wait events are made together
// the first time a thread must queue.
// Any thread. CloseApiLock only while no thread holds or waits for it.
#pragma once

namespace DuZiz {

void EnterApiLock();
void LeaveApiLock();
// Closes the wait events and deletes the guard lock when they exist.
void CloseApiLock();

// Number of threads queued for the lock (read under its guard); 0 before
// the first entry.
int GetApiLockWaiterCount();

} // namespace DuZiz
