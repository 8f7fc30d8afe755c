#pragma once
// A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for download tests and
// benchmarks: nothing ever reaches the network. Each connection is served on a thread of its
// own and closed after one response.
//
//   GET  /file/<name>       the bytes given with SetFile (404 when none)
//   GET  /delay/<ms>/<name> the same after a pause of ms milliseconds
//   GET  /big/<n>           n bytes of a repeating pattern, with their length
//   ANY  /echo              text: the request line, the header lines, an empty line, the body
//   GET  /redirect/<n>      302 to /redirect/<n-1>; /redirect/0 redirects to /file/text
//   GET  /redirect-to?<url> 302 to the url
//   GET  /stall             announces 1000 bytes, sends 10, then nothing until stopped
//   GET  /trickle           announces 100 MB and sends 1 KB every 20 ms until stopped
//   GET  /drip              announces 100 MB and sends a byte at once, then one every half
//                           second until stopped or the client goes (never slow enough to
//                           count as stalled)
//   GET  /status/<code>     that status with the body "answer <code>"
//   GET  /endless-header    a status line, then one header line that never ends (until the
//                           client goes)
//   GET  /endless-headers   a status line, then header lines without end (until the client
//                           goes)
//   anything else           404
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LocalHttpServer
{
public:
    LocalHttpServer()
    {
        m_Listen = socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        setsockopt(m_Listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (bind(m_Listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(m_Listen, 64) != 0)
            return;
        socklen_t length = sizeof(address);
        getsockname(m_Listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_Port = ntohs(address.sin_port);
        m_Acceptor = std::thread([this] { AcceptLoop(); });
    }

    ~LocalHttpServer() { Stop(); }

    void Stop()
    {
        m_Stop = true;
        if (m_Acceptor.joinable())
            m_Acceptor.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            workers.swap(m_Workers);
        }
        for (std::thread& worker : workers)
            worker.join();
        if (m_Listen >= 0)
            close(m_Listen);
        m_Listen = -1;
    }

    int Port() const { return m_Port; }
    std::string URL(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_Port) + path; }

    void SetFile(const std::string& name, const std::string& bytes)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Files[name] = bytes;
    }

    // Connections whose handler has returned (their socket closed).
    int FinishedConnections() const { return m_Finished.load(); }
    // Connections accepted so far.
    int AcceptedConnections() const { return m_Accepted.load(); }

private:
    void AcceptLoop()
    {
        while (!m_Stop)
        {
            pollfd waiting{m_Listen, POLLIN, 0};
            if (poll(&waiting, 1, 20) <= 0)
                continue;
            const int connection = accept(m_Listen, nullptr, nullptr);
            if (connection < 0)
                continue;
            m_Accepted++;
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Workers.emplace_back([this, connection] {
                Serve(connection);
                close(connection);
                m_Finished++;
            });
        }
    }

    // False once the peer has gone or the server stops.
    bool SendAll(int connection, const char* data, size_t size)
    {
        while (size > 0 && !m_Stop)
        {
            const ssize_t sent = send(connection, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            size -= (size_t)sent;
        }
        return size == 0;
    }
    bool SendAll(int connection, const std::string& text) { return SendAll(connection, text.data(), text.size()); }

    void Respond(int connection, const char* status, const std::string& body, const std::string& extra = "")
    {
        SendAll(connection, std::string("HTTP/1.1 ") + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n" + extra + "\r\n");
        SendAll(connection, body);
    }

    void Serve(int connection)
    {
        std::string request;
        char buffer[65536];
        size_t headerEnd;
        while ((headerEnd = request.find("\r\n\r\n")) == std::string::npos)
        {
            pollfd waiting{connection, POLLIN, 0};
            if (m_Stop)
                return;
            if (poll(&waiting, 1, 20) <= 0)
                continue;
            const ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
            if (got <= 0)
                return;
            request.append(buffer, (size_t)got);
        }
        std::string head = request.substr(0, headerEnd);
        std::string body = request.substr(headerEnd + 4);
        const std::string requestLine = head.substr(0, head.find("\r\n"));
        size_t contentLength = 0;
        std::string lower = head;
        for (char& c : lower)
            c = (char)tolower((unsigned char)c);
        const size_t lengthAt = lower.find("\r\ncontent-length:");
        if (lengthAt != std::string::npos)
            contentLength = strtoul(head.c_str() + lengthAt + strlen("\r\ncontent-length:"), nullptr, 10);
        if (lower.find("\r\nexpect: 100-continue") != std::string::npos)
            SendAll(connection, "HTTP/1.1 100 Continue\r\n\r\n");
        while (body.size() < contentLength && !m_Stop)
        {
            const ssize_t got = recv(connection, buffer, sizeof(buffer), 0);
            if (got <= 0)
                break;
            body.append(buffer, (size_t)got);
        }

        const size_t pathStart = requestLine.find(' ') + 1;
        std::string path = requestLine.substr(pathStart, requestLine.find(' ', pathStart) - pathStart);
        if (path.rfind("/delay/", 0) == 0)
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(atoi(path.c_str() + 7));
            while (!m_Stop && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            path = "/file/" + path.substr(path.find('/', 7) + 1);
        }
        if (path == "/echo")
            return Respond(connection, "200 OK", head + "\r\n\r\n" + body, "Content-Type: text/plain\r\n");
        if (path.rfind("/file/", 0) == 0)
        {
            std::string bytes;
            bool found;
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                auto it = m_Files.find(path.substr(6));
                found = it != m_Files.end();
                if (found)
                    bytes = it->second;
            }
            if (found)
                return Respond(connection, "200 OK", bytes);
        }
        if (path.rfind("/big/", 0) == 0)
            return SendBig(connection, strtoull(path.c_str() + 5, nullptr, 10));
        if (path.rfind("/redirect/", 0) == 0)
        {
            const int left = atoi(path.c_str() + 10);
            const std::string to = left > 0 ? "/redirect/" + std::to_string(left - 1) : "/file/text";
            return Respond(connection, "302 Found", "", "Location: " + to + "\r\n");
        }
        if (path.rfind("/redirect-to?", 0) == 0)
            return Respond(connection, "302 Found", "", "Location: " + path.substr(13) + "\r\n");
        if (path.rfind("/status/", 0) == 0)
        {
            const std::string code = path.substr(8);
            return Respond(connection, (code + " Status").c_str(), "answer " + code);
        }
        if (path == "/stall")
        {
            SendAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n0123456789");
            while (!m_Stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        }
        if (path.rfind("/announce/", 0) == 0)
        {
            // Announces a length, sends ten bytes of it and then nothing.
            SendAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: " + path.substr(10) +
                                    "\r\nConnection: close\r\n\r\n0123456789");
            while (!m_Stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        }
        if (path == "/trickle")
        {
            SendAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\nConnection: close\r\n\r\n");
            const std::string block(1024, 't');
            while (SendAll(connection, block))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return;
        }
        if (path == "/drip")
        {
            SendAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\nConnection: close\r\n\r\n");
            while (SendAll(connection, "d"))
                for (int i = 0; i < 50 && !m_Stop; i++)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        }
        if (path == "/endless-header" || path == "/endless-headers")
        {
            SendAll(connection, "HTTP/1.1 200 OK\r\nX-Endless: ");
            std::string block;
            while (block.size() < 16384)
                block += path == "/endless-header" ? "hhhhhhhh" : "filler\r\nX-More: ";
            while (SendAll(connection, block))
            {
            }
            return;
        }
        Respond(connection, "404 Not Found", "<html>not found</html>");
    }

    void SendBig(int connection, unsigned long long size)
    {
        SendAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) +
                                "\r\nConnection: close\r\nContent-Type: application/octet-stream\r\n\r\n");
        std::vector<char> block(256 * 1024);
        for (size_t i = 0; i < block.size(); i++)
            block[i] = (char)(i % 251);
        while (size > 0)
        {
            const size_t n = size < block.size() ? (size_t)size : block.size();
            if (!SendAll(connection, block.data(), n))
                return;
            size -= n;
        }
    }

    int m_Listen = -1;
    int m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Finished{0};
    std::atomic<int> m_Accepted{0};
    std::thread m_Acceptor;
    std::mutex m_Mutex;
    std::vector<std::thread> m_Workers;
    std::map<std::string, std::string> m_Files;
};
