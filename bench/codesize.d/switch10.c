/* A dense switch of ten cases and a default. */
int pick(int k)
{
    switch (k) {
    case 0: return 11;
    case 1: return 23;
    case 2: return 5;
    case 3: return 47;
    case 4: return 19;
    case 5: return 3;
    case 6: return 31;
    case 7: return 8;
    case 8: return 64;
    case 9: return 2;
    default: return -1;
    }
}
