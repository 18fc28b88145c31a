// The campaign's shared core: the plan of builds, their build and run, the
// classification of every build and the report (campaign_core.h).
#include "bench/campaign_core.h"

#include "bench/bitfield_reads.h"

namespace qzcampaign {

const char* category_name(Category c) { return kCategoryTexts[c].name; }

// Outcomes the program itself explains: not failures.
bool explained(Category c) {
    return c == agrees || c == semantics || c == bitfield_rule || c == longer || c == no_fit || c == refused ||
           c == limit || c == missing;
}

// The 30xx messages are the compiler's fixed capacities (symbols, labels,
// nesting, line length), which the control block sets and no option
// raises: a program past one is too large for the compiler, whichever pass
// says so, not compiled wrongly. Any other error is the front end refusing
// the program's language.
bool only_capacities(const std::string& numbers) {
    std::istringstream words(numbers);
    bool any = false;
    for (std::string w; words >> w; any = true)
        if (w.rfind("30", 0) != 0) return false;
    return any;
}

// Whether a compiler's output has an internal error (4xxx, class "?").
bool internal_error(const std::string& out) {
    static const std::regex kInternal(R"(\b4\d{3} \(\?\))");
    return std::regex_search(out, kInternal);
}

// What a build that stops the compiler with the user-level `errors` comes
// to: 3200, a section of the object longer than the CPU type's address
// space (a normal-mode type's 64 KB), as the linker's sizes under `nofit`;
// only capacities, a program too large for the compiler; any other error,
// the front end refusing the program's language; none, or an internal
// error beside them (`out`, the compiler's output), a compiler message.
Category compile_category(const std::string& errors, const std::string& out) {
    return errors.empty() || internal_error(out) ? message
         : errors == "3200"                      ? no_fit
         : only_capacities(errors)               ? limit
                                                 : refused;
}

// The first capacity message in a compiler's output ("3016 (F)  INTERNAL
// LABEL OVERFLOW", "3200 (F)  OBJECT SIZE OVERFLOW"), or the whole output
// when it has none.
std::string capacity_message(const std::string& out) {
    static const std::regex kCapacity(R"((30\d\d|3200) \(F\)\s+[^\n]*)");
    std::smatch m;
    return std::regex_search(out, m, kCapacity) ? m.str() : out;
}

// The step limit of a build's last run.
unsigned long last_limit(const Build& b) { return b.largest ? kLargestLimit : b.rerun ? kRerunLimit : csrun::kSteps; }

// Whether a build ran past the step limit and the larger one, and not yet
// with the largest.
bool third_run_left(const Build& b) { return b.rerun && !b.largest && b.result.stop == Stop::endless; }

// Whether the program is built past the check's build: neither it nor the
// m68k reference of a suite's test failed, the front end takes its language,
// it calls no function that the suite's library does not have and no rule
// of the dialect changes its result.
bool built_further(const Program& p) {
    return p.skipped.empty() && p.refusal.empty() && p.missing.empty() && p.dialect.empty();
}

// The m68k reference's checksum of the program r.c in `dir`, built with
// gcc's further arguments `more` (options and sources): Stop::compile when
// gcc cannot build it (an internal compiler error), Stop::run when its run
// fails, Stop::endless when it does not end within kM68kSeconds.
Outcome m68k_run(const Settings& s, const TempDir& dir, const std::vector<std::string>& more) {
    std::vector<std::string> args = kM68kOptions;
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"-o", "ref", "r.c", qztest::source_path(kM68kStart)});
    const RunResult cc = qztest::run(s.m68k_gcc, args, in_dir(dir));
    if (cc.exit_code != 0) return csrun::failed(Stop::compile, "the m68k reference's build failed\n" + show(cc));
    qztest::RunOptions o = in_dir(dir);
    o.timeout_seconds = kM68kSeconds;
    const RunResult r = qztest::run(s.m68k_qemu, {dir.file("ref")}, o);
    if (r.timed_out)
        return csrun::failed(Stop::endless,
                             "the m68k reference does not end within " + std::to_string(kM68kSeconds) + " seconds");
    static const std::regex kLine("[0-9A-F]{8}\n");
    if (r.exit_code != 0 || !std::regex_match(r.out, kLine))
        return csrun::failed(Stop::run, "the m68k reference's run failed\n" + show(r));
    Outcome out;
    out.checksum = r.out.substr(0, 8);
    return out;
}

// The m68k reference's checksum of the generated program `text`.
Outcome m68k_checksum(const Settings& s, const std::string& text) {
    TempDir dir;
    csrun::write_program(dir, text);
    return m68k_run(s, dir, {qztest::source_path(kMemLibrary)});
}

void bitfield_reference(const Settings& s, Program& p) {
    if (!m68k_ends(p)) return;
    bool differs = false;
    for (const Build& b : p.builds)
        differs = differs || (!b.result.checksum.empty() && b.result.checksum != p.m68k.checksum);
    if (!differs) return;
    const qzbitfields::Rewritten r = qzbitfields::cast_unsigned_fields(p.text);
    p.bitfield_casts = r.casts;
    p.bitfield_left = r.left;
    if (!r.problem.empty()) {
        p.m68k_bitfields = csrun::failed(Stop::compile, "its bit-field reads cannot be rewritten: " + r.problem);
        return;
    }
    if (r.casts == 0) return;
    p.m68k_bitfields = m68k_checksum(s, r.text);
}

// The functions a link left undefined (its kUndefined lines, "r._printf"),
// by their C names; "" when none.
std::string undefined_names(const std::string& out) {
    static const std::regex kName(std::string(csrun::kUndefined) + R"(\((?:[^.)]*\.)?_?([^)]*)\))");
    std::set<std::string> names;
    for (std::sregex_iterator i(out.begin(), out.end(), kName), end; i != end; ++i) names.insert((*i)[1].str());
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : " ") + n;
    return list;
}

// What the m68k reference says of a program: that it ends with its
// checksum, or that it does not end (neither: no reference, or it failed).
bool m68k_ends(const Program& p) { return !p.m68k.checksum.empty(); }
bool m68k_endless(const Program& p) { return p.m68k.stop == Stop::endless; }

// Whether the program's builds are run only briefly: the host's build does
// not end and no m68k reference shows that the program ends, so they need
// only show that they run on as well.
bool runs_on(const Program& p) { return p.host.endless && !m68k_ends(p); }

bool wanted_cpu(const Settings& s, const char* cpu) { return s.cpus.empty() || s.cpus.count(cpu); }
bool wanted_set(const Settings& s, const OptionSet& set) {
    return &set == &kReference || s.sets.empty() || s.sets.count(set.name);
}

// The builds of a program: the check's build first, then the rest of the
// reference set, then the other sets.
// A suite's compile-only test is compiled in every set but OPTIMIZE=0 (it
// need not link or run), the check's build at OPTIMIZE=1.
std::vector<Build> planned_builds(const Settings& s, unsigned seed, bool compile_only) {
    std::vector<Build> builds;
    auto add = [&](const OptionSet& set, const char* cpu) {
        if (wanted_cpu(s, cpu)) builds.push_back({&set, cpu, {}, agrees, ""});
    };
    if (s.front_only) {
        builds.push_back({&kReference, kGateCpu, {}, agrees, ""});
        return builds;
    }
    const OptionSet& first = compile_only ? kSets[1] : kReference;
    add(first, kGateCpu);
    for (const char* cpu : csrun::kCpuTypes)
        if (cpu != std::string(kGateCpu)) add(first, cpu);
    for (const OptionSet& set : kSets) {
        if (&set == &kReference || &set == &first || !wanted_set(s, set)) continue;
        if (set.every_cpu) {
            for (const char* cpu : csrun::kCpuTypes) add(set, cpu);
        } else {
            for (const auto& pair : kClasses) add(set, pair[seed % 2]);
        }
    }
    return builds;
}

// The global that a traced value belongs to ("g_20" of "g_20.f1" or
// "g_5[i][j]"), and whether the program declares it as a union.
bool union_value(const std::string& text, const std::string& traced) {
    const std::string name = traced.substr(0, traced.find_first_of(".[ "));
    if (name.empty()) return false;
    const std::regex declaration("(^|\\n)[^\\n(]*\\bunion U[0-9]+[ *a-z]*\\b" + name + "\\b");
    return std::regex_search(text, declaration);
}

// Whether the host's unoptimised build of the program runs kRerunLimit basic
// blocks or more: then every build needs more steps than even the second
// run allows, and one that reaches the step limit is that long (`long`).
// Counted once per program, by the first of its builds to ask.
bool host_runs_long(Program& p) {
    std::call_once(p.host_counted, [&p] {
        TempDir dir;
        csrun::write_program(dir, p.text);
        p.host_long = csrun::host_blocks_reach(dir, kRerunLimit);
    });
    return p.host_long;
}

// Whether a build that reaches the step limit does so because the program
// is that long: the host's build ends, after as many basic blocks as the
// larger limit allows steps. (A host's build that does not end reaches any
// count, and says nothing of the program's length.)
bool program_is_long(Program& p) {
    return p.test.empty() && !p.without_host && !p.host.endless && host_runs_long(p);
}

// Why the program's builds differ from the host's: the first value hashed
// that differs between the host's build and the program's first build,
// traced; a union member read after a wider one was stored shows byte
// order. `proven`: the m68k reference gives the builds' checksum, so it is
// the target's C whatever the value. "" when the trace cannot tell.
std::string trace_explanation(const Program& p, const std::map<std::string, TempDir>& support, bool proven) {
    const Build& first = p.builds.front();
    const std::vector<csrun::Difference> d =
        csrun::first_differences(p.text, support.at(first.cpu), first.cpu, first.set->optimize, first.set->options, 1,
                                 last_limit(first));
    if (d.empty()) return "";
    return std::string(union_value(p.text, d[0].name) ? "byte order (a union member)"
                       : proven                        ? "int width or byte order (not a union member)"
                                                       : "int width or byte order (not a union member: check)") +
           ": " + csrun::describe(d).substr(std::string("\nthe first values that differ:\n  ").size());
}

// Classifies a build that stopped before its run ended, or whose run
// faulted or ran past the evaluator's clock; false for a build that gave a
// checksum or reached its step limit, which the program's kind judges.
bool classify_stop(Build& b) {
    const Outcome& r = b.result;
    switch (r.stop) {
    case Stop::generator:
    case Stop::compile: {
        const std::string errors = csrun::user_errors(r.problem);
        b.category = compile_category(errors, r.problem);
        b.why = b.category == refused ? "the front end's errors " + errors
              : b.category == limit || b.category == no_fit ? capacity_message(r.problem)
                                                            : r.problem;
        return true;
    }
    case Stop::link: {
        const std::string names = undefined_names(r.problem);
        b.category = names.empty() ? link_error : missing;
        b.why = names.empty() ? r.problem : "calls " + names;
        return true;
    }
    case Stop::run:
        b.category = fault;
        b.why = r.problem;
        return true;
    case Stop::fit:
        b.category = no_fit;
        b.why = r.problem;
        return true;
    case Stop::overtime:
        // The evaluator stopped by the clock, not by its steps: nothing
        // is known of the program, to be checked by hand.
        b.category = timeout;
        b.why = r.problem;
        return true;
    case Stop::endless:
    case Stop::checksum:
        break;
    }
    return false;
}

// The step limits a build that does not end ran past.
std::string endless_text(const Build& b) {
    return "the run does not end within " + std::to_string(csrun::kSteps) + " steps" +
           (b.rerun ? ", nor run again within " + std::to_string(kRerunLimit) : "") +
           (b.largest ? ", nor within " + std::to_string(kLargestLimit) : "");
}

// Classifies every build of a finished program: by the m68k reference when
// it ends, else by the host's build and the program's OPTIMIZE=0 builds.
void classify(Program& p, const std::map<std::string, TempDir>& support) {
    // The checksum every OPTIMIZE=0 build gives, when they all give the same.
    std::string reference;
    bool agreed = true;
    std::map<std::string, std::string> own;   // CPU type -> its OPTIMIZE=0 checksum
    for (const Build& b : p.builds) {
        if (b.set != &kReference) continue;
        if (b.result.checksum.empty()) {
            agreed = false;
            continue;
        }
        own[b.cpu] = b.result.checksum;
        if (reference.empty()) reference = b.result.checksum;
        agreed = agreed && reference == b.result.checksum;
    }
    if (reference.empty()) agreed = false;
    const std::string m68k_time = std::to_string(kM68kSeconds) + " seconds";
    bool traced = false;
    for (Build& b : p.builds) {
        const Outcome& r = b.result;
        if (classify_stop(b)) continue;
        if (r.stop == Stop::endless) {
            if (runs_on(p)) {
                b.category = agrees;
                b.why = m68k_endless(p) ? "does not end, nor do the host's build and the m68k reference"
                                        : "does not end, nor does the host's build";
                continue;
            }
            if (program_is_long(p)) {
                b.category = longer;
                b.why = "the host's unoptimised build runs " + std::to_string(kRerunLimit) +
                        " basic blocks or more (each at least one step of a build), as many as the larger step "
                        "limit allows steps";
                continue;
            }
            if (m68k_endless(p)) {
                b.category = agrees;
                b.why = "does not end within " + std::to_string(kRerunLimit) +
                        " steps, nor does the m68k reference within " + m68k_time;
                continue;
            }
            b.category = timeout;
            b.why = endless_text(b) +
                    (m68k_ends(p) ? ", where the m68k reference ends with checksum " + p.m68k.checksum : "") +
                    (p.host.endless ? ""
                                    : ", and the host's unoptimised build is not seen to run as many basic blocks");
            continue;
        }
        if (m68k_ends(p)) {
            // The target's checksum: a build is right when it gives it,
            // whatever the host's build gives, and wrong when it does not.
            const std::string& want = p.m68k.checksum;
            const std::string& dialect = p.m68k_bitfields.checksum;
            if (r.checksum != want && r.checksum == dialect) {
                b.category = bitfield_rule;
                b.why = "checksum " + r.checksum + ", the m68k reference's " + want + ", and the second's " +
                        dialect + ", built with the program's " + std::to_string(p.bitfield_casts) +
                        " reads of unsigned bit fields narrower than int cast to unsigned int";
                continue;
            }
            if (r.checksum != want) {
                b.category = wrong;
                b.why = "checksum " + r.checksum + ", the m68k reference's " + want +
                        (p.without_host   ? ""
                         : p.host.endless ? ", the host's build does not end"
                                          : ", the host's " + p.host.checksum);
                if (!dialect.empty())
                    b.why += ", the second's (bit fields read as the dialect reads them) " + dialect;
                else if (!p.m68k_bitfields.problem.empty())
                    b.why += "; no second reference (bit fields read as the dialect reads them): " +
                             first_line(p.m68k_bitfields.problem);
                continue;
            }
            if (p.without_host) {
                b.category = agrees;
                continue;
            }
            if (!p.host.endless && r.checksum == p.host.checksum) {
                b.category = agrees;
                continue;
            }
            if (!traced) {
                traced = true;
                if (p.host.endless)
                    p.explanation = "the host's build does not end; the m68k reference ends with checksum " + want;
                else if (p.builds.front().result.checksum == want)
                    p.explanation = trace_explanation(p, support, true);
                if (p.explanation.empty())
                    p.explanation = "the m68k reference's checksum " + want + ", the host's " + p.host.checksum +
                                    " (the trace cannot tell which value differs)";
            }
            b.category = semantics;
            b.why = p.explanation;
            continue;
        }
        if (p.host.endless || m68k_endless(p)) {
            // Without a checksum to judge by, the builds can only be held to
            // each other. A loop whose exit depends on the width of int
            // ends on the target and not on the host (without the m68k
            // reference, which has the target's int); a build that also
            // leaves its OPTIMIZE=0 builds is wrong all the same.
            const bool with_the_rest = agreed && r.checksum == reference;
            b.category = with_the_rest ? no_reference : wrong;
            std::string where = " where the host's build does not end";
            if (m68k_endless(p))
                where = p.host.endless ? " where neither the host's build nor the m68k reference (in " + m68k_time + ") ends"
                                       : " where the m68k reference does not end within " + m68k_time +
                                             " (the host's build gives " + p.host.checksum + ")";
            b.why = "ends with checksum " + r.checksum + (with_the_rest ? ", as every OPTIMIZE=0 build does," : "") + where;
            continue;
        }
        if (b.set != &kReference && own.count(b.cpu) && own[b.cpu] != r.checksum) {
            b.category = wrong;
            b.why = "checksum " + r.checksum + ", its own OPTIMIZE=0 build's " + own[b.cpu] + ", the host's " +
                    p.host.checksum;
            continue;
        }
        if (r.checksum == p.host.checksum) {
            b.category = agrees;
            continue;
        }
        if (agreed && r.checksum == reference) {
            if (!traced) {
                traced = true;
                p.explanation = trace_explanation(p, support, false);
            }
            if (!p.explanation.empty()) {
                b.category = semantics;
                b.why = p.explanation;
                continue;
            }
        }
        b.category = wrong;
        b.why = "checksum " + r.checksum + ", the host's " + p.host.checksum +
                (agreed ? ", every OPTIMIZE=0 build's " + reference + " (the trace cannot tell why)"
                        : ", the OPTIMIZE=0 builds disagree");
    }
}

// What the check's build says of the program: that the front end
// refuses its language, that it reaches a capacity, or that it calls
// functions that the suite's library does not have.
void check_front_end(Program& p) {
    const Outcome& check = p.builds.front().result;
    if (check.stop == Stop::compile) {
        const std::string errors = csrun::user_errors(check.problem);
        const Category stop = compile_category(errors, check.problem);
        if (stop == refused) p.refusal = errors;
        if (stop == limit) p.capacity = errors;
    }
    if (check.stop == Stop::link) p.missing = undefined_names(check.problem);
}

// The work: a program's preparation (generator, host's build, the
// front end's check) or one of its builds.
struct Job {
    Program* program;
    Build* build;   // nullptr: the preparation
};

class Campaign {
public:
    Campaign(const Settings& s, std::map<std::string, TempDir>& support) : s_(s), support_(support) {
        for (std::size_t i = 0; i < s.tests.size(); ++i) {
            programs_.push_back(std::make_unique<Program>());
            Program& p = *programs_.back();
            p.seed = s.places[i];
            p.test = s.tests[i];
            p.compile_only = p.test.rfind("compile/", 0) == 0;
        }
        for (unsigned seed = s.first; !suite_run(s); ++seed) {
            programs_.push_back(std::make_unique<Program>());
            programs_.back()->seed = seed;
            if (seed == s.last) break;
        }
    }

    void run() {
        for (auto& p : programs_) queue_.push_back({p.get(), nullptr});
        start_ = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        for (int k = 0; k < s_.jobs; ++k) pool.emplace_back([this] { work(); });
        std::thread progress([this] { show_progress(); });
        for (std::thread& t : pool) t.join();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        wake_progress_.notify_all();
        progress.join();
    }

    int report() const;
    void report_programs() const;
    void report_table(const char* heading, const std::function<bool(const Program&)>& which) const;

private:
    void work() {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                more_.wait(lock, [this] { return !queue_.empty() || running_ == 0; });
                if (queue_.empty()) {
                    more_.notify_all();
                    return;
                }
                // Builds of programs already started go first, so that
                // programs finish (and their results are kept) in order.
                job = queue_.front();
                queue_.pop_front();
                if (!job.build && past_deadline()) {
                    // Time is up: the program is left out of the campaign.
                    job.program->skipped = "not started";
                    job.program->text.clear();
                    more_.notify_all();
                    continue;
                }
                ++running_;
            }
            if (job.build) do_build(*job.program, *job.build);
            else prepare(*job.program);
            std::unique_lock<std::mutex> lock(mutex_);
            --running_;
            if (!job.build) {
                Program& p = *job.program;
                // The check's build ran in the preparation; the others follow.
                for (std::size_t i = p.builds.size(); i-- > 1;)
                    if (built_further(p)) queue_.push_front({&p, &p.builds[i]});
                p.pending = built_further(p) ? p.builds.size() - 1 : 0;
                builds_total_ += p.pending + (p.builds.empty() ? 0 : 1);
                ++builds_done_;
            } else {
                --job.program->pending;
                ++builds_done_;
            }
            if (job.program->pending == 0) {
                lock.unlock();
                finish(*job.program);
                lock.lock();
                ++programs_done_;
            }
            more_.notify_all();
        }
    }

    // Generator, host's build, the m68k reference, and the first build
    // (which checks that the front end takes the program).
    void prepare(Program& p) {
        if (!p.test.empty()) return prepare_test(s_, p, [this](Program& q, Build& b) { do_build(q, b); });
        TempDir dir;
        const std::size_t index = p.seed - s_.first;
        p.builds = planned_builds(s_, p.seed);
        if (s_.idioms) {
            if (s_.flow) generate_flow(p.seed, dir);
            else generate_idioms(p.seed, dir);
        } else if (const std::string problem = generate_csmith(s_, p.seed, index, dir); !problem.empty()) {
            p.skipped = problem;
            p.builds.clear();
            return;
        }
        p.text = dir.read_text("t.c");
        if (s_.idioms && !s_.front_only) {
            // Judged by the m68k reference alone: a program it cannot build or
            // run, or that does not end on it, is the generator's fault and
            // judges no build.
            p.without_host = true;
            p.m68k = m68k_checksum(s_, p.text);
            if (!m68k_ends(p)) {
                p.skipped = p.m68k.problem;
                p.builds.clear();
                return;
            }
        } else if (!s_.front_only) {
            p.host = csrun::host_checksum(dir);
            if (!p.host.problem.empty() && !p.host.endless) {
                p.skipped = p.host.problem;
                p.builds.clear();
                return;
            }
            // Before the builds, whose steps depend on whether it ends.
            if (with_m68k(s_)) p.m68k = m68k_checksum(s_, p.text);
        }
        if (p.builds.empty()) return;
        Build& check = p.builds.front();
        if (s_.front_only) {
            const std::string problem = evalrun::compile(dir, check.cpu, check.set->optimize, check.set->options, "r.c");
            check.result = problem.empty() ? Outcome() : csrun::failed(Stop::compile, problem);
        } else {
            do_build(p, check);
        }
        // A program whose language the front end refuses is built no
        // further. One that stops at a fixed capacity of the compiler is a
        // program too large for it, not one it refuses: every build is made
        // all the same, and each that stops at a capacity counts `limit`.
        check_front_end(p);
        if (!p.refusal.empty()) p.builds.resize(1);
    }

    void do_build(Program& p, Build& b) {
        TempDir dir;
        std::vector<std::string> options = b.set->options, library;
        if (p.test.empty()) {
            csrun::write_program(dir, p.text);
        } else {
            write_test(dir, p);
            const std::vector<std::string> more = suite_options(s_, p);
            options.insert(options.end(), more.begin(), more.end());
            library = {kSuiteLibraryFile};
        }
        if (p.compile_only) {
            const std::string problem = evalrun::compile(dir, b.cpu, b.set->optimize, options, "t.c");
            b.result = problem.empty() ? Outcome() : csrun::failed(Stop::compile, problem);
            return;
        }
        auto run = [&](unsigned long steps) {
            b.result = csrun::build_and_run(dir, support_.at(b.cpu), b.cpu, b.set->optimize, options, steps, 0, library);
        };
        // A build that has run past both limits already comes back for the
        // third run alone: a suite's check build, made before its m68k
        // reference was run (prepare_test).
        const bool third_run = third_run_left(b);
        if (!third_run) run(runs_on(p) ? csrun::kEndlessSteps : csrun::kSteps);
        // Past the step limit, once more with the larger one, unless the
        // host's build shows the program longer than that as well; past
        // that too where the m68k reference ends, with the largest.
        if (!third_run && b.result.stop == Stop::endless && !runs_on(p) && !program_is_long(p)) {
            b.rerun = true;
            run(kRerunLimit);
        }
        if (b.result.stop == Stop::endless && b.rerun && m68k_ends(p)) {
            b.largest = true;
            run(kLargestLimit);
        }
    }

    // Classifies the program's builds, keeps a failing program's source and
    // adds its lines to the results file.
    void finish(Program& p) {
        // csmith's bit fields: a program whose builds differ from the m68k
        // reference is judged by a second one as well, as the dialect reads
        // its bit fields.
        if (s_.bitfields && with_m68k(s_)) bitfield_reference(s_, p);
        if (!p.test.empty()) classify_test(p);
        else if (!s_.front_only) classify(p, support_);
        bool failing = false;
        for (const Build& b : p.builds) failing = failing || !explained(b.category);
        std::string lines;
        const std::string name = p.test.empty() ? std::to_string(p.seed) : p.test;
        if (!p.skipped.empty()) lines += name + " skipped " + first_line(p.skipped) + "\n";
        if (!p.refusal.empty()) lines += name + " refused " + p.refusal + "\n";
        if (!p.missing.empty()) lines += name + " missing " + p.missing + "\n";
        if (!p.dialect.empty()) lines += name + " dialect " + p.dialect + "\n";
        if (with_m68k(s_) && p.skipped.empty() && (p.test.empty() || (!p.compile_only && built_further(p))))
            lines += name + " m68k -mshort " +
                     (m68k_ends(p)      ? "reference " + p.m68k.checksum
                      : m68k_endless(p) ? "endless -"
                                        : "failed -") +
                     "\n";
        if (!p.m68k_bitfields.checksum.empty())
            lines += name + " m68k -mshort bit fields read as the dialect reads them " + p.m68k_bitfields.checksum +
                     "\n";
        for (const Build& b : p.builds)
            lines += name + " " + b.cpu + " " + b.set->name + " " + category_name(b.category) + " " +
                     (b.result.checksum.empty() ? "-" : b.result.checksum) + "\n";
        if (failing) ++failing_;
        std::lock_guard<std::mutex> lock(file_mutex_);
        if (failing && p.test.empty()) {
            const std::string dir = s_.keep + "/" + std::to_string(p.seed);
            std::filesystem::create_directories(dir);
            write_file(dir + "/t.c", p.text);
            write_file(dir + "/csmith.h", qzcsmith::header());
            write_file(dir + "/r.c", csrun::kWrapper);
        }
        if (failing && !p.test.empty()) {
            // The test with its wrapper and library, as a build's folder has them.
            const std::string dir = s_.keep + "/" + p.test.substr(0, p.test.size() - 2);
            std::filesystem::create_directories(dir);
            TempDir files;
            write_test(files, p);
            for (const char* file : {"t.c", "r.c", kSuiteLibraryFile})
                write_file(dir + "/" + file, files.read_text(file));
        }
        std::ofstream(s_.keep + "/results.txt", std::ios::app) << lines;
    }

    void show_progress() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!finished_) {
            wake_progress_.wait_for(lock, std::chrono::seconds(s_.progress_seconds));
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_).count();
            std::fprintf(stderr, "[%ld:%02ld] programs %zu/%zu, builds %zu/%zu, programs with failures %zu\n",
                         static_cast<long>(seconds / 60), static_cast<long>(seconds % 60), programs_done_,
                         programs_.size(), builds_done_, builds_total_, failing_.load());
        }
    }

    bool past_deadline() const {
        return s_.minutes > 0 && std::chrono::steady_clock::now() - start_ > std::chrono::minutes(s_.minutes);
    }

    // A program's name in the report: its seed, or the suite's test.
    static std::string label(const Program& p) { return p.test.empty() ? "seed " + std::to_string(p.seed) : p.test; }
    // A category's title as the builds are judged: as the suite's tests,
    // by the m68k reference or by the host alone.
    const char* category_title(Category c) const {
        const CategoryText& t = kCategoryTexts[c];
        return suite_run(s_) && t.title_suite   ? t.title_suite
             : s_.idioms && t.title_idioms      ? t.title_idioms
             : with_m68k(s_) && t.title_m68k   ? t.title_m68k
                                                : t.title;
    }
    // Whether the table has a column for the category: the suite's tests
    // have no host to differ from and no length of their own, the
    // campaign's programs no library.
    bool shown(Category c) const {
        if (c == bitfield_rule && (!s_.bitfields || suite_run(s_))) return false;
        return suite_run(s_) ? c != semantics && c != longer && c != no_reference
             : s_.idioms     ? c != semantics && c != longer && c != no_reference && c != missing
                             : c != missing;
    }
    static void write_file(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    const Settings& s_;
    std::map<std::string, TempDir>& support_;
    std::vector<std::unique_ptr<Program>> programs_;
    std::deque<Job> queue_;
    std::mutex mutex_, file_mutex_;
    std::condition_variable more_, wake_progress_;
    int running_ = 0;
    bool finished_ = false;
    std::size_t programs_done_ = 0, builds_done_ = 0, builds_total_ = 0;
    std::atomic<std::size_t> failing_{0};
    std::chrono::steady_clock::time_point start_;
};

// The campaign's programs: how many were generated, taken, refused (by
// message) and reach a capacity, and those without a reference.
void Campaign::report_programs() const {
    // Programs.
    std::size_t generated = 0, skipped = 0, host_endless = 0, refusals = 0, capacities = 0, m68k_no_end = 0,
                m68k_failed = 0;
    std::map<std::string, std::size_t> by_message, by_capacity;
    std::size_t not_started = 0;
    unsigned last_started = s_.first;
    // Counts each message number of the check's errors `numbers` in `by`.
    auto count_numbers = [](const std::string& numbers, std::map<std::string, std::size_t>& by) {
        std::stringstream words(numbers);
        for (std::string w; words >> w;) ++by[w];
    };
    for (const auto& p : programs_) {
        if (p->skipped == "not started") {
            ++not_started;
            continue;
        }
        last_started = std::max(last_started, p->seed);
        if (!p->skipped.empty() && p->text.empty()) continue;
        ++generated;
        if (!p->skipped.empty()) ++skipped;
        if (p->host.endless) ++host_endless;
        if (with_m68k(s_) && p->skipped.empty() && p->refusal.empty()) {
            if (m68k_endless(*p)) ++m68k_no_end;
            else if (!m68k_ends(*p)) ++m68k_failed;
        }
        if (!p->refusal.empty()) {
            ++refusals;
            count_numbers(p->refusal, by_message);
        }
        if (!p->capacity.empty()) {
            ++capacities;
            count_numbers(p->capacity, by_capacity);
        }
    }
    if (not_started)
        std::printf("\ntime is up: %zu programs not started (the campaign covers seeds %u-%u)", not_started, s_.first,
                    last_started);
    std::printf("\nprograms: %zu generated (seeds %u-%u), %zu taken by the front end, %zu refused by it, "
                "%zu that reach one of the compiler's fixed capacities in the check's build",
                generated, s_.first, not_started ? last_started : s_.last,
                generated - skipped - refusals - capacities, refusals, capacities);
    if (s_.idioms && !s_.front_only)
        std::printf(", %zu whose m68k reference fails or does not end within %d seconds (the generator's fault: "
                    "built no further)",
                    skipped, kM68kSeconds);
    else if (!s_.front_only)
        std::printf(", %zu whose host build fails, %zu whose host build does not end", skipped, host_endless);
    if (with_m68k(s_) && !s_.idioms)
        std::printf(", %zu whose m68k reference does not end within %d seconds, %zu whose m68k reference fails "
                    "(judged by the host)",
                    m68k_no_end, kM68kSeconds, m68k_failed);
    std::printf("\n");
    if (refusals) {
        std::printf("front-end refusals by message (a program may draw several):");
        for (const auto& [number, count] : by_message) std::printf(" %s: %zu", number.c_str(), count);
        std::printf("\n");
    }
    if (capacities) {
        std::printf("fixed capacities reached in the check's build, by message:");
        for (const auto& [number, count] : by_capacity) std::printf(" %s: %zu", number.c_str(), count);
        std::printf(s_.front_only ? "\n" : " (their programs are built all the same, each such build `limit`)\n");
    }
}


// A table of the builds of the programs that `which` takes: option sets by
// outcome.
void Campaign::report_table(const char* heading, const std::function<bool(const Program&)>& which) const {
    std::size_t total[kCategories] = {}, all = 0;
    bool any = false;
    for (const OptionSet& set : kSets) {
        std::size_t count[kCategories] = {}, n = 0;
        for (const auto& p : programs_)
            for (const Build& b : p->builds)
                if (b.set == &set && which(*p)) {
                    ++count[b.category];
                    ++n;
                }
        if (n == 0) continue;
        if (!any) {
            std::printf("\n%s%-16s %7s", heading, "option set", "builds");
            for (int c = 0; c < kCategories; ++c)
                if (shown(Category(c))) std::printf(" %8s", category_name(Category(c)));
            std::printf("\n");
        }
        any = true;
        std::printf("%-16s %7zu", set.name, n);
        for (int c = 0; c < kCategories; ++c) {
            if (shown(Category(c))) std::printf(" %8zu", count[c]);
            total[c] += count[c];
        }
        all += n;
        std::printf("\n");
    }
    if (!any) return;
    std::printf("%-16s %7zu", "total", all);
    for (int c = 0; c < kCategories; ++c)
        if (shown(Category(c))) std::printf(" %8zu", total[c]);
    std::printf("\n");
}

int Campaign::report() const {
    if (suite_run(s_)) report_tests(programs_);
    else report_programs();
    if (s_.front_only) return 0;

    // The tables: option sets by outcome.
    if (suite_run(s_)) {
        report_table("execute tests (those built further than the check):\n",
                     [](const Program& p) { return !p.compile_only && built_further(p); });
        report_table("compile-only tests (those the front end takes):\n",
                     [](const Program& p) { return p.compile_only && built_further(p); });
    } else {
        report_table("", [](const Program& p) { return p.refusal.empty(); });
    }
    std::printf("(columns: ");
    for (int c = 0, n = 0; c < kCategories; ++c)
        if (shown(Category(c)))
            std::printf("%s%s = %s", n++ ? ", " : "", category_name(Category(c)), category_title(Category(c)));
    std::printf(suite_run(s_) ? "; the builds of tests not built further are not counted)\n"
                              : "; the builds of refused programs are not counted)\n");

    // Programs whose every OPTIMIZE=0 build differs from the host by the
    // target's semantics, with the first value that differs.
    bool heading = false;
    for (const auto& p : programs_) {
        if (p->explanation.empty()) continue;
        if (!heading) std::printf("\nprograms that differ from the host by the target's semantics:\n");
        heading = true;
        std::printf("  seed %u: %s\n", p->seed, p->explanation.c_str());
    }

    // Programs whose builds the dialect's bit-field rule explains, with the
    // two references' checksums.
    heading = false;
    for (const auto& p : programs_) {
        std::size_t count = 0;
        for (const Build& b : p->builds) count += b.category == bitfield_rule;
        if (count == 0) continue;
        if (!heading)
            std::printf("\nprograms judged by the dialect's bit-field rule (a bit field keeps its declared type, so "
                        "an unsigned one narrower than int is read as unsigned int, not promoted to int):\n");
        heading = true;
        std::printf("  seed %u: %zu of %zu builds give %s, the m68k reference's with its %zu reads of unsigned bit "
                    "fields narrower than int cast to unsigned int (%zu modified in place left as they are), where "
                    "the m68k reference of the program as written gives %s\n",
                    p->seed, count, p->builds.size(), p->m68k_bitfields.checksum.c_str(), p->bitfield_casts,
                    p->bitfield_left, p->m68k.checksum.c_str());
    }

    // Programs without an m68k checksum: its run does not end, or its build
    // or run fails (then the host judges the builds), with gcc's or the
    // linker's first error.
    heading = false;
    for (const auto& p : programs_) {
        if (!with_m68k(s_) || !p->test.empty() || (!p->skipped.empty() && !p->without_host) || !p->refusal.empty() ||
            m68k_ends(*p) || p->skipped == "not started")
            continue;
        if (!heading) std::printf("\nprograms without an m68k reference checksum:\n");
        heading = true;
        static const std::regex kError("[^\n]*(error|undefined reference)[^\n]*");
        const std::string& problem = p->m68k.problem;
        std::smatch error;
        const std::string detail = std::regex_search(problem, error, kError) ? ": " + error.str() : "";
        std::printf("  seed %u: %s%s\n", p->seed, first_line(problem).c_str(), detail.c_str());
    }

    // Programs that run past the step limit because they are that long, that
    // do not fit a CPU type, or that reach a capacity of the compiler, with
    // the reason of their first such build (for a capacity, its message).
    for (Category c : {longer, no_fit, limit}) {
        heading = false;
        for (const auto& p : programs_) {
            // A capacity is listed per option set, each with its message;
            // a program that does not fit, per reason (the compiler's 3200
            // on a normal-mode type, the linker's sizes on another).
            std::map<std::string, std::pair<const Build*, std::string>> groups;   // key -> first build, CPU types
            for (const Build& b : p->builds) {
                if (b.category != c) continue;
                auto& [first, cpus] = groups[c == limit    ? b.set->name
                                             : c == no_fit ? b.why.substr(0, b.why.find('\n'))
                                                           : ""];
                if (!first) first = &b;
                if (cpus.find(b.cpu) == std::string::npos) cpus += (cpus.empty() ? "" : ",") + std::string(b.cpu);
            }
            for (const auto& [set, group] : groups) {
                const auto& [first, cpus] = group;
                if (!heading)
                    std::printf("\nprograms that %s:\n", c == longer   ? "are longer than the step limit"
                                                         : c == no_fit ? "do not fit a CPU type's address space"
                                                                       : "reach one of the compiler's fixed capacities");
                heading = true;
                std::string why = first->why.substr(0, first->why.find('\n'));
                if (c == limit) why += " (" + set + ")";
                std::printf("  %s (%s): %s\n", label(*p).c_str(), cpus.c_str(), why.c_str());
            }
        }
    }

    // Builds that ran again with the larger step limit (or past that, the
    // largest) and then ended, by option set, with their outcome.
    heading = false;
    for (const auto& p : programs_) {
        std::map<std::string, std::string> groups;   // option set -> CPU types and outcomes
        for (const Build& b : p->builds)
            if (b.rerun && b.result.stop != Stop::endless && b.result.stop != Stop::overtime)
                groups[b.set->name] += std::string(groups[b.set->name].empty() ? "" : ",") + b.cpu + " " +
                                       category_name(b.category) + (b.largest ? " (the largest limit)" : "");
        for (const auto& [set, cpus] : groups) {
            if (!heading)
                std::printf("\nbuilds that end only when run again with %lu steps (past the step limit, %lu), or "
                            "past that too with the largest limit, %lu:\n",
                            kRerunLimit, csrun::kSteps, kLargestLimit);
            heading = true;
            std::printf("  %s, %s: %s\n", label(*p).c_str(), set.c_str(), cpus.c_str());
        }
    }

    // Each failure: a program's builds of one outcome and option set.
    bool failed = false;
    for (const auto& p : programs_) {
        std::map<std::pair<int, std::string>, std::vector<const Build*>> groups;
        for (const Build& b : p->builds)
            if (!explained(b.category)) groups[{b.category, b.set->name}].push_back(&b);
        for (const auto& [key, builds] : groups) {
            if (!failed)
                std::printf(suite_run(s_) ? "\nfailures (sources kept in %s/TEST, the test's path without .c):\n"
                                          : "\nfailures (sources kept in %s/SEED):\n",
                            s_.keep.c_str());
            failed = true;
            std::string cpus;
            for (const Build* b : builds) cpus += (cpus.empty() ? "" : ",") + std::string(b->cpu);
            const Build& b = *builds.front();
            std::printf("- %s: %s, %s, %s\n", category_title(Category(key.first)), label(*p).c_str(),
                        key.second.c_str(), cpus.c_str());
            std::string why = b.why;
            while (!why.empty() && why.back() == '\n') why.pop_back();
            std::string indented;
            for (char c : why.substr(0, 600)) indented += c == '\n' ? std::string("\n    ") : std::string(1, c);
            std::printf("    %s\n", indented.c_str());
            const bool reference = b.set == &kReference;
            const std::string program = p->test.empty() ? "--seeds=" + std::to_string(p->seed)
                                                        : "--suite=" + s_.suite + " --tests=" + p->test;
            std::printf("    repeat: %s %s --cpus=%s%s%s%s%s\n", s_.self.c_str(), program.c_str(), cpus.c_str(),
                        reference ? "" : " --sets=", reference ? "" : b.set->name,
                        s_.list_generator ? " --generator=list"
                        : s_.bitfields    ? " --generator=bitfields"
                        : s_.flow         ? " --generator=flow"
                        : s_.idioms       ? " --generator=idioms"
                                          : "",
                        with_m68k(s_) || suite_run(s_) ? "" : " --reference=host");
        }
    }
    if (!failed) std::printf("\nno failures\n");
    return failed ? 1 : 0;
}
int run_campaign(const Settings& s, std::map<std::string, TempDir>& support) {
    Campaign campaign(s, support);
    campaign.run();
    return campaign.report();
}

} // namespace qzcampaign
