/*
 * This is a RANDOMLY GENERATED PROGRAM.
 *
 * Generator: csmith 2.3.0
 * Git version: 30dccd7
 * Options:   --no-longlong --no-math64 --no-bitfields --no-packed-struct --max-funcs 1 --max-expr-complexity 4 --max-block-depth 2 --seed 11 -o small11.c
 * Seed:      11
 */


#define NO_LONGLONG

/* Support header for the random C programs of the csmith batch, written for
 * this compiler's dialect: int is 16 bits, long 32 bits, no 64-bit type.
 * The programs are only compiled, never run, but every routine here is real
 * C with the usual meaning, so the front end sees ordinary code.
 */
#ifndef QZ_CSMITH_H
#define QZ_CSMITH_H

/* Signed is spelled out because plain char may be unsigned on some compilers. */
typedef signed char int8_t;
typedef unsigned char uint8_t;
typedef int int16_t;
typedef unsigned int uint16_t;
typedef long int32_t;
typedef unsigned long uint32_t;

#define INT8_MIN (-128)
#define INT8_MAX 127
#define UINT8_MAX 255
/* Written as a subtraction because 32768 does not fit a 16-bit int, so -32768 would have type
   long. */
#define INT16_MIN (-32767 - 1)
#define INT16_MAX 32767
#define UINT16_MAX 65535U
#define INT32_MIN (-2147483647L - 1)
#define INT32_MAX 2147483647L
#define UINT32_MAX 4294967295UL

int printf(const char *format, ...);
int strcmp(const char *a, const char *b);

/* Arithmetic that never overflows, divides by zero or shifts too far: the
 * result is the left operand where the operation would be undefined. */
#define QZ_SAFE_ADD(T, N, S, MIN, MAX)                                            \
    static T safe_add_func_##N##_##S##_##S(T a, T b)                                \
    {                                                                               \
        if ((MIN) < 0 && ((a > 0 && b > 0 && a > (MAX) - b) ||                     \
                          (a < 0 && b < 0 && a < (MIN) - b)))                       \
            return a;                                                               \
        return (T)(a + b);                                                          \
    }
#define QZ_SAFE_SUB(T, N, S, MIN, MAX)                                            \
    static T safe_sub_func_##N##_##S##_##S(T a, T b)                                \
    {                                                                               \
        if ((MIN) < 0 && (((a ^ b) & ((a ^ (a - b)) ^ b)) < 0))                    \
            return a;                                                               \
        return (T)(a - b);                                                          \
    }
/* Each sign combination has its own bound, checked by division so that the product is not formed
   first. For int8_t, 64 * -2 passes because -2 is not below -128 / 64 = -2, while 100 * -2 returns
   100 because -2 is below -128 / 100 = -1. MIN is divided only by positive operands, so MIN / -1
   cannot arise here. */
#define QZ_SAFE_MUL(T, N, S, MIN, MAX)                                            \
    static T safe_mul_func_##N##_##S##_##S(T a, T b)                                \
    {                                                                               \
        if ((MIN) < 0 && a != 0 && b != 0 &&                                        \
            ((a > 0 && b > 0 && a > (MAX) / b) || (a < 0 && b < 0 && a < (MAX) / b)  \
             || (a > 0 && b < 0 && b < (MIN) / a) || (a < 0 && b > 0 && a < (MIN) / b))) \
            return a;                                                               \
        return (T)(a * b);                                                          \
    }
/* The zero check must come first, as it guards the division. The second case is MIN / -1, which
   for int8_t would be 128, one above the maximum. Unsigned types skip it because their MIN is 0,
   so there (T)-1 is an ordinary large divisor. */
#define QZ_SAFE_DIV(T, N, S, MIN, MAX)                                            \
    static T safe_div_func_##N##_##S##_##S(T a, T b)                                \
    {                                                                               \
        if (b == 0 || ((MIN) < 0 && a == (MIN) && b == (T)-1))                      \
            return a;                                                               \
        return (T)(a / b);                                                          \
    }
/* Needs the same guard as division: the remainder is undefined when the matching quotient cannot
   be represented. */
#define QZ_SAFE_MOD(T, N, S, MIN, MAX)                                            \
    static T safe_mod_func_##N##_##S##_##S(T a, T b)                                \
    {                                                                               \
        if (b == 0 || ((MIN) < 0 && a == (MIN) && b == (T)-1))                      \
            return a;                                                               \
        return (T)(a % b);                                                          \
    }
/* Only MIN has no positive counterpart in a signed type. The generated name carries the sign
   suffix once, not twice as in the two-operand routines. */
#define QZ_SAFE_NEG(T, N, S, MIN, MAX)                                            \
    static T safe_unary_minus_func_##N##_##S(T a)                                   \
    {                                                                               \
        if ((MIN) < 0 && a == (MIN))                                                \
            return a;                                                               \
        return (T)-a;                                                               \
    }
/* The last suffix gives the type of the count: _s takes an int and must reject negative counts, _u
   takes an unsigned int and needs only the upper bound. A negative left operand comes back
   unshifted in both directions. */
#define QZ_SAFE_SHIFTS(T, N, S, BITS)                                             \
    static T safe_lshift_func_##N##_##S##_s(T a, int b)                             \
    {                                                                               \
        return (b < 0 || b >= (BITS) || a < 0) ? a : (T)(a << b);                   \
    }                                                                               \
    static T safe_lshift_func_##N##_##S##_u(T a, unsigned int b)                    \
    {                                                                               \
        return (b >= (BITS) || a < 0) ? a : (T)(a << b);                            \
    }                                                                               \
    static T safe_rshift_func_##N##_##S##_s(T a, int b)                             \
    {                                                                               \
        return (b < 0 || b >= (BITS) || a < 0) ? a : (T)(a >> b);                   \
    }                                                                               \
    static T safe_rshift_func_##N##_##S##_u(T a, unsigned int b)                    \
    {                                                                               \
        return (b >= (BITS) || a < 0) ? a : (T)(a >> b);                            \
    }

/* N is fully macro-expanded here before the inner macros paste it into names. That works because
   int8_t and the others are typedefs; defining them as macros would change the generated function
   names. */
#define QZ_SAFE_ALL(T, N, S, MIN, MAX, BITS)                                      \
    QZ_SAFE_ADD(T, N, S, MIN, MAX)                                                 \
    QZ_SAFE_SUB(T, N, S, MIN, MAX)                                                 \
    QZ_SAFE_MUL(T, N, S, MIN, MAX)                                                 \
    QZ_SAFE_DIV(T, N, S, MIN, MAX)                                                 \
    QZ_SAFE_MOD(T, N, S, MIN, MAX)                                                 \
    QZ_SAFE_NEG(T, N, S, MIN, MAX)                                                 \
    QZ_SAFE_SHIFTS(T, N, S, BITS)

/* Each line defines ten functions for one type, such as safe_add_func_int8_t_s_s. A MIN of 0 marks
   the type as unsigned and switches off the signed range checks; BITS must match the width of the
   type. */
QZ_SAFE_ALL(int8_t, int8_t, s, INT8_MIN, INT8_MAX, 8)
QZ_SAFE_ALL(uint8_t, uint8_t, u, 0, UINT8_MAX, 8)
QZ_SAFE_ALL(int16_t, int16_t, s, INT16_MIN, INT16_MAX, 16)
QZ_SAFE_ALL(uint16_t, uint16_t, u, 0, UINT16_MAX, 16)
QZ_SAFE_ALL(int32_t, int32_t, s, INT32_MIN, INT32_MAX, 32)
QZ_SAFE_ALL(uint32_t, uint32_t, u, 0, UINT32_MAX, 32)

/* The checksum over the program's globals. */
static uint32_t crc32_tab[256];
/* Holds the running CRC before its final inversion. Code that reports the value XORs a copy with
   all ones and leaves this one as it is, so hashing can go on afterwards. */
static uint32_t crc32_context = 0xFFFFFFFFUL;

/* Must run before the first crc32_byte, which would otherwise look up zeros. */
static void crc32_gentab(void)
{
    uint32_t crc;
    int i, j;
    for (i = 0; i < 256; i++) {
        crc = (uint32_t)i;
        /* Each pass shifts out the low bit and applies the reflected polynomial if that bit was 1.
           For i = 128, seven passes only shift it down to 1 and the eighth yields 0xEDB88320. */
        for (j = 8; j > 0; j--)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320UL : crc >> 1;
        crc32_tab[i] = crc;
    }
}

static void crc32_byte(uint8_t b)
{
    /* The inner mask keeps the index within 0 to 255. The outer one clears the top byte after the
       shift. */
    crc32_context = ((crc32_context >> 8) & 0x00FFFFFFUL) ^ crc32_tab[(crc32_context ^ b) & 0xFF];
}

static void transparent_crc(uint32_t val, char *vname, int flag)
{
    int i;
    /* Feeding the low byte first by shifting makes the checksum independent of the byte order in
       memory. A negative value arrives sign-extended: -94 is hashed as A2 FF FF FF. */
    for (i = 0; i < 4; i++)
        crc32_byte((uint8_t)(val >> (8 * i)));
    if (flag)
        printf("...checksum after hashing %s : %lX\n", vname, crc32_context ^ 0xFFFFFFFFUL);
}

static void transparent_crc_bytes(char *ptr, int nbytes, char *vname, int flag)
{
    int i;
    /* Takes bytes in memory order, so for multi-byte objects the result depends on the byte order
       of the target. */
    for (i = 0; i < nbytes; i++)
        crc32_byte((uint8_t)ptr[i]);
    if (flag)
        printf("...checksum after hashing %s : %lX\n", vname, crc32_context ^ 0xFFFFFFFFUL);
}

static void platform_main_begin(void)
{
}

static void platform_main_end(uint32_t crc, int flag)
{
    /* Expects a CRC that is already inverted, and prints it whatever the flag says. */
    printf("checksum = %lX\n", crc);
    (void)flag;
}

#endif


static long __undefined;

/* --- Struct/Union Declarations --- */
/* --- GLOBAL VARIABLES --- */
static volatile uint16_t g_6 = 0x2604;/* VOLATILE GLOBAL g_6 */
/* The constant is above INT32_MAX and so is unsigned; in 32-bit two's complement it is stored as a
   negative number. */
static int32_t g_8 = 0xD2D672A8;
/* 0xA2 is 162, beyond the range of int8_t, and becomes -94 in two's complement. */
static int8_t g_12 = 0xA2;


/* --- FORWARD DECLARATIONS --- */
static int32_t  func_1(void);


/* --- FUNCTIONS --- */
/* ------------------------------------------ */
/* 
 * reads : g_6 g_12
 * writes: g_8
 */
static int32_t  func_1(void)
{ /* block id: 0 */
    int32_t *l_7[6];
    int i;
    for (i = 0; i < 6; i++)
        l_7[i] = &g_8;
    /* The assignment is intended, and its value is the condition. Passing g_6 = 0x2604 as int8_t
       keeps the low byte, 4, so the sum is -5 + 4 = -1. The shift returns a negative operand
       unchanged, and -1 OR the constant is still -1, which is stored in g_8. */
    if ((g_8 = ((safe_lshift_func_int8_t_s_s((safe_add_func_int8_t_s_s((-5), g_6)), 7)) | 0x18795010)))
    { /* block id: 2 */
        volatile int32_t l_9 = 0x81A7ECC2;/* VOLATILE GLOBAL l_9 */
        /* Both objects are volatile, so this read and write must be kept even though l_9 is not
           used afterwards. */
        l_9 = g_6;
    }
    else
    { /* block id: 4 */
        /* This branch is not reached, since OR with a nonzero constant cannot give 0. It would
           only store l_7[1] back into itself. */
        int32_t **l_10 = (void*)0;
        int32_t **l_11 = &l_7[1];
        (*l_11) = l_7[1];
    }
    return g_12;
}




/* ---------------------------------------- */
int main (int argc, char* argv[])
{
    int print_hash_value = 0;
    /* Testing argc first keeps strcmp from being given a missing argument. */
    if (argc == 2 && strcmp(argv[1], "1") == 0) print_hash_value = 1;
    platform_main_begin();
    crc32_gentab();
    func_1();
    /* The order of these calls is part of the result: the same values hashed in another order give
       a different checksum. They follow func_1 so that they see its store to g_8. */
    transparent_crc(g_6, "g_6", print_hash_value);
    transparent_crc(g_8, "g_8", print_hash_value);
    transparent_crc(g_12, "g_12", print_hash_value);
    /* The final inversion happens here, once, after the last global has been hashed. */
    platform_main_end(crc32_context ^ 0xFFFFFFFFUL, print_hash_value);
    return 0;
}

