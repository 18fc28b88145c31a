// The control file of one compilation: the per-file options mapped onto the
// control block, written through the library's writer, and the trace dump.
#include "driver/driver.h"

#include "host/host.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// Turns one option record into the fixed blocks and strings of the control file, writes them
// through cm_write_control_file, and prints such a file back for tracing. cc_write_cominf takes
// the base name from the ilc temporary, has cc_control_values fill the three structures and hands
// them to the writer. cc_dump_cominf works from the bytes on disk alone, so it shows what was
// stored, not what the options said. Failures are reported through cc_message and returned as 4,
// except for a taken name, which goes back silently.
std::uint32_t hex_word(const std::string& text) {
    if (text.empty()) return 0;
    // strtoul stops at the first character that is no hex digit, so "1G" gives 1 and "G" gives 0.
    // The EXTRA handler keeps at most eight characters, so the value fits 32 bits.
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

std::int16_t show_bits(const cc_options& rec) {
    if (!(rec.output & cc_out_listing)) return 0;
    std::int16_t sho = 0;
    // Item 0x02 wins over 0x01; the remaining items move down one bit. For example list_items 0x07
    // becomes 0x10 | 0x02 = 0x12.
    if (rec.list_items & 0x02)
        sho |= 0x10;
    else if (rec.list_items & 0x01)
        sho |= 0x01;
    if (rec.list_items & 0x04) sho |= 0x02;
    if (rec.list_items & 0x08) sho |= 0x04;
    if (rec.list_items & 0x10) sho |= 0x08;
    return sho;
}

} // namespace

void cc_control_values(const cc_state&, const cc_options& rec, const std::string& base, cm_extra& extra,
                       cm_cominf& b, cm_control_text& t) {
    extra = cm_extra();
    extra.F = hex_word(rec.extra[cc_x_f]);
    extra.M = hex_word(rec.extra[cc_x_m]);
    // Letter b feeds field C. Letter c is not passed on here, as it holds the driver's own trace
    // word.
    extra.C = hex_word(rec.extra[cc_x_b]);
    extra.P = hex_word(rec.extra[cc_x_p]);
    extra.A = hex_word(rec.extra[cc_x_a]);

    bool object = rec.output & cc_out_object;
    bool listing = rec.output & cc_out_listing;
    b = cm_cominf();
    b.SHO = show_bits(rec);
    b.LIS = listing ? 1 : 0;
    // 0 means no object output, 1 object code and 2 assembly source; OBJ is 1 for both of the last
    // two.
    b.COD = object ? (rec.assembly ? 2 : 1) : 0;
    b.OBJ = object ? 1 : 0;
    b.DEB = rec.debug ? 1 : 0;
    b.OPT = rec.optimize == 1 ? 1 : 0;
    b.SPD = static_cast<std::int16_t>(rec.speed);
    b.CPU = rec.cpu;
    b.STR = rec.str;
    b.WID = static_cast<std::int16_t>(rec.list_width);
    b.LEN = static_cast<std::int16_t>(rec.page_length);
    b.MOD = rec.width;
    b.CPUEX = rec.cpuex;
    b.ENM = rec.byte_enum;
    b.MSG = rec.msg;
    b.MAC = rec.mac;
    b.SYM = rec.sym;
    b.CMT = rec.cmt;
    b.VOL = rec.vol;
    b.ENV = rec.env;
    b.IND = rec.indirect;
    b.AB8 = rec.abs8;
    b.AB16 = rec.abs16;
    b.EMV = rec.eepmov;
    b.CAS = rec.case_form;
    b.RGEX = rec.regexp;
    b.LOG = rec.log_on ? 1 : 0;
    b.FRM = rec.optimize != 1 ? 1 : 0;  // set last: it follows OPTIMIZE alone

    t = cm_control_text();
    t.source = rec.source;
    if (listing) t.listing = rec.listing_name;
    if (object) t.output = rec.output_name;
    if (rec.log_on) t.log = rec.log_name;
    t.includes = rec.includes;
    if (object)
        for (int i = 0; i < 4; ++i) t.sections[i] = rec.sections[i];
    t.temp_base = base;
}

int cc_write_cominf(cc_state& st, const cc_options& rec, const cc_temp_set& names) {
    const std::string& path = names[cc_tmp_ilc];
    // The subtraction is unsigned, so the ilc slot must hold a name of at least four characters.
    std::string base = path.substr(0, path.size() - 4);
    cm_extra extra;
    cm_cominf block;
    cm_control_text text;
    cc_control_values(st, rec, base, extra, block, text);
    int r = cm_write_control_file(path, extra, block, text);
    // errno has to be the one left by the writer, so no other call may come between the two.
    if (r == 3300 && errno == EEXIST) return cc_cominf_taken;
    if (r != 0) {
        cc_message(st, r);
        return 4;
    }
    return 0;
}

int cc_dump_cominf(cc_state& st, const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (!host::read_file(path, bytes) || bytes.size() < cm_extra_size + cm_cominf_size) {
        cc_message(st, 4023);
        return 4;
    }
    cm_extra e;
    cm_cominf b;
    cm_extra_from_bytes(bytes.data(), e);
    cm_cominf_from_bytes(bytes.data() + cm_extra_size, b);
    std::printf("\n\t************** EXTRA  TABLE **************\n");
    std::printf("\t F_0x(%08lx)     C_0x(%08lx)\n", static_cast<unsigned long>(e.F), static_cast<unsigned long>(e.C));
    std::printf("\t P_0x(%08lx)     A_0x(%08lx)\n", static_cast<unsigned long>(e.P), static_cast<unsigned long>(e.A));
    std::printf("\t M_0x(%08lx)\n", static_cast<unsigned long>(e.M));
    std::printf("\t************** COMINF TABLE **************\n");
    std::printf("\t FRM_0x(%x) SHO_0x(%x) LIS_0x(%x) COD_0x(%x)\n", b.FRM, b.SHO, b.LIS, b.COD);
    std::printf("\t OBJ_0x(%x) DEB_0x(%x) OPT_0x(%x) SPD_0x(%x)\n", b.OBJ, b.DEB, b.OPT, b.SPD);
    std::printf("\t CPU_(%x)   STR_0x(%d) WID_(%03d) LEN_(%02d)\n", b.CPU, b.STR, b.WID, b.LEN);
    std::printf("\t MOD_(%d)   CPUEX_(%d) ENM_(%d)   MSG_(%d)\n", b.MOD, b.CPUEX, b.ENM, b.MSG);
    std::printf("\t MAC_(%d)   SYM_(%d)   CMT_(%d)   VOL_(%d) \n", b.MAC, b.SYM, b.CMT, b.VOL);
    std::printf("\t ENV_(%d)   IND_(%d)   AB8_(%d)   AB16_(%d) \n", b.ENV, b.IND, b.AB8, b.AB16);
    std::printf("\t EMV_(%d)   CAS_(%d)   RGEX_(%d)\n", b.EMV, b.CAS, b.RGEX);
    std::printf("\t LOG_(%d)\n", b.LOG);
    std::size_t pos = cm_extra_size + cm_cominf_size;
    for (int i = 0; i < cm_string_count; ++i) {
        std::int32_t n = b.length[i];
        // An empty string takes no bytes in the file, so pos stays where it is.
        if (n <= 0) continue;
        // The lengths come from the file itself; this test keeps the copy below inside the bytes
        // that were read.
        if (pos + static_cast<std::size_t>(n) > bytes.size()) {
            cc_message(st, 4023);
            return 4;
        }
        std::string block(reinterpret_cast<const char*>(bytes.data()) + pos, static_cast<std::size_t>(n));
        pos += static_cast<std::size_t>(n);
        // %s stops at the first zero byte, so those inside the block become blanks: "a\0b\0"
        // prints as "a b". The last byte is left as it is.
        for (std::size_t k = 0; k + 1 < block.size(); ++k)
            if (block[k] == '\0') block[k] = ' ';
        std::printf("\t <%3ld>--(%s )\n", static_cast<long>(n), block.c_str());
    }
    std::fflush(stdout);
    return 0;
}
