// cm_reset_library: after a run that stopped part-way, the library is back
// in the state a fresh process starts in.
#include "common/common.h"
#include "common/library_reset.h"
#include "host/host.h"
#include "host/program_exit.h"
#include "tests/harness/harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The pass exit of this test program: back to the test, as a harness that
// runs a pass many times in one process has it.
[[noreturn]] void C_STOP(int status) {
    cm_close_internal();
    std::fflush(stdout);
    host::program_exit(cm_exit_code(status));
}

namespace {

// A report through the library under an exit trap: the printed text, and
// the exit code when the report stopped the pass (-1 otherwise).
std::string report(std::int64_t line, int number, int* code) {
    *code = -1;
    ::testing::internal::CaptureStdout();
    {
        host::ExitTrap trap;
        try {
            cm_error("a.c", line, number, nullptr);
        } catch (const host::ProgramExit& e) {
            *code = e.code;
        }
    }
    return ::testing::internal::GetCapturedStdout();
}

int g_overflows = 0;
void count_overflow() { ++g_overflows; }

TEST(CmLibraryReset, InternalErrorCountsStartAgain) {
    cm_control ctl;
    cm_set_control(&ctl);
    int code = 0;
    // A line number out of range is the reporter's own internal error; it
    // is reported once per process.
    std::string first = report(100000, 2225, &code);
    EXPECT_NE(first.find("4880"), std::string::npos) << first;
    EXPECT_EQ(code, cm_exit_code(cm_status_internal));
    EXPECT_EQ(report(100000, 2225, &code), "");
    EXPECT_EQ(code, -1);

    cm_reset_library();
    EXPECT_EQ(cm_ctl, nullptr);
    cm_set_control(&ctl);
    EXPECT_EQ(report(100000, 2225, &code), first);
    cm_reset_library();
}

TEST(CmLibraryReset, ScratchFilesAndPoolsGo) {
    qztest::TempDir dir;
    cm_control ctl;
    ctl.temp_base = dir.file("qz");
    cm_set_control(&ctl);
    ASSERT_NE(cm_temp_open(), nullptr);
    ASSERT_TRUE(dir.exists("qz.TM1"));
    ASSERT_EQ(cm_node_pool_init(sizeof(cm_node), 4), 0);
    ASSERT_EQ(cm_node_set_overflow(count_overflow), 0);
    ASSERT_NE(cm_node_alloc(1), nullptr);

    cm_reset_library();
    EXPECT_FALSE(dir.exists("qz.TM1"));
    EXPECT_EQ(cm_node_table, nullptr);
    // No pool and no overflow handler left from the run.
    g_overflows = 0;
    EXPECT_EQ(cm_node_alloc(1), nullptr);
    EXPECT_EQ(g_overflows, 0);
    // The next run numbers its scratch files from 1 again.
    cm_set_control(&ctl);
    ASSERT_NE(cm_temp_open(), nullptr);
    EXPECT_TRUE(dir.exists("qz.TM1"));
    cm_reset_library();
    EXPECT_FALSE(dir.exists("qz.TM1"));
}

TEST(CmLibraryReset, OpenSectionReaderIsClosed) {
    qztest::TempDir dir;
    std::string name = dir.file("t.ILF");
    std::FILE* out = cm_create_section_file(name.c_str());
    ASSERT_NE(out, nullptr);
    std::fclose(out);
    std::FILE* fp = cm_open_section_0(name.c_str());
    ASSERT_NE(fp, nullptr);
    char byte;
    EXPECT_EQ(cm_read_section_0(fp, &byte, 1), 0);   // an empty section
    cm_reset_library();
    // The reader is gone (its file closed): the old handle reads nothing.
    EXPECT_EQ(cm_read_section_0(fp, &byte, 1), -1);
}

TEST(CmLibraryReset, ControlBlockIsEmptied) {
    // A run's control block is emptied by the reset and gives back what its
    // names and lists held: a leak check between runs of a harness sees
    // every allocation of the run freed.
    qztest::TempDir dir;
    cm_control_text t;
    t.source = "a_source_file_of_some_length.c";
    t.output = "an_object_file_of_some_length.obj";
    t.temp_base = dir.file("a_base_name_longer_than_a_short_string");
    t.defines = {"FIRST_DEFINITION=1", "SECOND_DEFINITION=2"};
    t.includes = {"an/include/directory/of/some/length"};
    cm_cominf b;
    b.OBJ = 1;
    b.COD = 1;
    ASSERT_EQ(cm_write_control_file(dir.file("t.ilc"), cm_extra{}, b, t), 0);
    std::string ilc = dir.file("t.ilc");
    std::vector<std::string> args = {"qzfront", "-v", "BS1.0E", ilc};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    cm_control* ctl = cm_start(cm_pass_front, 4, argv.data(), nullptr);
    ASSERT_NE(ctl, nullptr);
    ASSERT_EQ(cm_ctl, ctl);
    EXPECT_EQ(ctl->defines.size(), 2u);
    EXPECT_GE(ctl->includes.size(), 1u);
    EXPECT_GT(ctl->temp_base.capacity(), std::string().capacity());

    cm_reset_library();
    EXPECT_EQ(cm_ctl, nullptr);
    EXPECT_TRUE(ctl->source.empty());
    EXPECT_TRUE(ctl->temp_base.empty());
    EXPECT_EQ(ctl->temp_base.capacity(), std::string().capacity());
    EXPECT_EQ(ctl->out_name.capacity(), std::string().capacity());
    EXPECT_EQ(ctl->defines.capacity(), 0u);
    EXPECT_EQ(ctl->includes.capacity(), 0u);
}

} // namespace
