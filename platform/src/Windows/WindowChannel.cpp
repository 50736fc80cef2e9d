#include "WindowChannel.h"

#include "MessageQueue.h"
#include "WindowRegistry.h"

#include "qvplatform/win_kernel.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <thread>

namespace qvwindow
{

namespace
{
// A requester has this long to deliver its 40 bytes once connected.
constexpr std::chrono::seconds k_request_read_limit{5};
// Connections served at once; further ones wait in the backlog.
constexpr size_t k_connection_limit = 64;

class FdCloser
{
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

private:
    int fd_;
};

// A socket address for path. Paths longer than sun_path allows (deep
// test folders) are reached through the folder's descriptor under
// /proc/self/fd, which bind and connect resolve like any other path.
class SocketAddress
{
public:
    explicit SocketAddress(const std::string& path)
    {
        address_.sun_family = AF_UNIX;
        std::string usable = path;
        if (usable.size() >= sizeof(address_.sun_path))
        {
            const size_t slash = path.rfind('/');
            if (slash == std::string::npos)
                return;
            folder_fd_ = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (folder_fd_ < 0)
                return;
            usable = "/proc/self/fd/" + std::to_string(folder_fd_) + path.substr(slash);
            if (usable.size() >= sizeof(address_.sun_path))
                return;
        }
        memcpy(address_.sun_path, usable.c_str(), usable.size() + 1);
        valid_ = true;
    }
    ~SocketAddress()
    {
        if (folder_fd_ >= 0)
            close(folder_fd_);
    }
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;

    bool valid() const { return valid_; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t size() const { return sizeof(address_); }

private:
    sockaddr_un address_{};
    int folder_fd_ = -1;
    bool valid_ = false;
};

void drain_eventfd(int fd)
{
    uint64_t value = 0;
    [[maybe_unused]] const ssize_t n = read(fd, &value, sizeof(value));
}

bool peer_user(int fd, ucred* credentials)
{
    socklen_t length = sizeof(*credentials);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, credentials, &length) == 0 && length == sizeof(*credentials);
}

// Window lock NOT held on entry or exit.
class WakeArming
{
public:
    WakeArming(MessageQueue& queue, bool wanted) : queue_(queue)
    {
        if (!wanted)
            return;
        std::lock_guard<std::mutex> guard(window_lock());
        fd_ = queue_.arm_wake_fd();
    }
    ~WakeArming()
    {
        if (fd_ < 0)
            return;
        std::lock_guard<std::mutex> guard(window_lock());
        queue_.disarm_wake_fd();
    }
    WakeArming(const WakeArming&) = delete;
    WakeArming& operator=(const WakeArming&) = delete;
    int fd() const { return fd_; }

private:
    MessageQueue& queue_;
    int fd_ = -1;
};

// The listening thread of this process. Lives for the rest of the process.
class Listener
{
public:
    Listener(int listen_fd, std::shared_ptr<MessageQueue> relay, int relay_fd)
        : listen_fd_(listen_fd), relay_(std::move(relay)), relay_fd_(relay_fd)
    {
    }

    [[noreturn]] void run()
    {
        for (;;)
        {
            std::vector<pollfd> fds;
            fds.push_back({relay_fd_, POLLIN, 0});
            fds.push_back({connections_.size() < k_connection_limit ? listen_fd_ : -1, POLLIN, 0});
            for (const Connection& connection : connections_)
                fds.push_back({connection.fd, POLLIN, 0});
            const int rc = poll(fds.data(), fds.size(), poll_timeout_ms());
            if (rc < 0 && errno != EINTR)
                continue;
            // fds[2 + i] belongs to the i-th connection until this loop
            // has run; connections accepted later join the next round.
            size_t index = 2;
            for (auto it = connections_.begin(); it != connections_.end(); ++index)
            {
                if (serve(*it, fds[index].revents))
                    ++it;
                else
                    it = drop(it);
            }
            if (fds[0].revents != 0)
            {
                drain_eventfd(relay_fd_);
                answer_finished_sends();
            }
            if (fds[1].revents != 0)
                accept_all();
        }
    }

private:
    struct Connection
    {
        int fd = -1;
        WireRequest request{};
        size_t received = 0;
        std::chrono::steady_clock::time_point read_deadline;
        std::shared_ptr<SentMessage> pending; // a send waiting for its answer
    };

    int poll_timeout_ms() const
    {
        auto nearest = std::chrono::steady_clock::time_point::max();
        for (const Connection& connection : connections_)
            if (connection.pending == nullptr)
                nearest = std::min(nearest, connection.read_deadline);
        if (nearest == std::chrono::steady_clock::time_point::max())
            return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nearest - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(0, left.count() + 1));
    }

    void accept_all()
    {
        while (connections_.size() < k_connection_limit)
        {
            const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                return;
            ucred credentials{};
            if (!peer_user(fd, &credentials) || !peer_allowed(credentials.uid, geteuid()))
            {
                close(fd); // unread: nothing of another user reaches a window
                continue;
            }
            Connection connection;
            connection.fd = fd;
            connection.read_deadline = std::chrono::steady_clock::now() + k_request_read_limit;
            connections_.push_back(connection);
        }
    }

    std::list<Connection>::iterator drop(std::list<Connection>::iterator it)
    {
        if (it->pending != nullptr)
        {
            std::lock_guard<std::mutex> guard(window_lock());
            // The requester gave up: a send not yet started is skipped.
            if (it->pending->state == SentMessage::State::queued)
                it->pending->state = SentMessage::State::withdrawn;
            it->pending->reply_fd = -1;
        }
        close(it->fd);
        return connections_.erase(it);
    }

    // False when the connection is finished with.
    bool serve(Connection& connection, short revents)
    {
        if (connection.pending != nullptr)
            return revents == 0; // anything from a waiting requester is its hang-up
        if (revents != 0)
        {
            auto* bytes = reinterpret_cast<char*>(&connection.request);
            const ssize_t n =
                recv(connection.fd, bytes + connection.received, sizeof(WireRequest) - connection.received, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return false;
            if (n > 0)
                connection.received += static_cast<size_t>(n);
            if (connection.received == sizeof(WireRequest))
                return carry_out(connection);
        }
        return std::chrono::steady_clock::now() < connection.read_deadline;
    }

    static void reply(int fd, DWORD error, LRESULT result)
    {
        const WireReply answer{k_wire_magic, error, result};
        [[maybe_unused]] const ssize_t n = send(fd, &answer, sizeof(answer), MSG_NOSIGNAL);
    }

    // False when the connection is finished with (answered or refused).
    bool carry_out(Connection& connection)
    {
        const WireRequest& request = connection.request;
        if (request.magic != k_wire_magic || request.reserved != 0)
            return false;
        const HWND handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(request.window));
        switch (static_cast<RequestKind>(request.kind))
        {
        case RequestKind::post:
        case RequestKind::send:
            return queue_message(connection, handle);
        case RequestKind::bring_forward:
            reply(connection.fd, carry_out_bring_forward(handle, request.show_command) ? 0 : GetLastError(), 0);
            return false;
        }
        return false;
    }

    bool queue_message(Connection& connection, HWND handle)
    {
        const WireRequest& request = connection.request;
        std::unique_lock<std::mutex> lock(window_lock());
        std::shared_ptr<WindowRecord> window = WindowRegistry::instance().find(handle);
        // Only what this process published can be reached from outside.
        if (window == nullptr || !window->top_level())
        {
            lock.unlock();
            reply(connection.fd, ERROR_INVALID_WINDOW_HANDLE, 0);
            return false;
        }
        QvWindowHost* host = nullptr;
        bool queued = false;
        if (static_cast<RequestKind>(request.kind) == RequestKind::post)
        {
            MSG msg{};
            msg.hwnd = handle;
            msg.message = request.message;
            msg.wParam = request.wParam;
            msg.lParam = request.lParam;
            msg.time = GetTickCount();
            queued = queue_post(window, msg, &host);
        }
        else
        {
            auto sent = std::make_shared<SentMessage>();
            sent->window = handle;
            sent->message = request.message;
            sent->wParam = request.wParam;
            sent->lParam = request.lParam;
            sent->sender = relay_;
            sent->reply_fd = connection.fd;
            queued = queue_send(window, sent, &host);
            if (queued)
                connection.pending = sent;
        }
        const DWORD error = queued ? 0 : GetLastError();
        if (host != nullptr)
            tell_host(lock, window, host);
        lock.unlock();
        if (connection.pending != nullptr)
            return true;
        reply(connection.fd, error, 0);
        return false;
    }

    void answer_finished_sends()
    {
        for (auto it = connections_.begin(); it != connections_.end();)
        {
            if (it->pending == nullptr)
            {
                ++it;
                continue;
            }
            bool finished = false;
            {
                // Whoever ended the message has written the answer.
                std::lock_guard<std::mutex> guard(window_lock());
                finished = it->pending->reply_fd < 0;
            }
            if (!finished)
            {
                ++it;
                continue;
            }
            it->pending = nullptr;
            close(it->fd);
            it = connections_.erase(it);
        }
    }

    const int listen_fd_;
    const std::shared_ptr<MessageQueue> relay_; // the "sender" of relayed sends
    const int relay_fd_;
    std::list<Connection> connections_;
};
} // namespace

bool peer_allowed(uid_t peer_user, uid_t own_user)
{
    return peer_user == own_user;
}

bool request_remote(const std::string& socket_path, int32_t pid, const WireRequest& request, UINT flags,
                    DWORD timeout_ms, LRESULT* result)
{
    *result = 0;
    const SocketAddress address(socket_path);
    if (!address.valid())
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
    {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return false;
    }
    FdCloser closer(fd);
    if (connect(fd, address.get(), address.size()) != 0)
    {
        // A full backlog means the owner has not been accepting: hung.
        SetLastError(errno == EAGAIN ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    ucred credentials{};
    if (!peer_user(fd, &credentials) || !peer_allowed(credentials.uid, geteuid()) || credentials.pid != pid)
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (send(fd, &request, sizeof(request), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(request)))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }

    std::shared_ptr<MessageQueue> me = current_queue();
    const bool serve_sends = static_cast<RequestKind>(request.kind) == RequestKind::send && (flags & SMTO_BLOCK) == 0;
    WakeArming arming(*me, serve_sends);
    const bool infinite = timeout_ms == INFINITE;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(infinite ? 0 : timeout_ms);
    WireReply answer{};
    size_t received = 0;
    for (;;)
    {
        if (arming.fd() >= 0)
        {
            std::unique_lock<std::mutex> lock(window_lock());
            while (handle_one_sent(lock, *me))
            {
            }
        }
        int wait_ms = -1;
        if (!infinite)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            wait_ms = static_cast<int>(std::clamp<long long>(left.count() + 1, 0, 0x7FFFFFFF));
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {arming.fd(), POLLIN, 0}};
        const int rc = poll(fds, 2, wait_ms);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc == 0 && !infinite && std::chrono::steady_clock::now() >= deadline)
        {
            // Closing the connection withdraws a send not yet started.
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
        if (fds[1].revents != 0)
            drain_eventfd(arming.fd());
        if (fds[0].revents == 0)
            continue;
        const ssize_t n = recv(fd, reinterpret_cast<char*>(&answer) + received, sizeof(answer) - received, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
        {
            // Closed unanswered: refused, or the process went away.
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        received += static_cast<size_t>(n);
        if (received < sizeof(answer))
            continue;
        if (answer.magic != k_wire_magic)
        {
            SetLastError(ERROR_INVALID_DATA);
            return false;
        }
        if (answer.error != 0)
        {
            SetLastError(answer.error);
            return false;
        }
        *result = answer.result;
        return true;
    }
}

bool start_listener(const std::string& socket_path)
{
    static std::mutex* start_lock = new std::mutex;
    static bool started = false;
    std::lock_guard<std::mutex> guard(*start_lock);
    if (started)
        return true;
    const SocketAddress address(socket_path);
    if (!address.valid())
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    unlink(socket_path.c_str());
    // The folder is private, so the socket is out of reach before chmod
    // narrows it as well.
    if (bind(fd, address.get(), address.size()) != 0 ||
        chmod(socket_path.c_str(), 0600) != 0 || listen(fd, 64) != 0)
    {
        close(fd);
        unlink(socket_path.c_str());
        return false;
    }
    auto relay = std::make_shared<MessageQueue>(0);
    int relay_fd = -1;
    {
        std::lock_guard<std::mutex> window_guard(window_lock());
        relay_fd = relay->arm_wake_fd();
    }
    if (relay_fd < 0)
    {
        close(fd);
        unlink(socket_path.c_str());
        return false;
    }
    auto* listener = new Listener(fd, std::move(relay), relay_fd);
    try
    {
        std::thread([listener] { listener->run(); }).detach();
    }
    catch (...)
    {
        close(fd);
        unlink(socket_path.c_str());
        return false;
    }
    started = true;
    return true;
}

} // namespace qvwindow
