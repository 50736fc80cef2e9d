#include "DH.h"

#include <gtest/gtest.h>

TEST(DH, PrimeIsTheRfc3526Modp1536)
{
    KP::DH dh(KP::MODP_1536);
    mpz_srcptr p = dh.prime().get();
    EXPECT_EQ(mpz_sizeinbase(p, 2), 1536u);
    EXPECT_GT(mpz_probab_prime_p(p, 30), 0);
    // Every RFC 3526 prime has its top and bottom 64 bits all ones.
    KP::BigInt low, high, ones;
    mpz_fdiv_r_2exp(low.get(), p, 64);
    mpz_fdiv_q_2exp(high.get(), p, 1536 - 64);
    mpz_ui_pow_ui(ones.get(), 2, 64);
    mpz_sub_ui(ones.get(), ones.get(), 1);
    EXPECT_EQ(mpz_cmp(low.get(), ones.get()), 0);
    EXPECT_EQ(mpz_cmp(high.get(), ones.get()), 0);
    EXPECT_EQ(KP::MODP_1536.generator, 22u);
}

TEST(DH, TwoContextsAgree)
{
    KP::DH a(KP::MODP_1536), b(KP::MODP_1536);
    KP::BigInt xa, ya, xb, yb, sa, sb;
    ASSERT_TRUE(a.generate_key(xa, ya));
    ASSERT_TRUE(b.generate_key(xb, yb));
    EXPECT_NE(mpz_cmp(xa.get(), xb.get()), 0);
    ASSERT_TRUE(a.compute_key(yb, xa, sa));
    ASSERT_TRUE(b.compute_key(ya, xb, sb));
    EXPECT_EQ(mpz_cmp(sa.get(), sb.get()), 0);
    // Private values lie in [2, p - 2].
    EXPECT_GE(mpz_cmp_ui(xa.get(), 2), 0);
    EXPECT_LT(mpz_cmp(xa.get(), a.prime().get()), 0);
}

TEST(DH, PublicValueIsTheGeneratorPower)
{
    KP::DH dh(KP::MODP_1536);
    KP::BigInt g(22), one(1), out;
    // g^1 = 22: the public value of private value 1.
    ASSERT_TRUE(dh.compute_key(g, one, out));
    EXPECT_EQ(mpz_cmp_ui(out.get(), 22), 0);
    KP::BigInt x, y, again;
    ASSERT_TRUE(dh.generate_key(x, y));
    ASSERT_TRUE(dh.compute_key(g, x, again));
    EXPECT_EQ(mpz_cmp(again.get(), y.get()), 0);
}

TEST(DH, DegeneratePeerValuesRefused)
{
    KP::DH dh(KP::MODP_1536);
    KP::BigInt x, y;
    ASSERT_TRUE(dh.generate_key(x, y));
    KP::BigInt p_minus_1, p_minus_2, p;
    mpz_sub_ui(p_minus_1.get(), dh.prime().get(), 1);
    mpz_sub_ui(p_minus_2.get(), dh.prime().get(), 2);
    mpz_set(p.get(), dh.prime().get());
    KP::BigInt zero(0), one(1), two(2);
    KP::BigInt shared(7);
    for (KP::BigInt* bad : {&zero, &one, &p_minus_1, &p})
    {
        EXPECT_FALSE(dh.compute_key(*bad, x, shared));
        EXPECT_EQ(mpz_cmp_ui(shared.get(), 7), 0);
    }
    EXPECT_TRUE(dh.compute_key(two, x, shared));
    EXPECT_TRUE(dh.compute_key(p_minus_2, x, shared));
}
