// Reading one function's register-allocation table from the allocation
// section of ".ILM".
#include "codegen/core/gen.h"

#include "host/bytes.h"

#include <cinttypes>

namespace {

// Rebuilds run.rgal from one function's table in the run.ra stream: a seven-byte head, whose last
// four bytes are already the first entry's lgrg and pyrg, then entries until an lgrg of zero. Each
// entry brings its symbol numbers and life ranges, and each range is stamped with the register
// parts that the entry's pyrg stands for.
void trace_table(const cg_run& run) {
    std::printf("--- rgalctbl     -------------- rgalfg(%d)-----\n", run.rgalfg);
    for (const rgal_entry& e : run.rgal) {
        std::printf("lgrg=%d pyrg=%d type=%02X\n", e.lgrg, e.pyrg, e.type);
        for (const life_range& r : e.life)
            std::printf("    %" PRIu32 "-%" PRIu32 " (%X)\n", r.start, r.end, r.parts);
    }
}

} // namespace

// The high nibble picks the parts, one bit per quarter of the register: H'21 gives 3, the low
// half. Codes outside 1 to 255 and nibbles without a case count as the whole register.
std::uint8_t reg_part_mask(std::int16_t reg_code) {
    if (reg_code <= 0 || reg_code > 0xFF) return 0xF;
    switch (reg_code >> 4) {
    case 0x0: return 0x1;
    case 0x1: return 0x2;
    case 0x2: return 0x3;
    case 0x4: return 0xC;
    default: return 0xF;
    }
}

int rgal_read(cg_run& run) {
    run.rgal.clear();
    std::uint8_t head[7];
    cg_take(run, run.ra, head, 7, 3302);
    run.rgalfg = head[2];
    std::int16_t lgrg = static_cast<std::int16_t>(host::get_be16(head + 3));
    std::int16_t pyrg = static_cast<std::int16_t>(host::get_be16(head + 5));
    while (lgrg != 0) {
        if (run.rgal.size() >= static_cast<std::size_t>(rgal_max_entries)) cg_error(run, 4632);
        rgal_entry e;
        e.lgrg = lgrg;
        e.pyrg = pyrg;
        e.type = cg_take_u8(run, run.ra, 3302);
        std::uint16_t symbols = cg_take_u16(run, run.ra, 3302);
        for (int i = 0; i < symbols; ++i) e.symbols.push_back(cg_take_u16(run, run.ra, 3302));
        std::uint32_t areas = cg_take_u32(run, run.ra, 3302);
        std::uint8_t parts = reg_part_mask(pyrg);
        for (std::uint32_t i = 0; i < areas; ++i) {
            life_range r;
            r.start = cg_take_u32(run, run.ra, 3302);
            r.end = cg_take_u32(run, run.ra, 3302);
            r.parts = parts;
            e.life.push_back(r);
        }
        run.rgal.push_back(std::move(e));
        // Both words are read before lgrg is tested, so the closing zero takes its pyrg along.
        lgrg = static_cast<std::int16_t>(cg_take_u16(run, run.ra, 3302));
        pyrg = static_cast<std::int16_t>(cg_take_u16(run, run.ra, 3302));
    }
    if (run.pass_word & 0x01000000) trace_table(run);
    return static_cast<int>(run.rgal.size());
}
