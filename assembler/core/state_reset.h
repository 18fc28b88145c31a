// Returning the assembler to its state at program start, so that one
// process can run as_main more than once (the tests, the fuzzing harness).
#pragma once

// Closes the files a run left open, removes its unfinished outputs (as the
// end of the process would) and clears every option, table and flag of the
// assembler and its preprocessor. as_main calls it first (through
// as_init_globals); a harness calls it again after a run that ended early.
void as_reset_state();

// Parts of it kept beside the state they clear.
void as_list_clear_state();           // listing.cpp: the listing file and its page state
void as_expr_reset();                 // expr_eval.cpp: the definition depth of OPTIMIZE
void as_kept_parses_reset();          // operand_lexer.cpp: the kept parses of register and constant operands
void as_kept_encodings_reset();       // insn_encode.cpp: the kept encodings of register and constant operands
extern int as_expansion_open_depth;   // driver.cpp: the open debug entry of an expansion
