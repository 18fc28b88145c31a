// The improver's frame: start-up, the run over one ".ILG", the assembly of
// ".ILP", the message routine and the pass exit C_STOP.
#include "improver/improver.h"
#include "improver/state_reset.h"

#include "common/library_reset.h"
#include "host/host.h"
#include "host/program_exit.h"

#include <cstdlib>

namespace improver {

pi_state* pi_active = nullptr;

namespace {

// The run of pi_main.
std::unique_ptr<pi_state> g_state;

constexpr std::uint32_t leave_signals = 0x0400;

// Pages per pool from the environment (tests only); 0: no limit.
int page_budget() {
    std::string v = host::env("QZPEEP_PAGES");
    if (v.empty()) return 0;
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    return (end && *end == '\0' && n > 0 && n < 1000000) ? static_cast<int>(n) : 0;
}

std::FILE* open_or_stop(pi_state& s, std::FILE* fp) {
    if (!fp) pi_error(s, 3300);
    return fp;
}

// Reads, improves and writes the code part window by window, then copies
// the data part byte for byte and writes the closing table records.
void run_file(pi_state& s) {
    s.in = pcode_in_section(1, s.in1);
    while (!s.input_ended && !s.code_ended) {
        pi_poll(s);
        pi_improve_window(s);
    }
    if (s.loc_pending) {
        // A held-back location record with no record behind it.
        std::vector<std::uint8_t> loc;
        loc_write_value(loc, loc_uad_alone, s.loc_pending_flags, s.loc_pending_value);
        s.loc_pending = false;
        pi_write_out(s, s.loc, loc);
    }
    if (s.code_ended) {
        // The record that ended the code part: its head as read, then
        // everything behind it unchanged.
        std::vector<std::uint8_t> head;
        if (s.rd.opcode == op_section)
            pcode_encode(s.rd, head);
        else
            head.push_back(s.rd.opcode);
        pi_write_out(s, s.out, head);
        std::vector<std::uint8_t> block(cm_copy_block);
        for (;;) {
            long got = cm_read_section_1(s.in1, block.data(), static_cast<long>(block.size()));
            if (got < 0) pi_error(s, 3302);
            if (got == 0) break;
            block.resize(static_cast<std::size_t>(got));
            pi_write_out(s, s.out, block);
            block.resize(cm_copy_block);
        }
    }
    pi_write_closing(s);
}

}  // namespace

pi_state::pi_state() {
    items.resize(1);
    int budget = page_budget();
    pi_pool_init(operands, pi_operand_size, sizeof(ea_rec), budget);
    pi_pool_init(chunks, pi_chunk_size, sizeof(pi_chunk), budget);
}

void pi_error(pi_state& s, int number) {
    if (number < 3000 || number > 4999) return;
    cm_error(s.ctl ? s.ctl->source.c_str() : nullptr, 0, number);
    C_STOP(number < 4000 ? cm_status_fatal : cm_status_internal);
}

void pi_poll(pi_state& s) {
    if (cm_signal() == 0) return;
    // The unfinished output goes with the scratch files.
    s.out = nullptr;
    cm_interrupt_exit();
}

int pi_main(int argc, char** argv) {
    pi_reset_state();
    g_state = std::make_unique<pi_state>();
    pi_state& s = *g_state;
    pi_active = &s;

    // 1. Start-up.
    s.ctl = cm_start(cm_pass_peep, argc, argv, &s.extra);
    if (!s.ctl) pi_error(s, 4669);
    cm_set_signals((s.extra & leave_signals) ? 1 : 0);
    // 2. CPU number.
    s.cpu = s.ctl->CPU == 6 ? 4 : s.ctl->CPU == 7 ? 5 : s.ctl->CPU;
    // 3. The table.
    std::FILE* s3 = open_or_stop(s, cm_open_section_3(s.ctl->input.c_str()));
    pi_poll(s);
    pi_read_table(s, s3);
    pi_poll(s);
    if (cm_close_section(3, s3) != 0) pi_error(s, 3301);
    // 4. Input, output and the two scratch streams.
    s.in1 = open_or_stop(s, cm_open_section_1(s.ctl->input.c_str()));
    s.out = cm_create_product(s.ctl->out_name.c_str());
    if (!s.out) pi_error(s, 3300);
    s.loc = open_or_stop(s, cm_temp_open());
    s.tab = open_or_stop(s, cm_temp_open());
    // 5. The run.
    run_file(s);
    pi_poll(s);
    // 6-7. The output: section 1 as written, the common section with the
    // label counter of the end record, then the table, location and
    // register-allocation sections.
    s.ctl->label_counter = s.label_counter;
    std::FILE* s6 = open_or_stop(s, cm_open_section_6(s.ctl->input.c_str()));
    std::FILE* out = s.out;
    s.out = nullptr;
    if (cm_merge_sections(out, s.ctl, s.tab, s.loc, s6) != 0) pi_error(s, 4669);
    // 8. The inputs.
    bool closed = cm_close_section(1, s.in1) == 0;
    s.in1 = nullptr;
    closed = cm_close_section(6, s6) == 0 && closed;
    if (!closed) pi_error(s, 3301);
    C_STOP(cm_status_normal);
}

void pi_reset_state() {
    // What the end of the process does to a run that stopped part-way: the
    // ".ILP" (the library's product), the scratch streams and the input's
    // section readers are the library's, dropped and closed by its reset.
    if (g_state) g_state->out = nullptr;
    cm_reset_library();
    g_state.reset();
    pi_active = nullptr;
}

}  // namespace improver

[[noreturn]] void C_STOP(int status) {
    using namespace improver;
    pi_state* s = pi_active;
    if (s && !s->stop_entered) {
        s->stop_entered = true;
        if (status >= cm_status_fatal && s->ctl && s->ctl->LIS == 1) cm_error_listing(cm_pass_peep, s->ctl);
    }
    if (cm_close_internal() != 0 && status < cm_status_fatal) status = cm_status_fatal;
    // A run that did not finish leaves no ".ILP" behind.
    if (s) s->out = nullptr;
    status = cm_end_product(status);
    std::fflush(stdout);
    host::program_exit(cm_exit_code(status));
}
