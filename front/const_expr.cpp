// Integral constant expressions of declarations (array bounds, bit-field
// widths, enumeration values): read by the expression parser as one
// conditional expression and folded, exactly as case labels are.
#include "front/expr.h"

#include "front/front.h"
#include "front/il.h"
#include "front/run.h"

namespace front {

// Reads one conditional expression and folds it. True with the folded
// value (already cut to the expression's type); false when the expression
// was dropped for an error reported inside it or is no integral constant
// expression: the caller reports its own message and chooses a value.
bool const_int_expr(FeRun& fe, std::int32_t* value) {
    *value = 0;
    FeNode* e = ex_conditional_entry(fe);
    if (!e) return false;
    if (!ex_is_integral(e) || !ex_integral_constant(e)) {
        il_free(0, e);
        return false;
    }
    e = cf_fold(fe, e);
    *value = static_cast<std::int32_t>(node_u32(e, 0));
    il_free(0, e);
    return true;
}

} // namespace front
