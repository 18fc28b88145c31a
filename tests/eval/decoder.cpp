// CPU types, the decoding index over the form table, and the sparse memory.
#include "tests/eval/eval.h"

namespace qzeval {

namespace {
// widths: bit 0 = 16, 1 = 20, 2 = 24, 3 = 28, 4 = 32
const std::vector<CpuType> kCpuTypes = {
    {"V10", g_base, false, 16, 0x01},   {"V10E", g_base, false, 16, 0x01},
    {"V20XN", g_ext, false, 16, 0x01},  {"V20XA", g_ext, true, 24, 0x06},
    {"V480N", g_mac, false, 16, 0x01},  {"V480A", g_mac, true, 32, 0x1E},
    {"V400N", g_line, false, 16, 0x01}, {"V400A", g_line, true, 32, 0x1E},
};

// Folds only ASCII a-z, independent of the locale, so "v20xa" matches "V20XA".
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}
} // namespace

const std::vector<CpuType>& cpu_types() { return kCpuTypes; }

// The result points into the static table and stays valid for the whole run.
const CpuType* find_cpu(std::string_view name) {
    for (const CpuType& c : kCpuTypes)
        if (same_name(c.name, name)) return &c;
    return nullptr;
}

// ------------------------------------------------------------------ decoder
Decoder::Decoder(std::uint8_t group) : group_(group), first_(65537, 0) {
    const std::vector<Form>& all = forms();
    // Forms by first byte, then by the second.
    std::vector<std::vector<std::uint16_t>> by_first(256);
    // Candidates are stored as 16-bit indexes, so the form table must stay within 65536 entries.
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!(all[i].groups & group)) continue;
        // A form whose mask leaves bits of byte 0 open is entered under each value that fits; a
        // mask of 0xF0 gives 16 entries.
        for (int b0 = 0; b0 < 256; ++b0)
            if ((b0 & all[i].mask[0]) == all[i].match[0]) by_first[b0].push_back(std::uint16_t(i));
    }
    // The candidates of word w lie in cand_ from first_[w] up to first_[w + 1], in form table
    // order. An empty span means no form starts with that word.
    for (int w = 0; w < 65536; ++w) {
        first_[w] = std::uint32_t(cand_.size());
        for (std::uint16_t i : by_first[w >> 8])
            if (((w & 0xFF) & all[i].mask[1]) == all[i].match[1]) cand_.push_back(i);
    }
    // The closing offset lets decode and needs_more read first_[w + 1] even for w = 0xFFFF.
    first_[65536] = std::uint32_t(cand_.size());
}

// The first candidate that passes wins, so where two forms fit the same bytes their order in the
// form table decides.
const Form* Decoder::decode(const std::uint8_t* bytes, int avail) const {
    if (avail < 2) return nullptr;
    const std::vector<Form>& all = forms();
    unsigned w = (unsigned(bytes[0]) << 8) | bytes[1];
    for (std::uint32_t k = first_[w]; k < first_[w + 1]; ++k) {
        const Form& f = all[cand_[k]];
        // Forms cut short by missing memory are passed over here; needs_more looks at exactly
        // these.
        if (f.len > avail) continue;
        bool ok = true;
        for (int i = 2; i < f.len && ok; ++i) ok = (bytes[i] & f.mask[i]) == f.match[i];
        if (!ok) continue;
        // The base types have no upper word registers (E0-E7).
        if (group_ == g_base) {
            // Even n is the high half of a byte: n = 3 gives the low nibble of byte 1.
            auto nibble = [&](int n) { return (bytes[n / 2] >> ((n % 2) ? 0 : 4)) & 0xF; };
            if ((f.src.mode == m_r16 && nibble(f.src.nib) >= 8) || (f.dst.mode == m_r16 && nibble(f.dst.nib) >= 8))
                continue;
        }
        return &f;
    }
    return nullptr;
}

// Each group's index is made when first asked for: a run decodes for one CPU
// type, and the other three indexes took a fifth of a short run's time.
const Decoder& Decoder::of(std::uint8_t group) {
    switch (group) {
    case g_base: { static const Decoder base(g_base); return base; }
    case g_ext: { static const Decoder ext(g_ext); return ext; }
    case g_mac: { static const Decoder mac(g_mac); return mac; }
    default: { static const Decoder line(g_line); return line; }
    }
}

// Compares only the bytes present. step calls it after decode has failed, to tell a bus error
// (code runs off the image) from an illegal instruction.
bool Decoder::needs_more(const std::uint8_t* bytes, int avail) const {
    if (avail < 2) return true;
    const std::vector<Form>& all = forms();
    unsigned w = (unsigned(bytes[0]) << 8) | bytes[1];
    for (std::uint32_t k = first_[w]; k < first_[w + 1]; ++k) {
        const Form& f = all[cand_[k]];
        if (f.len <= avail) continue;
        bool ok = true;
        for (int i = 2; i < avail && ok; ++i) ok = (bytes[i] & f.mask[i]) == f.match[i];
        if (ok) return true;
    }
    return false;
}

// ------------------------------------------------------------------ memory
Memory::Page* Memory::page(std::uint32_t address, bool create) {
    // Pages hold 4096 bytes: address 0x00FFE123 has key 0xFFE and offset 0x123.
    std::uint32_t key = address >> 12;
    // Keys never exceed 0xFFFFF, so the initial last_key_ of 0xFFFFFFFF cannot match before a page
    // has been cached.
    if (key == last_key_) return last_;
    auto it = pages_.find(key);
    if (it == pages_.end()) {
        if (!create) return nullptr;
        it = pages_.emplace(key, std::make_unique<Page>()).first;
    }
    last_key_ = key;
    // The raw pointer survives rehashing of the map because each page is a separate heap object.
    last_ = it->second.get();
    return last_;
}

const Memory::Page* Memory::page(std::uint32_t address) const {
    std::uint32_t key = address >> 12;
    if (key == last_key_) return last_;
    auto it = pages_.find(key);
    if (it == pages_.end()) return nullptr;
    // Even a const lookup updates the cache, so one Memory must not be read from two threads at
    // once. A miss leaves the cache as it was.
    last_key_ = key;
    last_ = it->second.get();
    return last_;
}

void Memory::allow(std::uint32_t address) { page(address, true)->present[address & 0xFFF] = 1; }

void Memory::allow_range(std::uint32_t start, std::uint32_t length) {
    // The 64-bit counter lets a range reach 0xFFFFFFFF without wrapping: start 0xFFFFFFF0 with
    // length 0x20 allows 16 bytes and stops.
    for (std::uint64_t a = start; a < std::uint64_t(start) + length && a <= 0xFFFFFFFFu; ++a) allow(std::uint32_t(a));
}

// Unlike write, this makes the byte exist, creating its page if needed.
void Memory::load(std::uint32_t address, std::uint8_t value) {
    Page* p = page(address, true);
    p->present[address & 0xFFF] = 1;
    p->data[address & 0xFFF] = value;
}

bool Memory::exists(std::uint32_t address) const {
    const Page* p = page(address);
    return p && p->present[address & 0xFFF];
}

bool Memory::read(std::uint32_t address, std::uint8_t& value) const {
    const Page* p = page(address);
    if (!p || !p->present[address & 0xFFF]) return false;
    value = p->data[address & 0xFFF];
    return true;
}

bool Memory::write(std::uint32_t address, std::uint8_t value) {
    Page* p = page(address, false);
    if (!p || !p->present[address & 0xFFF]) return false;
    p->data[address & 0xFFF] = value;
    return true;
}

// ------------------------------------------------------------------ machine
void Machine::set_r8(int n, std::uint32_t v) {
    // With ER1 = 0x11223344, n = 1 and v = 0xAB give 0x1122AB44, while n = 9 gives 0x112233AB.
    if (n < 8) er[n] = (er[n] & 0xFFFF00FFu) | ((v & 0xFF) << 8);
    else er[n - 8] = (er[n - 8] & 0xFFFFFF00u) | (v & 0xFF);
}

void Machine::set_r16(int n, std::uint32_t v) {
    if (n < 8) er[n] = (er[n] & 0xFFFF0000u) | (v & 0xFFFF);
    else er[n - 8] = (er[n - 8] & 0x0000FFFFu) | ((v & 0xFFFF) << 16);
}

// Word and long accesses use the even address below an odd one, as the
// target's bus does.
std::uint32_t Machine::load(std::uint32_t address, int size) {
    address &= amask;
    if (size > 1) address &= ~1u;
    std::uint32_t v = 0;
    for (int i = 0; i < size; ++i) {
        // A missing byte counts as 0 and the loop goes on; the caller learns of it only through
        // fault, which is set here but never cleared.
        std::uint8_t b = 0;
        if (!mem.read((address + i) & amask, b)) fault = true;
        v = (v << 8) | b;
    }
    return v;
}

void Machine::store(std::uint32_t address, int size, std::uint32_t value) {
    address &= amask;
    if (size > 1) address &= ~1u;
    // All bytes are checked before the first is written, so a store that faults changes nothing. A
    // fault already raised earlier in the step also suppresses it.
    for (int i = 0; i < size; ++i)
        if (!mem.exists((address + i) & amask)) fault = true;
    if (fault) return;
    // Highest byte first: 0x1234 with size 2 writes 0x12, then 0x34.
    for (int i = 0; i < size; ++i)
        mem.write((address + i) & amask, std::uint8_t(value >> (8 * (size - 1 - i))));
}

void Machine::push(std::uint32_t value, int size) {
    // SP moves even if the store faults; step then restores the registers.
    er[7] -= std::uint32_t(size);
    store(er[7], size, value);
}

std::uint32_t Machine::pop(int size) {
    std::uint32_t v = load(er[7], size);
    er[7] += std::uint32_t(size);
    return v;
}

} // namespace qzeval
