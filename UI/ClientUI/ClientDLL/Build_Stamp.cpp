#include "Build_Stamp.h"

#include <array>
#include <cstddef>

// The build defines the product version; the build time and computer are
// optional (a missing one leaves its field "*").
#ifndef QV_PRODUCT_VERSION
#error "QV_PRODUCT_VERSION must be defined by the build"
#endif
#ifndef QV_BUILD_TIME
#define QV_BUILD_TIME "*"
#endif
#ifndef QV_BUILD_COMPUTER
#define QV_BUILD_COMPUTER "*"
#endif
#ifndef QV_BUILD_NUMBER
#define QV_BUILD_NUMBER "0"
#endif

namespace
{

constexpr std::size_t record_size = 256;
constexpr std::size_t marker_offset = 0, sizes_offset = 36, module_offset = 48, version_offset = 100,
                      build_offset = 112, time_offset = 120, computer_offset = 144;
constexpr std::size_t module_size = 52, version_size = 12, build_size = 8, time_size = 24, computer_size = 32;

using Record = std::array<char, record_size>;

// Copies a literal of N - 1 characters into the field; it must leave room
// for a terminator (the marker alone fills its field exactly).
template <std::size_t N> constexpr void Put(Record& record, std::size_t offset, const char (&text)[N])
{
    for (std::size_t i = 0; i + 1 < N; ++i)
        record[offset + i] = text[i];
}

constexpr Record Make_Record()
{
    Record record{};
    Put(record, marker_offset, "42953E3E-6FC6-49b5-9964-F6F2B49774D5");
    Put(record, sizes_offset, "256   48");
    Put(record, module_offset, "libQVUILibU.so");
    Put(record, version_offset, QV_PRODUCT_VERSION);
    Put(record, build_offset, QV_BUILD_NUMBER);
    Put(record, time_offset, QV_BUILD_TIME);
    Put(record, computer_offset, QV_BUILD_COMPUTER);
    return record;
}

static_assert(sizeof("42953E3E-6FC6-49b5-9964-F6F2B49774D5") - 1 == 36);
static_assert(sizeof("libQVUILibU.so") <= module_size, "module name too long for the stamp");
static_assert(sizeof(QV_PRODUCT_VERSION) <= version_size, "version text too long for the stamp");
static_assert(sizeof(QV_BUILD_NUMBER) <= build_size, "build number too long for the stamp");
static_assert(sizeof(QV_BUILD_TIME) <= time_size, "build time too long for the stamp");
static_assert(sizeof(QV_BUILD_COMPUTER) <= computer_size, "computer name too long for the stamp");

// Kept in the module's file even though only the accessors read it.
[[gnu::used]] constinit const Record stamp = Make_Record();

const char* Field(std::size_t offset)
{
    const char* text = stamp.data() + offset;
    return text[0] == '*' ? "Unknown" : text;
}

} // namespace

namespace Build_Stamp
{
const char* module_name()
{
    return Field(module_offset);
}
const char* version()
{
    return Field(version_offset);
}
const char* build_number()
{
    return Field(build_offset);
}
const char* build_time()
{
    return Field(time_offset);
}
const char* build_computer()
{
    return Field(computer_offset);
}
const char* record()
{
    return stamp.data();
}
} // namespace Build_Stamp
