/* Host build of a test program for the evaluator's comparisons:
 *     cc -DHOST -I<tests> '-DQZT_PROGRAM="/path/prog.c"' tests/eval/host_main.c
 * runs the program's main and prints the results it names in QZT_RESULTS
 * as the target would hold them (tests/qzt.h). */
#include QZT_PROGRAM
#undef main

int main(void)
{
    qzt_main();
    QZT_RESULTS
    return 0;
}
