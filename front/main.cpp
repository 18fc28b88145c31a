// qzfront: the C front end pass.
#include "front/il.h"

int main(int argc, char** argv) { return front::fe_main(argc, argv); }
