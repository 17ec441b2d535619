// orv live as a local program would meet it: the command started on a free port, spoken to over TCP with
// Boost.Beast's client (HTTP and WebSocket) the way a script that fakes the page's Origin would, and
// watched from outside through /proc (its memory, its processor time) and its standard error.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "../pointer/pointer_fixture.hpp"
#include "config/temp_directory.hpp"
#include "host/session/session_writer.hpp"
#include "host/session/synth.hpp"
#include "support/sanitizers.hpp"
#include "support/tool_run.hpp"
#include "support/xvfb.hpp"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers above.
#ifdef ORV_HAVE_X11_FOCUS
#include "support/x11_windows.hpp"
#endif

namespace orv::host {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// `orv live` in a child process: the address it printed, its standard output (key lines) and error.
class LiveServer {
public:
    LiveServer(const std::vector<std::string>& args, rlim_t descriptors = 0) {
        err_path_ = directory_ / "stderr.txt";
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(pipe_fds[1], 1);
            const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, 2);
            ::close(pipe_fds[0]);
            if (descriptors != 0) {
                const rlimit limit{descriptors, descriptors};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            }
            std::vector<std::string> words{ORV_TOOL, "live"};
            words.insert(words.end(), args.begin(), args.end());
            // The page's sources: these tests run no tracker, so they need none of its npm packages.
            words.insert(words.end(), {"--port", "0", "--web", ORV_SOURCE_DIR "/web"});
            std::vector<char*> argv;
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            ::execv(ORV_TOOL, argv.data());
            ::_exit(127);
        }
        ::close(pipe_fds[1]);
        out_ = pipe_fds[0];
        const std::regex printed(R"(open http://127\.0\.0\.1:(\d+)/([0-9a-f]{32})/ in a browser)");
        std::smatch m;
        while (!std::regex_search(output_, m, printed)) {
            pollfd ready{out_, POLLIN, 0};
            if (::poll(&ready, 1, 30000) != 1) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                throw std::runtime_error("orv live printed no address with a token in 30 s: " + output_);
            }
            char buffer[256];
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0) throw std::runtime_error("orv live did not start: " + errors());
            output_.append(buffer, static_cast<std::size_t>(n));
        }
        port = static_cast<unsigned short>(std::stoi(m[1]));
        token = m[2];
        ::fcntl(out_, F_SETFL, O_NONBLOCK);
    }
    ~LiveServer() {
        if (pid_ > 0) stop(SIGINT);
        ::close(out_);
    }
    // Stops it with `signal`; its exit status.
    int stop(int signal) {
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::string host() const { return "127.0.0.1:" + std::to_string(port); }
    // The page's path, under the run's token: "/TOKEN/".
    std::string page() const { return "/" + token + "/"; }
    std::string output() {
        char buffer[4096];
        for (ssize_t n; (n = ::read(out_, buffer, sizeof buffer)) > 0;) output_.append(buffer, static_cast<std::size_t>(n));
        return output_;
    }
    std::string errors() const { return test::slurp(err_path_.string()); }
    // Resident memory in kilobytes.
    long rss_kb() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        }
        return -1;
    }
    // Processor time used so far, user and system, in clock ticks.
    long cpu_ticks() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int k = 3; k <= 15 && fields >> field; ++k) {
            if (k >= 14) ticks += std::stol(field);
        }
        return ticks;
    }

    unsigned short port = 0;
    std::string token;

private:
    orv::testing::TempDirectory directory_;
    std::filesystem::path err_path_;
    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
};

struct Reply {
    int status = 0;
    std::string body;
    http::fields headers;
};

// One request; a server that does not answer within 20 s gives status -1 (the synchronous calls would wait
// for ever).
Reply http_get(const LiveServer& server, const std::string& target, const std::vector<std::pair<std::string, std::string>>& fields = {}) {
    asio::io_context io;
    tcp::socket stream(io);
    http::request<http::empty_body> request(http::verb::get, target, 11);
    request.set(http::field::host, server.host());
    for (const auto& [name, value] : fields) request.set(name, value);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    beast::error_code result = asio::error::timed_out;
    stream.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port), [&](beast::error_code ec) {
        if (ec) {
            result = ec;
            return;
        }
        http::async_write(stream, request, [&](beast::error_code write_ec, std::size_t) {
            if (write_ec) {
                result = write_ec;
                return;
            }
            http::async_read(stream, buffer, response, [&](beast::error_code read_ec, std::size_t) { result = read_ec; });
        });
    });
    io.run_for(std::chrono::seconds(20));
    if (result) return {-1, result.message(), {}};
    Reply reply{static_cast<int>(response.result_int()), response.body(), {}};
    for (const auto& field : response) reply.headers.set(field.name_string(), field.value());
    return reply;
}

// A WebSocket to /ws with the page's Origin, as any local program can claim it.
struct Socket {
    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};
    int status = 0;  // 101 when it opened

    Socket(const LiveServer& server, const std::string& target, int receive_buffer = 0) {
        tcp::socket& socket = ws.next_layer();
        socket.open(tcp::v4());
        if (receive_buffer > 0) {
            const int size = receive_buffer;
            ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port));
        const std::string origin = server.origin();
        ws.set_option(websocket::stream_base::decorator(
            [origin](websocket::request_type& request) { request.set(http::field::origin, origin); }));
        websocket::response_type response;
        beast::error_code ec;
        ws.handshake(response, server.host(), target, ec);
        status = ec ? -1 : static_cast<int>(response.result_int());
    }
    std::string read() {
        beast::flat_buffer buffer;
        ws.read(buffer);
        return beast::buffers_to_string(buffer.data());
    }
};

std::string lean_line(std::size_t k) {
    static const std::vector<std::string> lines = [] {
        std::istringstream in(test::slurp(test::source_path("examples/platformer/lean.jsonl")));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }();
    return lines.at(k % lines.size());
}

// A frame of nobody, small to send: the server still answers it in full.
std::string empty_frame(std::size_t k) {
    return "{\"t_ms\":" + std::to_string(k * 33) + ",\"aspect\":0.5625,\"body\":[],\"hands\":[]}";
}

const std::string platformer = test::source_path("examples/platformer/platformer.json");
const std::string squat = test::source_path("examples/squat/squat.json");

// The Origin check stops browsers only: a local program can send the page's Origin. Without the run's
// token in the path it is refused, says why, and presses nothing; the page's address works. No cookie
// carries the token: another port of 127.0.0.1 would get it.
TEST(LiveServer, OnlyThePrintedAddressOpensThePageAndItsSocket) {
    LiveServer server({platformer, "--keys", "print"});
    struct Case {
        std::string target;
        const char* reason;
    };
    for (const Case& c : {Case{"/ws", "WebSocket refused: no token"},
                          Case{"/ws?token=" + server.token, "WebSocket refused: no token"},
                          Case{"/" + std::string(32, '0') + "/ws", "WebSocket refused: wrong token"},
                          Case{"/" + server.token.substr(0, 31) + "/ws", "WebSocket refused: wrong token"},
                          Case{"//ws", "WebSocket refused: no token"}}) {
        const Reply refused = http_get(server, c.target,
                                       {{"Connection", "Upgrade"}, {"Upgrade", "websocket"}, {"Sec-WebSocket-Version", "13"},
                                        {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}, {"Origin", server.origin()},
                                        {"Cookie", "orv_token_" + std::to_string(server.port) + "=" + server.token}});
        EXPECT_EQ(refused.status, 403) << c.target;
        EXPECT_NE(refused.body.find(c.reason), std::string::npos) << refused.body;
    }
    // The real page's socket: greeted, and its frames press keys.
    {
        Socket page(server, server.page() + "ws");
        ASSERT_EQ(page.status, 101);
        EXPECT_NE(page.read().find("\"type\":\"hello\""), std::string::npos);
        for (std::size_t k = 0; k < 60; ++k) {  // Left goes down at 1.9 s
            page.ws.write(asio::buffer(lean_line(k)));
            page.read();
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(server.output().find("\"key\":\"left\""), std::string::npos) << server.output();
    EXPECT_NE(server.errors().find("WebSocket refused: no token"), std::string::npos) << server.errors();

    // The page: without the token (an old bookmark) a page that says where to find the address; with it
    // the page, no cookie, no referrer and no content sniffing.
    for (const std::string& bookmark : {std::string("/"), "/?token=" + server.token, "/" + std::string(32, 'f') + "/"}) {
        const Reply refused = http_get(server, bookmark);
        EXPECT_EQ(refused.status, 403) << bookmark;
        EXPECT_NE(refused.body.find("Copy the address from the terminal where <code>orv live</code> runs"), std::string::npos)
            << bookmark;
        EXPECT_EQ(refused.body.find(server.token), std::string::npos) << bookmark;
    }
    EXPECT_EQ(http_get(server, "/live.js").status, 403);
    EXPECT_EQ(http_get(server, "/live.js", {{"Cookie", "orv_token_" + std::to_string(server.port) + "=" + server.token}}).status,
              403);
    const Reply page = http_get(server, server.page());
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<script type=\"module\" src=\"live.js\">"), std::string::npos);
    EXPECT_EQ(page.headers["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ(page.headers["Referrer-Policy"], "no-referrer");
    EXPECT_EQ(page.headers.count(http::field::set_cookie), 0u);
    EXPECT_EQ(http_get(server, server.page() + "live.js").status, 200);
    EXPECT_EQ(http_get(server, server.page() + "frame.js").status, 200);
    EXPECT_EQ(http_get(server, server.page() + "../index.html").status, 404);
    const Reply bare = http_get(server, "/" + server.token);
    EXPECT_EQ(bare.status, 302);
    EXPECT_EQ(bare.headers[http::field::location], server.page());
}

// Oversized requests get a status that says so instead of a reset.
// The page's lines of a drag: the nose moves the pointer while the right hand is up (which holds the
// profile's button down), from `start_ms` on.
std::vector<std::string> drag_lines(const std::filesystem::path& directory, std::int64_t start_ms = 0) {
    const std::filesystem::path path = directory / ("drag_" + std::to_string(start_ms) + ".jsonl");
    {
        std::istringstream script("at 0\nat 300\nnose 4.5 0.5\nright_wrist 2 -4\nat 900\nnose 6 0.5\nend 2000\n");
        SessionWriter writer(path.string(), "", false);
        for (const orv_packet& packet : synthesise(parse_script(script, "drag.motion"))) writer.write(1, packet);
    }
    std::vector<std::string> drag;
    std::istringstream lines(test::slurp(path));
    for (std::string line; std::getline(lines, line);) {
        nlohmann::json frame = nlohmann::json::parse(line);
        frame["t_ms"] = frame["t_ms"].get<std::int64_t>() + start_ms;
        drag.push_back(frame.dump());
    }
    return drag;
}

const std::string drag_profile = R"({ "profile": 1, "configuration": "hands.json", "pointer": {
  "source": "nose", "area": [ 2.5, -1.5, 6.5, 2.5 ], "clicks": [ { "input": "right_up", "hold": true } ] })";

// orv live PROFILE: the page's frames move the profile's pointer, printed; a button held by a drag comes up
// when the server stops, whichever signal stops it.
TEST(LiveServer, AProfilesPointerFollowsThePageAndItsButtonComesUpWhenStopped) {
    orv::testing::TempDirectory directory;
    test::write_text(directory / "hands.json", test::raised_hands);
    test::write_text(directory / "hands.profile.json", drag_profile + " }");
    const std::vector<std::string> drag = drag_lines(directory.path());
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        LiveServer server({(directory / "hands.profile.json").string(), "--pointer", "print", "--keys", "none"});
        Socket page(server, server.page() + "ws");
        ASSERT_EQ(page.status, 101);
        page.read();
        nlohmann::json answer;
        for (const std::string& line : drag) {
            page.ws.write(asio::buffer(line));
            answer = nlohmann::json::parse(page.read());
            if (server.output().find(R"("button":"left","down":true)") != std::string::npos) break;
        }
        ASSERT_NE(server.output().find(R"("button":"left","down":true)"), std::string::npos) << server.output();
        EXPECT_NE(server.output().find(R"({"t_ms":)"), std::string::npos);
        EXPECT_NE(server.output().find(R"("pointer":{"x":)"), std::string::npos) << server.output();
        ASSERT_TRUE(answer["pointer"].is_object()) << answer.dump();
        EXPECT_FALSE(answer["pointer"]["frozen"]);
        server.stop(signal);
        const std::string out = server.output();
        EXPECT_NE(out.find(R"("button":"left","down":false)"), std::string::npos) << "signal " << signal << ": " << out;
    }
}

// Held keys and buttons, from the print back ends' lines: +1 per down, -1 per up.
int held(const std::string& output, const char* what) {
    int count = 0;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("{\"t_ms\"", 0) != 0) continue;
        const nlohmann::json j = nlohmann::json::parse(line);
        if (j.contains(what)) count += j["down"].get<bool>() ? 1 : -1;
    }
    return count;
}

#ifdef ORV_HAVE_X11_FOCUS
// Focuses the window as a window manager would: the input focus and the active window.
void focus(Display* display, Window window) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    test::set_active(display, window);
}

// The next "profile" message the page receives, skipping the others; null after 10 s without one.
nlohmann::json next_profile_message(Socket& page) {
    const timeval wait{10, 0};
    ::setsockopt(page.ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    for (;;) {
        beast::flat_buffer buffer;
        beast::error_code ec;
        page.ws.read(buffer, ec);
        if (ec) return nullptr;
        nlohmann::json message = nlohmann::json::parse(beast::buffers_to_string(buffer.data()));
        if (message["type"] == "profile") return message;
    }
}

// A profile that lists a program: focusing its window switches to the program's configuration and
// focusing another window back to the profile's own, every key and button up at each switch; the page is
// told which configuration runs and why.
TEST(LiveServer, AProfileFollowsTheFocusedProgramLettingEveryKeyAndButtonGoAtEachSwitch) {
    const test::Xvfb xvfb;
    if (!xvfb.running()) GTEST_SKIP() << xvfb.why_not();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window terminal = test::class_window(display, "xterm", "XTerm");
    const Window browser = test::class_window(display, "Navigator", "firefox");
    focus(display, terminal);

    orv::testing::TempDirectory directory;
    // Right's key is held while the hand is up, as the drag's button is.
    nlohmann::json holding = nlohmann::json::parse(test::raised_hands);
    holding["inputs"][1]["action_mode"] = "hold";
    test::write_text(directory / "hands.json", holding.dump());
    test::write_text(directory / "browse.json", holding.dump());
    test::write_text(directory / "desk.profile.json",
                     drag_profile + R"(, "programs": [ { "class": "firefox", "configuration": "browse.json" } ] })");
    const std::string hands = (directory / "hands.json").string();
    const std::string browse = (directory / "browse.json").string();
    LiveServer server({(directory / "desk.profile.json").string(), "--pointer", "print", "--keys", "print"});
    Socket page(server, server.page() + "ws");
    ASSERT_EQ(page.status, 101);
    EXPECT_NE(page.read().find(hands), std::string::npos);

    // Holds Right's key and the drag's button in the configuration in use.
    std::int64_t start_ms = 0;
    const auto hold = [&] {
        for (const std::string& line : drag_lines(directory.path(), start_ms)) {
            page.ws.write(asio::buffer(line));
            page.read();
            if (held(server.output(), "button") == 1 && held(server.output(), "key") == 1) break;
        }
        start_ms += 10000;
        EXPECT_EQ(held(server.output(), "button"), 1) << server.output();
        EXPECT_EQ(held(server.output(), "key"), 1) << server.output();
    };
    struct Switch {
        Window window;
        const char* program;  // null for the profile's own configuration
        std::string configuration;
        const char* why;
    };
    for (const Switch& s : {Switch{browser, "firefox", browse, "firefox is focused"},
                            Switch{terminal, nullptr, hands, "XTerm is focused, which the profile does not list"},
                            Switch{browser, "firefox", browse, "firefox is focused"}}) {
        hold();
        focus(display, s.window);
        const nlohmann::json told = next_profile_message(page);
        ASSERT_TRUE(told.is_object()) << "no profile message within 10 s: " << server.errors();
        EXPECT_EQ(told["program"], s.program != nullptr ? nlohmann::json(s.program) : nlohmann::json(nullptr));
        EXPECT_EQ(told["configuration"], s.configuration);
        EXPECT_EQ(told["why"], s.why);
        EXPECT_EQ(told["profile"], (directory / "desk.profile.json").string());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(held(server.output(), "button"), 0) << server.output();
        EXPECT_EQ(held(server.output(), "key"), 0) << server.output();
    }
    EXPECT_NE(server.errors().find("now " + browse), std::string::npos) << server.errors();
    XCloseDisplay(display);
}
#endif

TEST(LiveServer, OversizedHeadersAndAddressesGetTheirStatus) {
    LiveServer server({squat});
    EXPECT_EQ(http_get(server, server.page(), {{"X-Filler", std::string(9000, 'a')}}).status, 431);
    EXPECT_EQ(http_get(server, "/" + std::string(11000, 'a')).status, 414);
    EXPECT_EQ(http_get(server, server.page()).status, 200);
}

// A page that sends frames and never reads its answers is closed once a few answers wait; the server's
// memory stays where it was.
TEST(LiveServer, AClientThatDoesNotReadIsClosedAndMemoryStaysBounded) {
    LiveServer server({squat});
    Socket socket(server, server.page() + "ws", 4096);
    ASSERT_EQ(socket.status, 101);
    const long before = server.rss_kb();
    bool closed = false;
    std::size_t sent = 0;
    for (; sent < 200000 && !closed; ++sent) {
        beast::error_code ec;
        socket.ws.write(asio::buffer(empty_frame(sent)), ec);
        closed = static_cast<bool>(ec);
    }
    const long after = server.rss_kb();
    std::printf("non-reading client: %zu frames sent, server memory %ld kB before, %ld kB after\n", sent, before, after);
    EXPECT_TRUE(closed) << "still open after " << sent << " frames";
    if (!orv::test::address_sanitizer) {
        EXPECT_LT(after - before, 30 * 1024) << before << " kB before, " << after << " kB after";
    }
    EXPECT_NE(server.errors().find("a page's connection closed: it left 64 answers unread"), std::string::npos)
        << server.errors();
}

// A flood of one-byte bad frames: a few error answers and log lines a second, not one each.
TEST(LiveServer, AFloodOfBadFramesLeavesAFewLogLines) {
    LiveServer server({squat});
    Socket socket(server, server.page() + "ws");
    ASSERT_EQ(socket.status, 101);
    socket.read();  // the greeting
    const long before = server.rss_kb();
    for (int k = 0; k < 20000; ++k) socket.ws.write(asio::buffer(std::string("x")));
    const long after = server.rss_kb();
    socket.ws.write(asio::buffer(empty_frame(0)));
    std::size_t errors = 0;
    for (std::string answer; (answer = socket.read()).find("\"type\":\"frame\"") == std::string::npos;) ++errors;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the count of those left out
    const std::string log = server.errors();
    const auto lines = static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    std::printf("20000 bad frames: %zu error answers, %zu log lines (%zu bytes), server memory %ld kB before, %ld kB "
                "after\n", errors, lines, log.size(), before, after);
    // Twenty answers and ten lines a second, against one each: the bounds leave room for a slow run.
    EXPECT_LT(errors, 10000u);
    EXPECT_LT(lines, 5000u);
    EXPECT_NE(log.find("more refused frames not shown one by one"), std::string::npos) << log.substr(0, 2000);
}

// What a client puts in a frame reaches the terminal escaped: no ESC byte gets through.
TEST(LiveServer, ControlCharactersFromAClientReachStandardErrorEscaped) {
    LiveServer server({squat});
    Socket socket(server, server.page() + "ws");
    ASSERT_EQ(socket.status, 101);
    socket.read();
    socket.ws.write(asio::buffer(std::string(R"({"t_ms":0,"aspect":1,"body":[],"\u001b[2J\u001b[31mred":1})")));
    socket.read();
    socket.ws.write(asio::buffer(std::string("{\"t_ms\":\x1b[2J")));
    socket.read();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Eight-bit controls too: a C1 CSI in a frame's key, raw bytes and broken UTF-8 in a Host header.
    socket.ws.write(asio::buffer(std::string("{\"t_ms\":1,\"aspect\":1,\"body\":[],\"\xc2\x9b" "2J\xc2\x9d" "0;x\xc3\xa9\":1}")));
    socket.read();
    EXPECT_EQ(http_get(server, "/", {{"Host", "\x9b" "2J\xc3"}}).status, 403);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string log = server.errors();
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    EXPECT_NE(log.find(R"(unknown key "\x1b[2J\x1b[31mred")"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x9b'), std::string::npos) << log;
    EXPECT_EQ(log.find("\xc2\x9d"), std::string::npos) << log;
    EXPECT_NE(log.find("unknown key \"\\u009b2J\\u009d0;x\xc3\xa9\""), std::string::npos) << log;
    EXPECT_NE(log.find("host \"\\x9b2J\\xc3\""), std::string::npos) << log;
}

// Connections left hanging, more than a process may have open: the page still loads at once, and the
// server sleeps while they hang (with the usual descriptor limit, and with one far below the connection
// cap, where accepting runs out of descriptors).
TEST(LiveServer, ManyHangingConnectionsNeitherLockOutThePageNorSpin) {
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    if (own.rlim_max < 1200) GTEST_SKIP() << "this process may open only " << own.rlim_max << " files";
    own.rlim_cur = own.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &own);
    for (const rlim_t limit : {rlim_t{1024}, rlim_t{40}}) {
        LiveServer server({squat}, limit);
        std::vector<int> hanging;
        for (int k = 0; k < 1100; ++k) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(server.port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            hanging.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto start = std::chrono::steady_clock::now();
        const Reply page = http_get(server, server.page());
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(page.status, 200) << "descriptor limit " << limit << ": " << page.body;
        const long ticks = server.cpu_ticks();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const long idle = server.cpu_ticks() - ticks;
        std::printf("descriptor limit %lu: page in %.0f ms behind 1100 connections; %ld ticks of processor time in 2 s "
                    "while they hang\n", static_cast<unsigned long>(limit), ms, idle);
        // An accept loop spinning on EMFILE burns about half a core: 100 ticks in 2 s.
        EXPECT_LT(idle, 20) << "descriptor limit " << limit;
        for (const int fd : hanging) ::close(fd);
    }
}

}  // namespace
}  // namespace orv::host
