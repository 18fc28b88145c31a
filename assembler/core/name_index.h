// A table from short names (operation names, directive names, register
// names) to values, built once and then read for every statement: one hash
// of the name and, on average, one or two slots compared as two 64-bit
// words, instead of a halving search with a string comparison per step.
#ifndef QZ_ASSEMBLER_NAME_INDEX_H
#define QZ_ASSEMBLER_NAME_INDEX_H

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

template <typename T>
class NameIndex {
public:
    // Names longer than this are never in the table.
    static constexpr std::size_t kMaxName = 15;

    void clear()
    {
        slots_.clear();
        used_ = 0;
        starts_.fill(0);
    }

    // Adds a name; a name already present keeps its first value.
    void add(std::string_view name, T value)
    {
        if (name.empty() || name.size() > kMaxName) return;
        if ((used_ + 1) * 2 > slots_.size()) grow();
        const Key k = pack(name, false);
        Slot& s = probe(k);
        if (s.used) return;
        // The first character in either case: a name looked up with `upper`
        // may be written in lower case.
        auto first = static_cast<unsigned char>(name[0]);
        auto bit = static_cast<std::uint16_t>(1u << name.size());
        starts_[first] |= bit;
        if (first >= 'A' && first <= 'Z') starts_[first - 'A' + 'a'] |= bit;
        if (first >= 'a' && first <= 'z') starts_[first - 'a' + 'A'] |= bit;
        s.key = k;
        s.value = value;
        s.used = true;
        ++used_;
    }

    // The value of a name, or `absent` when it is not in the table. With
    // `upper`, lower-case letters of the name are taken as upper case.
    T find(std::string_view name, T absent, bool upper = false) const
    {
        if (name.empty() || name.size() > kMaxName || slots_.empty()) return absent;
        // No name of this length starts with this character: most names
        // that are not in the table are turned away here, without a hash.
        if (!(starts_[static_cast<unsigned char>(name[0])] & (1u << name.size()))) return absent;
        const Slot& s = probe(pack(name, upper));
        return s.used ? s.value : absent;
    }

private:
    struct Key {
        std::uint64_t a = 0, b = 0;
        bool operator==(const Key& o) const { return a == o.a && b == o.b; }
    };
    struct Slot {
        Key key;
        T value{};
        bool used = false;
    };

    static Key pack(std::string_view name, bool upper)
    {
        // The last byte holds the length, so that names differing only in
        // trailing zero bytes stay apart.
        unsigned char buf[16] = {};
        for (std::size_t i = 0; i < name.size(); ++i) {
            auto c = static_cast<unsigned char>(name[i]);
            if (upper && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
            buf[i] = c;
        }
        buf[15] = static_cast<unsigned char>(name.size());
        Key k;
        std::memcpy(&k.a, buf, 8);
        std::memcpy(&k.b, buf + 8, 8);
        return k;
    }

    std::size_t home(const Key& k) const
    {
        std::uint64_t h = (k.a ^ (k.b * 0x9E3779B97F4A7C15ull)) * 0xC2B2AE3D27D4EB4Full;
        return static_cast<std::size_t>(h >> 32) & (slots_.size() - 1);
    }

    // The slot holding the key, or the empty slot where it would go.
    Slot& probe(const Key& k) { return slots_[probe_index(k)]; }
    const Slot& probe(const Key& k) const { return slots_[probe_index(k)]; }
    std::size_t probe_index(const Key& k) const
    {
        std::size_t i = home(k);
        while (slots_[i].used && !(slots_[i].key == k)) i = (i + 1) & (slots_.size() - 1);
        return i;
    }

    void grow()
    {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        for (const Slot& s : old)
            if (s.used) probe(s.key) = s;
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    // By first character, a bit for each length of the names that start
    // with it (in either case).
    std::array<std::uint16_t, 256> starts_{};
};

#endif
