// In-line function capture: the #pragma inline name list, the hook that
// watches every tree record as it is written, and the common block's list
// of functions the optimizer may expand in place.
#include "front/catalogue.h"
#include "front/il.h"
#include "front/inline_capture.h"
#include "front/pragma.h"
#include "front/state_reset.h"
#include "front/run.h"

namespace front {

namespace {

struct InlineName {
    std::string name;
    bool selected = false;
};

std::vector<InlineName> g_names;
int g_state = 0;
std::uint32_t g_position = 0;
int g_count = 0;
int g_blocks = 0;
SymEntry* g_function = nullptr;
int g_fun_file = 0;
std::uint16_t g_fun_line = 0;

InlineName* find(const std::string& n) {
    for (InlineName& e : g_names)
        if (e.name == n) return &e;
    return nullptr;
}

bool qualifies(SymEntry* f) {
    if (!f || !f->type) return false;
    if (f->type->tbfunflg & 2) return false;
    if (f->pflags & 0x18) return false;
    for (const ProtoArg* a = f->type->params; a; a = a->next)
        if (a->ptsymep && (a->ptsymep->vrflag & 0x01)) return false;
    return true;
}

void record(std::uint8_t automatic) {
    if (!fe_ctl || !g_function) return;
    cm_inline_record r;
    r.value = g_position;
    r.symbol = g_function->vrsymtno;
    r.flag = automatic;
    fe_ctl->records.push_back(r);
}

void start(int state) {
    buflsh(fe_tree);
    long size = cm_il_body_size(fe_tree.fp);
    g_position = size < 0 ? 0 : static_cast<std::uint32_t>(size);
    g_state = state;
    g_count = 1;
    g_blocks = 0;
}

void end_selected() {
    for (InlineName& e : g_names)
        if (g_function && g_function->name && e.name == g_function->name->text) e.selected = false;
    g_state = 0;
}

} // namespace

int pp_pragma_inline(FeRun& fe, char* p, int dir_file, std::uint16_t dir_line) {
    Wd w;
    auto next = [&](char* q) {
        for (;;) {
            q = pp_scan_token(fe, q, w, true, false, true);
            if (w.sidc != 1) return q;
        }
    };
    p = next(p);
    bool paren = w.delc == 3;
    if (paren) p = next(p);
    int count = 0;
    for (;;) {
        if (w.varc != 1) {
            report_msg(fe, dir_file, dir_line, 2380, nullptr);
            break;
        }
        if (++count > 63) {
            report_msg(fe, dir_file, dir_line, 3006, nullptr);
            fe_stop(4);
        }
        SymEntry* e = find_ordinary(fe, w.text);
        bool is_func = e && e->type && ((e->type->tbtype & 0xF8) == T_FUNCTION || (e->type->tbtype & 0xF8) == T_INTERRUPT);
        bool taken = find(w.text) || pragma_listed(w.text) || (e && (!is_func || e->vtnamec == 1));
        if (taken) {
            report_msg(fe, dir_file, dir_line, 2381, nullptr);
            break;
        }
        g_names.push_back({w.text, false});
        p = next(p);
        if (w.delc == 7) {
            p = next(p);
            continue;
        }
        if (paren && w.delc != 4) report_msg(fe, dir_file, dir_line, 2380, nullptr);
        break;
    }
    if (fe.src.eof) return -1;
    return src_next_line(fe);
}

bool il_inline_listed(const std::string& name) { return find(name) != nullptr; }

void il_inline_define(SymEntry* f) {
    if (!f || !f->name) return;
    if (InlineName* e = find(f->name->text)) {
        e->selected = true;
        f->pflags |= 0x20;
    }
    g_function = f;
}

void il_inline_hook(FeRun& fe, FeNode* n) {
    switch (g_state) {
    case 0:
        if (n->nname == N_FUN) {
            bool selected = false;
            for (const InlineName& e : g_names) selected = selected || e.selected;
            g_fun_file = n->nfiln;
            g_fun_line = n->nline;
            if (selected) start(1);
            else if (fe_ctl && (fe_ctl->SPD & 0x10) && fe_ctl->OPT == 1) start(2);
        } else if (n->nname == N_E_FILE) {
            g_names.clear();
        }
        return;
    case 1:
        if (n->nname == N_BLOCK) ++g_blocks;
        if (n->nname == N_SWITCH) {
            report_msg(fe, g_fun_file, g_fun_line, 1400, nullptr);
            end_selected();
            return;
        }
        if (n->nname == N_E_BLOCK && --g_blocks == 0) {
            if (qualifies(g_function)) record(0);
            else report_msg(fe, g_fun_file, g_fun_line, 1400, nullptr);
            end_selected();
        }
        return;
    default:
        if (n->nname == N_BLOCK) ++g_blocks;
        if (++g_count > 20 || n->nname == N_SWITCH) {
            g_state = 0;
            return;
        }
        if (n->nname == N_E_BLOCK && --g_blocks == 0) {
            if (qualifies(g_function)) record(1);
            g_state = 0;
        }
        return;
    }
}

// Program-start state (see state_reset.h).
void fe_reset_inline_capture() {
    g_names = std::vector<InlineName>();
    g_state = 0;
    g_position = 0;
    g_count = 0;
    g_blocks = 0;
    g_function = nullptr;
    g_fun_file = 0;
    g_fun_line = 0;
}

} // namespace front
