#pragma once

#include <string>

#include <gtest/gtest.h>

// What `action` writes to standard output and standard error, in that order.
template <class Action> std::string PrintedBy(Action action)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    action();
    const std::string printed = testing::internal::GetCapturedStdout();
    return printed + testing::internal::GetCapturedStderr();
}
