// A small local web server: static files from one directory plus named files, and WebSocket connections
// at /ws that only the server's own page may open. Requests must name this server in their Host header
// (no DNS rebinding), when they carry an Origin come from this server's page, and show the run's secret
// token: in the address (?token=...), which also leaves it in a cookie for the page's own files, and on
// the WebSocket's address. Connections, pages and the answers waiting on each are bounded. One thread runs
// everything; handlers are never called concurrently.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace orv::host {

struct WebServerSettings {
    std::string address = "127.0.0.1";
    unsigned short port = 0;                                // 0: any free port
    std::filesystem::path root;                            // served under /, "/" is index.html
    std::map<std::string, std::filesystem::path> files;    // extra paths, e.g. "/video"
    std::size_t max_message = 64 * 1024;                   // larger WebSocket messages are refused
    // Connections not yet a WebSocket (requests, idle keep-alives, half-sent headers); a new one beyond
    // this closes the oldest of them, so that hanging connections cannot lock the page out.
    std::size_t max_connections = 64;
    std::size_t max_pages = 16;    // WebSocket connections at once; more are refused with 503
    std::size_t max_queued = 64;   // answers waiting for a page that does not read; more close it
};

// What a WebSocket connection does with its messages. Made when the connection opens, destroyed when it
// closes.
class SocketConnection {
public:
    virtual ~SocketConnection() = default;
    // A complete text message.
    virtual void on_message(std::string_view text) = 0;
    // A message that was not taken (binary, or larger than max_message); the reason says which.
    virtual void on_refused(const std::string& reason) = 0;
};

// Queues a text message on the connection; does nothing once the connection is gone.
using SocketSend = std::function<void(std::string)>;
using SocketAccept = std::function<std::unique_ptr<SocketConnection>(SocketSend send)>;
// One line for the operator: refused connections and requests.
using ServerLog = std::function<void(const std::string&)>;

class WebServer {
public:
    // Binds and listens; throws std::runtime_error with the reason when the address cannot be used.
    WebServer(const WebServerSettings& settings, SocketAccept accept, ServerLog log);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    unsigned short port() const;
    // The server's origin, e.g. "http://127.0.0.1:8080"; also the only Origin a WebSocket may come from.
    std::string origin() const;
    // The page's address with the run's token, e.g. "http://127.0.0.1:8080/?token=...": the one to open.
    std::string address() const;

    // Calls task every interval on the server's thread, first after one interval.
    void every(std::chrono::milliseconds interval, std::function<void()> task);
    // Runs until stop() (from a handler or a task) or until SIGINT, SIGTERM or SIGHUP.
    void run();
    void stop();

    struct State;  // everything the connections share; defined with the server

private:
    std::shared_ptr<State> state_;
};

}  // namespace orv::host
