// The run record: made at the start of as_main, given up at its end.
#include "assembler/core/run.h"

#include "assembler/core/listing.h"
#include "assembler/core/object_writer.h"
#include "assembler/core/sdi.h"
#include "assembler/preproc/pp_state.h"

#include <cstdio>

namespace {

// Every part made anew; the old ones' files closed, temporaries removed.
void make_parts(AsRun& as)
{
    as_make_part(as.log);
    as_make_part(as.listing);
    as_make_part(as.obj);
    as_make_part(as.debug);
    as_make_part(as.tree);
    as_make_part(as.sdi);
    as_make_part(as.symbols);
    as_make_part(as.store);
    as_make_part(as.pass2);
    as_make_part(as.eval);
    as_make_part(as.lexer);
    as_make_part(as.encode);
    as_make_part(as.mnemonics);
}

// The files the record holds: the source of pass 2 and the include files
// (closed by as_list_source_reset), the source of pass 1 and the debug
// scratch file.
void close_files(AsRun& as)
{
    as_list_source_reset(as);
    if (as.src.file) std::fclose(as.src.file);
    as.src.file = nullptr;
    as_debug_reset(as);
}

}  // namespace

void AsPartFree::operator()(qzpp::PpState* p) const { delete p; }
void as_make_part(AsPart<qzpp::PpState>& p) { p.reset(new qzpp::PpState); }

AsRun::AsRun()
{
    make_parts(*this);
    as_make_part(pp);
    ending = AsEnding{as_obj_commit, as_obj_abandon, as_list_abandon, as_debug_remove_scratch, as_close_run};
}

AsRun::~AsRun()
{
    close_files(*this);
}

void as_close_run(AsRun& as)
{
    // The parts are made anew, which removes the unfinished listing and log.
    // The object module is only written at the end, from memory.
    close_files(as);
    make_parts(as);
}
