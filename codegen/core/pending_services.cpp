// Services of the code generator core whose parts are not built yet. Each
// definition declines: it emits nothing and changes no state, so that the
// function loop can call every step in its place today.
#include "codegen/core/services.h"

// Not yet built: the debug location records.
void dbg_var_out(cg_run&, cg_node*) {}
void dbg_web_out(cg_run&) {}
