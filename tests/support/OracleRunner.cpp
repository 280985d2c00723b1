/*
 * Runs an external tool through posix_spawn with three close-on-exec pipes. A single poll loop
 * feeds standard input and drains standard output and error into an OracleResult. The loop ends
 * when both output pipes reach end of file or the deadline passes, and then the child is reaped.
 * RequireOracle is the check made before a run; it skips or fails the current test through gtest
 * when the tool is absent.
 */
#include "OracleRunner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Only the exact string "true" counts, so values such as "1" or "TRUE" do not.
bool RunningInCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// FAIL and GTEST_SKIP return from this helper only, so RequireOracle hands back false for the
// caller's test to return on.
void ReportMissingOracle(const std::string& path)
{
    if (RunningInCi())
        FAIL() << "test oracle missing: " << path;
    GTEST_SKIP() << "test oracle missing: " << path;
}

// Setting the descriptor to -1 lets the poll loop and the final cleanup treat it as closed, and a
// second call does nothing.
void CloseIfOpen(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

} // namespace

// Only the owner-execute bit is tested. stat follows symbolic links.
bool RequireOracle(const std::string& path)
{
    struct stat info { };
    if (stat(path.c_str(), &info) == 0 && (info.st_mode & S_IXUSR) != 0)
        return true;
    ReportMissingOracle(path);
    return false;
}

OracleResult RunOracle(const std::string& path, const std::vector<std::string>& args,
    const std::string& input, int timeoutSeconds)
{
    OracleResult result;
    int inPipe[2], outPipe[2], errPipe[2];
    // Close-on-exec keeps the parent's pipe ends out of the tool. The dup2 file actions give the
    // child its own copies on descriptors 0, 1 and 2.
    if (pipe2(inPipe, O_CLOEXEC) != 0)
        return result;
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        close(inPipe[0]);
        close(inPipe[1]);
        return result;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(inPipe[0]);
        close(inPipe[1]);
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }

    std::vector<char*> argv;
    // posix_spawn uses the path as given, without a PATH search, so a bare name like "sh" does not
    // start.
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // posix_spawn starts the tool without copying this process's page tables, which fork does
    // for every mapping of the sanitizer-built test program.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends at once. Otherwise its own open write ends would keep
    // reads on the output pipes from ever seeing end of file.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    int inFd = inPipe[1], outFd = outPipe[0], errFd = errPipe[0];
    if (spawned != 0) {
        CloseIfOpen(inFd);
        CloseIfOpen(outFd);
        CloseIfOpen(errFd);
        return result;
    }
    result.started = true;
    // Non-blocking input lets a large input go in partial writes, so the loop keeps draining
    // output while the tool waits. With no input, standard input is closed at once and the tool
    // sees end of file.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
    if (input.empty())
        CloseIfOpen(inFd);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    size_t written = 0;
    char buffer[65536];
    while (outFd >= 0 || errFd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // After a kill the child does not exit normally, so exitCode stays -1.
        if (left.count() <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int count = 0;
        for (int fd : {outFd, errFd, inFd})
            if (fd >= 0)
                fds[count++] = {fd, static_cast<short>(fd == inFd ? POLLOUT : POLLIN), 0};
        // A poll interrupted by a signal goes round the loop again with the time left recomputed.
        // Any other poll error abandons the loop.
        if (poll(fds, count, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == inFd) {
                // A failed write, or the last byte written, closes the input, which is how the
                // tool sees end of file.
                const ssize_t n = write(inFd, input.data() + written, input.size() - written);
                if (n > 0)
                    written += static_cast<size_t>(n);
                if (n < 0 || written == input.size())
                    CloseIfOpen(inFd);
                continue;
            }
            // A read of 0 means end of file and a negative read is an error; either closes that
            // stream.
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (fds[i].fd == outFd ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            } else {
                CloseIfOpen(fds[i].fd == outFd ? outFd : errFd);
            }
        }
    }
    // Closes whatever is still open, such as the input after a timeout.
    CloseIfOpen(inFd);
    CloseIfOpen(outFd);
    CloseIfOpen(errFd);

    int status = 0;
    // The child is reaped even after SIGKILL. A wait interrupted by a signal is retried.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}
