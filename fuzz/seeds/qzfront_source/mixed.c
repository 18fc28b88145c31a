/* Uses a macro call inside #if, where f(1) + 2 gives 3. */
#define f(x) x
#if f(1) + 2
int a[3] = { 1 };
#endif
struct { int a:4; } s = { 1 };
