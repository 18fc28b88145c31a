// The pass's product: the intermediate file it hands to the next pass
// (".ILF", ".ILM", ".ILG", ".ILP"). It is written under a temporary name
// beside its final one, completed by the merge, and put under its name by
// the pass's exit only when the pass ends below status 3 with no interrupt
// recorded. A pass that stops with errors, a fatal or internal error or an
// interrupt drops it, so an older file of that name stays as it was and a
// later pass or build tool never reads a half-written or failed file.
#include "common/internal.h"

#include "host/host.h"
#include "host/program_exit.h"

namespace {

host::OutputFile g_product;

// The test point each pass passes right before it commits its product.
const char* commit_point() {
    switch (cm_ctl ? cm_ctl->pass_id : 0) {
    case cm_pass_front: return "commit-qzfront";
    case cm_pass_opt: return "commit-qzopt";
    case cm_pass_gen: return "commit-qzgen";
    case cm_pass_peep: return "commit-qzpeep";
    default: return "commit";
    }
}

} // namespace

std::FILE* cm_create_product(const char* name) {
    g_product.abort();
    if (!name || !*name) return nullptr;
    // The merge reads the header back and rewrites it: open for update. A
    // device or pipe at the name (written in place) cannot hold a section
    // file.
    if (!g_product.open(name, true, true)) return nullptr;
    std::uint8_t zero[cm_header_size] = {};
    if (g_product.temp_name().empty() || std::fwrite(zero, 1, sizeof zero, g_product.stream()) != sizeof zero) {
        g_product.abort();
        return nullptr;
    }
    return g_product.stream();
}

int cm_end_product(int status) {
    // A pass whose messages could not be written ends as a fatal one.
    if (status < cm_status_error && host::standard_output_lost()) status = cm_status_fatal;
    bool failed = status >= cm_status_error && !host::test_keeps_failed_products();
    if (!g_product.finished() || failed) {
        g_product.abort();
        return status;
    }
    host::test_point(commit_point());
    if (cm_signal() != 0) cm_interrupt_exit();
    if (!g_product.commit()) {
        cm_file_error(3301);
        return cm_status_fatal;
    }
    return status;
}

void cm_drop_product() { g_product.abort(); }

namespace cm_detail {

bool is_product(std::FILE* fp) { return fp && fp == g_product.stream(); }

const std::string& product_temp_name() { return g_product.temp_name(); }

bool product_finish() { return g_product.finish(); }

} // namespace cm_detail
