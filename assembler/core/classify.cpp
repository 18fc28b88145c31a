// Statement classification: instruction, directive or macro call, and the
// size suffix written after the operation name.
#include "assembler/core/cpu.h"
#include "assembler/core/run.h"
#include "assembler/core/isa.h"
#include "assembler/core/symbols.h"
#include "assembler/preproc/pp.h"

#include <string>

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// These CPU types take a directive's wide suffix table; every other type, an unknown one included,
// falls to the narrow table.
bool wide_cpu(AsRun& as)
{
    switch (as.cpu.code) {
    case CPU_V20XA: case CPU_V20XN: case CPU_V480A: case CPU_V480N: case CPU_V400A: case CPU_V400N:
        return true;
    default:
        return false;
    }
}

// Picks the suffix table for the CPU type in force. The result may be null. Both loops that read
// it rely on an entry with suffix 0xFF as the end mark; a blank suffix marks the default entry.
const SuffixPair* directive_sizes(AsRun& as, const DirectiveRow* row)
{
    if (!row) return nullptr;
    return wide_cpu(as) ? row->suffixes_wide : row->suffixes_narrow;
}

// Makes the CPU type known for a statement that needs it.
void need_cpu(AsRun& as)
{
    if (!as_cpu_fix(as)) as_fatal(as, 933);
}

}  // namespace

// Splits the field at its dots, looks the name up and then settles the size. Returns 1 only for an
// unknown name, after message 300; a bad suffix is reported with 807 and ignored. When pos is not
// null, suffix columns are counted from it.
int as_classify_operation(AsRun& as, std::string_view field, const char* pos)
{
    as.cls = ClassifyState{};
    as.dir_size = 0;
    as.status.directive = nullptr;
    as.status.directive_id = 0;
    bool directive = !field.empty() && field[0] == '.';
    std::size_t i = directive ? 1 : 0;
    as.status.stmt_kind = directive ? STMT_DIRECTIVE : STMT_INSN;
    // An operation without a leading dot settles the CPU type, even when it turns out to be a
    // macro call or unknown.
    if (!directive) {
        need_cpu(as);
        as.cpu.fixed = true;
    }
    // The name: up to the next "." (for a directive also ":"), at most 32.
    char name_text[32];
    std::size_t name_size = 0;
    bool too_long = false;
    bool colon = false;
    for (; i < field.size() && field[i] != '.'; ++i) {
        if (directive && field[i] == ':') {
            colon = true;
            break;
        }
        // Surplus characters are dropped but still scanned, so i reaches the first dot; the lookup
        // is then skipped and the name counts as unknown.
        if (name_size >= 32)
            too_long = true;
        else
            name_text[name_size++] = upper(field[i]);
    }
    const std::string_view name(name_text, name_size);
    bool found = false;
    if (!too_long && !name.empty()) {
        if (!directive) {
            as_sym_first_use(as);
            as.cls.row = as_find_mnemonic(as, name);
            // Mnemonics are tried before macros, so a macro of the same name is not reached from
            // here. A macro call returns at once, its suffixes unchecked.
            if (as.cls.row) {
                found = true;
            } else if (qzpp::pp_macro_find(*as.pp, std::string(name), false, nullptr) == 0) {
                as.status.stmt_kind = STMT_MACRO;
                return 0;
            }
        } else if (!colon) {
            const DirectiveRow* row = as_find_directive(name);
            if (row) {
                found = true;
                as.status.directive = row;
                as.status.directive_id = row->id;
                if (row->cpu_settling) {
                    need_cpu(as);
                    as.cpu.fixed = true;
                }
                std::uint8_t id = row->id;
                if (id == 7 || id == 51 || id == 52 || id == 53) as.status.suppress = 0;
            }
        }
    }
    // Leaving here also protects the suffix code below, which uses as.cls.row without a null test.
    if (!found) {
        as_msg_at_line(as, 300, pos);
        return 1;
    }
    // Size suffixes: each "." starts one.
    while (i < field.size() && field[i] == '.') {
        const char* dot = pos ? pos + i : nullptr;
        ++i;
        // The suffix: one letter, or something else.
        const std::size_t suf_begin = i;
        while (i < field.size() && field[i] != '.') ++i;
        const char suf0 = i > suf_begin ? upper(field[suf_begin]) : 0;
        if (i - suf_begin != 1) {
            as_msg_at_line(as, 807, dot);
            continue;
        }
        if (!directive) {
            // Once a size is accepted no later suffix can match: if B is valid in X.B.W, B stays
            // and W gets 807.
            const SizePair* hit = nullptr;
            if (!as.cls.size_given)
                for (const SizePair& p : as.cls.row->sizes)
                    if (p.letter == suf0) hit = &p;
            if (!hit) {
                as_msg_at_line(as, 807, dot);
                continue;
            }
            as.cls.size = hit;
            as.cls.size_given = true;
        } else {
            const SuffixPair* list = directive_sizes(as, as.status.directive);
            const SuffixPair* hit = nullptr;
            if (list && !as.cls.size_given)
                for (const SuffixPair* p = list; p->suffix != '\xFF'; ++p)
                    if (p->suffix == suf0 && p->suffix != ' ') hit = p;
            if (!hit) {
                as_msg_at_line(as, 807, nullptr);
                continue;
            }
            as.dir_size = hit->size;
            as.cls.size_given = true;
        }
    }
    // Defaults.
    if (!directive) {
        // The size is still null when no suffix was written or none was accepted. The blank-letter
        // entry supplies the default; without one the size stays null.
        if (!as.cls.size)
            for (const SizePair& p : as.cls.row->sizes)
                if (p.letter == ' ') as.cls.size = &p;
    } else if (!as.cls.size_given) {
        const SuffixPair* list = directive_sizes(as, as.status.directive);
        if (list)
            for (const SuffixPair* p = list; p->suffix != '\xFF'; ++p)
                if (p->suffix == ' ') {
                    as.dir_size = p->size;
                    break;
                }
    }
    return 0;
}

// Returns 1 only when there is no operation field. An unknown name still gives 0, because the
// lookup's result is not passed on; message 300 has been raised by then.
int as_classify_statement(AsRun& as)
{
    as.cls = ClassifyState{};
    const ScanField& f = as.scanner.operation;
    if (f.status != 0 || !f.start || f.length <= 0) {
        as.status.stmt_kind = STMT_NONE;
        return 1;
    }
    as_classify_operation(as, std::string_view(f.start, static_cast<std::size_t>(f.length)), f.start);
    return 0;
}
