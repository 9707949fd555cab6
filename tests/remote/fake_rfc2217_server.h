// A Com Port Control server on a loopback port, in a thread of the test's own: it answers the
// questions and settings as ser2net does on a pty (DTR and RTS unanswered), records every
// command and data byte it gets, and on the test's word sends bytes, resets the connection, or
// floods it with requests while reading nothing more. A silent one sends nothing of its own.
#ifndef QUORVANE_TESTS_FAKE_RFC2217_SERVER_H
#define QUORVANE_TESTS_FAKE_RFC2217_SERVER_H

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "telnet_encoder.h"
#include "telnet_parser.h"
#include "telnet_test_events.h"

class FakeRfc2217Server : private RecordedTelnet {
public:
    explicit FakeRfc2217Server(bool telnet = true, bool silent = false) : telnet_(telnet), silent_(silent) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int small = 4096;  // a flood finds the client's answers stuck soon
        ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), size);
        ::listen(listener_, 2);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
        if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeRfc2217Server() {
        stop_ = true;
        poke();
        thread_.join();
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    std::string url() const { return std::string(telnet_ ? "rfc2217" : "socket") + "://127.0.0.1:" + std::to_string(port_); }
    int connections() const { return connections_; }

    // Everything heard so far: commands as "SB 44 01 00 01 c2 00;" and the data bytes.
    std::string heard_commands() {
        std::lock_guard<std::mutex> hold(lock_);
        return commands;
    }
    std::string heard_data() {
        std::lock_guard<std::mutex> hold(lock_);
        return data;
    }
    void send(const std::string& bytes) {
        std::lock_guard<std::mutex> hold(lock_);
        outbox_ += bytes;
        poke();
    }
    void notify(uint8_t code, uint8_t value) {
        serport_detail::Bytes out;
        const uint8_t command[] = {uint8_t(100 + code), value};
        serport_detail::append_telnet_subnegotiation(out, 44, command, 2);
        send(std::string(out.begin(), out.end()));
    }
    // Ends the connection with a reset, as a crashed server's host does.
    void reset() {
        reset_ = true;
        poke();
    }
    // From now on sends requests over and over, reading nothing, until the client goes.
    void flood(const std::string& requests) {
        std::lock_guard<std::mutex> hold(lock_);
        while (floodBlock_.size() < 60000) floodBlock_ += requests;
        flooding_ = true;
        poke();
    }
    // Reads nothing more from now on, as a server that has hung.
    void stop_reading() {
        deaf_ = true;
        poke();
    }
    bool heard_anything() {
        std::lock_guard<std::mutex> hold(lock_);
        return !commands.empty() || !data.empty();
    }

private:
    void poke() {
        char b = 0;
        if (::write(wake_[1], &b, 1) < 0) {}
    }

    void subnegotiation(uint8_t option, const uint8_t* value, size_t length) override {
        RecordedTelnet::subnegotiation(option, value, length);
        if (option != 44 || length < 2) return;
        uint8_t code = value[0];
        std::string answer(reinterpret_cast<const char*>(value), length);
        answer[0] = char(code + 100);
        bool ask = true;
        for (size_t i = 1; i < length; ++i) ask = ask && value[i] == 0;
        if (code == 1 && ask) answer = std::string("\x65\x00\x00\x25\x80", 5);  // 9600
        if (code == 2 && ask) answer[1] = 8;
        if ((code == 3 || code == 4) && ask) answer[1] = 1;
        if (code == 5 && value[1] == 0) answer[1] = 1;
        if (code == 5 && (value[1] == 8 || value[1] == 9 || value[1] == 11 || value[1] == 12)) return;
        serport_detail::Bytes out;
        serport_detail::append_telnet_subnegotiation(out, 44, reinterpret_cast<const uint8_t*>(answer.data()),
                                                     answer.size());
        outbox_ += std::string(out.begin(), out.end());
    }

    // Sends the flood until the client goes or the server stops; a request is never cut in two.
    void send_flood(int conn) {
        size_t sent = 0;
        while (!stop_) {
            pollfd fds[2] = {{conn, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
            ::poll(fds, 2, 100);
            ssize_t n = ::send(conn, floodBlock_.data() + sent, floodBlock_.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
            if (n > 0) sent = (sent + size_t(n)) % floodBlock_.size();
        }
    }

    void serve() {
        int conn = -1;
        serport_detail::TelnetParser parser;
        while (!stop_) {
            if (conn >= 0 && flooding_) {
                send_flood(conn);
                ::close(conn);
                conn = -1;
                flooding_ = false;
                continue;
            }
            pollfd fds[3] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}, {deaf_ ? -1 : conn, POLLIN, 0}};
            ::poll(fds, conn >= 0 ? 3 : 2, -1);
            if (fds[1].revents) {
                char b[64];
                if (::read(wake_[0], b, sizeof b) < 0) {}
            }
            if (fds[0].revents && conn < 0) {
                conn = ::accept(listener_, nullptr, nullptr);
                ++connections_;
                if (telnet_ && !silent_) send(std::string("\xff\xfd\x2c\xff\xfb\x03\xff\xfd\x00\xff\xfb\x00", 12));
            }
            if (conn >= 0 && fds[2].revents) {
                uint8_t buf[4096];
                ssize_t got = ::recv(conn, buf, sizeof buf, 0);
                if (got <= 0) {
                    ::close(conn);
                    conn = -1;
                    continue;
                }
                std::lock_guard<std::mutex> hold(lock_);
                std::string bytes(reinterpret_cast<char*>(buf), size_t(got));
                if (telnet_) {
                    RecordedTelnet::parse(parser, bytes, 0, bytes.size());
                } else {
                    data += bytes;
                }
            }
            if (conn >= 0 && reset_) {
                linger hard = {1, 0};  // close with a reset
                ::setsockopt(conn, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                ::close(conn);
                conn = -1;
                reset_ = false;
            }
            std::lock_guard<std::mutex> hold(lock_);
            if (conn >= 0 && !outbox_.empty()) {
                if (::send(conn, outbox_.data(), outbox_.size(), MSG_NOSIGNAL) < 0) {}
                outbox_.clear();
            }
        }
        if (conn >= 0) ::close(conn);
    }

    bool telnet_;
    bool silent_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::atomic<bool> reset_{false};
    std::atomic<bool> flooding_{false};
    std::atomic<bool> deaf_{false};
    std::string floodBlock_;
    std::atomic<int> connections_{0};
    std::mutex lock_;  // guards the recorded commands and data, and outbox_
    std::string outbox_;
    std::thread thread_;
};

#endif
