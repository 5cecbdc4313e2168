#pragma once

#include "io/result.h"

#include <gtest/gtest.h>

// Whether the step succeeded, for ASSERT_TRUE and EXPECT_TRUE: a failure shows its message.
template <typename T>::testing::AssertionResult succeeded(const Result<T>& result) {
    if (result.ok())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "failed: " << result.error().toStdString();
}
