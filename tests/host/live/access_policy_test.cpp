#include "host/live/access_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace orv::host {
namespace {

const std::string token(32, 'a');
const AccessRules rules{"127.0.0.1", 8080, token, 2};
const std::string host = "127.0.0.1:8080";
const std::string origin = "http://127.0.0.1:8080";

struct Case {
    const char* what;
    RequestFacts request;
    Access access;
    int status;
    std::string path;        // file or redirect
    std::string log;         // the start of the operator's line; "" for none
    bool explain = false;
};

RequestFacts get(std::string_view target, std::string_view host_header = host) {
    RequestFacts facts;
    facts.host = host_header;
    facts.target = target;
    return facts;
}
RequestFacts from(RequestFacts facts, std::string_view origin_header) {
    facts.has_origin = true;
    facts.origin = origin_header;
    return facts;
}
RequestFacts socket(std::string_view target, std::string_view origin_header = origin, std::size_t pages = 0) {
    RequestFacts facts = from(get(target), origin_header);
    facts.upgrade = true;
    facts.pages = pages;
    return facts;
}

// Every rule of who may use the server, one row each: the page's files and socket under the token, and
// what every other request gets.
TEST(AccessPolicy, DecidesEveryRequestByHostOriginTokenAndLimits) {
    // The facts point into these strings: they live as long as the table.
    const std::string page = "/" + token + "/";
    const std::string ws = page + "ws";
    const std::string other_token = "/" + std::string(32, 'b') + "/";
    const std::string short_token = "/" + token.substr(0, 31) + "/";
    const std::string long_token = "/" + token + "a/";
    const std::string live_js = page + "live.js";
    const std::string query = page + "?tracker=holistic";
    const std::string bare = "/" + token;
    const std::string old_address = "/?token=" + token;
    const std::string old_socket = "/ws?token=" + token;
    const std::string other_ws = other_token + "ws";
    const std::string deep = page + "holistic/holistic.js";
    const std::string other = page + "other";
    const std::string other_file = other_token + "live.js";
    RequestFacts post = get(page);
    post.read_only = false;
    const Case cases[] = {
        {"the page", get(page), Access::file, 200, "/", ""},
        {"the page by localhost", get(page, "localhost:8080"), Access::file, 200, "/", ""},
        {"the page with a query", get(query), Access::file, 200, "/", ""},
        {"a file of the page", get(live_js), Access::file, 200, "/live.js", ""},
        {"a tracker's file", get(deep), Access::file, 200, "/holistic/holistic.js", ""},
        {"a request of the page itself", from(get(live_js), origin), Access::file, 200, "/live.js", ""},
        {"the page without its final slash", get(bare), Access::redirect, 302, page, ""},
        {"not GET or HEAD", post, Access::refused, 405, "", ""},
        {"another host", get(page, "evil.example:8080"), Access::refused, 403, "",
         "refused a request for host \"evil.example:8080\""},
        {"another port", get(page, "127.0.0.1:8081"), Access::refused, 403, "", "refused a request for host"},
        {"no host", get(page, ""), Access::refused, 403, "", "refused a request for host \"\""},
        {"another site's page", from(get(live_js), "http://127.0.0.1:9000"), Access::refused, 403, "",
         "request refused: Origin \"http://127.0.0.1:9000\" is not this server's page"},
        {"an opaque origin", from(get(live_js), "null"), Access::refused, 403, "", "request refused: Origin \"null\""},
        {"the server's root", get("/"), Access::refused, 403, "", "request for \"/\" refused: no token", true},
        {"an old address with the token in its query", get(old_address), Access::refused, 403, "",
         "request for \"/\" refused: no token", true},
        {"an earlier run's page", get(other_token), Access::refused, 403, "", "request for \"" + other_token +
         "\" refused: wrong token", true},
        {"a token one digit short", get(short_token), Access::refused, 403, "", "request for", true},
        {"a token one digit long", get(long_token), Access::refused, 403, "", "request for", true},
        {"a file without the token", get("/live.js"), Access::refused, 403, "", "request for \"/live.js\" refused: no token"},
        {"a file under another token", get(other_file), Access::refused, 403, "", "request for"},
        {"the socket", socket(ws), Access::socket, 101, "", ""},
        {"the socket by localhost", socket(ws, "http://localhost:8080"), Access::socket, 101, "", ""},
        {"a socket without Origin", [&] { RequestFacts f = get(ws); f.upgrade = true; return f; }(), Access::refused, 403,
         "", "WebSocket refused: no Origin"},
        {"a socket of another site", socket(ws, "http://example.com"), Access::refused, 403, "",
         "WebSocket refused: Origin \"http://example.com\""},
        {"a socket without the token", socket("/ws"), Access::refused, 403, "", "WebSocket refused: no token"},
        {"a socket with the token in its query", socket(old_socket), Access::refused, 403, "", "WebSocket refused: no token"},
        {"a socket under another token", socket(other_ws), Access::refused, 403, "", "WebSocket refused: wrong token"},
        {"a socket elsewhere under the token", socket(other), Access::refused, 404, "", ""},
        {"a socket to the page", socket(page), Access::refused, 404, "", ""},
        {"one page too many", socket(ws, origin, 2), Access::refused, 503, "",
         "WebSocket refused: 2 pages are open already"},
    };
    for (const Case& c : cases) {
        const AccessDecision d = decide_access(rules, c.request);
        EXPECT_EQ(d.access, c.access) << c.what;
        EXPECT_EQ(d.status, c.status) << c.what;
        EXPECT_EQ(d.path, c.path) << c.what;
        EXPECT_EQ(d.log.substr(0, c.log.size()), c.log) << c.what << ": " << d.log;
        EXPECT_EQ(d.log.empty(), c.log.empty()) << c.what << ": " << d.log;
        EXPECT_EQ(d.explain, c.explain) << c.what;
        // A refusal never tells the client the secret it lacked.
        EXPECT_EQ(d.reply.find(token), std::string::npos) << c.what;
    }
    EXPECT_EQ(page_address(rules), "http://127.0.0.1:8080/" + token + "/");
}

}  // namespace
}  // namespace orv::host
