#include "DH.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <cstddef>
#include <string>

namespace KP
{

const DH_Group MODP_1536 = {
    "MODP", 1536, 22,
    "FFFFFFFF FFFFFFFF C90FDAA2 2168C234 C4C6628B 80DC1CD1 "
    "29024E08 8A67CC74 020BBEA6 3B139B22 514A0879 8E3404DD "
    "EF9519B3 CD3A431B 302B0A6D F25F1437 4FE1356D 6D51C245 "
    "E485B576 625E7EC6 F44C42E9 A637ED6B 0BFF5CB6 F406B7ED "
    "EE386BFB 5A899FA5 AE9F2411 7C4B1FE6 49286651 ECE45B3D "
    "C2007CB8 A163BF05 98DA4836 1C55D39A 69163FA8 FD24CF5F "
    "83655D23 DCA3AD96 1C62F356 208552BB 9ED52907 7096966D "
    "670C354E 4ABC9804 F1746C08 CA237327 FFFFFFFF FFFFFFFF"};

namespace
{

bool random_fill(unsigned char* buffer, std::size_t n)
{
    std::size_t got = 0;
    while (got < n)
    {
        ssize_t r = getrandom(buffer + got, n - got, 0);
        if (r < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        got += static_cast<std::size_t>(r);
    }
    return true;
}

} // namespace

DH::DH(const DH_Group& group)
{
    // GMP's base 16 reading takes no blanks; the text keeps the RFC's groups.
    std::string digits;
    for (const char* c = group.prime; *c != '\0'; ++c)
        if (*c != ' ')
            digits += *c;
    mpz_set_str(p_.get(), digits.c_str(), 16);
    mpz_set_ui(g_.get(), group.generator);
}

bool DH::generate_key(BigInt& private_value, BigInt& public_value)
{
    const std::size_t bytes = (mpz_sizeinbase(p_.get(), 2) + 7) / 8;
    unsigned char buffer[256];
    if (bytes > sizeof buffer)
        return false;
    BigInt upper; // p - 1, excluded
    mpz_sub_ui(upper.get(), p_.get(), 1);
    do
    {
        if (!random_fill(buffer, bytes))
            return false;
        mpz_import(private_value.get(), bytes, 1, 1, 1, 0, buffer);
    } while (mpz_cmp_ui(private_value.get(), 2) < 0 || mpz_cmp(private_value.get(), upper.get()) >= 0);
    explicit_bzero(buffer, sizeof buffer);
    mpz_powm(public_value.get(), g_.get(), private_value.get(), p_.get());
    return true;
}

bool DH::compute_key(const BigInt& peer_public, const BigInt& private_value, BigInt& shared)
{
    BigInt upper; // p - 2, the largest value accepted
    mpz_sub_ui(upper.get(), p_.get(), 2);
    if (mpz_cmp_ui(peer_public.get(), 2) < 0 || mpz_cmp(peer_public.get(), upper.get()) > 0)
        return false;
    mpz_powm(shared.get(), peer_public.get(), private_value.get(), p_.get());
    return true;
}

} // namespace KP
