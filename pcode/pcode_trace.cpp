// The developer trace of pseudo records: one assembler-like line per record
// with its length and marks, as qzgen prints it at out_code and as the
// improver prints its deletions.
#include "pcode/pcode.h"

#include "host/bytes.h"

#include <cstdarg>
#include <cstdio>

namespace {

void add(std::string& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a fixed buffer and appends the result to the string. vsnprintf returns the length
// the full text would have had, so the count is clamped: a 200-character result appends the 127
// characters that fit. A negative return appends nothing. Text of unknown length is better added
// with += than through this function.
void add(std::string& s, const char* format, ...) {
    char buffer[128];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) s.append(buffer, static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n) : sizeof buffer - 1);
}

// Tells the codes that the line printer cannot show as a record. Above 0x7C that is everything but
// BBSR, .SECTION and 0xF9 to 0xFF. Below, it is the codes whose table entry has no form, except
// BRN and BSR, which also have form 0 but do have a mnemonic to print.
bool no_instruction(std::uint8_t op) {
    if (op >= 0x7D && op <= 0xED) return true;
    if ((op >= 0xEF && op <= 0xF6) || op == 0xF8) return true;
    return op < 0x7D && op_table[op].form == form_none && op != op_brn && op != op_bsr;
}

// Lists the opcodes printed without .B, .W or .L. The list is independent of the size columns in
// the opcode table: MAC (0x36) has a long size there and still prints no suffix.
bool takes_no_size(std::uint8_t op) {
    switch (op) {
    case 0x01: case 0x36: case 0x37: case 0x54: case op_bsr: case 0x56: case op_jmp: case op_jsr:
    case op_trapa: case 0x7C: case op_bbsr: case op_nop:
        return true;
    default:
        return op >= 0x40 && op <= 0x4F;
    }
}

// A negative number brings its own minus sign and anything else needs an explicit plus, so label 5
// prints as L5+3, L5-3 or L5+0.
void signed_part(std::string& s, std::int32_t v) {
    if (v < 0) add(s, "%ld", static_cast<long>(v));
    else add(s, "+%ld", static_cast<long>(v));
}

// Renders one operand in assembler notation. The size matters only for immediate labels, and
// cpu_class only for the width of absolute addresses and displacements. A missing operand or an
// unknown mode gives question marks, so a damaged record can still be traced.
std::string operand_text(const ea_rec* e, int size, int cpu_class) {
    std::string s;
    if (!e) return "????????";
    bool label = e->misc & LMISC;
    bool constant = e->misc & CMISC;
    switch (ea_mode_of(*e)) {
    case ea_reg: return pcode_reg_name(e->reg);
    case ea_ind: return "@" + pcode_reg_name(e->reg);
    case ea_predec: return "@-" + pcode_reg_name(e->reg);
    case ea_postinc: return "@" + pcode_reg_name(e->reg) + "+";
    case ea_imm: {
        // Only a byte-sized immediate that refers to a label says which half of the address is
        // meant; for plain numbers the part stays empty.
        const char* part = (label && size == 0) ? ((e->misc & HIGHMISC) ? "[HIG]" : "[LOW]") : "";
        if (label) {
            add(s, "#L%d", e->label);
            if (constant) signed_part(s, e->value);
            s += part;
        } else {
            add(s, "#%ld%s", static_cast<long>(e->value), part);
        }
        return s;
    }
    case ea_abs: {
        if (label) {
            // Tested before the run-time routines, so a routine label with an offset prints as a
            // number and not by name.
            if (constant) {
                add(s, "@L%d", e->label);
                signed_part(s, e->value);
            } else if (rt_label_valid(e->label)) {
                // Label 0xC001 prints as its padded name followed by (=L49153).
                add(s, "@%s (=L%d)", rt_label_padded(e->label).c_str(), e->label);
            } else if (e->label >= 0xC072 && e->label <= 0xC100) {
                // The range starts right after the last run-time routine label, 0xC071.
                add(s, "@L%d (*undefine*)", e->label);
            } else {
                add(s, "@L%d", e->label);
            }
            // The 8-bit mark wins when both flags are set, here and in the numeric form below.
            if (e->misc & SMISC) s += ":8";
            else if (e->misc & ESZMISC) s += ":16";
            return s;
        }
        // Made unsigned so that the masks and hex formats show the bit pattern: -1 with the 8-bit
        // mark prints as @H'FF:8.
        std::uint32_t v = static_cast<std::uint32_t>(e->value);
        if (e->misc & SMISC) add(s, "@H'%02X:8", v & 0xFF);
        else if (e->misc & ESZMISC) add(s, "@H'%04X:16", v & 0xFFFF);
        else if (cpu_class == 4) add(s, "@H'%08lX:32", static_cast<unsigned long>(v));
        else if (cpu_class == 2) add(s, "@H'%08lX:24", static_cast<unsigned long>(v));
        else add(s, "@H'%04X:16", v & 0xFFFF);
        return s;
    }
    case ea_memind:
        add(s, "@@L%d:8", e->label);
        return s;
    case ea_disp: {
        // Classes other than 2 and 4 have 16-bit displacements, and ESZMISC forces 16 on those two
        // as well. Otherwise class 2 gets 24 and class 4 gets 32.
        const char* width = (cpu_class != 2 && cpu_class != 4) || (e->misc & ESZMISC) ? "16"
                            : cpu_class == 2                                    ? "24"
                                                                                : "32";
        std::string reg = pcode_reg_name(e->reg);
        if (label && constant) {
            add(s, "@(L%d", e->label);
            signed_part(s, e->value);
            add(s, ":%s,%s)", width, reg.c_str());
        } else if (label) {
            add(s, "@(L%d,%s)", e->label, reg.c_str());
        } else {
            add(s, "@(%ld:%s,%s)", static_cast<long>(e->value), width, reg.c_str());
        }
        return s;
    }
    case ea_pcrel:
        // The printed distance is the stored value plus 2. Comparing with -2 keeps the sign right:
        // -10 prints $-8, -2 prints $+0 and 4 prints $+6.
        if (e->value < -2) add(s, "$%d", static_cast<int>(e->value + 2));
        else add(s, "$+%d", static_cast<int>(e->value + 2));
        return s;
    case ea_reglist: {
        s = "(";
        bool first = true;
        // Bit n of the value stands for ERn, so 0x0E prints (ER1,ER2,ER3). No bits set gives an
        // empty pair of brackets.
        for (int n = 0; n < 8; ++n) {
            if (!(e->value & (1 << n))) continue;
            if (!first) s += ",";
            add(s, "ER%d", n);
            first = false;
        }
        return s + ")";
    }
    case ea_ctrl: {
        static const char* const names[] = {"CCR", "EXR", "MACH", "MACL"};
        // The bound keeps an unexpected register code from reading past the four names.
        return e->reg < 4 ? names[e->reg] : "??????";
    }
    default:
        return "????????";
    }
}

} // namespace

std::string pcode_reg_name(std::uint8_t reg_code) {
    std::string s;
    int n = reg_code & 0x0F;
    switch (reg_code >> 4) {
    case 0x0: add(s, "R%dL", n); break;
    case 0x1: add(s, "R%dH", n); break;
    case 0x2: add(s, "R%d", n); break;
    case 0x4: add(s, "E%d", n); break;
    case 0x8: add(s, "ER%d", n); break;
    default: add(s, "R???%d", n); break;
    }
    return s;
}

// Works on the raw bytes: the opcode, then the label with its high byte first, so 0x01 0x2C is
// L300. The array parameter is really a pointer, and the caller must supply three readable bytes.
std::string pcode_trace_raw(const std::uint8_t raw[3]) {
    std::string s;
    int label = host::get_be16(raw + 1);
    if (raw[0] == op_import) add(s, "        .IMPORT     L%d \n", label);
    else if (raw[0] == op_export) add(s, "        .EXPORT     L%d \n", label);
    else add(s, " *** illigal code (0x%02X L%d) *** \n", raw[0], label);
    return s;
}

// Builds the line from left to right: mnemonic, marks, then either a layout of its own for
// pseudo-operations, which return early, or the common layout of suffix, operands, length and
// notes.
std::string pcode_trace_line(const pcode_rec& r, int cpu_code, int cpu_class) {
    std::string s;
    const op_info& row = op_table[r.opcode];
    // Labels start in the first column with their own text, so they get no indented mnemonic.
    if (r.opcode != op_label) add(s, "        %s", row.mnemonic);
    int name_length = row.name_length;
    if (r.flags & 0x0EC4) {
        static const struct { std::uint16_t bit; const char* name; } marks[] = {
            {PF_FPA, "<fpa>"}, {PF_ST0, "<st0>"}, {PF_REP, "<rep>"},
            {PF_DEL, "<del>"}, {PF_UAD, "<uad>"}, {PF_NOC, "<noc>"},
        };
        for (const auto& m : marks)
            if (r.flags & m.bit) s += m.name;
        // Any value outside 2 to 7 makes pad_name add just two blanks, as the marks have already
        // used up the column.
        name_length = 8;
    }
    if (no_instruction(r.opcode)) return s + " ????????? illigal pseudo code ?????????\n";
    auto pad_name = [&] {
        // Names of 2 to 7 characters are filled up to 10 columns, so MOV gets 7 blanks; others get
        // 2.
        int blanks = name_length >= 2 && name_length <= 7 ? 10 - name_length : 2;
        s.append(static_cast<std::size_t>(blanks), ' ');
    };
    switch (r.opcode) {
    case op_section: {
        static const char* const kinds[] = {"TEXT", "CONST", "DATA", "BSS"};
        pad_name();
        if (r.kind < 4) add(s, "%s(NO=%d)\n", kinds[r.kind], r.label);
        else s += "???\n";
        return s;
    }
    case op_line: {
        static const char* const kinds[] = {"*block*) \n", "*if*) \n", "*while*) \n", "*for*) \n",
                                            "*do*) \n", "*switch*) \n", "*goto*) \n", "*break*) \n",
                                            "*continue*) \n", "*return*) \n", "*<exp>*) \n", "*label*) \n"};
        add(s, "        (file_no=%d,src_no=%d,lst_no=%ld ", r.kind, r.label, static_cast<long>(r.value));
        // In this record the low byte of the flags carries the statement kind.
        int kind = r.flags & 0xFF;
        s += kind < 12 ? kinds[kind] : "*?????*)\n";
        return s;
    }
    case op_bbgn:
    case op_bend:
        return s + "\n";
    case op_label: {
        static const char* const kinds[] = {"(*inner label*)\n", "(*case label*)\n", "(*default label*)\n",
                                            "(*function label*)\n", "(*S_label*)\n"};
        std::string name;
        add(name, "L%d:", r.label);
        // Cuts or fills the label to exactly 8 characters so that the semicolons line up.
        add(s, "%-8.8s;LABEL      ", name.c_str());
        s += r.kind < 5 ? kinds[r.kind] : "(*illigal ??? label*)\n";
        return s;
    }
    case op_entry:
        return s + "                            ; OBJ=34 \n";
    case op_branch: {
        static const char* const conditions[] = {"(BRA)", "(BRN)", "(BHI)", "(BLS)", "(BCC)", "(BCS)",
                                                 "(BNE)", "(BEQ)", "(BVC)", "(BVS)", "(BPL)", "(BMI)",
                                                 "(BGE)", "(BLT)", "(BGT)", "(BLE)"};
        s += r.kind < 16 ? conditions[r.kind] : "(? ?)";
        // The length shown is a fixed figure, 4 for the first two conditions and 6 for the rest,
        // and does not come from pcode_len.
        add(s, " L%d                   ; OBJ=%d %s\n", r.label, r.kind <= 1 ? 4 : 6,
            r.label >= slabel_first ? "*S_label*" : "");
        return s;
    }
    default:
        break;
    }
    // Instructions (and BBSR, NOP).
    int size = pcode_size(r);
    // Two blanks take the place of the suffix so that the operand column does not move.
    if (takes_no_size(r.opcode)) s += "  ";
    else s += size == 0 ? ".B" : (size == 1 ? ".W" : ".L");
    pad_name();
    int count = pcode_count(r);
    std::string ops;
    // For BBSR the count follows from whether op1 is set, replacing the result of pcode_count.
    if (r.opcode == op_bbsr) count = r.op1 ? 1 : 0;
    if (count >= 1) ops = operand_text(r.op1, size, cpu_class);
    if (count == 2) ops += "," + operand_text(r.op2, size, cpu_class);
    // Operands shorter than 20 characters are filled so that the length column lines up; longer
    // ones push it right.
    if (ops.size() < 20) ops.append(20 - ops.size(), ' ');
    s += ops + " ";
    add(s, "; OBJ=%d ", pcode_len(r, cpu_code));
    // A plain constant in the first operand outside 0 to 9 is repeated in both bases, 16 as
    // (16=0x10) and -1 as (-1=0xFFFFFFFF).
    const ea_rec* imm = count >= 1 ? r.op1 : nullptr;
    if (imm && ea_mode_of(*imm) == ea_imm && (imm->misc & CMISC) && !(imm->misc & LMISC) &&
        (imm->value < 0 || imm->value > 9))
        add(s, "(%d=0x%X)", static_cast<int>(imm->value), static_cast<unsigned>(imm->value));
    if (r.flags & PF_FPA) add(s, "[FPAR=%ld]", static_cast<long>(pcode_fpar(r)));
    if (r.flags & PF_VOL) s += "*vol* ";
    // Operands beyond the count are replaced by null, so the loop skips them even if the record
    // still holds a pointer there.
    const ea_rec* both[2] = {count >= 1 ? r.op1 : nullptr, count == 2 ? r.op2 : nullptr};
    for (int i = 0; i < 2; ++i) {
        const ea_rec* e = both[i];
        if (!e || !(e->misc & 0x0E03)) continue;
        s += i == 0 ? "*ea1:" : "*ea2:";
        if (e->misc & UMISC) s += "U";
        if (e->misc & OFFMISC) s += "O";
        if (e->misc & ESZMISC) s += "E";
        if (e->misc & SMISC) s += "S";
        if (e->misc & REPMISC) add(s, "R[%d]", e->regvar);
        s += "* ";
    }
    return s + "\n";
}
