/*
 * Checks the section reader through its one public method. The first test runs a table of small
 * bodies, the second moves the given length to show where reading stops, and the third builds
 * sections at and over the size limit. Joined turns a result into one string, so that a whole list
 * of entries is compared at once.
 */
#include "KPEventBody.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Each entry becomes "<key|value>", so blanks, empty values and the order of entries show in a
// failure: "Sales" without "=" reads "<Sales|>".
std::string Joined(const std::vector<KPEventBodyLine>& lines)
{
    std::string out;
    for (const KPEventBodyLine& line : lines)
        out += "<" + line.key + "|" + line.value + ">";
    return out;
}

// The body is a std::string because some cases hold a zero byte, which a plain literal would cut
// off. Those two cases give their full length, 23 and 16 bytes, for the same reason.
struct SectionCase
{
    const char* name;
    std::string body;
    const char* section;
    const char* lines;
};

TEST(KPEventBody, ReadsTheLinesOfOneSection)
{
    const SectionCase cases[] = {
        {"subscribe body", "[event]\nname=kovrin.event.*\nupdate_status = yes\n", "event",
         "<name|kovrin.event.*><update_status | yes>"},
        {"no blanks trimmed", "[event]\n name = x \n", "event", "< name | x >"},
        {"value keeps later equals", "[event]\nname=a=b\n", "event", "<name|a=b>"},
        {"line without equals is a key", "[paging_groups]\nSales\n", "paging_groups", "<Sales|>"},
        {"empty key", "[event]\n=x\n", "event", "<|x>"},
        {"CRLF line ends", "[event]\r\nname=kovrin.event.user.login\r\n", "event",
         "<name|kovrin.event.user.login>"},
        {"last line without line end", "[event]\nname=x", "event", "<name|x>"},
        {"empty lines are not entries", "[event]\n\nname=x\n\n", "event", "<name|x>"},
        {"section ends at the next header", "[event]\nname=x\n[paging_groups]\nSales=7001\n",
         "event", "<name|x>"},
        {"later section", "[event]\nname=x\n[paging_groups]\nSales=7001\nSupport=7002\n",
         "paging_groups", "<Sales|7001><Support|7002>"},
        {"section name ignores case", "[EVENT]\nname=x\n", "event", "<name|x>"},
        {"first section of the name only", "[event]\nname=x\n[other]\n[event]\nname=y\n", "event",
         "<name|x>"},
        {"lines before any section", "name=x\n[event]\nname=y\n", "event", "<name|y>"},
        {"no such section", "[other]\nname=x\n", "event", ""},
        {"section without lines", "[event]\n", "event", ""},
        {"header without closing bracket", "[event\nname=x\n", "event", "<name|x>"},
        {"text after the bracket", "[event] trailing\nname=x\n", "event", "<name|x>"},
        {"prefix of a name is not the name", "[events]\nname=x\n", "event", ""},
        {"empty body", "", "event", ""},
        {"zero byte ends the text", std::string("[event]\nname=x\n\0name=y\n", 23), "event",
         "<name|x>"},
        {"zero byte inside a line", std::string("[event]\nna\0me=y\n", 16), "event", "<na|>"},
        {"only a bracket", "[", "event", ""},
        {"only line ends", "\n\n\r\n", "event", ""},
    };
    // The case name is printed on failure, and EXPECT_EQ lets the remaining cases run.
    for (const SectionCase& c : cases)
        EXPECT_EQ(c.lines,
                  Joined(KPEventBody::ReadSection(c.body.data(), c.body.size(), c.section)))
            << c.name;
}

TEST(KPEventBody, NeverReadsPastTheGivenLength)
{
    // The length, not a terminator, bounds the text: the bytes after it
    // belong to someone else.
    const std::string storage = "[event]\nname=x\nname=beyond\n";
    const size_t cut = std::string("[event]\nname=x\n").size();
    // The cut is at 15 bytes, just before "name=beyond", so a second entry here would mean a read
    // past the length.
    EXPECT_EQ("<name|x>", Joined(KPEventBody::ReadSection(storage.data(), cut, "event")));
    // Eleven bytes leave "[event]" with its line end and "nam": the cut line still counts, as a
    // key without "=".
    EXPECT_EQ("<nam|>", Joined(KPEventBody::ReadSection(storage.data(), cut - 4, "event")));
    EXPECT_TRUE(KPEventBody::ReadSection(nullptr, 10, "event").empty());
    EXPECT_TRUE(KPEventBody::ReadSection(storage.data(), storage.size(), nullptr).empty());
}

TEST(KPEventBody, ReadsAtMost1024BytesOfASection)
{
    // Each line counts with its terminator, plus one final terminator.
    std::string line(99, 'g');
    line += "=7"; // 101 bytes, 102 packed
    std::string body = "[paging_groups]\n";
    for (int i = 0; i < 20; ++i)
    {
        body += line;
        body += '\n';
    }
    const auto lines = KPEventBody::ReadSection(body.data(), body.size(), "paging_groups");
    EXPECT_EQ(10u, lines.size()); // 1 + 10 * 102 = 1021; the eleventh does not fit

    // The long line fills the limit exactly and is kept; "name=x" would need 7 bytes more and is
    // dropped.
    const std::string exact =
        "[event]\n" + std::string(1022, 'k') + "\nname=x\n"; // 1 + 1023 = 1024
    const auto first = KPEventBody::ReadSection(exact.data(), exact.size(), "event");
    ASSERT_EQ(1u, first.size());
    EXPECT_EQ(1022u, first[0].key.size());

    // An oversized first line ends the section at once, so the short line after it is not returned
    // either.
    const std::string huge = "[event]\n" + std::string(1 << 20, 'x') + "\nname=x\n";
    EXPECT_TRUE(KPEventBody::ReadSection(huge.data(), huge.size(), "event").empty());
}

} // namespace
