/*
 * Builds and runs the main window: the single-model lookup, the comparison panel, the price
 * calculator panel, the status bar and the menu. The constructor places every control at its
 * designed pixel position and widens a few to fit their texts. Only after that does it connect the
 * lookup, calculator and comparison handlers, which reach the controls through this window.
 * run_created_handler then reads config.ini, fills texts and saved formulas, and starts the clock
 * and the exchange-rate worker; closeEvent saves the formulas once and quits the application.
 */
#include "lookup/ui/main_window.h"

#include "app/app_state.h"
#include "app/language.h"
#include "app/ui/named_widgets.h"
#include "app/ui/qt_text.h"
#include "app/ui/report_list.h"
#include "app/ui/text_room.h"
#include "batch/ui/batch_price_window.h"
#include "compare/ui/comparison.h"
#include "guide/ui/model_guide_window.h"
#include "history/ui/price_history_window.h"
#include "lookup/ui/calculator_panel.h"
#include "lookup/ui/lookup_handlers.h"
#include "lookup/ui/service_info.h"
#include "net/cached_get.h"
#include "pictures/ui/batch_image_window.h"
#include "pictures/ui/picture_box.h"
#include "platform/platform.h"
#include "pricing/decimal_scan.h"
#include "rates/exchange_rates.h"
#include "workers/async_task.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>

namespace vellora {

namespace {

constexpr const char* kPrivateIdHidden = "zkzk";
constexpr const char* kBatchPassword = "61357";
constexpr const char* kNoModelForHistoryText = "请先解析一个型号，再查看它的价格历史。";
constexpr const char* kPublicationBanner = " - 名表官方指导价查询与核价工具";
constexpr const char* kDisclaimerTitle = "免责申明！";
constexpr const char* kDisclaimerText = "郑重提示！！！\r\n\r\n本软件为完全免费软件，所有数据仅供参考！";
constexpr const char* kBatchGatePrompt =
    "次功能用于批量计算成本价、售价及利润，需要预先设置好主窗口内的成本公式和销售公式，默认密码为：61357";
constexpr Colour kComparisonBackground = 0x00E080;

// These names are written one per line into the hidden parameter_names box. look_up_model shows
// only fields named there, and fill_parameter_name_column puts them, in this order, into the first
// column of the comparison list.
constexpr const char* kParameterNames[] = {
    "型号",     "品牌",     "人民币",   "港币",     "美元",     "欧元",     "款式",       "系列",
    "机芯类型", "机芯型号", "表壳尺寸", "表壳厚度", "表盘颜色", "表盘形状", "表壳材质",   "指针颜色",
    "刻度",     "表镜材质", "表带",     "表带类型", "表带材质", "表带颜色", "表带宽度",   "表带长度",
    "表扣类型", "表扣材质", "动能存储", "防水深度", "透底",     "夜光",     "旋入式表冠", "表冠材质",
    "表冠类型", "重量",     "功能",     "限量",     "镶钻",     "镶钻颗数", "钻石重量",   "类别",
    "名称",     "上市年份", "长度",     "链坠",     "设计师",   "尺寸",     "描述"};

constexpr const char* kFormulaPlaceholders[] = {"第一个公式", "第二个公式", "第三个公式", "第四个公式", "第五个公式",
                                                "第六个公式", "第七个公式", "第八个公式", "第九个公式"};

// Nine named items, then empty ones up to kFormulaSlots, so run_created_handler and formula_lists
// find an item at every slot index.
void fill_formula_placeholders(QComboBox* box) {
    for (const char* text : kFormulaPlaceholders) {
        box->addItem(QString::fromUtf8(text));
    }
    for (int i = 0; i < kFormulaSlots - 9; ++i) {
        box->addItem(QString());
    }
}

template <typename Control> void convert_caption(Control* control) {
    control->setText(qt_text(to_traditional(std_text(control->text()))));
}

// The longest date-and-time text (with or without the year): every number at
// its most digits, each digit as wide as the widest digit of the font.
QString longest_date_time_text(const QFontMetrics& metrics, bool with_year) {
    // The widest digit is picked by advance width, and a tie keeps the lower digit. If 4 were
    // widest, the text without the year would be 44月44日44时44分44秒.
    QChar widest = u'0';
    for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
        if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest)) {
            widest = QChar(digit);
        }
    }
    const QString two(2, widest);
    const QString date_and_time = QStringLiteral("%1月%2日%3时%4分%5秒").arg(two, two, two, two, two);
    return with_year ? QString(4, widest) + QStringLiteral("年") + date_and_time : date_and_time;
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainWindow"));
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("MainWindowClient"));
    setCentralWidget(client);
    // The panels go into the central widget in this order. build_controls also creates
    // parameter_names, compare_edit and compare_button, which the comparison handlers installed
    // below use.
    build_controls();
    build_calculator_panel();
    build_comparison_panel();
    build_status_bar();
    build_menu();
    move(50, 50);
    // Taller than designed by the calculator panel's 进价 row.
    resize(1001, 886);
    // Handlers are installed last, because each install function connects to controls that must
    // already exist.
    install_lookup_handlers(*this);
    install_calculator_handlers(*this);
    install_comparison_handlers({this, compare_edit, compare_button, parameter_names, compare_list});
}

MainWindow::~MainWindow() = default;

void MainWindow::build_controls() {
    QWidget* client = centralWidget();
    picture = make<PictureBox>(client, "图片框1", 2, 0, 450, 450);
    // The clock is parented to the picture box, so it is deleted with it; each timeout updates
    // status part 3.
    clock = new QTimer(picture);
    clock->setObjectName(QStringLiteral("时钟1"));
    connect(clock, &QTimer::timeout, this, &MainWindow::tick_clock);

    detail = make<QTextEdit>(client, "超级编辑框_具体参数显示", 454, 0, 538, 768);
    detail->setReadOnly(true);
    // It stays disabled unless show_disclaimer_or_hidden_mode enables it for the hidden private
    // id.
    detail->setEnabled(false);

    lookup_group = make_group(client, "分组框_解析型号", -5, 450, 460, 62, "");
    make_label(lookup_group, "标签6", 5, 10, 56, 40, "型号：");
    model_edit = make<QLineEdit>(lookup_group, "编辑框实例型号", 63, 10, 200, 40);
    model_edit->setText(QStringLiteral("L43214116"));
    // compare_edit and compare_button sit almost on top of model_edit and lookup_button and start
    // hidden; apply_visibility_rule shows one pair at a time.
    compare_edit = make<QPlainTextEdit>(lookup_group, "编辑框对比型号", 64, 14, 192, 40);
    compare_edit->setPlainText(QStringLiteral("T0636101605200\nT0636171605700\nT0636171603700"));
    compare_edit->hide();
    lookup_button = make_button(lookup_group, "按钮开始解析", 273, 10, 56, 40, "开始解析");
    compare_button = make_button(lookup_group, "按钮开始对比", 271, 14, 56, 40, "开始对比");
    compare_button->hide();
    QGroupBox* mode_group = make_group(lookup_group, "分组框_解析", 336, 5, 120, 48, "选择解析类型");
    single_radio = make<QRadioButton>(mode_group, "单选框_单个解析", 8, 16, 48, 24);
    single_radio->setText(QStringLiteral("单个解析"));
    single_radio->setChecked(true);
    compare_radio = make<QRadioButton>(mode_group, "单选框_多个对比", 64, 16, 48, 24);
    compare_radio->setText(QStringLiteral("多个对比"));
    // It needs model_edit, lookup_button, compare_edit and compare_button to exist already, since
    // it may move and shrink them.
    fit_mode_switch(mode_group);
    keep_group_title_clear(mode_group);
    connect(single_radio, &QRadioButton::clicked, this, &MainWindow::apply_visibility_rule);
    // Compare mode also moves the panel and sets the list colour before applying visibility;
    // single mode only applies visibility.
    connect(compare_radio, &QRadioButton::clicked, this, &MainWindow::switch_to_compare_mode);

    QGroupBox* prices = make_group(client, "分组框_官网指导价", -5, 512, 460, 56, "官网指导价");
    make_label(prices, "标签2", 9, 16, 47, 32, "人民币");
    // look_up_model clears and fills the bq_ labels, and guide_prices reads their texts back for
    // the calculator.
    price_rmb = make_label(prices, "bq_rmb", 62, 16, 64, 32, "");
    make_label(prices, "标签3", 135, 16, 34, 32, "欧元");
    price_eur = make_label(prices, "bq_eur", 170, 16, 64, 32, "");
    make_label(prices, "标签4", 242, 16, 36, 32, "港币");
    price_hk = make_label(prices, "bq_hk", 279, 16, 64, 32, "");
    make_label(prices, "标签5", 348, 16, 31, 32, "美元");
    price_usd = make_label(prices, "bq_dor", 387, 16, 64, 32, "");
    keep_group_title_clear(prices);

    QGroupBox* rates =
        make_group(client, "分组框_汇率", -5, 576, 450, 56, "中国银行实时现汇卖出价：欧元 / 美元 / 港币 / 瑞士法郎");
    // start_exchange_rate_worker finds these boxes by object name through kRateCurrencies, so
    // renaming one leaves its rate unset.
    rate_eur = make<QLineEdit>(rates, "编辑框_欧元汇率", 8, 14, 64, 32);
    rate_usd = make<QLineEdit>(rates, "编辑框_美元汇率", 93, 14, 64, 32);
    rate_hkd = make<QLineEdit>(rates, "编辑框_港币汇率", 175, 14, 64, 32);
    rate_chf = make<QLineEdit>(rates, "编辑框_瑞郎汇率", 257, 14, 64, 32);
    rate_time = make_label(rates, "标签_汇率时间", 328, 14, 118, 32, "汇率时间");
    // The rate time grows to its longest caption (without the year), and the
    // group grows to the right to keep the designed 4-pixel margin behind it.
    const int caption_width =
        rate_time->fontMetrics().horizontalAdvance(longest_date_time_text(rate_time->fontMetrics(), false));
    // E.g. if the longest caption needs 150 pixels, rate_time grows from 118 to 150 and ends at
    // 328 + 150 - 1 = 477, so the group grows from 450 to 477 + 1 + 4 = 482.
    rate_time->resize(std::max(rate_time->width(), caption_width), rate_time->height());
    rates->resize(std::max(rates->width(), rate_time->geometry().right() + 1 + 4), rates->height());
    keep_group_title_clear(rates);

    update_link = make<QLineEdit>(client, "编辑框_更新地址", 696, 256, 80, 32);
    update_link->hide();
    latest_version = make<QTextEdit>(client, "超级编辑框程序最新版本", 72, 56, 136, 80);
    latest_version->hide();
    // This hidden box stores the parameter names, each followed by "\n"; look_up_model and
    // fill_parameter_name_column split its text on "\n" again.
    parameter_names = make<QTextEdit>(client, "超级编辑框参数名字", 51, 512, 136, 72);
    QString names;
    for (const char* name : kParameterNames) {
        names += QString::fromUtf8(name) + QStringLiteral("\n");
    }
    parameter_names->setPlainText(names);
    parameter_names->hide();
}

void MainWindow::build_calculator_panel() {
    // Taller than designed by one row, which holds the 进价 box.
    calculator_panel = make_group(centralWidget(), "分组框_计算成本功能", -5, 640, 461, 164, "计算成本功能");
    make_label(calculator_panel, "标签_计算结果", 8, 15, 37, 32, "结果：");
    profit_edit = make<QLineEdit>(calculator_panel, "编辑框_利润", 46, 17, 344, 32);
    profit_button = make_button(calculator_panel, "按钮_计算利润", 393, 16, 64, 32, "利润计算");
    make_label(calculator_panel, "标签_计算成本", 6, 54, 38, 32, "成本：");
    cost_formulas = make<QComboBox>(calculator_panel, "组合框_成本公式", 45, 60, 176, 20);
    fill_formula_placeholders(cost_formulas);
    QLabel* sale_caption = make_label(calculator_panel, "标签_计算售价", 220, 54, 30, 32, "销售：");
    sale_formulas = make<QComboBox>(calculator_panel, "组合框_售价公式", 254, 59, 136, 20);
    fill_formula_placeholders(sale_formulas);
    // "销售：" is wider than its designed 30 pixels: it ends where the sale
    // formulas begin, and the cost formulas end where it begins.
    sale_caption->move(std::min(sale_caption->x(), sale_formulas->x() - sale_caption->width()), sale_caption->y());
    cost_formulas->resize(std::min(cost_formulas->width(), sale_caption->x() - cost_formulas->x()),
                          cost_formulas->height());
    grow_combo_to_text(cost_formulas);
    grow_combo_to_text(sale_formulas);
    save_formulas_button = make_button(calculator_panel, "按钮_保存公式", 393, 52, 64, 32, "保存公式");
    cost_edit = make<QLineEdit>(calculator_panel, "编辑框_计算成本", 7, 90, 214, 32);
    sale_edit = make<QLineEdit>(calculator_panel, "编辑框_计算售价", 222, 90, 168, 32);
    help_button = make_button(calculator_panel, "按钮_计算说明", 393, 89, 64, 32, "计算说明");
    make_label(calculator_panel, "标签_进价", 6, 126, 38, 32, "进价：");
    // guide_prices reads this box with read_price and hands the number to the formulas as the 进价
    // variable.
    purchase_edit = make<QLineEdit>(calculator_panel, "编辑框_进价", 45, 126, 176, 32);
    purchase_edit->setPlaceholderText(QStringLiteral("供货商报价，如 €1,450"));
    keep_group_title_clear(calculator_panel);
    // It stays hidden until the 开启计算成本 menu command toggles it.
    calculator_panel->hide();
}

void MainWindow::build_comparison_panel() {
    compare_panel = make_group(centralWidget(), "分组框_对比详情", 836, 344, 557, 932, "");
    const char* picture_names[] = {"图片框_对比型号1", "图片框_对比型号2", "图片框_对比型号3"};
    const char* tags[] = {"100001", "100002", "100003"};
    for (int i = 0; i < 3; ++i) {
        // The three pictures are 143 pixels apart, at x 103, 246 and 389.
        compare_pictures[i] = make<PictureBox>(compare_panel, picture_names[i], 103 + 143 * i, 8, 142, 142);
        compare_pictures[i]->setProperty("tag", QString::fromUtf8(tags[i]));
    }
    auto* hint = make<QLabel>(compare_panel, "标签1", 8, 44, 88, 96);
    hint->setWordWrap(true);
    hint->setText(QStringLiteral("等下面表格颜色变为绿色，就表示完成查询。"));
    compare_list = make<ReportList>(compare_panel, "超级列表框_对比参数内容", 3, 153, 552, 720);
    QFont list_font = font_of_face(QStringLiteral("微软雅黑"));
    list_font.setPixelSize(13);
    compare_list->setFont(list_font);
    compare_list->add_column("参数名称", 100);
    compare_list->add_column("款式一", 143);
    compare_list->add_column("款式二", 143);
    compare_list->add_column("款式三", 143);
    // The rows are created here, before any data, and fill_parameter_name_column writes the names
    // into their first cells.
    for (int row = 0; row < kComparisonRows; ++row) {
        compare_list->append_row();
    }
    compare_panel->hide();
}

void MainWindow::build_status_bar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("状态条1"));
    bar->setSizeGripEnabled(false);
    // Parts 0 to 3: version and clock; part 4: the time of data shown from the offline cache.
    const int widths[] = {60, 50, 60, 160, 240};
    const char* texts[] = {"当前版本：", "", "系统时间：", "", ""};
    for (int part = 0; part < 5; ++part) {
        status_parts_[part] = new QLabel(QString::fromUtf8(texts[part]), bar);
        status_parts_[part]->setObjectName(QStringLiteral("状态条1_%1").arg(part));
        // A part grows to its text; the clock's part to its longest text.
        const QFontMetrics metrics(status_parts_[part]->font());
        // The clock's part is sized for the longest date with its year, since tick_clock rewrites
        // it every second with texts of varying width.
        const int needed = part == 3 ? metrics.horizontalAdvance(longest_date_time_text(metrics, true))
                                     : status_parts_[part]->sizeHint().width();
        status_parts_[part]->setFixedWidth(std::max(widths[part], needed));
        bar->addWidget(status_parts_[part]);
    }
}

// The mode radio buttons' texts need more than their designed 48 pixels: each
// grows to its text, the second moves right of the first, the group grows to
// the left to hold both with its designed margins, and the lookup and
// comparison buttons and boxes make way, keeping their designed gaps. Where
// the texts fit, nothing moves.
void MainWindow::fit_mode_switch(QGroupBox* mode_group) {
    // In the designed layout margin is 8 and between is 64 - 55 - 1 = 8. If each radio needs 60
    // pixels, the second moves to 76 and needed becomes 136 + 8 = 144; the group keeps its right
    // edge at 455 and moves its left from 336 to 312.
    const int margin = single_radio->x();
    const int between = compare_radio->x() - single_radio->geometry().right() - 1;
    for (QRadioButton* radio : {single_radio, compare_radio}) {
        radio->resize(std::max(radio->width(), radio->sizeHint().width()), radio->height());
    }
    compare_radio->move(std::max(compare_radio->x(), single_radio->geometry().right() + 1 + between),
                        compare_radio->y());
    const int needed = compare_radio->geometry().right() + 1 + margin;
    if (needed <= mode_group->width()) {
        return;
    }
    const int designed_left = mode_group->x();
    mode_group->setGeometry(mode_group->geometry().right() + 1 - needed, mode_group->y(), needed, mode_group->height());
    const std::pair<QWidget*, QWidget*> rows[] = {{model_edit, lookup_button}, {compare_edit, compare_button}};
    for (const auto& [edit, button] : rows) {
        // Continuing the example, lookup_button keeps its 7-pixel gap to the group's designed left
        // and moves from 273 to 312 - 7 - 56 = 249. model_edit keeps its 10-pixel gap and narrows
        // from 200 to 249 - 10 - 63 = 176.
        const int edit_gap = button->x() - edit->geometry().right() - 1;
        const int group_gap = designed_left - button->geometry().right() - 1;
        button->move(std::min(button->x(), mode_group->x() - group_gap - button->width()), button->y());
        edit->resize(std::min(edit->width(), button->x() - edit_gap - edit->x()), edit->height());
    }
}

void MainWindow::build_menu() {
    // Each menu-bar entry gets its own menu holding one action, and both are given their texts as
    // object names.
    auto add_entry = [this](const char* entry, const char* command) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(entry));
        menu->setObjectName(QString::fromUtf8(entry));
        QAction* action = menu->addAction(QString::fromUtf8(command));
        action->setObjectName(QString::fromUtf8(command));
        return action;
    };
    update_log_action = add_entry("软件说明", "更新日志");
    guide_action = add_entry("型号解释", "解释型号");
    batch_action = add_entry("采购神器", "批量计算");
    picture_grid_action = add_entry("批量查图", "批量查看多型号图片");
    always_on_top_action = add_entry("置顶", "是否置顶");
    calculator_action = add_entry("计算成本", "开启计算成本");
    price_history_action = add_entry("价格历史", "查看价格历史");
    // The batch window opens through batch_window_requested, which is emitted only when the gate
    // passes.
    connect(batch_action, &QAction::triggered, this, [this] {
        if (pass_batch_calculation_gate()) {
            emit batch_window_requested();
        }
    });
    connect(this, &MainWindow::batch_window_requested, this, [this] { open_batch_price_window(this, *this); });
    connect(update_log_action, &QAction::triggered, this, [this] { open_update_log(*this); });
    connect(guide_action, &QAction::triggered, this, [this] { open_model_guide_window(this); });
    // The picture grid opens with no owner.
    connect(picture_grid_action, &QAction::triggered, this, [] { open_batch_image_window(); });
    connect(always_on_top_action, &QAction::triggered, this, &MainWindow::toggle_always_on_top);
    connect(calculator_action, &QAction::triggered, this, &MainWindow::toggle_calculator_panel);
    connect(price_history_action, &QAction::triggered, this, &MainWindow::open_price_history);
}

QLabel* MainWindow::status_part(int part) const {
    // Any part outside 0 to 4 gives nullptr.
    return part >= 0 && part < 5 ? status_parts_[part] : nullptr;
}

RateTexts MainWindow::rates() const {
    return {std_text(rate_eur->text()), std_text(rate_usd->text()), std_text(rate_hkd->text()),
            std_text(rate_chf->text())};
}

CurrentFormulas MainWindow::formulas() const {
    return {std_text(cost_edit->text()), std_text(sale_edit->text())};
}

PriceTexts MainWindow::guide_prices() const {
    // When read_price gives a number for the 进价 box, it is passed on formatted again by
    // format_double; otherwise empty text is passed.
    const std::optional<double> purchase = read_price(std_text(purchase_edit->text()));
    return {std_text(price_eur->text()), std_text(price_usd->text()), std_text(price_hk->text()),
            std_text(price_rmb->text()), purchase ? format_double(*purchase) : std::string()};
}

void MainWindow::set_guide_price_tips(const std::array<std::string, 4>& tips) {
    // The tip order is rmb, eur, hk, usd. The empty array that show_price_change_tips passes
    // before the history arrives clears all four tips.
    QLabel* labels[] = {price_rmb, price_eur, price_hk, price_usd};
    for (std::size_t i = 0; i < tips.size(); ++i) {
        labels[i]->setToolTip(qt_text(tips[i]));
    }
}

void MainWindow::open_price_history() {
    // last_looked_up_model is set at the end of a look_up_model that found a record.
    if (last_looked_up_model.empty()) {
        show_message(this, shown_text(kNoModelForHistoryText));
        return;
    }
    open_price_history_window(this, last_looked_up_model);
}

void MainWindow::show_offline_data(const std::optional<LocalDateTime>& received) {
    // Status part 4 holds the text that offline_data_text makes from the lookup's cache time.
    status_parts_[4]->setText(qt_text(offline_data_text(received)));
}

bool MainWindow::run_created_handler() {
    // config.ini is read here, once: the home text's request already needs the
    // service addresses.
    open_config();
    apply_detail_font();
    show_home_text(*this);
    const std::string title = std::string("Vellora v") + kProgramVersionText + kPublicationBanner;
    setWindowTitle(qt_text(shown_text(title)));
    // Only the controls named in convert_captions are converted; the formula items are loaded
    // afterwards as they were saved.
    if (texts_are_converted()) {
        convert_captions();
    }
    status_parts_[1]->setText(QString::fromUtf8(kProgramVersionText));
    // The clock ticks every 1000 ms into status part 3.
    clock->start(1000);
    const FormulaLists formulas = load_settings();
    // Every slot is overwritten, placeholders included, and the first formula of each list becomes
    // the one in use, as the help text says.
    for (int i = 0; i < kFormulaSlots; ++i) {
        cost_formulas->setItemText(i, qt_text(formulas.cost[static_cast<std::size_t>(i)]));
        sale_formulas->setItemText(i, qt_text(formulas.sale[static_cast<std::size_t>(i)]));
    }
    cost_formulas->setCurrentIndex(0);
    sale_formulas->setCurrentIndex(0);
    cost_edit->setText(cost_formulas->itemText(0));
    sale_edit->setText(sale_formulas->itemText(0));
    show_disclaimer_or_hidden_mode();
    // When check_for_newer_version returns true, startup stops here and returns false. Then no
    // update log is shown, the comparison list gets no parameter names and no exchange-rate worker
    // starts.
    if (check_for_newer_version(*this)) {
        return false;
    }
    show_update_log_on_first_start(*this);
    fill_parameter_name_column();
    start_exchange_rate_worker();
    return true;
}

void MainWindow::apply_detail_font() {
    CharFormat& font = app_state().detail_font;
    font.face = " 微软雅黑";
    // The point size is 12 on screens at least 1024 pixels wide and 10 otherwise. The face is
    // stored with a leading blank and trimmed for the QFont.
    font.size = platform().screen_size().width >= 1024 ? 12 : 10;
    QFont detail_font = font_of_face(qt_text(font.face).trimmed());
    detail_font.setPointSize(font.size);
    detail->setFont(detail_font);
    detail->document()->setDefaultFont(detail_font);
}

void MainWindow::convert_captions() {
    // 标签_进价 too: traditional-script formulas name the variable 進價.
    for (const char* name : {"标签1", "标签2", "标签3", "标签4", "标签5", "标签6", "标签_汇率时间", "标签_进价"}) {
        // Labels that are not found by name are skipped.
        if (auto* label = findChild<QLabel*>(QString::fromUtf8(name))) {
            convert_caption(label);
        }
    }
    convert_caption(compare_button);
    convert_caption(lookup_button);
    convert_caption(help_button);
    // The detail text already present is converted too.
    detail->setPlainText(qt_text(to_traditional(std_text(detail->toPlainText()))));
}

void MainWindow::show_disclaimer_or_hidden_mode() {
    // Any other private id gets the disclaimer, and rate_time shows the current time until the
    // worker's caption arrives. The hidden id skips both and enables the detail box.
    if (app_state().private_id != kPrivateIdHidden) {
        platform().message_box(this, shown_text(kDisclaimerText), kDisclaimerTitle, kMessageStyleWarning);
        rate_time->setText(qt_text(date_time_text(platform().now())));
        return;
    }
    detail->setEnabled(true);
}

void MainWindow::fill_parameter_name_column() {
    // The edit box keeps its lines ended by "\n"; each name is one line.
    app_state().parameter_names = split_text(std_text(parameter_names->toPlainText()), "\n");
    const TextList& list = app_state().parameter_names;
    for (std::size_t i = 0; i < list.size(); ++i) {
        compare_list->set_cell_text(static_cast<int>(i), 0, shown_text(list[i]));
    }
}

void MainWindow::start_exchange_rate_worker() {
    // Made here, on the GUI thread; the worker only copies it and hands it back.
    const QPointer<QObject> guard(this);
    ExchangeRateSink sink;
    sink.set_rate = [guard, this](int currency, const std::string& rate) {
        // The worker only reports. Each rate is written on the GUI thread into the box that
        // kRateCurrencies names for its currency index.
        call_on_gui_thread(guard, [this, currency, rate] {
            const auto box_name = kRateCurrencies[static_cast<std::size_t>(currency)].box_name;
            if (auto* box = findChild<QLineEdit*>(qt_text(box_name))) {
                box->setText(qt_text(rate));
            }
        });
    };
    sink.show_message_and_wait = [guard](const std::string& text) { show_message_on_gui_thread_and_wait(guard, text); };
    sink.set_time_caption = [guard, this](const std::string& caption) {
        call_on_gui_thread(guard, [this, caption] { rate_time->setText(qt_text(caption)); });
    };
    // The sink is copied into the task, so the worker never reads it from this stack frame.
    worker_pool().start([sink] { fetch_exchange_rates(sink); });
}

void MainWindow::apply_visibility_rule() {
    const bool single = single_radio->isChecked();
    model_edit->setVisible(single);
    lookup_button->setVisible(single);
    compare_edit->setVisible(!single);
    compare_button->setVisible(!single);
    compare_panel->setVisible(!single);
}

void MainWindow::switch_to_compare_mode() {
    // The panel is moved from its designed place to x 455, right of the 450-pixel picture and over
    // the detail box.
    compare_panel->move(455, 0);
    compare_list->set_text_background_colour(kComparisonBackground);
    apply_visibility_rule();
}

void MainWindow::toggle_always_on_top() {
    const bool on_top = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    // Changing the flags of a visible Qt window hides it, so show() brings it back.
    setWindowFlag(Qt::WindowStaysOnTopHint, !on_top);
    show();
}

void MainWindow::toggle_calculator_panel() {
    // Each call flips the panel's own hidden state.
    calculator_panel->setVisible(calculator_panel->isHidden());
}

bool MainWindow::pass_batch_calculation_gate() {
    AppState& state = app_state();
    // The hidden private id passes without a prompt.
    if (state.private_id == kPrivateIdHidden) {
        return true;
    }
    // Whatever is entered replaces private_id, and a cancelled prompt keeps the old one, so a
    // batch password entered earlier still passes.
    if (const auto entered = platform().input_box(this, kBatchGatePrompt, true)) {
        state.private_id = *entered;
    }
    return state.private_id == kBatchPassword;
}

FormulaLists MainWindow::formula_lists() const {
    FormulaLists lists;
    // These are the same kFormulaSlots items that run_created_handler filled, read back for
    // save_settings.
    for (int i = 0; i < kFormulaSlots; ++i) {
        lists.cost.push_back(std_text(cost_formulas->itemText(i)));
        lists.sale.push_back(std_text(sale_formulas->itemText(i)));
    }
    return lists;
}

void MainWindow::tick_clock() {
    // The clock calls this every second.
    status_parts_[3]->setText(qt_text(date_time_text(platform().now())));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // settings_saved_ makes the save happen only once, even if another close event arrives.
    if (!settings_saved_) {
        settings_saved_ = true;
        save_settings(formula_lists());
    }
    event->accept();
    // Closing the main window ends the application, even with other windows still open.
    QCoreApplication::quit();
}

} // namespace vellora
