/*
 * Drives the calculator part of the main window through its widgets and checks the outcome.
 * CalculatorTest writes prices and rates into the window's controls, fills the cost and sale
 * formula boxes and clicks the profit button, then reads the result line back from the profit box.
 * Message boxes are captured by the fake platform, whose locale_id chooses between simplified and
 * traditional output. Formula lists are checked both in the combo boxes and in the settings they
 * are saved to.
 */
#include "app/app_state.h"
#include "app/language.h"
#include "app/settings.h"
#include "app/ui/qt_text.h"
#include "lookup/ui/main_window.h"
#include "support/controls.h"
#include "support/fake_platform.h"
#include "support/main_window_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vellora {
namespace {

using test::control;

// Warning expected for an empty sale formula; under locale 1028 the test expects its
// to_traditional form, while the title stays unconverted.
constexpr const char* kEmptySaleText = "计算售价的公式啥都没填！我怎么算售价？！";
// Text expected when no lookup has happened; it is compared unconverted in both locales.
constexpr const char* kNotLookedUpText = "真不听话！先去解析下型号，有对应的价格才能计算啊，没价格你算个篮子？！";

class CalculatorTest : public test::MainWindowFixture {
protected:
    // Price fields are labels and the rest are line edits, so a label is tried first and the name
    // is otherwise looked up as a QLineEdit.
    void set(const char* name, const std::string& text) const {
        if (auto* label = control<QLabel>(*window, name)) {
            label->setText(qt_text(text));
        } else {
            control<QLineEdit>(*window, name)->setText(qt_text(text));
        }
    }
    std::string text(const char* name) const { return std_text(control<QLineEdit>(*window, name)->text()); }

    // The state a lookup leaves: prices in the labels, the caption "解析完毕".
    void looked_up(const std::string& caption = "解析完毕") const {
        set("bq_eur", "1000");
        set("bq_dor", "1100");
        set("bq_hk", "9000");
        set("bq_rmb", "8000");
        set("编辑框_欧元汇率", "7.8");
        set("编辑框_美元汇率", "7.1");
        set("编辑框_港币汇率", "0.9");
        set("编辑框_瑞郎汇率", "8.2");
        // The caption is what the calculator checks for a finished lookup; both its simplified and
        // traditional forms are accepted.
        control<QPushButton>(*window, "按钮开始解析")->setText(qt_text(caption));
    }

    // Returns the profit box's text after the click, which is where both the result line and the
    // unchanged old text show up.
    std::string calculate(const std::string& cost, const std::string& sale) const {
        set("编辑框_计算成本", cost);
        set("编辑框_计算售价", sale);
        control<QPushButton>(*window, "按钮_计算利润")->click();
        return text("编辑框_利润");
    }

    // setCurrentIndex alone does not raise QComboBox::activated, so the signal is emitted by hand
    // to reach the window's handler.
    void select(const char* list, int index) const {
        auto* box = control<QComboBox>(*window, list);
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
};

TEST_F(CalculatorTest, ResultLine) {
    struct Case {
        const char* cost;
        const char* sale;
        const char* line;
    };
    // The line is built from truncated integers: margin is profit divided by cost. With the
    // looked_up prices (euro 1000, rate 7.8), 1000*.85*(7.8+300)+300 = 261930 and 38070/261930 =
    // 0.1453…; 1000.9 becomes 1000 and -5.7 becomes -5, so 15/-5 gives -3. 15910 is 1100*7.1 +
    // 9000*0.9. Clamped values keep a wider profit: -2147483648 - 2147483647 = -4294967295. A cost
    // of 0.4 truncates to 0 and so has no margin.
    const Case cases[] = {
        {"欧元价*.85*(欧元汇率+300)+300", "300000",
         "成本：261930 | 售价：300000 | 利润：38070 | 利润率：0.1453441759249"},
        {"900", "1100", "成本：900 | 售价：1100 | 利润：200 | 利润率：0.2222222222222"},
        {"1000.9", "1100", "成本：1000 | 售价：1100 | 利润：100 | 利润率：0.1"},
        {"-5.7", "10", "成本：-5 | 售价：10 | 利润：15 | 利润率：-3"},
        {"欧元价", "(大陆价*.85+200)*.95+300", "成本：1000 | 售价：6950 | 利润：5950 | 利润率：5.95"},
        {"美元价*美元汇率+港币价*港币汇率", "瑞士法郎汇率*1000",
         "成本：15910 | 售价：8200 | 利润：-7710 | "
         "利润率：-0.4846008799497"},
        // Values beyond the 32-bit range stop at its ends.
        {"1e12", "-1e12", "成本：2147483647 | 售价：-2147483648 | 利润：-4294967295 | 利润率：-2.000000000466"},
        // A formula without a value names its reason in place of its number;
        // what could be computed is still shown.
        {"", "1100", "成本公式无法计算：公式是空的 | 售价：1100"},
        {"abc", "-7", "成本公式无法计算：不认识“abc” | 售价：-7"},
        {"欧价*2", "1100", "成本公式无法计算：不认识“欧价” | 售价：1100"},
        {"900", "1100*(2", "成本：900 | 售价公式无法计算：公式写得不对"},
        {"1/0", "0/0", "成本公式无法计算：结果无穷大或无意义 | 售价公式无法计算：结果无穷大或无意义"},
        {"进价*2", "1100", "成本公式无法计算：没有进价 | 售价：1100"},
        // A cost of 0 gives a profit but no margin.
        {"0", "1100", "成本：0 | 售价：1100 | 利润：1100 | 利润率无法计算：成本为0"},
        {"0.4", "0", "成本：0 | 售价：0 | 利润：0 | 利润率无法计算：成本为0"},
    };
    // All cases share one lookup state, so each result depends only on its two formulas.
    looked_up();
    for (const Case& c : cases) {
        EXPECT_EQ(calculate(c.cost, c.sale), c.line) << c.cost << " / " << c.sale;
    }
    // Formula errors go into the result line, never into a message box.
    EXPECT_TRUE(fake.messages().empty());
}

TEST_F(CalculatorTest, EmptySaleFormulaIsRefusedFirst) {
    set("编辑框_利润", "旧的结果");
    // No lookup was made here, so the empty-sale warning is shown ahead of the lookup check.
    for (const int locale : {2052, 1028}) {
        fake.locale_id = locale;
        calculate("900", "");
        const test::MessageRecord message = fake.messages().back();
        EXPECT_EQ(message.text, locale == 2052 ? kEmptySaleText : to_traditional(kEmptySaleText));
        EXPECT_EQ(message.title, "计算售价的公式啥都没填！");
        EXPECT_EQ(message.style, kMessageStyleWarning);
        EXPECT_EQ(message.owner, window.get());
    }
    // Two clicks give exactly two messages, so the lookup check adds none once the empty sale
    // formula is refused.
    EXPECT_EQ(fake.messages().size(), 2u) << "one message per click, before the lookup check";
    EXPECT_EQ(text("编辑框_利润"), "旧的结果");
}

TEST_F(CalculatorTest, ThePurchasePriceBoxPricesTheWatchFromWhatTheSupplierCharges) {
    // The purchase price box starts empty and is read as the 进价 variable.
    looked_up();
    auto* box = control<QLineEdit>(*window, "编辑框_进价");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().isEmpty());
    struct Case {
        const char* purchase;
        const char* line;
    };
    // "€1,450" and "1 450,00" both read as 1450: 1450*7.8*1.1+300 = 12741 and 1450*10-500 = 14000.
    // Text without a number counts as no purchase price for both formulas.
    const Case cases[] = {
        {"1450", "成本：12741 | 售价：14000 | 利润：1259 | 利润率：0.09881484969783"},
        {"€1,450", "成本：12741 | 售价：14000 | 利润：1259 | 利润率：0.09881484969783"},
        {"1 450,00", "成本：12741 | 售价：14000 | 利润：1259 | 利润率：0.09881484969783"},
        {"", "成本公式无法计算：没有进价 | 售价公式无法计算：没有进价"},
        {"询价", "成本公式无法计算：没有进价 | 售价公式无法计算：没有进价"},
    };
    for (const Case& c : cases) {
        set("编辑框_进价", c.purchase);
        // The space inside "进 价" in the sale formula still names the purchase price.
        EXPECT_EQ(calculate("进价*欧元汇率*1.1+300", "进 价*10-500"), c.line) << c.purchase;
    }
}

// Unlike the empty-sale warning, this message uses the default title, the plain style and no owner
// window.
TEST_F(CalculatorTest, NoLookupNoCalculation) {
    set("编辑框_利润", "旧的结果");
    for (const int locale : {2052, 1028}) {
        fake.locale_id = locale;
        calculate("900", "1100");
        const test::MessageRecord message = fake.messages().back();
        EXPECT_EQ(message.text, kNotLookedUpText) << "never converted";
        EXPECT_EQ(message.title, kDefaultMessageTitle);
        EXPECT_EQ(message.style, kMessageStylePlain);
        EXPECT_EQ(message.owner, nullptr);
    }
    EXPECT_EQ(text("编辑框_利润"), "旧的结果");
}

TEST_F(CalculatorTest, EditingTheModelNumberRefusesTheCalculationAgain) {
    looked_up();
    EXPECT_EQ(calculate("900", "1100"), "成本：900 | 售价：1100 | 利润：200 | 利润率：0.2222222222222");

    // Changing the model number after a successful lookup drops the looked-up state, so the same
    // formulas are refused again and the profit box stays as cleared.
    control<QLineEdit>(*window, "编辑框实例型号")->setText(QStringLiteral("L43214112"));
    set("编辑框_利润", "");
    calculate("900", "1100");
    ASSERT_EQ(fake.messages().size(), 1u);
    EXPECT_EQ(fake.messages()[0].text, kNotLookedUpText);
    EXPECT_EQ(text("编辑框_利润"), "");
}

TEST_F(CalculatorTest, TraditionalModeKnowsOnlyTraditionalNamesAndConvertsTheLine) {
    fake.locale_id = 1028;
    // Under locale 1028 only traditional variable names are known, and the whole result line,
    // errors included, comes back converted.
    for (const std::string& caption : {std::string("解析完毕"), to_traditional("解析完毕")}) {
        looked_up(caption);
        EXPECT_EQ(calculate("欧元价*.85*(欧元汇率+300)+300", "(大陆价*.85+200)*.95+300"),
                  to_traditional("成本公式无法计算：不认识“欧元价” | 售价公式无法计算：不认识“大陆价”"))
            << caption;
        EXPECT_EQ(calculate(to_traditional("欧元价*2"), "1000"),
                  to_traditional("成本：2000 | 售价：1000 | 利润：-1000 | 利润率：-0.5"));
    }
    // Unknown names are reported in the line itself, so no message box appears.
    EXPECT_TRUE(fake.messages().empty());
}

TEST_F(CalculatorTest, PickingAnItemFillsItsFormulaBox) {
    auto* cost_list = control<QComboBox>(*window, "组合框_成本公式");
    auto* sale_list = control<QComboBox>(*window, "组合框_售价公式");
    cost_list->setItemText(3, QStringLiteral("欧元价*9"));
    sale_list->setItemText(4, QStringLiteral("大陆价*2"));
    set("编辑框_计算成本", "1");
    set("编辑框_计算售价", "2");

    select("组合框_成本公式", 3);
    select("组合框_售价公式", 4);
    EXPECT_EQ(text("编辑框_计算成本"), "欧元价*9");
    EXPECT_EQ(text("编辑框_计算售价"), "大陆价*2");

    // The empty items at the end leave the boxes as they are.
    select("组合框_成本公式", 18);
    select("组合框_售价公式", 17);
    EXPECT_EQ(text("编辑框_计算成本"), "欧元价*9");
    EXPECT_EQ(text("编辑框_计算售价"), "大陆价*2");
}

TEST_F(CalculatorTest, SavingReplacesTheSelectedItemsAndWritesThemAtOnce) {
    auto* cost_list = control<QComboBox>(*window, "组合框_成本公式");
    auto* sale_list = control<QComboBox>(*window, "组合框_售价公式");
    cost_list->setCurrentIndex(2);
    sale_list->setCurrentIndex(18);
    set("编辑框_计算成本", "欧元价*欧元汇率");
    set("编辑框_计算售价", "");

    // Saving writes each box into its list's selected item and into settings at once, without a
    // restart.
    control<QPushButton>(*window, "按钮_保存公式")->click();

    EXPECT_EQ(std_text(cost_list->itemText(2)), "欧元价*欧元汇率");
    EXPECT_EQ(std_text(sale_list->itemText(18)), "");
    EXPECT_EQ(cost_list->currentIndex(), 2);
    EXPECT_EQ(sale_list->currentIndex(), 18);
    EXPECT_EQ(cost_list->count(), kFormulaSlots);
    EXPECT_EQ(std_text(cost_list->itemText(1)), "第二个公式");
    // Settings slots are one-based, so item index 2 is stored under slot 3 and sale item 18, saved
    // empty, under slot 19.
    EXPECT_EQ(read_setting(cost_formula_section(3), cost_formula_key(3), "none"), "欧元价*欧元汇率");
    EXPECT_EQ(read_setting(sale_formula_section(19), sale_formula_key(19), "none"), "");
    // The untouched slot 1 was never written, so the default "none" comes back.
    EXPECT_EQ(read_setting(cost_formula_section(1), cost_formula_key(1), "none"), "none");
    EXPECT_EQ(load_settings().cost[2], "欧元价*欧元汇率") << "read back as at the next start";
}

TEST_F(CalculatorTest, SavingLeavesAListWithoutSelectionAlone) {
    auto* cost_list = control<QComboBox>(*window, "组合框_成本公式");
    auto* sale_list = control<QComboBox>(*window, "组合框_售价公式");
    // Index -1 means no selection: the cost list and its settings stay as they were, while the
    // sale list at index 0 is still saved into slot 1.
    cost_list->setCurrentIndex(-1);
    sale_list->setCurrentIndex(0);
    set("编辑框_计算成本", "新成本");
    set("编辑框_计算售价", "新售价");

    control<QPushButton>(*window, "按钮_保存公式")->click();

    for (int i = 0; i < kFormulaSlots; ++i) {
        EXPECT_NE(std_text(cost_list->itemText(i)), "新成本") << i;
        EXPECT_EQ(read_setting(cost_formula_section(i + 1), cost_formula_key(i + 1), "none"), "none") << i;
    }
    EXPECT_EQ(std_text(sale_list->itemText(0)), "新售价");
    EXPECT_EQ(read_setting(sale_formula_section(1), sale_formula_key(1), "none"), "新售价");
}

TEST_F(CalculatorTest, HelpText) {
    const std::string help =
        "公式可包含内容：\r\n欧元价，美元价，港币价，大陆价，进价，欧元汇率，美元汇率，港币汇率，瑞士法郎汇率，以及 + "
        "- "
        "* /  （） 1-0 "
        "十个数字。\r\n举个栗子：欧元价*.85/1.22*欧元汇率+300\r\n类似于这样，填写上方可包含的元素即可\r\n\r\n"
        "进价是供货商报给你的价格：单个型号填在下方的进价框里；批量查价时粘贴从表格复制的两列（型号、进价），例如 "
        "进价*欧元汇率*1.1+300。\r\n\r\n"
        "注意：括号必须为英文状态输入，先解析出价格，再进行计算！\r\n\r\n "
        "保存公式的方法：\r\n先选择上方的下拉菜单，然后"
        "点击保存公式按钮就可以保存公式。清除公式也很简单，把当前公式的格子里的内容清空，然后保存下就好了。\r\n\r\n调用"
        "已"
        "经保存的公式的办法：\r\n选择下拉菜单，下拉菜单里的公式将自动填写到下方的公式里，然后就按照新的公式进行计算了。"
        "\r\n\r\n成本跟销售公式都可以保存9条，基本上可以满足绝大多数人的需求了。\r\n\r\n最好把最常用的一个公式放到最上"
        "面"
        "，因为软件启动的时候，自动调用的第一个公式！\r\n\r\n已有品牌如果有型号没有对应的价格，可以联系作者添加信息，下"
        "次"
        "更新就可以计算了。 "
        "\r\n\r\n如果其他品牌需要类似的功能，也可以联系作者添加数据库，但是需要帮忙提供对应品牌的参数。";
    // The help text is converted under locale 1028, while the title stays the same in both
    // locales.
    for (const int locale : {2052, 1028}) {
        fake.locale_id = locale;
        control<QPushButton>(*window, "按钮_计算说明")->click();
        const test::MessageRecord message = fake.messages().back();
        EXPECT_EQ(message.text, locale == 2052 ? help : to_traditional(help));
        EXPECT_EQ(message.title, "计算说明");
        EXPECT_EQ(message.style, kMessageStylePlain);
        EXPECT_EQ(message.owner, window.get());
    }
}

} // namespace
} // namespace vellora
