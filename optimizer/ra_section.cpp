// The register-allocation section il_ra: per function a header (symbol and
// not-allocated flag), the entries, and a trailer (0 and the symbol again),
// written to a scratch file that becomes section 6 of ".ILM".
#include "optimizer/optimizer.h"

#include "host/bytes.h"

namespace opt {

namespace {

void ra_write(op_run& run, const std::uint8_t* bytes, long n) {
    if (cm_fwrite(run.ra, bytes, n) != n) op_fatal(run, 3303);
}

} // namespace

void op_ra_table_begin(op_run& run, std::uint16_t symbol, bool allocated) {
    std::uint8_t b[3];
    host::set_be16(b, symbol);
    b[2] = allocated ? 0 : 1;
    ra_write(run, b, 3);
}

void op_ra_table_end(op_run& run, std::uint16_t symbol) {
    std::uint8_t b[4];
    host::set_be16(b, 0);
    host::set_be16(b + 2, symbol);
    ra_write(run, b, 4);
}

} // namespace opt
