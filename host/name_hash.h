// The one hash of the toolchain's tables of names and short texts: FNV-1a
// over the bytes, 32 bits wide. Each table folds it to its own size.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

inline constexpr std::uint32_t kHashStart = 2166136261u;

// One step: `v` (a byte, or a small number such as a row or a mode) mixed
// into the running hash `h`.
constexpr std::uint32_t hash_step(std::uint32_t h, std::uint32_t v) { return (h ^ v) * 16777619u; }

// The bytes of `text` mixed into the running hash `h`.
constexpr std::uint32_t hash_more(std::uint32_t h, std::string_view text) {
    for (char c : text) h = hash_step(h, static_cast<unsigned char>(c));
    return h;
}

// The hash of `text` alone.
constexpr std::uint32_t hash_text(std::string_view text) { return hash_more(kHashStart, text); }

static_assert(hash_text("") == kHashStart);
static_assert(hash_text("a") == 0xE40C292Cu);

} // namespace host
