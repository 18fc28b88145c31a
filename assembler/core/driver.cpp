// The assembler's main road: command line, pass 1, optional size
// optimisation, end of pass 1, pass 2, finish and exit status, each once and
// in this order.
#include "assembler/core/asm.h"

#include <cstdio>
#include <string>

#include "host/host.h"

AsRun g_run;

bool as_object_wanted()
{
    if (g_opt.object == 1) return true;
    if (g_opt.object == 2) return false;
    return g_run.src_object != 2;
}

bool as_debug_wanted()
{
    if (g_opt.debug == 1) return true;
    if (g_opt.debug == 2) return false;
    return g_run.src_debug == 1;
}

bool as_listing_wanted()
{
    if (g_opt.listing == 1) return true;
    if (g_opt.listing == 2) return false;
    return g_run.src_list == 1;
}

bool as_listing_errors_only()
{
    return g_opt.listing == 2 && !g_opt.listing_name.empty();
}

bool as_xref_wanted()
{
    if (!as_listing_wanted()) return false;
    if (g_opt.cross_reference == 1) return true;
    if (g_opt.cross_reference == 2) return false;
    return g_run.src_cref != 2;
}

bool as_section_list_wanted()
{
    if (!as_listing_wanted()) return false;
    if (g_opt.section_list == 1) return true;
    if (g_opt.section_list == 2) return false;
    return g_run.src_section != 2;
}

void as_init_globals()
{
    g_opt.include_dirs.clear();
}

void as_pass1_init() {}
void as_pass1() {}
void as_optimize_sizes() {}
void as_pass1_end() { g_run.pass = 2; }
void as_pass2() {}

void as_finish()
{
    char buf[8];
    std::string line = "  *****TOTAL ERRORS   ";
    as_format_decimal(g_run.error_count, 5, buf);
    line.append(buf, 5);
    as_print_line(line);
    line = "  *****TOTAL WARNINGS ";
    as_format_decimal(g_run.warning_count, 5, buf);
    line.append(buf, 5);
    as_print_line(line);
}

int as_exit_status()
{
    if (g_opt.abort == 1) {
        if (g_run.error_count || g_run.warning_count) g_run.exit_status = 2;
    } else if (g_run.error_count) {
        g_run.exit_status = 2;
    }
    return g_run.exit_status;
}

void as_main(int argc, char** argv)
{
    host::install_fault_handlers(4);
    as_init_globals();
    as_command_line(argc, argv);
    as_pass1_init();
    as_pass1();
    if (g_opt.optimize) as_optimize_sizes();
    as_pass1_end();
    as_pass2();
    as_finish();
    as_exit(as_exit_status());
}
