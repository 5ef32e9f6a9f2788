#pragma once

// A run's signal mask and dispositions at its exit against those it started
// with, as a module of the tests' own preloaded into it records them
// (signal_states_recorder.cpp): a signal left blocked, ignored or caught by
// the wait shows there.

#include <string>

#include <gtest/gtest.h>

#include "child_process.h"

class SignalStatesRecord {
public:
    // A record of its own for one run, where the run's states can be seen:
    // not under valgrind or an emulator, whose own mask and handlers the
    // system shows in place of the program's, nor where there is no /proc.
    SignalStatesRecord();
    ~SignalStatesRecord();
    SignalStatesRecord(const SignalStatesRecord&) = delete;
    SignalStatesRecord& operator=(const SignalStatesRecord&) = delete;
    SignalStatesRecord(SignalStatesRecord&&) = delete;
    SignalStatesRecord& operator=(SignalStatesRecord&&) = delete;

    // The run's environment, the module preloaded into it where it records.
    [[nodiscard]] Environment Recording(Environment environment) const;
    // After the run has exited: its mask and dispositions are those it
    // started with, the signals that differ named where they are not.
    // Nothing to compare where it does not record.
    [[nodiscard]] testing::AssertionResult SameAtExitAsAtStart() const;

private:
    std::string path_;
};
