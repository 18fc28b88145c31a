// Functions of qzgen: sections, the frame layout of parameters, webs and
// locals, variable registers, register saves, exit code, interrupt
// functions and the frame check; whole runs on fixture G, and the layout
// routines in this process.
#include "codegen/core/services.h"
#include "codegen/core/tests/builder_g.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

using namespace fixg;
using qztest::from_hex;
using qztest::same_bytes;

namespace {

using items = std::vector<std::pair<std::uint16_t, std::uint8_t>>;

// Builds the head shared by all symbol records: number and section as two big-endian bytes each,
// then kind, name length and name. named(2, 0, 10, "") gives 00 02 00 00 0A 00. The length has one
// byte, so a name can have at most 255 characters.
Bytes named(std::uint16_t number, std::uint16_t section, std::uint8_t kind, const std::string& name) {
    Bytes b;
    host::put_be16(b, number);
    host::put_be16(b, section);
    host::put_u8(b, kind);
    host::put_u8(b, static_cast<std::uint32_t>(name.size()));
    fixg::append(b, qztest::to_bytes(name));
    return b;
}

// A variable or parameter; aggregates carry their size.
Bytes var(std::uint16_t number, std::uint8_t kind, std::uint8_t type, std::uint32_t size = 0) {
    Bytes b = named(number, 0, kind, "v");
    host::put_u8(b, type);
    // Only aggregates have the 4-byte size field. An array of type 0x80 with size 8 adds 00 00 00
    // 08, while an int adds nothing; a size written for a scalar would shift the fields behind it.
    if (cg_aggregate_type(type)) host::put_be32(b, size);
    fixg::append(b, from_hex("00 00 00"));
    return b;
}

// A global function defined here, with its parameters (symbol, flag) and
// the bytes of an interrupt record for type 0xA0.
Bytes function(std::uint16_t number, std::uint16_t section, const std::string& name, std::uint8_t attribute = 0,
               const items& params = {}, std::uint8_t type = 0x48, const Bytes& interrupt = {},
               std::uint8_t result = 0x50) {
    // The field order is fixed, as the record has no tags. In the tests a result of 0x10 goes with
    // an int function and the default 0x50 with a void one.
    Bytes b = named(number, section, 1, name);
    host::put_u8(b, type);
    host::put_u8(b, 0);
    host::put_u8(b, 1);
    host::put_u8(b, attribute);
    host::put_u8(b, result);
    host::put_u8(b, static_cast<std::uint32_t>(params.size()));
    host::put_u8(b, static_cast<std::uint32_t>(params.size()));
    // A parameter takes 3 bytes, its symbol number and its flag. The parameters' own symbols must
    // be added separately under the same numbers.
    for (auto [n, flag] : params) {
        host::put_be16(b, n);
        host::put_u8(b, flag);
    }
    // The interrupt bytes close the record; the empty default adds nothing, which suits the
    // ordinary type 0x48.
    fixg::append(b, interrupt);
    return b;
}

// Builds a block symbol: kind 10 with an empty name, then a 2-byte count and 3 bytes per member.
// The members are named by number only, so their symbols have to be in the table too.
Bytes block(std::uint16_t number, const items& members = {}) {
    Bytes b = named(number, 0, 10, "");
    fixg::append(b, from_hex("00 00 00 00 0000"));
    host::put_be16(b, static_cast<std::uint32_t>(members.size()));
    for (auto [n, flag] : members) {
        host::put_be16(b, n);
        host::put_u8(b, flag);
    }
    return b;
}

// FILE; per function FUN, BLOCK, E_BLOCK; E_FILE.
Bytes trees(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& functions) {
    // Functions appear in the order of the list, which the section test relies on. Each pair holds
    // the function's symbol and that of its body block; the body stays empty, so exit_code can
    // find its end.
    Trees t;
    t.add(N_FILE);
    for (auto [fun, body] : functions) t.add(N_FUN, u16(fun)).add(N_BLOCK, u16(body)).add(N_E_BLOCK);
    t.add(N_E_FILE);
    return t.bytes;
}

// A unit of one function, symbol 1, with its body block as symbol 2 and
// further symbols behind.
void one_function(Fixture& f, const Bytes& fun, const Bytes& body, const Bytes& more, std::uint32_t count) {
    // The tree refers to symbols 1 and 2, so fun and body must carry these numbers and further
    // symbols start at 3. count covers all of them: a function, its block and three variables make
    // 5. Calling it again replaces the unit in the same fixture.
    f.syms = fixg::cat(fixg::cat(fun, body), more);
    f.S = count;
    f.trees = trees({{1, 2}});
}

// Returns npos when nothing matches. A start behind the end is cut to the end, so the iterator
// stays in range. The search knows no record boundaries, so the needle must be long enough not to
// match inside an operand.
std::size_t find(const Bytes& hay, const Bytes& needle, std::size_t from = 0) {
    auto it = std::search(hay.begin() + static_cast<std::ptrdiff_t>(std::min(from, hay.size())), hay.end(),
                          needle.begin(), needle.end());
    return it == hay.end() ? std::string::npos : static_cast<std::size_t>(it - hay.begin());
}

// The exit code: what follows the body's BBGN BEND up to the function's BEND.
// Length of the code before the unit's static data (a .SECTION of a data
// kind), which follows the last function.
std::size_t code_length(const Bytes& code) {
    // The position moves on only after a record that is not a data section, so it stays at the
    // start of the first such section. Text sections are passed over. If none follows, reading
    // stops at the end and the whole code counts.
    pcode_in in = pcode_in_bytes(code);
    std::size_t at = 0;
    pcode_rec r;
    ea_rec o1, o2;
    while (pcode_read(in, r, o1, o2) == prs_ok && !(r.opcode == op_section && r.kind != sk_text)) at = in.pos;
    return at;
}

// Works for a unit of one function with an empty body, where the block's begin FA and end FB are
// neighbours. The static data is cut off first, so that the last byte is the function's BEND,
// which is dropped.
Bytes exit_code(const Fixture& f) {
    Bytes code = f.code_without_lines();
    code.resize(code_length(code));
    std::size_t at = find(code, from_hex("FA FB"));
    // Needs the two block bytes and at least one behind them; otherwise the range below would end
    // before it starts. The empty result then fails the caller's comparison.
    if (at == std::string::npos || code.size() < at + 3) return {};
    return Bytes(code.begin() + static_cast<std::ptrdiff_t>(at + 2), code.end() - 1);
}

// Takes the first record of kind 12, so it suits units of one function. If there is none, the
// failure is noted and an empty record returned, and the test goes on to its other checks.
ltab_rec function_record(const Fixture& f) {
    for (const ltab_rec& r : table_records(f.section(3)))
        if (r.kind == 12) return r;
    ADD_FAILURE() << "no function record";
    return {};
}

// The length is compared first because the unsigned difference would wrap for a line shorter than
// the tail.
bool ends_with(const std::string& line, const std::string& tail) {
    return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(FunctionLoop, SectionRecordOnEachChangeOfSection) {
    Fixture f;
    // f and g share section 0 and h lies in section 3, so two section records are due: one before
    // f and one before h.
    f.syms = fixg::cat(fixg::cat(function(1, 0, "f"), block(2)), fixg::cat(function(3, 0, "g"), block(4)));
    fixg::append(f.syms, fixg::cat(function(5, 3, "h"), block(6)));
    f.S = 6;
    f.trees = trees({{1, 2}, {3, 4}, {5, 6}});
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    Bytes code = f.code_without_lines();
    std::size_t first = find(code, from_hex("F7 00 0000"));
    ASSERT_NE(first, std::string::npos);
    // A second search behind the first hit shows that g, in the same section as f, gets no record
    // of its own.
    EXPECT_EQ(find(code, from_hex("F7 00 0000"), first + 1), std::string::npos);
    std::size_t third = find(code, from_hex("F7 00 0003"));
    ASSERT_NE(third, std::string::npos);
    // The 9 bytes show that the record for section 3 stands directly before h, whose symbol number
    // 0005 ends the sequence.
    EXPECT_TRUE(same_bytes(from_hex("F7 00 0003 FA FC 03 0005"), Bytes(code.begin() + static_cast<std::ptrdiff_t>(third),
                                                                  code.begin() + static_cast<std::ptrdiff_t>(third + 9))));
    int functions = 0;
    for (const ltab_rec& t : table_records(f.section(3))) functions += t.kind == 12;
    EXPECT_EQ(functions, 3);
}

// int f(char a, int b) { char x; } with a and b flagged (address taken).
TEST(FrameLayout, RegisterParametersGetFrameHomesBelowWhichTheLocalsFollow) {
    Fixture f;
    one_function(f, function(1, 0, "f", 0, {{3, 1}, {4, 1}}, 0x48, {}, 0x10), block(2, {{5, 0}}),
                 fixg::cat(fixg::cat(var(3, 7, 0x00), var(4, 7, 0x10)), var(5, 5, 0x00)), 5);
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    Bytes code = f.code_without_lines();
    // The two moves store the arriving registers: a from 00 to FFFFFFFF, which is -1, and b from
    // 21 to FFFFFFFC, which is -4. An int needs an even address, so after the char at -1 it takes
    // -4 and -3, and -2 stays free.
    EXPECT_NE(find(code, from_hex("FD  0C 0002 00000000 00 00 79 06 FFFFFFFF"
                                  "0C 0012 00000000 00 21 79 06 FFFFFFFC  FA")),
              std::string::npos);
    // The same displacements, -1 and -4, are expected in section 7, in the order of the
    // parameters.
    EXPECT_TRUE(same_bytes(from_hex("01 0001  02 22 0000  04 00 FFFFFFFF  04 00 FFFFFFFC"), f.section(7)));
    // x at -5: the frame is 6 bytes.
    EXPECT_EQ(function_record(f).frame_size, 6u);
}

TEST(FrameLayout, StackParametersWithoutRegistersOnCpuCode0) {
    Fixture f;
    f.c.CPU = 0;
    one_function(f, function(1, 0, "f", 0, {{3, 0}, {4, 0}}, 0x48, {}, 0x10), block(2),
                 fixg::cat(var(3, 7, 0x00), var(4, 7, 0x10)), 4);
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    // FD is followed at once by FA: the caller has already put the parameters on the stack, so no
    // moves stand between them.
    EXPECT_NE(find(f.code_without_lines(), from_hex("FD FA")), std::string::npos);
}

// The layout itself, on the symbol table of such a function.
struct FrameRun : Builder {
    cg_node fun{};
    // Makes symbol 1 a function that owns row 0 of the table, and sets by hand whether arguments
    // come on the stack only, which holds for CPU code 0. The symbols of parameters and locals are
    // left to the test.
    FrameRun(int cpu, int opt) : Builder(cpu, opt) {
        run.stack_args_only = cpu == 0;
        run.funcs.assign(1, func_row());
        run.syms[1].type = 0x48;
        run.syms[1].func_row = 0;
        run.syms[1].result_type = 0x10;
        fun.nsytb = 1;
    }
    // The list's start is taken before anything is appended, so items already in run.lists stay
    // valid. A flagged parameter also gets SF_MEMBER in its symbol, as its address is taken and it
    // needs a home in the frame.
    void params(const items& list) {
        run.syms[1].list_first = static_cast<std::uint32_t>(run.lists.size());
        run.syms[1].list_count = static_cast<std::uint16_t>(list.size());
        for (auto [n, flag] : list) {
            sym_list_item item;
            item.number = n;
            item.flag = flag;
            run.lists.push_back(item);
            if (flag) run.syms[n].flags |= SF_MEMBER;
        }
    }
    // Starts from a fresh frame state, so anything the test set in run.frame before is lost. It
    // names no body block; a test with locals has to set one after the reset and call frame_alloc
    // itself.
    void layout() {
        run.frame = frame_state();
        run.frame.row = 0;
        frame_alloc(run, &fun);
    }
};

TEST(FrameLayout, OperandsOfParametersAndLocals) {
    {
        FrameRun b(0, 0);
        b.run.syms[2] = {};
        b.run.syms[2].kind = 7;
        b.run.syms[2].type = 0x00;
        b.run.syms[3].kind = 7;
        b.run.syms[3].type = 0x10;
        b.params({{2, 0}, {3, 0}});
        b.layout();
        // A char takes the second byte of its 2-byte slot.
        for (auto [n, at] : {std::pair{2, 5}, std::pair{3, 6}}) {
            const ea_rec& e = b.run.syms[static_cast<std::size_t>(n)].operand;
            EXPECT_EQ(ea_mode_of(e), ea_disp);
            EXPECT_EQ(e.reg, 0x26);
            EXPECT_EQ(e.value, at);
            EXPECT_EQ(e.misc, OFFMISC | CMISC);
        }
        // Two slots of 2 bytes behind the 4 bytes of linkage end at 8.
        EXPECT_EQ(b.run.frame.param_end, 8u);
    }
    {
        FrameRun b(1, 0);
        b.run.syms[2].kind = 7;
        b.run.syms[2].type = 0x00;
        b.run.syms[3].kind = 7;
        b.run.syms[3].type = 0x10;
        b.params({{2, 1}, {3, 1}});
        b.run.syms[4].kind = 10;
        // The block's members are appended behind the two parameters, so the index has to be taken
        // after params() has run.
        b.run.syms[4].member_first = static_cast<std::uint32_t>(b.run.lists.size());
        b.run.syms[4].member_count = 1;
        b.run.lists.push_back({5, 0, 0, 0});
        b.run.syms[5].kind = 5;
        b.run.syms[5].type = 0x00;
        b.run.frame = frame_state();
        b.run.frame.row = 0;
        // Must follow the reset two lines above, which would clear it; without it frame_alloc
        // would not reach local 5.
        b.run.frame.body_block = 4;
        frame_alloc(b.run, &b.fun);
        // The frame grows downwards: the char at -1, the int at the even address -4, and the local
        // char directly below at -5.
        EXPECT_EQ(b.run.syms[2].operand.value, -1);
        EXPECT_EQ(b.run.syms[3].operand.value, -4);
        EXPECT_EQ(b.run.syms[5].operand.value, -5);
        EXPECT_EQ(b.run.syms[5].operand.misc, UMISC | CMISC);
        // The frame ends at an even offset, so below -5 it is -6; the byte there is padding.
        EXPECT_EQ(b.run.frame.codtmof, -6);
    }
}

// One configuration and the registers that repeated picks must return. Each pick uses up its
// register, so the list is also the order of preference.
struct pick_case {
    const char* what;
    int cpu, opt, rgex;
    std::uint8_t type;
    std::vector<int> picks;   // ends with -1
};

TEST(FrameLayout, VariableRegisterPicks) {
    // The low digit of a pick is the register number and the high digit its part: 0 and 1 the two
    // bytes, 2 the word, 4 the upper half and 8 the 32-bit register. CPU code 1 is class 0, 2 is
    // class 1 and 3 is class 2. With OPT 0, register 6 is the frame pointer, so picking starts at
    // 5.
    const pick_case cases[] = {
        {"int, frame pointer, RGEX 1", 1, 0, 1, 0x10, {0x25, 0x24, 0x23, -1}},
        {"int, frame pointer, RGEX 0", 1, 0, 0, 0x10, {0x25, 0x24, -1}},
        {"int, no frame pointer", 1, 1, 1, 0x10, {0x26, 0x25, 0x24, 0x23, -1}},
        {"long on class 0", 1, 0, 1, 0x18, {-1}},
        {"char on class 0", 1, 0, 0, 0x00, {0x05, 0x15, 0x04, 0x14, -1}},
        {"int on class 1 takes the upper halves too", 2, 0, 0, 0x10, {0x25, 0x45, 0x24, 0x44, -1}},
        {"long on class 2", 3, 0, 0, 0x18, {0x85, 0x84, -1}},
        {"pointer on class 2", 3, 1, 0, 0x40, {0x86, 0x85, 0x84, -1}},
        {"structure", 3, 0, 1, 0x60, {-1}},
    };
    for (const pick_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own Builder, since the registers picked in one would be missing in
        // the next.
        Builder b(c.cpu, c.opt);
        // The bound is the lowest register that may be picked. For an int with RGEX 1 the picks
        // are R5, R4 and R3; with RGEX 0 they stop at R4.
        b.run.regvar_bound = c.rgex == 1 ? 3 : 4;
        std::vector<int> got;
        // Calls once for each expected entry, including the closing -1, so running out of
        // registers is tested as well. For a structure the first call already has to return -1.
        for (std::size_t i = 0; i < c.picks.size(); ++i) got.push_back(var_reg_pick(b.run, c.type));
        EXPECT_EQ(got, c.picks);
    }
}

struct exit_case {
    const char* what;
    int cpu;
    std::uint32_t array;
    const char* exit;
};

// void f(void) { char a[n]; }
TEST(ExitCode, FrameReleaseByClass) {
    // Small frames are released by short additions to the stack pointer: 6 bytes are 2 + 2 + 2 on
    // class 0, but 2 + 4 on class 2. Beyond the short form, class 0 loads the size into R5, adds
    // that and then restores R5, while class 2 adds 10 as one immediate value.
    const exit_case cases[] = {
        {"class 0, 8 bytes: through the scratch register", 1, 8,
         "0C 0812 00000000 41 00 0008 00 25  08 0812 00000000 00 25 00 27"
         "6D 0811 00000000 00 25  6D 0811 00000000 00 26  54 0800 00000000"},
        {"class 0, 6 bytes", 1, 6,
         "0B 0812 00000000 41 00 0002 00 27  0B 0812 00000000 41 00 0002 00 27  0B 0812 00000000 41 00 0002 00 27"
         "6D 0811 00000000 00 26  54 0800 00000000"},
        {"class 2, 6 bytes", 3, 6,
         "0B 0822 00000000 41 00 00000002 00 87  0B 0822 00000000 41 00 00000004 00 87"
         "6D 0821 00000000 00 86  54 0800 00000000"},
        {"class 2, 8 bytes", 3, 8,
         "0B 0822 00000000 41 00 00000004 00 87  0B 0822 00000000 41 00 00000004 00 87"
         "6D 0821 00000000 00 86  54 0800 00000000"},
        {"class 2, 10 bytes", 3, 10,
         "08 0822 00000000 41 00 0000000A 00 87  6D 0821 00000000 00 86  54 0800 00000000"},
        {"class 1, 4 bytes", 2, 4, "0B 0822 00000000 41 00 00000004 00 87  6D 0811 00000000 00 26  54 0800 00000000"},
    };
    for (const exit_case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.c.CPU = static_cast<std::int16_t>(c.cpu);
        one_function(f, function(1, 0, "f"), block(2, {{3, 0}}), var(3, 5, 0x80, c.array), 3);
        qztest::RunResult r = f.run();
        ASSERT_EQ(r.exit_code, 1) << r.out;
        EXPECT_TRUE(same_bytes(from_hex(c.exit), exit_code(f)));
        // The recorded size covers the locals only. In the 8-byte case on class 0 the saved R5 and
        // the frame pointer are on the stack too but are not counted.
        EXPECT_EQ(function_record(f).frame_size, c.array);
    }
}

TEST(ExitCode, RegisterSavesByAttribute) {
    {
        Fixture f;
        one_function(f, function(1, 0, "f", 0x10), block(2), {}, 2);
        ASSERT_EQ(f.run().exit_code, 1);
        ltab_rec row = function_record(f);
        // Attribute 0x10 means that the function saves no registers, so the mask is empty.
        EXPECT_EQ(row.save_mask, 0);
        EXPECT_EQ(row.flags, 0x14);
    }
    {
        // Saving nothing, a class-0 frame above 6 bytes still marks the
        // stack release's scratch register (R5 beside the frame pointer),
        // through which the entry then allocates the frame, not R0, which
        // holds the first argument.
        Fixture f;
        one_function(f, function(1, 0, "f", 0x10), block(2, {{3, 0}}), var(3, 5, 0x80, 8), 3);
        ASSERT_EQ(f.run().exit_code, 1);
        // On class 0 the low byte of the mask holds the saved registers and the high byte marks
        // the scratch register. 0x2000 is bit 5 of the high byte, R5, with nothing saved.
        EXPECT_EQ(function_record(f).save_mask, 0x2000);
    }
    {
        Fixture f;
        f.c.CPU = 3;
        one_function(f, function(1, 0, "f", 0x08), block(2), {}, 2);
        ASSERT_EQ(f.run().exit_code, 1);
        ltab_rec row = function_record(f);
        // 3C has bits 2 to 5 set, and both bytes of the mask carry it: ER2 to ER5 with their upper
        // halves.
        EXPECT_EQ(row.save_mask, 0x3C3C);
        // The restore routine is called, so the function is no longer free of calls.
        EXPECT_EQ(row.flags & 0x10, 0);
        // One call to C060 takes the place of the single restores; only the frame pointer is then
        // popped before the return.
        EXPECT_TRUE(same_bytes(from_hex("5D 0801 00000000 52 00 C060  6D 0821 00000000 00 86  54 0800 00000000"),
                               exit_code(f)));
        std::vector<ltab_rec> table = table_records(f.section(3));
        ASSERT_GE(table.size(), 2u);
        // The counts are the next to last record of the table, hence the size check before the
        // index is formed.
        const ltab_rec& counts = table[table.size() - 2];
        ASSERT_EQ(counts.kind, 15);
        EXPECT_EQ(counts.rt_used[2] & 0x00000003u, 0x00000003u);   // $fp_regsv and $fp_regld
    }
}

// record holds the bytes appended to the function symbol, and ending the last bytes the exit code
// must have for them.
struct interrupt_case {
    const char* what;
    const char* record;
    const char* ending;
};

TEST(ExitCode, InterruptFunctions) {
    // The operand in the record comes back in the last instruction: trap number 03 as an immediate
    // value, and symbol 0001, the function itself, as the target of the jump.
    const interrupt_case cases[] = {
        {"return from exception", "00", "56 0800 00000000"},
        {"trap", "01 03", "7A 0801 00000000 41 00 03"},
        {"jump to a symbol", "40 0001", "59 0801 00000000 52 00 0001"},
    };
    for (const interrupt_case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.c.CPU = 3;
        one_function(f, function(1, 0, "f", 0, {}, 0xA0, from_hex(c.record)), block(2), {}, 2);
        qztest::RunResult r = f.run();
        ASSERT_EQ(r.exit_code, 1) << r.out;
        Bytes exit = exit_code(f);
        Bytes ending = from_hex(c.ending);
        ASSERT_GE(exit.size(), ending.size());
        // Only the ending is compared, because the restores before it are the same matter for all
        // three kinds and are tested elsewhere.
        EXPECT_TRUE(same_bytes(ending, Bytes(exit.end() - static_cast<std::ptrdiff_t>(ending.size()), exit.end())));
        EXPECT_EQ(function_record(f).flags & 0x40, 0x40);
    }
    // Record byte 0A is not accepted: the run has to stop with internal error 4607 and exit code
    // 11.
    Fixture f;
    f.c.CPU = 3;
    one_function(f, function(1, 0, "f", 0, {}, 0xA0, from_hex("0A")), block(2), {}, 2);
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.out, "       t.c       4607 (?)  INTERNAL ERROR\n");
    EXPECT_EQ(r.exit_code, 11);
}

TEST(ExitCode, InterruptFunctionSwitchingToTheStackOfASymbol) {
    Fixture f;
    f.c.CPU = 3;
    one_function(f, function(1, 0, "f", 0, {}, 0xA0, from_hex("06 0003")), block(2), var(3, 1, 0x10), 3);
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    Bytes code = f.code_without_lines();
    // Old stack pointer onto the new stack through ER1, which is saved first.
    EXPECT_NE(find(code, from_hex("FC 03 0001  6E 0021 00000000 00 81  0C 0022 00000000 52 00 0003 00 81"
                                  "0C 0022 00000000 00 87 20 81  0C 0022 00000000 00 81 00 87"
                                  "6E 0021 00000000 00 86")),
              std::string::npos);
    Bytes exit = exit_code(f);
    // Undoes the entry in reverse. The stack pointer is first loaded from the word it points at,
    // which is the old value; ER1 lies on the old stack and can be popped only after that.
    Bytes ending = from_hex("0C 0822 00000000 10 87 00 87  6D 0821 00000000 00 81  56 0800 00000000");
    ASSERT_GE(exit.size(), ending.size());
    EXPECT_TRUE(same_bytes(ending, Bytes(exit.end() - static_cast<std::ptrdiff_t>(ending.size()), exit.end())));
    EXPECT_EQ(function_record(f).flags & 0x60, 0x60);
}

TEST(ExitCode, FrameLimitOnClass0) {
    Fixture f;
    // 32766 is the largest frame that is accepted. Frames are kept even, so the 32767 bytes tried
    // below would need 32768.
    one_function(f, function(1, 0, "f"), block(2, {{3, 0}}), var(3, 5, 0x80, 32766), 3);
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    ltab_rec row = function_record(f);
    EXPECT_EQ(row.frame_size, 32766u);
    EXPECT_EQ(row.save_mask, 0x2020);   // R5 saved and marked as the release's scratch register

    one_function(f, function(1, 0, "f"), block(2, {{3, 0}}), var(3, 5, 0x80, 32767), 3);
    r = f.run();
    EXPECT_EQ(r.out, "       t.c       3202 (F)  ILLEGAL STACK ACCESS\n");
    EXPECT_EQ(r.exit_code, 9);
    EXPECT_TRUE(f.scratch_left().empty());
}

TEST(FrameLayout, WebsOfTheAllocationTable) {
    Fixture f;
    f.unit_e();
    f.c.OPT = 1;
    // The bytes are the function's number 0002, 00, then a web with its number, register 0022 and
    // type 10, and at the end 0000 and 0002 again. Register 22 is R2, below the registers open to
    // variables, and is refused with 4633.
    f.ra = from_hex("0002 00 0001 0022 10 0000 00000000 0000 0002");
    qztest::RunResult r = f.run();
    EXPECT_EQ(r.out, "       t.c       4633 (?)  INTERNAL ERROR\n");
    EXPECT_EQ(r.exit_code, 11);
    EXPECT_TRUE(f.scratch_left().empty());

    // Two spilled webs share a slot; one without a register has its own.
    // (Pass-word bit 0x40 keeps the homes that nothing reads.)
    f.ra = from_hex("0002 00  0001 FFFF 10 0000 00000000  0002 FFFF 10 0000 00000000"
                    "0003 0000 10 0000 00000000  0000 0002");
    f.extra.C = 0x40;
    r = f.run();
    // The pass word is set back so that the last run of this test works without it.
    f.extra.C = 0;
    ASSERT_EQ(r.exit_code, 1) << r.out;
    // FFFF marks a spilled web and 0000 one without a register. The two spilled ints share 2 bytes
    // and the third has 2 of its own, together 4.
    EXPECT_EQ(function_record(f).frame_size, 4u);

    // A web in R3 with RGEX 1 is saved.
    f.ra = from_hex("0002 00 0001 0023 10 0000 00000000 0000 0002");
    r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    // 0x0008 is bit 3 of the low byte, which stands for R3.
    EXPECT_EQ(function_record(f).save_mask, 0x0008);
}

TEST(ExitCode, SavedRegistersRestoredAsOneRunOnClass3) {
    Fixture f;
    f.c.CPU = 4;
    f.c.OPT = 1;
    f.c.RGEX = 0;
    f.unit_e();
    // Webs in ER4 and ER6: the upper group becomes the run ER4-ER6.
    f.ra = from_hex("0002 00  0001 0084 18 0000 00000000  0002 0086 18 0000 00000000  0000 0002");
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.exit_code, 1) << r.out;
    // 0x70 is bits 4 to 6, so ER5 is saved as well, although no web uses it: one instruction
    // restores an unbroken run. The same 70 ends its operand below, and with OPT 1 no frame
    // pointer is popped after it.
    EXPECT_EQ(function_record(f).save_mask, 0x7070);
    EXPECT_TRUE(same_bytes(from_hex("35 0822 00000000 30 87 A0 70  54 0800 00000000"), exit_code(f)));
}

TEST(ExitCode, MultiplyAccumulateRegistersOfAnInterruptFunction) {
    FrameRun b(4, 0);
    intr_record rte;
    b.run.intrs.push_back(rte);
    b.run.syms[1].flags |= SF_INTERRUPT;
    b.run.syms[1].intr = 0;
    b.layout();
    // Has to be set after layout(), which starts a new frame state and would clear it.
    b.run.frame.mac_used = true;
    // The offset must be 0 on entry to func_exit; any pushes left open end in internal error 4610,
    // as the last test shows.
    b.run.stack_offset = 0;
    func_exit(b.run);
    // MACH and MACL pass through ER1, which is saved with them: the entry
    // saves ER1 first, the exit restores it last.
    EXPECT_EQ(b.run.funcs[0].save_mask, 0x0282);
    // Three values of 4 bytes are saved, ER1, MACH and MACL; the frame pointer is not part of the
    // count.
    EXPECT_EQ(b.run.funcs[0].save_size, 12);
    EXPECT_EQ(b.run.funcs[0].flags & 0x40, 0x40);
    // The generated code has to be flushed before code() can return it.
    b.flush();
    Bytes code = b.code();
    EXPECT_NE(find(code, from_hex("6D 0821 00000000 00 81  39 0822 00000000 00 81 B0 02"
                                  "6D 0821 00000000 00 81  39 0822 00000000 00 81 B0 03"
                                  "6D 0821 00000000 00 81"
                                  "6D 0811 00000000 00 26  56 0800 00000000")),
              std::string::npos) << qztest::hex_dump(code);
}

// Using a reserved name is an error but not a fatal one: message 2020 is the only line of output,
// the exit code is 7, and the function's record with symbol 0001 is still found in the code.
TEST(FunctionLoop, IntrinsicNameIsReportedAndTheFunctionCompiled) {
    Fixture f;
    one_function(f, function(1, 0, "_builtin_sleep"), block(2), {}, 2);
    qztest::RunResult r = f.run();
    ASSERT_EQ(r.out_lines().size(), 1u) << r.out;
    EXPECT_TRUE(ends_with(r.out_lines()[0], "2020 (E)  SYSTEM IDENTIFIER REDEFINED: \"_builtin_sleep\""));
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_NE(find(f.code_without_lines(), from_hex("FC 03 0001")), std::string::npos);
}

// EXPECT_EXIT matches what the child writes to stderr, while the message goes to stdout, so stdout
// is redirected there. Flushing first keeps text buffered earlier out of the match. An offset of 2
// stands for one push never taken back and must end in 4610 with exit code 11.
TEST(ExitCodeDeath, UnbalancedPushes) {
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(STDERR_FILENO, STDOUT_FILENO);
            FrameRun b(1, 0);
            b.layout();
            b.run.stack_offset = 2;
            func_exit(b.run);
        },
        ::testing::ExitedWithCode(11), "       t.c       4610 \\(\\?\\)  INTERNAL ERROR\n");
}

} // namespace
