// The clock service of the POSIX layer: real (monotonic milliseconds) or
// virtual (milliseconds that pass only when the message loop is idle, by
// Sleep, or by the test API), plus alarms for parts that need a callback at
// a clock time (sound completion in virtual time).
#pragma once
#include <chrono>
#include <cstdint>

// Milliseconds since the clock service started (real) or since virtual time
// was switched on (virtual; starts at 0).
uint64_t KvaClockNow();

// Real monotonic milliseconds, whatever the mode.
uint64_t KvaClockRealNow();

bool KvaClockIsVirtual();

// The steady-clock instant at which the real clock reaches 'when'
// milliseconds (its first nanosecond), for waiting exactly until a due time.
std::chrono::steady_clock::time_point KvaClockRealInstant(uint64_t when);

// Switches virtual time on (restarting it at 0) or off. Switch before any
// timer or alarm is set: their due times are kept in the clock's milliseconds.
// KVA_CLOCK=virtual in the environment starts the process in virtual time.
void KvaClockSetVirtual(bool on);

// Virtual mode: moves time forward by 'ms', or to 'when' if that is later
// than now. Real mode: no effect (time passes by itself).
void KvaClockAdvance(uint64_t ms);
void KvaClockAdvanceTo(uint64_t when);

// The calendar time that virtual time 0 stands for, in seconds since
// 1970-01-01 00:00:00 UTC (default 946684800, 2000-01-01 00:00:00 UTC).
void KvaClockSetEpoch(int64_t secondsSince1970);
int64_t KvaClockEpoch();

// Seconds since 1970 as the subsystems' C 'time' answers it: the real clock in
// real mode, epoch + virtual time in virtual mode.
int64_t KvaClockCalendarSeconds();

// Alarms: 'fn(arg)' runs on the thread of a message loop once the clock has
// reached 'when' (clock milliseconds). In virtual mode an idle message loop
// jumps to the earliest alarm as it does to the earliest timer. Returns an id
// (never 0) for KvaClockCancelAlarm. Thread-safe.
typedef void (*KvaAlarmProc)(void *arg);
uint32_t KvaClockSetAlarm(uint64_t when, KvaAlarmProc fn, void *arg);
void KvaClockCancelAlarm(uint32_t id);

// The earliest alarm time, or UINT64_MAX when none is set.
uint64_t KvaClockNextAlarm();

// Runs every alarm that is due now (called by the message loop).
void KvaClockRunDueAlarms();
