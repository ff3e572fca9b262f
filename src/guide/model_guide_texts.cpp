/*
 * Provides the help texts of the model-number guide: an intro text and a table of rows. Each row
 * holds a number, a name, an example model number and its buttons, and each button pairs a name
 * with the digits of the example it stands for and the text that explains them. Most texts are
 * written out by hand. The long code lists are built by helpers that turn code-and-meaning pairs
 * into lines such as " 05 = meaning" and join them under a heading with "\r\n". The table is built
 * once, on the first call of model_guide_rows, and model_guide_button_text searches it for a
 * button's text by name.
 */
#include "guide/model_guide_texts.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

namespace vellora {

// Lines are separated by "\r\n", as in the rest of the guide texts; each blank line is an extra
// "\r\n" pair.
const char* const kModelGuideIntroText = "品牌型号输入规范：\r\n"
                                         "\r\n"
                                         "浪琴  L开头  美度  M开头  天梭  T开头\r\n"
                                         "欧米茄  直接型号，前面没有字母“O”\r\n"
                                         "由于格式问题，不支持符号“/”请删除，注意是删除，不是替换成空格！\r\n"
                                         "\r\n"
                                         "\r\n"
                                         "目前软件资料涵盖品牌：\r\n"
                                         "\r\n"
                                         "欧米茄          3189款\r\n"
                                         "浪琴            4090款\r\n"
                                         "天梭            2573款\r\n"
                                         "美度            724款\r\n"
                                         "卡地亚          1446款\r\n"
                                         "施华洛世奇      9815款\r\n"
                                         "万国            896款\r\n"
                                         "宝格丽          4911款\r\n"
                                         "\r\n"
                                         "其他品牌陆续更新中";

namespace {

// "\r\n" rather than "\n", so the generated texts break their lines the same way as the texts
// written out in the table.
constexpr const char* kLineBreak = "\r\n";

// A heading followed by its lines, each on a line of its own.
std::string heading_and_lines(const char* heading, const std::vector<std::string>& lines) {
    std::string text = heading;
    for (const std::string& line : lines) {
        text += kLineBreak;
        text += line;
    }
    return text;
}

// Correct only for codes 0 to 99: 5 gives "05" and 61 gives "61". A larger or negative code yields
// characters that are not digits.
std::string two_digits(int code) {
    return std::string{static_cast<char>('0' + code / 10), static_cast<char>('0' + code % 10)};
}

// One entry of a code list: a code, printed as two digits, and its meaning.
struct CodeMeaning {
    int code;
    const char* meaning;
};

// Lines of the form " 05 = meaning".
std::vector<std::string> code_lines(std::initializer_list<CodeMeaning> entries) {
    // Keeps the entries in the order given; code 5 with meaning "m" becomes " 05 = m".
    std::vector<std::string> lines;
    for (const CodeMeaning& entry : entries) {
        lines.push_back(" " + two_digits(entry.code) + " = " + entry.meaning);
    }
    return lines;
}

// Tissot, seven-digit group after the collection: the 5th and 6th digits name
// the movement and its functions.
std::string tissot_function_text(const char* heading) {
    // Codes 05 to 49, in ascending order, one line each under the heading.
    return heading_and_lines(heading, code_lines({
                                          {5, "机械，手动充电，小秒针"},
                                          {6, "机械，手动上链，中央秒针"},
                                          {7, "机械，自动上链，三针，日历（如 Powermatic 80）"},
                                          {8, "机械，自动上链，三针，日历，COSC天文台认证"},
                                          {9, "石英，双针"},
                                          {10, "石英，三针，日历"},
                                          {11, "石英，三针，无日历"},
                                          {12, "石英，三针，星期和日历"},
                                          {13, "石英，小秒针"},
                                          {14, "机械，自动上链，计时码表，星期和日历"},
                                          {15, "石英，双针，日历"},
                                          {16, "石英，计时码表，日历"},
                                          {17, "石英，计时码表"},
                                          {18, "石英，计时码表，1/10秒"},
                                          {19, "石英，闹铃"},
                                          {20, "石英，多功能触屏（T-Touch：指南针、气压、高度、温度、闹铃等）"},
                                          {21, "石英，指针与数字双显示"},
                                          {22, "石英，数字显示"},
                                          {23, "机械，自动上链，月相"},
                                          {24, "机械，自动上链，小秒针"},
                                          {25, "机械，自动上链，动力储存显示"},
                                          {26, "石英，自动发电（Autoquartz）"},
                                          {27, "机械，自动上链，计时码表"},
                                          {28, "机械，自动上链，计时码表，COSC天文台认证"},
                                          {29, "机械，自动上链，两地时（GMT）"},
                                          {30, "机械，自动上链，星期和日历（如 Visodate）"},
                                          {31, "石英，计时码表，测速刻度"},
                                          {32, "石英，计时码表，两地时"},
                                          {33, "石英，月相"},
                                          {34, "石英，大日历"},
                                          {35, "机械，自动上链，大日历"},
                                          {36, "机械，自动上链，镂空"},
                                          {37, "石英，万年历"},
                                          {38, "石英，世界时"},
                                          {39, "石英，两地时（GMT）"},
                                          {40, "机械，手动上链，镂空"},
                                          {41, "机械，自动上链，世界时"},
                                          {42, "机械，自动上链，计时码表，两地时"},
                                          {43, "石英，计时码表，闹铃"},
                                          {44, "石英，计时码表，帆船赛倒计时"},
                                          {45, "石英，计时码表，飞返"},
                                          {46, "机械，自动上链，陀飞轮"},
                                          {47, "石英，计时码表，赛车"},
                                          {48, "石英，计时码表，自行车"},
                                          {49, "石英，计时码表，足球"},
                                      }));
}

// Tissot: the two digits after the strap digit name the dial colour.
std::string tissot_dial_colour_text(const char* heading) {
    // Codes run 01 to 15, then 20, 21 and 26 to 44; codes in the gaps simply have no line.
    return heading_and_lines(heading, code_lines({
                                          {1, "白色"},          {2, "香槟"},
                                          {3, "银色"},          {4, "蓝色"},
                                          {5, "黑色"},          {6, "灰色（炭灰）"},
                                          {7, "棕色"},          {8, "红色"},
                                          {9, "绿色"},          {10, "黄色"},
                                          {11, "白色珍珠母贝"}, {12, "粉色"},
                                          {13, "紫色"},         {14, "橙色"},
                                          {15, "金色"},         {20, "深蓝"},
                                          {21, "浅灰"},         {26, "象牙白"},
                                          {27, "奶油色"},       {28, "米色"},
                                          {29, "乳白"},         {30, "乳白银（Opaline）"},
                                          {31, "银色太阳纹"},   {32, "黑色珍珠母贝"},
                                          {33, "粉色珍珠母贝"}, {34, "蓝色珍珠母贝"},
                                          {35, "冰蓝"},         {36, "酒红"},
                                          {37, "巧克力色"},     {38, "橄榄绿"},
                                          {39, "青铜色"},       {40, "镂空"},
                                          {41, "碳纤维纹"},     {42, "沙色"},
                                          {43, "玫瑰金色"},     {44, "灰铅"},
                                      }));
}

// Tissot, the material digit of case or strap: the digits of the plain
// materials, then the same digits again for the precious metals (marked *).
std::string tissot_material_text(const char* heading, std::initializer_list<const char*> plain_materials) {
    // The plain materials arrive already formatted, as " 1 = ...", so they are copied unchanged as
    // lines rather than built by code_lines.
    std::vector<std::string> lines(plain_materials.begin(), plain_materials.end());
    // The marker line comes first, then the precious-metal digits, all placed after the plain
    // ones. A digit such as 1 therefore appears twice in one text, once in each group.
    for (const char* precious : {" （贵金属）*", " 0 = 黄金14 KT", " 1 = 黄金18 KT", " 2 = 铂", " 3 = 银", " 4 = 钢/金",
                                 " 5 = 青铜色", " 6 = 黄金18 KT", " 7 = 18KT粉红金", " 9 = 其他"}) {
        lines.emplace_back(precious);
    }
    return heading_and_lines(heading, lines);
}

// Omega, eight-digit numbers before 2002: the second digit names the materials
// of case and bracelet.
std::string omega_material_text(const char* heading) {
    // Each line is given in full, with its code, so the text is the heading followed by these
    // eight lines in this order.
    return heading_and_lines(heading,
                             {
                                 " 1 = Gold Case on Gold Bracelet 全金表壳，表链",
                                 " 2 = Steel Case on Steel Bracelet 精钢表壳 精钢表链",
                                 " 3 = Titanium Case on Titanium Bracelet 钛金属表壳 钛金属表链",
                                 " 4 = Steel/Gold Case on Steel/Gold Bracelet 钢间金表壳 钢间金表链",
                                 " 5 = Steel Case on Steel Bracelet (Professional) 精钢表壳 精钢表链（专业款）",
                                 " 6 = Gold Case on Leather Strap 全金表壳 皮革表带",
                                 " 7 = Steel/Gold Case on Leather Strap 钢间金表壳 皮革表带",
                                 " 8 = Steel Case on Leather Strap 精钢表壳 皮革表链 ",
                             });
}

// Omega, eight-digit numbers: the fourth digit names the bezel, read per model line.
std::string omega_bezel_text(const char* heading) {
    // Each entry lists the meanings of one digit across several model lines; there is no line for
    // code 7.
    return heading_and_lines(
        heading,
        {
            " 1 = Blue (Steel Pro) OR Gold (Gold Pro) OR Brushed Steel (Titanium Pro Diver), 蓝色表圈金质材质 or "
            "钢材质or 专业钛合金材质",
            " 2 = Black (Steel Pro) OR Blue (Gold Pro) OR Polished Steel (Titanium Pro Diver), 黑色钢质表圈 or "
            "蓝色金质表圈 or 抛光钢质表圈",
            " 3 = Blue or Black (Chrono Diver) OR Titanium (Titanium Pro), 蓝色或黑色计时潜水表圈 or 钛合金表圈",
            " 4 = Blue (Automatic 41.5 mm) OR Gold/Blue (Steel-Gold Pro), 蓝色自动款表圈 or 金蓝色钢间金表圈",
            " 5 = Black (Automatic 41.5 mm) OR Gold/Black (Steel-Gold Pro), 黑色自动款表圈 or 金黑色钢间金表圈",
            " 6 = Blue (Mid-size 36 mm) OR Tantalum (Titanium-Tantalum Pro), 蓝色中号表圈 or 钽金属表圈",
            " 8 = Black (Mid-size 36 mm) OR Blue (Boy's Size 28 mm), 黑色中号表圈 or 蓝色小号表圈",
            " 9 = Gem-set (Jewellery Pro) OR Special Edition, 镶钻宝石表圈 or 特别版、限量版表圈",
        });
}

// Omega, fourteen-digit numbers since 2002: the first three digits name the collection.
std::string omega_collection_text(const char* heading) {
    // A line holding a single space separates the groups. It shows as a blank line, because
    // heading_and_lines puts a break before each line whatever its text.
    return heading_and_lines(
        heading,
        {
            " 第一位数字是四大主系列之一：1 = 星座，2 = 海马，3 = 超霸，4 = 碟飞（5 开头为特别系列）",
            " 第二、三位数字是主系列下的子系列，例如 424 = 碟飞 Prestige 典雅系列",
            " ",
            " 121 星座 双鹰表，双鹰计时表，双鹰镶钻款（Constellation Double Eagle）",
            " 123 星座 2009年起的新星座（Constellation，表壳两侧爪钩，男女款及镶钻款）",
            " ",
            " 212 海马 300米潜水表（Seamaster Diver 300M，2006至2018年款）",
            " 212 海马 300米潜水计时表（Seamaster Diver 300M Chronograph）",
            " 215 海马 海洋宇宙600米（Planet Ocean，2016年起，至臻天文台认证）",
            " 220 海马 Aqua Terra 150米（2017年起，至臻天文台认证），铁路大师（Railmaster，2017年起）",
            " 222 海马 海洋宇宙 液态金属限量款（Planet Ocean Liquidmetal）",
            " 224 海马 Ploprof 1200米潜水表（2009年款）",
            " 227 海马 Ploprof 1200米潜水表（2017年起，至臻天文台认证）",
            " 231 海马 Aqua Terra 150米（2008至2017年款，男女款及计时款）",
            " 231 海马 Aqua Terra 抗磁 >15000 高斯",
            " 232 海马 海洋宇宙600米（Planet Ocean，2011至2016年款，含计时及 GMT 款）",
            " ",
            " 311 超霸 专业月球表（Moonwatch Professional，手动上链计时）",
            " 311 超霸 同轴计时44.25毫米（9300机芯），月之暗面（Dark Side of the Moon）",
            " 321 超霸 宽箭（Broad Arrow）同轴计时",
            " 323 超霸 日历款（Speedmaster Date）",
            " 324 超霸 38毫米同轴计时（中性及女装款）",
            " 326 超霸 Racing 赛车计时（同轴）",
            " 326 超霸 Racing 赛车计时 小号款",
            " ",
            " 413 碟飞 Prestige 典雅（较早的同轴及石英款）",
            " 422 碟飞 Co-Axial 同轴系列，同轴计时款",
            " 424 碟飞 Prestige 典雅（同轴及石英，男女款）",
            " 424 碟飞 Prestige 蝶翼（Butterfly）女装款",
            " 425 碟飞 Ladymatic 女装自动表",
            " 431 碟飞 Hour Vision 时间视界（侧面透明表壳）",
            " 431 碟飞 Hour Vision 年历款（Annual Calendar）",
            " ",
            " 513 碟飞 中置陀飞轮（Central Tourbillon，贵金属）",
            " 516 路易·勃兰特（Louis Brandt）复刻正装表",
            " 522 特别系列（Specialities，复刻及纪念限量款）",
            " ",
            " 同一系列可能用到多个编号，例如 Aqua Terra 先后用过 231 和 220，海洋宇宙先后用过 222、232 和 215。",
            " 特别版、限量版和纪念款可能跨系列编号，以官方资料为准。",
        });
}

// Omega, fourteen-digit numbers: two digits for the case and the bracelet or
// strap. The tens digit names the case material, the units digit the bracelet;
// units 5 to 8 repeat 0 to 3 for a gem-set case.
std::string omega_case_bracelet_text(const char* heading) {
    // A case material: the tens digit of its codes and the name printed in their entries.
    struct CaseMaterial {
        int tens;
        const char* name;
    };
    // Tens digits 4, 7 and 8 have no entry here, so no codes starting with them are produced.
    static constexpr CaseMaterial kCases[] = {{1, "不锈钢"}, {2, "不锈钢 + 金"},   {3, "不锈钢 + 其他材料"},
                                              {5, "金"},     {6, "金 + 其他材料"}, {9, "其他材料"}};
    // Indexed by the units digit: 0 to 3 for a plain case, and the same index after kGemSetOffset
    // is subtracted for a gem-set case.
    static constexpr const char* kBracelets[] = {"同种金属", "其他金属", "非金属  No CITES", "非金属  CITES"};
    // Adding this to the units digit of a plain code gives the gem-set code: tens 1, gem-set,
    // bracelet index 2 gives 10 + 5 + 2 = 17.
    static constexpr int kGemSetOffset = 5;
    // Entries that follow the previous one on its line.
    static constexpr int kSameLineCodes[] = {61, 66};

    // The note is the first line. The 48 entries that follow (6 materials, plain and gem-set, 4
    // bracelets each) include two that merge into the line before them, so 47 lines stand under
    // the heading.
    std::vector<std::string> lines = {
        " CITES = 《濒危野生动植物种国际贸易公约》：标 CITES 的表带用到受公约管制的动物皮革"
        "（如鳄鱼皮），出入境需要许可证；No CITES 为普通皮革、橡胶或织物"};
    for (const CaseMaterial& material : kCases) {
        for (int gem_set = 0; gem_set < 2; ++gem_set) {
            for (int bracelet = 0; bracelet < 4; ++bracelet) {
                // Example: tens 2, gem-set, bracelet 3 gives 20 + 5 + 3 = 28. Units digits 4 and 9
                // never occur.
                const int code = material.tens * 10 + gem_set * kGemSetOffset + bracelet;
                std::string entry = " " + two_digits(code) + "  " + material.name + (gem_set ? " 镶嵌" : "") + "  " +
                                    kBracelets[bracelet];
                // The entry with bracelet index 0 repeats the case material name after four
                // spaces.
                if (bracelet == 0) {
                    entry += std::string("    ") + material.name;
                }
                // Code 61 is appended to the line of code 60, and 66 to that of 65, with no
                // separator other than the entry's own leading space.
                if (std::ranges::find(kSameLineCodes, code) != std::end(kSameLineCodes)) {
                    lines.back() += entry;
                } else {
                    lines.push_back(entry);
                }
            }
        }
    }
    return heading_and_lines(heading, lines);
}

// Omega, fourteen-digit numbers: two digits for the dial. 01 to 13 are the
// colours, 51 to 63 the same colours set with gems.
std::string omega_dial_text(const char* heading) {
    // Thirteen colours whose positions give their codes: the first is 01 and the last is 13.
    static constexpr const char* kColours[] = {"黑色",   "银色", "蓝色", "白色", "珍珠母贝", "灰色", "粉色",
                                               "香槟色", "金色", "绿色", "红色", "黄色",     "褐色"};
    static constexpr int kGemSetOffset = 50;
    std::vector<std::string> lines;
    for (int gem_set = 0; gem_set < 2; ++gem_set) {
        int code = gem_set * kGemSetOffset;
        for (const char* colour : kColours) {
            // The pre-increment starts each pass one above its base: codes 01 to 13, then 51 to 63
            // with the gem marker appended.
            lines.push_back(" " + two_digits(++code) + "  " + colour + (gem_set ? " 带宝石" : ""));
        }
    }
    // Codes 64 and 99 are fixed lines added after the 26 generated ones.
    lines.push_back(" 64  蓝宝石");
    lines.push_back(" 99  其他（完全镶嵌/铂金/钯/特殊材料）");
    return heading_and_lines(heading, lines);
}

} // namespace

// Returns the same table on every call; the reference stays valid for the rest of the program.
const std::vector<ModelGuideRow>& model_guide_rows() {
    // Built on the first call, which is also when the helpers run. Each row holds a number (0, 1,
    // 1, 2, 2 down the table), a name such as 标签浪琴 ("" for the two rows numbered 2), an example
    // model number and its buttons. Each button holds a name, the digits of the example it stands
    // for (the part its text marks with 【】, where it has one) and its text. Rows and buttons keep
    // this order, and model_guide_button_text searches them in it.
    static const std::vector<ModelGuideRow> rows = {
        {0,
         "标签浪琴",
         "L4.321.4.11.6",
         {
             {"按钮_浪琴系列", "4",
              " L【4】.321.4.11.6 Z#系列编号\r\n"
              "\r\n"
              " L1：Conquest康卡斯系列\r\n"
              "\r\n"
              " L2: 名匠系列，典藏系列，康柏系列，圆舞曲系列，开创者系列，经典系列。\r\n"
              "\r\n"
              " L3：Admiral 海军上将系列，康卡斯系列。\r\n"
              "\r\n"
              " L4：嘉兰系列，律雅系列，军旗系列，博雅系列，经典系列。\r\n"
              "\r\n"
              " L5：戴绰维娜系列。\r\n"
              "\r\n"
              " L6：马术系列\r\n"
              "\r\n"
              " L7：其他表：怀表，特殊纪念表，中国型等。\r\n"
              "\r\n"
              " L8：心月系列。"},
             {"按钮_浪琴款式", "3",
              " L4.【3】21.4.11.6 #男女款\r\n"
              "\r\n"
              " 1-4为女表\r\n"
              "\r\n"
              " 5为中号表\r\n"
              "\r\n"
              " 6-0为男表"},
             {"按钮_浪琴款式编号", "21",
              " L4.3【21】.4.11.6 #产品编号\r\n"
              "\r\n"
              " 一般用来区分表盘大小，其他区域的型号完全一致，只有这两位不一样的话，基本上就是表盘大小差别了，相对而言"
              "，数字越大的表盘直径越大"},
             {"按钮_浪琴材质", "4",
              " L4.321.【4】.11.6 #表壳材质\r\n"
              "\r\n"
              " 1 = 真空离子镀玫瑰金和钢\r\n"
              "\r\n"
              " 2 = 真空离子镀金\r\n"
              "\r\n"
              " 3 = 真空离子镀金和钢\r\n"
              "\r\n"
              " 4 = 精钢\r\n"
              "\r\n"
              " 5 = 18K金和钢\r\n"
              "\r\n"
              " 6 = 18K金\r\n"
              "\r\n"
              " 7 = 18K金和钻\r\n"
              "\r\n"
              " 8 = 钛和金\r\n"
              "\r\n"
              " 9 = 钛和镀金\r\n"
              "\r\n"
              " 0 = 全钢镶钻"},
             {"按钮_浪琴表盘颜色", "1",
              " L4.321.4.【1】1.6 #表盘颜色\r\n"
              "\r\n"
              " 1 = 白色、灰色\r\n"
              "\r\n"
              " 2 = 灰白色\r\n"
              "\r\n"
              " 3 = 金色\r\n"
              "\r\n"
              " 5 = 黑色\r\n"
              "\r\n"
              " 7 = 灰色\r\n"
              "\r\n"
              " 9 = 蓝色"},
             {"按钮_浪琴刻度", "1",
              " L4.321.4.1【1】.6 #表盘刻度\r\n"
              "\r\n"
              " 1 = 罗马数字\r\n"
              "\r\n"
              " 2 = 刻度\r\n"
              "\r\n"
              " 3 = 阿拉伯数字\r\n"
              "\r\n"
              " 5 = 两种以上指示并用\r\n"
              "\r\n"
              " 7和8 = 钻。 "},
             {"按钮_浪琴表带材质", "6",
              " L4.321.4.11.【6】 #表盘刻度\r\n"
              "\r\n"
              " 0、2、3、4、5、9  = 皮带\r\n"
              "\r\n"
              " 6 = 链带 \r\n"
              "\r\n"
              " 1  = 无表带\r\n"
              "\r\n"
              " 7、8 = 都有可能"},
         }},
        {1,
         "标签天梭",
         "T41.1.483.33",
         {
             {"按钮_天梭系列", "41",
              " T【41】.1.483.33 #系列\r\n"
              " T14：PR100X系列\r\n"
              " T17：PRS200 系列\r\n"
              " T25：PR100系列\r\n"
              " T35：经典系列\r\n"
              " T41：力洛克系列\r\n"
              " T46：宝雅系列\r\n"
              " T52：心意系列\r\n"
              " T55：海星2系列\r\n"
              " T59：伯爵系列\r\n"
              " T60：TXL系列\r\n"
              " T62：天美T3系列\r\n"
              " T63：天美T2系列\r\n"
              " T64：天美T1系列\r\n"
              " T67：竣朗系列\r\n"
              " T68：嘉文系列\r\n"
              " T69：曼露系列\r\n"
              " T71/72/73：18K金系列\r\n"
              " T81/82/83：怀表系列"},
             {"按钮_天梭表壳材质", "1",
              " T41.【1】.483.33 #表壳材质\r\n"
              " 1为全钢，\r\n"
              " 2为间金，\r\n"
              " 5为PVD镀金\r\n"
              " 6为镀金，\r\n"
              " 8为黄铜，\r\n"
              " 9为黄铜镀金"},
             {"按钮_天梭款式", "4",
              " T41.1.【4】83.33 #款式\r\n"
              " 1为小女装圆形，\r\n"
              " 2为正装女表圆或方\r\n"
              " 4为正装男表圆形，\r\n"
              " 7和8为中装男表"},
             {"按钮_皮带材质", "8",
              " T41.1.4【8】3.33 #表带材质\r\n"
              " 1为棕色皮带，\r\n"
              " 2为黑色皮带，\r\n"
              " 3为蓝色皮带，\r\n"
              " 8为金属表带"},
             {"按钮_浪琴系列4", "3", " 这个位数没意义"},
             {"按钮_天梭表盘颜色", "3",
              " T41.1.483.【3】3 #表盘颜色\r\n"
              " 1为白色，\r\n"
              " 2为黄色，\r\n"
              " 3为银灰色，\r\n"
              " 4为蓝色\r\n"
              " 5为黑色，\r\n"
              " 6为其他（如贝母等特殊材质）"},
             {"按钮_天梭表盘刻度", "3",
              " T41.1.483.3【3】 #表盘刻度\r\n"
              " 1为指示，\r\n"
              " 2为阿拉伯，\r\n"
              " 3为罗马，\r\n"
              " 4为银石（镶嵌），\r\n"
              " 5为象正"},
         }},
        {1,
         "标签天梭1",
         "T047.220.44.116.00",
         {
             {"按钮_天梭系列2", "047",
              " 【 T 0 4 7】 . 2 2 0 . 4 4 . 1 1 6 . 0 0 #系列\r\n"
              " 001-849 是手表\r\n"
              " 850-899 是怀表\r\n"
              " 900-999 是金表"},
             {"按钮_天梭款式2", "2",
              " T 0 4 7 . 【2】 2 0 . 4 4 . 1 1 6 . 0 0 #尺寸\r\n"
              " 0 ： 女表，小表盘，圆表盘\r\n"
              " 1 = 女表，小表盘，方形\r\n"
              " 2 = 女表，圆盘\r\n"
              " 3 = 女表，方形表盘\r\n"
              " 4 = 男表 ，圆形\r\n"
              " 5 = 男表 ，方形 \r\n"
              " 6 = 男表 大表盘\r\n"
              " 7 = 男表\r\n"
              " 8 = 中性 ，圆表盘\r\n"
              " 9 = 其他表"},
             {"按钮_天梭功能2", "20", tissot_function_text(" T 0 4 7 . 2【 2 0】 . 4 4 . 1 1 6 . 0 0 #功能")},
             {"按钮_表壳材质2", "4",
              tissot_material_text(" T 0 4 7 . 2 2 0 . 【4】 4 . 1 1 6 . 0 0 #表壳材质",
                                   {" 1 = 钢", " 2 = 双色", " 3 = 完全电镀", " 4 = 钛", " 5 = 双凸钛", " 6 = 宝石",
                                    " 7 = 合成", " 9 = 其他"})},
             {"按钮_表带材质2", "4",
              tissot_material_text(" T 0 4 7 . 2 2 0 . 4 【4】 . 1 1 6 . 0 0 #表带材质",
                                   {" 1 = 钢", " 2 = 双色", " 3 = 互电容", " 4 = 钛", " 5 = 双凸钛", " 6 = 皮革",
                                    " 7 = 合成", " 8 = 织物", " 9 = 其他"})},
             {"按钮_表盘颜色2", "11", tissot_dial_colour_text(" T 0 4 7 . 2 2 0 . 4 4 . 【1 1】 6 . 0 0 #表盘颜色")},
             {"按钮_天梭刻度2", "6",
              " T 0 4 7 . 2 2 0 . 4 4 . 1 1 【6】 . 0 0 #刻度\r\n"
              " 0 = 无索引\r\n"
              " 1 = 指数\r\n"
              " 2 = 阿拉伯数字\r\n"
              " 3 = 罗马数字\r\n"
              " 4 = 宝et手\r\n"
              " 5 = 半宝石\r\n"
              " 6 = 钻石\r\n"
              " 7 = 阿拉伯数字\r\n"
              " 8 = 罗马数字"},
             {"按钮_浪琴系列10", "0", " 瞎点啥，这个位置没鸟用的！"},
             {"按钮_浪琴系列12", "0", " 瞎点啥，这个位置没鸟用的！"},
         }},
        {2,
         "",
         "2221.80.00",
         {
             {"按钮_欧米茄", "2",
              " 【2】221.80.00 #产品系列：\r\n"
              " 1 = Constellation星座系列\r\n"
              " 2 = Seamaster海马系列\r\n"
              " 3 = Speedmaster超霸系列\r\n"
              " 4 = DeVille (DeVille Prestige and Symbol)蝶飞典雅系列\r\n"
              " 5 = Louis Brandt(DeVille tourbillon)碟飞陀飞轮系列\r\n"
              " 7 = DeVille (Vasarelli) 碟飞系列"},
             {"按钮_欧米茄1", "2", omega_material_text(" 2【2】21.80.00 #材料类型：")},
             {"按钮_欧米茄2", "2",
              " 22【2】1.80.00 #尺寸/机芯：\r\n"
              " 0 同轴机芯\r\n"
              " 1 自动机械 or 自动计时机芯\r\n"
              " 3 全自动机械防水机芯 or 全自动机械格林威治机芯\r\n"
              " 4 石英防水机芯\r\n"
              " 5 全自动机械日常防水机芯\r\n"
              " 6 石英日常生活防水机芯\r\n"
              " 7 女装机芯表\r\n"
              " 8 女装石英表\r\n"
              " 9 全自动机械多功能计时机芯"},
             {"按钮_欧米茄3", "1", omega_bezel_text(" 222【1】.80.00 #表圈：")},
             {"按钮_欧米茄6", "8",
              " 2221.【8】0.00 #表盘颜色：\r\n"
              " 1 = Champagne 香槟色\r\n"
              " 2 = White 白色\r\n"
              " 3 = Silver 银色\r\n"
              " 4 = Gray 灰色\r\n"
              " 5 = Black 黑色\r\n"
              " 6 = Ivory 象牙色\r\n"
              " 8 = Blue 蓝色"},
             {"按钮_欧米茄5", "0",
              " 2221.8【0】.00 #表盘上的小时标志：\r\n"
              " 0 = Mixed 夜光和阿拉伯数字\r\n"
              " 1 = Indexes 分度指示\r\n"
              " 2 = Arabics 阿拉伯数字\r\n"
              " 3 = Roman 罗马数字\r\n"
              " 5 = Diamonds 钻石"},
             {"按钮_欧米茄7", "00",
              " 2221.80.【00】 #表带颜色：\r\n"
              " 1 = Black 黑色\r\n"
              " 2 = Brown 棕色\r\n"
              " 3 = Blue  蓝色\r\n"
              " 4 = Green 绿色"},
         }},
        {2,
         "",
         "424.13.40.20.02.001",
         {
             {"按钮_欧米茄8", "424", omega_collection_text(" 【424】.13.40.20.02.001 #系列：")},
             {"按钮_欧米茄12", "13", omega_case_bracelet_text(" 424.【13】.40.20.02.001 #表头 表链/表带 材料：")},
             {"按钮_欧米茄14", "40", " 424.13.【40】.20.02.001 #表壳尺寸 ： 单位mm，取近似值"},
             {"按钮_欧米茄11", "2",
              " 424.13.40.【2】0.02.001 #机芯类型 \r\n"
              " 0 = 机械\r\n"
              " 1 = 机械，精密计时\r\n"
              " 2 = 机械 同轴\r\n"
              " 3 = 机械 计时秒表\r\n"
              " 4 = 机械，计时秒表 精密计时\r\n"
              " 5 = 机械 计时秒表 同轴\r\n"
              " 6 = 石英\r\n"
              " 7 = 石英 计时秒表"},
             {"按钮_欧米茄4", "0",
              " 424.13.40.2【0】.02.001 #附加功能数量 \r\n"
              " 比如 1 就是有一个附加功能，2就是两个。\r\n"
              " 附加功能指的是除了表盘上的时、分、秒、日期功能外的其他功能  "
              "由于计时秒表的功能可以在第第八位中体现，所以不算做附加功能 "},
             {"按钮_欧米茄18", "02", omega_dial_text(" 424.13.40.20.【02】.001 #表盘细节： ")},
             {"按钮_欧米茄16", "001", " 424.13.40.20.02.【001】 #款式序列号 ，常见的比如表带的磨砂，光面之类的。"},
         }},
    };
    return rows;
}

// Searches every button of every row in table order; the first exact name match wins, and an
// unknown name gives "". The text is returned as a copy.
std::string model_guide_button_text(std::string_view button_name) {
    for (const ModelGuideRow& row : model_guide_rows()) {
        for (const ModelGuideButton& button : row.buttons) {
            if (button_name == button.name) {
                return button.text;
            }
        }
    }
    return std::string();
}

} // namespace vellora
