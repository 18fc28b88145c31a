// In-line function capture: the #pragma inline name list, the hook that
// watches every tree record as it is written, and the common block's list
// of functions the optimizer may expand in place.
#include "front/catalogue.h"
#include "front/il.h"
#include "front/inline_capture.h"
#include "front/pragma.h"
#include "front/run.h"

namespace front {

namespace {

// Exact, case-sensitive match. The result points into the name list, so use it before the list is
// added to or cleared.
InlineName* find(FeRun& fe, const std::string& n) {
    for (InlineName& e : fe.inl.names)
        if (e.name == n) return &e;
    return nullptr;
}

// A function fails if it has no type, if one of the tested flag bits is set, or if a parameter's
// symbol has vrflag bit 0x01. A parameter without a symbol does not count against it.
bool qualifies(SymEntry* f) {
    if (!f || !f->type) return false;
    if (f->type->tbfunflg & 2) return false;
    if (f->pflags & 0x18) return false;
    for (const ProtoArg* a = f->type->params; a; a = a->next)
        if (a->ptsymep && (a->ptsymep->vrflag & 0x01)) return false;
    return true;
}

void record(FeRun& fe, std::uint8_t automatic) {
    if (!fe.ctl || !fe.inl.function) return;
    cm_inline_record r;
    r.value = fe.inl.position;
    r.symbol = fe.inl.function->vrsymtno;
    r.flag = automatic;
    fe.ctl->records.push_back(r);
}

void start(FeRun& fe, int state) {
    // Records still in the buffer are not yet in the file, so without this flush the measured size
    // would fall short of the function's real starting place.
    buflsh(fe.out.tree);
    long size = cm_il_body_size(fe.out.tree.fp);
    fe.inl.position = size < 0 ? 0 : static_cast<std::uint32_t>(size);
    fe.inl.state = state;
    // The N_FUN record that led here counts as the first one.
    fe.inl.count = 1;
    fe.inl.blocks = 0;
}

void end_selected(FeRun& fe) {
    for (InlineName& e : fe.inl.names)
        if (fe.inl.function && fe.inl.function->name && e.name == fe.inl.function->name->text) e.selected = false;
    fe.inl.state = 0;
}

} // namespace

int pp_pragma_inline(FeRun& fe, char* p, int dir_file, std::uint16_t dir_line) {
    Wd w;
    // White space and comments come back as tokens with sidc 1, so they are skipped here. Macro
    // lookup is off, so a name that is also a macro is taken as written.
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
        // The limit is per directive: the 64th name stops the compilation.
        if (++count > 63) {
            report_msg(fe, dir_file, dir_line, 3006, nullptr);
            fe_stop(4);
        }
        SymEntry* e = find_ordinary(fe, w.text);
        bool is_func = e && e->type && ((e->type->tbtype & 0xF8) == T_FUNCTION || (e->type->tbtype & 0xF8) == T_INTERRUPT);
        // An undeclared name is accepted. Names accepted before a refused one stay in the list.
        bool taken = find(fe, w.text) || pragma_listed(fe, w.text) || (e && (!is_func || e->vtnamec == 1));
        if (taken) {
            report_msg(fe, dir_file, dir_line, 2381, nullptr);
            break;
        }
        fe.inl.names.push_back({w.text, false});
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

bool il_inline_listed(FeRun& fe, const std::string& name) { return find(fe, name) != nullptr; }

// The function is remembered even when it is not listed, because the automatic path in the hook
// needs it too.
void il_inline_define(FeRun& fe, SymEntry* f) {
    if (!f || !f->name) return;
    if (InlineName* e = find(fe, f->name->text)) {
        e->selected = true;
        f->pflags |= 0x20;
    }
    fe.inl.function = f;
}

void il_inline_hook(FeRun& fe, FeNode* n) {
    switch (fe.inl.state) {
    case 0:
        if (n->nname == N_FUN) {
            bool selected = false;
            for (const InlineName& e : fe.inl.names) selected = selected || e.selected;
            // Message 1400 may come many records later, so the place of the function's start is
            // kept for it.
            fe.inl.fun_file = n->nfiln;
            fe.inl.fun_line = n->nline;
            if (selected) start(fe, 1);
            else if (fe.ctl && (fe.ctl->SPD & 0x10) && fe.ctl->OPT == 1) start(fe, 2);
        } else if (n->nname == N_E_FILE) {
            fe.inl.names.clear();
        }
        return;
    case 1:
        if (n->nname == N_BLOCK) ++fe.inl.blocks;
        if (n->nname == N_SWITCH) {
            report_msg(fe, fe.inl.fun_file, fe.inl.fun_line, 1400, nullptr);
            end_selected(fe);
            return;
        }
        // The depth returns to 0 at the end of the outermost block: two nested blocks give 1, 2,
        // 1, 0.
        if (n->nname == N_E_BLOCK && --fe.inl.blocks == 0) {
            if (qualifies(fe.inl.function)) record(fe, 0);
            else report_msg(fe, fe.inl.fun_file, fe.inl.fun_line, 1400, nullptr);
            end_selected(fe);
        }
        return;
    default:
        if (n->nname == N_BLOCK) ++fe.inl.blocks;
        // With N_FUN as number 1, a body whose closing N_E_BLOCK is record 20 still qualifies,
        // while record 21 ends the attempt. No message is given, since nobody asked for this
        // function.
        if (++fe.inl.count > 20 || n->nname == N_SWITCH) {
            fe.inl.state = 0;
            return;
        }
        if (n->nname == N_E_BLOCK && --fe.inl.blocks == 0) {
            if (qualifies(fe.inl.function)) record(fe, 1);
            fe.inl.state = 0;
        }
        return;
    }
}

} // namespace front
