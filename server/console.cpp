// SPDX-License-Identifier: MIT
// The operators' web console: plain HTML built here from the store, a little inline script, no
// outside fonts or scripts, so it works on a closed network.
#include "server/console.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <string_view>
#include <vector>

#include "engine/core/debug.h"
#include "server/crypto.h"
#include "server/json_args.h"
#include "server/metrics.h"
#include "server/operator.h"

namespace kelvora::server {

namespace {

// Serves the operators' pages: it finds who is signed in from a cookie and answers with an HTML
// page or a redirect. HandleConsole is the way in; it checks method and size, lets the sign-in
// page through without a session, then checks the session and the form token before it picks a
// page. The page builders return markup or an error, which ends in Page::Render or ErrorPage.
// Sessions, failed sign-ins and the audit trail live in the store, so no request depends on memory
// left by an earlier one. CreateOperator makes the accounts that SignIn checks.
constexpr std::int64_t kSessionSeconds = 8 * 3600;
// Failures are counted per operator name, not per address. Sign-in is refused once this many lie
// within kFailureWindowSeconds, and the refusal text in SignIn names the 15 minutes, so change
// both together.
constexpr std::int64_t kMaxFailures = 5;
constexpr std::int64_t kFailureWindowSeconds = 15 * 60;
// HandleConsole compares this with the whole request body before any form is parsed, so it also
// bounds the size of a configuration that can be saved here.
constexpr std::size_t kMaxFormBytes = 256 * 1024;
// Audit and Events ask the store for one row more than this to learn whether an older page exists;
// Players and PlayerProfile use it as a plain limit.
constexpr std::int64_t kPageRows = 50;

// ---- text ------------------------------------------------------------------------------

std::string Escape(std::string_view text) {
  // Both kinds of quote are replaced as well, so the result fits inside a quoted attribute as well
  // as between tags. Escape a text once only: a second pass would turn &lt; into &amp;lt; and show
  // the entity itself.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string UrlEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The loop variable is unsigned because isalnum needs a non-negative value and c >> 4 must give
  // an index from 0 to 15. A slash, 0x2F, becomes %2F, so an id that contains one stays a single
  // path segment.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string UrlDecode(std::string_view text) {
  std::string out;
  // A percent sign without two hex digits after it is kept as it stands, so "100%" comes back
  // unchanged. A plus becomes a space, in paths too, which suits UrlEncode because it writes a
  // real plus as %2B.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() + 0 && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

Fields ParseForm(std::string_view text) {
  Fields out;
  // At most 64 fields are read and the rest of the text is dropped, which bounds the work for a
  // body made of many tiny pairs.
  while (!text.empty() && out.size() < 64) {
    const auto amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    const auto eq = pair.find('=');
    // Splitting comes before decoding, so an encoded & or = inside a value does not break the
    // pair. "a=1&b" gives a with 1 and b with an empty value.
    if (!pair.empty()) out.emplace_back(UrlDecode(pair.substr(0, eq)), eq == std::string_view::npos ? "" : UrlDecode(pair.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return out;
}

std::string Field(const Fields& fields, std::string_view name) {
  // The first field of that name wins, and a missing field gives the same empty string as an empty
  // one. Callers therefore can't tell the two apart.
  for (const auto& [k, v] : fields) {
    if (k == name) return v;
  }
  return {};
}

std::string Cookie(const HttpRequest& request, std::string_view name) {
  std::string_view header = request.Header("cookie");
  while (!header.empty()) {
    const auto semi = header.find(';');
    std::string_view item = header.substr(0, semi);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    // The name must match in full up to the equals sign, so a cookie whose name merely starts the
    // same is passed over. The value is returned as sent, without decoding.
    const auto eq = item.find('=');
    if (eq != std::string_view::npos && item.substr(0, eq) == name) return std::string(item.substr(eq + 1));
    if (semi == std::string_view::npos) break;
    header.remove_prefix(semi + 1);
  }
  return {};
}

std::string Time(std::int64_t at) {
  // Zero and negative times count as not set and show as a dash rather than as a date in 1970.
  if (at <= 0) return "—";
  const std::time_t t = static_cast<std::time_t>(at);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%d %H:%M UTC", &tm);
  return out;
}

std::int64_t PageNumber(const Fields& query) {
  const std::string text = Field(query, "page");
  std::int64_t page = 1;
  // At most six digits are accepted, so stoll cannot overflow and the largest offset is (999999 -
  // 1) × 50 = 49,999,900 rows. Anything else falls back to page 1, and so does 0 through the max
  // below.
  if (!text.empty() && text.size() < 7 && std::all_of(text.begin(), text.end(), ::isdigit)) page = std::stoll(text);
  return std::max<std::int64_t>(1, page);
}

// ---- responses -------------------------------------------------------------------------

HttpResponse Html(int status, std::string body) {
  // Takes finished markup: whatever came from the store or a request must have gone through Escape
  // before it gets here.
  HttpResponse r;
  r.status = status;
  r.contentType = "text/html; charset=utf-8";
  r.body = std::move(body);
  r.operation = "console";
  // The pages are ours alone: no framing, no outside resources, never cached.
  r.headers = {{"Content-Security-Policy",
                "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src 'self'; "
                "form-action 'self'; frame-ancestors 'none'"},
               {"X-Content-Type-Options", "nosniff"},
               {"Cache-Control", "no-store"},
               {"Referrer-Policy", "same-origin"}};
  return r;
}

HttpResponse Redirect(const std::string& to) {
  // Status 303 makes the browser fetch the target with GET, so reloading the page after a form was
  // sent does not send the form again.
  HttpResponse r = Html(303, "");
  r.headers.emplace_back("Location", to);
  return r;
}

constexpr const char* kStyle = R"(
*{box-sizing:border-box}body{margin:0;font:15px/1.45 system-ui,sans-serif;background:#10142a;color:#e8eaf6}
header{display:flex;flex-wrap:wrap;align-items:center;gap:.4rem 1rem;padding:.7rem 1rem;background:#1b2145}
header b{color:#ff8a3d;margin-right:.5rem}header a{color:#c5cae9;text-decoration:none;padding:.2rem .4rem;border-radius:6px}
header a.on{background:#ff8a3d;color:#10142a}header form{margin-left:auto}
main{padding:1rem;max-width:1100px;margin:auto}h1{font-size:1.3rem;margin:.2rem 0 1rem}
table{border-collapse:collapse;width:100%;margin:.5rem 0 1rem}th,td{text-align:left;padding:.35rem .5rem;border-bottom:1px solid #2c335e;vertical-align:top}
th{color:#9fa8da;font-weight:600}.wrap{overflow-x:auto}td.num{text-align:right;font-variant-numeric:tabular-nums}
.cards{display:grid;grid-template-columns:repeat(auto-fit,minmax(170px,1fr));gap:.7rem;margin-bottom:1rem}
.card{background:#1b2145;border-radius:10px;padding:.7rem .9rem}.card span{display:block;color:#9fa8da;font-size:.85rem}.card strong{font-size:1.5rem}
input,textarea,select,button{font:inherit;color:inherit;background:#0b0f22;border:1px solid #3a437a;border-radius:6px;padding:.35rem .5rem}
button{background:#ff8a3d;color:#10142a;border:0;font-weight:600;cursor:pointer}button.quiet{background:#2c335e;color:#e8eaf6}
textarea{width:100%;min-height:18rem;font-family:ui-monospace,monospace;font-size:13px}
.msg{padding:.5rem .8rem;border-radius:8px;margin:.5rem 0}.err{background:#5a1f2e}.ok{background:#1f4a34}
a{color:#ffb07a}.login{max-width:340px;margin:12vh auto;background:#1b2145;padding:1.4rem;border-radius:12px}
.login input{width:100%;margin:.2rem 0 .8rem}form.inline{display:inline}.pager{display:flex;gap:1rem}
@media (max-width:600px){header form{margin-left:0}main{padding:.6rem}}
)";

std::string Document(const std::string& title, const std::string& content) {
  // Only the title is escaped here. The content is inserted as markup, so its builder has to
  // escape the texts it puts in. Style sits inline because the content policy in Html allows no
  // style sheet from elsewhere.
  return "<!doctype html><html lang=en><head><meta charset=utf-8><meta name=viewport content=\"width=device-width,"
         "initial-scale=1\"><title>" +
         Escape(title) + " · Kelvora console</title><style>" + kStyle + "</style></head><body>" + content +
         "</body></html>";
}

// Frames a page body with the navigation and the sign-out form. It holds the session by reference,
// so a Page must not outlive the session that HandleConsole read for the request.
struct Page {
  const OperatorSession& session;
  std::string active;

  std::string Render(const std::string& title, const std::string& body) const {
    // The name in each pair is both the link text and the key compared with active, so a handler
    // must pass exactly "audit log" or "configuration" to have its link marked. An empty active
    // marks none.
    static const std::array<std::pair<const char*, const char*>, 6> kNav = {{{"overview", "/console/"},
                                                                            {"players", "/console/players"},
                                                                            {"songs", "/console/songs"},
                                                                            {"events", "/console/events"},
                                                                            {"configuration", "/console/config"},
                                                                            {"audit log", "/console/audit"}}};
    std::string nav = "<header><b>Kelvora</b>";
    for (const auto& [name, href] : kNav) {
      nav += std::string("<a href=\"") + href + "\"" + (active == name ? " class=on" : "") + ">" + name + "</a>";
    }
    // Signing out is a form and not a link because it changes state: HandleConsole accepts it only
    // as a POST with the form token.
    nav += "<form method=post action=\"/console/logout\">" + CsrfField() + "<span>" + Escape(session.name) +
           "</span> <button class=quiet>Sign out</button></form></header>";
    return Document(title, nav + "<main><h1>" + Escape(title) + "</h1>" + body + "</main>");
  }
  // Each form that posts from a signed-in page needs this field, or HandleConsole answers it with
  // 403. The search and filter forms use GET and go without.
  std::string CsrfField() const { return "<input type=hidden name=csrf value=\"" + Escape(session.csrf) + "\">"; }
};

std::string Message(const std::string& text, bool ok) {
  // Escapes its text, so callers pass it raw; markup given here would show as text.
  return "<div class=\"msg " + std::string(ok ? "ok" : "err") + "\" role=status>" + Escape(text) + "</div>";
}

std::string LoginPage(const std::string& error) {
  return Document("Sign in", "<form class=login method=post action=\"/console/login\"><h1>Kelvora console</h1>" +
                                 (error.empty() ? "" : Message(error, false)) +
                                 "<label>Operator<input name=name autocomplete=username required autofocus></label>"
                                 "<label>Password<input name=password type=password autocomplete=current-password "
                                 "required></label><button>Sign in</button></form>");
}

// ---- sessions --------------------------------------------------------------------------

bool SecureCookies(const Api& api) { return api.options().publicUrl.rfind("https://", 0) == 0; }

std::string SessionCookie(const Api& api, const std::string& token, std::int64_t maxAge) {
  // SignIn sets the cookie and the sign-out branch clears it by calling this with an empty token
  // and age 0. The name and path must be the same in both cases, or the browser would keep the old
  // cookie beside the cleared one.
  return std::string(kConsoleCookie) + "=" + token + "; Path=/console; HttpOnly; SameSite=Strict; Max-Age=" +
         std::to_string(maxAge) + (SecureCookies(api) ? "; Secure" : "");
}

Result<std::optional<OperatorSession>> CurrentSession(const HttpRequest& request, Store& store, std::int64_t now) {
  const std::string token = Cookie(request, kConsoleCookie);
  // SignIn issues tokens from RandomHex(32), which are 64 characters long. Anything else, a
  // missing cookie included, counts as not signed in without a trip to the store. An empty
  // optional means no session, while an error means the store failed.
  if (token.size() != 64) return std::optional<OperatorSession>();
  // The store is asked for the hash of the token and never sees the token itself, so the rows it
  // holds can't be used as cookies.
  auto session = store.FindOperatorSession(Sha256Hex(token));
  if (!session) return session.error();
  // A session ends in the very second it expires: with expiresAt equal to now it is already
  // refused.
  if (*session && (*session)->expiresAt <= now) return std::optional<OperatorSession>();
  return session;
}

HttpResponse SignIn(const Api& api, const HttpRequest& request, Store& store, std::int64_t now) {
  const Fields form = ParseForm(request.body);
  const std::string name = Field(form, "name"), password = Field(form, "password");
  // The name is cut to 64 characters, the longest CreateOperator allows, so real names are counted
  // whole and overlong input can't create overlong keys. The prefix marks the count as one for
  // operators.
  const std::string subject = "op:" + name.substr(0, 64);
  auto failures = store.CountFailures(subject, now, kFailureWindowSeconds);
  if (!failures) return ErrorResponse(failures.error());
  // The count is checked before the password, so during a lockout even the right password is
  // refused and no hashing is done. With a limit of 5, the fifth wrong attempt still gets 401 and
  // the next one gets 429.
  if (*failures >= kMaxFailures) {
    return Html(429, LoginPage("Too many failed sign-ins for this operator. Try again in 15 minutes."));
  }
  auto hash = store.OperatorPasswordHash(name);
  if (!hash) return ErrorResponse(hash.error());
  // The order matters: the hash is dereferenced only after it is known to exist, and empty
  // passwords or those over 256 characters are turned away before the costly check. An unknown
  // name and a wrong password get the same reply and both count as failures.
  if (!*hash || password.empty() || password.size() > 256 || !VerifyPassword(**hash, password)) {
    if (auto s = store.AddFailure(subject, now, kFailureWindowSeconds); !s) return ErrorResponse(s.error());
    engine::Debug::LogWarning("console: refused sign-in of operator \"" + name.substr(0, 64) + "\"");
    return Html(401, LoginPage("Unknown operator or wrong password."));
  }
  // Reached only with the right password, so earlier slips don't add up towards a later lockout.
  if (auto s = store.ClearFailures(subject); !s) return ErrorResponse(s.error());
  // The token goes to the browser alone and the store gets its hash. The form token is a second
  // random value, kept in the session in clear because Page has to write it into forms.
  const std::string token = RandomHex(32);
  const OperatorSession session{name, RandomHex(24), now + kSessionSeconds};
  if (auto s = store.PutOperatorSession(session, Sha256Hex(token)); !s) return ErrorResponse(s.error());
  if (auto s = store.AddAudit({now, name, "sign-in", ""}); !s) return ErrorResponse(s.error());
  HttpResponse r = Redirect("/console/");
  r.headers.emplace_back("Set-Cookie", SessionCookie(api, token, kSessionSeconds));
  return r;
}

// ---- pages -----------------------------------------------------------------------------

std::string Card(const std::string& label, const std::string& value) {
  // Escapes both label and value, so callers hand over raw names and numbers.
  return "<div class=card><span>" + Escape(label) + "</span><strong>" + Escape(value) + "</strong></div>";
}

Result<std::string> Overview(const Api& api, Store& store, std::int64_t now) {
  // Both spans are counted back from now, not from midnight: 86400 seconds for the day and 604800
  // for the week.
  const std::int64_t day = now - 86400, week = now - 7 * 86400;
  std::string cards;
  for (const auto& [label, count, since] : {std::tuple{"new players today", "players", day},
                                            std::tuple{"new players this week", "players", week},
                                            std::tuple{"scores today", "scores", day},
                                            std::tuple{"scores this week", "scores", week}}) {
    // The second element names what the store counts and the first is only the label, so a new
    // card of this kind needs just another tuple above. The first failed count ends the whole
    // page.
    auto n = store.CountSince(count, since);
    if (!n) return n.error();
    cards += Card(label, std::to_string(*n));
  }
  auto signIns = store.CountSince("sign_ins", day);
  if (!signIns) return signIns.error();
  cards += Card("players signed in today", std::to_string(*signIns));
  auto players = store.CountRows("players");
  if (!players) return players.error();
  cards += Card("players in all", std::to_string(*players));
  // The figures come from this process alone and are left out when no metrics were given, unlike
  // the counts above, which come from the store.
  if (const Metrics* metrics = api.options().metrics.get()) {
    const Metrics::Totals t = metrics->Snapshot();
    // At least one second is assumed, so a page opened right after the start doesn't divide by
    // zero. 50 requests in 200 seconds show as 0.25.
    const double seconds = std::max(1.0, static_cast<double>(t.uptimeSeconds));
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.2f", static_cast<double>(t.requests) / seconds);
    cards += Card("requests per second (since start)", rate);
    cards += Card("server errors (5xx) since start", std::to_string(t.serverErrors));
    cards += Card("refused requests (4xx) since start", std::to_string(t.clientErrors));
  }
  return "<div class=cards>" + cards + "</div>";
}

Result<std::string> Songs(Store& store) {
  auto songs = store.AllSongDescriptions();
  if (!songs) return songs.error();
  std::string rows;
  for (const std::string& text : *songs) {
    // Parsing runs without exceptions, so a description that isn't a JSON object is skipped and
    // the other songs still show.
    const Json song = Json::parse(text, nullptr, false);
    if (!song.is_object()) continue;
    const std::string id = song.value("song_id", "");
    // The id is encoded for the link and escaped for the text, two different needs. A song without
    // a name is shown by its id.
    rows += "<tr><td><a href=\"/console/songs/" + UrlEncode(id) + "\">" + Escape(song.value("song_name", id)) +
            "</a></td><td>" + Escape(song.value("singer_name", "")) + "</td><td><code>" + Escape(id) + "</code></td></tr>";
  }
  return "<p>" + std::to_string(songs->size()) +
         " songs in catalogue order.</p><div class=wrap><table><tr><th>Song</th><th>Singer</th><th>Id</th></tr>" + rows +
         "</table></div>";
}

Result<std::string> SongBoard(Store& store, const std::string& songId, std::int64_t now) {
  auto song = store.FindSong(songId);
  if (!song) return song.error();
  // Checked first so that an unknown id gives a 404 page rather than three empty boards.
  if (!*song) return MakeError(ErrorCode::NotFound, "no song " + songId);
  std::string out;
  for (const auto& [name, period] : {std::pair{"Today", RankingPeriod::Day}, std::pair{"This week", RankingPeriod::Week},
                                     std::pair{"All time", RankingPeriod::All}}) {
    auto rows = ops::TopScores(store, songId, period, now, 20);
    if (!rows) return rows.error();
    out += std::string("<h2>") + name + "</h2>";
    if (rows->empty()) {
      out += "<p>No scores yet.</p>";
      continue;
    }
    out += "<div class=wrap><table><tr><th>#</th><th>Player</th><th class=num>Score</th></tr>";
    // Ranks are positions in the list that the store returned, starting again at 1 for each
    // period, so players with equal scores still get different numbers.
    int rank = 0;
    for (const auto& row : *rows) {
      out += "<tr><td>" + std::to_string(++rank) + "</td><td><a href=\"/console/players/" + UrlEncode(row.playerId) +
             "\">" + Escape(row.displayName) + "</a>" + (row.banned ? " (banned)" : "") + "</td><td class=num>" +
             std::to_string(row.score) + "</td></tr>";
    }
    out += "</table></div>";
  }
  return out;
}

Result<std::string> Audit(Store& store, const Fields& query) {
  const std::int64_t page = PageNumber(query);
  // Asks for 51 rows and shows 50; the extra one only tells whether an older page exists. Page 3
  // reads from offset (3 - 1) × 50 = 100.
  auto rows = store.AuditPage(kPageRows + 1, (page - 1) * kPageRows);
  if (!rows) return rows.error();
  std::string out = "<div class=wrap><table><tr><th>When</th><th>Operator</th><th>Action</th><th>Detail</th></tr>";
  for (std::size_t i = 0; i < rows->size() && i < static_cast<std::size_t>(kPageRows); ++i) {
    const AuditEntry& e = (*rows)[i];
    // The detail is cut before it is escaped. The other way round, the cut could fall inside an
    // entity such as &amp; and leave half of it on the page.
    out += "<tr><td>" + Time(e.at) + "</td><td>" + Escape(e.operatorName) + "</td><td>" + Escape(e.action) +
           "</td><td><code>" + Escape(e.detail.substr(0, 400)) + "</code></td></tr>";
  }
  out += "</table></div><div class=pager>";
  if (page > 1) out += "<a href=\"/console/audit?page=" + std::to_string(page - 1) + "\">Newer</a>";
  if (rows->size() > static_cast<std::size_t>(kPageRows)) out += "<a href=\"/console/audit?page=" + std::to_string(page + 1) + "\">Older</a>";
  return out + "</div>";
}

std::string ConfigForm(const Page& page, const std::string& text, const std::string& message, bool ok) {
  // The text comes in as typed or as stored and is escaped here. After a refused save Config
  // passes the operator's own text back, so the edits aren't lost.
  return (message.empty() ? "" : Message(message, ok)) +
         "<p>The object every sign-in hands to the game: its tunable constants by name, and <code>list_ads</code>, "
         "the house ads.</p><form method=post action=\"/console/config\">" +
         page.CsrfField() + "<textarea name=config spellcheck=false aria-label=configuration>" + Escape(text) +
         "</textarea><p><button>Save</button></p></form>"
         // Checked here first so a typo is shown before it is sent; the server checks again.
         "<script>document.querySelector('form[action=\"/console/config\"]').addEventListener('submit',function(e){"
         "try{var v=JSON.parse(this.config.value);if(v===null||typeof v!=='object'||Array.isArray(v))throw new "
         "Error('the configuration must be a JSON object');}catch(x){e.preventDefault();var m=document.querySelector('"
         ".msg')||document.createElement('div');m.className='msg err';m.setAttribute('role','status');m.textContent="
         "'Not saved: '+x.message;this.parentNode.insertBefore(m,this);}});</script>";
}

Result<HttpResponse> Config(const Api&, const Page& page, const HttpRequest& request, const Fields& form, Store& store,
                            std::int64_t now) {
  // The stored value is read even for a POST, so a failing store shows up before the new text is
  // looked at.
  auto stored = store.GetSetting("config");
  if (!stored) return stored.error();
  const std::string current = *stored ? Json::parse(**stored, nullptr, false).dump(2) : "{}";
  if (request.method != "POST") return Html(200, page.Render("Remote configuration", ConfigForm(page, current, "", true)));
  const std::string text = Field(form, "config");
  const Json parsed = Json::parse(text, nullptr, false);
  // Parsing without exceptions yields a discarded value on a syntax error. Input that can be
  // parsed but isn't an object, such as [] or 5, is refused too, which also makes the find below
  // valid.
  if (parsed.is_discarded() || !parsed.is_object()) {
    return Html(400, page.Render("Remote configuration",
                                 ConfigForm(page, text, "Not saved: the configuration must be a JSON object.", false)));
  }
  if (auto ads = parsed.find("list_ads"); ads != parsed.end() && !ads->is_array()) {
    return Html(400, page.Render("Remote configuration", ConfigForm(page, text, "Not saved: list_ads must be a list.", false)));
  }
  const std::string compact = parsed.dump();
  // The setting and its audit entry are written in one transaction, so a change can't be kept
  // without a record of who made it. The entry holds the complete new configuration.
  Status saved = store.Transaction([&]() -> Status {
    if (auto s = store.PutSetting("config", compact); !s) return s;
    return store.AddAudit({now, page.session.name, "configuration", compact});
  });
  if (!saved) return saved.error();
  return Html(200, page.Render("Remote configuration",
                               ConfigForm(page, parsed.dump(2), "Saved. Games receive it at their next sign-in.", true)));
}

Result<std::string> Events(Store& store, const Fields& query) {
  const std::string table = Field(query, "table"), player = Field(query, "player");
  // Only the two known table names or none at all reach the store; anything else ends as a 400
  // page. No table means every table, as the first option of the filter says.
  if (!table.empty() && table != "log_player_coin" && table != "log_player_revival") {
    return MakeError(ErrorCode::InvalidArgument, "table must be log_player_coin or log_player_revival");
  }
  const std::int64_t page = PageNumber(query);
  auto rows = store.EventPage(table, player.substr(0, 128), kPageRows + 1, (page - 1) * kPageRows);
  if (!rows) return rows.error();
  std::string out = "<form method=get action=\"/console/events\"><select name=table aria-label=table>";
  for (const auto& [value, label] : {std::pair{"", "every table"}, std::pair{"log_player_coin", "log_player_coin"},
                                     std::pair{"log_player_revival", "log_player_revival"}}) {
    out += std::string("<option value=\"") + value + "\"" + (table == value ? " selected" : "") + ">" + label + "</option>";
  }
  out += "</select> <input name=player placeholder=\"player id\" value=\"" + Escape(player) +
         "\" aria-label=player> <button>Filter</button></form>";
  out += "<div class=wrap><table><tr><th>Received</th><th>Table</th><th>Player</th><th>#</th><th>Entry</th></tr>";
  for (std::size_t i = 0; i < rows->size() && i < static_cast<std::size_t>(kPageRows); ++i) {
    const EventRow& e = (*rows)[i];
    out += "<tr><td>" + Time(e.at) + "</td><td>" + Escape(e.table) + "</td><td><a href=\"/console/players?q=" +
           UrlEncode(e.playerId) + "\">" + Escape(e.playerId) + "</a></td><td class=num>" + std::to_string(e.index) +
           "</td><td><code>" + Escape(e.entry.substr(0, 300)) + "</code></td></tr>";
  }
  out += "</table></div><div class=pager>";
  // The filter travels along in the page links, since without it Older would lead to the second
  // page of the unfiltered list. Both values are encoded, so an & in a player id can't end the
  // parameter early.
  const std::string keep = "&table=" + UrlEncode(table) + "&player=" + UrlEncode(player);
  if (page > 1) out += "<a href=\"/console/events?page=" + std::to_string(page - 1) + keep + "\">Newer</a>";
  if (rows->size() > static_cast<std::size_t>(kPageRows)) {
    out += "<a href=\"/console/events?page=" + std::to_string(page + 1) + keep + "\">Older</a>";
  }
  return out + "</div>";
}

Result<std::string> Players(Store& store, const Fields& query, const std::string& message) {
  // Cut to 128 characters, and the search box shows the shortened text, so the operator sees what
  // was really searched for.
  const std::string q = Field(query, "q").substr(0, 128);
  std::string out = (message.empty() ? "" : Message(message, true)) +
                    "<form method=get action=\"/console/players\"><input name=q type=search placeholder=\"player id or "
                    "name\" value=\"" +
                    Escape(q) + "\" aria-label=search> <button>Search</button></form>";
  // Only the first 50 matches are shown and there are no page links; a longer list has to be
  // narrowed by the search.
  auto rows = store.SearchPlayers(q, kPageRows);
  if (!rows) return rows.error();
  out += "<div class=wrap><table><tr><th>Name</th><th>Player id</th><th>Registered</th><th>Coins</th><th>State</th></tr>";
  for (const PlayerRow& p : *rows) {
    out += "<tr><td><a href=\"/console/players/" + UrlEncode(p.playerId) + "\">" + Escape(p.displayName) +
           "</a></td><td><code>" + Escape(p.playerId) + "</code></td><td>" + Time(p.createdAt) + "</td><td class=num>" +
           std::to_string(p.coin) + "</td><td>" + (p.bannedReason ? "banned" : "active") + "</td></tr>";
  }
  if (rows->empty()) out += "<tr><td colspan=5>No player matches.</td></tr>";
  return out + "</table></div>";
}

Result<std::string> PlayerProfile(const Page& page, Store& store, const std::string& playerId, const std::string& message) {
  auto found = store.SearchPlayers(playerId, 1, true);
  if (!found) return found.error();
  if (found->empty()) return MakeError(ErrorCode::NotFound, "no player " + playerId);
  const PlayerRow& p = found->front();
  std::string out = (message.empty() ? "" : Message(message, true)) + "<div class=cards>" + Card("name", p.displayName) +
                    Card("registered", Time(p.createdAt)) + Card("coins", std::to_string(p.coin)) +
                    Card("state", p.bannedReason ? "banned: " + *p.bannedReason : "active") + "</div>";
  // Built from the id in the row found, and encoded so that HandleConsole can split off /ban or
  // /unban and then decode the rest.
  const std::string action = "/console/players/" + UrlEncode(p.playerId);
  // Only the action that fits the present state is offered. A missing reason means active, so the
  // optional itself is the ban flag, not its text.
  if (p.bannedReason) {
    out += "<form method=post action=\"" + action + "/unban\">" + page.CsrfField() + "<button>Unban</button></form>";
  } else {
    out += "<form method=post action=\"" + action + "/ban\">" + page.CsrfField() +
           "<input name=reason required maxlength=500 placeholder=\"reason shown to the player\" aria-label=reason> "
           "<button>Ban</button></form>";
  }
  auto scores = store.PlayerScores(p.playerId, kPageRows);
  if (!scores) return scores.error();
  out += "<h2>Best scores</h2><div class=wrap><table><tr><th>Song</th><th class=num>Score</th><th>When</th></tr>";
  for (const auto& s : *scores) {
    out += "<tr><td><a href=\"/console/songs/" + UrlEncode(s.songId) + "\">" + Escape(s.songId) +
           "</a></td><td class=num>" + std::to_string(s.score) + "</td><td>" + Time(s.at) + "</td></tr>";
  }
  if (scores->empty()) out += "<tr><td colspan=3>No scores yet.</td></tr>";
  return out + "</table></div>";
}

Result<HttpResponse> Ban(const Page& page, const std::string& playerId, bool ban, const Fields& form, Store& store,
                         std::int64_t now) {
  const std::string reason = Field(form, "reason");
  // The same checks and effects as the command line's players ban / unban.
  if (auto s = ban ? ops::BanPlayer(store, playerId, reason, now) : ops::UnbanPlayer(store, playerId); !s) return s.error();
  // Written only after the ban or unban went through, so a refused one leaves no entry. The detail
  // reads "p1: cheating" for a ban of p1 and just "p1" for an unban.
  if (auto s = store.AddAudit({now, page.session.name, ban ? "ban" : "unban", playerId + (ban ? ": " + reason : "")}); !s) {
    return s.error();
  }
  // The word after done is a fixed key that HandleConsole turns into a message, so the address
  // can't put free text on the page.
  return Redirect("/console/players/" + UrlEncode(playerId) + "?done=" + (ban ? "banned" : "unbanned"));
}

HttpResponse ErrorPage(const Page& page, const Error& error) {
  // Not found gives 404, a bad argument 400, and any other error counts as a storage failure with
  // 503. For the last the operator sees a general sentence while the real message goes to the log.
  const int status = error.code == ErrorCode::NotFound ? 404 : error.code == ErrorCode::InvalidArgument ? 400 : 503;
  if (status == 503) engine::Debug::LogError("console: " + error.message);
  return Html(status, page.Render("Not done", Message(status == 503 ? "The database did not answer; try again." : error.message, false)));
}

}  // namespace

// The slash in the prefix matters: /console/songs belongs here while /consoles does not.
bool IsConsolePath(const std::string& path) { return path == "/console" || path.rfind("/console/", 0) == 0; }

HttpResponse HandleConsole(const Api& api, const HttpRequest& request, Store& store, std::int64_t now) {
  const auto q = request.target.find('?');
  // Without a question mark q is npos and substr returns the whole target. The path stays encoded
  // at this point; ids are decoded only after the routes are matched.
  const std::string path = request.target.substr(0, q);
  const Fields query = q == std::string::npos ? Fields{} : ParseForm(std::string_view(request.target).substr(q + 1));
  const bool post = request.method == "POST";
  if (!post && request.method != "GET") return ErrorResponse(MakeError(ErrorCode::MethodNotAllowed, "use GET or POST"));
  if (request.body.size() > kMaxFormBytes) return ErrorResponse(MakeError(ErrorCode::BodyTooLarge, "form too large"));

  // Comes before the session check because nobody has a session yet when they sign in. For the
  // same reason the sign-in form carries no form token.
  if (path == "/console/login") return post ? SignIn(api, request, store, now) : Html(200, LoginPage(""));

  auto session = CurrentSession(request, store, now);
  if (!session) return ErrorResponse(session.error());
  // A page request is sent on to the sign-in form. A POST gets the form with a message and status
  // 403 instead, so the operator learns that the change was not made.
  if (!*session) {
    if (post) return Html(403, LoginPage("Your session has ended: sign in again."));
    return Redirect("/console/login");
  }
  // Refers to the session held by this function's local variable, which stays alive until the
  // reply is built. No navigation link is marked on the pages rendered from it directly.
  const Page base{**session, ""};
  const Fields form = post ? ParseForm(request.body) : Fields{};
  // Every change carries the session's own token; a page of another site cannot know it.
  if (post && !SignaturesEqual(Field(form, "csrf"), base.session.csrf)) {
    engine::Debug::LogWarning("console: refused a change without its form token from operator \"" + base.session.name + "\"");
    return Html(403, base.Render("Refused", Message("This form is out of date or did not come from the console. Reload and try again.", false)));
  }

  if (path == "/console/logout" && post) {
    const std::string token = Cookie(request, kConsoleCookie);
    // Ends the session in the store first and only then clears the cookie, so a copy of the old
    // cookie stops working too. If the store fails, the operator gets an error and keeps the
    // cookie.
    if (auto s = store.EndOperatorSession(Sha256Hex(token), now); !s) return ErrorResponse(s.error());
    if (auto s = store.AddAudit({now, base.session.name, "sign-out", ""}); !s) return ErrorResponse(s.error());
    HttpResponse r = Redirect("/console/login");
    r.headers.emplace_back("Set-Cookie", SessionCookie(api, "", 0));
    return r;
  }

  // Turns the outcome of a page builder into a reply. The builder has already run when this is
  // called, and on failure the same section stays marked in the navigation of the error page.
  auto render = [&](const char* active, const std::string& title, const Result<std::string>& body) {
    const Page page{base.session, active};
    if (!body) return ErrorPage(page, body.error());
    return Html(200, page.Render(title, *body));
  };
  if ((path == "/console" || path == "/console/") && !post) return render("overview", "Overview", Overview(api, store, now));
  if (path == "/console/songs" && !post) return render("songs", "Songs", Songs(store));
  if (path.rfind("/console/songs/", 0) == 0 && !post) {
    const std::string id = UrlDecode(path.substr(std::string("/console/songs/").size()));
    return render("songs", "Leaderboards of " + id, SongBoard(store, id, now));
  }
  if (path == "/console/events" && !post) return render("events", "Event logs", Events(store, query));
  if (path == "/console/audit" && !post) return render("audit log", "Audit log", Audit(store, query));
  if (path == "/console/players" && !post) return render("players", "Players", Players(store, query, ""));
  if (path.rfind("/console/players/", 0) == 0) {
    std::string rest = path.substr(std::string("/console/players/").size());
    const Page page{base.session, "players"};
    for (const auto& [suffix, ban] : {std::pair{"/ban", true}, std::pair{"/unban", false}}) {
      const std::string tail = suffix;
      // The suffix is compared with its slash, so "p1/unban", whose last four characters are
      // "nban", doesn't match /ban. The id must not be empty, and it is decoded after the split so
      // that an encoded slash in it can't pass for a separator.
      if (post && rest.size() > tail.size() && rest.compare(rest.size() - tail.size(), tail.size(), tail) == 0) {
        auto done = Ban(page, UrlDecode(rest.substr(0, rest.size() - tail.size())), ban, form, store, now);
        return done ? *done : ErrorPage(page, done.error());
      }
    }
    // A POST that ends in neither suffix falls through to the 404 at the end.
    if (!post) {
      const std::string id = UrlDecode(rest);
      const std::string done = Field(query, "done");
      const std::string message = done == "banned" ? "Banned." : done == "unbanned" ? "Unbanned." : "";
      return render("players", "Player " + id, PlayerProfile(page, store, id, message));
    }
  }
  // Takes GET and POST alike; Config itself tells showing from saving.
  if (path == "/console/config") {
    const Page page{base.session, "configuration"};
    auto r = Config(api, page, request, form, store, now);
    return r ? *r : ErrorPage(page, r.error());
  }
  return Html(404, base.Render("Not found", Message("No such page.", false)));
}

Result<std::string> CreateOperator(Store& store, const std::string& name, std::int64_t now) {
  // The limit of 64 matches the cut in SignIn, so the failure count and the log line there hold
  // the full name.
  const bool valid = !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '_' || c == '-';
  });
  if (!valid) return MakeError(ErrorCode::InvalidArgument, "an operator name is 1-64 of A-Z a-z 0-9 . _ -");
  // The clear password exists only in this call and its return value, as the store gets just the
  // hash. The caller has to pass it on at once, because it can't be read back later.
  const std::string password = RandomAlnum(20);
  // The cost of an interactive sign-in: operators are few and their passwords guard everything.
  const PasswordCost cost{crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
  auto hash = HashPassword(password, cost);
  if (!hash) return MakeError(ErrorCode::Internal, "cannot hash the password (out of memory)");
  if (auto s = store.PutOperator(name, *hash, now); !s) return s.error();
  // The entry bears the new operator's own name, since no signed-in operator is known here.
  if (auto s = store.AddAudit({now, name, "operator created", ""}); !s) return s.error();
  return password;
}

}  // namespace kelvora::server
