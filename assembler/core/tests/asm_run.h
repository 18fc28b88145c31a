// Running qzasm on sources in a temporary directory, and reading back the
// records of the object module it wrote.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/bytes.h"
#include "objfmt/items.h"
#include "objfmt/objfmt.h"
#include "tests/harness/harness.h"

namespace asmtest {

struct Run {
    int exit = -1;
    std::string out;
    std::vector<std::string> lines;   // standard output lines
    bool has_line(const std::string& l) const
    {
        for (const std::string& x : lines)
            if (x == l) return true;
        return false;
    }
    bool mentions(const std::string& part) const { return out.find(part) != std::string::npos; }
};

inline Run qzasm(const qztest::TempDir& t, const std::vector<std::string>& args,
                 std::vector<std::pair<std::string, std::string>> env = {})
{
    qztest::RunOptions o;
    o.cwd = t.path();
    o.env = {{"SOURCE_DATE_EPOCH", "0"}, {"TZ", "UTC"}};
    for (auto& e : env) o.env.push_back(e);
    o.unset = {"QZVCPU"};
    qztest::RunResult r = qztest::run("qzasm", args, o);
    Run run;
    run.exit = r.exit_code;
    run.out = r.out;
    run.lines = r.out_lines();
    return run;
}

// Assembles `source` as t.src with the given options.
inline Run assemble(const qztest::TempDir& t, const std::string& source,
                    std::vector<std::string> options = {})
{
    t.write("t.src", source);
    std::vector<std::string> args = {"t.src"};
    args.insert(args.end(), options.begin(), options.end());
    return qzasm(t, args);
}

struct Rec {
    std::uint8_t type = 0;
    qztest::Bytes whole;   // the record with its type, length and check bytes
    qztest::Bytes body;
};

inline std::vector<Rec> records(const qztest::Bytes& obj)
{
    std::vector<Rec> out;
    std::size_t pos = 0;
    objfmt::Record r;
    while (objfmt::read_record(obj, pos, r) == objfmt::ReadStatus::ok) {
        Rec rec;
        rec.type = r.kind;
        rec.whole.assign(obj.begin() + static_cast<std::ptrdiff_t>(r.offset),
                         obj.begin() + static_cast<std::ptrdiff_t>(pos));
        rec.body.assign(r.body, r.body + r.size);
        out.push_back(rec);
    }
    return out;
}

// Bodies of the records of one kind (without the last-of-run flag), in order.
inline std::vector<qztest::Bytes> bodies(const qztest::Bytes& obj, std::uint8_t kind)
{
    std::vector<qztest::Bytes> out;
    for (const Rec& r : records(obj))
        if (objfmt::kind_of(r.type) == kind) out.push_back(r.body);
    return out;
}

// The data records of an object or load module with addresses of `asize`
// bytes: address (when the record has one), repeat count and data bytes.
struct DataPiece {
    bool has_address = false;
    std::uint32_t address = 0;
    std::uint32_t repeat = 1;
    qztest::Bytes bytes;
};
inline std::vector<DataPiece> data_pieces(const qztest::Bytes& obj, std::size_t asize)
{
    std::vector<DataPiece> out;
    for (const qztest::Bytes& b : bodies(obj, objfmt::KIND_DATA)) {
        if (b.empty()) continue;
        DataPiece d;
        std::size_t at = 1;
        if (b[0] & objfmt::kDataAddress) {
            if (at + asize > b.size()) continue;
            d.has_address = true;
            d.address = host::get_be(b.data() + at, asize);
            at += asize;
        }
        if (b[0] & objfmt::kDataRepeat) {
            if (at + asize > b.size()) continue;
            d.repeat = host::get_be(b.data() + at, asize);
            at += asize;
        }
        if (at >= b.size()) continue;
        std::size_t count = b[at++];
        if (at + count > b.size()) continue;
        d.bytes.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + count));
        out.push_back(d);
    }
    return out;
}

inline std::vector<std::uint8_t> types(const std::vector<Rec>& recs)
{
    std::vector<std::uint8_t> t;
    for (const Rec& r : recs) t.push_back(r.type);
    return t;
}

// The first record of a type, or an empty one.
inline Rec first(const std::vector<Rec>& recs, std::uint8_t type)
{
    for (const Rec& r : recs)
        if (r.type == type) return r;
    return {};
}

// Every record sums to 0xFF with its check byte.
inline bool sums_ok(const std::vector<Rec>& recs)
{
    for (const Rec& r : recs) {
        std::uint8_t s = 0;
        for (std::uint8_t b : r.whole) s = static_cast<std::uint8_t>(s + b);
        if (s != 0xFF) return false;
    }
    return true;
}

// Lines of a text file.
inline std::vector<std::string> text_lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

} // namespace asmtest
