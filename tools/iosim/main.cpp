// mold_iosim: the simulated IO board as a command-line tool.
//
//   mold_iosim [--link PATH] [--log FILE] [--commands FILE] [--temp-replies N]
//              [--clock-origin NS]
//
// Makes a pseudo-terminal, prints its path on the first line of standard
// output, answers the monitor's requests on it and keeps running until
// SIGINT or SIGTERM (or the command "quit"). Commands (one per line, see
// SimBoard::command, plus "sleep <ms>" and "quit") are read from standard
// input and, with --commands, from FILE, which is followed as it grows, so a
// script can append lines to it while the board runs:
//     echo "pulse 0 300" >> cmds.txt
// End of standard input is not an end: the board keeps running (it is
// usually started in the background with no input).
// Point the monitor at it with MOLD_SERIAL_DEVICE=<PATH or the printed path>.
// --clock-origin: the log counts seconds from this CLOCK_MONOTONIC time in ns
// (a board started again at the same link continues the first one's clock).

#include "iosim/SimBoard.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <poll.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t gStop = 0;

void onSignal(int) { gStop = 1; }

void usage()
{
    std::fprintf(stderr,
                 "usage: mold_iosim [--link PATH] [--log FILE] [--commands FILE] "
                 "[--temp-replies N] [--clock-origin NS]\n"
                 "commands: in <bits> | set <ch> <0|1> | pulse <ch> [ms] | temp <slot> <value>\n"
                 "          temp-replies <n> | silent <0|1> | apply <0|1> | stick <ch> <0|1>\n"
                 "          unstick <ch> | lag <ch> <ms> | raw <hex bytes>\n"
                 "          sleep <ms> | quit\n");
}

// Splits a byte stream into lines; keeps the unfinished rest.
struct LineReader {
    std::string rest;
    template <typename F> void feed(const char* data, size_t n, F&& onLine)
    {
        rest.append(data, n);
        size_t at;
        while ((at = rest.find('\n')) != std::string::npos) {
            std::string line = rest.substr(0, at);
            rest.erase(0, at + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            onLine(line);
        }
    }
};

// Runs one line; false when it asks to quit.
bool runLine(iosim::SimBoard& board, const std::string& line)
{
    const size_t first = line.find_first_not_of(" \t");
    const std::string text = first == std::string::npos ? std::string() : line.substr(first);
    if (text == "quit")
        return false;
    if (text.rfind("sleep", 0) == 0) {
        const long ms = std::strtol(text.c_str() + 5, nullptr, 10);
        for (long waited = 0; waited < ms && !gStop; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
    }
    std::string error;
    if (!board.command(text, &error))
        std::fprintf(stderr, "mold_iosim: %s\n", error.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string link, log, commands;
    int tempReplies = 8;
    long long clockOrigin = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            out = argv[++i];
        };
        if (a == "--link") {
            value(link);
        } else if (a == "--log") {
            value(log);
        } else if (a == "--commands") {
            value(commands);
        } else if (a == "--temp-replies") {
            std::string n;
            value(n);
            tempReplies = std::atoi(n.c_str());
        } else if (a == "--clock-origin") {
            std::string n;
            value(n);
            clockOrigin = std::atoll(n.c_str());
        } else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else {
            usage();
            return 2;
        }
    }

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    iosim::SimBoard board;
    board.setTemperatureReplies(tempReplies);
    if (clockOrigin >= 0)
        board.setClockOrigin(clockOrigin);
    if (!board.start(link, log)) {
        std::fprintf(stderr, "mold_iosim: %s\n", board.error().c_str());
        return 1;
    }
    std::printf("%s\n", board.ptyPath().c_str());
    std::fflush(stdout);

    LineReader stdinLines, fileLines;
    bool stdinOpen = true;
    std::FILE* file = nullptr;
    bool quit = false;
    while (!gStop && !quit) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int r = stdinOpen ? ::poll(&p, 1, 20) : (std::this_thread::sleep_for(
                                                               std::chrono::milliseconds(20)),
                                                       0);
        if (r > 0 && (p.revents & (POLLIN | POLLHUP))) {
            char buf[1024];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0)
                stdinLines.feed(buf, size_t(n),
                                [&](const std::string& l) { quit = quit || !runLine(board, l); });
            else if (n == 0 || errno != EINTR)
                stdinOpen = false;
        } else if (r > 0 && (p.revents & (POLLNVAL | POLLERR))) {
            stdinOpen = false;
        }
        if (!commands.empty()) {
            if (!file)
                file = std::fopen(commands.c_str(), "r");
            if (file) {
                char buf[1024];
                size_t n;
                while (!quit && (n = std::fread(buf, 1, sizeof buf, file)) > 0)
                    fileLines.feed(buf, n,
                                   [&](const std::string& l) { quit = quit || !runLine(board, l); });
                std::clearerr(file); // follow the file as it grows
            }
        }
    }
    if (file)
        std::fclose(file);
    board.stop();
    return 0;
}
