#include "MessageTrace.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace message_trace
{
namespace
{
struct Message
{
    bool request = false;
    std::string method; // a request's
    int code = 0;       // a response's
    std::multimap<std::string, std::string> headers; // lower-case full names
    std::string body;
};

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string fullName(const std::string& name)
{
    static const std::map<std::string, std::string> compact = {
        {"v", "via"}, {"i", "call-id"}, {"f", "from"}, {"t", "to"},
        {"l", "content-length"}, {"c", "content-type"}, {"m", "contact"}};
    const std::string n = lower(trim(name));
    auto it = compact.find(n);
    return it == compact.end() ? n : it->second;
}

bool parse(const std::string& text, Message* m, std::string* fault)
{
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos)
        return *fault = "no blank line after the headers", false;
    m->body = text.substr(end + 4);
    std::istringstream lines(text.substr(0, end));
    std::string line;
    if (!std::getline(lines, line))
        return *fault = "no start line", false;
    if (line.empty() || line.back() != '\r')
        return *fault = "start line without CRLF", false;
    line.pop_back();
    if (line.rfind("SIP/2.0 ", 0) == 0)
        m->code = std::atoi(line.c_str() + 8);
    else
    {
        m->request = true;
        m->method = line.substr(0, line.find(' '));
        if (line.size() < 8 || line.compare(line.size() - 8, 8, " SIP/2.0") != 0)
            return *fault = "bad request line: " + line, false;
    }
    while (std::getline(lines, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            return *fault = "header line without colon: " + line, false;
        m->headers.emplace(fullName(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return true;
}

std::string one(const Message& m, const std::string& name)
{
    auto it = m.headers.find(name);
    return it == m.headers.end() ? std::string() : it->second;
}

std::string param(const std::string& value, const std::string& name)
{
    const std::string key = ";" + name + "=";
    const size_t at = lower(value).find(key);
    if (at == std::string::npos)
        return {};
    const size_t start = at + key.size();
    return value.substr(start, value.find_first_of(";,> \t", start) - start);
}
} // namespace

bool read(const std::string& path, const std::string& direction, std::vector<Datagram>* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string header;
    while (std::getline(in, header))
    {
        // "==== <direction> <address> <length>", the bytes, a newline.
        std::istringstream fields(header);
        std::string mark, dir, address;
        size_t length = 0;
        if (!(fields >> mark >> dir >> address >> length) || mark != "====")
            return false;
        std::string text(length, '\0');
        if (!in.read(text.data(), static_cast<std::streamsize>(length)))
            return false;
        in.get();
        if (direction.empty() || direction == dir)
            out->push_back({dir, text});
    }
    return true;
}

bool readSippReceived(const std::string& path, std::vector<Datagram>* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    all << in.rdbuf();
    const std::string data = all.str();
    // "UDP message received [N] bytes :", a blank line, the N bytes.
    const std::string mark = "UDP message received [";
    for (size_t at = data.find(mark); at != std::string::npos; at = data.find(mark, at + 1))
    {
        const size_t count = at + mark.size();
        const size_t start = data.find("\n\n", count);
        if (start == std::string::npos)
            return false;
        const size_t length = std::strtoul(data.c_str() + count, nullptr, 10);
        if (start + 2 + length > data.size())
            return false;
        out->push_back({"received", data.substr(start + 2, length)});
    }
    return true;
}

std::vector<std::string> check(const std::vector<Datagram>& sent)
{
    std::vector<std::string> faults;
    struct Seen
    {
        unsigned long number;
        std::string method;
    };
    std::map<std::string, Seen> branches;
    std::map<std::string, unsigned long> lastCseq;              // by Call-ID
    std::map<std::string, std::string> ownTags, peerTags;       // by Call-ID
    for (size_t i = 0; i < sent.size(); ++i)
    {
        const std::string where = "message " + std::to_string(i + 1) + ": ";
        Message m;
        std::string fault;
        if (!parse(sent[i].text, &m, &fault))
        {
            faults.push_back(where + fault);
            continue;
        }
        const std::string first = sent[i].text.substr(0, sent[i].text.find('\r'));
        const std::string at = where + first + ": ";
        if (m.headers.count("via") != 1 || one(m, "via").find(',') != std::string::npos)
            faults.push_back(at + "not exactly one Via");
        if (m.headers.count("content-length") != 1)
            faults.push_back(at + "not exactly one Content-Length");
        else if (std::to_string(m.body.size()) != one(m, "content-length"))
            faults.push_back(at + "Content-Length " + one(m, "content-length") + " for a body of " +
                             std::to_string(m.body.size()));
        const std::string callId = one(m, "call-id");
        std::istringstream cseqText(one(m, "cseq"));
        unsigned long number = 0;
        std::string cseqMethod;
        if (callId.empty() || !(cseqText >> number >> cseqMethod))
        {
            faults.push_back(at + "no Call-ID or CSeq");
            continue;
        }
        const std::string fromTag = param(one(m, "from"), "tag");
        const std::string toTag = param(one(m, "to"), "tag");
        const std::string& own = m.request ? fromTag : toTag;
        const std::string& peer = m.request ? toTag : fromTag;
        auto keepTag = [&](std::map<std::string, std::string>& tags, const std::string& tag,
                           const char* whose) {
            if (tag.empty())
                return;
            auto [it, added] = tags.emplace(callId, tag);
            if (!added && it->second != tag)
                faults.push_back(at + whose + " tag changed from " + it->second + " to " + tag);
        };
        keepTag(ownTags, own, "this side's");
        keepTag(peerTags, peer, "the peer's");
        if (m.request && own.empty())
            faults.push_back(at + "a request without From tag");
        if (!m.request)
            continue;
        if (cseqMethod != m.method)
            faults.push_back(at + "CSeq method " + cseqMethod);
        const std::string branch = param(one(m, "via"), "branch");
        if (branch.rfind("z9hG4bK", 0) != 0)
        {
            faults.push_back(at + "branch without the magic cookie: " + branch);
            continue;
        }
        auto seen = branches.find(branch);
        if (seen != branches.end())
        {
            const Seen& s = seen->second;
            const bool again = s.number == number && s.method == m.method; // a retransmission
            const bool ofInvite = s.number == number && s.method == "INVITE" &&
                                  (m.method == "CANCEL" || m.method == "ACK");
            if (!again && !ofInvite)
                faults.push_back(at + "branch of an earlier transaction: " + branch);
            continue;
        }
        branches.emplace(branch, Seen{number, m.method});
        unsigned long& last = lastCseq[callId];
        if (m.method == "ACK" || m.method == "CANCEL")
        {
            if (number > last)
                faults.push_back(at + "CSeq above its INVITE's");
        }
        else if (number <= last)
            faults.push_back(at + "CSeq " + std::to_string(number) + " not above " +
                             std::to_string(last));
        else
            last = number;
    }
    return faults;
}
} // namespace message_trace
