// The evaluator's run-time routine names are those of the compiler's label
// table, in the same order: label 0xC001 + n is the evaluator's routine n.
#include <gtest/gtest.h>

#include <string>

#include "pcode/pcode.h"
#include "tests/eval/eval.h"

namespace {

TEST(EvalRuntimeNames, SameOrderAsTheCompilersLabels) {
    ASSERT_EQ(qzeval::rt_count, rt_label_count);
    for (int i = 0; i < qzeval::rt_count; ++i)
        EXPECT_EQ(std::string(qzeval::rt_names[i]), std::string(rt_label_name(rt_label_first + i))) << i;
}

} // namespace
