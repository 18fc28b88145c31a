// Reading object and load modules through the object codec, and comparing
// qzemit's object module with qzasm's.
#include "tests/conformance/object_compare.h"

#include "assembler/core/tests/asm_run.h"
#include "objfmt/items.h"
#include "objfmt/objfmt.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace conform {

namespace {

// Turns object modules into name-keyed ObjModule values and lists where two of them disagree.
// read_object decodes records in order, and the section and import lists have to come before the
// exports, selects and relocations that look names up in them by index. compare_objects normalises
// its own copies of both modules, then goes through sections, fix-ups, bytes, imports and exports.
// The fix-up pass has to run before the byte pass, because it marks the bytes whose values may
// differ. load_image and message_lines stand apart, serving load modules and printed output.
std::string hex(std::uint32_t v, int digits = 2) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
}

// Reads a length byte and that many characters, moving pos past both. A length beyond the end is
// cut to what remains: 03 'A' 'B' at the end of the data gives "AB". At the end of the data it
// returns an empty string and leaves pos alone.
std::string counted(const qztest::Bytes& b, std::size_t& pos) {
    if (pos >= b.size()) return {};
    std::size_t n = b[pos++];
    if (pos + n > b.size()) n = b.size() - pos;
    std::string s(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
    return s;
}

// The text of an expression with section numbers and import numbers
// replaced by names: "S(P) C(00000004) + M(8) FF".
std::string expression_text(const qztest::Bytes& e, const ObjModule& m) {
    std::string t;
    // The loop header has no increment: the code byte and the lambdas below advance i, so each
    // case must consume exactly the operands its code carries, or the next operand byte is taken
    // for a code.
    for (std::size_t i = 0; i < e.size();) {
        std::uint8_t c = e[i++];
        // High byte first. With fewer than two bytes left the value is 0, but i still moves by
        // two, which takes it past the end and finishes the loop.
        auto u16 = [&]() {
            std::uint32_t v = i + 1 < e.size() ? (e[i] << 8 | e[i + 1]) : 0;
            i += 2;
            return v;
        };
        // A count byte, then that many value bytes, high byte first: 02 01 00 gives 0x100. Past
        // four bytes the upper ones are shifted out, leaving the low 32 bits.
        auto sized = [&]() {
            std::uint32_t n = i < e.size() ? e[i++] : 0, v = 0;
            for (std::uint32_t k = 0; k < n && i < e.size(); ++k) v = v << 8 | e[i++];
            return v;
        };
        // A number outside the list is shown as "#n", so a bad index shows up in the text instead
        // of reading past the vector.
        auto section = [&](std::uint32_t n) {
            return n < m.sections.size() ? m.sections[n].name : "#" + std::to_string(n);
        };
        auto import = [&](std::uint32_t n) { return n < m.imports.size() ? m.imports[n] : "#" + std::to_string(n); };
        // The single space between terms matters to normalise, which searches for " C(00000000) +"
        // and uses the first space after "S(" as the end of the section term.
        if (!t.empty()) t += ' ';
        switch (c) {
        case objfmt::RX_SECTION_START: t += "S(" + section(u16()) + ")"; break;
        case objfmt::RX_IMPORT: t += "I(" + import(u16()) + ")"; break;
        // Padding to eight digits gives a zero constant the one spelling that normalise looks for.
        case objfmt::RX_CONSTANT: t += "C(" + hex(sized(), 8) + ")"; break;
        case objfmt::RX_SIZEOF: t += "SIZEOF(" + section(u16()) + ")"; break;
        case objfmt::RX_STARTOF: t += "STARTOF(" + section(u16()) + ")"; break;
        case objfmt::RX_FIELD_ADDRESS: t += "$"; break;
        case objfmt::RX_ADD: t += "+"; break;
        case objfmt::RX_SUB: t += "-"; break;
        case objfmt::RX_MUL: t += "*"; break;
        case objfmt::RX_DIV: t += "/"; break;
        case objfmt::RX_NEG: t += "NEG"; break;
        case objfmt::RX_SHR: t += ">>" + std::to_string(sized()); break;
        case objfmt::RX_SHL: t += "<<" + std::to_string(sized()); break;
        case objfmt::RX_MASK: t += "M(" + std::to_string(sized()) + ")"; break;
        case objfmt::RX_EVEN: t += "EVEN"; break;
        case objfmt::RX_END: t += "FF"; break;
        // No operand is skipped for an unknown code, so the bytes after it are read as codes
        // themselves.
        default: t += "?" + hex(c); break;
        }
    }
    return t;
}

// ----------------------------------------------------------------------
// The differences the two writers are allowed, by name. Nothing else is
// set aside: everything below is applied to both modules before they are
// compared, each for the reason in its comment.
// ----------------------------------------------------------------------
void normalise(ObjModule& m, int cpu, int mod) {
    // presence_bytes, tool_tag, unit_header_tail: qzemit writes its
    // presence templates, the tool tag "C_Q5P" and no byte after the unit
    // header's stamp; the linker takes both forms. The reader does not keep
    // them.
    // record_ends, select_ends: where data records and section selects end
    // is each writer's own; bytes are compared by section and address, so
    // read_object joins them.
    // section_indices: sections are matched by name; expressions name
    // them (and imports) by name.
    for (auto& [section, list] : m.fixups)
        for (ObjFixup& f : list) {
            // zero_section_offset: the assembler adds a section term's
            // offset even when it is 0; qzemit leaves a zero offset out.
            const std::string zero = " C(00000000) +";
            // Drops the zero only where it directly follows a section term: "S(P) C(00000000) +
            // M(16) FF" becomes "S(P) M(16) FF". The search restarts from the front after an
            // erase, so a match that must stay has to leave the loop, or it would be found again
            // without end.
            for (std::size_t at; (at = f.expr.find(zero)) != std::string::npos;) {
                std::size_t before = f.expr.rfind("S(", at);
                if (before == std::string::npos || f.expr.find(' ', before) != at) break;
                f.expr.erase(at, zero.size());
            }
            // abs16_kind_mod0: a 16-bit absolute address with MOD 0 on CPU
            // codes 3, 5 and 7 is kind 7 in qzemit (no sign-extension step
            // makes kind 4 right there) and kind 4 in the assembler.
            if (mod == 0 && (cpu == 3 || cpu == 5 || cpu == 7) && f.width == 16 &&
                (f.kind == objfmt::FIXUP_ADDRESS || f.kind == objfmt::FIXUP_PLAIN))
                f.kind = objfmt::FIXUP_PLAIN;
        }
    for (ObjExport& e : m.exports) {
        // code_export_class: qzemit exports a code label with class 0x00,
        // the assembler with 0x20; both mean an offset in a section.
        if (e.cls == objfmt::EXPORT_SECTION_0) e.cls = objfmt::EXPORT_SECTION;
    }
}

}  // namespace

// A problem does not stop the read: the module is filled as far as its records allow, and a later
// problem text replaces an earlier one.
ObjModule read_object(const qztest::Bytes& obj) {
    ObjModule m;
    std::vector<asmtest::Rec> recs = asmtest::records(obj);
    // Runs joined: headers, lists and relocation runs are read whole.
    qztest::Bytes run;
    // The section named by the latest select; data bytes and fix-ups are filed under it. data_end
    // is the offset just past the last data record, where a record without an address of its own
    // continues.
    std::string current;
    std::uint32_t data_end = 0;
    bool have_section = false;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < recs.size(); ++i) {
        std::uint8_t kind = objfmt::kind_of(recs[i].type);
        run.insert(run.end(), recs[i].body.begin(), recs[i].body.end());
        // While the last-record flag is unset and the next record is of the same kind, bodies pile
        // up in run. If the kind changes or the records end first, the problem is noted and the
        // partial run is decoded anyway.
        if (!objfmt::is_last(recs[i].type)) {
            if (i + 1 < recs.size() && objfmt::kind_of(recs[i + 1].type) == kind) continue;
            m.problem = "a run of kind " + hex(kind) + " ends without its last record";
        }
        qztest::Bytes b;
        // The swap hands over the joined body and leaves run empty for the next run.
        b.swap(run);
        std::size_t pos = 0;
        switch (kind) {
        case objfmt::KIND_MODULE_HEADER:
            // The address size sets the layout of the section, export, data and relocation
            // records, so the header must come before them. A header too short to hold byte 21
            // leaves the default of 4.
            if (b.size() > 21) m.a = static_cast<unsigned>(objfmt::mode_address_size(b[21]));
            if (m.a != 2 && m.a != 4) m.problem = "address size " + std::to_string(m.a);
            break;
        case objfmt::KIND_SECTION: {
            ObjSection s;
            // One flag byte, three addresses and three attribute bytes: 16 bytes with 4-byte
            // addresses, 10 with 2-byte ones. The name follows and is not part of this minimum.
            if (b.size() < 1 + 3 * m.a + 3) {
                m.problem = "short section record";
                break;
            }
            s.relocatable = b[0] & 0x40;
            pos = 1;
            s.start = objfmt::get_addr(b.data() + pos, m.a);
            s.size = objfmt::get_addr(b.data() + pos + m.a, m.a);
            s.align = objfmt::get_addr(b.data() + pos + 2 * m.a, m.a);
            pos += 3 * m.a;
            s.attributes = static_cast<std::uint32_t>(b[pos] << 16 | b[pos + 1] << 8 | b[pos + 2]);
            pos += 3;
            s.name = counted(b, pos);
            // The position in this vector is the section number that later records use, so a
            // skipped short record shifts the numbers of the sections after it.
            m.sections.push_back(s);
            break;
        }
        case objfmt::KIND_IMPORTS:
            while (pos < b.size()) {
                // One byte stands before each name; it is stepped over and not kept.
                ++pos;
                m.imports.push_back(counted(b, pos));
            }
            break;
        case objfmt::KIND_EXPORTS:
            // The fixed part is a two-byte section number and a class byte. The class decides what
            // value comes before the name; with a class not handled below, the name is read at
            // once and the value stays 0.
            while (pos + 3 <= b.size()) {
                ObjExport e;
                std::uint32_t section = static_cast<std::uint32_t>(b[pos] << 8 | b[pos + 1]);
                e.cls = b[pos + 2] & objfmt::EXPORT_CLASS_MASK;
                pos += 3;
                if (e.cls == objfmt::EXPORT_SECTION || e.cls == objfmt::EXPORT_SECTION_0) {
                    e.section = section < m.sections.size() ? m.sections[section].name : "#" + std::to_string(section);
                    e.value = pos + m.a <= b.size() ? objfmt::get_addr(b.data() + pos, m.a) : 0;
                    pos += m.a;
                } else if (e.cls == objfmt::EXPORT_ABSOLUTE) {
                    // An absolute value has its own count byte and is built high byte first,
                    // unlike a section offset, which takes the module's address size.
                    std::size_t n = pos < b.size() ? b[pos++] : 0;
                    for (std::size_t k = 0; k < n && pos < b.size(); ++k) e.value = e.value << 8 | b[pos++];
                }
                e.name = counted(b, pos);
                m.exports.push_back(e);
            }
            break;
        case objfmt::KIND_SECTION_SELECT:
            if (b.size() < 4) {
                m.problem = "short section select";
                break;
            }
            {
                std::uint32_t n = static_cast<std::uint32_t>(b[2] << 8 | b[3]);
                current = n < m.sections.size() ? m.sections[n].name : "#" + std::to_string(n);
                have_section = true;
            }
            break;
        case objfmt::KIND_DATA: {
            if (!have_section) {
                m.problem = "a data record before any section select";
                break;
            }
            // One data record through the shared piece reader.
            qztest::Bytes one;
            // data_pieces works on whole records, so the joined body is wrapped again as a single
            // record with the last flag set, and exactly one piece must come back.
            objfmt::append_record(one, static_cast<std::uint8_t>(objfmt::KIND_DATA | objfmt::kLastFlag), b);
            std::vector<asmtest::DataPiece> pieces = asmtest::data_pieces(one, m.a);
            if (pieces.size() != 1) {
                m.problem = "a data record that does not read";
                break;
            }
            const asmtest::DataPiece& d = pieces[0];
            // After a record that puts 4 bytes at 0x10, one without an address starts at 0x14.
            std::uint32_t at = d.has_address ? d.address : data_end;
            auto& bytes = m.bytes[current];
            for (std::uint32_t k = 0; k < d.repeat; ++k)
                for (std::uint8_t v : d.bytes) {
                    // An overlap is reported, but the later value is the one kept. With a repeat
                    // of 3 and 2 bytes, six successive offsets are checked and filled.
                    if (bytes.count(at)) m.problem = current + " offset " + hex(at, 8) + " written twice";
                    bytes[at++] = v;
                }
            data_end = at;
            break;
        }
        case objfmt::KIND_RELOCATION: {
            objfmt::RelocItem item;
            // Items are taken until the body is used up or one does not read; pos short of the end
            // afterwards is what reveals a cut list.
            while (pos < b.size() && objfmt::get_reloc_item(b.data(), b.size(), pos, m.a, item)) {
                ObjFixup f;
                f.kind = item.kind;
                f.address = item.address;
                f.bit = item.bit_offset;
                f.width = item.width;
                f.expr = expression_text(item.expr, m);
                m.fixups[current].push_back(f);
            }
            if (pos != b.size()) m.problem = "relocation items cut short";
            break;
        }
        default:
            break;
        }
    }
    return m;
}

// Lays each piece out from its own address, repeat after repeat. Where pieces overlap, the later
// byte replaces the earlier one.
std::map<std::uint32_t, std::uint8_t> load_image(const qztest::Bytes& abs, unsigned a) {
    std::map<std::uint32_t, std::uint8_t> image;
    for (const asmtest::DataPiece& d : asmtest::data_pieces(abs, a)) {
        std::uint32_t at = d.address;
        for (std::uint32_t k = 0; k < d.repeat; ++k)
            for (std::uint8_t v : d.bytes) image[at++] = v;
    }
    return image;
}

// Both modules are taken by value because normalise rewrites them and the map lookups below may
// insert empty entries. Read problems become differences and the comparison still goes on.
std::vector<Difference> compare_objects(ObjModule e, ObjModule s, int cpu, int mod) {
    std::vector<Difference> out;
    auto whole = [&](const std::string& text) { out.push_back({"", 0, text}); };
    if (!e.problem.empty()) whole("qzemit's object: " + e.problem);
    if (!s.problem.empty()) whole("qzasm's object: " + s.problem);
    normalise(e, cpu, mod);
    normalise(s, cpu, mod);
    if (e.a != s.a) whole("address size " + std::to_string(e.a) + " against " + std::to_string(s.a));
    // Sections by name.
    std::map<std::string, const ObjSection*> es, ss;
    // The maps hold pointers into e.sections and s.sections, so those vectors must not change from
    // here on.
    for (const ObjSection& x : e.sections) es[x.name] = &x;
    for (const ObjSection& x : s.sections) ss[x.name] = &x;
    for (const auto& [name, x] : es) {
        auto it = ss.find(name);
        if (it == ss.end()) {
            whole("section " + name + " only in qzemit's object");
            continue;
        }
        const ObjSection& y = *it->second;
        if (x->relocatable != y.relocatable || x->start != y.start || x->size != y.size || x->align != y.align ||
            x->attributes != y.attributes)
            whole("section " + name + ": size " + hex(x->size, 8) + " align " + std::to_string(x->align) +
                  " attributes " + hex(x->attributes, 6) + " against size " + hex(y.size, 8) + " align " +
                  std::to_string(y.align) + " attributes " + hex(y.attributes, 6));
    }
    for (const auto& [name, y] : ss)
        if (!es.count(name)) whole("section " + name + " only in qzasm's object");
    // Relocated fields: the same bits and the same kind.
    std::set<std::string> names;
    // The names of both sides are joined, so a section with fix-ups in just one module is still
    // visited.
    for (const auto& [n, v] : e.fixups) names.insert(n);
    for (const auto& [n, v] : s.fixups) names.insert(n);
    std::map<std::string, std::set<std::uint32_t>> relocated;   // bytes of relocated fields
    for (const std::string& n : names) {
        std::map<std::uint32_t, const ObjFixup*> ef, sf;
        for (const ObjFixup& f : e.fixups[n]) ef[f.address] = &f;
        for (const ObjFixup& f : s.fixups[n]) sf[f.address] = &f;
        auto mark = [&](const ObjFixup& f) {
            // The bits are rounded up to whole bytes: bit 4 with width 8 gives (4 + 8 + 7) / 8 = 2
            // bytes, bit 0 with width 16 also gives 2.
            std::uint32_t last = f.address + (f.bit + f.width + 7u) / 8u;
            for (std::uint32_t b = f.address; b < last; ++b) relocated[n].insert(b);
        };
        for (const auto& [at, f] : ef) {
            // Marking happens before the match is looked up, so a fix-up found on one side only is
            // reported once, and differing values under it are not reported again as bytes.
            mark(*f);
            auto it = sf.find(at);
            auto item = [](const ObjFixup& x) {
                return "kind " + hex(x.kind) + " bits " + std::to_string(x.bit) + "+" + std::to_string(x.width) + " [" +
                       x.expr + "]";
            };
            if (it == sf.end()) {
                out.push_back({n, at, "fix-up " + item(*f) + " only in qzemit's object"});
                continue;
            }
            const ObjFixup& g = *it->second;
            // The expressions themselves may differ in form (an addend
            // added or its negation subtracted); what they give is compared
            // through the links.
            if (f->kind != g.kind || f->bit != g.bit || f->width != g.width)
                out.push_back({n, at, "fix-up " + item(*f) + " against " + item(g)});
        }
        // Pairs were compared in the loop above; this one marks the assembler's fields and reports
        // those without a partner.
        for (const auto& [at, g] : sf) {
            mark(*g);
            if (!ef.count(at))
                out.push_back({n, at, "fix-up kind " + hex(g->kind) + " bits " + std::to_string(g->bit) + "+" +
                                          std::to_string(g->width) + " [" + g->expr + "] only in qzasm's object"});
        }
    }
    // Section bytes outside the relocated fields; one difference per run
    // of differing bytes.
    std::set<std::string> sections;
    for (const auto& [n, v] : e.bytes) sections.insert(n);
    for (const auto& [n, v] : s.bytes) sections.insert(n);
    for (const std::string& n : sections) {
        const auto& eb = e.bytes[n];
        const auto& sb = s.bytes[n];
        std::set<std::uint32_t> at;
        for (const auto& [a, v] : eb) at.insert(a);
        for (const auto& [a, v] : sb) at.insert(a);
        std::uint32_t run_end = 0;
        bool in_run = false;
        for (std::uint32_t a : at) {
            auto x = eb.find(a);
            auto y = sb.find(a);
            // A relocated field excuses a different value, not an absent byte: both modules must
            // have written the offset.
            bool same = x != eb.end() && y != sb.end() && (x->second == y->second || relocated[n].count(a));
            if (same) continue;
            // run_end is the offset just past the current run. Differences at 4, 5, 6 and 9 give
            // two entries, at 4 and at 9, each showing the first byte of its run.
            if (in_run && a == run_end) {
                ++run_end;
                continue;
            }
            in_run = true;
            run_end = a + 1;
            std::string text = "byte ";
            text += x == eb.end() ? "--" : hex(x->second);
            text += " against ";
            text += y == sb.end() ? "--" : hex(y->second);
            out.push_back({n, a, text});
        }
    }
    // Imports and exports, by name.
    std::vector<std::string> ei = e.imports, si = s.imports;
    // Sorting makes the order of the import lists irrelevant, while a name listed twice on one
    // side still counts.
    std::sort(ei.begin(), ei.end());
    std::sort(si.begin(), si.end());
    if (ei != si) {
        std::string t = "imports";
        for (const std::string& x : ei) t += " " + x;
        t += " against";
        for (const std::string& x : si) t += " " + x;
        whole(t);
    }
    auto export_text = [](const ObjExport& x) {
        return x.name + "=" + x.section + "+" + hex(x.value, 8) + "/" + hex(x.cls);
    };
    // Name, section, value and class together form the key, so an export whose value differs
    // appears twice, once from each side.
    std::set<std::string> ee, se;
    for (const ObjExport& x : e.exports) ee.insert(export_text(x));
    for (const ObjExport& x : s.exports) se.insert(export_text(x));
    for (const std::string& x : ee)
        if (!se.count(x)) whole("export " + x + " only in qzemit's object");
    for (const std::string& x : se)
        if (!ee.count(x)) whole("export " + x + " only in qzasm's object");
    return out;
}

std::vector<std::string> message_lines(const qztest::RunResult& r) {
    std::vector<std::string> out;
    for (const std::string& l : r.out_lines()) {
        // The search also finds nothing in an empty line, so empty lines are dropped along with
        // those made of spaces.
        if (l.find_first_not_of(' ') == std::string::npos) continue;
        // Banners and totals are recognised by a part of the line, the linker's closing line only
        // as a whole. What is left keeps its order and its repeats.
        if (l.find(" Ver. ") != std::string::npos || l.find("*****TOTAL ") != std::string::npos ||
            l == "LINKAGE EDITOR COMPLETED")
            continue;
        out.push_back(l);
    }
    return out;
}

}  // namespace conform
