#pragma once
// Included before every test source (see cmake/Corvanta.cmake).
//
// The two-operand assertions (EXPECT_EQ, ASSERT_LT and the others) hand their
// operands to gtest's helpers as const references. The stored records are
// packed, so a field such as a plan's Offset sits at any address, and binding
// a reference to it is undefined behaviour (the sanitizer run stops on it).
// The assertions compare copies of their operands instead; what they print
// on failure is unchanged.
#include <type_traits>

#include <gtest/gtest.h>

#define CORVANTA_TEST_OPERAND(v) static_cast<std::decay_t<decltype(v)>>(v)

#undef GTEST_PRED_FORMAT2_
#define GTEST_PRED_FORMAT2_(pred_format, v1, v2, on_failure) \
  GTEST_ASSERT_(pred_format(#v1, #v2, CORVANTA_TEST_OPERAND(v1), CORVANTA_TEST_OPERAND(v2)), on_failure)
