#include "host/live/web_server.hpp"


#include <algorithm>
#include <deque>
#include <list>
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

#include "host/live/access_token.hpp"
#include "host/live/rate_limit.hpp"
#include "host/live/server_platform.hpp"

namespace orv::host {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
class HttpSession;
}  // namespace

struct WebServer::State {
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::signal_set signals{io, SIGINT, SIGTERM, hang_up_signal()};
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
    std::string token = random_token();
    std::list<HttpSession*> waiting;  // connections not (yet) a WebSocket, oldest first
    std::size_t pages = 0;            // WebSocket connections
    asio::steady_timer accept_pause{io};
    // Refusals are logged a few a second; the rest only counted.
    RateLimit refusal_log{10, std::chrono::seconds(1)};
    RateLimit descriptor_log{1, std::chrono::seconds(10)};

    // Log lines about what clients did, so many a second at most.
    void log_refusal(const std::string& line) {
        const auto now = RateLimit::Clock::now();
        if (!refusal_log.allow(now)) return;
        if (const std::size_t more = refusal_log.take_left_out(); more > 0) {
            log(std::to_string(more) + " more refused requests not shown");
        }
        log(line);
    }
    std::string cookie_name() const { return "orv_token_" + std::to_string(port); }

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

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

// The value of `name` in a request target's query ("/?a=1&token=x" gives "x" for "token").
std::string_view query_value(std::string_view target, std::string_view name) {
    const auto mark = target.find('?');
    if (mark == std::string_view::npos) return {};
    std::string_view query = target.substr(mark + 1);
    for (;;) {
        const auto amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == '=') {
            return part.substr(name.size() + 1);
        }
        if (amp == std::string_view::npos) return {};
        query.remove_prefix(amp + 1);
    }
}

// The value of one cookie of a Cookie header ("a=1; orv_token_80=x").
std::string_view cookie_value(std::string_view cookies, std::string_view name) {
    for (;;) {
        while (!cookies.empty() && cookies.front() == ' ') cookies.remove_prefix(1);
        const auto semi = cookies.find(';');
        const std::string_view part = cookies.substr(0, semi);
        if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == '=') {
            return part.substr(name.size() + 1);
        }
        if (semi == std::string_view::npos) return {};
        cookies.remove_prefix(semi + 1);
    }
}

// What a browser shows for the page's address without the run's token (a bookmark, an old address).
constexpr const char* missing_token_page = R"(<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>orv live: open the address it printed</title></head>
<body>
<h1>This address has no valid key</h1>
<p>orv live only serves the page at the address it prints when it starts. That address carries a secret
key (<code>/?token=...</code>) that is new every time orv live starts, so a bookmark or an address from
an earlier run no longer opens it.</p>
<p>Copy the address from the terminal where <code>orv live</code> runs (the line
<code>orv live: open http://... in a browser</code>), or start <code>orv live</code> again for a fresh one.</p>
</body>
</html>
)";

// One WebSocket connection: reads messages piecewise so that an oversized one is skipped, not fatal.
class SocketSession : public std::enable_shared_from_this<SocketSession> {
public:
    SocketSession(beast::tcp_stream stream, std::shared_ptr<WebServer::State> state)
        : socket_(std::move(stream)), state_(std::move(state)) {
        ++state_->pages;
    }
    ~SocketSession() { --state_->pages; }
    SocketSession(const SocketSession&) = delete;
    SocketSession& operator=(const SocketSession&) = delete;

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

    // A page that does not read its answers is closed once a few wait: its frames are answered in order
    // and each answer describes the state after its frame, so dropping some would show the page a
    // history with holes; closing tells it plainly (it says the connection was lost).
    void send(std::string text) {
        if (closed_) return;
        if (queue_.size() >= state_->settings.max_queued) {
            closed_ = true;
            state_->log("a page's connection closed: it left " + std::to_string(queue_.size()) +
                        " answers unread");
            beast::error_code ignored;
            beast::get_lowest_layer(socket_).socket().close(ignored);
            return;
        }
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
    bool closed_ = false;
};

// One HTTP connection: files, or the upgrade to a WebSocket.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, std::shared_ptr<WebServer::State> state)
        : stream_(std::move(socket)), state_(std::move(state)) {
        state_->waiting.push_back(this);
        place_ = std::prev(state_->waiting.end());
    }
    ~HttpSession() { unlist(); }
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    void read() {
        parser_.emplace();
        parser_->body_limit(16 * 1024);
        stream_.expires_after(std::chrono::seconds(30));
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (!ec) return self->handle(self->parser_->release());
            if (ec == http::error::header_limit) self->too_large();
        });
    }

    // Closes the connection to make room for a newer one; whatever it was doing ends with an error.
    void drop() {
        unlist();
        beast::error_code ignored;
        stream_.socket().close(ignored);
    }

private:
    void unlist() {
        if (!listed_) return;
        state_->waiting.erase(place_);
        listed_ = false;
    }

    // Headers beyond the parser's limit: 414 when the request line alone is that long (the parser never
    // got past it, so the request has no target), else 431.
    void too_large() {
        const bool long_target = parser_->get().target().empty();
        auto response = std::make_shared<http::response<http::string_body>>(
            long_target ? http::status::uri_too_long : http::status::request_header_fields_too_large, 11);
        response->set(http::field::content_type, "text/plain; charset=utf-8");
        response->set("X-Content-Type-Options", "nosniff");
        response->body() = long_target ? "the request's address is too long\n" : "the request's headers are too large\n";
        response->keep_alive(false);
        response->prepare_payload();
        send(response, false);
    }

    void handle(http::request<http::string_body> request) {
        const std::string host(request[http::field::host]);
        if (!state_->own_host(host)) {
            state_->log_refusal("refused a request for host \"" + host + "\": not this server's address");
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
            state_->log_refusal(reason);
            return reply_text(request, http::status::forbidden, reason + "\n");
        }
        const std::string_view target_token = query_value(view(request.target()), "token");
        if (websocket::is_upgrade(request)) {
            const std::string_view target = view(request.target());
            if (target.substr(0, target.find('?')) != "/ws") {
                return reply_text(request, http::status::not_found, "WebSocket connections go to /ws\n");
            }
            if (!has_origin) {
                const std::string reason = "WebSocket refused: no Origin; only this server's page (" +
                                           state_->origin() + ") may connect";
                state_->log_refusal(reason);
                return reply_text(request, http::status::forbidden, reason + "\n");
            }
            // Any local program can claim the page's Origin; only the page knows the run's token (on the
            // socket's address, or in the cookie its first request left).
            if (!same_token(target_token, state_->token) &&
                !same_token(cookie_value(view(request[http::field::cookie]), state_->cookie_name()), state_->token)) {
                const std::string reason = std::string("WebSocket refused: ") +
                                           (target_token.empty() ? "no token" : "wrong token") +
                                           "; only the page at the address orv live printed may connect";
                state_->log_refusal(reason);
                return reply_text(request, http::status::forbidden, reason + "\n");
            }
            if (state_->pages >= state_->settings.max_pages) {
                const std::string reason = "WebSocket refused: " + std::to_string(state_->pages) +
                                           " pages are open already, the most this server serves";
                state_->log_refusal(reason);
                return reply_text(request, http::status::service_unavailable, reason + "\n");
            }
            unlist();
            stream_.expires_never();
            std::make_shared<SocketSession>(std::move(stream_), state_)->start(std::move(request));
            return;
        }
        // The printed address carries the token; the page's own files (scripts, tracker, video) come with
        // the cookie its first request left.
        const bool by_address = same_token(target_token, state_->token);
        const bool by_cookie = same_token(cookie_value(view(request[http::field::cookie]), state_->cookie_name()), state_->token);
        if (!by_address && !by_cookie) {
            std::string path(request.target());
            path = path.substr(0, path.find('?'));
            state_->log_refusal("request for \"" + path + "\" refused: " +
                                (target_token.empty() ? "no token" : "wrong token"));
            if (path == "/" || path == "/index.html") {
                auto response = std::make_shared<http::response<http::string_body>>(http::status::forbidden, request.version());
                response->set(http::field::content_type, "text/html; charset=utf-8");
                response->set(http::field::cache_control, "no-store");
                response->set("X-Content-Type-Options", "nosniff");
                response->body() = missing_token_page;
                response->keep_alive(request.keep_alive());
                response->prepare_payload();
                return send(response, request.method() == http::verb::head);
            }
            return reply_text(request, http::status::forbidden,
                              "refused: this request does not carry the token of the address orv live printed\n");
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
        // Beast takes the name as UTF-8 on every system.
        const std::u8string name = path.u8string();
        if (std::filesystem::is_regular_file(path, fs_ec)) {
            body.open(reinterpret_cast<const char*>(name.c_str()), beast::file_mode::scan, ec);
        }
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
        response->set("X-Content-Type-Options", "nosniff");
        if (by_address) {
            response->set(http::field::set_cookie,
                          state_->cookie_name() + "=" + state_->token + "; Path=/; HttpOnly; SameSite=Strict");
        }
        response->content_length(size);
        response->keep_alive(request.keep_alive());
        if (request.method() == http::verb::head) response->body().close();
        send(response, request.method() == http::verb::head);
    }

    void reply_text(const http::request<http::string_body>& request, http::status status, std::string text) {
        auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
        response->set(http::field::content_type, "text/plain; charset=utf-8");
        response->set("X-Content-Type-Options", "nosniff");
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
    std::list<HttpSession*>::iterator place_;
    bool listed_ = true;
};

void close_oldest(WebServer::State& state) {
    if (!state.waiting.empty()) state.waiting.front()->drop();
}

void accept_next(const std::shared_ptr<WebServer::State>& state) {
    std::weak_ptr<WebServer::State> weak = state;
    state->acceptor.async_accept([weak](beast::error_code ec, tcp::socket socket) {
        const auto self = weak.lock();
        if (!self || !self->acceptor.is_open() || ec == asio::error::operation_aborted) return;
        if (!ec) {
            // Pages need few connections: past the cap the oldest connection still waiting goes, so that
            // connections left hanging cannot keep the page out.
            if (self->waiting.size() >= self->settings.max_connections) close_oldest(*self);
            std::make_shared<HttpSession>(std::move(socket), self)->read();
            return accept_next(self);
        }
        if (ec == asio::error::connection_aborted) return accept_next(self);
        const bool out_of_descriptors = ec == boost::system::errc::too_many_files_open ||
                                         ec == boost::system::errc::too_many_files_open_in_system;
        if (out_of_descriptors && !self->waiting.empty()) {
            close_oldest(*self);  // frees a descriptor for the connection waiting to be accepted
            return accept_next(self);
        }
        // Out of descriptors with nothing to close, or another failure: retrying at once would spin, so
        // the acceptor waits a little (connections queue in the listen backlog meanwhile).
        if (self->descriptor_log.allow(RateLimit::Clock::now())) {
            self->log("cannot accept connections: " + ec.message() + "; retrying every 100 ms");
        }
        self->accept_pause.expires_after(std::chrono::milliseconds(100));
        self->accept_pause.async_wait([weak](beast::error_code wait_ec) {
            if (wait_ec) return;
            if (const auto again = weak.lock(); again && again->acceptor.is_open()) accept_next(again);
        });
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
    // Waiting connections stay well inside the process's descriptor limit, which pages, their files and
    // the tracker's own descriptors share.
    if (const std::optional<std::size_t> limit = descriptor_limit()) {
        const std::size_t spare = *limit > 40 ? *limit - 32 : 8;
        state_->settings.max_connections = std::min(state_->settings.max_connections, spare);
    }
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

std::string WebServer::address() const { return state_->origin() + "/?token=" + state_->token; }

void WebServer::every(std::chrono::milliseconds interval, std::function<void()> task) {
    auto& repeat = state_->timers.emplace_back(
        std::make_unique<State::Repeating>(State::Repeating{asio::steady_timer(state_->io), interval, std::move(task)}));
    arm(repeat.get());
}

void WebServer::run() { state_->io.run(); }

void WebServer::stop() { state_->io.stop(); }

}  // namespace orv::host
