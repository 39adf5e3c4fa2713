// What a piece of test code writes to standard output, for the dumps and
// internal messages that go there.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

template <typename F>
std::string stdoutOf(F f) {
  ::testing::internal::CaptureStdout();
  f();
  return ::testing::internal::GetCapturedStdout();
}

}  // namespace testsupport
