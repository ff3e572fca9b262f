#include "lookup/ui/lookup_handlers.h"

#include "app/language.h"
#include "app/ui/pending_events.h"
#include "app/ui/qt_text.h"
#include "catalogue/catalogue.h"
#include "history/ui/price_history_window.h"
#include "lookup/ui/main_window.h"
#include "lookup/ui/main_window_panels.h"
#include "pictures/ui/picture_box.h"
#include "platform/platform.h"
#include "pricing/formula_engine.h"
#include "pricing/model_numbers.h"
#include "text/gbk.h"
#include "text/text_util.h"
#include "workers/async_task.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vellora {

namespace {

constexpr const char* kCaptionReady = "开始解析";
constexpr const char* kCaptionDone = "解析完毕";
constexpr const char* kNoModelTitle = "什么鬼！";
constexpr const char* kNoModelText = "型号都木有写，你解析个毛线哟！";
constexpr const char* kNotFoundText = "型号没找到，请核实型号是否正确";

constexpr std::string_view kFieldSeparator = "\",\"";
constexpr std::string_view kNameValueSeparator = "\":\"";
constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kValueSeparator = " ： ";
constexpr std::string_view kModelLineStart = "型    号 ： ";
// Display names are padded to this many GBK bytes (four Chinese characters).
constexpr std::size_t kDisplayNameBytes = 8;
// The width in GBK bytes of the character after which the padding goes.
constexpr std::size_t kDisplayNameHeadBytes = 2;

// A field name as the detail text shows it: names of 8 GBK bytes or more as
// they are, shorter ones padded to 8 bytes with blanks after their first
// character, so the colons of all lines stand one under the other.
std::string display_name(const std::string& name) {
    const std::size_t width = gbk_length(name);
    if (width >= kDisplayNameBytes) {
        return name;
    }
    const std::string head = gbk_prefix(name, kDisplayNameHeadBytes);
    return head + std::string(kDisplayNameBytes - width, ' ') + name.substr(head.size());
}

// The record without its closing quote: the last character goes.
std::string without_last_character(std::string record) {
    if (record.empty()) {
        return record;
    }
    std::size_t cut = record.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(record[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    record.erase(cut);
    return record;
}

QLabel* price_label(MainWindow& window, const std::string& name) {
    MainWindowControls& controls = controls_of(window);
    if (name == "人民币") {
        return controls.price_rmb;
    }
    if (name == "欧元") {
        return controls.price_eur;
    }
    if (name == "美元") {
        return controls.price_usd;
    }
    if (name == "港币") {
        return controls.price_hk;
    }
    return nullptr;
}

// The picture at url, downloaded and decoded off the GUI thread while the GUI
// thread waits for it; a failed download gives empty bytes and no picture.
void show_picture(PictureBox& box, const std::string& url) {
    auto [bytes, image] = run_and_wait([url, size = box.display_size()] {
        std::string downloaded = platform().http_get(url);
        QImage decoded = decode_picture_to_fit(downloaded, size);
        return std::pair(std::move(downloaded), std::move(decoded));
    });
    box.set_picture(std::move(bytes), std::move(image));
}

// Sets the tooltips of MainWindow's four guide-price labels from the history
// of model (read on a worker thread); applied only while model is still the
// one the window shows. The labels' texts stay the prices alone.
void show_price_change_tips(MainWindow& window, const std::string& model) {
    window.set_guide_price_tips({});
    run_then_callback(
        worker_pool(), &window,
        [model] {
            std::optional<PriceHistory> history = parse_price_history(fetch_price_history_body(model).body);
            const LocalDateTime today = history ? platform().now() : LocalDateTime{};
            return std::pair(std::move(history), today);
        },
        [&window, model](const std::pair<std::optional<PriceHistory>, LocalDateTime>& result) {
            const auto& [history, today] = result;
            if (!history || window.current_model() != model) {
                return;
            }
            std::array<std::string, 4> tips;
            for (std::size_t i = 0; i < kGuidePriceFields.size(); ++i) {
                tips[i] = shown_text(recent_change_tooltip(*history, kGuidePriceFields[i], today));
            }
            window.set_guide_price_tips(tips);
        });
}

} // namespace

void look_up_model(MainWindow& window) {
    MainWindowControls& controls = controls_of(window);
    const std::string model = clean_model_number(std_text(controls.model_edit->text()));
    const QString cleaned = qt_text(model);
    if (controls.model_edit->text() == cleaned) {
        // Writing back an unchanged text raises no change signal; a new lookup
        // still starts from "开始解析".
        reset_lookup_caption(window);
    } else {
        controls.model_edit->setText(cleaned);
    }
    if (model.empty()) {
        platform().message_box(nullptr, kNoModelText, kNoModelTitle, kMessageStyleWarning);
        return;
    }
    const CatalogueAnswer lookup = fetch_record(model, let_pending_events_run);
    const std::string record = without_last_character(lookup.text);
    if (record.empty()) {
        show_message(nullptr, shown_text(kNotFoundText));
        return;
    }
    window.show_offline_data(lookup.cached_at);
    // Whatever the record lacks must not be left over from the watch before:
    // the calculator prices the labels it finds.
    for (QLabel* label : {controls.price_rmb, controls.price_eur, controls.price_usd, controls.price_hk}) {
        label->clear();
    }
    controls.picture->set_picture({}, QImage());
    // The hidden box keeps one parameter name a line.
    const TextList names = split_text(std_text(controls.parameter_names->toPlainText()), "\n");
    std::string detail;
    // The detail box is written after every field but 型号 and 图片. Between
    // two waits only the last of those writes can be seen, so the text is laid
    // out once before the picture's wait (which lets the window paint it) and
    // once at the end, and only when it changed since.
    std::optional<std::string> shown_detail;
    bool detail_written = false;
    const auto write_detail = [&] {
        if (shown_detail && !detail_written) {
            controls.detail->setPlainText(qt_text(*shown_detail));
            detail_written = true;
        }
    };
    for (const std::string& field : split_text(record, kFieldSeparator)) {
        const TextList parts = split_text(field, kNameValueSeparator);
        if (parts.size() < 2) {
            continue;
        }
        const std::string& name = parts[0];
        const std::string& value = parts[1];
        if (name == "型号") {
            detail = std::string(kModelLineStart) + value;
        } else if (name == "图片") {
            write_detail();
            show_picture(*controls.picture, value);
        } else {
            if (QLabel* label = price_label(window, name)) {
                label->setText(qt_text(value));
            } else if (std::find(names.begin(), names.end(), name) != names.end()) {
                detail += std::string(kLineBreak) + display_name(name) + std::string(kValueSeparator) + value;
            }
            detail_written = detail_written && shown_detail == detail;
            shown_detail = detail;
        }
    }
    write_detail();
    controls.lookup_button->setText(qt_text(kCaptionDone));
    controls.last_looked_up_model = model;
    show_price_change_tips(window, model);
}

void reset_lookup_caption(MainWindow& window) {
    controls_of(window).lookup_button->setText(qt_text(kCaptionReady));
}

void install_lookup_handlers(MainWindow& window) {
    MainWindowControls& controls = controls_of(window);
    QObject::connect(controls.lookup_button, &QPushButton::clicked, &window, [&window] { look_up_model(window); });
    QObject::connect(controls.model_edit, &QLineEdit::returnPressed, &window, [&window] { look_up_model(window); });
    QObject::connect(controls.model_edit, &QLineEdit::textChanged, &window,
                     [&window] { reset_lookup_caption(window); });
}

} // namespace vellora
