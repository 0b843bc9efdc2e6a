#include "iosim/SimBoard.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

namespace iosim {
namespace {

constexpr uint8_t kHead = 0x5F;
constexpr uint8_t kTail = 0xF5;
constexpr size_t kRecordCap = 200000;
constexpr size_t kRawCap = 64 * 1024;

uint8_t sum8(const uint8_t* p, size_t n)
{
    unsigned s = 0;
    for (size_t i = 0; i < n; ++i)
        s += p[i];
    return uint8_t(s & 0xFF);
}

std::string wallClock()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local;
    localtime_r(&ts.tv_sec, &local);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min,
                  local.tm_sec, ts.tv_nsec / 1000000);
    return buf;
}

std::string hex3(int v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%03X", unsigned(v));
    return buf;
}

} // namespace

SimBoard::SimBoard() = default;

SimBoard::~SimBoard() { stop(); }

int64_t SimBoard::nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

bool SimBoard::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    const int64_t end = nowNs() + int64_t(timeoutMs) * 1000000LL;
    for (;;) {
        if (condition())
            return true;
        if (nowNs() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::vector<uint8_t> SimBoard::replyFrame(int type, uint32_t value)
{
    std::vector<uint8_t> f = {kHead, uint8_t(type), uint8_t(value), uint8_t(value >> 8),
                              uint8_t(value >> 16), uint8_t(value >> 24), 0, kTail};
    f[6] = sum8(f.data(), 6);
    return f;
}

std::vector<uint8_t> SimBoard::statusFrame(int inputs, int outputs)
{
    return replyFrame(2, uint32_t(inputs & 0x3FF) | (uint32_t(outputs & 0x3FF) << 16));
}

bool SimBoard::start(const std::string& linkPath, const std::string& logPath)
{
    if (running()) {
        error_ = "already running";
        return false;
    }
    error_.clear();
    auto fail = [this](const std::string& what) {
        error_ = what + ": " + std::strerror(errno);
        if (slave_ >= 0)
            ::close(slave_);
        if (master_ >= 0)
            ::close(master_);
        for (int& fd : wakePipe_) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
        slave_ = master_ = -1;
        return false;
    };

    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        return fail("posix_openpt");
    if (grantpt(master_) != 0 || unlockpt(master_) != 0)
        return fail("grantpt/unlockpt");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0)
        return fail("ptsname");
    ptyPath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0)
        return fail("open " + ptyPath_);
    // Raw line from the start: no echo of our replies, no line editing.
    termios tio;
    if (tcgetattr(slave_, &tio) != 0)
        return fail("tcgetattr");
    cfmakeraw(&tio);
    if (tcsetattr(slave_, TCSANOW, &tio) != 0)
        return fail("tcsetattr");
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail("pipe");

    if (!linkPath.empty()) {
        struct stat st;
        if (lstat(linkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                errno = EEXIST;
                return fail("link " + linkPath + " exists and is not a symbolic link");
            }
            ::unlink(linkPath.c_str());
        }
        if (::symlink(ptyPath_.c_str(), linkPath.c_str()) != 0)
            return fail("symlink " + linkPath);
        linkPath_ = linkPath;
    }
    if (!logPath.empty()) {
        log_ = std::fopen(logPath.c_str(), "a");
        if (!log_) {
            const std::string what = "log " + logPath;
            if (!linkPath_.empty())
                ::unlink(linkPath_.c_str());
            linkPath_.clear();
            return fail(what);
        }
    }

    startNs_ = origin_ >= 0 ? origin_ : nowNs();
    stop_ = false;
    thread_ = std::thread([this] {
        // The board is hardware of its own: the load on the panel's cores
        // must not slow its answers. Raised where that is allowed (root).
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), -10);
        loop();
    });
    return true;
}

void SimBoard::stop()
{
    if (thread_.joinable()) {
        stop_ = true;
        wake();
        thread_.join();
    }
    if (!linkPath_.empty()) {
        // Only our own link goes.
        char target[256];
        const ssize_t n = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, size_t(n)) == ptyPath_)
            ::unlink(linkPath_.c_str());
        linkPath_.clear();
    }
    for (int* fd : {&master_, &slave_, &wakePipe_[0], &wakePipe_[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    if (log_) {
        std::fclose(log_);
        log_ = nullptr;
    }
}

void SimBoard::wake()
{
    if (wakePipe_[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] ssize_t r = ::write(wakePipe_[1], &c, 1);
    }
}

void SimBoard::writeLine(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(writeMutex_);
    size_t done = 0;
    int spins = 0;
    while (done < bytes.size() && master_ >= 0) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN && ++spins < 50) {
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 2);
        } else {
            break; // nobody reads the line: the rest is lost, as on a wire
        }
    }
}

void SimBoard::logLine(const std::string& text)
{
    if (!log_)
        return;
    const double t = double(nowNs() - startNs_) / 1e9;
    std::fprintf(log_, "%s %.6f %s\n", wallClock().c_str(), t, text.c_str());
    std::fflush(log_);
}

void SimBoard::loop()
{
    uint8_t buf[4096];
    while (!stop_) {
        int timeout = 50;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const int64_t now = nowNs();
            for (const Pulse& p : pulses_) {
                const int64_t ms = (p.dueNs - now + 999999) / 1000000;
                timeout = std::max(0, std::min<int>(timeout, int(ms)));
            }
            if (!steps_.empty()) {
                const int64_t ms = (steps_.front().first - now + 999999) / 1000000;
                timeout = std::max(0, std::min<int>(timeout, int(ms)));
            }
        }
        pollfd fds[2] = {{master_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        const int r = ::poll(fds, 2, timeout);
        if (r < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (::read(wakePipe_[0], drain, sizeof drain) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) {
            for (;;) {
                const ssize_t n = ::read(master_, buf, sizeof buf);
                if (n <= 0)
                    break;
                handleBytes(buf, size_t(n), nowNs());
            }
        }
        // Ends of pulses.
        std::vector<std::string> lines;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const int64_t now = nowNs();
            for (auto it = pulses_.begin(); it != pulses_.end();) {
                if (it->dueNs <= now) {
                    inputs_ &= ~(1 << it->ch);
                    lines.push_back("in " + hex3(inputs_));
                    it = pulses_.erase(it);
                } else {
                    ++it;
                }
            }
            applyStepsLocked(now, lines);
        }
        for (const std::string& l : lines)
            logLine(l);
    }
}

void SimBoard::handleBytes(const uint8_t* data, size_t n, int64_t ns)
{
    std::vector<std::pair<int, int>> frames;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (raw_.size() < kRawCap)
            raw_.insert(raw_.end(), data, data + std::min(n, kRawCap - raw_.size()));
        pending_.insert(pending_.end(), data, data + n);
        size_t pos = 0;
        while (pending_.size() - pos >= 6) {
            const uint8_t* f = pending_.data() + pos;
            if (f[0] != kHead || f[4] != sum8(f, 4) || f[5] != kTail) {
                ++pos; // not a request: resynchronise byte by byte
                continue;
            }
            frames.emplace_back(f[1], f[2] | (f[3] << 8));
            pos += 6;
        }
        pending_.erase(pending_.begin(), pending_.begin() + long(pos));
        if (pending_.size() > 4096) // never grows without a frame
            pending_.erase(pending_.begin(), pending_.end() - 5);
    }
    for (const auto& f : frames)
        handleRequest(f.first, f.second, ns);
}

void SimBoard::handleRequest(int cmd, int value, int64_t ns)
{
    std::vector<uint8_t> reply;
    std::string line;
    std::string shows;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int shownBefore = outputs_;
        requests_.push_back({ns, cmd, value});
        if (requests_.size() > kRecordCap)
            requests_.pop_front();
        ++requestCount_;
        switch (cmd) {
        case 1:
            outputWords_.push_back({ns, value});
            if (outputWords_.size() > kRecordCap)
                outputWords_.pop_front();
            if (apply_) {
                settleLagsLocked(ns);
                const int word = ((value & ~stuckMask_) | (stuckLevels_ & stuckMask_)) & 0x3FF;
                const int slow = lagMask_ & ~stuckMask_;
                for (int ch = 0; ch < 10; ++ch) {
                    if (!(slow & (1 << ch)))
                        continue;
                    LagLine& l = lags_[ch];
                    const int level = (word >> ch) & 1;
                    const int last = l.due.empty() ? (outputs_ >> ch) & 1 : l.due.back().second;
                    if (level != last)
                        l.due.emplace_back(ns + l.lagNs, level);
                }
                outputs_ = (word & ~slow) | (outputs_ & slow);
            }
            line = "out " + hex3(value) + (apply_ ? "" : " (not applied)");
            break;
        case 2:
            settleLagsLocked(ns);
            if (!silent_) {
                reply = statusFrame(inputs_, (outputs_ | echoExtra_) & 0x3FF);
                if (replyLag_)
                    std::swap(reply, heldReply_);
            }
            break;
        case 3:
        case 4:
            if (!silent_) {
                const int first = cmd == 3 ? 0 : 8;
                for (int i = 0; i < tempReplies_; ++i) {
                    const int slot = first + i;
                    const auto f = replyFrame(cmd, slot < 16 ? temps_[slot] : 0);
                    reply.insert(reply.end(), f.begin(), f.end());
                }
            }
            line = "temp " + std::to_string(cmd);
            break;
        default:
            line = "request " + std::to_string(cmd) + " ignored";
            break;
        }
        if (outputs_ != shownBefore)
            shows = "shows " + hex3(outputs_);
    }
    if (!reply.empty())
        writeLine(reply);
    if (!line.empty())
        logLine(line);
    if (!shows.empty())
        logLine(shows);
}

void SimBoard::dropPulses(int ch)
{
    pulses_.erase(std::remove_if(pulses_.begin(), pulses_.end(),
                                 [ch](const Pulse& p) { return ch < 0 || p.ch == ch; }),
                  pulses_.end());
}

void SimBoard::setInputs(int bits)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inputs_ = bits & 0x3FF;
        dropPulses(-1);
        steps_.clear();
    }
    logLine("in " + hex3(bits & 0x3FF));
}

void SimBoard::setInputSequence(const std::vector<int>& words, const std::vector<int>& ms)
{
    if (words.empty() || ms.size() + 1 != words.size())
        return;
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropPulses(-1);
        steps_.clear();
        int64_t at = nowNs();
        steps_.emplace_back(at, words[0] & 0x3FF);
        for (size_t i = 1; i < words.size(); ++i) {
            at += int64_t(std::max(ms[i - 1], 0)) * 1000000LL;
            steps_.emplace_back(at, words[i] & 0x3FF);
        }
        applyStepsLocked(nowNs(), lines);
    }
    for (const std::string& l : lines)
        logLine(l);
    wake();
}

void SimBoard::applyStepsLocked(int64_t ns, std::vector<std::string>& lines)
{
    while (!steps_.empty() && steps_.front().first <= ns) {
        if (inputs_ != steps_.front().second) {
            inputs_ = steps_.front().second;
            lines.push_back("in " + hex3(inputs_));
        }
        steps_.pop_front();
    }
}

void SimBoard::setInput(int ch, bool on)
{
    if (ch < 0 || ch > 9)
        return;
    int now;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inputs_ = on ? (inputs_ | (1 << ch)) : (inputs_ & ~(1 << ch));
        dropPulses(ch);
        steps_.clear();
        now = inputs_;
    }
    logLine("in " + hex3(now));
}

void SimBoard::pulseInput(int ch, int ms)
{
    if (ch < 0 || ch > 9)
        return;
    int now;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inputs_ |= 1 << ch;
        now = inputs_;
        dropPulses(ch);
        pulses_.push_back({nowNs() + int64_t(std::max(ms, 0)) * 1000000LL, ch});
    }
    logLine("in " + hex3(now));
    wake();
}

int SimBoard::inputs() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return inputs_;
}

int SimBoard::outputs() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // What a poll now would echo.
    int out = outputs_;
    const int64_t now = nowNs();
    for (int ch = 0; ch < 10; ++ch) {
        if (!(lagMask_ & ~stuckMask_ & (1 << ch)))
            continue;
        for (const auto& d : lags_[ch].due)
            if (d.first <= now)
                out = d.second ? (out | (1 << ch)) : (out & ~(1 << ch));
    }
    return out;
}

void SimBoard::settleLagsLocked(int64_t ns)
{
    for (int ch = 0; ch < 10; ++ch) {
        if (!(lagMask_ & (1 << ch)))
            continue;
        LagLine& l = lags_[ch];
        while (!l.due.empty() && l.due.front().first <= ns) {
            if (!(stuckMask_ & (1 << ch)))
                outputs_ = l.due.front().second ? (outputs_ | (1 << ch)) : (outputs_ & ~(1 << ch));
            l.due.pop_front();
        }
    }
}

void SimBoard::setLag(int ch, int ms)
{
    if (ch < 0 || ch > 9)
        return;
    const int bit = 1 << ch;
    std::string shows;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int before = outputs_;
        LagLine& l = lags_[ch];
        if (ms <= 0) {
            // At once: the level asked last.
            if (!l.due.empty() && !(stuckMask_ & bit))
                outputs_ = l.due.back().second ? (outputs_ | bit) : (outputs_ & ~bit);
            l.due.clear();
            lagMask_ &= ~bit;
        } else {
            l.lagNs = int64_t(ms) * 1000000LL;
            lagMask_ |= bit;
        }
        if (outputs_ != before)
            shows = "shows " + hex3(outputs_);
    }
    logLine("lag " + std::to_string(ch) + " " + std::to_string(std::max(ms, 0)));
    if (!shows.empty())
        logLine(shows);
}

void SimBoard::setTemperature(int slot, uint32_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (slot >= 0 && slot < 16)
        temps_[slot] = value;
}

void SimBoard::setTemperatureReplies(int count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    tempReplies_ = std::max(0, std::min(count, 64));
}

void SimBoard::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = silent;
}

void SimBoard::setEchoExtraBits(int bits)
{
    std::lock_guard<std::mutex> lock(mutex_);
    echoExtra_ = bits;
}

void SimBoard::setReplyLag(bool lag)
{
    std::lock_guard<std::mutex> lock(mutex_);
    replyLag_ = lag;
    heldReply_.clear();
}

void SimBoard::setApplyOutputs(bool apply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    apply_ = apply;
}

void SimBoard::setStuck(int ch, int level)
{
    if (ch < 0 || ch > 9)
        return;
    const int bit = 1 << ch;
    std::string shows;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int before = outputs_;
        if (level < 0) {
            stuckMask_ &= ~bit;
        } else {
            stuckMask_ |= bit;
            stuckLevels_ = level ? (stuckLevels_ | bit) : (stuckLevels_ & ~bit);
            outputs_ = level ? (outputs_ | bit) : (outputs_ & ~bit);
        }
        if (outputs_ != before)
            shows = "shows " + hex3(outputs_);
    }
    logLine("stick " + std::to_string(ch) + " " + (level < 0 ? std::string("free") : std::to_string(level ? 1 : 0)));
    if (!shows.empty())
        logLine(shows);
}

void SimBoard::sendRaw(const std::vector<uint8_t>& bytes)
{
    writeLine(bytes);
}

std::vector<Request> SimBoard::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return {requests_.begin(), requests_.end()};
}

size_t SimBoard::requestCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requestCount_;
}

std::vector<OutputWord> SimBoard::outputWords() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return {outputWords_.begin(), outputWords_.end()};
}

std::vector<uint8_t> SimBoard::rawReceived() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return raw_;
}

void SimBoard::clearRecords()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
    requestCount_ = 0;
    outputWords_.clear();
    raw_.clear();
}

} // namespace iosim
