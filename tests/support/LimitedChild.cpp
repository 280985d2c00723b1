/*
 * Runs work in a forked child and watches it from the parent through a pipe. The child first
 * resets its peak resident set and sends it as a raw eight-byte baseline, then sends the work's
 * report. The parent polls the pipe every 10 ms until end of file, collecting bytes and checking
 * elapsed time and current resident memory against the baseline plus the limit. It kills the child
 * with SIGKILL when either is exceeded. After reaping, it checks the child's peak resident set
 * too, which catches growth between polls.
 */
#include "LimitedChild.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int PollMilliseconds = 10;
constexpr uint64_t KiB = 1024;

void WriteAll(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // EINTR retries the write; any other error, or a write of zero bytes, abandons the rest
        // silently.
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
}

// The child's side: resets its peak resident set to the current one (the peak is inherited from
// the parent), sends that as the baseline, runs the work and sends its report.
[[noreturn]] void RunChild(int fd, const std::function<std::string()>& work)
{
    // On Linux, writing "5" to clear_refs resets the peak resident set to the current one. If the
    // file cannot be opened, the baseline is the inherited peak.
    const int clearRefs = open("/proc/self/clear_refs", O_WRONLY);
    if (clearRefs >= 0) {
        WriteAll(clearRefs, "5", 1);
        close(clearRefs);
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kilobytes.
    const uint64_t baseline = static_cast<uint64_t>(usage.ru_maxrss) * KiB;
    WriteAll(fd, &baseline, sizeof baseline);
    const std::string report = work();
    WriteAll(fd, report.data(), report.size());
    close(fd);
    _exit(0);
}

// The resident set of a running process, 0 when unknown.
uint64_t ResidentBytes(pid_t pid)
{
    // The second field of statm is the resident page count. If the file is missing or unreadable,
    // both values stay 0 and the result is 0.
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    uint64_t pages = 0;
    uint64_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

} // namespace

std::string Describe(const ChildOutcome& outcome)
{
    // The checks run in this order, so a killed child is described by its limit and not by
    // SIGKILL.
    std::string text = outcome.timedOut ? "killed at the time limit"
        : outcome.overMemory            ? "over the memory limit"
        : outcome.signal != 0           ? "ended by signal " + std::to_string(outcome.signal)
        : outcome.returned              ? "returned"
                                        : "exited with status " + std::to_string(outcome.exitCode);
    return text + " after " + std::to_string(outcome.wallTime.count()) + " ms, resident growth "
        + std::to_string(outcome.residentGrowth / KiB / KiB) + " MiB";
}

ChildOutcome RunLimitedChild(const std::function<std::string()>& work, const ChildLimits& limits)
{
    ChildOutcome outcome;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return outcome;
    // Flushing before fork stops output still buffered in stdio from being written twice, once by
    // each process.
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return outcome;
    }
    if (pid == 0) {
        close(pipeEnds[0]);
        RunChild(pipeEnds[1], work);
    }
    close(pipeEnds[1]);

    std::string received;
    uint64_t baseline = 0;
    bool killed = false;
    // The loop ends at end of file, which comes when the child exits or is killed. Each poll waits
    // at most 10 ms, so the limits are checked even while the child is silent.
    for (bool open = true; open;) {
        pollfd ready {pipeEnds[0], POLLIN, 0};
        if (poll(&ready, 1, PollMilliseconds) > 0) {
            char buffer[4096];
            // A read error other than EINTR also ends the loop.
            const ssize_t count = read(pipeEnds[0], buffer, sizeof buffer);
            if (count > 0)
                received.append(buffer, static_cast<size_t>(count));
            else if (count == 0 || errno != EINTR)
                open = false;
        }
        // The baseline is taken once its eight bytes have arrived. While it is 0, the running
        // memory check stays off.
        if (baseline == 0 && received.size() >= sizeof baseline)
            std::memcpy(&baseline, received.data(), sizeof baseline);
        // After the kill the pipe is still drained until end of file, but the limits are not
        // checked again.
        if (killed)
            continue;
        outcome.timedOut = std::chrono::steady_clock::now() - start > limits.wallTime;
        // For example, with a baseline of 50 MiB and a 64 MiB limit, the child is killed once it
        // holds more than 114 MiB.
        outcome.overMemory = baseline != 0 && ResidentBytes(pid) > baseline + limits.residentBytes;
        if (outcome.timedOut || outcome.overMemory) {
            kill(pid, SIGKILL);
            killed = true;
        }
    }
    close(pipeEnds[0]);

    int status = 0;
    rusage usage {};
    // Reaps the child, retrying wait4 if a signal interrupts it.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) { }
    outcome.wallTime
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const uint64_t peak = static_cast<uint64_t>(usage.ru_maxrss) * KiB;
    outcome.residentGrowth = peak > baseline ? peak - baseline : 0;
    // The peak after exit catches growth made and released between polls, which the running check
    // can miss.
    outcome.overMemory = outcome.overMemory || outcome.residentGrowth > limits.residentBytes;
    outcome.timedOut = outcome.timedOut || outcome.wallTime > limits.wallTime;
    if (WIFEXITED(status))
        outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        outcome.signal = WTERMSIG(status);
    // The report is whatever follows the baseline. It counts only if the child was not killed,
    // exited with 0 and sent at least its baseline.
    outcome.returned = !killed && outcome.exitCode == 0 && received.size() >= sizeof baseline;
    if (outcome.returned)
        outcome.report = received.substr(sizeof baseline);
    return outcome;
}
