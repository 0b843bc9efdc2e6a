// The simulated board's command lines (see SimBoard::command): the tool's
// standard input and command file, and tests.
#include "iosim/SimBoard.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace iosim {
namespace {

bool parseInt(const std::string& text, long long* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || !end || *end != '\0')
        return false;
    *out = v;
    return true;
}

} // namespace

bool SimBoard::command(const std::string& line, std::string* errorText)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    auto bad = [&](const std::string& why) {
        if (errorText)
            *errorText = why + ": " + line;
        return false;
    };
    if (words.empty() || words[0][0] == '#')
        return true;
    const std::string& verb = words[0];
    std::vector<long long> n;
    if (verb != "raw") {
        for (size_t i = 1; i < words.size(); ++i) {
            long long v;
            if (!parseInt(words[i], &v))
                return bad("not a number");
            n.push_back(v);
        }
    }
    auto channel = [](long long ch) { return ch >= 0 && ch <= 9; };
    auto flag = [](long long v) { return v == 0 || v == 1; };
    if (verb == "in" && n.size() == 1 && n[0] >= 0 && n[0] <= 0x3FF) {
        setInputs(int(n[0]));
    } else if (verb == "set" && n.size() == 2 && channel(n[0]) && flag(n[1])) {
        setInput(int(n[0]), n[1] != 0);
    } else if (verb == "pulse" && (n.size() == 1 || n.size() == 2) && channel(n[0])
               && (n.size() == 1 || (n[1] >= 0 && n[1] <= 3600000))) {
        pulseInput(int(n[0]), n.size() == 2 ? int(n[1]) : 200);
    } else if (verb == "polls" && n.empty()) {
        logLine("polls " + std::to_string(requestCount()));
    } else if (verb == "seq" && n.size() % 2 == 1) {
        std::vector<int> seqWords, seqMs;
        for (size_t i = 0; i < n.size(); ++i) {
            if (i % 2 == 0 && (n[i] < 0 || n[i] > 0x3FF))
                return bad("not an input word");
            if (i % 2 == 1 && (n[i] < 0 || n[i] > 3600000))
                return bad("not a time in ms");
            (i % 2 == 0 ? seqWords : seqMs).push_back(int(n[i]));
        }
        setInputSequence(seqWords, seqMs);
    } else if (verb == "temp" && n.size() == 2 && n[0] >= 0 && n[0] < 16 && n[1] >= INT32_MIN
               && n[1] <= UINT32_MAX) {
        setTemperature(int(n[0]), uint32_t(n[1]));
    } else if (verb == "temp-replies" && n.size() == 1 && n[0] >= 0 && n[0] <= 64) {
        setTemperatureReplies(int(n[0]));
    } else if (verb == "silent" && n.size() == 1 && flag(n[0])) {
        setSilent(n[0] != 0);
    } else if (verb == "apply" && n.size() == 1 && flag(n[0])) {
        setApplyOutputs(n[0] != 0);
    } else if (verb == "stick" && n.size() == 2 && channel(n[0]) && flag(n[1])) {
        setStuck(int(n[0]), int(n[1]));
    } else if (verb == "unstick" && n.size() == 1 && channel(n[0])) {
        setStuck(int(n[0]), -1);
    } else if (verb == "lag" && n.size() == 2 && channel(n[0]) && n[1] >= 0 && n[1] <= 3600000) {
        setLag(int(n[0]), int(n[1]));
    } else if (verb == "raw" && words.size() > 1) {
        std::vector<uint8_t> bytes;
        for (size_t i = 1; i < words.size(); ++i) {
            char* end = nullptr;
            const unsigned long v = std::strtoul(words[i].c_str(), &end, 16);
            if (!end || *end != '\0' || v > 0xFF)
                return bad("not a hex byte");
            bytes.push_back(uint8_t(v));
        }
        sendRaw(bytes);
    } else {
        return bad("unknown command or bad arguments");
    }
    return true;
}

} // namespace iosim
