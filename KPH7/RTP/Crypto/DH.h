#pragma once

// Diffie-Hellman over the one group the key exchange uses, on GMP.

#include <gmp.h>

namespace KP
{

struct DH_Group
{
    const char* name;     // descriptive only
    int size;             // bits, descriptive only
    unsigned long generator;
    const char* prime;    // hexadecimal, groups of eight digits separated by blanks
};

// The 1536-bit MODP prime of RFC 3526 section 2, with generator 22 (not 2:
// what the peers use).
extern const DH_Group MODP_1536;

// One GMP integer, initialised with the object and cleared with it.
class BigInt
{
public:
    BigInt() { mpz_init(value_); }
    explicit BigInt(unsigned long v) { mpz_init_set_ui(value_, v); }
    ~BigInt() { mpz_clear(value_); }
    BigInt(const BigInt&) = delete;
    BigInt& operator=(const BigInt&) = delete;

    mpz_ptr get() { return value_; }
    mpz_srcptr get() const { return value_; }

private:
    mpz_t value_;
};

class DH
{
public:
    explicit DH(const DH_Group& group);
    DH(const DH&) = delete;
    DH& operator=(const DH&) = delete;

    // A fresh private value 2 <= x < p - 1 from the kernel's generator
    // (getrandom) and its public value g^x mod p. False when no random
    // octets could be had.
    bool generate_key(BigInt& private_value, BigInt& public_value);

    // shared := peer^private mod p. False, `shared` untouched, for a peer
    // value outside [2, p - 2]: 0, 1 and p - 1 would force a shared value
    // an attacker knows.
    bool compute_key(const BigInt& peer_public, const BigInt& private_value, BigInt& shared);

    const BigInt& prime() const { return p_; }

private:
    BigInt p_;
    BigInt g_;
};

} // namespace KP
