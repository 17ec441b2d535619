#include "host/live/access_policy.hpp"

#include "host/live/access_token.hpp"

namespace orv::host {

namespace {

// The Host header a browser sends for this server's page (by address or as localhost).
bool own_host(const AccessRules& rules, std::string_view host) {
    const std::string suffix = ":" + std::to_string(rules.port);
    return host == rules.address + suffix || host == "localhost" + suffix;
}

bool own_origin(const AccessRules& rules, std::string_view origin) {
    const std::string suffix = ":" + std::to_string(rules.port);
    return origin == "http://" + rules.address + suffix || origin == "http://localhost" + suffix;
}

AccessDecision refuse(int status, std::string reply, std::string log = {}) {
    AccessDecision decision;
    decision.status = status;
    decision.reply = std::move(reply);
    decision.log = std::move(log);
    return decision;
}

AccessDecision grant(Access access, int status, std::string path) {
    AccessDecision decision;
    decision.access = access;
    decision.status = status;
    decision.path = std::move(path);
    return decision;
}

// Whether a browser would show the answer to this path as a page: the server's root, a folder (an old
// page address) or an index.html.
bool page_like(std::string_view path) {
    const std::string_view last = path.substr(path.rfind('/') + 1);
    const bool one_segment = path.find('/', 1) == std::string_view::npos;
    return last.empty() || last == "index.html" || (one_segment && last.find('.') == std::string_view::npos);
}

}  // namespace

std::string server_origin(const AccessRules& rules) {
    return "http://" + rules.address + ":" + std::to_string(rules.port);
}

std::string page_address(const AccessRules& rules) { return server_origin(rules) + "/" + rules.token + "/"; }

AccessDecision decide_access(const AccessRules& rules, const RequestFacts& request) {
    const std::string origin = server_origin(rules);
    if (!own_host(rules, request.host)) {
        const std::string host(request.host);
        return refuse(403, "Host \"" + host + "\" is not this server (" + origin + ")",
                      "refused a request for host \"" + host + "\": not this server's address");
    }
    // A browser names the page behind a request in its Origin header; another site's page is never
    // served, and a WebSocket is only opened for this server's own page (which always names itself).
    const char* what = request.upgrade ? "WebSocket" : "request";
    if (request.has_origin && !own_origin(rules, request.origin)) {
        const std::string reason = std::string(what) + " refused: Origin \"" + std::string(request.origin) +
                                   "\" is not this server's page (" + origin + ")";
        return refuse(403, reason, reason);
    }
    if (request.upgrade && !request.has_origin) {
        const std::string reason = "WebSocket refused: no Origin; only this server's page (" + origin + ") may connect";
        return refuse(403, reason, reason);
    }
    // The first segment of the path is the token: "/TOKEN/live.js" is "/live.js" of the page.
    const std::string_view path = request.target.substr(0, request.target.find('?'));
    const std::size_t second = path.size() > 1 ? path.find('/', 1) : std::string_view::npos;
    const std::string_view segment = path.size() > 1 ? path.substr(1, second == std::string_view::npos ? second : second - 1)
                                                     : std::string_view{};
    if (!same_token(segment, rules.token)) {
        const char* missing = second == std::string_view::npos || segment.empty() ? "no token" : "wrong token";
        if (request.upgrade) {
            const std::string reason = std::string("WebSocket refused: ") + missing +
                                       "; only the page at the address orv live printed may connect";
            return refuse(403, reason, reason);
        }
        AccessDecision decision =
            refuse(403, "refused: this request does not carry the token of the address orv live printed",
                   "request for \"" + std::string(path) + "\" refused: " + missing);
        decision.explain = page_like(path);
        return decision;
    }
    const std::string_view below = second == std::string_view::npos ? std::string_view{} : path.substr(second);
    if (request.upgrade) {
        if (below != "/ws") return refuse(404, "WebSocket connections go to ws next to the page");
        if (request.pages >= rules.max_pages) {
            const std::string reason = "WebSocket refused: " + std::to_string(request.pages) +
                                       " pages are open already, the most this server serves";
            return refuse(503, reason, reason);
        }
        return grant(Access::socket, 101, {});
    }
    if (!request.read_only) return refuse(405, "only GET and HEAD");
    // Without its final slash the page's relative addresses would point above the token.
    if (below.empty()) return grant(Access::redirect, 302, "/" + rules.token + "/");
    return grant(Access::file, 200, std::string(below));
}

}  // namespace orv::host
