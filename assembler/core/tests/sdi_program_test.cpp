// Size optimisation through the assembler program (V20XA, -OPTIMIZE): the
// code bytes of the object module with and without the option.
#include <gtest/gtest.h>

#include "assembler/core/tests/asm_run.h"
#include "tests/harness/harness.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Result of one qzasm run. obj stays empty when the run wrote no t.OBJ, so a comparison of code
// bytes then fails instead of reading a missing file.
struct Out {
    int exit = -1;
    std::vector<std::string> lines;
    qztest::Bytes obj;
};

// Writes the source as t.src into the caller's directory and runs qzasm there. The caller owns the
// directory because some tests go on to link the t.OBJ left in it. Each run needs a fresh one: an
// object left by an earlier run would be read back as the result of a later run that wrote none.
Out assemble(const qztest::TempDir& t, const std::string& source, std::vector<std::string> options)
{
    t.write("t.src", source);
    std::vector<std::string> args = {"t.src"};
    args.insert(args.end(), options.begin(), options.end());
    qztest::RunOptions o;
    o.cwd = t.path();
    o.env = {{"SOURCE_DATE_EPOCH", "0"}, {"TZ", "UTC"}};
    o.unset = {"QZVCPU"};
    qztest::RunResult r = qztest::run("qzasm", args, o);
    Out out;
    out.exit = r.exit_code;
    out.lines = r.out_lines();
    if (t.exists("t.OBJ")) out.obj = t.read("t.OBJ");
    return out;
}

// The bytes of every data record, one after the other.
qztest::Bytes code_bytes(const qztest::Bytes& obj)
{
    // Addresses are dropped here, so gaps and overlaps between records do not show; tests of
    // placement use image() instead.
    qztest::Bytes out;
    for (const asmtest::DataPiece& d : asmtest::data_pieces(obj, 4)) out.insert(out.end(), d.bytes.begin(), d.bytes.end());
    return out;
}

std::string nops(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += " NOP\n";
    return s;
}

// A NOP is the two bytes 00 00, so n NOPs are compared with zeros(2 * n).
qztest::Bytes zeros(int n) { return qztest::Bytes(static_cast<std::size_t>(n), 0); }

qztest::Bytes cat(qztest::Bytes a, const qztest::Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> kOpt = {"-CPU=V20XA", "-OPTIMIZE"};

TEST(SdiProgram, BranchToItself)
{
    qztest::TempDir t;
    // BRA L1 stands at 2 and its displacement counts from its end at 4: 0 - 4 = -4, which is FC.
    Out o = assemble(t, "L1: NOP\n BRA L1\n .END\n", kOpt);
    EXPECT_EQ(o.exit, 0);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 00 40 FC"), code_bytes(o.obj)));
    qztest::TempDir t2;
    Out p = assemble(t2, "L1: NOP\n BRA L1\n .END\n", {"-CPU=V20XA"});
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 00 40 FC"), code_bytes(p.obj)));
}

TEST(SdiProgram, BackwardAndForwardBranches)
{
    qztest::TempDir t;
    // The branch stands at 100, and 0 - 102 = -102 (9A) fits a signed byte.
    Out near = assemble(t, "L:\n" + nops(50) + " BRA L\n .END\n", kOpt);
    EXPECT_TRUE(qztest::same_bytes(cat(zeros(100), qztest::from_hex("40 9A")), code_bytes(near.obj)));
    qztest::TempDir t2;
    // From 200 even the short form would need 0 - 202, below the -128 of a signed byte, so the
    // four-byte form stays, with 0 - 204 = FF34.
    Out far = assemble(t2, "L:\n" + nops(100) + " BRA L\n .END\n", kOpt);
    EXPECT_TRUE(qztest::same_bytes(cat(zeros(200), qztest::from_hex("58 00 FF 34")), code_bytes(far.obj)));
    qztest::TempDir t3;
    // BRA T fits only because BRA U shrinks too. With both short, T is at 2 + 2 + 124 = 128 and
    // the displacement is 126 (7E); with BRA U still four bytes long it would be 128, one more
    // than a signed byte holds.
    Out fwd = assemble(t3, " BRA T\n BRA U\nU:\n" + nops(62) + "T: NOP\n .END\n", kOpt);
    EXPECT_TRUE(qztest::same_bytes(cat(qztest::from_hex("40 7E 40 00"), zeros(126)), code_bytes(fwd.obj)));
    qztest::TempDir t4;
    // The distance to an imported symbol is not known here, so the branch keeps four bytes and a
    // zero displacement field.
    Out imp = assemble(t4, " .IMPORT X\n BRA X\n NOP\n .END\n", kOpt);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("58 00 00 00 00 00"), code_bytes(imp.obj)));
}

TEST(SdiProgram, AbsoluteStoreShrinks)
{
    qztest::TempDir t;
    // The short store holds only the low byte of the address. The branch starts at 2 and ends at
    // 4, so reaching itself takes -2 (FE).
    Out o = assemble(t, " MOV.B R0L,@H'FFFF10\nL: BRA L\n .END\n", kOpt);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("38 10 40 FE"), code_bytes(o.obj)));
}

TEST(SdiProgram, DummySectionSize)
{
    qztest::TempDir t;
    std::string src = " .SECTION D,DUMMY\n MOV.B R0L,@H'FFFF10\n MOV.B R0L,@H'FFFF20\n"
                      " .SECTION P,CODE\n .DATA.W SIZEOF D\n .END\n";
    // Both stores count with their two-byte form, 2 + 2 = 4, and the run without -OPTIMIZE below
    // must give the same size.
    Out o = assemble(t, src, kOpt);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 04"), code_bytes(o.obj)));
    qztest::TempDir t2;
    Out p = assemble(t2, src, {"-CPU=V20XA"});
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 04"), code_bytes(p.obj)));
    qztest::TempDir t3;
    // H'123456 is out of reach of the 8-bit and the sign-extended 16-bit address, so this store
    // counts with its full 6 bytes.
    Out q = assemble(t3, " .SECTION D,DUMMY\n MOV.B R0L,@H'123456\n .SECTION P,CODE\n .DATA.W SIZEOF D\n .END\n", kOpt);
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("00 06"), code_bytes(q.obj)));
}

TEST(SdiProgram, ItemLimitOfASection)
{
    // The section's first item and one more per ORG: 65535 items are
    // accepted, the 65536th is fatal.
    for (int orgs : {65534, 65535}) {
        std::string src;
        char line[32];
        for (int i = 0; i < orgs; ++i) {
            std::snprintf(line, sizeof line, " .ORG H'%X\n", 2 * i);
            src += line;
        }
        src += " .END\n";
        qztest::TempDir t;
        Out o = assemble(t, src, kOpt);
        bool fatal = false;
        for (const std::string& l : o.lines) fatal |= l == "0 952 INTERNAL ERROR";
        EXPECT_EQ(fatal, orgs == 65535);
        EXPECT_EQ(o.exit, orgs == 65535 ? 4 : 0);
    }
}

// Data records as (address, bytes) in order.
std::vector<std::pair<std::uint32_t, qztest::Bytes>> pieces(const qztest::Bytes& obj)
{
    std::vector<std::pair<std::uint32_t, qztest::Bytes>> out;
    for (const asmtest::DataPiece& d : asmtest::data_pieces(obj, 4)) out.emplace_back(d.address, d.bytes);
    return out;
}

// The bytes of a load module's data records placed at their addresses.
qztest::Bytes image(const qztest::Bytes& abs)
{
    qztest::Bytes img;
    for (const asmtest::DataPiece& d : asmtest::data_pieces(abs, 4)) {
        if (!d.has_address) continue;
        // The index into the image is the load address itself. Bytes that no record covers read
        // EE, so a gap cannot pass for NOPs or zero data; where records overlap, the later one
        // wins.
        if (img.size() < d.address + d.bytes.size()) img.resize(d.address + d.bytes.size(), 0xEE);
        for (std::size_t i = 0; i < d.bytes.size(); ++i) img[d.address + i] = d.bytes[i];
    }
    return img;
}

// Reads the high byte first and checks no range: the caller must make sure that at + 3 is inside
// the image.
std::uint32_t be32(const qztest::Bytes& b, std::size_t at)
{
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Decodes the instructions of the test program up to `end`: each one as a
// text, with branch targets given as the index of the instruction they
// reach, so that two programs compare equal when they do the same thing.
std::vector<std::string> decode(const qztest::Bytes& img, std::size_t end)
{
    // The first loop notes where each instruction starts and the address a branch goes to. Targets
    // become indexes only afterwards, since a forward target has no index yet when its branch is
    // read.
    std::vector<std::size_t> starts;
    std::vector<std::string> text;
    std::vector<long> targets;
    std::size_t pc = 0;
    while (pc < end) {
        starts.push_back(pc);
        std::uint8_t op = img[pc];
        long target = -1;
        std::string t;
        if ((op & 0xF0) == 0xF0) {
            t = "MOVI " + std::to_string(img[pc + 1]);
            pc += 2;
        } else if (op == 0x00) {
            t = "NOP";
            pc += 2;
        } else if (op == 0x38) {
            t = "STORE " + std::to_string(0xFFFF00 | img[pc + 1]);
            pc += 2;
        } else if (op == 0x6A && img[pc + 1] == 0x88) {
            // Sign extension and the 24-bit mask bring the store forms to one text: FF10 becomes
            // FFFF10, as 38 10 gives, while 1234 stays 1234.
            std::int32_t a = static_cast<std::int16_t>((img[pc + 2] << 8) | img[pc + 3]);
            t = "STORE " + std::to_string(a & 0xFFFFFF);
            pc += 4;
        } else if (op == 0x6A && img[pc + 1] == 0xA8) {
            t = "STORE " + std::to_string(be32(img, pc + 2) & 0xFFFFFF);
            pc += 6;
        } else if ((op & 0xF0) == 0x40 || op == 0x55) {
            // The condition is the low nibble of a short branch's opcode but the high nibble of a
            // long one's second byte, so 47 xx and 58 70 xx xx both read B7.
            t = op == 0x55 ? "BSR" : "B" + std::to_string(op & 0x0F);
            target = static_cast<long>(pc + 2) + static_cast<std::int8_t>(img[pc + 1]);
            pc += 2;
        } else if (op == 0x58 || op == 0x5C) {
            t = op == 0x5C ? "BSR" : "B" + std::to_string(img[pc + 1] >> 4);
            target = static_cast<long>(pc + 4) + static_cast<std::int16_t>((img[pc + 2] << 8) | img[pc + 3]);
            pc += 4;
        } else {
            t = "?" + std::to_string(op);
            pc += 2;
        }
        text.push_back(t);
        targets.push_back(target);
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (targets[i] < 0) continue;
        // Stays -1 when the target is not the start of a decoded instruction, for instance when it
        // lies in the middle of one or at or after `end`.
        long idx = -1;
        for (std::size_t k = 0; k < starts.size(); ++k)
            if (static_cast<long>(starts[k]) == targets[i]) idx = static_cast<long>(k);
        text[i] += " ->" + std::to_string(idx);
    }
    return text;
}

TEST(SdiProgram, SameMeaningAfterLinking)
{
    // The NOP runs keep some targets out of short reach: BCS L3 goes back over 140 bytes of them.
    // The optimised program therefore mixes short and long branches.
    std::string src = " .SECTION P,CODE,ALIGN=2\n"
                      "L1: MOV.B #1,R0L\n BRA L4\n BEQ L2\n"
                      "L2: MOV.B #2,R0L\n MOV.B R0L,@H'FFFF10\n BNE L1\n" + nops(60) +
                      "L3: MOV.B #3,R0L\n BEQ L5\n BSR L2\n"
                      "L4: MOV.B #4,R0L\n MOV.B R0L,@H'1234\n" + nops(70) + " BCS L3\n"
                      "L5: MOV.B #5,R0L\n BRA L1\n"
                      "LT: .DATA.L L1,L2,L3,L4,L5,LT\n .END\n";
    std::vector<std::vector<std::string>> programs;
    std::vector<std::size_t> sizes;
    for (bool opt : {false, true}) {
        qztest::TempDir t;
        std::vector<std::string> options = {"-CPU=V20XA"};
        if (opt) options.push_back("-OPTIMIZE");
        Out o = assemble(t, src, options);
        ASSERT_EQ(o.exit, 0);
        qztest::RunOptions ro;
        ro.cwd = t.path();
        qztest::RunResult l = qztest::run("qzlink", {"t.OBJ", "-output=t.ABS"}, ro);
        ASSERT_EQ(l.exit_code, 0) << l.out;
        qztest::Bytes img = image(t.read("t.ABS"));
        ASSERT_GE(img.size(), 24u);
        // LT is the last thing in the image, six addresses of 4 bytes. Its last entry is its own
        // address, which confirms that the table was found before the other entries are used.
        std::size_t table = img.size() - 24;
        ASSERT_EQ(be32(img, table + 20), table);
        // Every label is the MOV.B #i,R0L it was written on.
        for (int i = 0; i < 5; ++i) {
            std::uint32_t a = be32(img, table + 4 * static_cast<std::size_t>(i));
            EXPECT_EQ(img[a], 0xF8) << "label L" << i + 1 << (opt ? " optimised" : "");
            EXPECT_EQ(img[a + 1], i + 1) << "label L" << i + 1 << (opt ? " optimised" : "");
        }
        programs.push_back(decode(img, table));
        sizes.push_back(table);
    }
    EXPECT_EQ(programs[0], programs[1]);
    // The equality above would also hold if the option changed nothing, so the code must have
    // become smaller as well.
    EXPECT_LT(sizes[1], sizes[0]);
}

// An ORG back over code whose branch shrinks, and the section entered again
// after another one: the data lands at the ORG's address and the re-entered
// section goes on after the highest final location (the ORG'd byte).
TEST(SdiProgram, OrgBackAndReenteredSectionPlaceDataFinally)
{
    qztest::TempDir t;
    // With BRA L at its first size of four bytes the NOP would end at H'1006. Once the branch is
    // short the NOP ends at H'1004 and the ORG'd byte at H'1005, so the word must follow at
    // H'1005.
    Out o = assemble(t,
                     " .SECTION A,CODE,LOCATE=H'1000\n BRA L\nL: NOP\n .ORG H'1004\n .DATA.B 1\n"
                     " .SECTION B,DATA,LOCATE=H'2000\n .DATA.B 0\n .SECTION A\n .DATA.W H'2233\n"
                     " .ALIGN 4\n BRA L\n .END\n",
                     {"-CPU=V20XA", "-OPTIMIZE"});
    ASSERT_EQ(o.exit, 0);
    qztest::RunOptions ro;
    ro.cwd = t.path();
    qztest::RunResult l = qztest::run("qzlink", {"t.OBJ", "-output=t.ABS"}, ro);
    ASSERT_EQ(l.exit_code, 0) << l.out;
    qztest::Bytes img = image(t.read("t.ABS"));
    ASSERT_GE(img.size(), 0x1008u + 2u);
    // 1000 BRA L (short), 1002 NOP, 1004 the ORG'd byte, 1005 the word, 1008 BRA L back.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("40 00 00 00 01 22 33"),
                                   qztest::Bytes(img.begin() + 0x1000, img.begin() + 0x1007)));
    // The word ends at H'1007 and ALIGN 4 moves the branch to H'1008. L is H'1002 and the branch
    // ends at H'100A: -8, which is F8.
    EXPECT_TRUE(qztest::same_bytes(qztest::from_hex("40 F8"),
                                   qztest::Bytes(img.begin() + 0x1008, img.begin() + 0x100A)));
}

}  // namespace

// Many aligned functions with branches keep the size optimisation busy for a
// long while. A termination signal during it ends the run at once with
// status 4 and leaves no object or listing behind.
TEST(SdiProgram, InterruptDuringOptimisationEndsTheRun)
{
    qztest::TempDir t;
    std::string src = " .CPU V20XA\n .SECTION P,CODE,ALIGN=4\n";
    for (int i = 0; i < 16000; ++i) {
        std::string n = std::to_string(i), prev = std::to_string(i ? i - 1 : 0);
        // The branches tie each function to its neighbours through the ALIGN fills, so a shrink in
        // one can move the next. F0 has no function before it and calls itself.
        src += " .ALIGN 4\nF" + n + ": MOV.W R0,R1\n BEQ Q" + n + "\n BNE F" + n + "\n BSR F" + prev +
               "\n ADD.W R0,R1\nQ" + n + ": RTS\n";
    }
    src += " .END\n";
    t.write("t.src", src);
    std::string qzasm = qztest::bin("qzasm");
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child leaves only through exec or _exit, so the destructor of t, whose directory the
        // parent still needs, does not run here.
        if (::chdir(t.path().c_str()) != 0) ::_exit(100);
        int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(null_fd, 1);
        char* argv[] = {qzasm.data(), const_cast<char*>("t.src"), const_cast<char*>("-CPU=V20XA"),
                        const_cast<char*>("-OPTIMIZE"), nullptr};
        ::execv(qzasm.c_str(), argv);
        ::_exit(102);
    }
    ::sleep(6);
    ::kill(pid, SIGTERM);
    int status = 0;
    // Waits up to 250 * 20 ms = 5 s. waitpid gives 0 while the child runs; the call that returns
    // its pid also reaps it and fills in status.
    for (int i = 0; i < 250 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(20000);
    // If the loop has reaped the child, this call fails with -1 and the status from the loop is
    // kept. Only a child that is still running gives 0.
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "qzasm did not stop within 5 s of the signal";
    }
    // A process killed by the signal itself has no exit status, so this has to hold before
    // WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 4);
    EXPECT_FALSE(t.exists("t.OBJ"));
    EXPECT_FALSE(t.exists("t.LIS"));
}
