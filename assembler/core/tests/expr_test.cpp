// Operand lexer, constants and expression evaluation through the library.
#include "assembler/core/cpu.h"
#include "assembler/core/run.h"
#include "assembler/core/expr.h"
#include "assembler/core/symbols.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The run record the tests of this file work on, as the assembler's
// routines do.
AsRun as;

// The run record is shared by the whole file, so each test starts with this call. Replacing the
// status also drops queued messages and a changed pass or radix. Labels must be defined after it,
// since the symbols and sections are reset last.
void fresh(const char* cpu = "V10")
{
    as.status = AsStatus{};
    as.opt = AsOptions{};
    as_cpu_reset(as);
    as_cpu_option(as, cpu);
    as_symbols_reset(as);
    as_sections_reset(as);
}

// Empties the queue as it reads it, so a second call sees only the messages that came after the
// first.
std::vector<int> messages(AsRun& as)
{
    std::vector<int> out;
    for (const auto& m : as.status.messages) out.push_back(m.number);
    as.status.messages.clear();
    return out;
}

struct Eval {
    std::int64_t value;
    std::uint16_t status;
    std::vector<int> msgs;
    OperandDesc desc;
};

// The queue is drained straight after the parse, so msgs belongs to this text alone if the queue
// was empty on entry. The value is read as signed: H'FFFFFFFF comes out as -1.
Eval eval(const std::string& text, int field_size = 4)
{
    Eval e;
    e.status = as_expr_parse(as, PM_DIRECTIVE, text, e.desc, field_size);
    e.value = e.desc.value.s64();
    e.msgs = messages(as);
    return e;
}

void define_label(AsRun& as, const char* name, std::uint32_t loc)
{
    // The location has to be in place before the lookup, because the symbol is defined at the
    // current location. A failed ASSERT leaves only this helper, and the calling test runs on.
    as.sect.loc = AsValue{0, loc};
    as_open_default_section(as);
    SymLookup r = as_sym_lookup_name(as, SYM_DEFINE, name);
    ASSERT_EQ(r.result, 0);
}

TEST(Expr, OperatorPrecedence)
{
    fresh();
    struct Case { const char* text; std::int64_t value; };
    // Unary operators bind first: ~0&H'FF is -1&255 = 255, where ~(0&H'FF) would give -1. Equal
    // levels go left to right, so 6/4*2 is 1*2 = 2. Between two operands ~ is exclusive or (2~3 =
    // 1), and division cuts towards zero (7/-2 = -3).
    const Case cases[] = {
        {"1+2*3", 7},        {"1|2&3", 3},        {"6/4*2", 2},       {"-2*3", -6},
        {"~0&H'FF", 255},    {"HIGH H'1234", 0x12}, {"LOW H'1234", 0x34},
        {"(1+2)*3", 9},      {"10-4-3", 3},       {"2~3", 1},         {"-(-5)", 5},
        {"HIGH(H'1234)", 0x12}, {"+4", 4},        {"7/-2", -3},       {"H'FFFFFFFF", -1},
        {"LOW H'1234+1", 0x35},
    };
    for (const Case& c : cases) {
        Eval e = eval(c.text);
        EXPECT_EQ(e.value, c.value) << c.text;
        EXPECT_TRUE(e.msgs.empty()) << c.text << " first message " << (e.msgs.empty() ? 0 : e.msgs[0]);
    }
}

TEST(Expr, WordOperatorsOnWideTypes)
{
    fresh("V20XA");
    EXPECT_EQ(eval("HWORD H'12345678").value, 0x1234);
    EXPECT_EQ(eval("LWORD H'12345678").value, 0x5678);
    // On V10 the words are ordinary names.
    fresh("V10");
    EXPECT_EQ(eval("HWORD H'12345678").msgs, std::vector<int>{101});
}

TEST(Expr, Constants)
{
    fresh();
    struct Case { const char* text; std::int64_t value; int msg; };
    // A doubled quote inside a string stands for one, so "A""B" packs the bytes 41 22 42. 200.B
    // keeps the low byte C8, which reads as -56, and gives 836; H'FF.B gives -1 without a message.
    const Case cases[] = {
        {"H'FFFFFFFF", -1, 0},       {"D'4294967295", -1, 0},   {"H'100000000", 0, 402},
        {"D'4294967296", 0, 402},    {"\"ABCD\"", 0x41424344, 0}, {"\"ABCDE\"", 0, 400},
        {"\"A\"\"B\"", 0x412242, 0}, {"\"\"", 0, 0},             {"B'101", 5, 0},
        {"Q'17", 15, 0},             {"h'ff", 255, 0},          {"5.B", 5, 0},
        {"5.X", 5, 808},             {"200.B", -56, 836},       {"-128.B", -128, 0},
        {"H'FF.B", -1, 0},           {"H'1FF.B", -1, 836},      {"12X", 0, 101},
        {"Z'12", 0, 101},            {"Q'40000000000", 0, 402}, {"Q'37777777777", -1, 0},
        {"B'111111111111111111111111111111111", -1, 402},
    };
    for (const Case& c : cases) {
        Eval e = eval(c.text);
        if (c.msg == 0) {
            EXPECT_TRUE(e.msgs.empty()) << c.text << " gave " << (e.msgs.empty() ? 0 : e.msgs[0]);
            EXPECT_EQ(e.value, c.value) << c.text;
        } else {
            ASSERT_FALSE(e.msgs.empty()) << c.text;
            EXPECT_EQ(e.msgs[0], c.msg) << c.text;
            // Numbers from 800 up are warnings and leave a usable value, so it is compared too.
            // For the errors below 800 only the first message counts.
            if (c.msg >= 800) {
                EXPECT_EQ(e.value, c.value) << c.text;
            }
        }
    }
}

TEST(Expr, RadixSetting)
{
    fresh();
    // Setting 4 reads plain digits as hexadecimal, so 10 is 16. A constant must start with a
    // digit: 0FF is 255, while FF is taken as a name.
    as.status.radix = 4;
    EXPECT_EQ(eval("10").value, 16);
    EXPECT_EQ(eval("0FF").value, 255);
    Eval ff = eval("FF");   // a name, not yet defined
    EXPECT_TRUE(ff.msgs.empty());
    EXPECT_TRUE(ff.desc.reloc & RF_UNKNOWN);
    as.status.radix = 3;
    EXPECT_EQ(eval("0FF").msgs, std::vector<int>{101});
}

TEST(Expr, FieldRangeChecks)
{
    fresh();
    // For a one-byte field the decimal 200 is refused, but the same value written as H'C8 passes.
    EXPECT_EQ(eval("200", 1).msgs, std::vector<int>{402});
    EXPECT_TRUE(eval("H'C8", 1).msgs.empty());
    EXPECT_TRUE(eval("-128", 1).msgs.empty());
    EXPECT_EQ(eval("-129", 1).msgs, std::vector<int>{402});
    EXPECT_TRUE(eval("-32768", 2).msgs.empty());
    EXPECT_EQ(eval("H'10000", 2).msgs, std::vector<int>{402});
}

TEST(Expr, RelocationClasses)
{
    fresh();
    define_label(as, "L1", 4);
    define_label(as, "L2", 20);
    Eval d = eval("L2-L1");
    // Both labels lie in the same section, so its base cancels out and 20-4 leaves the plain
    // number 16.
    EXPECT_EQ(d.value, 16);
    EXPECT_EQ(d.desc.reloc & RF_RELOCATABLE, 0);
    EXPECT_TRUE(d.msgs.empty());

    SymLookup x = as_sym_lookup_name(as, SYM_MENTION, "X");
    // The flag is set by hand in place of an import statement. The address of X is then unknown
    // during assembly, so L1-X is marked for link time and not reported.
    x.node->flags |= SYM_IMPORTED;
    Eval lt = eval("L1-X");
    EXPECT_TRUE(lt.msgs.empty());
    EXPECT_TRUE(lt.desc.marks & OM_LINKTIME);

    EXPECT_EQ(eval("L1*2").msgs, std::vector<int>{403});
    Eval z = eval("5/0");
    EXPECT_EQ(z.msgs, std::vector<int>{408});
    EXPECT_EQ(z.value, 0);
    EXPECT_EQ(eval("R0*2").msgs, std::vector<int>{409});
    // A register is refused after "*" by the token order.
    EXPECT_EQ(eval("2*R0").msgs, std::vector<int>{101});

    Eval a = eval("L1+2");
    EXPECT_TRUE(a.desc.reloc & RF_SECTION);
    EXPECT_TRUE(a.desc.marks & OM_ADDRESS);
    EXPECT_EQ(a.value, 6);
}

TEST(Expr, StackBounds)
{
    fresh();
    std::string deep(600, '(');
    deep += "1";
    deep += std::string(600, ')');
    EXPECT_EQ(eval(deep).msgs, std::vector<int>{407});

    // Deeper than the evaluation stack: an error, never an overrun.
    std::string nest;
    // Each level leaves a 1 and a plus sign waiting for its bracket to close, so 150 levels pile
    // up pending entries. The 50 levels further down fit, and give 50 ones plus the innermost, 51.
    for (int i = 0; i < 150; ++i) nest += "1+(";
    nest += "1";
    nest += std::string(150, ')');
    Eval e = eval(nest);
    ASSERT_FALSE(e.msgs.empty());
    EXPECT_TRUE(e.status & ST_ERROR);

    std::string ok;
    for (int i = 0; i < 50; ++i) ok += "1+(";
    ok += "1";
    ok += std::string(50, ')');
    EXPECT_EQ(eval(ok).value, 51);
}

TEST(Expr, ProbeStopsAtSymbol)
{
    fresh();
    OperandDesc d;
    // In probe mode a symbol makes the parse fail through the status alone; no message is queued.
    EXPECT_TRUE(as_expr_parse(as, PM_PROBE, "1+X", d) & ST_ERROR);
    EXPECT_FALSE(as_expr_parse(as, PM_PROBE, "1+2", d) & ST_ERROR);
    EXPECT_EQ(d.value.s64(), 3);
    EXPECT_TRUE(messages(as).empty());
}

TEST(Expr, UndefinedInPassTwo)
{
    fresh();
    Eval e = eval("Y+1");
    EXPECT_TRUE(e.msgs.empty());
    // In pass 1 Y may still be defined further down, so nothing is reported. Pass 2 works on the
    // elements saved by the first parse; Y now gives 200 and counts as 0, leaving 0+1 = 1.
    as.status.pass = 2;
    OperandDesc d;
    EXPECT_EQ(as_operand_reevaluate(as, e.desc.elems, d, EV_PASS2), 2);
    EXPECT_EQ(messages(as), std::vector<int>{200});
    EXPECT_EQ(d.value.s64(), 1);
}

TEST(Expr, TermsRoundTrip)
{
    fresh();
    define_label(as, "L1", 8);
    Eval e = eval("L1+H'10");
    for (const ExprElem& el : e.desc.elems) {
        ExprElem back = as_elem_from_term(as, as_term_from_elem(el));
        EXPECT_EQ(back.kind, el.kind);
        EXPECT_EQ(back.type, el.type);
        EXPECT_EQ(back.sym, el.sym);
    }
}

}  // namespace

namespace {

TEST(Expr, RegisterListMask)
{
    fresh("V480A");
    Operand op;
    std::size_t used = 0;
    EXPECT_FALSE(as_insn_operand_parse(as, "(ER0-ER3)", op, used, AsValue{}) & ST_ERROR);
    ASSERT_EQ(op.parts.size(), 1u);
    // Bits 0 and 3 are set, 1+8 = 9; the registers between them are not marked.
    EXPECT_EQ(op.parts[0].value.lo, 0x09u);   // the first and the last register
    EXPECT_EQ(op.parts[0].addr_class, 240);
    Operand bad;
    EXPECT_TRUE(as_insn_operand_parse(as, "(ER1-ER2)", bad, used, AsValue{}) & ST_ERROR);
    EXPECT_EQ(messages(as), std::vector<int>{306});
    Operand single;
    EXPECT_TRUE(as_insn_operand_parse(as, "(ER1)", single, used, AsValue{}) & ST_ERROR);
    EXPECT_EQ(messages(as), std::vector<int>{306});
    fresh("V20XA");
    Operand v20;
    EXPECT_TRUE(as_insn_operand_parse(as, "(ER0-ER1)", v20, used, AsValue{}) & ST_ERROR);
    EXPECT_EQ(messages(as), std::vector<int>{101});
}

TEST(Expr, OperandPatterns)
{
    fresh("V20XA");
    // The outer vector has one entry for each part of the operand, the inner one that part's
    // pattern codes in order. @(4,ER1) has two parts, {7} and {1}, while @ER1+ is a single part
    // with 1 followed by 17.
    struct C { const char* text; std::vector<std::vector<int>> parts; };
    const C cases[] = {
        {"R1", {{1}}},          {"ER1", {{2}}},        {"#H'10", {{5}}},
        {"@ER1", {{1}}},        {"@ER1+", {{1, 17}}},  {"@-ER7", {{18, 4}}},
        {"@H'1000:16", {{7}}},  {"@(4,ER1)", {{7}, {1}}}, {"@@H'20", {{7}}},
        {"CCR", {{12}}},        {"E3", {{3}}},         {"R1L", {{0}}},
    };
    for (const C& c : cases) {
        Operand op;
        std::size_t used = 0;
        EXPECT_FALSE(as_insn_operand_parse(as, c.text, op, used, AsValue{}) & ST_ERROR) << c.text;
        ASSERT_EQ(op.parts.size(), c.parts.size()) << c.text;
        for (std::size_t i = 0; i < c.parts.size(); ++i)
            for (std::size_t k = 0; k < c.parts[i].size(); ++k)
                EXPECT_EQ(op.parts[i].pattern[k], c.parts[i][k]) << c.text;
    }
    Operand at;
    std::size_t used = 0;
    as_insn_operand_parse(as, "@@H'20", at, used, AsValue{});
    EXPECT_EQ(at.parts[0].at_depth, 2);
    Operand sp;
    as_insn_operand_parse(as, "SP", sp, used, AsValue{});
    EXPECT_EQ(sp.parts[0].reg_class, 2);
    // The class of SP depends on the CPU: 2 on V20XA, but 0 with register number 7 on V10.
    fresh("V10");
    as_insn_operand_parse(as, "SP", sp, used, AsValue{});
    EXPECT_EQ(sp.parts[0].reg_class, 0);
    EXPECT_EQ(sp.parts[0].reg_num, 7);
    EXPECT_TRUE(as_insn_operand_parse(as, "@@@H'20", at, used, AsValue{}) & ST_ERROR);
    EXPECT_TRUE(as_insn_operand_parse(as, "HIGH.B 1", at, used, AsValue{}) & ST_ERROR);
    messages(as);
}

}  // namespace
