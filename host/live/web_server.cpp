#include "host/live/web_server.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace orv::tools {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct WebServer::State {
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::signal_set signals{io, SIGINT, SIGTERM, SIGHUP};
    WebServerSettings settings;
    SocketAccept accept;
    ServerLog log;
    unsigned short port = 0;
    struct Repeating {
        asio::steady_timer timer;
        std::chrono::milliseconds interval;
        std::function<void()> task;
    };
    std::vector<std::unique_ptr<Repeating>> timers;

    std::string origin() const { return "http://" + settings.address + ":" + std::to_string(port); }
    // The Host header a browser sends for this server's page (by address or as localhost).
    bool own_host(std::string_view host) const {
        const std::string suffix = ":" + std::to_string(port);
        return host == settings.address + suffix || host == "localhost" + suffix;
    }
    bool own_origin(std::string_view origin) const {
        const std::string suffix = ":" + std::to_string(port);
        return origin == "http://" + settings.address + suffix || origin == "http://localhost" + suffix;
    }
};

namespace {

const char* content_type(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    if (ext == ".html") return "text/html; charset=utf-8";
    if (ext == ".js") return "text/javascript; charset=utf-8";
    if (ext == ".css") return "text/css; charset=utf-8";
    if (ext == ".json") return "application/json";
    if (ext == ".wasm") return "application/wasm";
    if (ext == ".png") return "image/png";
    if (ext == ".jpg") return "image/jpeg";
    if (ext == ".mp4" || ext == ".m4v" || ext == ".mov") return "video/mp4";
    if (ext == ".webm") return "video/webm";
    if (ext == ".ogv") return "video/ogg";
    return "application/octet-stream";
}

// A request path that names a file under the root: plain names only, no "..", no hidden files.
bool safe_path(std::string_view target) {
    if (target.empty() || target.front() != '/') return false;
    for (const char c : target) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '.' || c == '_' || c == '-';
        if (!plain) return false;
    }
    return target.find("/.") == std::string_view::npos && target.find("//") == std::string_view::npos;
}

// One WebSocket connection: reads messages piecewise so that an oversized one is skipped, not fatal.
class SocketSession : public std::enable_shared_from_this<SocketSession> {
public:
    SocketSession(beast::tcp_stream stream, std::shared_ptr<WebServer::State> state)
        : socket_(std::move(stream)), state_(std::move(state)) {}

    void start(http::request<http::string_body> request) {
        socket_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        socket_.read_message_max(0);  // no limit at this level: large messages are skipped below
        socket_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return;
            std::weak_ptr<SocketSession> weak = self;
            self->connection_ = self->state_->accept([weak](std::string text) {
                if (const auto session = weak.lock()) session->send(std::move(text));
            });
            self->read();
        });
    }

private:
    void read() {
        socket_.async_read_some(buffer_, 16 * 1024, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->on_read(ec);
        });
    }

    void on_read(beast::error_code ec) {
        if (ec) {
            connection_.reset();  // closed or broken: the connection's tracker goes with it
            return;
        }
        if (buffer_.size() > state_->settings.max_message) {
            oversized_ = true;
            skipped_ += buffer_.size();
            buffer_.clear();
        }
        if (socket_.is_message_done()) {
            if (oversized_) {
                connection_->on_refused("message of " + std::to_string(skipped_ + buffer_.size()) + " bytes is larger than " +
                                        std::to_string(state_->settings.max_message) + " bytes");
            } else if (!socket_.got_text()) {
                connection_->on_refused("binary message; frames are JSON text");
            } else {
                const auto data = buffer_.cdata();
                connection_->on_message(std::string_view(static_cast<const char*>(data.data()), data.size()));
            }
            buffer_.clear();
            oversized_ = false;
            skipped_ = 0;
        }
        read();
    }

    void send(std::string text) {
        queue_.push_back(std::move(text));
        if (queue_.size() == 1) write();
    }

    void write() {
        socket_.text(true);
        socket_.async_write(asio::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return;
            self->queue_.pop_front();
            if (!self->queue_.empty()) self->write();
        });
    }

    websocket::stream<beast::tcp_stream> socket_;
    std::shared_ptr<WebServer::State> state_;
    std::unique_ptr<SocketConnection> connection_;
    beast::flat_buffer buffer_;
    bool oversized_ = false;
    std::size_t skipped_ = 0;
    std::deque<std::string> queue_;
};

// One HTTP connection: files, or the upgrade to a WebSocket.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, std::shared_ptr<WebServer::State> state)
        : stream_(std::move(socket)), state_(std::move(state)) {}

    void read() {
        parser_.emplace();
        parser_->body_limit(16 * 1024);
        stream_.expires_after(std::chrono::seconds(30));
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (!ec) self->handle(self->parser_->release());
        });
    }

private:
    void handle(http::request<http::string_body> request) {
        const std::string host(request[http::field::host]);
        if (!state_->own_host(host)) {
            state_->log("refused a request for host \"" + host + "\": not this server's address");
            return reply_text(request, http::status::forbidden, "Host \"" + host + "\" is not this server (" +
                                                                     state_->origin() + ")\n");
        }
        // A browser names the page behind a request in its Origin header; another site's page is never
        // served, and a WebSocket is only opened for this server's own page (which always names itself).
        const bool has_origin = request.find(http::field::origin) != request.end();
        const std::string origin(request[http::field::origin]);
        if (has_origin && !state_->own_origin(origin)) {
            const std::string reason = std::string(websocket::is_upgrade(request) ? "WebSocket" : "request") +
                                       " refused: Origin \"" + origin + "\" is not this server's page (" +
                                       state_->origin() + ")";
            state_->log(reason);
            return reply_text(request, http::status::forbidden, reason + "\n");
        }
        if (websocket::is_upgrade(request)) {
            if (request.target() != "/ws") {
                return reply_text(request, http::status::not_found, "WebSocket connections go to /ws\n");
            }
            if (!has_origin) {
                const std::string reason = "WebSocket refused: no Origin; only this server's page (" +
                                           state_->origin() + ") may connect";
                state_->log(reason);
                return reply_text(request, http::status::forbidden, reason + "\n");
            }
            stream_.expires_never();
            std::make_shared<SocketSession>(std::move(stream_), state_)->start(std::move(request));
            return;
        }
        if (request.method() != http::verb::get && request.method() != http::verb::head) {
            return reply_text(request, http::status::method_not_allowed, "only GET and HEAD\n");
        }
        std::string target(request.target());
        if (const auto query = target.find('?'); query != std::string::npos) target.erase(query);
        std::filesystem::path path;
        if (const auto named = state_->settings.files.find(target); named != state_->settings.files.end()) {
            path = named->second;
        } else if (safe_path(target)) {
            path = state_->settings.root / (target == "/" ? std::string("index.html") : target.substr(1));
        } else {
            return reply_text(request, http::status::not_found, "not found\n");
        }
        http::file_body::value_type body;
        beast::error_code ec;
        std::error_code fs_ec;
        if (std::filesystem::is_regular_file(path, fs_ec)) body.open(path.c_str(), beast::file_mode::scan, ec);
        if (!std::filesystem::is_regular_file(path, fs_ec) || ec) {
            return reply_text(request, http::status::not_found, "not found\n");
        }
        const auto size = body.size();
        auto response = std::make_shared<http::response<http::file_body>>(
            std::piecewise_construct, std::make_tuple(std::move(body)), std::make_tuple(http::status::ok, request.version()));
        response->set(http::field::content_type, content_type(path));
        response->set(http::field::cache_control, "no-store");
        // Not inside another site's frame: the page tracks the camera and may press keys.
        response->set("Content-Security-Policy", "frame-ancestors 'none'");
        response->set(http::field::x_frame_options, "DENY");
        response->content_length(size);
        response->keep_alive(request.keep_alive());
        if (request.method() == http::verb::head) response->body().close();
        send(response, request.method() == http::verb::head);
    }

    void reply_text(const http::request<http::string_body>& request, http::status status, std::string text) {
        auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
        response->set(http::field::content_type, "text/plain; charset=utf-8");
        response->body() = std::move(text);
        response->keep_alive(request.keep_alive());
        response->prepare_payload();
        send(response, false);
    }

    template <class Response>
    void send(std::shared_ptr<Response> response, bool head) {
        auto done = [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
            if (ec) return;
            if (!response->keep_alive()) {
                beast::error_code ignored;
                self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                return;
            }
            self->read();
        };
        if (head) {
            auto serializer = std::make_shared<http::response_serializer<typename Response::body_type>>(*response);
            http::async_write_header(stream_, *serializer,
                                     [serializer, done](beast::error_code ec, std::size_t n) { done(ec, n); });
        } else {
            http::async_write(stream_, *response, done);
        }
    }

    beast::tcp_stream stream_;
    std::shared_ptr<WebServer::State> state_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
};

void accept_next(const std::shared_ptr<WebServer::State>& state) {
    std::weak_ptr<WebServer::State> weak = state;
    state->acceptor.async_accept([weak](beast::error_code ec, tcp::socket socket) {
        const auto self = weak.lock();
        if (!self) return;
        if (!ec) std::make_shared<HttpSession>(std::move(socket), self)->read();
        if (self->acceptor.is_open()) accept_next(self);
    });
}

void arm(WebServer::State::Repeating* repeat) {
    repeat->timer.expires_after(repeat->interval);
    repeat->timer.async_wait([repeat](beast::error_code ec) {
        if (ec) return;
        repeat->task();
        arm(repeat);
    });
}

}  // namespace

WebServer::WebServer(const WebServerSettings& settings, SocketAccept accept, ServerLog log)
    : state_(std::make_shared<State>()) {
    state_->settings = settings;
    state_->accept = std::move(accept);
    state_->log = std::move(log);
    beast::error_code ec;
    const auto address = asio::ip::make_address(settings.address, ec);
    if (ec) throw std::runtime_error("cannot listen on \"" + settings.address + "\": " + ec.message());
    const tcp::endpoint endpoint(address, settings.port);
    state_->acceptor.open(endpoint.protocol(), ec);
    if (!ec) state_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) state_->acceptor.bind(endpoint, ec);
    if (!ec) state_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        throw std::runtime_error("cannot listen on " + settings.address + ":" + std::to_string(settings.port) + ": " +
                                 ec.message());
    }
    state_->port = state_->acceptor.local_endpoint().port();
    accept_next(state_);
    state_->signals.async_wait([weak = std::weak_ptr<State>(state_)](beast::error_code ec2, int) {
        if (const auto self = weak.lock(); self && !ec2) self->io.stop();
    });
}

WebServer::~WebServer() {
    beast::error_code ignored;
    state_->acceptor.close(ignored);
    state_->io.stop();
}

unsigned short WebServer::port() const { return state_->port; }

std::string WebServer::origin() const { return state_->origin(); }

void WebServer::every(std::chrono::milliseconds interval, std::function<void()> task) {
    auto& repeat = state_->timers.emplace_back(
        std::make_unique<State::Repeating>(State::Repeating{asio::steady_timer(state_->io), interval, std::move(task)}));
    arm(repeat.get());
}

void WebServer::run() { state_->io.run(); }

void WebServer::stop() { state_->io.stop(); }

}  // namespace orv::tools
