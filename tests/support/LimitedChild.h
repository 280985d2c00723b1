#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// Runs a piece of work in a forked child under a wall-time and a memory limit, so a test survives
// work that hangs or balloons and can tell it apart. Memory is the child's peak resident set above
// what it held when the work began (the sanitizers reserve much address space, so resident memory
// is what counts); a child seen past either limit while running is killed.

struct ChildLimits {
    std::chrono::milliseconds wallTime;
    uint64_t residentBytes;
};

struct ChildOutcome {
    std::string report; // what the work returned; empty unless it returned
    bool returned = false; // the work returned and the child exited with status 0
    bool timedOut = false;
    bool overMemory = false;
    int exitCode = -1; // -1 when a signal ended the child
    int signal = 0;
    std::chrono::milliseconds wallTime {};
    uint64_t residentGrowth = 0;

    bool WithinLimits() const { return returned && !timedOut && !overMemory; }
};

// A line for a failure message: how the child ended, its time and its memory.
std::string Describe(const ChildOutcome& outcome);

// Runs `work` in a child process and waits for it, or kills it at a limit. The child ends with
// _exit, so it runs no exit handlers (no leak check either).
ChildOutcome RunLimitedChild(const std::function<std::string()>& work, const ChildLimits& limits);
