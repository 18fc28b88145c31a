// The declaration parser: the translation unit and external declarations.
#include "front/front.h"
#include "front/il.h"
#include "front/parser.h"

namespace front {

namespace {

std::uint32_t g_labels = 0;

void write_single(std::uint8_t code) {
    FeNode* n = il_new_node(code);
    il_emit_tree(n);
    il_free(0, n);
}

} // namespace

std::uint32_t fe_label_counter() { return g_labels; }
bool fe_prg_written() { return false; }
void sy_write_all() {}

void write_file_records() {
    write_single(N_FILE);
    write_single(N_E_FILE);
}

void parse_file() {
    write_single(N_FILE);
    while (!wd_cur.endc) next_token();
    write_single(N_E_FILE);
}

} // namespace front
