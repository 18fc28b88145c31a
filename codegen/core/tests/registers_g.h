// The in-process pass of fixture G set up for tests of the register
// manager and the operand layer: the register tables reset as at a
// function's first expression, tree nodes with code-information records,
// and the buffered records read back.
#pragma once

#include "codegen/core/services.h"
#include "codegen/core/tests/builder_g.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace fixg {

// A pass in the function's first expression.
struct ExprPass : Builder {
    ExprPass(int cpu, int opt) : Builder(cpu, opt) {
        run.expno = 1;
        reg_function_start(run);
    }

    // The buffered records from index `from` on, in their file form.
    Bytes buffered_code(int from = 0) const {
        Bytes b;
        for (int i = from; i < run.buffered; ++i) {
            EXPECT_EQ(pcode_encode(run.buffer[static_cast<std::size_t>(i)], b), 0);
        }
        return b;
    }
    // The trace lines of the buffered records, one per record.
    std::vector<std::string> lines(int from = 0) const {
        std::vector<std::string> v;
        for (int i = from; i < run.buffered; ++i)
            v.push_back(pcode_trace_line(run.buffer[static_cast<std::size_t>(i)], run.cpu_code, run.cpu_class));
        return v;
    }
};

// Tree nodes with code-information records from the pass's pool.
struct Nodes {
    Builder& p;
    std::vector<std::unique_ptr<cg_node>> kept;
    explicit Nodes(Builder& pass) : p(pass) {}
    cg_node* make(std::uint8_t ntype, std::uint8_t code = N_ID, std::uint16_t sym = 0) {
        kept.push_back(std::make_unique<cg_node>());
        cg_node* n = kept.back().get();
        n->head.nname = code;
        n->ntype = ntype;
        n->nsytb = sym;
        n->code_info = p.run.ci_pool.get();
        return n;
    }
    // A node whose value is in a scratch register, entered in the use list.
    cg_node* in_reg(std::uint8_t code, std::uint8_t ntype = 0x10) {
        cg_node* n = make(ntype, N_PLUS);
        ci_set_ea(ci_of(n), R_RTEMP, 0, ea_reg, 0, code, 0, 0);
        US_LSTND(p.run, n);
        return n;
    }
};

// Type bytes of the node tests.
namespace types {
constexpr std::uint8_t t_char = 0x00, t_uchar = 0x04, t_int = 0x10, t_long = 0x18, t_ptr = 0x40, t_double = 0x30,
                       t_struct = 0x60;
} // namespace types

} // namespace fixg

// The pass's messages go to standard output: the death test reads them
// on standard error.
#define EXPECT_INTERNAL(statement, number) \
    EXPECT_EXIT(                            \
        {                                   \
            dup2(2, 1);                     \
            statement;                      \
        },                                  \
        ::testing::ExitedWithCode(11), number)
