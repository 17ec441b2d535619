// Who may use the live server, decided from the facts of one request alone (no sockets, no HTTP library),
// so that every rule is tested as a table. The page and all its files live under a path made of the run's
// secret token (http://127.0.0.1:PORT/TOKEN/), the WebSocket next to them (TOKEN/ws): a browser sends a
// path only to the server it names, where a cookie would go to every port of 127.0.0.1 and could be
// replaced from any of them. Requests must also name this server in their Host header (no DNS rebinding)
// and, when they carry an Origin, come from this server's page; WebSocket connections are bounded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orv::host {

// What the server knows of one run.
struct AccessRules {
    std::string address = "127.0.0.1";
    unsigned short port = 0;
    std::string token;           // the run's secret, the first segment of every path it serves
    std::size_t max_pages = 16;  // WebSocket connections at once
};

// The parts of a request the decision reads.
struct RequestFacts {
    std::string_view host;    // the Host header
    bool has_origin = false;  // whether an Origin header came (its value may be empty)
    std::string_view origin;
    std::string_view target;  // as sent, e.g. "/TOKEN/live.js?x=1"
    bool upgrade = false;     // asks to become a WebSocket
    bool read_only = true;    // GET or HEAD
    std::size_t pages = 0;    // WebSocket connections open now
};

enum class Access {
    file,      // serve `path`, the page's own path below the token ("/" is the page itself)
    redirect,  // to `path` (the page's address without its final slash)
    socket,    // open the WebSocket
    refused,   // answer `status` with `reply`
};

struct AccessDecision {
    Access access = Access::refused;
    int status = 403;
    std::string path;
    std::string reply;        // for the client, one line
    std::string log;          // for the operator; empty when the refusal is not worth a line
    bool explain = false;     // an address a browser opens as a page: answer with the page that says where
                              // the current address is (it holds no secret)
};

AccessDecision decide_access(const AccessRules& rules, const RequestFacts& request);

// "http://127.0.0.1:8080": the only Origin the page has.
std::string server_origin(const AccessRules& rules);
// "http://127.0.0.1:8080/TOKEN/": the page's address, the one to open.
std::string page_address(const AccessRules& rules);

}  // namespace orv::host
