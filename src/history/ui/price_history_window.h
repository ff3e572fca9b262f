// PriceHistoryWindow: the guide-price history of one model, read from the
// catalogue service's history endpoint (from the offline cache when the
// service gives no answer): a small chart of each guide price over time and
// one line per change with its date and percentage. Its texts are converted
// to traditional script outside Simplified Chinese, like the other windows.
#pragma once

#include "history/price_history.h"
#include "net/cached_get.h"

#include <QDialog>

#include <optional>
#include <string>

class QChartView;
class QLabel;
class QListWidget;

namespace vellora {

// The history answer of the service, or nothing when it is not one.
std::optional<PriceHistory> parse_price_history(const std::string& body);

class PriceHistoryWindow : public QDialog {
    Q_OBJECT
public:
    explicit PriceHistoryWindow(std::string model, QWidget* owner = nullptr);

    // Reads the history on a worker thread and shows it when it arrives.
    void load();
    // Shows an answer of the history endpoint.
    void show_answer(const FetchedBody& answer);

    const std::string& model() const { return model_; }

    // One small chart per currency with a history, each on its own scale;
    // hidden while there is nothing to draw.
    QWidget* charts = nullptr;
    QLabel* summary = nullptr;      // one sentence about what is shown
    QListWidget* changes = nullptr; // one line per change
    QLabel* offline_note = nullptr; // "离线数据：…" when the history came from the cache

private:
    void draw_charts(const PriceHistory& history);

    std::string model_;
};

// Opens the history of model as a window of its own over owner.
void open_price_history_window(QWidget* owner, const std::string& model);

} // namespace vellora
