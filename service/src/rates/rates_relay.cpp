#include "rates/rates_relay.h"

#include <httplib.h>

#include <algorithm>
#include <optional>

namespace vellora::service {

namespace {

// The bank's page address, as Vellora asks for it.
constexpr const char* quotation_target =
    "/search/whpj/search.jsp?erectDate=&nothing=%E8%AF%B7%E8%BE%93%E5%85%A5%E5%85%B3%E9%94%AE%E5%AD%97&pjname=";
// A quotation page is a few tens of kilobytes; anything far larger is not one.
constexpr std::size_t max_page_bytes = 4 << 20;
constexpr std::size_t max_code_length = 8;
// The bank quotes a few dozen currencies; requests for more codes than this
// are not relayed, so nobody can make the service fetch without end.
constexpr std::size_t max_currencies = 64;
constexpr time_t connect_timeout_seconds = 10;
constexpr time_t read_timeout_seconds = 20;

// A bank page holds a few dozen rows; more than this is not a quotation page.
constexpr std::size_t max_rows = 200;
constexpr std::size_t max_currency_bytes = 60;
constexpr std::size_t max_time_bytes = 32;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A price as the bank writes it: digits with at most one decimal point, or nothing.
bool price_text(std::string_view text) {
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto digits = [](std::string_view part, std::size_t most) {
        return part.size() <= most && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return text.empty() || (!whole.empty() && digits(whole, 9) && digits(fraction, 6) &&
                            (point == std::string_view::npos || !fraction.empty()));
}

// A currency's name: plain text that is no number and holds nothing of markup.
bool currency_name(std::string_view text) {
    if (text.empty() || text.size() > max_currency_bytes || price_text(text)) {
        return false;
    }
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>&\"'").find(c) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool time_text(std::string_view text) {
    return text.size() <= max_time_bytes && text.find_first_not_of("0123456789.:- ") == std::string_view::npos;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// The name of the tag that starts at `page[at]` ('<'), lower-cased, with '/'
// in front for an end tag; `end` is set behind its '>'.
std::string tag_name(std::string_view page, std::size_t at, std::size_t& end) {
    std::size_t i = at + 1;
    std::string name;
    if (i < page.size() && page[i] == '/') {
        name += '/';
        ++i;
    }
    while (i < page.size() && ((page[i] >= 'a' && page[i] <= 'z') || (page[i] >= 'A' && page[i] <= 'Z') ||
                               (page[i] >= '0' && page[i] <= '9'))) {
        name += lower(page[i++]);
    }
    // The tag ends at the first '>' outside a quoted attribute value.
    char quote = 0;
    for (; i < page.size() && (quote || page[i] != '>'); ++i) {
        if (quote ? page[i] == quote : page[i] == '"' || page[i] == '\'') {
            quote = quote ? 0 : page[i];
        }
    }
    end = std::min(i + 1, page.size());
    return name;
}

// The position of the end tag `</name>` from `from`, in any letter case.
std::size_t end_tag(std::string_view page, std::string_view name, std::size_t from) {
    for (std::size_t at = page.find("</", from); at != std::string_view::npos; at = page.find("</", at + 2)) {
        std::size_t end = 0;
        if (tag_name(page, at, end) == "/" + std::string(name)) {
            return at;
        }
    }
    return page.size();
}

// The cells up to the spot selling price, the one Vellora reads, must be there.
constexpr std::size_t least_cells = 4;

void add_row(std::vector<QuotationRow>& rows, const std::vector<std::string>& cells) {
    if (cells.size() < least_cells || rows.size() >= max_rows || !currency_name(cells[0])) {
        return;
    }
    QuotationRow row{cells[0], {}, {}};
    bool quoted = false;
    for (std::size_t i = 0; i < row.prices.size() && i + 1 < cells.size(); ++i) {
        if (!price_text(cells[i + 1])) {
            return;
        }
        row.prices[i] = cells[i + 1];
        quoted = quoted || !cells[i + 1].empty();
    }
    if (cells.size() > 6 && time_text(cells[6])) {
        row.published = cells[6];
    }
    if (quoted) {
        rows.push_back(std::move(row));
    }
}

bool currency_code(std::string_view pjname) {
    if (pjname.empty() || pjname.size() > max_code_length) {
        return false;
    }
    for (const char c : pjname) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

std::vector<QuotationRow> bank_quotation_rows(std::string_view page) {
    std::vector<QuotationRow> rows;
    std::vector<std::string> cells;
    std::optional<std::string> cell;
    const auto end_cell = [&] {
        if (cell) {
            cells.emplace_back(trimmed(*cell));
            cell.reset();
        }
    };
    const auto end_row = [&] {
        end_cell();
        add_row(rows, cells);
        cells.clear();
    };
    std::size_t at = 0;
    while (at < page.size()) {
        const std::size_t open = page.find('<', at);
        const std::string_view text = page.substr(at, open == std::string_view::npos ? open : open - at);
        if (cell) {
            // "&nbsp;" is the one reference a bank's cell holds: a blank.
            for (std::size_t i = 0; i < text.size(); ++i) {
                const bool blank = text.substr(i, 6) == "&nbsp;";
                *cell += blank ? ' ' : text[i];
                i += blank ? 5 : 0;
            }
        }
        if (open == std::string_view::npos) {
            break;
        }
        std::size_t end = 0;
        const std::string name = tag_name(page, open, end);
        if (name == "script" || name == "style") {
            // Their content is not text of the page.
            end = end_tag(page, name, end);
        } else if (name == "tr" || name == "/tr" || name == "table" || name == "/table") {
            end_row();
        } else if (name == "td" || name == "th") {
            end_cell();
            cell.emplace();
        } else if (name == "/td" || name == "/th") {
            end_cell();
        }
        at = end;
    }
    end_row();
    return rows;
}

struct RatesRelay::Entry {
    std::mutex mutex;
    std::string page;
    std::optional<std::chrono::steady_clock::time_point> fetched_at;
};

RatesRelay::RatesRelay(std::string upstream, std::chrono::seconds refresh, LogSink log)
    : upstream_(std::move(upstream)), refresh_(refresh), log_(std::move(log)) {
    while (!upstream_.empty() && upstream_.back() == '/') {
        upstream_.pop_back();
    }
}

RatesRelay::~RatesRelay() = default;

bool RatesRelay::valid(std::string& error) const {
    std::string_view rest;
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (std::string_view(upstream_).starts_with(scheme)) {
            rest = std::string_view(upstream_).substr(scheme.size());
        }
    }
    if (rest.empty() || rest.find_first_of("/?#") != std::string_view::npos || !httplib::Client(upstream_).is_valid()) {
        error = "the rates upstream must be an address like http://host or http://host:port, not \"" + upstream_ + "\"";
        return false;
    }
    return true;
}

std::optional<std::string> RatesRelay::fetch(const std::string& pjname) const {
    httplib::Client client(upstream_);
    client.set_connection_timeout(connect_timeout_seconds);
    client.set_read_timeout(read_timeout_seconds);
    client.set_follow_location(true);
    std::string body;
    bool too_large = false;
    const httplib::Result result =
        client.Get(quotation_target + pjname, [&body, &too_large](const char* data, std::size_t length) {
            too_large = body.size() + length > max_page_bytes;
            if (!too_large) {
                body.append(data, length);
            }
            return !too_large;
        });
    std::string problem;
    if (too_large) {
        problem = "the page is larger than " + std::to_string(max_page_bytes) + " bytes";
    } else if (!result) {
        problem = httplib::to_string(result.error()) + " error";
    } else if (result->status != 200) {
        problem = "status " + std::to_string(result->status);
    }
    const std::vector<QuotationRow> rows = problem.empty() ? bank_quotation_rows(body) : std::vector<QuotationRow>{};
    if (problem.empty() && rows.empty()) {
        problem = "the answer holds no quotation table";
    }
    if (!problem.empty()) {
        if (log_) {
            log_("rates: cannot read page " + pjname + " from " + upstream_ + ": " + problem);
        }
        return std::nullopt;
    }
    return quotation_page("中国银行外汇牌价，由 Vellora 目录服务转发，单位：人民币/100外币", rows);
}

std::string RatesRelay::page(std::string_view pjname) {
    if (!currency_code(pjname)) {
        return std::string();
    }
    Entry* entry = nullptr;
    {
        std::lock_guard lock(entries_mutex_);
        auto hit = entries_.find(pjname);
        if (hit == entries_.end()) {
            if (entries_.size() >= max_currencies) {
                return std::string();
            }
            hit = entries_.emplace(std::string(pjname), std::make_unique<Entry>()).first;
        }
        entry = hit->second.get();
    }
    // Requests for one currency wait for a fetch under way and then share its page.
    std::lock_guard lock(entry->mutex);
    const auto now = std::chrono::steady_clock::now();
    if (!entry->fetched_at || now - *entry->fetched_at >= refresh_) {
        entry->fetched_at = now;
        if (std::optional<std::string> fresh = fetch(std::string(pjname))) {
            entry->page = std::move(*fresh);
        }
    }
    return entry->page;
}

} // namespace vellora::service
