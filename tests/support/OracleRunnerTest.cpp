/*
 * Runs /bin/sh scripts through RunOracle to check captured streams and exit codes, the kill at the
 * time limit, and that a bare name is not found on PATH.
 */
#include "OracleRunner.h"

#include <gtest/gtest.h>

TEST(OracleRunner, CapturesOutputAndExitCode)
{
    const OracleResult result = RunOracle("/bin/sh", {"-c", "cat; echo err >&2; exit 3"}, "piped input");
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.out, "piped input");
    EXPECT_EQ(result.err, "err\n");
}

TEST(OracleRunner, KillsToolAfterTimeLimit)
{
    // A one-second limit against a thirty-second sleep. The killed shell never exits normally, so
    // exitCode stays -1.
    const OracleResult result = RunOracle("/bin/sh", {"-c", "sleep 30"}, {}, 1);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitCode, -1);
}

TEST(OracleRunner, NeverSearchesPath)
{
    // Without a search, "sh" is not started and exitCode keeps its -1.
    const OracleResult result = RunOracle("sh", {"-c", "exit 0"});
    EXPECT_FALSE(result.started);
    EXPECT_NE(result.exitCode, 0);
}
