/*
 * Shows a model's guide-price history in a non-modal window: a summary label, a list of the
 * changes, one chart per guide-price field, and a note when the data came from the offline cache.
 * The constructor lays out the widgets with the list and charts hidden. load fetches the body
 * through worker_pool() and passes the answer to show_answer. show_answer resets the widgets,
 * parses the body with parse_price_history and, if any guide-price changes are found, fills the
 * list and calls draw_charts. The strings in the anonymous namespace are the summary texts for
 * each outcome.
 */
#include "history/ui/price_history_window.h"

#include "app/language.h"
#include "app/ui/qt_text.h"
#include "platform/platform.h"
#include "pricing/read_number.h"
#include "workers/async_task.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QMargins>
#include <QPainter>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <limits>

namespace vellora {

namespace {

constexpr const char* kTitleStart = "价格历史：";
constexpr const char* kLoadingText = "正在读取价格历史……";
constexpr const char* kNoHistoryText = "该型号暂无价格历史。";
constexpr const char* kNoAnswerText = "目录服务无法连接，也没有该型号的离线价格历史。";
constexpr const char* kNoEndpointText = "目录服务没有提供该型号的价格历史。";
constexpr const char* kHistoryText = "官网指导价的变动，旧的在前：";

QString shown(std::string_view text) {
    return qt_text(shown_text(text));
}

// Built without a time zone, so Qt treats it as this machine's local time; the service's own local
// time is used as it is.
QDateTime chart_time(const LocalDateTime& t) {
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
}

} // namespace

// Returns nothing unless the body is a JSON object with a "changes" array, and the window reports
// that case as a missing endpoint. Entries whose time does not parse are dropped, non-object
// entries included; missing strings become empty.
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

PriceHistoryWindow::PriceHistoryWindow(std::string model, QWidget* owner) : QDialog(owner), model_(std::move(model)) {
    setObjectName(QStringLiteral("PriceHistoryWindow"));
    setWindowTitle(shown(kTitleStart + model_));
    resize(1000, 680);
    auto* layout = new QVBoxLayout(this);
    summary = new QLabel(shown(kLoadingText), this);
    summary->setObjectName(QStringLiteral("标签_价格历史说明"));
    summary->setWordWrap(true);
    layout->addWidget(summary);
    charts = new QWidget(this);
    charts->setObjectName(QStringLiteral("图表_价格历史"));
    charts->setMinimumHeight(380);
    // The grid is owned by charts; draw_charts finds it again through charts->layout().
    new QGridLayout(charts);
    charts->hide();
    // Stretch 1 gives the charts whatever height the other widgets leave.
    layout->addWidget(charts, 1);
    changes = new QListWidget(this);
    changes->setObjectName(QStringLiteral("列表框_价格变动"));
    changes->hide();
    layout->addWidget(changes);
    offline_note = new QLabel(this);
    offline_note->setObjectName(QStringLiteral("标签_离线数据"));
    layout->addWidget(offline_note);
}

void PriceHistoryWindow::load() {
    // The model is captured by value for the fetch on worker_pool(), and the answer is passed to
    // show_answer.
    run_then_callback(
        worker_pool(), this, [model = model_] { return fetch_price_history_body(model); },
        [this](const FetchedBody& answer) { show_answer(answer); });
}

void PriceHistoryWindow::show_answer(const FetchedBody& answer) {
    // The note is set only for an answer from the cache and is cleared for any other answer.
    offline_note->setText(answer.from_cache() ? qt_text(offline_data_text(answer.received)) : QString());
    // Clearing and hiding first means a repeated answer replaces the previous one instead of
    // adding to it.
    changes->clear();
    changes->hide();
    charts->hide();
    // The checks go from the most basic outward: no answer at all, a body that is not a history,
    // then a history without guide-price changes.
    if (answer.source == FetchedBody::Source::none) {
        summary->setText(shown(kNoAnswerText));
        return;
    }
    const std::optional<PriceHistory> history = parse_price_history(answer.body);
    if (!history) {
        summary->setText(shown(kNoEndpointText));
        return;
    }
    // These pointers point into history->changes, which lives until this method returns. Changes
    // to fields outside kGuidePriceFields are not listed.
    std::vector<const PriceChange*> price_changes;
    for (const PriceChange& change : history->changes) {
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
    draw_charts(*history);
    charts->show();
}

// One chart per guide price with a history, two to a row: a step line of the
// old price up to each change, the new one from it, and the last price up to
// today. Each has its own price scale, so a change of 40 euros shows beside
// one of 600 yuan, with ticks at round numbers, and a time axis whose ticks
// fall on distinct dates.
void PriceHistoryWindow::draw_charts(const PriceHistory& history) {
    // Removes the charts of an earlier draw so that a redraw replaces them.
    for (QChartView* old : charts->findChildren<QChartView*>()) {
        delete old;
    }
    auto* grid = static_cast<QGridLayout*>(charts->layout());
    const QDateTime now = chart_time(platform().now());
    int drawn = 0;
    for (std::string_view field : kGuidePriceFields) {
        auto* series = new QLineSeries();
        series->setName(shown(field));
        double last = 0;
        double lowest = std::numeric_limits<double>::max();
        double highest = std::numeric_limits<double>::lowest();
        QDate first_day;
        for (const PriceChange& change : history.changes) {
            if (change.field != field) {
                continue;
            }
            const QDateTime at_time = chart_time(change.time);
            const auto at = static_cast<double>(at_time.toMSecsSinceEpoch());
            const double before = read_number(change.old_value);
            last = read_number(change.new_value);
            // Each change adds its old and its new price at the same time, which draws a vertical
            // step. The first change's old price is left out when it is zero or below, so a price
            // that was first set (定为) starts the line at its new value.
            if (series->count() > 0 || before > 0) {
                series->append(at, before);
                lowest = std::min(lowest, before);
                highest = std::max(highest, before);
            }
            if (!first_day.isValid()) {
                first_day = at_time.date();
            }
            series->append(at, last);
            lowest = std::min(lowest, last);
            highest = std::max(highest, last);
        }
        if (series->count() == 0) {
            delete series;
            continue;
        }
        // The line continues at the last price up to now, or to the first day's midnight if that
        // is later. Taking the max with the last point stops the line from running backwards when
        // a change is dated after now.
        const QDateTime end = std::max(now, QDateTime(first_day, QTime(0, 0)));
        series->append(static_cast<double>(
                           std::max(end.toMSecsSinceEpoch(), static_cast<qint64>(series->at(series->count() - 1).x()))),
                       last);

        auto* drawing = new QChart();
        drawing->setTitle(shown(field));
        drawing->legend()->hide();
        // Room on the right for the last date, which is centred on the axis's end.
        drawing->setMargins(QMargins(8, 4, 32, 4));
        drawing->addSeries(series);

        // Ticks at midnights of whole days up to the day after the last point.
        const QDate last_day =
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(series->at(series->count() - 1).x())).date().addDays(1);
        const DayTicks days = whole_day_ticks(static_cast<int>(first_day.daysTo(last_day)));
        const auto midnight = [](QDate day) {
            return static_cast<double>(QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch());
        };
        auto* time_axis = new QCategoryAxis(drawing);
        time_axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        // Dates are shown whole: a cut date could not be told from its neighbours.
        time_axis->setTruncateLabels(false);
        // Starts one millisecond before the first midnight, so the first category, which ends at
        // that midnight where its label is drawn, is not empty.
        time_axis->setStartValue(midnight(first_day) - 1);
        for (int i = 0; i <= days.steps; ++i) {
            const QDate tick = first_day.addDays(static_cast<qint64>(i) * days.step_days);
            time_axis->append(tick.toString(QStringLiteral("yyyy-MM-dd")), midnight(tick));
        }
        // The range ends on the last tick, which is on or after last_day.
        time_axis->setRange(midnight(first_day),
                            midnight(first_day.addDays(static_cast<qint64>(days.steps) * days.step_days)));

        const ValueTicks prices = round_value_ticks(lowest, highest);
        auto* price_axis = new QValueAxis(drawing);
        price_axis->setRange(prices.from, prices.to);
        price_axis->setTickType(QValueAxis::TicksDynamic);
        // Anchoring at from places the ticks on multiples of step, because round_value_ticks
        // rounded from down to one.
        price_axis->setTickAnchor(prices.from);
        price_axis->setTickInterval(prices.step);
        // A step below 1 comes from a small range, such as the 0.5 step of a lone price of 0
        // widened to -1..1, so labels need decimals.
        price_axis->setLabelFormat(prices.step < 1 ? QStringLiteral("%.2f") : QStringLiteral("%.0f"));

        drawing->addAxis(time_axis, Qt::AlignBottom);
        drawing->addAxis(price_axis, Qt::AlignLeft);
        series->attachAxis(time_axis);
        series->attachAxis(price_axis);

        auto* view = new QChartView(drawing, charts);
        view->setObjectName(QStringLiteral("图表_") + shown(field));
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumSize(440, 200);
        // drawn counts only the charts made, so fields without history leave no gap; two charts
        // fill the first row.
        grid->addWidget(view, drawn / 2, drawn % 2);
        ++drawn;
    }
}

void open_price_history_window(QWidget* owner, const std::string& model) {
    // WA_DeleteOnClose frees the window when it is closed. load runs after show, so the loading
    // text is visible while the fetch is under way.
    auto* window = new PriceHistoryWindow(model, owner);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->load();
}

} // namespace vellora
