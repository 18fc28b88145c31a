// Names of the node codes, as the optimizer's traces print them.
#include "optimizer/optimizer.h"

namespace opt {

const char* op_node_name(std::uint8_t code) {
    const char* n = cm_node_name(code);
    return n ? n : "?";
}

} // namespace opt
