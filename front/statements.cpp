// The statement parser: one statement at a time into trees written in
// record order, nesting limits, jump checks, return values, labels, and
// switch tables with their il_switch records.
#include "front/catalogue.h"
#include "front/debug_info.h"
#include "front/expr.h"
#include "front/parser.h"
#include "front/state_reset.h"
#include "front/run.h"

#include <map>

namespace front {

void local_declarations_entry(FeRun& fe);   // decl_parser.cpp

namespace {

struct Case {
    std::int32_t value;
    std::uint16_t label;
};


// Syntax errors of one statement of a block: after its first 2500 the
// further ones (of the statement parser, the expressions and type names in
// it, its sub-statements, and the ends of blocks that no statement follows)
// are not reported until the next statement of a block begins. A block's
// own list of statements starts afresh with each of them. Declarations at
// the head of a block follow the declaration parser's own rule.

[[noreturn]] void fatal(FeRun& fe, int number) {
    fe_msg_here(fe, number);
    fe_stop(4);
}

// The record's number goes into the node's first four bytes, and the node is freed once written,
// so nothing may keep a pointer to it.
void write_simple(FeRun& fe, std::uint8_t code, std::uint32_t number = 0, std::uint8_t type = 0) {
    FeNode* n = il_new_node(fe, code);
    node_set_u32(n, 0, number);
    node_type(n) = type;
    il_emit_tree(fe, n);
    il_free(0, n);
}

// An absent tree still gets a record, N_NULL, so that the operand keeps its place: `for (;;)`
// writes one for each of its three expressions.
void write_tree(FeRun& fe, FeNode* t) {
    if (!t) {
        write_simple(fe, N_NULL);
        return;
    }
    il_emit_tree(fe, t);
    il_free(0, t);
}

bool tok(FeRun& fe, int delc) { return fe.lx.cur.delc == delc; }

// Skips to and over the next ";", stopping before "}" or a token that
// begins a statement other than an expression statement ("{" or a statement
// keyword), or the end of input.
void skip_statement(FeRun& fe) {
    while (!fe.lx.cur.endc) {
        // Code 12 is the else keyword, as st_if tests it. No statement can begin with it, so the
        // skip passes over it instead of halting there.
        if (tok(fe, 6) || tok(fe, 5) || (fe.lx.cur.ctrc && fe.lx.cur.ctrc != 12)) return;
        if (tok(fe, 10)) {
            next_token(fe);
            return;
        }
        next_token(fe);
    }
}

void syntax(FeRun& fe) {
    // The message quotes the current token, so it has to come before the skip moves on.
    fe_msg_here(fe, 2500, fe.lx.cur.text.c_str());
    skip_statement(fe);
}

void expect_semicolon(FeRun& fe) {
    if (tok(fe, 10)) next_token(fe);
    else syntax(fe);
}

void open_paren(FeRun& fe) {
    if (tok(fe, 3)) next_token(fe);
    else fe_msg_here(fe, 2312);
}

bool close_paren(FeRun& fe) {
    if (tok(fe, 4)) {
        next_token(fe);
        return true;
    }
    syntax(fe);
    return false;
}

// A null tree passes as scalar, so an expression that gave no tree does not also draw a type
// message.
bool scalar(FeNode* n) { return !n || ex_is_scalar(n); }

void statement(FeRun& fe);

// A loop's body: break and continue are allowed inside it.
void loop_body(FeRun& fe) {
    // These are counts, not flags, so leaving an inner loop does not forbid break and continue in
    // the loop around it.
    ++fe.st.break_depth;
    ++fe.st.continue_depth;
    statement(fe);
    --fe.st.break_depth;
    --fe.st.continue_depth;
}

// Counts open while, do, for, if and switch statements together for as long as the guard lives, so
// every early return lowers the count again. The 33rd level is fatal.
struct Nest {
    FeRun& fe;
    explicit Nest(FeRun& run) : fe(run) {
        if (++fe.st.stmt_nest > 32) fatal(fe, 3000);
    }
    ~Nest() { --fe.st.stmt_nest; }
    // A copy would lower the count a second time when destroyed.
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
};

// The parameters of function type `fn` that arrive promoted
// (cat_received_param): each is narrowed into the local of its declared
// type, the local described in the body's scope, before the body's first
// declaration or statement.
void narrow_received_params(FeRun& fe, const TypeBlock* fn) {
    for (const ProtoArg* a = fn->params; a; a = a->next) {
        SymEntry* received = a->ptsymep;
        // Types are compared by type block address. A parameter whose received entry already has
        // the declared block needs no narrowing, and none is done when the name finds no separate
        // local.
        if (!received || received->type == a->type) continue;
        SymEntry* local = find_ordinary(fe, a->name);
        if (!local || local == received) continue;
        outDSY(fe, local);
        write_tree(fe, ex_narrowed_param(fe, local, received));
    }
}

// A compound statement; `fn` is the function's type for the function
// body, else null.
void compound(FeRun& fe, const TypeBlock* fn = nullptr) {
    // The function body is level 1, since st_function_body zeroes the count, so a 33rd nested
    // block is fatal.
    if (fe.st.block_nest >= 32) fatal(fe, 3001);
    ++fe.st.block_nest;
    int number = cat_open_block(fe);
    write_simple(fe, N_BLOCK, static_cast<std::uint32_t>(number));
    outDPS(fe, 0x04, static_cast<std::uint16_t>(number));
    if (fn) narrow_received_params(fe, fn);
    next_token(fe);   // "{"
    // A 2500 in the block's declarations counts as this statement's own.
    StmtSyntax outer = fe.st.syntax;
    // st_syntax_report raises this count for every 2500 it lets through, even under kNoStatement,
    // which never changes to kStatementReported by itself. Comparing the count afterwards is thus
    // the way to learn that a declaration reported one. If none did, the outer state comes back,
    // and it governs the closing-brace message of a block without statements.
    std::uint64_t reported_before = fe.st.syntax_count;
    fe.st.syntax = kNoStatement;
    local_declarations_entry(fe);
    fe.st.syntax = fe.st.syntax_count != reported_before ? kStatementReported : outer;
    while (!tok(fe, 6) && !fe.lx.cur.endc) {
        fe.st.syntax = kInStatement;
        std::uint64_t before = fe.lx.token_count;
        statement(fe);
        if (fe.lx.token_count == before && !tok(fe, 6) && !fe.lx.cur.endc) next_token(fe);   // always make progress
    }
    bool closed = tok(fe, 6);
    if (!closed) fe_msg_here(fe, 2500, fe.lx.cur.text.c_str());
    // The end records are written even when the "}" is missing, so each block start keeps its
    // matching end with the same number.
    write_simple(fe, N_E_BLOCK);
    outDPS(fe, 0x84, static_cast<std::uint16_t>(number));
    cat_close_block(fe);
    --fe.st.block_nest;
    // The "}" is passed only now, so that directives behind a function
    // body (#pragma section, #pragma asm) are read at file level.
    if (closed) next_token(fe);
}

// Gives one entry per label name within a function, whether a goto or the definition comes first.
// The position stored here is that of the first mention; the definition later overwrites it, so a
// label left undefined is reported where it was first used.
SymEntry* label_entry(FeRun& fe, const Wd& w) {
    auto it = fe.st.labels.find(w.text);
    if (it != fe.st.labels.end()) return it->second;
    int len = static_cast<int>(w.text.size());
    SymEntry* e = sy_enter(fe, sy_hash(w.text.data(), len), kLabel, w.text.data(), len, 0);
    e->vtfileno = static_cast<std::uint16_t>(w.file);
    e->vtlineno = w.line;
    e->vtlistno = w.list;
    fe.st.labels[w.text] = e;
    return e;
}

// The condition is parsed before the body but written after it, so its tree is held while the
// body's records go out: N_WHILE, body, condition.
void st_while(FeRun& fe) {
    Nest n(fe);
    write_simple(fe, N_WHILE);
    next_token(fe);
    open_paren(fe);
    FeNode* c = ex_expression(fe);
    if (c && !scalar(c)) fe_msg_here(fe, 2310);
    close_paren(fe);
    loop_body(fe);
    write_tree(fe, c);
}

void st_do(FeRun& fe) {
    Nest n(fe);
    write_simple(fe, N_DO);
    next_token(fe);
    loop_body(fe);
    // Code 2 is the while keyword. Without it N_NULL takes the condition's place, so the N_DO
    // record still has its operand.
    if (fe.lx.cur.ctrc != 2) {
        syntax(fe);
        write_simple(fe, N_NULL);
        return;
    }
    next_token(fe);
    open_paren(fe);
    FeNode* c = ex_expression(fe);
    if (c && !scalar(c)) fe_msg_here(fe, 2310);
    close_paren(fe);
    write_tree(fe, c);
    // A missing semicolon here skips nothing, unlike expect_semicolon; the next statement starts
    // at the current token.
    if (tok(fe, 10)) next_token(fe);
    else fe_msg_here(fe, 2313);
}

void st_for(FeRun& fe) {
    Nest n(fe);
    // For loops have a tighter limit of their own: the 17th open one is fatal even though Nest
    // would allow 32 levels.
    if (++fe.st.for_nest > 16) fatal(fe, 3014);
    write_simple(fe, N_FOR);
    next_token(fe);
    open_paren(fe);
    FeNode* init = tok(fe, 10) ? nullptr : ex_expression(fe);
    // The initial expression is written at once, but the other two wait until after the body, step
    // first. `for (i = 0; i < 8; i++) f();` gives N_FOR, `i = 0`, the body, `i++`, `i < 8`.
    write_tree(fe, init);
    FeNode* cond = nullptr;
    FeNode* step = nullptr;
    // After a syntax error in the header the expressions not yet read stay null and are written as
    // N_NULL, and the body is still parsed.
    if (!tok(fe, 10)) syntax(fe);
    else {
        next_token(fe);
        cond = tok(fe, 10) ? nullptr : ex_expression(fe);
        if (cond && !scalar(cond)) fe_msg_here(fe, 2310);
        if (!tok(fe, 10)) syntax(fe);
        else {
            next_token(fe);
            step = tok(fe, 4) ? nullptr : ex_expression(fe);
            close_paren(fe);
        }
    }
    loop_body(fe);
    write_tree(fe, step);
    write_tree(fe, cond);
    --fe.st.for_nest;
}

void st_if(FeRun& fe) {
    Nest n(fe);
    write_simple(fe, N_IF);
    next_token(fe);
    open_paren(fe);
    FeNode* c = ex_expression(fe);
    if (c) {
        if (!scalar(c)) fe_msg_here(fe, 2314);
        else if (ex_all_constant(c)) fe_msg_here(fe, 4);
    }
    close_paren(fe);
    write_tree(fe, c);
    statement(fe);
    // An inner if reaches this test before the outer one does, which binds an else to the nearest
    // if. Without an else, N_EMPTY fills the second branch.
    if (fe.lx.cur.ctrc == 12) {
        next_token(fe);
        statement(fe);
    } else {
        write_simple(fe, N_EMPTY);
    }
}

void write_switch(FeRun& fe, SwitchTable& t) {
    // The buffer must be flushed first, as ftell does not count bytes still waiting in it and the
    // key would hold too low an offset.
    buflsh(fe.out.sw);
    long pos = std::ftell(fe.out.sw.fp);
    // Keys go in at the front, so the list runs from the last written table to the first. An inner
    // switch is written before the one around it.
    if (fe.ctl) fe.ctl->keys.insert(fe.ctl->keys.begin(), cm_key_entry{static_cast<std::uint32_t>(pos), static_cast<std::uint16_t>(t.number)});
    bufwrt_be(fe.out.sw, static_cast<std::uint32_t>(t.number), 2);
    // The default label is present only when this flag is 1, so a reader must test it before
    // finding the case count. With a default and two cases the record takes 2 + 1 + 2 + 2 + 2 x 6
    // = 19 bytes.
    std::uint8_t flag = t.has_default ? 1 : 0;
    bufwrt(fe.out.sw, &flag, 1);
    if (t.has_default) bufwrt_be(fe.out.sw, t.default_label, 2);
    bufwrt_be(fe.out.sw, static_cast<std::uint32_t>(t.cases.size()), 2);
    for (const auto& c : t.cases) {
        bufwrt_be(fe.out.sw, static_cast<std::uint32_t>(c.first), 4);
        bufwrt_be(fe.out.sw, c.second, 2);
    }
}

void st_switch(FeRun& fe) {
    Nest n(fe);
    // Two separate limits apply: this number is not lowered when a switch ends, so it bounds the
    // total at 256, while the stack size bounds the switches open at once to 16.
    if (++fe.st.switch_count > 256) fatal(fe, 3013);
    if (fe.st.switches.size() >= 16) fatal(fe, 3022);
    SwitchTable t;
    t.number = fe.st.switch_count;
    fe.st.switches.push_back(t);
    write_simple(fe, N_SWITCH, static_cast<std::uint32_t>(t.number));
    next_token(fe);
    open_paren(fe);
    FeNode* e = ex_expression(fe);
    if (e) {
        if (ex_all_constant(e)) fe_msg_here(fe, 4);
        std::uint8_t ty = node_type(e);
        // The selector is brought to one of few types: 0x20 and above is an error and becomes int,
        // the T_LONG group becomes plain T_LONG, and others above 7 become T_INT. Types up to 7
        // stay as they are.
        if (ty >= 0x20) {
            fe_msg_here(fe, 2311);
            e = ex_cast_to(fe, e, ty_basic(fe, T_INT));
        } else if ((ty & 0xF8) == T_LONG) {
            if (ty != T_LONG) e = ex_cast_to(fe, e, ty_basic(fe, T_LONG));
        } else if (ty > 7) {
            if (ty != T_INT) e = ex_cast_to(fe, e, ty_basic(fe, T_INT));
        }
        // The type is stored in the stack's entry, since push_back copied `t`. It must be set
        // before the body is parsed, because st_case narrows its values by it.
        fe.st.switches.back().type = node_type(e);
    }
    close_paren(fe);
    write_tree(fe, e);
    // Only break is enabled; a continue inside a switch still needs a loop around it.
    ++fe.st.break_depth;
    statement(fe);
    --fe.st.break_depth;
    // The table is complete only after the body, when all case labels are known. It is copied
    // because the pop destroys the entry.
    SwitchTable done = fe.st.switches.back();
    fe.st.switches.pop_back();
    write_switch(fe, done);
}

void st_case(FeRun& fe) {
    next_token(fe);
    FeNode* e = ex_conditional_entry(fe);
    if (fe.lx.cur.othc != 10) {
        syntax(fe);
        if (e) il_free(0, e);
        return;
    }
    next_token(fe);
    // Outside a switch the label is reported and dropped, but the statement behind it is still
    // parsed as usual.
    if (fe.st.switches.empty()) {
        fe_msg_here(fe, 2300);
        if (e) il_free(0, e);
        statement(fe);
        return;
    }
    if (!e) {
        statement(fe);
        return;
    }
    if (!ex_integral_constant(e)) {
        fe_msg_here(fe, 2306);
        il_free(0, e);
        statement(fe);
        return;
    }
    e = cf_fold(fe, e);
    std::int32_t v = static_cast<std::int32_t>(node_u32(e, 0));
    il_free(0, e);
    SwitchTable& t = fe.st.switches.back();
    // Unless the selector is long, values wrap to 16 bits before the duplicate test: 65535 becomes
    // -1, so `case 65535` and `case -1` clash in an int switch but not in a long one.
    if ((t.type & 0xF8) != T_LONG) v = static_cast<std::int16_t>(v & 0xFFFF);
    // The limit is tested before the search for duplicates, so once 511 values are stored even a
    // repeated one is fatal.
    if (t.cases.size() >= 511) fatal(fe, 3017);
    std::uint16_t label = static_cast<std::uint16_t>(fe_new_label(fe));
    if (t.cases.count(v)) {
        fe_msg_here(fe, 2307);
        ++fe.out.suppress;
        statement(fe);
        --fe.out.suppress;
        return;
    }
    t.cases[v] = label;
    write_simple(fe, N_CLABEL, label);
    statement(fe);
}

void st_default(FeRun& fe) {
    next_token(fe);
    if (fe.lx.cur.othc != 10) {
        syntax(fe);
        return;
    }
    next_token(fe);
    if (fe.st.switches.empty()) {
        fe_msg_here(fe, 2301);
        statement(fe);
        return;
    }
    SwitchTable& t = fe.st.switches.back();
    // A second default leaves the first one's label in the table, and its statement is parsed
    // without a label record.
    if (t.has_default) {
        fe_msg_here(fe, 2308);
        statement(fe);
        return;
    }
    t.has_default = true;
    t.default_label = static_cast<std::uint16_t>(fe_new_label(fe));
    write_simple(fe, N_DLABEL, t.default_label);
    statement(fe);
}

void st_return(FeRun& fe) {
    SymEntry* f = current_function(fe);
    if (!f) {
        fe_msg_here(fe, 4256);
        fe_stop(5);
    }
    next_token(fe);
    // A function without a usable return type is taken to return int.
    TypeBlock* rt = f->type && f->type->link ? f->type->link : ty_basic(fe, T_INT);
    if ((rt->tbtype & 0xF8) == T_VOID) {
        // A value returned from a void function is parsed only to get past it; its tree is freed
        // and the plain return is written.
        if (!tok(fe, 10)) {
            fe_msg_here(fe, 2305);
            FeNode* e = ex_expression(fe);
            if (e) il_free(0, e);
        }
        write_simple(fe, N_RETURN, 0, T_VOID);
        write_simple(fe, N_NULL);
        expect_semicolon(fe);
        return;
    }
    // Set before the value is looked at, so a return whose value is missing or unreadable also
    // counts for st_returned_value.
    fe.st.returned_value = true;
    if (tok(fe, 10)) {
        fe_msg_here(fe, 15);
        write_simple(fe, N_RETURN, 0, T_VOID);
        write_simple(fe, N_NULL);
        next_token(fe);
        return;
    }
    FeNode* e = ex_expression(fe);
    if (!e) {
        write_simple(fe, N_RETURN, 0, T_VOID);
        write_simple(fe, N_NULL);
        skip_statement(fe);
        return;
    }
    fe.st.returned_value = true;
    std::uint8_t rc = rt->tbtype & 0xF8;
    bool r_ptr = rc >= T_POINTER, v_ptr = ex_is_address(e) || node_type(e) >= T_POINTER;
    if (r_ptr || v_ptr) {
        // An address must point to a compatible type unless the function returns a pointer to
        // void. Any other value must be a null pointer constant, and is cast to the return type
        // even after the error. Structures pass only when both sides share a descriptor.
        if (rc == T_POINTER && ex_is_address(e)) {
            bool void_target = rt->link && (rt->link->tbtype & 0xF8) == T_VOID;
            if (!ty_pointer_compatible(fe, rt, node_tb(fe, e)) && !void_target) fe_msg_here(fe, 1017);
        } else if (rc == T_POINTER) {
            if (!ex_null_pointer_constant(fe, e)) fe_msg_here(fe, 2316);
            e = ex_cast_to(fe, e, rt);
        } else if ((rc == T_STRUCT_B || rc == T_STRUCT_W) && ty_descriptor(rt) == ty_descriptor(node_tb(fe, e))) {
        } else {
            fe_msg_here(fe, 2316);
        }
    } else if ((node_type(e) & 0xFC) != (rt->tbtype & 0xFC)) {
        fe_msg_here(fe, 8);
        e = ex_cast_to(fe, e, ty_basic(fe, static_cast<std::uint8_t>(rt->tbtype & 0xFC)));
    }
    // This node copies its type from the value, so it is built after the casts, yet it is written
    // ahead of the value's tree.
    FeNode* r = il_new_node(fe, N_RETURN);
    node_type(r) = node_type(e);
    node_tblock(r) = node_tblock(e);
    il_emit_tree(fe, r);
    il_free(0, r);
    write_tree(fe, e);
    expect_semicolon(fe);
}

void statement(FeRun& fe) {
    if (cm_signal()) cm_interrupt_exit();
    // A reference to the live token: it follows every next_token, which is why the label name is
    // copied below, and it shows the name again after push_back_token.
    const Wd& w = fe.lx.cur;
    if (w.endc) return;
    // A name may begin a label or an expression, and only the token after it tells which. Without
    // a colon that token is pushed back and the dispatch below starts from the name.
    if (w.varc == 1 || w.typc == 12) {
        Wd name = w;
        next_token(fe);
        if (fe.lx.cur.othc == 10) {
            next_token(fe);
            SymEntry* l = label_entry(fe, name);
            if (l->vrflag & 0x02) {
                report_msg(fe, name.file, name.line, 2302, nullptr);
                statement(fe);
                return;
            }
            // Bit 0x02 marks the label as defined; a second definition and st_function_labels both
            // test it.
            l->vrflag |= 0x02;
            l->vrintrno = static_cast<std::uint16_t>(fe_new_label(fe));
            l->vtfileno = static_cast<std::uint16_t>(name.file);
            l->vtlineno = name.line;
            l->vtlistno = name.list;
            // Label and goto records both carry the symbol number, so a forward goto can be
            // written before the label is defined. The internal number assigned above reaches the
            // output in the label's own record.
            write_simple(fe, N_GLABEL, l->vrsymtno);
            outDLBL(fe, l);
            statement(fe);
            return;
        }
        push_back_token(fe);
    }
    switch (w.ctrc) {
    case 1: st_do(fe); return;
    case 2: st_while(fe); return;
    case 3: st_for(fe); return;
    case 4: st_switch(fe); return;
    case 5: st_case(fe); return;
    case 6: st_default(fe); return;
    case 7:
        next_token(fe);
        if (fe.st.break_depth > 0) write_simple(fe, N_BREAK);
        else fe_msg_here(fe, 2304);
        expect_semicolon(fe);
        return;
    case 8:
        next_token(fe);
        if (fe.st.continue_depth > 0) write_simple(fe, N_CONTINUE);
        else fe_msg_here(fe, 2303);
        expect_semicolon(fe);
        return;
    case 9: st_if(fe); return;
    case 10: st_return(fe); return;
    case 11: {
        next_token(fe);
        if (fe.lx.cur.varc != 1 && fe.lx.cur.typc != 12) {
            syntax(fe);
            return;
        }
        SymEntry* l = label_entry(fe, fe.lx.cur);
        l->referenced = true;
        next_token(fe);
        write_simple(fe, N_GOTO, l->vrsymtno);
        expect_semicolon(fe);
        return;
    }
    default: break;
    }
    if (tok(fe, 5)) {
        compound(fe);
        return;
    }
    if (tok(fe, 10)) {
        write_simple(fe, N_EMPTY);
        next_token(fe);
        return;
    }
    if (w.stac & 0x01) {
        FeNode* e = ex_expression(fe);
        // An expression that gave no tree writes no record here, not even N_NULL.
        if (e) {
            il_emit_tree(fe, e);
            il_free(0, e);
        }
        expect_semicolon(fe);
        return;
    }
    syntax(fe);
}

// Label records share the symbol stream with the other symbols and are told apart by kind 11.
// Apart from the name they take 12 bytes, so a label `done` needs 16.
void write_label_record(FeRun& fe, SymEntry* l) {
    bufwrt_be(fe.out.sym, l->vrsymtno, 2);
    bufwrt_be(fe.out.sym, l->sec1, 2);
    std::uint8_t k = 11;
    bufwrt(fe.out.sym, &k, 1);
    bufwrt_be(fe.out.sym, l->vrintrno, 2);
    std::string name = l->name ? l->name->text : std::string();
    std::uint8_t n = static_cast<std::uint8_t>(name.size());
    bufwrt(fe.out.sym, &n, 1);
    bufwrt(fe.out.sym, name.data(), static_cast<int>(name.size()));
    std::uint8_t zero[4] = {0, 0, 0, 0};
    bufwrt(fe.out.sym, zero, 4);
}

} // namespace

// The function body: a compound statement at block level 1.
void st_function_body(FeRun& fe, const TypeBlock* fn) {
    fe.st.returned_value = false;
    fe.st.labels.clear();
    fe.st.block_nest = 0;
    fe.st.syntax = kInStatement;
    compound(fe, fn);
    fe.st.syntax = kNoStatement;
}

// Returns whether a 2500 may be reported now. The first one in a statement moves the state to
// kStatementReported, which silences the rest; under kNoStatement each one passes. Silenced errors
// are not counted.
bool st_syntax_report(FeRun& fe) {
    if (fe.st.syntax == kStatementReported) return false;
    if (fe.st.syntax == kInStatement) fe.st.syntax = kStatementReported;
    ++fe.st.syntax_count;
    return true;
}

bool st_returned_value(FeRun& fe) { return fe.st.returned_value; }

// Labels of the function that just closed: their records, and 2309 for a
// label used but never defined.
void st_function_labels(FeRun& fe) {
    for (auto& kv : fe.st.labels) {
        SymEntry* l = kv.second;
        if (!(l->vrflag & 0x02)) {
            report_msg(fe, l->vtfileno, l->vtlineno, 2309, nullptr);
        } else {
            write_label_record(fe, l);
        }
        // Unlinking takes the label out of the symbol table, so the next function can use the same
        // name afresh.
        sy_unlink(fe, l);
    }
    fe.st.labels.clear();
}

} // namespace front
