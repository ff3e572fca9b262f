/*
 * Shows a model's guide-price history from the catalogue service as a list of changes and a step
 * chart, and puts the recent change of each guide price into the main window's price tooltips.
 * Both paths fetch the body on a detached worker and then post back to the GUI thread. There, a
 * QPointer check drops the result if the window has gone. parse_price_history turns the JSON into
 * a PriceHistory; show_answer keeps its guide-price changes and draw_chart plots them.
 * open_price_history_window creates the window, shows it and then calls load.
 */
#include "ui/price_history_window.h"

#include "app/language.h"
#include "platform/platform.h"
#include "pricing/read_number.h"
#include "ui/main_window.h"
#include "ui/qt_text.h"
#include "workers/gui_thread.h"
#include "workers/worker_registry.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace vellora {

namespace {

constexpr const char* kTitleStart = "价格历史：";
constexpr const char* kLoadingText = "正在读取价格历史……";
constexpr const char* kNoHistoryText = "该型号暂无价格历史。";
constexpr const char* kNoAnswerText = "目录服务无法连接，也没有该型号的离线价格历史。";
constexpr const char* kNoEndpointText = "目录服务没有提供该型号的价格历史。";
constexpr const char* kHistoryText = "官网指导价的变动，旧的在前：";
constexpr const char* kChartTitle = " 官网指导价";

QString shown(std::string_view text) {
    return qt_text(shown_text(text));
}

QDateTime chart_time(const LocalDateTime& t) {
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
}

} // namespace

// Returns nullopt only when the body is not a JSON object with a "changes" array. Single entries
// whose time does not parse are skipped, and missing strings read as empty. So {"changes":[]} is a
// history with no changes, which show_answer reports as no history rather than no endpoint.
std::optional<PriceHistory> parse_price_history(const std::string& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        !document.object().value("changes").isArray()) {
        return std::nullopt;
    }
    PriceHistory history;
    history.model = std_text(document.object().value("model").toString());
    for (const QJsonValue& item : document.object().value("changes").toArray()) {
        const QJsonObject entry = item.toObject();
        const std::optional<LocalDateTime> time = parse_history_time(std_text(entry.value("time").toString()));
        if (!time) {
            continue;
        }
        history.changes.push_back({*time, std_text(entry.value("field").toString()),
                                   std_text(entry.value("old").toString()), std_text(entry.value("new").toString())});
    }
    return history;
}

// The window starts on the loading text with the chart and list hidden; show_answer decides what
// to reveal.
PriceHistoryWindow::PriceHistoryWindow(std::string model, QWidget* owner) : QDialog(owner), model_(std::move(model)) {
    setObjectName(QStringLiteral("PriceHistoryWindow"));
    setWindowTitle(shown(kTitleStart + model_));
    resize(820, 620);
    auto* layout = new QVBoxLayout(this);
    summary = new QLabel(shown(kLoadingText), this);
    summary->setObjectName(QStringLiteral("标签_价格历史说明"));
    summary->setWordWrap(true);
    layout->addWidget(summary);
    chart = new QChartView(this);
    chart->setRenderHint(QPainter::Antialiasing);
    chart->setObjectName(QStringLiteral("图表_价格历史"));
    chart->setMinimumHeight(380);
    chart->hide();
    layout->addWidget(chart, 1);
    changes = new QListWidget(this);
    changes->setObjectName(QStringLiteral("列表框_价格变动"));
    changes->hide();
    layout->addWidget(changes);
    offline_note = new QLabel(this);
    offline_note->setObjectName(QStringLiteral("标签_离线数据"));
    layout->addWidget(offline_note);
}

// The QPointer is captured by value, so a window closed and deleted before the fetch returns is
// skipped. A default thread id means no worker started, and an empty answer is then shown at once
// so the loading text does not stay.
void PriceHistoryWindow::load() {
    QPointer<PriceHistoryWindow> window(this);
    const std::thread::id worker = start_detached_worker([window, model = model_] {
        FetchedBody answer = fetch_price_history_body(model);
        post_to_gui_thread([window, answer = std::move(answer)] {
            if (window) {
                window->show_answer(answer);
            }
        });
    });
    if (worker == std::thread::id()) {
        show_answer(FetchedBody{});
    }
}

void PriceHistoryWindow::show_answer(const FetchedBody& answer) {
    // The offline note is set before any early return, so it shows even when the history is
    // missing.
    offline_note->setText(answer.from_cache() ? qt_text(offline_data_text(answer.received)) : QString());
    // Clearing and hiding first keeps a later call from leaving a stale list or chart beside a new
    // message.
    changes->clear();
    changes->hide();
    chart->hide();
    if (answer.source == FetchedBody::Source::none) {
        summary->setText(shown(kNoAnswerText));
        return;
    }
    const std::optional<PriceHistory> history = parse_price_history(answer.body);
    if (!history) {
        summary->setText(shown(kNoEndpointText));
        return;
    }
    std::vector<const PriceChange*> price_changes;
    for (const PriceChange& change : history->changes) {
        // Only fields listed in kGuidePriceFields are kept, in the order the history gives them.
        if (std::find(kGuidePriceFields.begin(), kGuidePriceFields.end(), change.field) != kGuidePriceFields.end()) {
            price_changes.push_back(&change);
        }
    }
    if (price_changes.empty()) {
        summary->setText(shown(kNoHistoryText));
        return;
    }
    summary->setText(shown(kHistoryText));
    for (const PriceChange* change : price_changes) {
        changes->addItem(shown(change->field + " " + price_change_text(*change)));
    }
    changes->show();
    draw_chart(*history);
    chart->show();
}

// One step line per guide price: the old price up to each change, the new
// one from it, and the last price up to today.
void PriceHistoryWindow::draw_chart(const PriceHistory& history) {
    // Each change adds the old price and then the new one at the same time, which draws a vertical
    // step. The old price is skipped for a series' first change when it is not positive, so a
    // series starts at its first price instead of rising from zero.
    auto* drawing = new QChart();
    drawing->setTitle(shown(model_ + kChartTitle));
    auto* time_axis = new QDateTimeAxis(drawing);
    time_axis->setFormat(QStringLiteral("yyyy-MM-dd"));
    auto* price_axis = new QValueAxis(drawing);
    price_axis->setLabelFormat(QStringLiteral("%.0f"));
    drawing->addAxis(time_axis, Qt::AlignBottom);
    drawing->addAxis(price_axis, Qt::AlignLeft);
    const QDateTime today = chart_time(platform().now());
    double highest = 0;
    for (std::string_view field : kGuidePriceFields) {
        auto* series = new QLineSeries(drawing);
        series->setName(shown(field));
        double last = 0;
        for (const PriceChange& change : history.changes) {
            if (change.field != field) {
                continue;
            }
            const auto at = static_cast<double>(chart_time(change.time).toMSecsSinceEpoch());
            const double before = read_number(change.old_value);
            last = read_number(change.new_value);
            if (series->count() > 0 || before > 0) {
                series->append(at, before);
            }
            series->append(at, last);
            highest = std::max({highest, before, last});
        }
        // A guide price with no changes gets no series, so the chart and legend show only prices
        // that changed.
        if (series->count() == 0) {
            delete series;
            continue;
        }
        // The last price is carried on to today, so the line runs up to the present.
        series->append(static_cast<double>(today.toMSecsSinceEpoch()), last);
        drawing->addSeries(series);
        series->attachAxis(time_axis);
        series->attachAxis(price_axis);
    }
    // Leaves 10% headroom plus one, e.g. a highest price of 5000 gives 0 to 5501; with no prices
    // above zero the range is still 0 to 1.
    price_axis->setRange(0, highest * 1.1 + 1);
    QChart* previous = chart->chart();
    // setChart releases the view's ownership of the previous chart, so that chart is deleted here.
    chart->setChart(drawing);
    delete previous;
}

void open_price_history_window(QWidget* owner, const std::string& model) {
    auto* window = new PriceHistoryWindow(model, owner);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->load();
}

// The four tooltips are cleared at once, so the previous model's changes never show beside the new
// one. If the fetch gives no parseable history, they stay empty.
void show_price_change_tips(MainWindow& window, const std::string& model) {
    QLabel* labels[] = {window.price_rmb, window.price_eur, window.price_hk, window.price_usd};
    for (QLabel* label : labels) {
        label->setToolTip(QString());
    }
    QPointer<MainWindow> guarded(&window);
    start_detached_worker([guarded, model] {
        const FetchedBody answer = fetch_price_history_body(model);
        std::optional<PriceHistory> history = parse_price_history(answer.body);
        if (!history) {
            return;
        }
        // The current time is read on the worker and carried into the posted call along with the
        // history.
        const LocalDateTime today = platform().now();
        post_to_gui_thread([guarded, model, history = std::move(*history), today] {
            // The result is dropped if the window is gone or another model has been looked up
            // since, so a slow fetch cannot label the wrong prices.
            if (!guarded || guarded->last_looked_up_model != model) {
                return;
            }
            QLabel* targets[] = {guarded->price_rmb, guarded->price_eur, guarded->price_hk, guarded->price_usd};
            // targets lists the labels in the same order as kGuidePriceFields, which pairs each
            // label with its field by index.
            for (std::size_t i = 0; i < kGuidePriceFields.size(); ++i) {
                targets[i]->setToolTip(
                    qt_text(shown_text(recent_change_tooltip(history, kGuidePriceFields[i], today))));
            }
        });
    });
}

} // namespace vellora
