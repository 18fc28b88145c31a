// ASYMTAB, the label hash, the function table A_FUNT and the set-up that
// fills them, with the section table and the counters, from the label and
// function table stream (row 6). The stream is read once, record by record,
// up to its end record.
#include "emit/emit.h"

#include <cinttypes>
#include <new>

namespace emit {

namespace {

// Reads the label and function stream into the run's tables and answers label lookups from them.
// em_setup opens the stream, lets get_symtbl sort its records by kind into symbols, functions,
// section sizes and counters, then closes it and attaches the section names. Symbols live in
// blocks addressed by a running index, and a direct table from label number to index serves the
// lookups. A function record refers back to its label, so the label has to come first in the
// stream. Run-time routine labels are not stored there; em_find_label builds their record on
// request.
constexpr std::uint32_t trace_labels = 0x0001;
constexpr std::uint32_t trace_funcset = 0x0002;
constexpr std::uint32_t trace_hash = 0x0004;
constexpr std::uint32_t trace_setup = 0x0008;
// Two bits, and both must be set: 0x8 alone prints the set-up counters without the function table.
constexpr std::uint32_t trace_function_table = 0x10000008;

// The next symbol record, all fields cleared: FUNCNUM, SECNO and APPSECNO
// -1. A 29th block is 4724.
std::int32_t new_symbol(em_run& r) {
    // The count so far is the index of the new record, so indices run from 0 without gaps.
    std::int32_t i = r.symbol_count;
    // A block is needed just when the index reaches a multiple of the block size: index
    // em_symbol_block gives quotient 1 and asks for a second block. Growing the vector moves block
    // pointers, not records, so references to symbols stay valid.
    if (i % em_symbol_block == 0 && static_cast<std::size_t>(i / em_symbol_block) >= r.blocks.size()) {
        if (r.blocks.size() >= static_cast<std::size_t>(em_symbol_blocks)) em_fatal(r, 4724);
        try {
            // Blocks kept from an earlier run of the process are used up before new ones are
            // allocated. keep_storage has reset the records that were taken from them.
            if (!r.spare_blocks.empty()) {
                r.blocks.push_back(std::move(r.spare_blocks.back()));
                r.spare_blocks.pop_back();
            } else {
                r.blocks.push_back(std::make_unique<em_symbol[]>(em_symbol_block));
            }
        } catch (const std::bad_alloc&) {
            em_fatal(r, 3021);
        }
    }
    // The count must go up before em_symbol_at is called, since that refuses an index not below
    // the count with 4677.
    ++r.symbol_count;
    em_symbol& s = em_symbol_at(r, i);
    s = em_symbol();
    return i;
}

void dump_symbol(const em_symbol& s) {
    std::printf("\t*****  Assmbri symbol table  *********************************\n");
    std::printf("\tLABEL.TYPE=(%d)\n", s.type);
    std::printf("\tSYMFLG=(0x%02x)\n", s.symflg);
    std::printf("\tLABEL.No=(%d)\n", s.label);
    std::printf("\tSCTOFST=(%" PRId32 ")\n", s.offset);
    std::printf("\tNAMPTR=(%s)\n", s.has_name ? s.name.c_str() : "");
    std::printf("\tNEXTLNK=(%" PRId32 ")\n", s.next_link);
    std::printf("\tEREFNO=(%d)\n", s.erefno);
    std::printf("\tFUNCNUM=(%d)\n", s.funcnum);
    std::printf("\tSECNO=(%d)\n", s.secno);
    std::printf("\tAPPSECNO=(%d)\n", s.appsecno);
    std::printf("\tASYMINFO=(0x%02x)\n", s.asyminfo);
    std::printf("\t*****  Assmbri symbol table  *********************************\n");
}

void dump_function(int i, const em_function& f) {
    std::printf("\t\t***** FUNCTION TABLE[%4d] *****\n", i);
    std::printf("\t\tCTMPSZ=(%" PRId32 ")\n", f.ctmpsz);
    std::printf("\t\tREGLIST=(0x%04x)\n", f.reglist);
    std::printf("\t\tSAVESZ=(%d)\n", f.savesz);
    std::printf("\t\tF_FLG=(0x%02x)\n", f.f_flg);
    std::printf("\t\tF_SECNO=(%d)\n", f.f_secno);
    std::printf("\t\tF_MAXEXPNO=(%" PRIu32 ")\n", f.f_maxexpno);
    std::printf("\t\tFROFFSET=(%" PRId32 ")\n", f.froffset);
    std::printf("\t\tFSOFFSET=(%" PRId32 ")\n", f.fsoffset);
    std::printf("\t\tF_SPCNT=(%" PRId32 ")\n", f.f_spcnt);
    std::printf("\t\tF_SPOFFPTR=(%" PRId32 ")\n", f.f_spoffptr);
}

// A label record joins the head of its hash bucket.
void set_hash(em_run& r, std::int32_t i) {
    em_symbol& s = em_symbol_at(r, i);
    int bucket = s.label % em_hash_buckets;
    // The old head is saved in the record before the bucket is overwritten; the other order would
    // lose the chain. An empty bucket holds -1, which thus ends the chain.
    s.next_link = r.hash[static_cast<std::size_t>(bucket)];
    r.hash[static_cast<std::size_t>(bucket)] = i;
    // The table grows to the highest label seen and gaps are marked -1: label 5 in an empty table
    // makes six entries, of which 0 to 4 stay -1.
    if (s.label >= r.label_record.size()) r.label_record.resize(std::size_t{s.label} + 1, -1);
    // If a label number comes twice, the later record takes the slot and is the one lookups find;
    // the earlier one stays in its bucket chain.
    r.label_record[s.label] = i;
    if (r.extra & trace_hash) {
        std::printf("\t\tLABEL_NO.(%d)----->HASH_VALUE.(%d)\n", s.label, bucket);
        std::printf("\t\tNEXTLNK=...[0x%08" PRIx32 "]\n", static_cast<std::uint32_t>(s.next_link));
    }
}

// The hashed record of a label below the run-time routines, or -1.
std::int32_t hashed(const em_run& r, std::uint16_t label) {
    // Reads the direct table instead of walking the bucket chain. A label beyond its end was never
    // entered and gives -1 like a gap does.
    return label < r.label_record.size() ? r.label_record[label] : -1;
}

// Kinds 1-5 and 7-11: a label with its section and offset.
void label_record(em_run& r, std::int32_t i, const ltab_rec& rec) {
    // Makes sure that the section has a row, since the lookups by section number stop the pass
    // when there is none. A number that already has one is left as it is.
    em_section_add(r, rec.section);
    em_symbol& s = em_symbol_at(r, i);
    s.type = rec.kind;
    s.label = rec.label;
    s.secno = static_cast<std::int16_t>(rec.section);
    s.offset = static_cast<std::int32_t>(rec.location);
    if (rec.kind >= 7) s.asyminfo = rec.flags;
    // Kinds 1 to 4 carry neither flags nor name, kind 5 a name alone, and kinds 7 and up both. An
    // empty name leaves has_name false.
    if (rec.kind == 5 || rec.kind >= 7) {
        s.has_name = !rec.name.empty();
        s.name = rec.name;
    }
    // Has to follow the setting of s.label, from which both the bucket and the table slot are
    // worked out.
    set_hash(r, i);
}

// Kind 12: the next entry of A_FUNT, for a label already read.
void funcset(em_run& r, std::int32_t i, const ltab_rec& rec) {
    if (r.extra & trace_funcset) std::printf("<<<<<<   funcset()...start    >>>>>>\n");
    if (r.functions.size() >= static_cast<std::size_t>(em_function_max)) em_fatal(r, 4672);
    std::int32_t at = hashed(r, rec.label);
    // The label record must have come earlier in the stream; a function without one ends the pass
    // with 4684.
    if (at < 0) em_fatal(r, 4684);
    em_function f;
    f.ctmpsz = static_cast<std::int32_t>(rec.frame_size);
    f.reglist = rec.save_mask;
    f.f_flg = rec.flags;
    f.froffset = static_cast<std::int32_t>(rec.link);
    f.f_maxexpno = rec.expr_count;
    em_symbol& label = em_symbol_at(r, at);
    // The field is unsigned, so a label without a section (-1) is entered as section 0 rather than
    // wrapping to 65535.
    f.f_secno = static_cast<std::uint16_t>(label.secno < 0 ? 0 : label.secno);
    try {
        r.functions.push_back(f);
    } catch (const std::bad_alloc&) {
        em_fatal(r, 3021);
    }
    label.has_name = true;
    label.name = rec.name;
    // The function was pushed just before, so size minus one is its index: the first function gets
    // 0.
    label.funcnum = static_cast<std::int16_t>(r.functions.size() - 1);
    // The function's own symbol record is not passed to set_hash. Lookups of this label number
    // therefore still reach the label's record, which now has the name and the function index.
    em_symbol& s = em_symbol_at(r, i);
    s.type = 12;
    s.label = rec.label;
    s.secno = label.secno;
    s.asyminfo = label.asyminfo;
    if (r.extra & trace_funcset) {
        dump_function(static_cast<int>(r.functions.size() - 1), f);
        std::printf("\t<<<<<<   funcset()...end   >>>>>>\n\n");
    }
}

// Reads the stream up to its end record (kind 14).
void get_symtbl(em_run& r) {
    pcode_in in = pcode_in_section(3, r.files[em_row_table].fp);
    for (;;) {
        // Asked before each record, so an interrupt ends the pass without reading the rest of a
        // long stream.
        em_poll_interrupt(r);
        ltab_rec rec;
        switch (ltab_read(in, rec)) {
        case lrs_ok: break;
        case lrs_bad_kind: em_fatal(r, 4671); break;
        default: em_fatal(r, 4713); break;   // ended or cut short before its end record
        }
        switch (rec.kind) {
        case 6:
            // Notes the symbol count at which the first section-size record appears. If it stands
            // at 10 here and at 14 at the end record, asdtn becomes 10 and asden 13.
            if (r.asdtn == 0) r.asdtn = r.asmcn;
            // The code size goes into area 0 here; the end record supplies areas 1 to 3 for
            // constants, data and bss.
            for (const ltab_section_row& row : rec.sections) em_section_add(r, row.section).area_size[0] = row.code;
            continue;
        case 14:
            r.labno = rec.last_label;
            for (const ltab_section_row& row : rec.sections) {
                em_section& s = em_section_add(r, row.section);
                s.area_size[1] = row.cnst;
                s.area_size[2] = row.data;
                s.area_size[3] = row.bss;
            }
            if (r.asden == 0 && r.asdtn != 0) r.asden = r.asmcn - 1;
            return;
        case 15:
            r.xdsn = rec.count_a;
            r.xrsn = rec.count_b;
            // Unpacks each word with its high byte first, whatever the host's byte order:
            // 0x11223344 in word 0 fills rt_map[0] to rt_map[3] with 0x11, 0x22, 0x33 and 0x44.
            for (int w = 0; w < 8; ++w)
                for (int b = 0; b < 4; ++b)
                    r.rt_map[static_cast<std::size_t>(w * 4 + b)] = static_cast<std::uint8_t>(rec.rt_used[w] >> (24 - 8 * b));
            continue;
        default:
            break;
        }
        // Kinds 6, 14 and 15 have left the switch by now, so they take up no symbol record.
        std::int32_t i = new_symbol(r);
        if (rec.kind == 12)
            funcset(r, i, rec);
        else
            label_record(r, i, rec);
        em_symbol& s = em_symbol_at(r, i);
        if (s.type != 0) ++r.asmcn;
        if (r.extra & trace_labels) {
            std::printf("<<<<<<<<<<<< LABEL_TYPE(%d)START >>>>>>>>>>>>\n", rec.kind);
            dump_symbol(s);
            std::printf("<<<<<<<<<<<< LABEL_TYPE(%d)END   >>>>>>>>>>>>\n\n", rec.kind);
        }
    }
}

}  // namespace

em_symbol& em_symbol_at(em_run& r, std::int32_t i) {
    // The test for negative values also catches -1, the mark for "no record", so an unchecked
    // lookup result stops the pass instead of reading before the first block.
    if (i < 0 || i >= r.symbol_count) em_fatal(r, 4677);
    return r.blocks[static_cast<std::size_t>(i / em_symbol_block)][i % em_symbol_block];
}

void em_setup(em_run& r) {
    if (r.extra & trace_setup) std::printf("\t************ ASSEMBRI SYMBOL TABLE SET *************\n");
    em_open(r, em_row_table);
    get_symtbl(r);
    em_close(r, em_row_table);
    // Has to wait until the stream is read: names are given to section rows that exist, and
    // numbers without a row are passed over.
    em_section_names_attach(r);
    if (r.extra & trace_setup) {
        std::printf("\tA_ASDTN=(%d)\tA_ASMCN=(%d)\n", r.asdtn, r.asmcn);
        std::printf("\tA_ASDEN=(%d)\tA_LABNO=(%u)\n", r.asden, r.labno);
        std::printf("\tA_XDSN=(%u)\tA_XRSN=(%u)\n", r.xdsn, r.xrsn);
        // The first figure is the room in the blocks taken, not the number of symbols in use.
        std::printf("\tMAX_SYMBOL_TABLE=(%d), \tMAX_FUNCTION=(%d)\n",
                    static_cast<int>(r.blocks.size()) * em_symbol_block, static_cast<int>(r.functions.size()));
    }
    if ((r.extra & trace_function_table) == trace_function_table)
        for (std::size_t i = 0; i < r.functions.size(); ++i) dump_function(static_cast<int>(i), r.functions[i]);
}

em_symbol* em_label_if_any(em_run& r, std::uint16_t label) {
    // Returns null both for run-time labels and for unknown ones, so callers can test for a label;
    // em_find_label stops the pass for an unknown one.
    if (label >= rt_label_first) return nullptr;
    std::int32_t i = hashed(r, label);
    return i < 0 ? nullptr : &em_symbol_at(r, i);
}

em_symbol& em_find_label(em_run& r, std::uint16_t label) {
    if (label < rt_label_first) {
        std::int32_t i = hashed(r, label);
        if (i < 0) em_fatal(r, 4677);
        return em_symbol_at(r, i);
    }
    const char* name = rt_label_name(label);
    if (!name) em_fatal(r, 4677);
    // All run-time labels share this one record. The next lookup of such a label overwrites it, so
    // a caller that needs two of them must copy what it wants from the first.
    em_symbol& s = r.rt_symbol;
    s = em_symbol();
    s.type = 11;
    s.label = label;
    s.offset = 0;
    s.funcnum = -1;
    s.symflg = em_symflg_external;
    s.erefno = r.rt_refno[static_cast<std::size_t>(label - rt_label_first)];
    // Trailing blanks are stripped before the suffix is added, so a name such as "abc  " becomes
    // "abc$3" and not "abc  $3".
    std::string routine = name;
    while (!routine.empty() && routine.back() == ' ') routine.pop_back();
    s.has_name = true;
    s.name = routine + "$3";
    return s;
}

}  // namespace emit
