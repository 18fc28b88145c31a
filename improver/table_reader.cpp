// The label and function table stream of ".ILG" read into label items, the
// label hash, the function table and the section rows. Items are numbered
// from 1; index 0 ends every hash chain.
#include "improver/improver.h"

namespace improver {

namespace {

// The item gets only kind, label, section and value here; the caller sets name, flags and function
// index. It stays out of the hash until pi_enter_hash is called with the returned index.
std::uint32_t new_item(pi_state& s, const ltab_rec& r) {
    pi_label_item it;
    it.kind = r.kind;
    it.label = r.label;
    it.section = r.section;
    it.value = r.location;
    s.items.push_back(std::move(it));
    return static_cast<std::uint32_t>(s.items.size() - 1);
}

void set_name(pi_label_item& it, const std::string& name) {
    // A name of length 0 is no name at all.
    it.has_name = !name.empty();
    it.name = name;
}

}  // namespace

// Walks one bucket's chain until the label matches or index 0 ends it. If two entered items share
// a label, the one entered last is found. A label that is not in the chain raises error 4656.
std::uint32_t pi_find_item(pi_state& s, std::uint16_t label) {
    std::uint32_t i = s.hash[label % pi_hash_buckets];
    while (i != 0) {
        if (s.items[i].label == label) return i;
        i = s.items[i].next;
    }
    pi_error(s, 4656);
    return 0;
}

void pi_label_ref(pi_state& s, std::uint16_t label) { ++s.items[pi_find_item(s, label)].refs; }

// Puts the item at the head of its chain: with item 5 at the head, entering 9 gives 9, 5, and so
// on. An item must be entered only once, since entering the head again would make it its own
// successor and the chain endless.
void pi_enter_hash(pi_state& s, std::uint32_t i) {
    std::uint32_t& head = s.hash[s.items[i].label % pi_hash_buckets];
    s.items[i].next = head;
    head = i;
}

// Reads records until kind 14, the only normal way out. A function record looks its label up in
// the hash, so the label's own record must come earlier in the stream.
void pi_read_table(pi_state& s, std::FILE* section3) {
    pcode_in in = pcode_in_section(3, section3);
    bool seen6 = false;
    for (;;) {
        ltab_rec r;
        switch (ltab_read(in, r)) {
        case lrs_ok: break;
        case lrs_bad_kind: pi_error(s, 4651); break;
        default: pi_error(s, 3302); break;   // cut short, or no end record
        }
        switch (r.kind) {
        case 1: case 2: case 3: case 4: case 5:
            pi_enter_hash(s, new_item(s, r));
            if (r.kind == 5) set_name(s.items.back(), r.name);
            break;
        case 6:
            // Only the first kind 6 record opens the closing range, which starts empty: with 8
            // items, first is 8 and last is 7. The next item of kind 7 to 12 takes index 8 and
            // moves last to 8.
            if (!seen6) {
                seen6 = true;
                s.close_first = s.items.size();
                s.close_last = s.close_first - 1;
            }
            break;
        case 7: case 8: case 9: case 10: case 11: {
            std::uint32_t i = new_item(s, r);
            s.items[i].attr = r.flags;
            set_name(s.items[i], r.name);
            pi_enter_hash(s, i);
            if (seen6) s.close_last = i;
            break;
        }
        case 12: {
            if (s.functions.size() >= static_cast<std::size_t>(pi_function_max)) pi_error(s, 4652);
            std::uint32_t label = pi_find_item(s, r.label);
            pi_func_entry f;
            f.reglist = r.save_mask;
            f.ctmpsz = r.frame_size;
            f.f_flg = r.flags;
            f.froffset = r.link;
            f.f_maxexpno = r.expr_count;
            f.mtor = std::move(r.mtor);
            f.rtor = std::move(r.rtor);
            f.dele = std::move(r.dele);
            f.rchg = std::move(r.rchg);
            s.functions.push_back(std::move(f));
            std::uint16_t index = static_cast<std::uint16_t>(s.functions.size() - 1);
            set_name(s.items[label], r.name);
            s.items[label].func = index;
            s.items[label].has_func = true;
            // This second item keeps the function's place in the item order and shares its
            // function index with the label's item. It is not hashed, as it would hide the named
            // label item from pi_find_item.
            ltab_rec head;
            head.kind = 12;
            head.label = r.label;
            std::uint32_t i = new_item(s, head);
            s.items[i].func = index;
            s.items[i].has_func = true;
            if (seen6) s.close_last = i;
            break;
        }
        case 14:
            // New labels are numbered upwards from here: after a last label of 40, new_label hands
            // out 41.
            s.label_counter = r.last_label;
            s.end_count = static_cast<std::uint16_t>(r.sections.size());
            for (const ltab_section_row& row : r.sections) {
                // The section number indexes the table, so it is checked before the row is
                // touched.
                if (row.section >= pi_section_rows) pi_error(s, 4712);
                pi_section_row& sr = s.sections[row.section];
                sr.used = 1;
                sr.cnst = row.cnst;
                sr.data = row.data;
                sr.bss = row.bss;
            }
            return;
        case 15:
            s.export_count = r.count_a;
            s.import_count = r.count_b;
            for (int w = 0; w < 8; ++w) s.rt_used[w] = r.rt_used[w];
            break;
        default:
            pi_error(s, 4651);
        }
    }
}

}  // namespace improver
