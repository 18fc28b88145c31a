// The statement parser: one statement at a time into trees written in
// record order, nesting limits, jump checks, return values, labels, and
// switch tables with their il_switch records.
#include "front/catalogue.h"
#include "front/debug_info.h"
#include "front/expr.h"
#include "front/parser.h"
#include "front/state_reset.h"

#include <map>

namespace front {

void local_declarations_entry();   // decl_parser.cpp
extern int il_suppress;            // tree_writer.cpp

namespace {

struct Case {
    std::int32_t value;
    std::uint16_t label;
};

struct SwitchTable {
    int number = 0;
    bool has_default = false;
    std::uint16_t default_label = 0;
    std::uint8_t type = T_INT;
    std::map<std::int32_t, std::uint16_t> cases;
};

int g_stmt_nest = 0;
int g_block_nest = 0;
int g_for_nest = 0;
int g_switch_count = 0;
int g_break_depth = 0;
int g_continue_depth = 0;
std::vector<SwitchTable> g_switches;
bool g_returned_value = false;
std::map<std::string, SymEntry*> g_labels;

// Syntax errors of one statement of a block: after its first 2500 the
// further ones (of the statement parser, the expressions and type names in
// it, its sub-statements, and the ends of blocks that no statement follows)
// are not reported until the next statement of a block begins. A block's
// own list of statements starts afresh with each of them. Declarations at
// the head of a block follow the declaration parser's own rule.
enum StmtSyntax { kNoStatement, kInStatement, kReported };
StmtSyntax g_stmt_syntax = kNoStatement;
std::uint64_t g_syntax_count = 0;   // 2500s reported so far

[[noreturn]] void fatal(int number) {
    fe_msg_here(number);
    fe_stop(4);
}

void write_simple(std::uint8_t code, std::uint32_t number = 0, std::uint8_t type = 0) {
    FeNode* n = il_new_node(code);
    node_set_u32(n, 0, number);
    node_type(n) = type;
    il_emit_tree(n);
    il_free(0, n);
}

void write_tree(FeNode* t) {
    if (!t) {
        write_simple(N_NULL);
        return;
    }
    il_emit_tree(t);
    il_free(0, t);
}

bool tok(int delc) { return wd_cur.delc == delc; }

// Skips to and over the next ";", stopping before "}" or a token that
// begins a statement other than an expression statement ("{" or a statement
// keyword), or the end of input.
void skip_statement() {
    while (!wd_cur.endc) {
        if (tok(6) || tok(5) || (wd_cur.ctrc && wd_cur.ctrc != 12)) return;
        if (tok(10)) {
            next_token();
            return;
        }
        next_token();
    }
}

void syntax() {
    fe_msg_here(2500, wd_cur.text.c_str());
    skip_statement();
}

void expect_semicolon() {
    if (tok(10)) next_token();
    else syntax();
}

void open_paren() {
    if (tok(3)) next_token();
    else fe_msg_here(2312);
}

bool close_paren() {
    if (tok(4)) {
        next_token();
        return true;
    }
    syntax();
    return false;
}

bool scalar(FeNode* n) { return !n || ex_is_scalar(n); }

void statement();

struct Nest {
    Nest() {
        if (++g_stmt_nest > 32) fatal(3000);
    }
    ~Nest() { --g_stmt_nest; }
};

// The parameters of function type `fn` that arrive promoted
// (cat_received_param): each is narrowed into the local of its declared
// type, the local described in the body's scope, before the body's first
// declaration or statement.
void narrow_received_params(const TypeBlock* fn) {
    for (const ProtoArg* a = fn->params; a; a = a->next) {
        SymEntry* received = a->ptsymep;
        if (!received || received->type == a->type) continue;
        SymEntry* local = find_ordinary(a->name);
        if (!local || local == received) continue;
        outDSY(local);
        write_tree(ex_narrowed_param(local, received));
    }
}

// A compound statement; `fn` is the function's type for the function
// body, else null.
void compound(const TypeBlock* fn = nullptr) {
    if (g_block_nest >= 32) fatal(3001);
    ++g_block_nest;
    int number = cat_open_block();
    write_simple(N_BLOCK, static_cast<std::uint32_t>(number));
    outDPS(0x04, static_cast<std::uint16_t>(number));
    if (fn) narrow_received_params(fn);
    next_token();   // "{"
    // A 2500 in the block's declarations counts as this statement's own.
    StmtSyntax outer = g_stmt_syntax;
    std::uint64_t reported_before = g_syntax_count;
    g_stmt_syntax = kNoStatement;
    local_declarations_entry();
    g_stmt_syntax = g_syntax_count != reported_before ? kReported : outer;
    while (!tok(6) && !wd_cur.endc) {
        g_stmt_syntax = kInStatement;
        std::uint64_t before = lx_token_count;
        statement();
        if (lx_token_count == before && !tok(6) && !wd_cur.endc) next_token();   // always make progress
    }
    bool closed = tok(6);
    if (!closed) fe_msg_here(2500, wd_cur.text.c_str());
    write_simple(N_E_BLOCK);
    outDPS(0x84, static_cast<std::uint16_t>(number));
    cat_close_block();
    --g_block_nest;
    // The "}" is passed only now, so that directives behind a function
    // body (#pragma section, #pragma asm) are read at file level.
    if (closed) next_token();
}

SymEntry* label_entry(const Wd& w) {
    auto it = g_labels.find(w.text);
    if (it != g_labels.end()) return it->second;
    int len = static_cast<int>(w.text.size());
    SymEntry* e = sy_enter(sy_hash(w.text.data(), len), kLabel, w.text.data(), len, 0);
    e->vtfileno = static_cast<std::uint16_t>(w.file);
    e->vtlineno = w.line;
    e->vtlistno = w.list;
    g_labels[w.text] = e;
    return e;
}

void st_while() {
    Nest n;
    write_simple(N_WHILE);
    next_token();
    open_paren();
    FeNode* c = ex_expression();
    if (c && !scalar(c)) fe_msg_here(2310);
    close_paren();
    ++g_break_depth;
    ++g_continue_depth;
    statement();
    --g_break_depth;
    --g_continue_depth;
    write_tree(c);
}

void st_do() {
    Nest n;
    write_simple(N_DO);
    next_token();
    ++g_break_depth;
    ++g_continue_depth;
    statement();
    --g_break_depth;
    --g_continue_depth;
    if (wd_cur.ctrc != 2) {
        syntax();
        write_simple(N_NULL);
        return;
    }
    next_token();
    open_paren();
    FeNode* c = ex_expression();
    if (c && !scalar(c)) fe_msg_here(2310);
    close_paren();
    write_tree(c);
    if (tok(10)) next_token();
    else fe_msg_here(2313);
}

void st_for() {
    Nest n;
    if (++g_for_nest > 16) fatal(3014);
    write_simple(N_FOR);
    next_token();
    open_paren();
    FeNode* init = tok(10) ? nullptr : ex_expression();
    write_tree(init);
    FeNode* cond = nullptr;
    FeNode* step = nullptr;
    if (!tok(10)) syntax();
    else {
        next_token();
        cond = tok(10) ? nullptr : ex_expression();
        if (cond && !scalar(cond)) fe_msg_here(2310);
        if (!tok(10)) syntax();
        else {
            next_token();
            step = tok(4) ? nullptr : ex_expression();
            close_paren();
        }
    }
    ++g_break_depth;
    ++g_continue_depth;
    statement();
    --g_break_depth;
    --g_continue_depth;
    write_tree(step);
    write_tree(cond);
    --g_for_nest;
}

void st_if() {
    Nest n;
    write_simple(N_IF);
    next_token();
    open_paren();
    FeNode* c = ex_expression();
    if (c) {
        if (!scalar(c)) fe_msg_here(2314);
        else if (ex_all_constant(c)) fe_msg_here(4);
    }
    close_paren();
    write_tree(c);
    statement();
    if (wd_cur.ctrc == 12) {
        next_token();
        statement();
    } else {
        write_simple(N_EMPTY);
    }
}

void write_switch(SwitchTable& t) {
    buflsh(fe_switch);
    long pos = std::ftell(fe_switch.fp);
    if (fe_ctl) fe_ctl->keys.insert(fe_ctl->keys.begin(), cm_key_entry{static_cast<std::uint32_t>(pos), static_cast<std::uint16_t>(t.number)});
    bufwrt_be(fe_switch, static_cast<std::uint32_t>(t.number), 2);
    std::uint8_t flag = t.has_default ? 1 : 0;
    bufwrt(fe_switch, &flag, 1);
    if (t.has_default) bufwrt_be(fe_switch, t.default_label, 2);
    bufwrt_be(fe_switch, static_cast<std::uint32_t>(t.cases.size()), 2);
    for (const auto& c : t.cases) {
        bufwrt_be(fe_switch, static_cast<std::uint32_t>(c.first), 4);
        bufwrt_be(fe_switch, c.second, 2);
    }
}

void st_switch() {
    Nest n;
    if (++g_switch_count > 256) fatal(3013);
    if (g_switches.size() >= 16) fatal(3022);
    SwitchTable t;
    t.number = g_switch_count;
    g_switches.push_back(t);
    write_simple(N_SWITCH, static_cast<std::uint32_t>(t.number));
    next_token();
    open_paren();
    FeNode* e = ex_expression();
    if (e) {
        if (ex_all_constant(e)) fe_msg_here(4);
        std::uint8_t ty = node_type(e);
        if (ty >= 0x20) {
            fe_msg_here(2311);
            e = ex_cast_to(e, ty_basic(T_INT));
        } else if ((ty & 0xF8) == T_LONG) {
            if (ty != T_LONG) e = ex_cast_to(e, ty_basic(T_LONG));
        } else if (ty > 7) {
            if (ty != T_INT) e = ex_cast_to(e, ty_basic(T_INT));
        }
        g_switches.back().type = node_type(e);
    }
    close_paren();
    write_tree(e);
    ++g_break_depth;
    statement();
    --g_break_depth;
    SwitchTable done = g_switches.back();
    g_switches.pop_back();
    write_switch(done);
}

void st_case() {
    next_token();
    FeNode* e = ex_conditional_entry();
    if (wd_cur.othc != 10) {
        syntax();
        if (e) il_free(0, e);
        return;
    }
    next_token();
    if (g_switches.empty()) {
        fe_msg_here(2300);
        if (e) il_free(0, e);
        statement();
        return;
    }
    if (!e) {
        statement();
        return;
    }
    if (!ex_integral_constant(e)) {
        fe_msg_here(2306);
        il_free(0, e);
        statement();
        return;
    }
    e = cf_fold(e);
    std::int32_t v = static_cast<std::int32_t>(node_u32(e, 0));
    il_free(0, e);
    SwitchTable& t = g_switches.back();
    if ((t.type & 0xF8) != T_LONG) v = static_cast<std::int16_t>(v & 0xFFFF);
    if (t.cases.size() >= 511) fatal(3017);
    std::uint16_t label = static_cast<std::uint16_t>(fe_new_label());
    if (t.cases.count(v)) {
        fe_msg_here(2307);
        ++il_suppress;
        statement();
        --il_suppress;
        return;
    }
    t.cases[v] = label;
    write_simple(N_CLABEL, label);
    statement();
}

void st_default() {
    next_token();
    if (wd_cur.othc != 10) {
        syntax();
        return;
    }
    next_token();
    if (g_switches.empty()) {
        fe_msg_here(2301);
        statement();
        return;
    }
    SwitchTable& t = g_switches.back();
    if (t.has_default) {
        fe_msg_here(2308);
        statement();
        return;
    }
    t.has_default = true;
    t.default_label = static_cast<std::uint16_t>(fe_new_label());
    write_simple(N_DLABEL, t.default_label);
    statement();
}

void st_return() {
    SymEntry* f = current_function();
    if (!f) {
        fe_msg_here(4256);
        fe_stop(5);
    }
    next_token();
    TypeBlock* rt = f->type && f->type->link ? f->type->link : ty_basic(T_INT);
    if ((rt->tbtype & 0xF8) == T_VOID) {
        if (!tok(10)) {
            fe_msg_here(2305);
            FeNode* e = ex_expression();
            if (e) il_free(0, e);
        }
        write_simple(N_RETURN, 0, T_VOID);
        write_simple(N_NULL);
        expect_semicolon();
        return;
    }
    g_returned_value = true;
    if (tok(10)) {
        fe_msg_here(15);
        write_simple(N_RETURN, 0, T_VOID);
        write_simple(N_NULL);
        next_token();
        return;
    }
    FeNode* e = ex_expression();
    if (!e) {
        write_simple(N_RETURN, 0, T_VOID);
        write_simple(N_NULL);
        skip_statement();
        return;
    }
    g_returned_value = true;
    std::uint8_t rc = rt->tbtype & 0xF8;
    bool r_ptr = rc >= T_POINTER, v_ptr = ex_is_address(e) || node_type(e) >= T_POINTER;
    if (r_ptr || v_ptr) {
        if (rc == T_POINTER && ex_is_address(e)) {
            bool void_target = rt->link && (rt->link->tbtype & 0xF8) == T_VOID;
            if (!ty_pointer_compatible(rt, node_tb(e)) && !void_target) fe_msg_here(1017);
        } else if (rc == T_POINTER) {
            if (!ex_null_pointer_constant(e)) fe_msg_here(2316);
            e = ex_cast_to(e, rt);
        } else if ((rc == T_STRUCT_B || rc == T_STRUCT_W) && ty_descriptor(rt) == ty_descriptor(node_tb(e))) {
        } else {
            fe_msg_here(2316);
        }
    } else if ((node_type(e) & 0xFC) != (rt->tbtype & 0xFC)) {
        fe_msg_here(8);
        e = ex_cast_to(e, ty_basic(static_cast<std::uint8_t>(rt->tbtype & 0xFC)));
    }
    FeNode* r = il_new_node(N_RETURN);
    node_type(r) = node_type(e);
    node_tblock(r) = node_tblock(e);
    il_emit_tree(r);
    il_free(0, r);
    write_tree(e);
    expect_semicolon();
}

void statement() {
    if (cm_signal()) cm_interrupt_exit();
    const Wd& w = wd_cur;
    if (w.endc) return;
    if (w.varc == 1 || w.typc == 12) {
        Wd name = w;
        next_token();
        if (wd_cur.othc == 10) {
            next_token();
            SymEntry* l = label_entry(name);
            if (l->vrflag & 0x02) {
                report_msg(name.file, name.line, 2302, nullptr);
                statement();
                return;
            }
            l->vrflag |= 0x02;
            l->vrintrno = static_cast<std::uint16_t>(fe_new_label());
            l->vtfileno = static_cast<std::uint16_t>(name.file);
            l->vtlineno = name.line;
            l->vtlistno = name.list;
            write_simple(N_GLABEL, l->vrsymtno);
            outDLBL(l);
            statement();
            return;
        }
        push_back_token();
    }
    switch (w.ctrc) {
    case 1: st_do(); return;
    case 2: st_while(); return;
    case 3: st_for(); return;
    case 4: st_switch(); return;
    case 5: st_case(); return;
    case 6: st_default(); return;
    case 7:
        next_token();
        if (g_break_depth > 0) write_simple(N_BREAK);
        else fe_msg_here(2304);
        expect_semicolon();
        return;
    case 8:
        next_token();
        if (g_continue_depth > 0) write_simple(N_CONTINUE);
        else fe_msg_here(2303);
        expect_semicolon();
        return;
    case 9: st_if(); return;
    case 10: st_return(); return;
    case 11: {
        next_token();
        if (wd_cur.varc != 1 && wd_cur.typc != 12) {
            syntax();
            return;
        }
        SymEntry* l = label_entry(wd_cur);
        l->referenced = true;
        next_token();
        write_simple(N_GOTO, l->vrsymtno);
        expect_semicolon();
        return;
    }
    default: break;
    }
    if (tok(5)) {
        compound();
        return;
    }
    if (tok(10)) {
        write_simple(N_EMPTY);
        next_token();
        return;
    }
    if (w.stac & 0x01) {
        FeNode* e = ex_expression();
        if (e) {
            il_emit_tree(e);
            il_free(0, e);
        }
        expect_semicolon();
        return;
    }
    syntax();
}

void write_label_record(SymEntry* l) {
    bufwrt_be(fe_sym, l->vrsymtno, 2);
    bufwrt_be(fe_sym, l->sec1, 2);
    std::uint8_t k = 11;
    bufwrt(fe_sym, &k, 1);
    bufwrt_be(fe_sym, l->vrintrno, 2);
    std::string name = l->name ? l->name->text : std::string();
    std::uint8_t n = static_cast<std::uint8_t>(name.size());
    bufwrt(fe_sym, &n, 1);
    bufwrt(fe_sym, name.data(), static_cast<int>(name.size()));
    std::uint8_t zero[4] = {0, 0, 0, 0};
    bufwrt(fe_sym, zero, 4);
}

} // namespace

// The function body: a compound statement at block level 1.
void st_function_body(const TypeBlock* fn) {
    g_returned_value = false;
    g_labels.clear();
    g_block_nest = 0;
    g_stmt_syntax = kInStatement;
    compound(fn);
    g_stmt_syntax = kNoStatement;
}

bool st_syntax_report() {
    if (g_stmt_syntax == kReported) return false;
    if (g_stmt_syntax == kInStatement) g_stmt_syntax = kReported;
    ++g_syntax_count;
    return true;
}

bool st_returned_value() { return g_returned_value; }

// Labels of the function that just closed: their records, and 2309 for a
// label used but never defined.
void st_function_labels() {
    for (auto& kv : g_labels) {
        SymEntry* l = kv.second;
        if (!(l->vrflag & 0x02)) {
            report_msg(l->vtfileno, l->vtlineno, 2309, nullptr);
        } else {
            write_label_record(l);
        }
        sy_unlink(l);
    }
    g_labels.clear();
}

// Program-start state (see state_reset.h).
void fe_reset_statements() {
    g_stmt_nest = 0;
    g_block_nest = 0;
    g_for_nest = 0;
    g_switch_count = 0;
    g_break_depth = 0;
    g_continue_depth = 0;
    g_switches = std::vector<SwitchTable>();
    g_returned_value = false;
    g_labels = std::map<std::string, SymEntry*>();
    g_stmt_syntax = kNoStatement;
    g_syntax_count = 0;
}

} // namespace front
